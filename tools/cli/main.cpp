// parmit214-cli: reads and writes the "Велдо 372-4" configuration from the command line.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/StopSignals.h"
#include "common/TextUtils.h"
#include "journal/UserEnvironment.h"
#include "link/NativeSerialPort.h"
#include "link/PortAdapter.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "protocol/FrameText.h"
#include "session/ConfigInput.h"
#include "session/Session.h"
#include "tools/cli/CliFailure.h"
#include "tools/cli/CliJournal.h"
#include "tools/cli/CliJson.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/CliStation.h"
#include "tools/cli/CliTable.h"

namespace {

// The grid's messages break lines the Windows way.
std::string MessageUtf8(std::string text) {
  for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
  return text;
}

std::string Message(const std::string& cp1251Message) {
  return MessageUtf8(cp1251::ToUtf8(cp1251Message));
}

// A word on standard error beside the output, no failure (a scan's summary, the monitor's counts):
// the text, or with --json-errors {member: text}.
struct Note {
  const char* Member;
  std::string Text;  // UTF-8
};

// What a command came to: its status, what goes to standard output (or to --output), and what
// the operator or a script is told when it failed.
struct Outcome {
  CliFailure Failure;       // Status is the command's exit status
  std::string Out;          // UTF-8
  std::vector<Note> Notes;  // after the output
  bool Stopped = false;     // a signal stopped it: the command did not finish
  bool Partly = false;      // a write that stopped after the device took part of it
};

Outcome Failed(int status, const CommandResult& r) {
  Outcome o;
  o.Failure.Status = status;
  o.Failure.Code = r.Code;
  o.Failure.SystemError = r.SystemError;
  o.Failure.Message = Message(r.Message);
  o.Failure.Hint = Message(r.Hint);
  o.Stopped = r.Code == ResultCode::Aborted;
  return o;
}

// A usage or configuration file fault (nothing sent), or a file or stream that took nothing.
Outcome Refused(int status, std::string utf8Message, int systemError = 0) {
  Outcome o;
  o.Failure.Status = status;
  o.Failure.SystemError = systemError;
  o.Failure.Message = std::move(utf8Message);
  return o;
}

// A journal that did not take the command's record fails nothing, but is told.
void TellJournal(const CommandResult& r, Outcome& o) {
  if (!r.JournalFailure.empty()) o.Notes.push_back({"journal", Message(r.JournalFailure)});
}

// Lines on a standard stream (standard error for --log, standard output for the monitor), as the
// terminal window shows them. The first line the stream does not take whole ends what goes there
// (what came after would be a fragment), and tells onLost; the run then ends with the output's
// status.
class StreamLines : public LineSink {
 public:
  explicit StreamLines(std::FILE* stream, std::function<void()> onLost = {})
      : FStream(stream), FOnLost(std::move(onLost)) {}
  void AppendLine(const std::string& line) override { Put(cp1251::ToUtf8(line)); }
  void Put(const std::string& utf8Line) {
    if (FError != 0) return;
    const std::string text = utf8Line + '\n';
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), FStream) == text.size() &&
        std::fflush(FStream) == 0)
      return;
    FError = errno != 0 ? errno : EIO;
    if (FOnLost) FOnLost();
  }
  int Error() const { return FError; }

 private:
  std::FILE* FStream;
  std::function<void()> FOnLost;
  int FError = 0;
};

// Standard output flushed; the system's number when it did not take everything, else 0.
int FlushOutput() {
  errno = 0;
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  return failed ? (errno != 0 ? errno : EIO) : 0;
}

std::string OutputFailure(const char* what, int error) {
  return std::string(what) + (error != 0 ? std::string(": ") + std::strerror(error) : "");
}

Outcome ListPorts(bool json) {
  const std::vector<SystemPort> ports = SystemPorts();
  Outcome o;
  if (json) {
    // Each port with what the system tells of its adapter.
    JsonValue list = JsonValue::Array();
    for (const SystemPort& port : ports) {
      JsonValue item = AdapterJson(DescribeAdapter(port.Name));
      item.Set("byId", port.ById.empty() ? JsonValue() : JsonValue::String(port.ById));
      list.Add(std::move(item));
    }
    o.Out = WriteJson(list) + '\n';
    return o;
  }
  // One port a line; a name that stays with the device follows after a tab.
  for (const SystemPort& port : ports)
    o.Out += port.Name + (port.ById.empty() ? "" : "\t" + port.ById) + '\n';
  return o;
}

