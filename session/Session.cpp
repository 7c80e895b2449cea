// One device on one line under every front end: the operations of the window and the command line.
#include "session/Session.h"

#include <algorithm>
#include <exception>

#include "common/Cp1251.h"
#include "link/FailureHints.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "protocol/FrameCodec.h"
#include "protocol/FrameText.h"
#include "session/ConfigInput.h"

namespace {

// A hose's address, mode and values as given, into the device's own hose: a value is found by
// its code, and one not given is not written.
void SetHose(const Hose& from, Hose& to) {
  to.Addr = from.Addr;
  to.Mode = from.Mode;
  for (ParamValue& par : to.Values) {
    const auto given = std::find_if(from.Values.begin(), from.Values.end(),
                                    [&par](const ParamValue& v) { return v.Code == par.Code; });
    par.Value = given != from.Values.end() ? given->Value : std::string();
  }
}

// A cell as the operator names it in a write's account: "адрес рукава 1", "режим рукава 2",
// "<row>" рукава 1 (the row's caption in quotes).
std::string CellName(const ParamDescriptors& params, const CellWrite& cell) {
  const std::string hose = cp1251::FromUtf8(" рукава ") + std::to_string(cell.Hose + 1);
  if (cell.Index == kAddrRow) return cp1251::FromUtf8("адрес") + hose;
  if (cell.Index == kModeRow) return cp1251::FromUtf8("режим") + hose;
  return "\"" + RowCaption(params, cell.Index) + "\"" + hose;
}

// Whether cells set hose's address.
bool SetsAddress(const std::vector<CellWrite>& cells, int hose) {
  return std::any_of(cells.begin(), cells.end(), [hose](const CellWrite& cell) {
    return cell.Index == kAddrRow && cell.Hose == hose;
  });
}

}  // namespace

bool WriteResult::PartlyWritten() const {
  return !Written && std::any_of(Account.begin(), Account.end(), [](const CellWrite& cell) {
    return cell.State == WriteState::Acknowledged;
  });
}

Session::Session(std::unique_ptr<SerialPort> port, ClockFunction clock)
    : FChannel(std::move(port), clock),
      FDevice([this](const std::string& request, std::string& answer) {
        return Exchange(request, answer);
      }),
      FMonitorClock(clock ? MicrosecondClock([clock] { return clock() * 1000; })
                          : MicrosecondClock(SteadyClockUs)) {
  FChannel.Log().SetTerminalLines(&FLog);
  FChannel.SetStopRequest(&FStop);
}

Session::~Session() { FChannel.Log().SetTerminalLines(nullptr); }

void Session::SetOutsideStop(const std::atomic<int>* flag) {
  FOutsideStop = flag;
  FChannel.SetStopRequest(&FStop, flag);
}

bool Session::StopRequested() const {
  return FStop.load() != 0 || (FOutsideStop && FOutsideStop->load() != 0);
}

Progress Session::GetProgress() const {
  const std::uint64_t p = FProgress.load();
  return Progress{static_cast<int>(p & 0xFFFFFFFFu), static_cast<int>(p >> 32)};
}

void Session::Begin(int planned) {
  FProgress.store(static_cast<std::uint64_t>(std::max(planned, 0)) << 32);
}

void Session::Expect(int planned) {
  ClearStop();
  Begin(planned);
}

ResultCode Session::Exchange(const std::string& request, std::string& answer) {
  // Refused here, it is known that nothing went out.
  FRefused = StopRequested();
  if (FRefused) return ResultCode::Aborted;
  const ResultCode code = FChannel.Exchange(request, answer);
  std::uint64_t p = FProgress.load();
  std::uint64_t next = 0;
  do {
    const std::uint64_t done = (p & 0xFFFFFFFFu) + 1;
    next = (std::max(p >> 32, done) << 32) | done;
  } while (!FProgress.compare_exchange_weak(p, next));
  return code;
}

CommandResult Session::BeginBatch(int planned) {
  EndBatch();
  Begin(planned);
  CommandResult result;
  std::string error;
  if (!FChannel.Open(error)) {
    result.Code = ResultCode::Exception;
    result.Message = error.empty() ? cp1251::FromUtf8("Не могу открыть COM порт") : error;
    result.SystemError = FChannel.PortFailure().Error;
    result.Hint = FChannel.HintText(result.Code);
    return result;
  }
  LogAdapter();
  FBatch = true;
  result.Code = ResultCode::Ok;
  return result;
}

