// The two-sided device: ID, version and both hoses read and written as a whole.
#include "model/Device.h"

#include <algorithm>

#include "common/Cp1251.h"
#include "model/EditChecks.h"

namespace {

constexpr std::uint16_t kBoardCountCode = 64;
constexpr std::uint16_t kVersionCode = 67;
constexpr std::uint16_t kModeCode = 50;

// Address and mode of the hose with that ID; the hose changes only on success.
ResultCode ReadHoseStatus(DeviceCommands& protocol, std::uint32_t id, Hose& hose) {
  std::uint8_t addr = 0;
  std::uint8_t mode = 0;
  const ResultCode code = protocol.ReadHose(id, addr, mode);
  if (code != ResultCode::Ok) return code;
  hose.Addr = addr;
  hose.Mode = mode;
  return ResultCode::Ok;
}

}  // namespace

Device::Device(ExchangeFunction exchange)
    : FCommands(std::make_unique<DeviceCommands>(std::move(exchange))),
      FParams(std::make_unique<ParamDescriptors>()) {
  FParams->SetCommands(FCommands.get());
  RegisterParams();
  InitHoses();
}

Device::~Device() {
  FParams.reset();
  // The channel behind the transport may already be going away.
  FCommands->ClearTransport();
  FCommands.reset();
}

void Device::RegisterParams() {
  auto boards = std::make_unique<ListParamDescriptor>();
  boards->Init(
      kBoardCountCode, cp1251::FromUtf8("Количество табло на сторону"),
      {cp1251::FromUtf8("отключено"), cp1251::FromUtf8("1 табло"), cp1251::FromUtf8("2 табло")});
  FParams->Add(std::move(boards));
}

void Device::InitHoses() {
  for (Hose& hose : FHoses) {
    hose.Values.resize(static_cast<std::size_t>(FParams->Count()));
    for (int i = 0; i < FParams->Count(); ++i) {
      SetParamValue(hose.Values[static_cast<std::size_t>(i)], FParams->Param(i).Code(),
                    std::string());
    }
  }
}

void Device::ClearValues() {
  for (Hose& hose : FHoses) {
    for (ParamValue& par : hose.Values) par.Value.clear();
  }
}

ResultCode Device::ReadId() {
  // Out values of a failed command are not trusted: Id changes only on success.
  std::uint32_t id = 0;
  const ResultCode code = FCommands->RequestId(id);
  if (code == ResultCode::Ok) FId = id;
  return code;
}

ResultCode Device::ReadVersion() {
  // A version read earlier must not pass for this one's, whatever step fails.
  FVersion.clear();
  if (FId == 0) {
    if (const ResultCode code = ReadId(); code != ResultCode::Ok) return code;
  }
  if (const ResultCode code = ReadHoseStatus(*FCommands, FId, FHoses[0]); code != ResultCode::Ok)
    return code;
  // Hose 1 answers for the version only when it is plainly on; otherwise hose 2
  // is asked, whatever its own mode.
  std::size_t h = 0;
  if (FHoses[0].Mode != 1) {
    h = 1;
    if (const ResultCode code = ReadHoseStatus(*FCommands, FId + 1, FHoses[1]);
        code != ResultCode::Ok)
      return code;
  }
  return ReadVersionOf(h);
}

ResultCode Device::ReadVersionOf(std::size_t h) {
  std::string version;
  const ResultCode code = FCommands->ReadParam(FHoses[h].Addr, kVersionCode, version);
  if (code != ResultCode::Ok) return code;
  if (version.size() > 2) version = version.substr(0, 1) + "." + version.substr(1);
  FVersion = version;
  return ResultCode::Ok;
}