// A JSON text of the line's Windows-1251, or null for none.
JsonValue TextOrNull(const std::string& cp1251Text) {
  return cp1251Text.empty() ? JsonValue() : JsonValue::String(cp1251::ToUtf8(cp1251Text));
}

// The answer's kind for scripts: "data", "ack", "nak", "can", "none", "bad".
const char* AnswerKind(const RequestResult& r) {
  if (r.Answer.empty()) return "none";
  ResultCode code = ResultCode::BadAnswer;
  if (!CheckAnswer(r.Answer, code)) return "bad";
  switch (code) {
    case ResultCode::Ack:
      return "ack";
    case ResultCode::Nak:
      return "nak";
    case ResultCode::Can:
      return "can";
    default:
      return "data";
  }
}

// send: the decoded answer (or, with --json, the request and answer whole); the status by the
// answer: data and ACK 0, anything else 3.
Outcome PrintSent(const Options& opt, const RequestResult& r) {
  Outcome o = r.Ok() ? Outcome() : Failed(kExitDevice, r);
  if (opt.Json && !r.Request.empty()) {
    JsonValue json = JsonValue::Object();
    json.Set("addr", JsonValue::Number(opt.Address));
    json.Set("command", JsonValue::String(opt.Text));
    json.Set("request", JsonValue::String(HexDump(r.Request)));
    json.Set("answer", JsonValue::String(HexDump(r.Answer)));
    json.Set("kind", JsonValue::String(AnswerKind(r)));
    json.Set("text", TextOrNull(DescribeAnswer(r.Answer)));
    json.Set("answerBeganMs", r.Times.Known() ? JsonValue::Number(r.Times.FirstMs) : JsonValue());
    json.Set("answerEndedMs", r.Times.Known() ? JsonValue::Number(r.Times.LastMs) : JsonValue());
    json.Set("message", TextOrNull(r.Message));
    o.Out = WriteJson(json) + '\n';
  } else if (r.Ok()) {
    o.Out = cp1251::ToUtf8(r.Text + '\n');
  }
  return o;
}

const char* FindingName(ScanFinding finding) {
  switch (finding) {
    case ScanFinding::Answered:
      return "answered";
    case ScanFinding::Refused:
      return "refused";
    case ScanFinding::Garbled:
      return "garbled";
  }
  return "";
}

// scan: one line per address that answered (with --json one array), then on standard error what
// it came to; a scan that failed or was stopped keeps what it found.
Outcome PrintScan(const Options& opt, const ScanResult& r) {
  Outcome o = r.Ok() ? Outcome() : Failed(kExitDevice, r);
  if (opt.Json) {
    JsonValue list = JsonValue::Array();
    for (const ScanHit& hit : r.Found) {
      JsonValue item = JsonValue::Object();
      item.Set("addr", JsonValue::Number(hit.Address));
      item.Set("finding", JsonValue::String(FindingName(hit.Finding)));
      item.Set("text", TextOrNull(hit.Text));
      item.Set("answerBeganMs",
               hit.Times.Known() ? JsonValue::Number(hit.Times.FirstMs) : JsonValue());
      list.Add(std::move(item));
    }
    o.Out = WriteJson(list) + '\n';
  } else {
    for (const ScanHit& hit : r.Found) {
      std::string line = std::to_string(hit.Address) + "\t" + hit.Text;
      if (hit.Finding == ScanFinding::Garbled)
        line +=
            cp1251::FromUtf8("\tответ искажен: вероятно, два устройства с одним сетевым адресом");
      o.Out += cp1251::ToUtf8(line + '\n');
    }
  }
  if (r.From > 0) o.Notes.push_back({"summary", Message(ScanSummary(r))});
  return o;
}

// monitor: each frame as the terminal shows it, or with --json one object a line; the counts per
// address at the end (on standard error with --json, which keeps one object a line). Its output
// goes out as it is heard, so a lost one ends the monitor at once.
Outcome Monitor(const Options& opt, Session& session) {
  StreamLines out(stdout, [&session] { session.RequestStop(); });
  const std::optional<LogFanOut::Subscription> lines =
      opt.Json ? std::nullopt : std::optional(session.Log().Subscribe(out));
  const FrameHandler json = [&out](const HeardFrame& frame) {
    out.Put(WriteJsonCompact(HeardFrameJson(frame)));
  };
  const MonitorResult r = session.Monitor(opt.Json ? json : FrameHandler(), opt.Seconds);
  if (lines) session.Log().Unsubscribe(*lines);
  if (out.Error() != 0)
    return Refused(kExitOutput, OutputFailure("Не удается записать стандартный вывод", out.Error()),
                   out.Error());
  Outcome o = r.Ok() ? Outcome() : Failed(kExitDevice, r);
  if (r.Ok() && stopsignals::Received().load() != 0) {
    // Ctrl+C is how a monitor without --seconds ends; its status names the signal all the same.
    CommandResult stopped;
    stopped.Code = ResultCode::Aborted;
    stopped.Message = ResultText(ResultCode::Aborted);
    o = Failed(kExitDevice, stopped);
  }
  if (opt.Json)
    for (const auto& [address, counts] : r.Counts)
      o.Notes.push_back({"counts", Message(MonitorCountsText(address, counts))});
  return o;
}