void Session::PlanMore(int exchanges) {
  std::uint64_t p = FProgress.load();
  std::uint64_t next = 0;
  do {
    const std::uint64_t planned = (p >> 32) + static_cast<std::uint64_t>(std::max(exchanges, 0));
    next = (planned << 32) | (p & 0xFFFFFFFFu);
  } while (!FProgress.compare_exchange_weak(p, next));
}

void Session::EndBatch() {
  if (!FBatch) return;
  FBatch = false;
  FChannel.Close();
}

template <typename Result, typename Steps>
Result Session::OnLine(int planned, const Steps& steps) {
  Result result;
  const bool own = !FBatch;
  if (own) {
    const CommandResult opened = BeginBatch(planned);
    if (!opened.Ok()) {
      static_cast<CommandResult&>(result) = opened;
      return result;
    }
  }
  {
    // A batch of its own ends with it, however the steps end; nothing they raise leaves the
    // session.
    struct Closer {
      Session& Owner;
      bool Own;
      ~Closer() {
        if (Own) Owner.EndBatch();
      }
    } closer{*this, own};
    try {
      steps(result);
    } catch (const std::exception& e) {
      result.Code = ResultCode::Exception;
      result.Message = e.what();
    } catch (...) {
      result.Code = ResultCode::Exception;
      result.Message = ResultText(ResultCode::Exception);
    }
  }
  if (result.Code == ResultCode::Exception && !FChannel.PortFailure().Ok())
    result.SystemError = FChannel.PortFailure().Error;
  // On what the last exchange met, which is the one that ended the operation.
  if (!result.Ok() && result.Hint.empty()) result.Hint = FChannel.HintText(result.Code);
  return result;
}

void Session::LogAdapter() {
  if (!FAdapters) return;
  const PortAdapter adapter = FAdapters(FChannel.PortName());
  const std::string text = AdapterText(adapter);
  if (text.empty()) return;
  ExchangeLog& log = FChannel.Log();
  log.LogEvent(cp1251::FromUtf8("порт ") + FChannel.PortName() + ": " + text);
  if (const std::string hint = AdapterHint(adapter); !hint.empty()) log.LogEvent(hint);
}

int Session::ReadIdExchanges() { return Device::ReadVersionExchanges(true); }

IdResult Session::ReadId() {
  return OnLine<IdResult>(ReadIdExchanges(), [this](IdResult& r) {
    r.Code = FDevice.ReadId();
    if (!r.Ok()) {
      r.Message = FChannel.FailureText(r.Code, ReadIdPrefix());
      return;
    }
    r.HasId = true;
    r.Id = FDevice.Id();
    r.VersionCode = FDevice.ReadVersion();
    if (r.VersionCode == ResultCode::Ok) {
      r.Version = FDevice.Version();
    } else if (r.VersionCode == ResultCode::Aborted) {
      r.Code = ResultCode::Aborted;
      r.Message = ResultText(ResultCode::Aborted);
    }
  });
}

int Session::ReadAllExchanges(std::uint32_t id) const { return FDevice.ReadAllExchanges(id); }

ReadResult Session::ReadAll(std::uint32_t id) { return ReadAllOf(id, false); }

int Session::ReadAllWithVersionExchanges(std::uint32_t id) const {
  return FDevice.ReadAllExchanges(id, true);
}

ReadResult Session::ReadAllWithVersion(std::uint32_t id) { return ReadAllOf(id, true); }

ReadResult Session::ReadAllOf(std::uint32_t id, bool withVersion) {
  ReadResult read = ReadDevice(id, withVersion);
  if (read.Ok()) read.JournalFailure = FJournal.Read(FChannel.PortName(), read.Config);
  return read;
}

ReadResult Session::ReadDevice(std::uint32_t id, bool withVersion) {
  return OnLine<ReadResult>(FDevice.ReadAllExchanges(id, withVersion),
                            [this, id, withVersion](ReadResult& r) {
                              FDevice.SetId(id);
                              r.Code = FDevice.ReadAll(withVersion);
                              if (!r.Ok()) {
                                r.Message = FChannel.FailureText(r.Code, ReadAllPrefix());
                                return;
                              }
                              r.Config = FDevice.Config();
                              // not asked
                              if (id != 0 && !withVersion) r.Config.Version.clear();
                            });
}

