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
#include "common/StopSignals.h"
#include "common/TextUtils.h"
#include "link/NativeSerialPort.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "session/ConfigInput.h"
#include "session/Session.h"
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

// Device texts go through EscapeControls on their way to a terminal.
void PrintOut(const std::string& cp1251Text) { std::cout << cp1251::ToUtf8(cp1251Text); }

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

// The exchange log on standard error, line for line as the terminal window shows it.
class StderrLines : public LineSink {
 public:
  void AppendLine(const std::string& line) override {
    std::cerr << cp1251::ToUtf8(line) << '\n';
    std::cerr.flush();
  }
};

int ListPorts() {
  // One port a line; a name that stays with the device follows after a tab.
  for (const SystemPort& port : SystemPorts())
    std::cout << port.Name << (port.ById.empty() ? "" : "\t" + port.ById) << '\n';
  return kExitOk;
}

int PrintId(const IdResult& r) {
  if (!r.HasId) {
    PrintError(r.Message);
    return kExitDevice;
  }
  std::cout << r.Id << '\n';
  // As in the window: a version that cannot be read is simply not shown.
  if (r.VersionCode == ResultCode::Ok) PrintOut(EscapeControls(r.Version) + '\n');
  return kExitOk;
}

int PrintRead(const Options& opt, const ParamDescriptors& params, const ReadResult& r) {
  if (!r.Ok()) {
    PrintError(r.Message);
    return kExitDevice;
  }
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

int PrintDiff(const ParamDescriptors& params, const CompareResult& r) {
  if (!r.Ok()) {
    PrintError(r.Message);
    return kExitDevice;
  }
  if (r.Diffs.empty()) return kExitOk;
  PrintOut(DiffToTable(params, r.Diffs));
  return kExitDiffers;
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
  if (!r.Ok()) {
    PrintError(r.Message);
    return kExitDevice;
  }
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
    return PrintDiff(session.Params(), session.Compare(opt.Id, input.Config));
  return Write(opt, session, input.Config);
}

// Runs the command the options name; the process's exit status.
int RunTool(const Options& opt) {
  if (opt.Command == "version") {
    std::cout << PARMIT_VERSION << '\n';
    return CheckedOutput(kExitOk);
  }
  if (opt.Command == "ports") return CheckedOutput(ListPorts());

  // From here the first Ctrl+C or SIGTERM ends the run, whatever it waits for.
  stopsignals::Install();
  Session session(std::make_unique<NativeSerialPort>());
  Channel& line = session.GetChannel();
  line.SetPortName(cp1251::FromUtf8(opt.Port));  // the channel takes Windows-1251
  line.SetTimeout(opt.Timeout);
  line.SetEchoSuppression(opt.Echo);
  session.SetOutsideStop(&stopsignals::Received());
  StderrLines logLines;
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