Outcome PrintId(const IdResult& r) {
  if (!r.HasId) return Failed(kExitDevice, r);
  Outcome o;
  o.Out = std::to_string(r.Id) + '\n';
  // As in the window: a version that cannot be read is simply not shown.
  if (r.VersionCode == ResultCode::Ok) o.Out += cp1251::ToUtf8(EscapeControls(r.Version) + '\n');
  return o;
}

Outcome PrintRead(const Options& opt, const ParamDescriptors& params, const ReadResult& r) {
  if (!r.Ok()) return Failed(kExitDevice, r);
  Outcome o;
  TellJournal(r, o);
  if (opt.Json) {
    o.Out = ConfigToJson(ConfigOf(r.Config), params);
    return o;
  }
  o.Out = "ID-номер: " + std::to_string(r.Config.Id) + '\n';
  if (!r.Config.Version.empty())
    o.Out += "Версия ПО: " + cp1251::ToUtf8(EscapeControls(r.Config.Version)) + '\n';
  o.Out += cp1251::ToUtf8(ConfigToTable(params, r.Config));
  return o;
}

Outcome PrintDiff(const Options& opt, const ParamDescriptors& params, const ConfigFile& file,
                  const CompareResult& r) {
  if (!r.Ok()) return Failed(kExitDevice, r);
  // Told, not failed: a template from another device is compared on purpose.
  if (!r.Warning.empty()) PrintNote("warning", Message(r.Warning), opt.JsonErrors);
  Outcome o;
  TellJournal(r, o);
  // For scripts every run gives data, an empty array when nothing differs.
  if (opt.Json)
    o.Out = DiffToJson(r.Diffs, params, r.Config, file);
  else if (!r.Diffs.empty())
    o.Out = cp1251::ToUtf8(DiffToTable(params, r.Diffs));
  if (!r.Diffs.empty()) o.Failure.Status = kExitDiffers;
  return o;
}

// The records of the device's journal, newest first.
Outcome PrintJournal(const Options& opt) {
  const Device catalogue(nullptr);
  const ParamDescriptors& params = catalogue.Params();
  const std::string folder = JournalFolder();
  if (folder.empty())
    return Refused(kExitDevice,
                   "Не удалось прочитать журнал устройства: не найдена папка данных пользователя");
  JournalLoad load;
  if (const std::string error = Journal(folder).Load(opt.Id, params, load); !error.empty())
    return Refused(kExitDevice, Message(error));
  Outcome o;
  o.Out = opt.Json ? JournalToJson(params, opt.Id, load)
                   : cp1251::ToUtf8(JournalToTable(params, opt.Id, load));
  return o;
}

Outcome PrintWrite(const Session& session, const WriteResult& r) {
  if (r.Ok() && r.Unstored.empty()) {
    Outcome o;
    o.Out = "Конфигурация записана\n";
    return o;
  }
  Outcome o = Failed(r.PartlyWritten() ? kExitPartly : kExitDevice, r);
  if (!r.Ok()) {
    // What went out, what the device took, what it never got; or that all went out unchecked.
    o.Failure.Message += '\n' + Message(r.AccountText);
    if (!r.Written) o.Failure.Account = r.Account;
    o.Partly = r.PartlyWritten();
    return o;
  }
  // Written whole; the read-back found values the device did not keep, one a line.
  std::string lines;
  for (const CellDiff& d : r.Unstored)
    lines +=
        (lines.empty() ? "" : "\n") + Message(EscapeControls(UnstoredText(session.Params(), d)));
  if (!lines.empty()) o.Failure.Message = lines;
  return o;
}

// write --dry-run: the device read, and what a write of the file would send to it.
Outcome PrintPlan(const PlanResult& r) {
  if (!r.Ok()) return Failed(kExitDevice, r);
  Outcome o;
  o.Out = "ID-номер: " + std::to_string(r.Plan.Id) + '\n';
  if (const std::string warning = FileIdWarning(r.Plan); !warning.empty())
    o.Out += cp1251::ToUtf8(warning) + '\n';
  o.Out += cp1251::ToUtf8(PlanToTable(r.Plan));
  o.Out += "Пробный запуск: в устройство ничего не записано\n";
  return o;
}