SidesResult Session::ReadSides(std::uint32_t id) {
  return OnLine<SidesResult>(ReadSidesExchanges(), [this, id](SidesResult& r) {
    FDevice.SetId(id);
    r.Code = FDevice.ReadSides();
    if (!r.Ok()) {
      r.Message = FChannel.FailureText(r.Code, ReadAllPrefix());
      return;
    }
    for (std::size_t h = 0; h < 2; ++h) {
      r.Addrs[h] = FDevice.Hoses()[h].Addr;
      r.Modes[h] = FDevice.Hoses()[h].Mode;
    }
  });
}

int Session::ReadVersionExchanges(std::uint32_t id) {
  return Device::ReadVersionExchanges(id == 0);
}

VersionResult Session::ReadVersion(std::uint32_t id) {
  return OnLine<VersionResult>(ReadVersionExchanges(id), [this, id](VersionResult& r) {
    FDevice.SetId(id);
    r.Code = FDevice.ReadVersion();
    r.Id = FDevice.Id();
    if (r.Ok())
      r.Version = FDevice.Version();
    else
      r.Message = FChannel.FailureText(r.Code, ReadVersionPrefix());
  });
}

bool Session::ReadsBefore(const DeviceConfig& values) const {
  return FJournal.Keeping() && !FJournal.Known(values.Id, FChannel.PortName());
}

int Session::WriteExchanges(const DeviceConfig& values, bool verify) const {
  return WriteCellsExchanges(values, Device::WriteOrder(values.Hoses), verify);
}

int Session::WriteCellsExchanges(const DeviceConfig& values, const std::vector<CellWrite>& cells,
                                 bool verify) const {
  return (ReadsBefore(values) ? ReadAllExchanges(values.Id) : 0) + AddressCheckExchanges(cells) +
         static_cast<int>(cells.size()) + (verify ? ReadBackExchanges(values.Hoses, cells) : 0);
}

void Session::LoadValues(const DeviceConfig& values) {
  FDevice.SetId(values.Id);
  for (int h = 0; h < 2; ++h)
    SetHose(values.Hoses.at(static_cast<std::size_t>(h)), FDevice.GetHose(h));
}

bool Session::ReadBefore(const DeviceConfig& values, const std::vector<CellWrite>& cells,
                         std::optional<DeviceConfig>& before, WriteResult& r) {
  FDevice.SetId(values.Id);
  const ResultCode code = FDevice.ReadAll();
  if (code == ResultCode::Ok) {
    before = FDevice.Config();
    before->Version.clear();  // not asked
  }
  // The read filled the device's hoses.
  LoadValues(values);
  if (code != ResultCode::Aborted) return true;
  r.Code = code;
  r.Message = FChannel.FailureText(code, WriteAllPrefix());
  r.Account = cells;
  for (CellWrite& cell : r.Account) cell.State = WriteState::NotSent;
  return false;
}

int Session::AddressCheckExchanges(const std::vector<CellWrite>& cells) {
  // Both sides' status, for the addresses they leave (a moved side's new address is asked as well,
  // counted on when it is).
  return SetsAddress(cells, 0) || SetsAddress(cells, 1) ? 2 : 0;
}

ResultCode Session::CheckNewAddresses(const std::vector<CellWrite>& cells, std::string& message) {
  if (AddressCheckExchanges(cells) == 0) return ResultCode::Ok;
  std::array<std::uint8_t, 2> now{};
  for (int h = 0; h < 2; ++h) {
    std::uint8_t mode = 0;
    const ResultCode code = FDevice.Commands().ReadHose(
        FDevice.Id() + static_cast<std::uint32_t>(h), now.at(static_cast<std::size_t>(h)), mode);
    if (code != ResultCode::Ok) {
      message = FChannel.FailureText(code, WriteAllPrefix());
      return code;
    }
  }
  for (int h = 0; h < 2; ++h) {
    const std::uint8_t target = FDevice.GetHose(h).Addr;
    // This device's own sides answer there now; the file's checks keep the two apart afterwards.
    if (!SetsAddress(cells, h) || target == now[0] || target == now[1]) continue;
    std::string first, second;
    const ResultCode code = FDevice.Commands().ReadCounters(target, first, second);
    if (code == ResultCode::NoAnswer) continue;
    if (code == ResultCode::Aborted || code == ResultCode::Exception ||
        code == ResultCode::WriteError) {
      message = FChannel.FailureText(code, WriteAllPrefix());
      return code;
    }
    // A valid answer or garbled bytes: a device is there, or two that collide.
    message = cp1251::FromUtf8("Сетевой адрес ") + std::to_string(target) +
              cp1251::FromUtf8(" (рукав ") + std::to_string(h + 1) +
              cp1251::FromUtf8(") занят другим устройством в линии");
    return ResultCode::AddressTaken;
  }
  return ResultCode::Ok;
}