ResultCode Device::ReadAll(bool withVersion) {
  ClearValues();
  const bool versionAfter = withVersion && FId != 0;
  if (versionAfter) FVersion.clear();
  if (FId == 0) {
    if (const ResultCode code = ReadId(); code != ResultCode::Ok) return code;
    ReadVersion();  // the configuration is read even when the version is not
  }
  for (std::size_t h = 0; h < FHoses.size(); ++h) {
    Hose& hose = FHoses[h];
    ResultCode code = ReadHoseStatus(*FCommands, FId + static_cast<std::uint32_t>(h), hose);
    if (code != ResultCode::Ok) return code;
    if (hose.Mode == 0) {
      hose.Counter = NotAvailableText();
      for (ParamValue& par : hose.Values) par.Value = NotAvailableText();
      continue;
    }
    hose.Counter.clear();
    std::string first;
    std::string second;
    code = FCommands->ReadCounters(hose.Addr, first, second);
    if (code != ResultCode::Ok) return code;
    hose.Counter = first;
    // A device that knows none of the parameters answers NAK; its values stay empty.
    code = FCommands->ReadParams(hose.Addr, hose.Values);
    if (code != ResultCode::Ok && code != ResultCode::Nak) return code;
  }
  if (!versionAfter) return ResultCode::Ok;
  // As ReadVersion chooses: side 1 when it is plainly on, otherwise side 2.
  const ResultCode code = ReadVersionOf(FHoses[0].Mode == 1 ? 0 : 1);
  return code == ResultCode::Aborted ? code : ResultCode::Ok;
}

ResultCode Device::ReadSides() {
  for (std::size_t h = 0; h < FHoses.size(); ++h)
    if (const ResultCode code =
            ReadHoseStatus(*FCommands, FId + static_cast<std::uint32_t>(h), FHoses[h]);
        code != ResultCode::Ok)
      return code;
  return ResultCode::Ok;
}

ResultCode Device::WriteAll(std::vector<CellWrite>* account) {
  return WriteCells(WriteOrder(FHoses), account);
}

ResultCode Device::WriteCells(std::vector<CellWrite> cells, std::vector<CellWrite>* account) {
  for (CellWrite& cell : cells) cell.State = WriteState::NotSent;
  ResultCode result = ResultCode::Ok;
  for (CellWrite& cell : cells) {
    const Hose& hose = FHoses.at(static_cast<std::size_t>(cell.Hose));
    ResultCode code = ResultCode::Ok;
    if (cell.Index == kAddrRow) {
      code = FCommands->WriteHoseAddr(FId + static_cast<std::uint32_t>(cell.Hose), hose.Addr);
    } else if (cell.Index == kModeRow) {
      code = FCommands->WriteParam(hose.Addr, kModeCode, std::to_string(hose.Mode));
    } else {
      const ParamValue& par = hose.Values.at(static_cast<std::size_t>(cell.Index));
      code = FCommands->WriteParam(hose.Addr, par.Code, par.Value);
    }
    cell.State = code == ResultCode::Ok ? WriteState::Acknowledged : WriteState::Unconfirmed;
    if (code != ResultCode::Ok) {
      result = code;
      break;
    }
  }
  if (account) *account = std::move(cells);
  return result;
}

std::vector<CellWrite> Device::WriteOrder(const std::array<Hose, 2>& hoses) {
  std::vector<CellWrite> cells;
  // Addresses first: everything after goes to the new addresses.
  for (int h = 0; h < static_cast<int>(hoses.size()); ++h) cells.push_back({kAddrRow, h});
  for (int h = 0; h < static_cast<int>(hoses.size()); ++h) {
    const Hose& hose = hoses[static_cast<std::size_t>(h)];
    cells.push_back({kModeRow, h});
    if (hose.Mode == 0) continue;
    for (std::size_t k = 0; k < hose.Values.size(); ++k)
      if (!hose.Values[k].Value.empty()) cells.push_back({static_cast<int>(k), h});
  }
  return cells;
}

int Device::ReadVersionExchanges(bool askId) {
  // The ID when asked, hose 1's status, the version.
  return (askId ? 1 : 0) + 2;
}

int Device::ReadAllExchanges(std::uint32_t id, bool withVersion) const {
  // Per hose its status, its counters and, when the tool knows any, the parameter values at once.
  const int perHose = 2 + (FParams->Count() > 0 ? 1 : 0);
  const int version = id == 0 ? ReadVersionExchanges(true) : withVersion ? 1 : 0;
  return version + static_cast<int>(FHoses.size()) * perHose;
}