Outcome Write(const Options& opt, Session& session, const ConfigFile& config) {
  const std::uint32_t id = opt.Id != 0 ? opt.Id : config.Id;
  if (id == 0) return Refused(kExitUsage, "id: Введен некорректный ID-номер");
  if (const std::string error = CheckWritable(config, session.Params()); !error.empty())
    return Refused(kExitUsage, Message(error));
  // The same plan as the dry run's and the window's review.
  if (opt.DryRun) return PrintPlan(session.PlanFileWrite(id, config));
  const WriteResult r = session.WriteFile(id, config, opt.Verify);
  Outcome o = PrintWrite(session, r);
  // What the device's rules kept back is told whatever came of the rest: the file asked for it.
  for (const PlannedCell& cell : r.NotWritten)
    o.Notes.push_back({"not_written", Message(NotWrittenText(cell))});
  TellJournal(r, o);
  return o;
}

// parmit214-cli station: every device's failure told through the one printer, in the station's
// order, the worst device's last as the run's own, with the run's status.
Outcome RunStationCommand(const Options& opt, Session& session) {
  StationRun run = RunStation(opt, session);
  Outcome o;
  o.Out = std::move(run.Out);
  o.Stopped = run.Stopped;
  o.Partly = run.Partly;
  std::vector<CliFailure>& failures = run.Failures;
  const auto worst = std::max_element(
      failures.begin(), failures.end(),
      [](const CliFailure& a, const CliFailure& b) { return a.Status < b.Status; });
  if (worst != failures.end()) {
    o.Failure = std::move(*worst);
    failures.erase(worst);
  }
  for (const CliFailure& f : failures) PrintFailure(f, opt.JsonErrors, &session.Params());
  o.Failure.Status = run.Status;
  return o;
}

Outcome RunCommand(const Options& opt, Session& session) {
  if (opt.Command == "read-id") return PrintId(session.ReadId());
  if (opt.Command == "read") return PrintRead(opt, session.Params(), session.ReadAll(opt.Id));
  if (opt.Command == "station") return RunStationCommand(opt, session);
  if (opt.Command == "send")
    return PrintSent(opt, session.SendRequest(static_cast<std::uint8_t>(opt.Address),
                                              cp1251::FromUtf8(opt.Text)));
  if (opt.Command == "scan")
    return PrintScan(opt, session.Scan(opt.ScanFrom, opt.ScanTo, opt.Timeout));
  if (opt.Command == "monitor") return Monitor(opt, session);
  // write and diff: nothing goes on the line until the whole file has passed.
  const ConfigInput input =
      LoadConfigInput(opt.From, session.Params(), &stopsignals::Received(), stopsignals::WakeFd());
  if (input.Stopped) {
    CommandResult stopped;
    stopped.Code = ResultCode::Aborted;
    stopped.Message = ResultText(ResultCode::Aborted);
    return Failed(kExitUsage, stopped);
  }
  if (!input.Ok()) return Refused(kExitUsage, MessageUtf8(input.Error), input.SystemError);
  if (opt.Command == "diff")
    return PrintDiff(opt, session.Params(), input.Config, session.Compare(opt.Id, input.Config));
  return Write(opt, session, input.Config);
}

// The command's output, to --output (whole or not at all) or to standard output; a failure to take
// it becomes the outcome's when the command had none of its own.
void Deliver(const Options& opt, Outcome& o) {
  int error = 0;
  std::string what;
  if (!opt.Output.empty()) {
    std::string reason;
    if (o.Failure.Status == kExitOk && !WriteAtomicFile(opt.Output, o.Out, reason, &error))
      what = "Не удается записать файл " + QuotedName(opt.Output) + ": " + reason;
  } else {
    std::cout << o.Out;
    error = FlushOutput();
    if (error != 0) what = OutputFailure("Не удается записать стандартный вывод", error);
  }
  // A failure of its own tells more than the output it had none of; diff's cells are its result.
  if (what.empty() || (o.Failure.Status != kExitOk && o.Failure.Status != kExitDiffers)) return;
  o.Failure = Refused(kExitOutput, what, error).Failure;
}

