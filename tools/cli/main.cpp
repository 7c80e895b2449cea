// parmit214-cli: reads and writes the "Велдо 372-4" configuration from the command line.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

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
#include "common/TextUtils.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "link/StopSignals.h"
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

Команды:
  ports                 COM-порты системы, по одному в строке
  read-id               ID-номер единственного устройства в линии и версия ПО
  read [--json]         конфигурация обоих рукавов (таблица или JSON)
  write --from ФАЙЛ     записать конфигурацию из JSON-файла ("-" - стандартный ввод)
                        и проверить ее повторным чтением (без --no-verify)
  diff --from ФАЙЛ      считать конфигурацию и показать, чем она отличается от файла
  version               версия программы

Без --id (или с --id 0) read и diff спрашивают ID-номер единственного устройства в линии.
write берет "id" из файла, если не задан --id; все поля проверяются до открытия порта.

Коды завершения:
  0  успешно (diff: отличий нет)
  1  diff: есть отличия
  2  ошибка в командной строке или в файле конфигурации (в линию ничего не отправлено)
  3  ошибка COM-порта, линии или устройства; устройство не сохранило записанное значение
  4  не удается записать стандартный вывод
  130, 143  прервано сигналом SIGINT или SIGTERM (порт закрыт, дальше ничего не отправлено))";

void PrintError(const std::string& cp1251Message) {
  std::string text = cp1251::ToUtf8(cp1251Message);
  // The grid's messages break lines the Windows way.
  for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
  std::cerr << text << '\n';
}

void PrintErrorUtf8(const QString& message) { std::cerr << message.toStdString() << '\n'; }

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

// A strict unsigned 32-bit decimal number, 0 included: digits only, no sign.
bool ParseIdOption(const QString& text, std::uint32_t& id) {
  const std::string s = text.toStdString();
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         ParseDecimal(s, id);
}

// One port a line; a name that stays with the device follows after a tab.
int ListPorts() {
  for (const SystemPort& port : SystemPorts())
    std::cout << port.Name << (port.ById.empty() ? "" : "\t" + port.ById) << '\n';
  return kExitOk;
}

struct Options {
  QString Command;
  QString Port;
  std::uint32_t Id = 0;
  int Timeout = 0;
  bool Echo = false;
  bool Log = false;
  bool Json = false;
  bool Verify = true;
  QString From;
};

