// parmit214-cli: reads and writes the "Велдо 372-4" configuration from the command line.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "common/StopSignals.h"
#include "common/TextUtils.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "model/ConfigCompare.h"
#include "model/ConfigFile.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "tools/cli/CliTable.h"

namespace {

// Exit statuses; also listed in --help.
constexpr int kExitOk = 0;
constexpr int kExitDiffers = 1;  // diff: the device and the file differ
constexpr int kExitUsage = 2;    // command line or configuration file rejected; nothing sent
constexpr int kExitDevice = 3;   // the port, the line or the device failed
constexpr int kExitOutput = 4;   // standard output could not be written

constexpr const char* kDescription = R"(Настройка "Велдо 372-4" из командной строки.
Параметры команды указываются после нее; parmit214-cli КОМАНДА --help описывает каждую.)";

constexpr const char* kFooter = R"(Коды завершения:
  0  успешно (diff: отличий нет)
  1  diff: есть отличия
  2  ошибка в командной строке или в файле конфигурации (в линию ничего не отправлено)
  3  ошибка COM-порта, линии или устройства; устройство не сохранило записанное значение
  4  не удается записать стандартный вывод
  130, 143  прервано сигналом SIGINT или SIGTERM (порт закрыт, дальше ничего не отправлено))";

// The command and its options as given (UTF-8), checked by ReadOptions.
struct Options {
  std::string Command;
  std::string Port;
  std::uint32_t Id = 0;
  int Timeout = 400;
  bool Echo = false;
  bool Log = false;
  bool Json = false;
  bool Verify = true;
  std::string From;
};

void PrintError(const std::string& cp1251Message) {
  std::string text = cp1251::ToUtf8(cp1251Message);
  // The grid's messages break lines the Windows way.
  for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
  std::cerr << text << '\n';
}

void PrintErrorUtf8(const std::string& message) { std::cerr << message << '\n'; }

// Device texts go through EscapeControls on their way to a terminal.
void PrintOut(const std::string& cp1251Text) { std::cout << cp1251::ToUtf8(cp1251Text); }

// A name the operator gave (UTF-8), as a message quotes it: whole, control bytes escaped.
std::string QuotedName(const std::string& utf8) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
    } else {
      out += c;
    }
  }
  return "\"" + out + "\"";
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

// The exchange log on standard error, line for line as the terminal window shows it.
class StderrLines : public LineSink {
 public:
  void AppendLine(const std::string& line) override {
    std::cerr << cp1251::ToUtf8(line) << '\n';
    std::cerr.flush();
  }
};

// Closes the port however the command ends.
class PortGuard {
 public:
  explicit PortGuard(Channel& channel) : FChannel(channel) {}
  ~PortGuard() { FChannel.Close(); }
  PortGuard(const PortGuard&) = delete;
  PortGuard& operator=(const PortGuard&) = delete;

 private:
  Channel& FChannel;
};

// The status of a run that a signal stopped, after saying so; nothing when none came.
std::optional<int> StoppedBySignal() {
  const int sig = stopsignals::Received();
  if (sig == 0) return std::nullopt;
  PrintError(ResultText(ResultCode::Aborted));
  return 128 + sig;
}

int ListPorts() {
  // One port a line; a name that stays with the device follows after a tab.
  for (const SystemPort& port : SystemPorts())
    std::cout << port.Name << (port.ById.empty() ? "" : "\t" + port.ById) << '\n';
  return kExitOk;
}

