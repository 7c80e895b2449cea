// The two-sided device: ID, version and both sides read and written as a whole.
#include "Device.h"

#include "Cp1251.h"

namespace {

constexpr std::uint16_t kBoardCountCode = 64;
constexpr std::uint16_t kVersionCode = 67;
constexpr std::uint16_t kModeCode = 50;

// Address and mode of the side with that ID; the side changes only on success.
int ReadSideStatus(T20& protocol, std::uint32_t id, TRk& hose) {
  std::uint8_t addr = 0;
  std::uint8_t mode = 0;
  const int code = protocol.ReadSide(id, addr, mode);
  if (code != rcOk) return code;
  hose.Addr = addr;
  hose.Mode = mode;
  return rcOk;
}

}  // namespace

TDev::TDev(TExchange exchange)
    : FProtocol(std::make_unique<T20>(std::move(exchange))), FParams(std::make_unique<TParams>()) {
  FParams->SetProtocol(FProtocol.get());
  RegisterParams();
  InitHoses();
}

TDev::~TDev() {
  FParams.reset();
  // The channel behind the transport may already be going away.
  FProtocol->ClearTransport();
  FProtocol.reset();
}

void TDev::RegisterParams() {
  auto boards = std::make_unique<TLstParam>();
  boards->Init(
      kBoardCountCode, cp1251::FromUtf8("Количество табло на сторону"),
      {cp1251::FromUtf8("отключено"), cp1251::FromUtf8("1 табло"), cp1251::FromUtf8("2 табло")});
  FParams->Add(std::move(boards));
}

void TDev::InitHoses() {
  for (TRk& hose : FHoses) {
    hose.Values.resize(static_cast<std::size_t>(FParams->Count()));
    for (int i = 0; i < FParams->Count(); ++i) {
      SetPar(hose.Values[static_cast<std::size_t>(i)], FParams->Param(i).Code(), std::string());
    }
  }
}

void TDev::ClearValues() {
  for (TRk& hose : FHoses) {
    for (TPar& par : hose.Values) par.Value.clear();
  }
}

int TDev::ReadId() {
  // Out values of a failed command are not trusted: Id changes only on success.
  std::uint32_t id = 0;
  const int code = FProtocol->RequestId(id);
  if (code == rcOk) FId = id;
  return code;
}

int TDev::ReadVersion() {
  if (FId == 0) {
    if (const int code = ReadId(); code != rcOk) return code;
  }
  if (const int code = ReadSideStatus(*FProtocol, FId, FHoses[0]); code != rcOk) return code;
  // Side 1 answers for the version only when it is plainly on; otherwise side 2
  // is asked, whatever its own mode.
  std::size_t side = 0;
  if (FHoses[0].Mode != 1) {
    side = 1;
    if (const int code = ReadSideStatus(*FProtocol, FId + 1, FHoses[1]); code != rcOk) return code;
  }
  FVersion.clear();
  std::string version;
  const int code = FProtocol->ReadParam(FHoses[side].Addr, kVersionCode, version);
  if (code != rcOk) return code;
  if (version.size() > 2) version = version.substr(0, 1) + "." + version.substr(1);
  FVersion = version;
  return rcOk;
}

int TDev::ReadAll() {
  ClearValues();
  if (FId == 0) {
    if (const int code = ReadId(); code != rcOk) return code;
    ReadVersion();  // the configuration is read even when the version is not
  }
  for (std::size_t side = 0; side < FHoses.size(); ++side) {
    TRk& hose = FHoses[side];
    int code = ReadSideStatus(*FProtocol, FId + static_cast<std::uint32_t>(side), hose);
    if (code != rcOk) return code;
    if (hose.Mode == 0) {
      hose.Counter = NotAvailableText();
      for (TPar& par : hose.Values) par.Value = NotAvailableText();
      continue;
    }
    hose.Counter.clear();
    std::string first;
    std::string second;
    code = FProtocol->ReadCounters(hose.Addr, first, second);
    if (code != rcOk) return code;
    hose.Counter = first;
    // A device that knows none of the parameters answers NAK; its values stay empty.
    code = FProtocol->ReadParams(hose.Addr, hose.Values);
    if (code != rcOk && code != rcNak) return code;
  }
  return rcOk;
}

int TDev::WriteAll() {
  // Addresses first: everything after goes to the new addresses.
  for (std::size_t side = 0; side < FHoses.size(); ++side) {
    const int code =
        FProtocol->WriteSideAddr(FId + static_cast<std::uint32_t>(side), FHoses[side].Addr);
    if (code != rcOk) return code;
  }
  for (const TRk& hose : FHoses) {
    int code = FProtocol->WriteParam(hose.Addr, kModeCode, std::to_string(hose.Mode));
    if (code != rcOk) return code;
    if (hose.Mode != 0) {
      code = FProtocol->WriteParams(hose.Addr, hose.Values);
      if (code != rcOk) return code;
    }
  }
  return rcOk;
}