std::string Session::AccountText(const std::vector<CellWrite>& account) const {
  std::string parts[3];  // acknowledged, unconfirmed, not sent
  for (const CellWrite& cell : account) {
    std::string& part = parts[cell.State == WriteState::Acknowledged  ? 0
                              : cell.State == WriteState::Unconfirmed ? 1
                                                                      : 2];
    part += (part.empty() ? "" : ", ") + CellName(Params(), cell);
  }
  if (parts[0].empty() && parts[1].empty()) return cp1251::FromUtf8("Ничего не записано");
  std::string text =
      cp1251::FromUtf8("Записано: ") + (parts[0].empty() ? cp1251::FromUtf8("ничего") : parts[0]);
  if (!parts[1].empty()) text += cp1251::FromUtf8("; отправлено без подтверждения: ") + parts[1];
  if (!parts[2].empty()) text += cp1251::FromUtf8("; не записано: ") + parts[2];
  return text;
}

WriteResult Session::Write(const DeviceConfig& values, bool verify) {
  return WriteCells(values, Device::WriteOrder(values.Hoses), verify);
}

int Session::WritePlannedExchanges(const WritePlan& plan, const std::vector<bool>& chosen,
                                   bool verify) const {
  DeviceConfig values;
  std::vector<CellWrite> cells;
  if (!ChosenWrite(plan, chosen, values, cells).empty()) return 0;
  return WriteCellsExchanges(values, cells, verify);
}

WriteResult Session::WritePlanned(const WritePlan& plan, const std::vector<bool>& chosen,
                                  bool verify) {
  DeviceConfig values;
  std::vector<CellWrite> cells;
  if (std::string fault = ChosenWrite(plan, chosen, values, cells); !fault.empty()) {
    WriteResult refused;
    refused.Message = std::move(fault);
    for (std::size_t row = 0; row < plan.Cells.size(); ++row)
      if (row < chosen.size() && chosen[row])
        refused.Account.push_back({plan.Cells[row].Index, plan.Cells[row].Hose});
    refused.AccountText = AccountText(refused.Account);
    return refused;
  }
  return WriteCells(values, cells, verify);
}

WriteResult Session::WriteCells(const DeviceConfig& values, const std::vector<CellWrite>& cells,
                                bool verify) {
  const std::string port = FChannel.PortName();
  WriteOutcome outcome;
  outcome.Values = values;
  outcome.Before = FJournal.Known(values.Id, port);
  const bool readFirst = ReadsBefore(values);
  const int planned = WriteCellsExchanges(values, cells, verify);
  LoadValues(values);
  WriteResult result = OnLine<WriteResult>(planned, [&, this](WriteResult& r) {
    if (readFirst && !ReadBefore(values, cells, outcome.Before, r)) return;
    // Before anything is written: a refused write leaves the device as it was.
    r.Code = CheckNewAddresses(cells, r.Message);
    if (!r.Ok()) return;
    r.Code = FDevice.WriteCells(cells, &r.Account);
    if (!r.Ok()) {
      // The request under way was never sent when the stop came before it.
      if (FRefused)
        for (CellWrite& cell : r.Account)
          if (cell.State == WriteState::Unconfirmed) cell.State = WriteState::NotSent;
      r.Message = FChannel.FailureText(r.Code, WriteAllPrefix());
      return;
    }
    r.Written = true;
    if (!verify) return;
    r.Code = ReadBack(FDevice, cells, r.Unstored, &outcome.Held);
    if (!r.Ok()) {
      r.Message = FChannel.FailureText(r.Code, ReadBackPrefix());
      return;
    }
    r.Checked = true;
  });
  // The port never opened, or the write was refused before it began: nothing went out.
  if (result.Account.empty()) result.Account = cells;
  if (!result.Written)
    result.AccountText = AccountText(result.Account);
  else if (verify && !result.Checked)
    result.AccountText = cp1251::FromUtf8("Записано все, проверка записи не выполнена");
  outcome.Account = result.Account;
  outcome.Checked = result.Checked;
  outcome.Unstored = result.Unstored;
  outcome.Failure = result.Message;
  result.JournalFailure = FJournal.Wrote(port, outcome);
  return result;
}