// Reads the file named by --from ("-": standard input) into text; "" or the message (UTF-8).
// Nothing here blocks beyond a signal: a FIFO nobody writes is opened at once and waited on only
// until Ctrl+C or SIGTERM, which set stopped.
std::string ReadInput(const std::string& from, std::string& text, bool& stopped) {
  text.clear();
  stopped = false;
#ifdef _WIN32
  // No FIFO there holds an open; the file's name may lose letters outside Windows-1251.
  return cp1251::ToUtf8(from == "-" ? ReadConfigText(std::cin, from, text)
                                    : ReadConfigFile(from, text));
#else
  const bool standardInput = from == "-";
  const int fd =
      standardInput ? STDIN_FILENO : open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "Не удается открыть файл " + QuotedName(from) + ": " + std::strerror(errno);
  std::string error;
  char buffer[64 * 1024];
  for (;;) {
    // The signal's pipe wakes the wait also when the signal came just before it began.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopsignals::WakeFd(), POLLIN, 0}};
    if (stopsignals::Received() != 0) {
      stopped = true;
      break;
    }
    if (poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) == -1 || fds[0].revents == 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      error = "Не удается прочитать файл " + QuotedName(from) + ": " + std::strerror(errno);
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // /dev/zero or a wrong file would otherwise be read until memory runs out.
    if (text.size() > kMaxConfigFileSize) {
      error = "Файл " + QuotedName(from) + " слишком велик (больше " +
              std::to_string(kMaxConfigFileSize) + " байт)";
      break;
    }
  }
  if (!standardInput) close(fd);
  if (!error.empty() || stopped) text.clear();
  return error;
#endif
}

// The file named by --from, read and checked; nothing when it passed, else the status to end
// with (the message printed).
std::optional<int> LoadConfig(const std::string& from, const ParamDescriptors& params,
                              ConfigFile& config) {
  std::string text;
  bool stopped = false;
  if (const std::string error = ReadInput(from, text, stopped); !error.empty()) {
    PrintErrorUtf8(error);
    return kExitUsage;
  }
  if (stopped) return StoppedBySignal();
  // The checks speak Windows-1251, which cannot carry every name: the name goes in afterwards,
  // as it was given.
  static const std::string kNameMark = "\x1A";
  std::string message = cp1251::ToUtf8(ParseConfig(text, kNameMark, params, config));
  if (message.empty()) return std::nullopt;
  if (const std::size_t at = message.find("\"" + kNameMark + "\""); at != std::string::npos)
    message.replace(at, kNameMark.size() + 2, QuotedName(from));
  for (std::size_t pos; (pos = message.find("\r\n")) != std::string::npos;) message.erase(pos, 1);
  PrintErrorUtf8(message);
  return kExitUsage;
}

// Opens the port, runs the command's steps, closes the port.
template <typename Steps>
int RunOnLine(Channel& channel, Steps steps) {
  std::string error;
  if (!channel.Open(error)) {
    PrintError(error);
    return kExitDevice;
  }
  PortGuard guard(channel);
  return steps();
}

int ReadConfiguration(Device& dev, const Channel& channel) {
  if (const ResultCode code = dev.ReadAll(); code != ResultCode::Ok) {
    PrintError(channel.FailureText(code, ReadAllPrefix()));
    return kExitDevice;
  }
  return kExitOk;
}

// After a write: what the device did not keep fails the command, one line per value.
int CheckWritten(Device& dev, const Channel& channel) {
  std::vector<CellDiff> unstored;
  if (const ResultCode code = ReadBack(dev, unstored); code != ResultCode::Ok) {
    PrintError(channel.FailureText(code, ReadBackPrefix()));
    return kExitDevice;
  }
  for (const CellDiff& d : unstored) PrintError(EscapeControls(UnstoredText(dev.Params(), d)));
  return unstored.empty() ? kExitOk : kExitDevice;
}

int ReadId(Device& dev, Channel& channel) {
  return RunOnLine(channel, [&] {
    if (const ResultCode code = dev.ReadId(); code != ResultCode::Ok) {
      PrintError(channel.FailureText(code, ReadIdPrefix()));
      return kExitDevice;
    }
    std::cout << dev.Id() << '\n';
    // As in the window: a version that cannot be read is simply not shown.
    if (dev.ReadVersion() == ResultCode::Ok) PrintOut(EscapeControls(dev.Version()) + '\n');
    return kExitOk;
  });
}