// The file named by --from ("-": standard input), read and checked; "" or the message.
std::string LoadConfig(const QString& from, const ParamDescriptors& params, ConfigFile& config) {
  const std::string name = from.toStdString();
  if (from != QStringLiteral("-")) return LoadConfigFile(name, params, config);
  std::string text;
  const std::string error = ReadConfigText(std::cin, name, text);
  return error.empty() ? ParseConfig(text, name, params, config) : error;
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

int RunCommand(const QString& command, const Options& opt, Channel& channel) {
  Device dev(channel.Transport());

  if (command == QStringLiteral("read-id")) {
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

  if (command == QStringLiteral("read")) {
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

  // write and diff: nothing goes on the line until the whole file has passed.
  ConfigFile config;
  if (const std::string error = LoadConfig(opt.From, dev.Params(), config); !error.empty()) {
    PrintError(error);
    return kExitUsage;
  }

  if (command == QStringLiteral("diff")) {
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

// Reads the command line into opt, checking each value; a status to end with when the run
// stops here (a usage error), nothing when the command may run.
std::optional<int> ReadOptions(const QStringList& arguments, Options& opt) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(kDescription));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("команда"),
                               QStringLiteral("ports, read-id, read, write, diff или version"));
  const QCommandLineOption portOption(QStringLiteral("port"),
                                      QStringLiteral("COM-порт (для всех команд, кроме ports)"),
                                      QStringLiteral("ИМЯ"));
  const QCommandLineOption idOption(QStringLiteral("id"),
                                    QStringLiteral("ID-номер устройства, 0..4294967295"),
                                    QStringLiteral("N"));
  const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                         QStringLiteral("таймаут ожидания ответа, мс"),
                                         QStringLiteral("МС"), QStringLiteral("400"));
  const QCommandLineOption echoOption(QStringLiteral("echo"), QStringLiteral("эхоподавление"));
  const QCommandLineOption logOption(
      QStringLiteral("log"), QStringLiteral("обмен с устройством в стандартный поток ошибок"));
  const QCommandLineOption jsonOption(QStringLiteral("json"),
                                      QStringLiteral("read: вывод в JSON (UTF-8)"));
  const QCommandLineOption fromOption(QStringLiteral("from"),
                                      QStringLiteral("write, diff: файл конфигурации в JSON"),
                                      QStringLiteral("ФАЙЛ"));
  const QCommandLineOption noVerifyOption(
      QStringLiteral("no-verify"), QStringLiteral("write: не проверять запись повторным чтением"));
  parser.addOptions({portOption, idOption, timeoutOption, echoOption, logOption, jsonOption,
                     fromOption, noVerifyOption});

  if (!parser.parse(arguments)) {
    PrintErrorUtf8(parser.errorText());
    return kExitUsage;
  }
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(kExitOk);

  const QStringList args = parser.positionalArguments();
  const QStringList commands = {QStringLiteral("ports"), QStringLiteral("read-id"),
                                QStringLiteral("read"),  QStringLiteral("write"),
                                QStringLiteral("diff"),  QStringLiteral("version")};
  if (args.size() != 1 || !commands.contains(args[0])) {
    PrintErrorUtf8(
        args.isEmpty()
            ? QStringLiteral("Не указана команда (см. --help)")
            : QStringLiteral("Неизвестная команда: %1 (см. --help)").arg(args.join(' ')));
    return kExitUsage;
  }
  opt.Command = args[0];
  if (opt.Command == QStringLiteral("version") || opt.Command == QStringLiteral("ports"))
    return std::nullopt;

  opt.Port = parser.value(portOption);
  opt.Echo = parser.isSet(echoOption);
  opt.Log = parser.isSet(logOption);
  opt.Json = parser.isSet(jsonOption);
  opt.From = parser.value(fromOption);
  opt.Verify = !parser.isSet(noVerifyOption);
  if (opt.Port.isEmpty()) {
    PrintErrorUtf8(QStringLiteral("Не указан COM-порт (--port)"));
    return kExitUsage;
  }
  if (parser.isSet(idOption) && !ParseIdOption(parser.value(idOption), opt.Id)) {
    PrintError(cp1251::FromUtf8("--id: Введен некорректный ID-номер"));
    return kExitUsage;
  }
  if (ReadNumber(parser.value(timeoutOption).toStdString(), 0, kMaxTimeoutMs, opt.Timeout) !=
      NumberRead::Ok) {
    PrintError(cp1251::FromUtf8("--timeout: Введено некорректное значение"));
    return kExitUsage;
  }
  if ((opt.Command == QStringLiteral("write") || opt.Command == QStringLiteral("diff")) &&
      opt.From.isEmpty()) {
    PrintErrorUtf8(QStringLiteral("Не указан файл конфигурации (--from)"));
    return kExitUsage;
  }
  return std::nullopt;
}

// Runs the command the options name; the process's exit status.
int RunTool(const Options& opt) {
  if (opt.Command == QStringLiteral("version")) {
    std::cout << PARMIT_VERSION << '\n';
    return CheckedOutput(kExitOk);
  }
  if (opt.Command == QStringLiteral("ports")) return CheckedOutput(ListPorts());

  StderrLines logLines;
  Channel channel{std::make_unique<NativeSerialPort>()};
  channel.SetPortName(cp1251::FromUtf8(opt.Port.toStdString()));  // the channel takes Windows-1251
  channel.SetTimeout(opt.Timeout);
  channel.SetEchoSuppression(opt.Echo);
  if (opt.Log) channel.Log().SetTerminalLines(&logLines);
  stopsignals::Install();
  channel.SetStopRequest(&stopsignals::Received());
  const int status = CheckedOutput(RunCommand(opt.Command, opt, channel));
  // Stopped by a signal: the port is closed by now, and the status names the signal.
  if (const int sig = stopsignals::Received()) return 128 + sig;
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("parmit214-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PARMIT_VERSION));
  Options opt;
  if (const std::optional<int> status = ReadOptions(QCoreApplication::arguments(), opt))
    return *status;
  return RunTool(opt);
}
