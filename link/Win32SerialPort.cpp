// SerialPort on Win32; the numbers in its results are GetLastError() as the system set it.
#include "link/Win32SerialPort.h"

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>

#include "common/Cp1251.h"
#include "common/Utf8.h"
#include "link/PortAdapter.h"

namespace {

static_assert(line::kDataBits == 7 && line::kParity && line::kStopBits == 2);

// Milliseconds one character takes, rounded up: the write time-out per byte.
constexpr DWORD kCharTimeMs = static_cast<DWORD>(line::CharTimeUs() / 1000) + 1;

// The user's temporary folder (UTF-8), without the separator at its end.
std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring folder(buffer, n > 0 && n <= MAX_PATH ? n : 0);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder.empty() ? std::string(".") : utf8::FromWide(folder);
}

PortResult LastError(PortStep step) {
  return PortResult::Failed(step, static_cast<int>(GetLastError()));
}

// Waits for an overlapped operation that did not finish at once; false with the error set when
// it failed. One that outlives timeoutMs is cancelled, and got holds what it did. Windows ends
// an operation at the port's time-outs with success and what it did; Wine ends it with
// ERROR_TIMEOUT: the same outcome.
bool Finish(HANDLE handle, OVERLAPPED& ov, DWORD timeoutMs, DWORD& got) {
  if (GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(ov.hEvent, timeoutMs) != WAIT_OBJECT_0) CancelIo(handle);
  if (GetOverlappedResult(handle, &ov, &got, TRUE)) return true;
  return GetLastError() == ERROR_OPERATION_ABORTED || GetLastError() == ERROR_TIMEOUT;
}

// Wine's ntdll has this export and Windows' has not: the one test Wine itself offers.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

Win32SerialPort::Win32SerialPort()
    : FReadEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      FWriteEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Win32SerialPort::~Win32SerialPort() {
  Close();
  if (FReadEvent) CloseHandle(FReadEvent);
  if (FWriteEvent) CloseHandle(FWriteEvent);
}

PortResult Win32SerialPort::Open(const std::string& name) {
  Close();
  // COM10 and above exist only in the device namespace; the prefix serves every port.
  std::string path = cp1251::ToUtf8(name);
  if (path.rfind("\\\\.\\", 0) != 0) path = "\\\\.\\" + path;
  // No sharing: another program's port gives ERROR_ACCESS_DENIED.
  FHandle = CreateFileW(utf8::ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) return LastError(PortStep::Open);
  const PortResult configured = Configure();
  if (!configured.Ok()) {
    Close();
    return configured;
  }
  // The record of a line left unsettled, by the port's own name ("COM5"), in the user's
  // temporary folder: Windows has no folder of locks that every program shares.
  std::string own = path.substr(4);
  std::replace(own.begin(), own.end(), '\\', '_');
  FRecord = LineRecordFile({TemporaryFolder()}, own);
  FRecorded = FRecord.Read();
  return configured;
}

void Win32SerialPort::RecordLine(const LineRecord& line) {
  if (IsOpen()) FRecord.Write(line, false);
}

PortResult Win32SerialPort::Configure() {
  DCB current{};
  current.DCBlength = sizeof(current);
  if (!GetCommState(FHandle, &current)) return LastError(PortStep::Open);
  DCB dcb = current;
  dcb.BaudRate = line::kBaudRate;
  dcb.ByteSize = line::kDataBits;
  dcb.Parity = EVENPARITY;
  dcb.fParity = FALSE;  // the parity bit is sent; received bytes are not checked
  dcb.StopBits = TWOSTOPBITS;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  DWORD error = SetLine(dcb);
  // Wine's COM port on a pseudo-terminal: the terminal driver refuses 7 data bits and parity,
  // and carries whole bytes whatever the frame. There the port keeps its own frame; on Windows a
  // refused line setting is a failed open.
  bool frameKept = true;
  if (error == ERROR_INVALID_PARAMETER && UnderWine()) {
    dcb.ByteSize = current.ByteSize;
    dcb.Parity = current.Parity;
    dcb.StopBits = current.StopBits;
    error = SetLine(dcb);
    frameKept = false;
  }
  if (error != ERROR_SUCCESS) return PortResult::Failed(PortStep::Open, static_cast<int>(error));
  // What the driver kept: a setting it silently refused is named.
  DCB got{};
  got.DCBlength = sizeof(got);
  if (!GetCommState(FHandle, &got)) return LastError(PortStep::Open);
  if (got.BaudRate != static_cast<DWORD>(line::kBaudRate))
    return PortResult::Failed(PortStep::BaudRate, ERROR_INVALID_PARAMETER);
  if (frameKept && got.ByteSize != line::kDataBits)
    return PortResult::Failed(PortStep::DataBits, ERROR_INVALID_PARAMETER);
  if (frameKept && got.Parity != EVENPARITY)
    return PortResult::Failed(PortStep::Parity, ERROR_INVALID_PARAMETER);
  if (frameKept && got.StopBits != TWOSTOPBITS)
    return PortResult::Failed(PortStep::StopBits, ERROR_INVALID_PARAMETER);
  FReadTimeout = 1;  // not what SetReadTimeout is asked for, so that it sets the time-outs
  if (!SetReadTimeout(0)) return LastError(PortStep::Open);
  FTaken.clear();
  return {};
}