// The exit status and what is told, once the command is over: a device left partly written says
// so whatever stopped the write; a signal that stopped the command names itself (unless it was the
// reader of this run's own output going away, which is that output's failure); a signal that came
// once the command had ended changes nothing of what it did.
void Conclude(Outcome& o, int signal, int logError) {
  if (o.Stopped && signal != 0) {
    o.Failure.Signal = signal;
#ifndef _WIN32
    const bool ownOutput = signal == SIGPIPE && logError != 0;
#else
    const bool ownOutput = false;
#endif
    if (ownOutput)
      o.Failure.Message =
          OutputFailure("Не удается записать журнал обмена", logError) + '\n' + o.Failure.Message;
    if (!o.Partly) o.Failure.Status = ownOutput ? kExitOutput : 128 + signal;
  }
  if (logError != 0 && o.Failure.Status == kExitOk)
    o = Refused(kExitOutput, OutputFailure("Не удается записать журнал обмена", logError),
                logError);
}

#ifndef _WIN32
// A standard descriptor the run was started without is held by /dev/null the wrong way round, so
// that it still fails as a closed one does: otherwise the first file or port opened takes its
// number, and the output would go into it (the stop signals' pipe took 1 and the backup went
// there).
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) close(held);  // some lower one was free after all
  }
}
#endif

// What a run without the line (version, ports, journal) prints; the process's exit status.
int RunOffLine(const Options& opt) {
  Outcome o;
  if (opt.Command == "ports")
    o = ListPorts(opt.Json);
  else if (opt.Command == "journal")
    o = PrintJournal(opt);
  else
    o.Out = std::string(PARMIT_VERSION) + '\n';
  Deliver(opt, o);
  PrintFailure(o.Failure, opt.JsonErrors, nullptr);
  return o.Failure.Status;
}

// Runs the command the options name; the process's exit status.
int RunTool(const Options& opt) {
  if (opt.Command == "version" || opt.Command == "ports" || opt.Command == "journal")
    return RunOffLine(opt);

  // From here the first Ctrl+C or SIGTERM ends the run, whatever it waits for.
  stopsignals::Install();
  Session session(std::make_unique<NativeSerialPort>());
  session.SetAdapterSource(DescribeAdapter);
  Channel& line = session.GetChannel();
  line.SetPortName(cp1251::FromUtf8(opt.Port));  // the channel takes Windows-1251
  line.SetTimeout(opt.Timeout);
  line.SetEchoSuppression(opt.Echo);
  session.SetOutsideStop(&stopsignals::Received());
  // Every read in full and every write goes to the device's journal.
  session.SetJournalFolder(JournalFolder());
  StreamLines logLines(stderr);
  const std::optional<LogFanOut::Subscription> log =
      opt.Log ? std::optional(session.Log().Subscribe(logLines)) : std::nullopt;
  Outcome o = RunCommand(opt, session);
  if (log) session.Log().Unsubscribe(*log);
  // The port is closed by now. A stopped command has nothing to deliver, but what a scan found.
  if (!o.Stopped || !o.Out.empty()) Deliver(opt, o);
  for (const Note& note : o.Notes) PrintNote(note.Member, note.Text, opt.JsonErrors);
  Conclude(o, stopsignals::Received().load(), logLines.Error());
  PrintFailure(o.Failure, opt.JsonErrors, &session.Params());
  return o.Failure.Status;
}

#ifdef _WIN32
// Every text goes out in UTF-8, as on Linux; a console shows it as such while the program runs,
// and gets its own code page back afterwards.
class Utf8Console {
 public:
  Utf8Console() : FPrevious(GetConsoleOutputCP()) {
    if (FPrevious != 0) SetConsoleOutputCP(CP_UTF8);
  }
  ~Utf8Console() {
    if (FPrevious != 0) SetConsoleOutputCP(FPrevious);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT FPrevious;
};
#endif

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
  const Utf8Console console;
#else
  HoldClosedStandardDescriptors();
#endif
  // Nothing the layers below throw is meant to reach here; whatever does (a file name the
  // system cannot convert, memory) ends the run with its words and the usage status rather than
  // an abort that a script would take for a failure on the line.
  CliFailure failure;
  failure.Status = kExitUsage;
  try {
    Options opt;
    std::string usageError;
    if (const std::optional<int> status = ReadOptions(argc, argv, opt, usageError)) {
      if (usageError.empty()) return *status;
      failure.Status = *status;
      failure.Message = usageError;
    } else {
      return RunTool(opt);
    }
  } catch (const std::exception& e) {
    failure.Message = std::string("Внутренняя ошибка: ") + e.what();
  } catch (...) {
    failure.Message = "Внутренняя ошибка";
  }
  PrintFailure(failure, WantsJsonErrors(argc, argv), nullptr);
  return failure.Status;
}
