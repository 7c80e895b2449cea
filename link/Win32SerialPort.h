// SerialPort on Win32: the line settings in the DCB, overlapped reads and writes, event waits.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "link/LineRecordFile.h"
#include "link/SerialPort.h"

class Win32SerialPort : public SerialPort {
 public:
  Win32SerialPort();
  ~Win32SerialPort() override;
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  PortResult Open(const std::string& name) override;
  void Close() override;
  bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }
  PortResult Purge() override;
  PortResult Write(const std::string& data, int timeoutMs, std::size_t& sent,
                   std::string& received) override;
  PortResult Read(std::string& out, int maxBytes) override;
  PortResult WaitForBytes(int ms, std::size_t count) override;
  std::string ErrorText(int error) const override;
  LineRecord RecordedLine() const override { return FRecorded; }
  void RecordLine(const LineRecord& line) override;

 private:
  PortResult Configure();
  // Sets dcb with the modem control lines the driver takes; the last SetCommState error, or
  // ERROR_SUCCESS.
  DWORD SetLine(DCB& dcb);
  // Sets how long a read may wait: 0 returns at once with what has come.
  bool SetReadTimeout(DWORD ms);
  // One overlapped read of at most size bytes into buffer, under the current read time-out.
  PortResult ReadOnce(char* buffer, DWORD size, DWORD& got, PortStep step);

  HANDLE FHandle = INVALID_HANDLE_VALUE;
  HANDLE FReadEvent = nullptr;
  HANDLE FWriteEvent = nullptr;
  DWORD FReadTimeout = 0;
  // Bytes a wait has taken from the driver, given out by the next reads.
  std::string FTaken;
  LineRecordFile FRecord;
  LineRecord FRecorded;
};