DWORD Win32SerialPort::SetLine(DCB& dcb) {
  // DTR on and RTS raised while sending, for the RS-485 transceiver, where the driver has them:
  // many adapters switch direction by themselves, and a line without modem control lines (a
  // virtual port, Wine's terminal) refuses them with ERROR_NOT_SUPPORTED.
  const struct {
    DWORD dtr, rts;
  } lines[] = {{DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE},
               {DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
               {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE}};
  DWORD error = ERROR_SUCCESS;
  for (const auto& l : lines) {
    dcb.fDtrControl = l.dtr;
    dcb.fRtsControl = l.rts;
    if (SetCommState(FHandle, &dcb)) return ERROR_SUCCESS;
    // The last try asks for no modem control line at all: its error is the line's own.
    error = GetLastError();
  }
  return error;
}

bool Win32SerialPort::SetReadTimeout(DWORD ms) {
  if (ms == FReadTimeout) return true;
  COMMTIMEOUTS t{};
  // 0: a read returns at once with what has come. Otherwise a read of n bytes ends when they are
  // in or ms have passed.
  t.ReadIntervalTimeout = ms == 0 ? MAXDWORD : 0;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = ms;
  t.WriteTotalTimeoutMultiplier = kCharTimeMs;
  t.WriteTotalTimeoutConstant = line::kWriteTimeoutConstant;
  if (!SetCommTimeouts(FHandle, &t)) return false;
  FReadTimeout = ms;
  return true;
}

void Win32SerialPort::Close() {
  if (FHandle == INVALID_HANDLE_VALUE) return;
  CloseHandle(FHandle);
  FHandle = INVALID_HANDLE_VALUE;
  FTaken.clear();
}

PortResult Win32SerialPort::Purge() {
  if (!IsOpen()) return PortResult::Failed(PortStep::Purge, ERROR_INVALID_HANDLE);
  FTaken.clear();
  if (!PurgeComm(FHandle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR))
    return LastError(PortStep::Purge);
  return {};
}

PortResult Win32SerialPort::Write(const std::string& data, int timeoutMs, std::size_t& sent,
                                  std::string& received) {
  sent = 0;
  received.clear();
  if (!IsOpen()) return PortResult::Failed(PortStep::Write, ERROR_INVALID_HANDLE);
  if (data.empty()) return {};
  OVERLAPPED ov{};
  ov.hEvent = FWriteEvent;
  ResetEvent(FWriteEvent);
  DWORD written = 0;
  if (!WriteFile(FHandle, data.data(), static_cast<DWORD>(data.size()), &written, &ov) &&
      !Finish(FHandle, ov, static_cast<DWORD>(std::max(timeoutMs, 0)), written))
    return LastError(PortStep::Write);
  // What did not go out in time must not trail onto the line later.
  if (written < data.size()) PurgeComm(FHandle, PURGE_TXABORT | PURGE_TXCLEAR);
  sent = written;
  return {};
}

PortResult Win32SerialPort::ReadOnce(char* buffer, DWORD size, DWORD& got, PortStep step) {
  got = 0;
  OVERLAPPED ov{};
  ov.hEvent = FReadEvent;
  ResetEvent(FReadEvent);
  // The driver ends the read by the time-outs; the event wait only guards against one that
  // does not.
  const DWORD guardMs = FReadTimeout == 0 ? 1000 : FReadTimeout + 1000;
  if (!ReadFile(FHandle, buffer, size, &got, &ov) && !Finish(FHandle, ov, guardMs, got))
    return LastError(step);
  return {};
}

PortResult Win32SerialPort::Read(std::string& out, int maxBytes) {
  if (!IsOpen()) return PortResult::Failed(PortStep::Read, ERROR_INVALID_HANDLE);
  if (maxBytes <= 0) return {};
  const std::size_t fromWait = std::min(FTaken.size(), static_cast<std::size_t>(maxBytes));
  out.append(FTaken, 0, fromWait);
  FTaken.erase(0, fromWait);
  const DWORD room = static_cast<DWORD>(maxBytes) - static_cast<DWORD>(fromWait);
  if (room == 0) return {};
  // Only what the driver holds is asked for: under Wine a read that should return at once
  // (ReadIntervalTimeout MAXDWORD) waits for a byte instead, up to the guard's second.
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(FHandle, &errors, &status)) return LastError(PortStep::Read);
  const DWORD want = std::min(room, status.cbInQue);
  if (want == 0) return {};
  if (!SetReadTimeout(0)) return LastError(PortStep::Read);
  std::string buffer(want, '\0');
  DWORD got = 0;
  if (const PortResult r = ReadOnce(buffer.data(), want, got, PortStep::Read); !r.Ok()) return r;
  out.append(buffer, 0, got);
  return {};
}

