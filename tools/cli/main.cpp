// parmit214-cli: reads and writes the "Велдо 372-4" configuration from the command line.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "Channel.h"
#include "CliConfig.h"
#include "Cp1251.h"
#include "Device.h"
#include "EditChecks.h"
#include "QtSerialPort.h"
#include "TextUtils.h"

namespace {

// Exit statuses; also listed in --help.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;   // command line or configuration file rejected; nothing sent
constexpr int kExitDevice = 3;  // the port, the line or the device failed

constexpr const char* kDescription = R"(Настройка "Велдо 372-4" из командной строки.

Команды:
  ports                 COM-порты системы, по одному в строке
  read-id               ID-номер единственного устройства в линии и версия ПО
  read [--json]         конфигурация обоих рукавов (таблица или JSON)
  write --from ФАЙЛ     записать конфигурацию из JSON-файла ("-" - стандартный ввод)
  version               версия программы

Без --id (или с --id 0) read спрашивает ID-номер единственного устройства в линии.
write берет "id" из файла, если не задан --id; все поля проверяются до открытия порта.

Коды завершения:
  0  успешно
  2  ошибка в командной строке или в файле конфигурации (в линию ничего не отправлено)
  3  ошибка COM-порта, линии или устройства)";

void PrintError(const std::string& cp1251Message) {
  std::string text = cp1251::ToUtf8(cp1251Message);
  // The grid's messages break lines the Windows way.
  for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
  std::cerr << text << '\n';
}

void PrintErrorUtf8(const QString& message) { std::cerr << message.toStdString() << '\n'; }

// The exchange log on standard error, line for line as the terminal window shows it.
class TStderrLines : public ILineSink {
 public:
  void AppendLine(const std::string& line) override {
    std::cerr << cp1251::ToUtf8(line) << '\n';
    std::cerr.flush();
  }
};

// Closes the port however the command ends.
class TPortGuard {
 public:
  explicit TPortGuard(TCanal& canal) : FCanal(canal) {}
  ~TPortGuard() { FCanal.Close(); }
  TPortGuard(const TPortGuard&) = delete;
  TPortGuard& operator=(const TPortGuard&) = delete;

 private:
  TCanal& FCanal;
};

// A strict unsigned 32-bit decimal number, 0 included: digits only, no sign.
bool ParseIdOption(const QString& text, std::uint32_t& id) {
  const std::string s = text.toStdString();
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         ParseDecimal(s, id);
}

int ListPorts() {
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
  names.sort();
  for (const QString& name : names) std::cout << name.toStdString() << '\n';
  return kExitOk;
}

bool ReadConfigFile(const QString& name, QJsonObject& root, std::string& error) {
  QFile file;
  const bool opened = name == QStringLiteral("-")
                          ? file.open(stdin, QIODevice::ReadOnly)
                          : (file.setFileName(name), file.open(QIODevice::ReadOnly));
  if (!opened) {
    error = cp1251::FromUtf8(QStringLiteral("Не удается открыть файл \"%1\": %2")
                                 .arg(name, file.errorString())
                                 .toStdString());
    return false;
  }
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    const QString reason =
        parseError.error != QJsonParseError::NoError
            ? QStringLiteral("%1 (позиция %2)").arg(parseError.errorString()).arg(parseError.offset)
            : QStringLiteral("ожидается объект JSON");
    error = cp1251::FromUtf8(
        QStringLiteral("Ошибка в файле \"%1\": %2").arg(name, reason).toStdString());
    return false;
  }
  root = doc.object();
  return true;
}

struct TOptions {
  QString Port;
  std::uint32_t Id = 0;
  bool Json = false;
  QString From;
};

// Opens the port, runs the command's steps, closes the port.
template <typename Steps>
int RunOnLine(TCanal& canal, Steps steps) {
  std::string error;
  if (!canal.Open(error)) {
    PrintError(error);
    return kExitDevice;
  }
  TPortGuard guard(canal);
  return steps();
}