int Read(const Options& opt, Device& dev, Channel& channel) {
  dev.SetId(opt.Id);
  return RunOnLine(channel, [&] {
    if (const int status = ReadConfiguration(dev, channel); status != kExitOk) return status;
    if (opt.Json) {
      std::cout << ConfigToJson(ConfigOf(dev), dev.Params());
    } else {
      std::cout << "ID-номер: " << dev.Id() << '\n';
      if (!dev.Version().empty())
        PrintOut(cp1251::FromUtf8("Версия ПО: ") + EscapeControls(dev.Version()) + '\n');
      PrintOut(ConfigToTable(dev));
    }
    return kExitOk;
  });
}

int Diff(const Options& opt, const ConfigFile& config, Device& dev, Channel& channel) {
  dev.SetId(opt.Id);
  return RunOnLine(channel, [&] {
    if (const int status = ReadConfiguration(dev, channel); status != kExitOk) return status;
    const auto diffs = CompareWithFile(config, dev.Params(), [&](int index, int hose) {
      return CellText(dev.Params(), dev.GetHose(hose), index);
    });
    if (diffs.empty()) return kExitOk;
    PrintOut(DiffToTable(dev.Params(), diffs));
    return kExitDiffers;
  });
}

int Write(const Options& opt, const ConfigFile& config, Device& dev, Channel& channel) {
  const std::uint32_t id = opt.Id != 0 ? opt.Id : config.Id;
  if (id == 0) {
    PrintError(cp1251::FromUtf8("id: Введен некорректный ID-номер"));
    return kExitUsage;
  }
  if (const std::string error = CheckWritable(config, dev.Params()); !error.empty()) {
    PrintError(error);
    return kExitUsage;
  }
  dev.SetId(id);
  ApplyConfig(config, dev);
  return RunOnLine(channel, [&] {
    if (const ResultCode code = dev.WriteAll(); code != ResultCode::Ok) {
      PrintError(channel.FailureText(code, WriteAllPrefix()));
      return kExitDevice;
    }
    if (opt.Verify) {
      if (const int status = CheckWritten(dev, channel); status != kExitOk) return status;
    }
    std::cout << "Конфигурация записана\n";
    return kExitOk;
  });
}

int RunCommand(const Options& opt, Channel& channel) {
  Device dev(channel.Transport());
  if (opt.Command == "read-id") return ReadId(dev, channel);
  if (opt.Command == "read") return Read(opt, dev, channel);
  // write and diff: nothing goes on the line until the whole file has passed.
  ConfigFile config;
  if (const std::optional<int> status = LoadConfig(opt.From, dev.Params(), config)) return *status;
  if (opt.Command == "diff") return Diff(opt, config, dev, channel);
  return Write(opt, config, dev, channel);
}

// What the parser's own error means, in the operator's words.
std::string UsageMessage(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::string option = what.substr(0, what.find(':'));
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
    return "Неверное число значений параметра " + option + " (см. --help)";
  // "Could not convert: --json = abc"
  if (const std::size_t eq = what.find(" = "); dynamic_cast<const CLI::ConversionError*>(&e) &&
                                               eq != std::string::npos && eq > option.size() + 2)
    return "Неверное значение параметра " + what.substr(option.size() + 2, eq - option.size() - 2) +
           ": " + what.substr(eq + 3) + " (см. --help)";
  return "Ошибка в командной строке: " + what + " (см. --help)";
}

