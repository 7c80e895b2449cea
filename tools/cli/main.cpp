// parmit214-cli: reads and writes the "Велдо 372-4" configuration from the command line.
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
#include "tools/cli/CliJournal.h"
#include "tools/cli/CliJson.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/CliStation.h"
#include "tools/cli/CliTable.h"

namespace {

// The grid's messages break lines the Windows way.
void PrintErrorUtf8(std::string text) {
  for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
  std::cerr << text << '\n';
}

void PrintError(const std::string& cp1251Message) { PrintErrorUtf8(cp1251::ToUtf8(cp1251Message)); }

// A failure's message, and on the next line what the operator can do about it.
int Failed(const CommandResult& r) {
  PrintError(r.Message);
  if (!r.Hint.empty()) PrintError(r.Hint);
  return kExitDevice;
}

// Device texts go through EscapeControls on their way to a terminal.
void PrintOut(const std::string& cp1251Text) { std::cout << cp1251::ToUtf8(cp1251Text); }

// A journal that did not take the command's record fails nothing, but is told.
void TellJournal(const CommandResult& r) {
  if (!r.JournalFailure.empty()) PrintError(r.JournalFailure);
}

// A backup that never reached its file must not look done: the output is checked at the end.
int CheckedOutput(int status) {
  errno = 0;
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  const int error = errno;
  std::cerr << "Не удается записать стандартный вывод"
            << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  return status != kExitOk ? status : kExitOutput;
}

// The exchange log on a stream (standard error for --log, standard output for the monitor), line
// for line as the terminal window shows it.
class StreamLines : public LineSink {
 public:
  explicit StreamLines(std::ostream& out) : FOut(out) {}
  void AppendLine(const std::string& line) override {
    FOut << cp1251::ToUtf8(line) << '\n';
    FOut.flush();
  }