PlanResult Session::PlanFileWrite(std::uint32_t id, const ConfigFile& file) {
  if (id == 0) id = file.Id;
  PlanResult r;
  static_cast<ReadResult&>(r) = ReadAll(id);
  if (!r.Ok()) return r;
  r.Plan = FilePlan(id, r.Config, file);
  return r;
}

WritePlan Session::FilePlan(std::uint32_t id, const DeviceConfig& before,
                            const ConfigFile& file) const {
  DeviceConfig values;
  values.Id = id;
  ApplyConfig(file, values);
  WritePlan plan = PlanWrite(Params(), id, before.Hoses, values.Hoses, AllCellsOf(values.Hoses));
  plan.FileId = file.Id;
  return plan;
}

WriteResult Session::WriteFile(std::uint32_t id, const ConfigFile& file, bool verify) {
  if (id == 0) id = file.Id;
  const ReadResult read = ReadDevice(id);
  if (!read.Ok()) {
    // The device's rules cannot be judged without it: nothing is sent.
    WriteResult failed;
    static_cast<CommandResult&>(failed) = read;
    failed.AccountText = AccountText(failed.Account);
    return failed;
  }
  FJournal.Saw(FChannel.PortName(), read.Config);
  const WritePlan plan = FilePlan(id, read.Config, file);
  WriteResult r = WritePlanned(plan, WritableRows(plan), verify);
  for (const PlannedCell& cell : plan.Cells)
    if (!cell.Writable) r.NotWritten.push_back(cell);
  return r;
}

CompareResult Session::Compare(std::uint32_t id, const ConfigFile& file) {
  CompareResult r;
  static_cast<ReadResult&>(r) = ReadAll(id);
  if (!r.Ok()) return r;
  r.Diffs = CompareWithFile(file, Params(), [&r, this](int index, int hose) {
    return CellText(Params(), r.Config.Hoses.at(static_cast<std::size_t>(hose)), index);
  });
  r.Warning = OtherDeviceText(file.Id, r.Config.Id);
  return r;
}

FileResult Session::ReadConfigFile(const std::string& path) {
  Begin(0);
  FileResult r;
  ConfigInput input = LoadConfigInput(path, Params(), &FStop, -1, true);
  if (input.Stopped) {
    r.Code = ResultCode::Aborted;
    r.Message = cp1251::ToUtf8(ResultText(ResultCode::Aborted));
  } else if (!input.Ok()) {
    r.Message = std::move(input.Error);
    r.SystemError = input.SystemError;
  } else {
    r.Code = ResultCode::Ok;
    r.Config = std::move(input.Config);
  }
  return r;
}

bool Session::RequestFrameable(const std::string& command, std::string& why) {
  return CommandFrameable(command, why);
}

RequestResult Session::SendRequest(std::uint8_t address, const std::string& command) {
  RequestResult refused;
  if (!RequestFrameable(command, refused.Message)) return refused;
  return OnLine<RequestResult>(RequestExchanges(), [&](RequestResult& r) {
    r.Request = BuildFrame(command, address);
    r.Code = Exchange(r.Request, r.Answer);
    r.Times = FChannel.LastAnswerTimes();
    if (!r.Ok()) {
      r.Message = FChannel.FailureText(r.Code, std::string());
      return;
    }
    std::string data = r.Answer;
    const ResultCode parsed = ParseAnswer(data);
    if (parsed == ResultCode::Ok || parsed == ResultCode::Ack) {
      r.Text = DescribeAnswer(r.Answer);
    } else {
      r.Code = parsed;
      r.Message = ResultText(parsed);
    }
  });
}

void Session::HandHeard(const std::vector<HeardFrame>& frames, const FrameHandler& onFrame,
                        const LineMonitor& monitor, MonitorResult& result) {
  if (frames.empty()) return;
  for (const HeardFrame& frame : frames) {
    FChannel.Log().LogHeard(frame);
    if (onFrame) onFrame(frame);
  }
  result.Frames += static_cast<std::int64_t>(frames.size());
  FProgress.store(static_cast<std::uint64_t>(result.Frames) & 0xFFFFFFFFu);
  FChannel.Log().CountHeard(monitor.Counts());
}