// The message for arguments no option of the command took: an option of another command, an
// unknown one, or a stray word.
std::string ExtraMessage(const CLI::App& app, const CLI::App& command,
                         const std::vector<std::string>& extras) {
  const std::string& first = extras.front();
  const std::string help = " (см. parmit214-cli " + command.get_name() + " --help)";
  if (first.empty() || first[0] != '-') return "Лишний аргумент: " + first + help;
  const std::string name = first.substr(0, first.find('='));
  for (const CLI::App* other : app.get_subcommands([](const CLI::App*) { return true; })) {
    for (const CLI::Option* o : other->get_options())
      if (o->check_name(name))
        return "Параметр " + name + " не относится к команде " + command.get_name() + help;
  }
  return "Неизвестный параметр: " + name + help;
}

// The parser's help, its columns lined up by characters rather than bytes, as Russian needs.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool positional) const override {
    return Line(make_option_name(opt, positional) + make_option_opts(opt), make_option_desc(opt));
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return Line(sub->get_display_name(), sub->get_description());
  }

 private:
  std::string Line(const std::string& name, const std::string& description) const {
    std::string line = "  " + name;
    // UTF-8: every byte but a continuation byte begins a character.
    const auto width = static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    if (width >= get_column_width())
      line += "\n" + std::string(get_column_width(), ' ');
    else
      line += std::string(get_column_width() - width, ' ');
    return line + description + "\n";
  }
};

// Russian words in the parser's help.
void SetHelpLabels(CLI::App& app) {
  app.formatter(std::make_shared<HelpFormatter>());
  auto formatter = app.get_formatter();
  formatter->label("Usage", "Запуск");
  formatter->label("OPTIONS", "ПАРАМЕТРЫ");
  formatter->label("SUBCOMMAND", "КОМАНДА");
  formatter->label("SUBCOMMANDS", "КОМАНДЫ");
  formatter->label("Options", "Параметры");
  formatter->label("Subcommands", "Команды");
  formatter->label("REQUIRED", "обязательный");
  formatter->column_width(26);
}

// The values as given, checked after parsing with the grid's own rules.
struct RawOptions {
  std::string Port, Id, Timeout = "400", From;
  bool Echo = false, Log = false, Json = false, NoVerify = false;
};

void AddCommands(CLI::App& app, RawOptions& raw) {
  const auto line = [&raw](CLI::App* command, bool withId) {
    command->add_option("-p,--port", raw.Port, "COM-порт: имя (ttyUSB0) или путь (/dev/ttyUSB0)")
        ->type_name("ИМЯ");
    if (withId)
      command
          ->add_option("-i,--id", raw.Id,
                       "ID-номер устройства, от 0 до 4294967295; без него или 0 - единственное "
                       "устройство в линии")
          ->type_name("N");
    command
        ->add_option("-t,--timeout", raw.Timeout,
                     "таймаут ожидания ответа, мс, от 0 до 60000 (по умолчанию 400)")
        ->type_name("МС");
    command->add_flag("--echo", raw.Echo, "эхоподавление");
    command->add_flag("--log", raw.Log, "обмен с устройством в стандартный поток ошибок");
  };
  app.add_subcommand("ports", "COM-порты системы, по одному в строке");
  line(app.add_subcommand("read-id", "ID-номер единственного устройства в линии и версия ПО"),
       false);
  CLI::App* read = app.add_subcommand("read", "конфигурация обоих рукавов (таблица или JSON)");
  line(read, true);
  read->add_flag("--json", raw.Json, "вывод в JSON (UTF-8)");
  CLI::App* write = app.add_subcommand(
      "write", "записать конфигурацию из JSON-файла и проверить ее повторным чтением");
  line(write, true);
  write->add_option("--from", raw.From, "файл конфигурации в JSON (\"-\" - стандартный ввод)")
      ->type_name("ФАЙЛ");
  write->add_flag("--no-verify", raw.NoVerify, "не проверять запись повторным чтением");
  CLI::App* diff =
      app.add_subcommand("diff", "считать конфигурацию и показать, чем она отличается от файла");
  line(diff, true);
  diff->add_option("--from", raw.From, "файл конфигурации в JSON (\"-\" - стандартный ввод)")
      ->type_name("ФАЙЛ");
  app.add_subcommand("version", "версия программы");
  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    command->allow_extras();
    command->group("Команды");
    command->set_help_flag("-h,--help", "эта справка");
  }
}