 private:
  std::ostream& FOut;
};

int ListPorts(bool json) {
  const std::vector<SystemPort> ports = SystemPorts();
  if (json) {
    // Each port with what the system tells of its adapter.
    JsonValue list = JsonValue::Array();
    for (const SystemPort& port : ports) {
      JsonValue item = AdapterJson(DescribeAdapter(port.Name));
      item.Set("byId", port.ById.empty() ? JsonValue() : JsonValue::String(port.ById));
      list.Add(std::move(item));
    }
    std::cout << WriteJson(list) << '\n';
    return kExitOk;
  }
  // One port a line; a name that stays with the device follows after a tab.
  for (const SystemPort& port : ports)
    std::cout << port.Name << (port.ById.empty() ? "" : "\t" + port.ById) << '\n';
  return kExitOk;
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
int PrintSent(const Options& opt, const RequestResult& r) {
  const bool answered = r.Ok();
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
    std::cout << WriteJson(json) << '\n';
  } else if (answered) {
    PrintOut(r.Text + '\n');
  }
  return answered ? kExitOk : Failed(r);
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
int PrintScan(const Options& opt, const ScanResult& r) {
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
    std::cout << WriteJson(list) << '\n';
  } else {
    for (const ScanHit& hit : r.Found) {
      std::string line = std::to_string(hit.Address) + "\t" + hit.Text;
      if (hit.Finding == ScanFinding::Garbled)
        line +=
            cp1251::FromUtf8("\tответ искажен: вероятно, два устройства с одним сетевым адресом");
      PrintOut(line + '\n');
    }
  }
  if (r.From > 0) PrintError(ScanSummary(r));
  return r.Ok() ? kExitOk : Failed(r);
}

// monitor: each frame as the terminal shows it, or with --json one object a line; the counts per
// address at the end (on standard error with --json, which keeps one object a line).
int Monitor(const Options& opt, Session& session) {
  StreamLines out(std::cout);
  const std::optional<LogFanOut::Subscription> lines =
      opt.Json ? std::nullopt : std::optional(session.Log().Subscribe(out));
  const FrameHandler json = [](const HeardFrame& frame) {
    std::cout << WriteJsonCompact(HeardFrameJson(frame)) << '\n';
    std::cout.flush();
  };
  const MonitorResult r = session.Monitor(opt.Json ? json : FrameHandler(), opt.Seconds);
  if (lines) session.Log().Unsubscribe(*lines);
  if (opt.Json)
    for (const auto& [address, counts] : r.Counts) PrintError(MonitorCountsText(address, counts));
  return r.Ok() ? kExitOk : Failed(r);
}

int PrintId(const IdResult& r) {
  if (!r.HasId) return Failed(r);
  std::cout << r.Id << '\n';
  // As in the window: a version that cannot be read is simply not shown.
  if (r.VersionCode == ResultCode::Ok) PrintOut(EscapeControls(r.Version) + '\n');
  return kExitOk;
}

int PrintRead(const Options& opt, const ParamDescriptors& params, const ReadResult& r) {
  if (!r.Ok()) return Failed(r);
  TellJournal(r);
  if (opt.Json) {
    std::cout << ConfigToJson(ConfigOf(r.Config), params);
    return kExitOk;
  }
  std::cout << "ID-номер: " << r.Config.Id << '\n';
  if (!r.Config.Version.empty())
    PrintOut(cp1251::FromUtf8("Версия ПО: ") + EscapeControls(r.Config.Version) + '\n');
  PrintOut(ConfigToTable(params, r.Config));
  return kExitOk;
}

int PrintDiff(const Options& opt, const ParamDescriptors& params, const ConfigFile& file,
              const CompareResult& r) {
  if (!r.Ok()) return Failed(r);
  TellJournal(r);
  // For scripts every run gives data, an empty array when nothing differs.
  if (opt.Json)
    std::cout << DiffToJson(r.Diffs, params, r.Config, file);
  else if (!r.Diffs.empty())
    PrintOut(DiffToTable(params, r.Diffs));
  return r.Diffs.empty() ? kExitOk : kExitDiffers;
}

// The records of the device's journal, newest first.
int PrintJournal(const Options& opt) {
  const Device catalogue(nullptr);
  const ParamDescriptors& params = catalogue.Params();
  const std::string folder = JournalFolder();
  if (folder.empty()) {
    PrintErrorUtf8("Не удалось прочитать журнал устройства: не найдена папка данных пользователя");
    return kExitDevice;
  }
  JournalLoad load;
  if (const std::string error = Journal(folder).Load(opt.Id, params, load); !error.empty()) {
    PrintError(error);
    return kExitDevice;
  }
  if (opt.Json)
    std::cout << JournalToJson(params, opt.Id, load);
  else
    PrintOut(JournalToTable(params, opt.Id, load));
  return kExitOk;
}

// write --dry-run: the device read, and what a write of the file would send to it.
int PrintPlan(const PlanResult& r) {
  if (!r.Ok()) {
    PrintError(r.Message);
    return kExitDevice;
  }
  std::cout << "ID-номер: " << r.Plan.Id << '\n';
  if (const std::string warning = FileIdWarning(r.Plan); !warning.empty()) PrintOut(warning + '\n');
  PrintOut(PlanToTable(r.Plan));
  std::cout << "Пробный запуск: в устройство ничего не записано\n";
  return kExitOk;
}

int Write(const Options& opt, Session& session, const ConfigFile& config) {
  DeviceConfig values;
  values.Id = opt.Id != 0 ? opt.Id : config.Id;
  if (values.Id == 0) {
    PrintError(cp1251::FromUtf8("id: Введен некорректный ID-номер"));
    return kExitUsage;
  }
  if (const std::string error = CheckWritable(config, session.Params()); !error.empty()) {
    PrintError(error);
    return kExitUsage;
  }
  if (opt.DryRun) return PrintPlan(session.PlanFileWrite(values.Id, config));
  ApplyConfig(config, values);
  const WriteResult r = session.Write(values, opt.Verify);
  TellJournal(r);
  if (!r.Ok()) return Failed(r);
  // What the device did not keep fails the command, one line per value.
  for (const CellDiff& d : r.Unstored)
    PrintError(EscapeControls(UnstoredText(session.Params(), d)));
  if (!r.Unstored.empty()) return kExitDevice;
  std::cout << "Конфигурация записана\n";
  return kExitOk;
}

int RunCommand(const Options& opt, Session& session) {
  if (opt.Command == "read-id") return PrintId(session.ReadId());
  if (opt.Command == "read") return PrintRead(opt, session.Params(), session.ReadAll(opt.Id));
  if (opt.Command == "station") return RunStation(opt, session);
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
    PrintError(ResultText(ResultCode::Aborted));
    return 128 + stopsignals::Received();
  }
  if (!input.Ok()) {
    PrintErrorUtf8(input.Error);
    return kExitUsage;
  }
  if (opt.Command == "diff")
    return PrintDiff(opt, session.Params(), input.Config, session.Compare(opt.Id, input.Config));
  return Write(opt, session, input.Config);
}

// Runs the command the options name; the process's exit status.
int RunTool(const Options& opt) {
  if (opt.Command == "version") {
    std::cout << PARMIT_VERSION << '\n';
    return CheckedOutput(kExitOk);
  }
  if (opt.Command == "ports") return CheckedOutput(ListPorts(opt.Json));
  if (opt.Command == "journal") return CheckedOutput(PrintJournal(opt));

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
  StreamLines logLines(std::cerr);
  const std::optional<LogFanOut::Subscription> log =
      opt.Log ? std::optional(session.Log().Subscribe(logLines)) : std::nullopt;
  const int status = CheckedOutput(RunCommand(opt, session));
  if (log) session.Log().Unsubscribe(*log);
  // Stopped by a signal: the port is closed by now, and the status names the signal.
  if (const int sig = stopsignals::Received()) return 128 + sig;
  return status;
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
#endif
  // Nothing the layers below throw is meant to reach here; whatever does (a file name the
  // system cannot convert, memory) ends the run with its words and the usage status rather than
  // an abort that a script would take for a failure on the line.
  try {
    Options opt;
    if (const std::optional<int> status = ReadOptions(argc, argv, opt)) return *status;
    return RunTool(opt);
  } catch (const std::exception& e) {
    std::cerr << "Внутренняя ошибка: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "Внутренняя ошибка\n";
  }
  return kExitUsage;
}