PortResult Win32SerialPort::WaitForBytes(int ms, std::size_t count) {
  if (!IsOpen()) return PortResult::Failed(PortStep::Wait, ERROR_INVALID_HANDLE);
  count = std::max<std::size_t>(count, 1);
  if (FTaken.size() >= count || ms <= 0) return {};
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(FHandle, &errors, &status)) return LastError(PortStep::Wait);
  if (FTaken.size() + status.cbInQue >= count) return {};
  // A read of the bytes still missing, which the driver ends when they are in or the time is
  // up: the wait wakes once, not at every byte. What it gets waits for the next Read.
  const DWORD missing = static_cast<DWORD>(count - FTaken.size());
  if (!SetReadTimeout(static_cast<DWORD>(ms))) return LastError(PortStep::Wait);
  std::string buffer(missing, '\0');
  DWORD got = 0;
  if (const PortResult r = ReadOnce(buffer.data(), missing, got, PortStep::Wait); !r.Ok()) return r;
  FTaken.append(buffer, 0, got);
  return {};
}

std::string Win32SerialPort::ErrorText(int error) const {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  // The system ends its texts with a full stop and a line break.
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                           wide.back() == L'.'))
    wide.pop_back();
  return cp1251::FromUtf8(utf8::FromWide(wide));
}

std::vector<SystemPort> SystemPorts() {
  std::vector<SystemPort> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    DWORD nameLength = 256;
    wchar_t data[256] = {};
    DWORD dataSize = sizeof(data) - sizeof(wchar_t);  // room for the end the value may lack
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    ports.push_back(SystemPort{utf8::FromWide(data), std::string()});
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), [](const SystemPort& a, const SystemPort& b) {
    return PortNameBefore(a.Name, b.Name);
  });
  return ports;
}

namespace {

// A text property of a device, "" when it has none.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  wchar_t text[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(text),
                                         sizeof(text) - sizeof(wchar_t), nullptr) ||
      (type != REG_SZ && type != REG_MULTI_SZ))
    return std::string();
  return utf8::FromWide(text);  // a list's first entry
}

// The port a device of the ports class stands for: its "PortName" ("COM3").
std::wstring DevicePortName(HDEVINFO set, SP_DEVINFO_DATA& info) {
  const HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return std::wstring();
  wchar_t name[64] = {};
  DWORD size = sizeof(name) - sizeof(wchar_t);
  DWORD type = 0;
  const bool ok = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                                   &size) == ERROR_SUCCESS &&
                  type == REG_SZ;
  RegCloseKey(key);
  return ok ? std::wstring(name) : std::wstring();
}

bool SameName(std::wstring a, std::wstring b) {
  for (wchar_t& c : a) c = static_cast<wchar_t>(std::towupper(c));
  for (wchar_t& c : b) c = static_cast<wchar_t>(std::towupper(c));
  return a == b;
}

// "USB\VID_0403&PID_6001&REV_0600" and FTDI's "FTDIBUS\COMPORT&VID_0403&PID_6001": the IDs.
void UsbIds(const std::string& hardwareId, PortAdapter& adapter) {
  const std::size_t vid = hardwareId.find("VID_");
  const std::size_t pid = hardwareId.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos) return;
  adapter.Usb = true;
  adapter.VendorId = hardwareId.substr(vid + 4, 4);
  adapter.ProductId = hardwareId.substr(pid + 4, 4);
}

}  // namespace

PortAdapter DescribeAdapter(const std::string& port) {
  PortAdapter adapter;
  std::string name = cp1251::ToUtf8(port);
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  adapter.Port = name;
  // The ports class lists every serial port the system knows with its properties.
  const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return adapter;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
    if (!SameName(DevicePortName(set, info), utf8::ToWide(name))) continue;
    adapter.FriendlyName = DeviceProperty(set, info, SPDRP_FRIENDLYNAME);
    adapter.Manufacturer = DeviceProperty(set, info, SPDRP_MFG);
    adapter.Driver = DeviceProperty(set, info, SPDRP_SERVICE);
    UsbIds(DeviceProperty(set, info, SPDRP_HARDWAREID), adapter);
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return adapter;
}