int RunCommand(const QString& command, const TOptions& opt, TCanal& canal) {
  TDev dev(canal.Transport());

  if (command == QStringLiteral("read-id")) {
    return RunOnLine(canal, [&] {
      if (const int code = dev.ReadId(); code != rcOk) {
        PrintError(ResultText(code, ReadIdPrefix()));
        return kExitDevice;
      }
      std::cout << dev.Id() << '\n';
      // As in the window: a version that cannot be read is simply not shown.
      if (dev.ReadVersion() == rcOk) std::cout << cp1251::ToUtf8(dev.Version()) << '\n';
      return kExitOk;
    });
  }

  if (command == QStringLiteral("read")) {
    dev.SetId(opt.Id);
    return RunOnLine(canal, [&] {
      if (const int code = dev.ReadAll(); code != rcOk) {
        PrintError(ResultText(code, ReadAllPrefix()));
        return kExitDevice;
      }
      if (opt.Json) {
        std::cout << QJsonDocument(ConfigToJson(dev)).toJson(QJsonDocument::Indented).toStdString();
      } else {
        std::cout << "ID-номер: " << dev.Id() << '\n';
        if (!dev.Version().empty()) {
          std::cout << "Версия ПО: " << cp1251::ToUtf8(dev.Version()) << '\n';
        }
        std::cout << ConfigToTable(dev).toStdString();
      }
      return kExitOk;
    });
  }

  // write: nothing goes on the line until the whole file has passed.
  QJsonObject root;
  std::string error;
  if (!ReadConfigFile(opt.From, root, error)) {
    PrintError(error);
    return kExitUsage;
  }
  error = ConfigFromJson(root, opt.Id, dev);
  if (!error.empty()) {
    PrintError(error);
    return kExitUsage;
  }
  return RunOnLine(canal, [&] {
    if (const int code = dev.WriteAll(); code != rcOk) {
      PrintError(ResultText(code, WriteAllPrefix()));
      return kExitDevice;
    }
    std::cout << "Конфигурация записана\n";
    return kExitOk;
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("parmit214-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PARMIT_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(kDescription));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("команда"),
                               QStringLiteral("ports, read-id, read, write или version"));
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
                                      QStringLiteral("write: файл конфигурации в JSON"),
                                      QStringLiteral("ФАЙЛ"));
  parser.addOptions(
      {portOption, idOption, timeoutOption, echoOption, logOption, jsonOption, fromOption});

  if (!parser.parse(QCoreApplication::arguments())) {
    PrintErrorUtf8(parser.errorText());
    return kExitUsage;
  }
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(kExitOk);

  const QStringList args = parser.positionalArguments();
  const QStringList commands = {QStringLiteral("ports"), QStringLiteral("read-id"),
                                QStringLiteral("read"), QStringLiteral("write"),
                                QStringLiteral("version")};
  if (args.size() != 1 || !commands.contains(args[0])) {
    PrintErrorUtf8(
        args.isEmpty()
            ? QStringLiteral("Не указана команда (см. --help)")
            : QStringLiteral("Неизвестная команда: %1 (см. --help)").arg(args.join(' ')));
    return kExitUsage;
  }
  const QString command = args[0];
  if (command == QStringLiteral("version")) {
    std::cout << PARMIT_VERSION << '\n';
    return kExitOk;
  }
  if (command == QStringLiteral("ports")) return ListPorts();

  TOptions opt;
  opt.Port = parser.value(portOption);
  opt.Json = parser.isSet(jsonOption);
  opt.From = parser.value(fromOption);
  if (opt.Port.isEmpty()) {
    PrintErrorUtf8(QStringLiteral("Не указан COM-порт (--port)"));
    return kExitUsage;
  }
  if (parser.isSet(idOption) && !ParseIdOption(parser.value(idOption), opt.Id)) {
    PrintError(cp1251::FromUtf8("--id: Введен некорректный ID-номер"));
    return kExitUsage;
  }
  int timeout = 0;
  if (ReadNumber(parser.value(timeoutOption).toStdString(), 0, kMaxTimeoutMs, timeout) !=
      TNumberRead::Ok) {
    PrintError(cp1251::FromUtf8("--timeout: Введено некорректное значение"));
    return kExitUsage;
  }
  if (command == QStringLiteral("write") && opt.From.isEmpty()) {
    PrintErrorUtf8(QStringLiteral("Не указан файл конфигурации (--from)"));
    return kExitUsage;
  }

  TStderrLines logLines;
  TCanal canal{std::make_unique<TQtSerialPort>()};
  canal.SetPortName(opt.Port.toStdString());
  canal.SetTimeout(timeout);
  canal.SetEchoSuppression(parser.isSet(echoOption));
  if (parser.isSet(logOption)) canal.Log().SetTerminalLines(&logLines);
  return RunCommand(command, opt, canal);
}