// The checked values of a command that works on the line; the message of the first fault.
std::string CheckLineOptions(const RawOptions& raw, const CLI::App& command, Options& opt) {
  opt.Port = raw.Port;
  opt.Echo = raw.Echo;
  opt.Log = raw.Log;
  opt.Json = raw.Json;
  opt.Verify = !raw.NoVerify;
  opt.From = raw.From;
  if (opt.Port.empty()) return "Не указан COM-порт (--port)";
  const CLI::Option* id = command.get_option_no_throw("--id");
  if (id != nullptr && id->count() > 0 &&
      !(std::all_of(raw.Id.begin(), raw.Id.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        ParseDecimal(raw.Id, opt.Id)))
    return "--id: Введен некорректный ID-номер (допустимо от 0 до 4294967295)";
  if (ReadNumber(raw.Timeout, 0, kMaxTimeoutMs, opt.Timeout) != NumberRead::Ok)
    return "--timeout: Введено некорректное значение (допустимо от 0 до " +
           std::to_string(kMaxTimeoutMs) + ")";
  if ((opt.Command == "write" || opt.Command == "diff") && opt.From.empty())
    return "Не указан файл конфигурации (--from)";
  return std::string();
}

// Reads the command line into opt, checking each value; a status to end with when the run
// stops here (help, or a usage error), nothing when the command may run.
std::optional<int> ReadOptions(int argc, char** argv, Options& opt) {
  CLI::App app(kDescription, "parmit214-cli");
  app.option_defaults()->group("Параметры");
  app.set_help_flag("-h,--help", "эта справка");
  app.footer(kFooter);
  app.require_subcommand(0, 1);
  app.allow_extras();
  SetHelpLabels(app);
  RawOptions raw;
  AddCommands(app, raw);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    PrintErrorUtf8(UsageMessage(e));
    return kExitUsage;
  }
  const std::vector<CLI::App*> commands = app.get_subcommands();
  if (commands.empty()) {
    const std::vector<std::string> words = app.remaining();
    PrintErrorUtf8(words.empty() ? "Не указана команда (см. --help)"
                   : words[0].rfind('-', 0) == 0
                       ? "Неизвестный параметр: " + words[0] + " (см. --help)"
                       : "Неизвестная команда: " + words[0] + " (см. --help)");
    return kExitUsage;
  }
  const CLI::App& command = *commands.front();
  opt.Command = command.get_name();
  if (!app.remaining().empty()) {
    PrintErrorUtf8("Параметры указываются после команды: " + app.remaining().front() +
                   " (см. parmit214-cli " + opt.Command + " --help)");
    return kExitUsage;
  }
  if (!command.remaining().empty()) {
    PrintErrorUtf8(ExtraMessage(app, command, command.remaining()));
    return kExitUsage;
  }
  if (opt.Command == "version" || opt.Command == "ports") return std::nullopt;
  if (const std::string error = CheckLineOptions(raw, command, opt); !error.empty()) {
    PrintErrorUtf8(error);
    return kExitUsage;
  }
  return std::nullopt;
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
  StderrLines logLines;
  Channel channel{std::make_unique<NativeSerialPort>()};
  channel.SetPortName(cp1251::FromUtf8(opt.Port));  // the channel takes Windows-1251
  channel.SetTimeout(opt.Timeout);
  channel.SetEchoSuppression(opt.Echo);
  if (opt.Log) channel.Log().SetTerminalLines(&logLines);
  channel.SetStopRequest(&stopsignals::Received());
  const int status = CheckedOutput(RunCommand(opt, channel));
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
  Options opt;
  if (const std::optional<int> status = ReadOptions(argc, argv, opt)) return *status;
  return RunTool(opt);
}
