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
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Cp1251.h"
#include "common/StopSignals.h"
#include "common/TextUtils.h"
#include "link/NativeSerialPort.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "session/ConfigInput.h"
#include "session/Session.h"
#include "tools/cli/CliFailure.h"
#include "tools/cli/CliOptions.h"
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

// What a command came to: its status, what goes to standard output (or to --output), and what
// the operator or a script is told when it failed.
struct Outcome {
  CliFailure Failure;    // Status is the command's exit status
  std::string Out;       // UTF-8
  bool Stopped = false;  // a signal stopped it: the command did not finish
  bool Partly = false;   // a write that stopped after the device took part of it
};

Outcome Failed(int status, const CommandResult& r) {
  Outcome o;
  o.Failure.Status = status;
  o.Failure.Code = r.Code;
  o.Failure.SystemError = r.SystemError;
  o.Failure.Message = Message(r.Message);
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

// The exchange log on standard error, line for line as the terminal window shows it. The first line
// it does not take whole ends the log (what came after would be a fragment); the run then ends with
// the output's status.
class StderrLines : public LineSink {
 public:
  void AppendLine(const std::string& line) override {
    if (FError != 0) return;
    const std::string text = cp1251::ToUtf8(line) + '\n';
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0)
      FError = errno != 0 ? errno : EIO;
  }
  int Error() const { return FError; }

 private:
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

int ListPorts() {
  // One port a line; a name that stays with the device follows after a tab.
  for (const SystemPort& port : SystemPorts())
    std::cout << port.Name << (port.ById.empty() ? "" : "\t" + port.ById) << '\n';
  return kExitOk;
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

Outcome PrintDiff(const Options& opt, const ParamDescriptors& params, const CompareResult& r) {
  if (!r.Ok()) return Failed(kExitDevice, r);
  // Told, not failed: a template from another device is compared on purpose.
  if (!r.Warning.empty()) PrintWarning(Message(r.Warning), opt.JsonErrors);
  Outcome o;
  if (r.Diffs.empty()) return o;
  o.Out = cp1251::ToUtf8(DiffToTable(params, r.Diffs));
  o.Failure.Status = kExitDiffers;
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
  DeviceConfig values;
  values.Id = opt.Id != 0 ? opt.Id : config.Id;
  if (values.Id == 0) return Refused(kExitUsage, "id: Введен некорректный ID-номер");
  if (const std::string error = CheckWritable(config, session.Params()); !error.empty())
    return Refused(kExitUsage, Message(error));
  if (opt.DryRun) return PrintPlan(session.PlanFileWrite(values.Id, config));
  ApplyConfig(config, values);
  return PrintWrite(session, session.Write(values, opt.Verify));
}

Outcome RunCommand(const Options& opt, Session& session) {
  if (opt.Command == "read-id") return PrintId(session.ReadId());
  if (opt.Command == "read") return PrintRead(opt, session.Params(), session.ReadAll(opt.Id));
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
    return PrintDiff(opt, session.Params(), session.Compare(opt.Id, input.Config));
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
  o = Refused(kExitOutput, what, error);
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

// Runs the command the options name; the process's exit status.
int RunTool(const Options& opt) {
  if (opt.Command == "version") {
    std::cout << PARMIT_VERSION << '\n';
    const int error = FlushOutput();
    if (error == 0) return kExitOk;
    std::cerr << OutputFailure("Не удается записать стандартный вывод", error) << '\n';
    return kExitOutput;
  }
  if (opt.Command == "ports") {
    ListPorts();
    const int error = FlushOutput();
    if (error == 0) return kExitOk;
    std::cerr << OutputFailure("Не удается записать стандартный вывод", error) << '\n';
    return kExitOutput;
  }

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
  Outcome o = RunCommand(opt, session);
  if (log) session.Log().Unsubscribe(*log);
  // The port is closed by now.
  if (!o.Stopped) Deliver(opt, o);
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