MonitorResult Session::Monitor(FrameHandler onFrame, int seconds) {
  Begin(0);
  MonitorResult result;
  // The channel's own port, opened to listen only: nothing here writes or purges it.
  LineListener listener(FChannel.Port(), FMonitorClock);
  std::string error;
  ExchangeLog& log = FChannel.Log();
  if (!listener.Open(FChannel.PortName(), error)) {
    result.Code = ResultCode::Exception;
    result.Message = error;
    result.SystemError = listener.PortFailure().Error;
    result.Hint = FailureHint(result.Code, listener.PortFailure(), LineFault::None);
    return result;
  }
  log.AddLine(std::string());
  log.LogEvent(cp1251::FromUtf8("монитор линии, порт ") + FChannel.PortName() +
               cp1251::FromUtf8(": только прием, в линию ничего не передается"));
  LogAdapter();
  LineMonitor monitor;
  const std::int64_t end = FMonitorClock() + std::int64_t{1000000} * std::max(seconds, 0);
  std::vector<HeardFrame> frames;
  result.Code = ResultCode::Ok;
  // Nothing the caller's handler raises leaves the session; the port is closed all the same.
  try {
    while (!StopRequested() && (seconds <= 0 || FMonitorClock() < end)) {
      frames.clear();
      const PortResult heard = listener.Listen(monitor, LineListener::kMaxWaitMs, frames);
      HandHeard(frames, onFrame, monitor, result);
      if (!heard.Ok()) {
        result.Code = ResultCode::Exception;
        result.Message = listener.FailureText();
        result.SystemError = heard.Error;
        result.Hint = FailureHint(result.Code, heard, LineFault::None);
        break;
      }
    }
    frames.clear();
    listener.Finish(monitor, frames);
    HandHeard(frames, onFrame, monitor, result);
  } catch (const std::exception& e) {
    result.Code = ResultCode::Exception;
    result.Message = e.what();
  }
  listener.Close();
  result.Counts = monitor.Counts();
  for (const auto& [address, counts] : result.Counts)
    log.LogEvent(MonitorCountsText(address, counts));
  log.LogEvent(cp1251::FromUtf8("монитор линии остановлен, кадров: ") +
               std::to_string(result.Frames));
  return result;
}

ScanResult Session::Scan(int from, int to, int waitMs) {
  from = std::clamp(from, 1, 255);
  to = std::clamp(to, 1, 255);
  const int timeout = FChannel.ResponseTimeout();
  FChannel.SetTimeout(waitMs);
  ScanResult result = OnLine<ScanResult>(ScanExchanges(from, to), [&](ScanResult& r) {
    r.Code = ResultCode::Ok;
    r.From = from;
    r.To = to;
    for (int address = from; address <= to; ++address) {
      std::string answer;
      const ResultCode code = Exchange(BuildFrame("6", static_cast<std::uint8_t>(address)), answer);
      if (code != ResultCode::Ok) {
        // Stopped, the port failed, or bytes spoilt every request: nothing more can be told.
        r.Code = code;
        r.Message = FChannel.FailureText(code, std::string());
        return;
      }
      ++r.Asked;
      if (answer.empty()) continue;
      ResultCode kind = ResultCode::BadAnswer;
      const ScanFinding finding = !CheckAnswer(answer, kind) ? ScanFinding::Garbled
                                  : kind == ResultCode::Ok   ? ScanFinding::Answered
                                                             : ScanFinding::Refused;
      r.Found.push_back(
          ScanHit{address, finding, DescribeAnswer(answer), FChannel.LastAnswerTimes()});
    }
  });
  FChannel.SetTimeout(timeout);
  if (result.From > 0) FChannel.Log().LogEvent(ScanSummary(result));
  return result;
}

std::string ScanSummary(const ScanResult& result) {
  const auto range = [](int from, int to) {
    return std::to_string(from) + (to > from ? cp1251::FromUtf8("–") + std::to_string(to) : "");
  };
  std::string text = cp1251::FromUtf8("Опрошены адреса ") +
                     range(result.From, result.From + std::max(result.Asked, 1) - 1);
  if (result.Asked < Session::ScanExchanges(result.From, result.To))
    text += cp1251::FromUtf8(" из ") + range(result.From, result.To);
  std::string found;
  std::string garbled;
  for (const ScanHit& hit : result.Found) {
    found += (found.empty() ? "" : ", ") + std::to_string(hit.Address);
    if (hit.Finding == ScanFinding::Garbled)
      garbled += (garbled.empty() ? "" : ", ") + std::to_string(hit.Address);
  }
  text += found.empty() ? cp1251::FromUtf8(": ни одно устройство не ответило")
                        : cp1251::FromUtf8(": ответили ") + found;
  if (!garbled.empty())
    text += cp1251::FromUtf8("; ответ искажен по адресу ") + garbled +
            cp1251::FromUtf8(": вероятно, два устройства с одним сетевым адресом");
  return text;
}
