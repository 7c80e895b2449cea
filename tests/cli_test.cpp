// parmit214-cli end to end: the command line against veldo-emu on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/NativeSerialPort.h"
#include "tests/support/EmuProcess.h"
#include "tests/support/RefFrames.h"
#include "tests/support/SmallDisk.h"

// Readable failure output for Qt texts.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The line under a failure's message that tells the operator what to do.
const QString kSilenceHint = QStringLiteral(
    "Проверьте ID-номер и сетевой адрес устройства, провода A и B линии (не перепутаны ли они) и "
    "таймаут ожидания ответа\n");
const QString kBusyHint = QStringLiteral(
    "Порт занят другой программой: закройте ее или дождитесь, пока она освободит порт, затем "
    "повторите\n");
const QString kPermissionHint = QStringLiteral(
    "Нет прав на порт: добавьте пользователя в группу dialout (sudo usermod -aG dialout "
    "\"$USER\") и войдите в систему заново\n");
const QString kMissingHint = QStringLiteral(
    "Такого порта нет: проверьте, подключен ли адаптер, и выберите порт из списка\n");
const QString kGoneHint = QStringLiteral(
    "Адаптер отключен или перестал работать: проверьте кабель USB и повторите команду\n");

constexpr int kExitDiffers = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDevice = 3;
constexpr int kExitOutput = 4;
constexpr int kExitPartly = 5;

// What one finished run left behind. Status stays -1 when the tool did not start, did not finish
// in time or crashed; in the first two cases Err holds the helper's own words rather than the
// tool's.
struct CliRun {
  int Status = -1;
  QString Out;
  QString Err;
};

// Runs the tool to its end and collects both streams. With outputFile given, standard output goes
// to that file and Out stays empty. The helper asserts nothing itself: a run that failed to start
// or hung shows up as Status -1, which no expected exit status equals.
CliRun RunCli(const QStringList& args, const QByteArray& input = {},
              const QString& outputFile = {}) {
  QProcess p;
  // The redirection takes effect at start, so it has to be set before it.
  if (!outputFile.isEmpty()) p.setStandardOutputFile(outputFile);
  p.start(QStringLiteral(PARMIT_CLI_PATH), args);
  CliRun r;
  if (!p.waitForStarted(10000)) {
    r.Err = QStringLiteral("not started: ") + p.errorString();
    return r;
  }
  if (!input.isEmpty()) p.write(input);
  // Closing the channel gives the child an end of file once the input is written. Without it, a
  // command reading its configuration from "-" would wait for more bytes until the 30-second
  // limit.
  p.closeWriteChannel();
  // A hung run is killed and then waited for, so that no live child is left when the QProcess is
  // destroyed.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    r.Err = QStringLiteral("did not finish");
    return r;
  }
  // An exit code means something after a normal exit alone; a crash is mapped to -1 so that it
  // cannot pass for a status of the tool.
  r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromUtf8(p.readAllStandardOutput());
  r.Err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// The row of the text table that starts with caption, blanks collapsed.
QString TableRow(const QString& table, const QString& caption) {
  // The first matching line wins. Collapsing the blanks makes the expectations independent of the
  // column widths: a padded row reads as "Сетевой адрес 5 2". A missing row gives an empty text,
  // which fails the comparison at the caller.
  for (const QString& line : table.split('\n')) {
    if (line.startsWith(caption)) return line.simplified();
  }
  return QString();
}

class CliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_cli";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }
  // The runs keep their device journal in the test's own folder.
  void SetUp() override { qputenv("XDG_DATA_HOME", DataFolder().toUtf8()); }

  QString DataFolder() const { return QString::fromStdString(emu.Dir()) + "/data"; }

  // Writes into the emulator's directory and returns the full path. Opening for writing truncates,
  // so a repeated name replaces the former content. The file is flushed and closed as f goes out
  // of scope, before the caller can start a run that reads it.
  QString WriteFile(const QString& name, const QByteArray& content) {
    const QString path = QString::fromStdString(emu.Dir()) + '/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }

  QString Port() const { return QString::fromStdString(emu.SlavePath()); }

  EmuProcess emu;
};

// The configuration the default emulated device reports, as read --json gives it.
QJsonObject ValidConfig() {
  // Hose 1 gives its parameter by "value" and hose 2 by "text": either form is enough alone. Tests
  // that edit this object rely on the unedited one matching the default device, as the diff test
  // checks.
  return QJsonDocument::fromJson(R"({"id": 12345, "hoses": [
      {"addr": 1, "mode": 1, "params": [{"code": 64, "value": "2"}]},
      {"addr": 2, "mode": 1, "params": [{"code": 64, "text": "1 табло"}]}]})")
      .object();
}

// The Qt JSON accessors return copies, so the changed hose is put back into the array and the
// array into root; without these steps root would stay as it was. The index must exist. A field
// that does not exist is added, which the misspelt key case uses.
void SetHoseField(QJsonObject& root, int index, const QString& field, const QJsonValue& value) {
  QJsonArray hoses = root["hoses"].toArray();
  QJsonObject hose = hoses[index].toObject();
  hose[field] = value;
  hoses[index] = hose;
  root["hoses"] = hoses;
}

}  // namespace

// The runs share one emulator and the edits pile up in root, so the last read has to show the
// outcome of both writes: the new address and the missing boards from the first, the switched-off
// hose from the second.
TEST_F(CliTest, readWriteRead_showsTheWrittenChange) {
  ASSERT_TRUE(emu.Running()) << emu.Error();

  const CliRun read = RunCli({"read", "--json", "--port", Port()});
  ASSERT_EQ(read.Status, 0) << read.Err.toStdString();
  // A failed parse would give an empty object and a row of confusing mismatches, so the parse
  // error is asserted first and the raw output printed with it.
  QJsonParseError err{};
  QJsonObject root = QJsonDocument::fromJson(read.Out.toUtf8(), &err).object();
  ASSERT_EQ(err.error, QJsonParseError::NoError) << read.Out.toStdString();
  // IDs run up to 4294967295, beyond a signed 32-bit int, hence the 64-bit accessor.
  EXPECT_EQ(root["id"].toInteger(), 12345);
  EXPECT_EQ(root["version"].toString(), "1.23");
  const QJsonArray hoses = root["hoses"].toArray();
  ASSERT_EQ(hoses.size(), 2);
  const QJsonObject side1 = hoses[0].toObject();
  EXPECT_EQ(side1["addr"].toInt(), 1);
  EXPECT_EQ(side1["mode"].toInt(), 1);
  EXPECT_EQ(side1["counter"].toString(), "12345.67");
  const QJsonObject boards = side1["params"].toArray()[0].toObject();
  EXPECT_EQ(boards["code"].toInt(), 64);
  EXPECT_EQ(boards["caption"].toString(), "Количество табло на сторону");
  EXPECT_EQ(boards["value"].toString(), "2");
  EXPECT_EQ(boards["text"].toString(), "2 табло");
  EXPECT_EQ(hoses[1].toObject()["params"].toArray()[0].toObject()["text"].toString(), "1 табло");

  // Hose 1 moves to address 5 and gets no boards; both forms of a value are
  // changed together, as an operator editing the read file would.
  SetHoseField(root, 0, "addr", 5);
  // The replacement object drops the caption that the read produced, so a write does without it.
  // The value "0" and the text must name the same choice, or the write would be refused. The name
  // is accepted with a capital letter, although the table prints it in lower case.
  QJsonArray params1 = root["hoses"].toArray()[0].toObject()["params"].toArray();
  params1[0] = QJsonObject{{"code", 64}, {"value", "0"}, {"text", "Отключено"}};
  SetHoseField(root, 0, "params", params1);
  const QString file = WriteFile("changed.json", QJsonDocument(root).toJson());
  const CliRun write = RunCli({"write", "--from", file, "--port", Port()});
  ASSERT_EQ(write.Status, 0) << write.Err.toStdString();
  EXPECT_EQ(write.Out, "Конфигурация записана\n");

  // Standard input, with hose 2 switched off by its mode name.
  SetHoseField(root, 1, "mode", "отключен");
  // The second write sends the whole configuration again, now to a device whose hose 1 has already
  // moved to address 5, and gives the mode as a name instead of a number.
  const CliRun write2 =
      RunCli({"write", "--from", "-", "--port", Port()}, QJsonDocument(root).toJson());
  ASSERT_EQ(write2.Status, 0) << write2.Err.toStdString();

  const CliRun again = RunCli({"read", "--id", "12345", "--port", Port()});
  ASSERT_EQ(again.Status, 0) << again.Err.toStdString();
  EXPECT_EQ(TableRow(again.Out, "Параметр"), "Параметр Рукав 1 Рукав 2");
  EXPECT_EQ(TableRow(again.Out, "Сетевой адрес"), "Сетевой адрес 5 2");
  EXPECT_EQ(TableRow(again.Out, "Режим работы"), "Режим работы включен отключен");
  // A hose that is switched off still shows its address and mode, while its counter and its
  // parameters read "недоступно". Hose 1 keeps its counter through the change of address.
  EXPECT_EQ(TableRow(again.Out, "Суммарный литровый счетчик"),
            "Суммарный литровый счетчик 12345.67 недоступно");
  EXPECT_EQ(TableRow(again.Out, "Количество табло на сторону"),
            "Количество табло на сторону отключено недоступно");
}

TEST_F(CliTest, readId_printsIdAndVersionAndLogsTheExchange) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const CliRun r = RunCli({"read-id", "--log", "--port", Port()});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Out, "12345\n1.23\n");
  // An empty line, then "HH:MM:SS:mmm >> <hex>" and what it means, as the terminal window shows
  // it.
  const QStringList lines = r.Err.split('\n');
  // The checks below index up to the third line: the blank one, the request and the answer. The
  // size is asserted first so that a short log fails instead of reading past the end.
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "");
  // The time varies, so it is matched by its shape. The request is the same on each run, so its
  // bytes and its explanation are matched whole, anchored at both ends.
  EXPECT_TRUE(QRegularExpression(
                  R"(^\d\d:\d\d:\d\d:\d\d\d >> 7F 02 57 28 31 4E 3F 40 03 03 5A   -> 0: W1\?$)")
                  .match(lines[1])
                  .hasMatch())
      << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(" << 7F ")) << lines[2].toStdString();
}

// Each bad input goes through both write and diff, since the two commands have to refuse a file in
// the same way: usage status, message on standard error, nothing on standard output. The read-id
// at the end then shows what reached the line first.
TEST_F(CliTest, badInput_isRejectedBeforeAnythingIsSent) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  using Edit = std::function<void(QJsonObject&)>;
  struct Case {
    std::string name;
    std::optional<QByteArray> raw;  // file content instead of an edited valid config
    // A null edit leaves the valid configuration as it is; in the cases without raw content the
    // fault then lies in the extra options.
    Edit edit;
    QStringList extra;
    QString message;  // start of standard error
  };
  const QString badAddr = "Введен некорректный сетевой адрес (допустимо от 1 до 255)";
  // Numeric cases sit next to their limits: addresses 0 and 256 around the range 1 to 255, the ID
  // 4294967296 just over 32 bits, the time-out 60001 just over 60000, and a file of 1 MiB plus one
  // byte. An empty {} for raw means no raw content, not an empty file.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, nullptr, {}, "Не удается открыть файл"},
      {"malformed json", QByteArray(R"({"id": 12345, "hoses": [)"), nullptr, {}, "Ошибка в файле"},
      {"address 0",
       {},
       [](QJsonObject& o) { SetHoseField(o, 0, "addr", 0); },
       {},
       "hoses[0].addr: " + badAddr},
      {"address 256",
       {},
       [](QJsonObject& o) { SetHoseField(o, 1, "addr", 256); },
       {},
       "hoses[1].addr: " + badAddr},
      {"address -1",
       {},
       [](QJsonObject& o) { SetHoseField(o, 0, "addr", -1); },
       {},
       "hoses[0].addr: " + badAddr},
      {"address abc",
       {},
       [](QJsonObject& o) { SetHoseField(o, 0, "addr", "abc"); },
       {},
       "hoses[0].addr: 'abc' is not a valid integer value"},
      {"mode 10",
       {},
       [](QJsonObject& o) { SetHoseField(o, 1, "mode", 10); },
       {},
       "hoses[1].mode: Не введен режим работы рукава"},
      {"unknown list name",
       {},
       [](QJsonObject& o) {
         // The device's list has no such name. The message gives the path of the field first and
         // then, on a line of its own, the caption of the parameter.
         SetHoseField(o, 1, "params", QJsonArray{QJsonObject{{"code", 64}, {"text", "3 табло"}}});
       },
       {},
       "hoses[1].params[0].text: Введено некорректное значение параметра\nКоличество табло на "
       "сторону"},
      {"a list name given as RAW",
       {},
       [](QJsonObject& o) {
         // A read prints RAW(n) for a value outside the list. The value 1 is on the list, as "1
         // табло", so the raw form of it is refused.
         SetHoseField(o, 0, "params", QJsonArray{QJsonObject{{"code", 64}, {"text", "RAW(1)"}}});
       },
       {},
       "hoses[0].params[0].text: Введено некорректное значение параметра"},
      {"value and text disagree",
       {},
       [](QJsonObject& o) {
         // The value "2" stands for "2 табло", so the two forms contradict each other. The path in
         // the message ends at the parameter, not at one of its fields, because neither form alone
         // is wrong.
         SetHoseField(o, 0, "params",
                      QJsonArray{QJsonObject{{"code", 64}, {"value", "2"}, {"text", "1 табло"}}});
       },
       {},
       "hoses[0].params[0]: значения"},
      {"no id", {}, [](QJsonObject& o) { o.remove("id"); }, {}, "id: Введен некорректный ID-номер"},
      {"id over 32 bits",
       {},
       [](QJsonObject& o) { o["id"] = 4294967296LL; },
       {},
       "id: Введен некорректный ID-номер"},
      {"bad --id", {}, nullptr, {"--id", "-1"}, "--id: Введен некорректный ID-номер"},
      {"--timeout above a minute",
       {},
       nullptr,
       {"--timeout", "60001"},
       "--timeout: Введено некорректное значение"},
      {"--timeout of 24.8 days",
       {},
       nullptr,
       {"--timeout", "2147483647"},
       "--timeout: Введено некорректное значение"},
      {"unknown parameter code",
       {},
       [](QJsonObject& o) {
         SetHoseField(o, 0, "params", QJsonArray{QJsonObject{{"code", 65}, {"value", "1"}}});
       },
       {},
       "hoses[0].params[0].code: "},
      {"one hose",
       {},
       [](QJsonObject& o) { o["hoses"] = QJsonArray{o["hoses"].toArray()[0]}; },
       {},
       "hoses: "},
      {"a key given twice",
       QByteArray(R"({"id": 12345, "hoses": [{"addr": 1, "mode": 1, "mode": 0},
                                              {"addr": 2, "mode": 1}]})"),
       nullptr,
       {},
       "hoses[0].mode: поле указано повторно"},
      {"both hoses at one address",
       {},
       [](QJsonObject& o) { SetHoseField(o, 1, "addr", 1); },
       {},
       "hoses[1].addr: Введен некорректный сетевой адрес (совпадает с адресом другого рукава)"},
      {"a misspelt key",
       {},
       [](QJsonObject& o) { SetHoseField(o, 0, "mdoe", 0); },
       {},
       "hoses[0].mdoe: неизвестное поле"},
      {"a file over the size limit", QByteArray(1024 * 1024 + 1, ' '), nullptr, {}, "Файл "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString file;
    // This case points at a path that no step creates; the others overwrite the same bad.json in
    // turn.
    if (c.name == "missing file") {
      file = QString::fromStdString(emu.Dir()) + "/absent.json";
    } else {
      QJsonObject config = ValidConfig();
      if (c.edit) c.edit(config);
      file = WriteFile("bad.json", c.raw ? *c.raw : QJsonDocument(config).toJson());
    }
    for (const char* command : {"write", "diff"}) {
      // diff reads the device's ID; a file without one is a template.
      if (c.name == "no id" && std::string(command) == "diff") continue;
      // The extra options come after otherwise complete arguments with a real port, so a run that
      // got past its checks would be able to send something.
      const CliRun r = RunCli(QStringList{command, "--from", file, "--port", Port()} + c.extra);
      EXPECT_EQ(r.Status, kExitUsage) << command;
      EXPECT_TRUE(r.Err.startsWith(c.message)) << command << ": " << r.Err.toStdString();
      EXPECT_EQ(r.Out, "") << command;
    }
  }
  // Endless input ends at the size limit instead of eating memory.
  const CliRun zero = RunCli({"write", "--from", "/dev/zero", "--port", Port()});
  EXPECT_EQ(zero.Status, kExitUsage);
  EXPECT_TRUE(zero.Err.contains("слишком велик")) << zero.Err.toStdString();
  // The line is first come, first served: the first request the emulator ever
  // saw must be this one's.
  ASSERT_EQ(RunCli({"read-id", "--port", Port()}).Status, 0);
  // Waiting comes before front(), which needs at least one entry. W1? is what read-id sends first;
  // a write with this ID starts with "]12345001", so one that had slipped through would stand in
  // front instead.
  ASSERT_TRUE(emu.WaitForTrace(1));
  EXPECT_EQ(emu.Trace().front().Text, "W1?");
}

// A hose in an error state and a value outside its list are what the device reports: a backup
// keeps them and compares equal to the device, and a write refuses them before sending anything.
TEST_F(CliTest, reportedStates_areBackedUpAndCompared_butNeverWritten) {
  // Hose 1 reports mode 2, the error state, and hose 2 the value 3, for which the list has no
  // name. The fixture's own emulator serves here just for its directory, where WriteFile puts the
  // files.
  EmuProcess dev({}, R"({"devices": [{"id": 12345, "version": "123", "sides": [
      {"address": 1, "mode": 2, "counters": [100, 0], "params": {"64": "2"}},
      {"address": 2, "mode": 1, "counters": [200, 0], "params": {"64": "3"}}]}]})");
  ASSERT_TRUE(dev.Running()) << dev.Error();
  const QString port = QString::fromStdString(dev.SlavePath());
  const CliRun read = RunCli({"read", "--json", "--port", port});
  ASSERT_EQ(read.Status, 0) << read.Err.toStdString();
  const QJsonArray hoses = QJsonDocument::fromJson(read.Out.toUtf8())["hoses"].toArray();
  EXPECT_EQ(hoses[0]["mode"].toInt(), 2);
  // The raw form keeps the number inside the text, so the backup loses nothing and diff can match
  // it with what the device reports.
  EXPECT_EQ(hoses[1]["params"][0]["text"].toString(), "RAW(3)");
  const QString file = WriteFile("states.json", read.Out.toUtf8());

  const CliRun diff = RunCli({"diff", "--from", file, "--port", port});
  EXPECT_EQ(diff.Status, 0) << diff.Out.toStdString() << diff.Err.toStdString();
  EXPECT_EQ(diff.Out, "");

  ASSERT_TRUE(dev.WaitForTrace(1));
  // The trace length from here doubles as the index of the next entry: after two refused writes,
  // the entry at this position has to be the first request of read-id.
  const std::size_t before = dev.Trace().size();
  const CliRun write = RunCli({"write", "--from", file, "--port", port});
  EXPECT_EQ(write.Status, kExitUsage);
  EXPECT_EQ(write.Err,
            "hoses[0].mode: Устройство сообщает о состоянии ошибки рукава 1: выберите режим "
            "работы рукава\n");
  EXPECT_EQ(write.Out, "");
  // With the mode chosen, the value outside its list is refused in turn.
  QJsonObject chosen = QJsonDocument::fromJson(read.Out.toUtf8()).object();
  // The first write stopped at the mode and said nothing of hose 2, since a run reports one
  // complaint. Choosing a valid mode lets the check go on to the next one.
  SetHoseField(chosen, 0, "mode", 1);
  const CliRun write2 =
      RunCli({"write", "--from", WriteFile("chosen.json", QJsonDocument(chosen).toJson()), "--port",
              port});
  EXPECT_EQ(write2.Status, kExitUsage);
  EXPECT_EQ(write2.Err,
            "hoses[1].params[0]: Введено некорректное значение параметра\nКоличество табло на "
            "сторону\n");
  // Nothing went on the line for either: a read-id is the next request the device sees.
  ASSERT_EQ(RunCli({"read-id", "--port", port}).Status, 0);
  ASSERT_TRUE(dev.WaitForTrace(before + 1));
  EXPECT_EQ(dev.Trace()[before].Text, "W1?");
}

TEST_F(CliTest, lineAndDeviceFailures_giveTheirMessagesAndHints) {
  EmuProcess silent({"--silent-id", "12345"});
  ASSERT_TRUE(silent.Running()) << silent.Error();
  const QString silentPort = QString::fromStdString(silent.SlavePath());
  EmuProcess nak({"--nak", "O"});
  ASSERT_TRUE(nak.Running()) << nak.Error();
  const QString nakPort = QString::fromStdString(nak.SlavePath());
  const QString valid = WriteFile("valid.json", QJsonDocument(ValidConfig()).toJson());

  struct Case {
    std::string name;
    QStringList args;
    QString message;
    int status = kExitDevice;
  };
  const QString silence = "Устройство не отвечает\n" + kSilenceHint;
  const std::vector<Case> cases = {
      {"silent device, read", {"read", "--timeout", "100", "--port", silentPort}, silence},
      {"silent device, read-id", {"read-id", "--timeout", "100", "--port", silentPort}, silence},
      // Its sides' status is asked first: nothing went out that writes.
      {"silent device, write",
       {"write", "--from", valid, "--timeout", "100", "--port", silentPort},
       "Устройство не отвечает\nНичего не записано\n" + kSilenceHint},
      // A refusal is the device's word: nothing on the line to mend.
      {"NAK to a parameter write",
       {"write", "--from", valid, "--port", nakPort},
       "Невозможно выполнить команду\nЗаписано: адрес рукава 1, адрес рукава 2; отправлено без "
       "подтверждения: режим рукава 1; не записано: \"Количество табло на сторону\" рукава 1, "
       "режим рукава 2, \"Количество табло на сторону\" рукава 2\n",
       kExitPartly},
      {"port that does not exist",
       {"read", "--port", "/nonexistent/ttyX"},
       "Не могу открыть COM порт /nonexistent/ttyX (код ошибки: 2)\n" + kMissingHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Err, c.message);
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(CliTest, usageErrors_exitWithTheUsageStatus) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  struct Case {
    QStringList args;
    QString message;  // standard error, whole
  };
  const std::vector<Case> cases = {
      {{}, "Не указана команда (см. --help)"},
      {{"frobnicate"}, "Неизвестная команда: frobnicate (см. --help)"},
      {{"read"}, "Не указан COM-порт (--port)"},
      {{"write", "--port", "x"}, "Не указан файл конфигурации (--from)"},
      {{"read", "--port", "x", "--timeout", "soon"},
       "--timeout: Введено некорректное значение (допустимо от 0 до 60000)"},
      {{"read", "-p", "x", "-i", "4294967296"},
       "--id: Введен некорректный ID-номер (допустимо от 0 до 4294967295)"},
      {{"read", "--port", "x", "--no-such-option"},
       "Неизвестный параметр: --no-such-option (см. parmit214-cli read --help)"},
      // An option of another command is refused, not ignored.
      {{"read", "--port", Port(), "--from", "x.json"},
       "Параметр --from не относится к команде read (см. parmit214-cli read --help)"},
      {{"read-id", "--port", Port(), "--id", "5"},
       "Параметр --id не относится к команде read-id (см. parmit214-cli read-id --help)"},
      {{"diff", "--port", Port(), "--from", "x.json", "--no-verify"},
       "Параметр --no-verify не относится к команде diff (см. parmit214-cli diff --help)"},
      {{"--port", Port(), "read"},
       "Параметры указываются после команды: --port (см. parmit214-cli read --help)"},
      {{"read", "--port", Port(), "again"},
       "Лишний аргумент: again (см. parmit214-cli read --help)"},
      {{"read", "--port"}, "Неверное число значений параметра --port (см. --help)"},
      {{"read", "--port", "x", "--json=abc"},
       "Неверное значение параметра --json: abc (см. --help)"},
      {{"-x"}, "Неизвестный параметр: -x (см. --help)"},
      {{"journal"}, "Не указан ID-номер устройства (--id)"},
      {{"journal", "--id", "0"},
       "--id: Введен некорректный ID-номер (допустимо от 1 до 4294967295)"},
      {{"journal", "--id", "5", "--port", "x"},
       "Параметр --port не относится к команде journal (см. parmit214-cli journal --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.Status, kExitUsage);
    EXPECT_EQ(r.Err, c.message + "\n");
    EXPECT_EQ(r.Out, "");
  }
  // None of them reached the line.
  ASSERT_EQ(RunCli({"read-id", "--port", Port()}).Status, 0);
  ASSERT_TRUE(emu.WaitForTrace(1));
  EXPECT_EQ(emu.Trace().front().Text, "W1?");
}

// Each command's --help names its own options only.
TEST_F(CliTest, help_isPerCommand) {
  struct Case {
    QString command;
    QStringList has, lacks;
  };
  const std::vector<Case> cases = {
      {"read-id", {"--port", "--timeout"}, {"--id", "--from", "--json"}},
      {"read", {"--port", "--id", "--json", "единственное устройство"}, {"--from", "--no-verify"}},
      // A write's device is the file's unless --id names it; it never asks the line.
      {"write",
       {"--from", "--no-verify", "--dry-run", "--id", "ID-номер из файла"},
       {"--json", "единственное устройство"}},
      {"diff",
       {"--from", "--id", "--json", "единственное устройство"},
       {"--no-verify", "--dry-run"}},
      {"journal", {"--id", "--json"}, {"--port", "--from", "--timeout", "--dry-run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.toStdString());
    const CliRun r = RunCli({c.command, "--help"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_TRUE(r.Out.contains("parmit214-cli " + c.command)) << r.Out.toStdString();
    for (const QString& option : c.has) EXPECT_TRUE(r.Out.contains(option)) << option.toStdString();
    // "--json" is not "--json-errors".
    for (const QString& option : c.lacks)
      EXPECT_FALSE(
          r.Out.contains(QRegularExpression(QRegularExpression::escape(option) + "(?![-\\w])")))
          << option.toStdString();
  }
  const CliRun all = RunCli({"--help"});
  EXPECT_EQ(all.Status, 0);
  for (const char* command : {"ports", "read-id", "read", "write", "diff", "journal", "version"})
    EXPECT_TRUE(all.Out.contains(command)) << command;
}

TEST(CliVersion, versionOptionAndCommand_printTheProjectsVersion) {
  for (const QStringList& args : {QStringList{"--version"}, QStringList{"version"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, QStringLiteral(PARMIT_VERSION "\n"));
    EXPECT_EQ(r.Err, QString());
  }
}

TEST_F(CliTest, shortOptions_actAsTheLongOnes) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const CliRun shortForm = RunCli({"read", "-p", Port(), "-i", "12345", "-t", "300"});
  const CliRun longForm = RunCli({"read", "--port", Port(), "--id", "12345", "--timeout", "300"});
  ASSERT_EQ(shortForm.Status, 0) << shortForm.Err.toStdString();
  EXPECT_EQ(shortForm.Out, longForm.Out);
  // Equal outputs could also both be empty; the first line shows that the compared text is a real
  // table.
  EXPECT_TRUE(shortForm.Out.startsWith("ID-номер: 12345\n")) << shortForm.Out.toStdString();
}

// A file's texts reach the terminal escaped and cut; the file's name stays as it was given.
TEST_F(CliTest, fileTextsInMessages_areEscapedAndCut_theNameKeptInUtf8) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // Valid hoses shared by the cases whose fault is a key, so that nothing else in the file can be
  // complained about.
  const QByteArray hoses = R"("hoses": [{"addr": 1, "mode": 1}, {"addr": 2, "mode": 1}])";
  struct Case {
    const char* name;
    QString file;
    QByteArray content;
    QString message;
  };
  const std::vector<Case> cases = {
      {"a terminal's control sequence", "esc.json",
       R"({"id": 12345, "hoses": [{"addr": "\u001b[2J", "mode": 1}, {"addr": 2, "mode": 1}]})",
       R"(hoses[0].addr: '\x1B[2J' is not a valid integer value)"},
      {"a key with a NUL", "nul.json", R"({"id": 12345, "a\u0000b": 1, )" + hoses + "}",
       R"(a\x00b: неизвестное поле)"},
      {"a key of 900000 characters", "long.json",
       "{\"id\": 12345, \"" + QByteArray(900000, 'k') + "\": 1, " + hoses + "}",
       QString(80, 'k') + "…: неизвестное поле"},
      {"a name outside Windows-1251", "日本 конфиг.json", "{\"id\": 12345,",
       "Ошибка в файле \"" + QString::fromStdString(emu.Dir()) +
           "/日本 конфиг.json\": ожидается имя поля в кавычках (позиция 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = RunCli({"write", "--from", WriteFile(c.file, c.content), "--port", Port()});
    EXPECT_EQ(r.Status, kExitUsage);
    EXPECT_EQ(r.Err, c.message + "\n");
  }
}

// A FIFO that nobody writes opens at once, and the first signal ends the wait for its bytes.
TEST_F(CliTest, fifoNobodyWrites_firstSignalEndsTheRun) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const std::string fifo = emu.Dir() + "/config.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The same FIFO serves both signals, each with a run of its own. The statuses are 128 + 15 and
  // 128 + 2.
  for (const auto& [sig, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
    SCOPED_TRACE(sig);
    QProcess p;
    p.start(QStringLiteral(PARMIT_CLI_PATH),
            {"write", "--from", QString::fromStdString(fifo), "--port", Port()});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The run holds the FIFO open once it waits for its bytes.
    const std::string fds = "/proc/" + std::to_string(p.processId()) + "/fd";
    bool waiting = false;
    // Polls the Linux /proc listing of the child's descriptors until one of them links to the
    // FIFO. A signal sent right after the start could arrive before the tool is ready to handle it
    // and end it by default action, as a crash exit. A new QDir on each pass reads the directory
    // afresh.
    for (QDeadlineTimer deadline(10000); !waiting && !deadline.hasExpired();) {
      QDir dir(QString::fromStdString(fds));
      for (const QFileInfo& fd : dir.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        waiting = waiting || fd.symLinkTarget() == QString::fromStdString(fifo);
      if (!waiting) QThread::yieldCurrentThread();
    }
    ASSERT_TRUE(waiting) << "the run never opened the FIFO";
    // Sent once: a tool that needed a second signal would run into the 5-second limit below.
    ASSERT_EQ(kill(static_cast<pid_t>(p.processId()), sig), 0);
    ASSERT_TRUE(p.waitForFinished(5000)) << "the first signal did not end the run";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), status);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "Прервано пользователем\n");
  }
  // The configuration is read before any request goes out, so a run stopped at that stage leaves
  // no trace on the device.
  EXPECT_TRUE(emu.Trace().empty());
}

// First a file equal to the device: no output and status 0. Then one that differs in two settings:
// a header with two rows, and status 1.
TEST_F(CliTest, diff_listsTheDifferingCells_andExitsByWhetherAnyDiffer) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString same = WriteFile("same.json", QJsonDocument(ValidConfig()).toJson());
  const CliRun none = RunCli({"diff", "--from", same, "--port", Port()});
  EXPECT_EQ(none.Status, 0) << none.Err.toStdString();
  EXPECT_EQ(none.Out, "");

  // A template from another device: its ID, counters and captions are no settings.
  QJsonObject other = ValidConfig();
  // The ID differs from the device's 12345, yet the comparison goes ahead and lists no row for it;
  // the counter set below gives none either.
  other["id"] = 55555;
  SetHoseField(other, 1, "addr", 9);
  SetHoseField(other, 1, "counter", "1.00");
  SetHoseField(other, 0, "params", QJsonArray{QJsonObject{{"code", 64}, {"text", "отключено"}}});
  const QString file = WriteFile("other.json", QJsonDocument(other).toJson());
  const CliRun some = RunCli({"diff", "--from", file, "--port", Port()});
  EXPECT_EQ(some.Status, kExitDiffers) << some.Err.toStdString();
  // Trimming removes the final newline, which would otherwise split off an empty fourth element.
  const QStringList lines = some.Out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << some.Out.toStdString();
  EXPECT_EQ(lines[0].simplified(), "Параметр Рукав Устройство Файл");
  // The columns are the hose, the device's value and the file's value: hose 2 has address 2 and
  // the file wants 9. In the row below, hose 1 has "2 табло" and the file "отключено".
  EXPECT_EQ(lines[1].simplified(), "Сетевой адрес 2 2 9");
  EXPECT_EQ(lines[2].simplified(), "Количество табло на сторону 1 2 табло отключено");
  // Only reads went out.
  for (const EmuEntry& e : emu.Trace()) {
    // Rx marks what the device received. Mode and parameter writes start with "O", so no such
    // request may appear.
    if (e.Rx) {
      EXPECT_NE(e.Text.substr(0, 1), "O") << e.Text;
    }
  }
}

// diff --json gives the same cells as diff's lines, as data, with the same exit status.
TEST_F(CliTest, diffJson_parsesAndMatchesDiffsLines) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  QJsonObject other = ValidConfig();
  SetHoseField(other, 1, "addr", 9);
  SetHoseField(other, 0, "params", QJsonArray{QJsonObject{{"code", 64}, {"text", "отключено"}}});
  const QString file = WriteFile("other.json", QJsonDocument(other).toJson());
  const CliRun lines = RunCli({"diff", "--from", file, "--port", Port()});
  const CliRun json = RunCli({"diff", "--json", "--from", file, "--port", Port()});
  ASSERT_EQ(lines.Status, kExitDiffers) << lines.Err.toStdString();
  ASSERT_EQ(json.Status, kExitDiffers) << json.Err.toStdString();
  QJsonParseError err{};
  const QJsonArray cells = QJsonDocument::fromJson(json.Out.toUtf8(), &err).array();
  ASSERT_EQ(err.error, QJsonParseError::NoError) << json.Out.toStdString();
  QStringList table = lines.Out.trimmed().split('\n');
  table.removeFirst();  // the heading
  ASSERT_EQ(cells.size(), table.size()) << json.Out.toStdString();
  for (qsizetype i = 0; i < cells.size(); ++i) {
    const QJsonObject c = cells[i].toObject();
    EXPECT_EQ(QStringList({c["row"].toString(), QString::number(c["hose"].toInt()),
                           c["device_text"].toString(), c["file_text"].toString()})
                  .join(' '),
              table[i].simplified());
  }
  const QJsonObject addr = cells[0].toObject();
  EXPECT_TRUE(addr["code"].isNull());
  EXPECT_EQ(addr["device_value"].toString(), "2");
  EXPECT_EQ(addr["file_value"].toString(), "9");
  const QJsonObject boards = cells[1].toObject();
  EXPECT_EQ(boards["code"].toInt(), 64);
  EXPECT_EQ(boards["device_value"].toString(), "2");
  EXPECT_EQ(boards["file_value"].toString(), "0");

  // Nothing differs: still data, and status 0.
  const QString same = WriteFile("same.json", QJsonDocument(ValidConfig()).toJson());
  const CliRun none = RunCli({"diff", "--json", "--from", same, "--port", Port()});
  EXPECT_EQ(none.Status, 0) << none.Err.toStdString();
  EXPECT_EQ(none.Out, "[]\n");
}

// A read, a write and a write the device does not answer in time, each a run of its own: the
// journal holds three records with what the device held before and after and how each ended, and
// journal prints them newest first, as a table and as JSON.
TEST_F(CliTest, journal_afterReadWriteAndFailedWrite_holdsThreeRecords) {
  // The boards switched off on hose 2 are answered too late.
  EmuProcess late({"--latency-for", "O@0:1:1500"});
  ASSERT_TRUE(late.Running()) << late.Error();
  const QString port = QString::fromStdString(late.SlavePath());
  ASSERT_EQ(RunCli({"read", "--id", "12345", "--port", port}).Status, 0);
  QJsonObject config = ValidConfig();
  SetHoseField(config, 1, "params", QJsonArray{QJsonObject{{"code", 64}, {"value", "2"}}});
  const CliRun write = RunCli(
      {"write", "--from", WriteFile("two.json", QJsonDocument(config).toJson()), "--port", port});
  ASSERT_EQ(write.Status, 0) << write.Err.toStdString();
  SetHoseField(config, 1, "params", QJsonArray{QJsonObject{{"code", 64}, {"value", "0"}}});
  const CliRun failed =
      RunCli({"write", "--timeout", "300", "--from",
              WriteFile("none.json", QJsonDocument(config).toJson()), "--port", port});
  // The addresses and modes went in before the boards' value found no answer: partly written.
  ASSERT_EQ(failed.Status, kExitPartly);
  EXPECT_TRUE(failed.Err.startsWith("Устройство не отвечает\nЗаписано: адрес рукава 1"))
      << failed.Err.toStdString();

  const CliRun table = RunCli({"journal", "--id", "12345"});
  ASSERT_EQ(table.Status, 0) << table.Err.toStdString();
  const QStringList lines = table.Out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6) << table.Out.toStdString();
  const QRegularExpression record(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  (\\S.*\\S)  +%1  .+  %2$")
          .arg(QRegularExpression::escape(port), QStringLiteral(PARMIT_VERSION)));
  const QStringList actions = {"Запись не завершена", "Запись", "Чтение"};
  for (const int i : {0, 3, 5}) {
    const QRegularExpressionMatch m = record.match(lines[i]);
    ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
    EXPECT_EQ(m.captured(1).trimmed(), actions[i == 0 ? 0 : i == 3 ? 1 : 2]);
  }
  EXPECT_EQ(lines[1],
            "  Количество табло на сторону, рукав 2: 2 табло -> отключено (нет "
            "подтверждения от устройства)");
  EXPECT_EQ(lines[2], "  Ошибка: Устройство не отвечает");
  EXPECT_EQ(lines[4], "  Количество табло на сторону, рукав 2: 1 табло -> 2 табло (подтверждено)");

  const CliRun json = RunCli({"journal", "--id", "12345", "--json"});
  ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
  QJsonParseError err{};
  const QJsonObject root = QJsonDocument::fromJson(json.Out.toUtf8(), &err).object();
  ASSERT_EQ(err.error, QJsonParseError::NoError) << json.Out.toStdString();
  EXPECT_EQ(root["id"].toInteger(), 12345);
  EXPECT_TRUE(root["skipped"].toArray().isEmpty());
  const QJsonArray records = root["records"].toArray();
  ASSERT_EQ(records.size(), 3);
  const auto boardsOf = [](const QJsonObject& r, const char* which) {
    return r[which]
        .toObject()["hoses"]
        .toArray()[1]
        .toObject()["params"]
        .toArray()[0]
        .toObject()["text"]
        .toString();
  };
  const QJsonObject r3 = records[0].toObject(), r2 = records[1].toObject(),
                    r1 = records[2].toObject();
  EXPECT_EQ(r1["action"].toString(), "read");
  EXPECT_EQ(boardsOf(r1, "after"), "1 табло");
  EXPECT_EQ(r2["action"].toString(), "write");
  EXPECT_EQ(boardsOf(r2, "before"), "1 табло");
  EXPECT_EQ(boardsOf(r2, "after"), "2 табло");
  const QJsonArray written = r2["written"].toArray();
  ASSERT_EQ(written.size(), 6);
  for (const QJsonValue& cell : written) EXPECT_EQ(cell["check"].toString(), "confirmed");
  const QJsonArray changes = r2["changes"].toArray();
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0]["code"].toInt(), 64);
  EXPECT_EQ(changes[0]["hose"].toInt(), 2);
  EXPECT_EQ(changes[0]["before"].toString(), "1 табло");
  EXPECT_EQ(changes[0]["text"].toString(), "2 табло");
  EXPECT_EQ(r3["action"].toString(), "failed-write");
  EXPECT_EQ(r3["failure"].toString(), "Устройство не отвечает");
  EXPECT_EQ(boardsOf(r3, "before"), "2 табло");
  // What the device holds of the cell left unconfirmed is not known: after keeps what was known.
  EXPECT_EQ(boardsOf(r3, "after"), "2 табло");
  EXPECT_EQ(r3["unconfirmed"].toArray().size(), 1);
  EXPECT_EQ(r3["changes"].toArray()[0].toObject()["check"].toString(), "unconfirmed");

  // A device never touched has an empty journal.
  const CliRun empty = RunCli({"journal", "--id", "67890"});
  EXPECT_EQ(empty.Status, 0);
  EXPECT_EQ(empty.Out, "Журнал устройства 67890 пуст\n");
}

// A portable copy (the marker beside the program) keeps its journal beside it, as the window does.
TEST_F(CliTest, portableCopy_keepsItsJournalBesideTheProgram) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString folder = QString::fromStdString(emu.Dir()) + "/портативная";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString copy = folder + "/parmit214-cli";
  ASSERT_TRUE(QFile::copy(QStringLiteral(PARMIT_CLI_PATH), copy));
  QFile marker(folder + "/Parmit214.portable");
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  QProcess p;
  p.start(copy, {"read", "--id", "12345", "--port", Port()});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(folder + "/journal/12345.jsonl"));
  EXPECT_FALSE(QFile::exists(DataFolder() + "/Parmit214/journal/12345.jsonl"));
  p.start(copy, {"journal", "--id", "12345"});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("Чтение"));
}

// A journal that cannot be written fails no command: the run says so, with the system's reason.
TEST_F(CliTest, journalThatCannotBeWritten_failsNoCommand_andIsTold) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // The data folder is a file: no journal folder can be made in it.
  QFile blocker(DataFolder());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const CliRun read = RunCli({"read", "--id", "12345", "--json", "--port", Port()});
  EXPECT_EQ(read.Status, 0);
  EXPECT_TRUE(QJsonDocument::fromJson(read.Out.toUtf8()).isObject()) << read.Out.toStdString();
  const QStringList told = read.Err.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(told.size(), 1) << read.Err.toStdString();
  EXPECT_TRUE(told[0].startsWith("Не удалось записать журнал устройства: не удалось создать папку"))
      << told[0].toStdString();
  EXPECT_TRUE(told[0].endsWith("Not a directory (20)")) << told[0].toStdString();

  // No data folder at all: the read is done and says so; there is no journal to print.
  const QByteArray home = qgetenv("HOME");
  qunsetenv("HOME");
  qunsetenv("XDG_DATA_HOME");
  const CliRun homeless = RunCli({"read", "--id", "12345", "--port", Port()});
  const CliRun journal = RunCli({"journal", "--id", "12345"});
  qputenv("HOME", home);
  EXPECT_EQ(homeless.Status, 0);
  EXPECT_EQ(homeless.Err,
            "Не удалось записать журнал устройства: не найдена папка данных пользователя\n");
  EXPECT_EQ(journal.Status, kExitDevice);
  EXPECT_EQ(journal.Err,
            "Не удалось прочитать журнал устройства: не найдена папка данных пользователя\n");
}

// A dry run reads the device and prints every cell a write of the file would send, with both texts
// and what the device's rules make of each; nothing is written.
TEST_F(CliTest, writeDryRun_printsThePlan_andSendsNoWrite) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  QJsonObject other = ValidConfig();
  other["id"] = 55555;
  SetHoseField(other, 0, "params", QJsonArray{QJsonObject{{"code", 64}, {"text", "1 табло"}}});
  SetHoseField(other, 1, "addr", 9);
  SetHoseField(other, 1, "mode", 0);
  SetHoseField(other, 1, "params", QJsonArray{QJsonObject{{"code", 64}, {"value", "2"}}});
  const QString file = WriteFile("other.json", QJsonDocument(other).toJson());

  const CliRun r =
      RunCli({"write", "--dry-run", "--id", "12345", "--from", file, "--port", Port()});

  EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Err, "");
  QStringList lines = r.Out.trimmed().split('\n');
  for (QString& line : lines) line = line.simplified();
  EXPECT_EQ(lines,
            QStringList(
                {"ID-номер: 12345",
                 "Внимание: значения взяты из файла устройства с ID-номером 55555, а "
                 "записываются в устройство с ID-номером 12345",
                 "Параметр Рукав Устройство Запись Примечание", "Сетевой адрес 1 1 1 без изменений",
                 "Сетевой адрес 2 2 9", "Режим работы 1 включен включен без изменений",
                 "Количество табло на сторону 1 2 табло 1 табло", "Режим работы 2 включен отключен",
                 "Количество табло на сторону 2 1 табло 2 табло не записывается: Рукав 2 "
                 "отключается этой записью: устройство не принимает параметры "
                 "отключенного рукава",
                 "Пробный запуск: в устройство ничего не записано"}))
      << r.Out.toStdString();
  // The reads it needs, and not one write: no "O", no "]" with an address.
  QStringList requests;
  for (const EmuEntry& e : emu.Trace())
    if (e.Rx) requests << QString::fromStdString(std::to_string(e.Addr) + " " + e.Text);
  EXPECT_EQ(requests, QStringList({"0 ]12345000", "1 6", "1 N@", "0 ]12346000", "2 6", "2 N@"}));
}

TEST_F(CliTest, checkedWrite_failsOnAValueTheDeviceAcknowledgedButDidNotKeep) {
  EmuProcess forgetful({"--unstored", "64"});
  ASSERT_TRUE(forgetful.Running()) << forgetful.Error();
  const QString port = QString::fromStdString(forgetful.SlavePath());
  QJsonObject config = ValidConfig();
  SetHoseField(config, 1, "params", QJsonArray{QJsonObject{{"code", 64}, {"value", "2"}}});
  const QString file = WriteFile("boards.json", QJsonDocument(config).toJson());

  const CliRun checked = RunCli({"write", "--from", file, "--port", port});
  EXPECT_EQ(checked.Status, kExitDevice);
  EXPECT_EQ(checked.Err,
            "Устройство не сохранило значение \"Количество табло на сторону\" рукава 2: "
            "записано \"2 табло\", считано \"1 табло\"\n");
  EXPECT_EQ(checked.Out, "");
  // The read-back follows the writes: hose status, then the values written.
  ASSERT_TRUE(forgetful.WaitForTrace(2));
  QStringList requests;
  for (const EmuEntry& e : forgetful.Trace())
    if (e.Rx) requests << QString::fromStdString(std::to_string(e.Addr) + " " + e.Text);
  EXPECT_EQ(requests.mid(requests.size() - 4),
            QStringList({"0 ]12345000", "1 N@", "0 ]12346000", "2 N@"}));

  const CliRun unchecked = RunCli({"write", "--no-verify", "--from", file, "--port", port});
  EXPECT_EQ(unchecked.Status, 0) << unchecked.Err.toStdString();
  EXPECT_EQ(unchecked.Out, "Конфигурация записана\n");

  // A read-back the device refuses fails the write as well.
  EmuProcess noReads({"--nak", "N"});
  ASSERT_TRUE(noReads.Running()) << noReads.Error();
  const CliRun refused =
      RunCli({"write", "--from", file, "--port", QString::fromStdString(noReads.SlavePath())});
  EXPECT_EQ(refused.Status, kExitDevice);
  // Written whole, and the message says so.
  EXPECT_EQ(refused.Err,
            "Невозможно выполнить команду\nЗаписано все, проверка записи не выполнена\n");
}

TEST_F(CliTest, outputThatCannotBeWritten_failsTheCommand) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString lost = "Не удается записать стандартный вывод: No space left on device\n";
  const QString same = WriteFile("same.json", QJsonDocument(ValidConfig()).toJson());
  struct Case {
    QStringList args;
    int status;
    QString err;  // whole
  };
  const Case cases[] = {
      {{"read", "--json", "--port", Port()}, kExitOutput, lost},
      {{"read-id", "--port", Port()}, kExitOutput, lost},
      {{"send", "--port", Port(), "-a", "1", "N@"}, kExitOutput, lost},
      // A failure of its own tells more than the output it had none of.
      {{"send", "--json", "--port", Port(), "-a", "9", "N@", "--timeout", "20"},
       kExitDevice,
       "Устройство не отвечает\n" + kSilenceHint},
      // What the scan came to stands beside the output it lost.
      {{"scan", "--to", "2", "--timeout", "20", "--port", Port()},
       kExitOutput,
       "Опрошены адреса 1–2: ответили 1, 2\n" + lost},
      {{"ports", "--json"}, kExitOutput, lost},
      {{"version"}, kExitOutput, lost},
      // diff --json prints data even when nothing differs; journal reads no line.
      {{"diff", "--json", "--from", same, "--port", Port()}, kExitOutput, lost},
      {{"journal", "--id", "12345"}, kExitOutput, lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun r = RunCli(c.args, {}, "/dev/full");
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Err, c.err);
  }
}

TEST_F(CliTest, controlBytesFromTheDevice_areEscaped) {
  // The version gets its point after the first character, as "123" becomes "1.23", so this one
  // reads "1.", the escape byte, "2". The parameter of hose 1 is a bare control character, which
  // no list name covers.
  EmuProcess device({}, R"({"devices": [{"id": 12345, "version": "1\u001b2",
      "sides": [{"address": 1, "mode": 1, "params": {"64": "\u0007"}},
                {"address": 2, "mode": 1, "params": {"64": "1"}}]}]})");
  ASSERT_TRUE(device.Running()) << device.Error();
  const QString port = QString::fromStdString(device.SlavePath());
  const CliRun id = RunCli({"read-id", "--port", port});
  ASSERT_EQ(id.Status, 0) << id.Err.toStdString();
  EXPECT_EQ(id.Out, "12345\n1.\\x1B2\n");
  const CliRun table = RunCli({"read", "--port", port});
  ASSERT_EQ(table.Status, 0) << table.Err.toStdString();
  EXPECT_TRUE(table.Out.contains("Версия ПО: 1.\\x1B2\n")) << table.Out.toStdString();
  EXPECT_TRUE(table.Out.contains("\\x07")) << table.Out.toStdString();
  // Checks the whole of both outputs, not just the two known places: below 0x20 the newline alone
  // is allowed, so a tab for alignment would fail too.
  for (QChar c : table.Out + id.Out)
    EXPECT_FALSE(c.unicode() < 0x20 && c != '\n') << int(c.unicode());
  // JSON carries the bytes as escapes, so a reader gets them back exactly.
  const CliRun json = RunCli({"read", "--json", "--port", port});
  ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
  EXPECT_TRUE(json.Out.contains(R"("version": "1.\u001B2")")) << json.Out.toStdString();
  // The literal is in two pieces because a hex escape takes as many hex digits as follow: "\x1b2"
  // would be read as one character.
  EXPECT_EQ(QJsonDocument::fromJson(json.Out.toUtf8())["version"].toString(),
            "1.\x1b"
            "2");
}

// A line that echoes every byte, and a tool with echo suppression off: the echo of a request is
// itself a valid frame, yet only the device's answer counts.
TEST_F(CliTest, echoingLineWithoutSuppression_readsTheDevice_andReportsItsRefusal) {
  EmuProcess echoing({"--echo", "--can", "O"});
  ASSERT_TRUE(echoing.Running()) << echoing.Error();
  const QString port = QString::fromStdString(echoing.SlavePath());

  const CliRun read = RunCli({"read", "--json", "--port", port});
  ASSERT_EQ(read.Status, 0) << read.Err.toStdString();
  const QJsonObject root = QJsonDocument::fromJson(read.Out.toUtf8()).object();
  EXPECT_EQ(root["id"].toInteger(), 12345);
  EXPECT_EQ(root["version"].toString(), "1.23");
  EXPECT_EQ(root["hoses"][1]["addr"].toInt(), 2);
  EXPECT_EQ(root["hoses"][1]["counter"].toString(), "2500.00");

  // The read's nine exchanges, the ID and the version included, all in the trace before the
  // write's are counted.
  ASSERT_TRUE(echoing.WaitForTrace(18));
  const std::size_t before = echoing.Trace().size();
  EXPECT_EQ(before, 18u);
  const QString file = WriteFile("valid.json", QJsonDocument(ValidConfig()).toJson());
  const CliRun write = RunCli({"write", "--from", file, "--port", port});
  EXPECT_EQ(write.Status, kExitPartly);
  EXPECT_TRUE(
      write.Err.startsWith("Данные не приняты\nЗаписано: адрес рукава 1, адрес рукава 2; "
                           "отправлено без подтверждения: режим рукава 1; не записано: "))
      << write.Err.toStdString();
  EXPECT_FALSE(write.Out.contains("Конфигурация записана"));
  // The device read for the journal's record, both sides' status for the address check, both
  // addresses, then the first mode write, which the device refused; nothing after it.
  ASSERT_TRUE(echoing.WaitForTrace(before + 22));
  std::vector<std::string> sent, answers;
  const std::vector<EmuEntry> trace = echoing.Trace();
  for (std::size_t i = before; i < trace.size(); ++i)
    (trace[i].Rx ? sent : answers).push_back(trace[i].Rx ? trace[i].Text : trace[i].Kind);
  EXPECT_EQ(sent,
            (std::vector<std::string>{"]12345000", "6", "N@", "]12346000", "6", "N@", "]12345000",
                                      "]12346000", "]12345001", "]12346002", "O21"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"data", "data", "data", "data", "data", "data",
                                               "data", "data", "ack", "ack", "can"}));
}

// Hose 1 switched off, and hose 2's first status answered after the time-out: that late answer
// must not become hose 1's status when the read goes on.
TEST_F(CliTest, lateAnswer_isNotTakenForTheNextRequest) {
  // Answers take 200 ms, within the 300 ms time-out, but the first one to "]12346000" takes 400
  // ms. It comes some 100 ms after the tool gave up on it, when the request for hose 1's status
  // may already be waiting for an answer.
  EmuProcess late({"--latency", "200", "--latency-for", "]12346000:1:400"},
                  R"({"devices": [{"id": 12345, "version": "123", "sides": [
                       {"address": 1, "mode": 0, "counters": [100, 0], "params": {"64": "2"}},
                       {"address": 2, "mode": 1, "counters": [250000, 5], "params": {"64": "1"}}]}]})");
  ASSERT_TRUE(late.Running()) << late.Error();
  const CliRun read = RunCli(
      {"read", "--json", "--timeout", "300", "--port", QString::fromStdString(late.SlavePath())});
  ASSERT_EQ(read.Status, 0) << read.Err.toStdString();
  const QJsonObject root = QJsonDocument::fromJson(read.Out.toUtf8()).object();
  const QJsonArray hoses = root["hoses"].toArray();
  ASSERT_EQ(hoses.size(), 2);
  // Had the late answer been taken for hose 1, these fields would show hose 2's data: address 2,
  // mode 1 and the counter 2500.00, which is the device's 250000 in hundredths.
  EXPECT_EQ(hoses[0]["addr"].toInt(), 1);
  EXPECT_EQ(hoses[0]["mode"].toInt(), 0);
  EXPECT_EQ(hoses[0]["counter"].toString(), "недоступно");
  EXPECT_EQ(hoses[1]["addr"].toInt(), 2);
  EXPECT_EQ(hoses[1]["counter"].toString(), "2500.00");
  // The version was asked of hose 2 while its answer was late, so it stays unknown.
  EXPECT_EQ(root["version"].toString(), "");
  std::vector<std::string> sent;
  for (const EmuEntry& e : late.Trace())
    if (e.Rx) sent.push_back(e.Text);
  // Both status requests appear twice: once in the search for a hose to ask for the version, which
  // ends in the time-out, and once in the read proper. N@ appears once although there are two
  // hoses, since the one switched off is not asked for its parameter.
  EXPECT_EQ(sent, (std::vector<std::string>{"W1?", "]12345000", "]12346000", "]12345000",
                                            "]12346000", "6", "N@"}));
}

// A run that gave up on a slow device (its time-out shorter than the device's latency) and the
// run right after it, with a time-out long enough, as the README advises: the first run's answer,
// late, must not pass for the second run's. (bench/late_answer_pairs.py runs 200 such pairs.)
TEST_F(CliTest, lateAnswerToTheRunBefore_isNotTakenForThisRunsAnswer) {
  EmuProcess slow({"--latency", "300"});
  ASSERT_TRUE(slow.Running()) << slow.Error();
  const QString port = QString::fromStdString(slow.SlavePath());
  for (int pair = 0; pair < 3; ++pair) {
    SCOPED_TRACE(pair);
    const CliRun gaveUp = RunCli({"read", "--id", "12345", "--timeout", "250", "--port", port});
    EXPECT_EQ(gaveUp.Status, kExitDevice);
    EXPECT_EQ(gaveUp.Err, "Устройство не отвечает\n" + kSilenceHint);
    const CliRun next = RunCli({"read-id", "--timeout", "1000", "--port", port});
    EXPECT_EQ(next.Status, 0) << next.Err.toStdString();
    EXPECT_EQ(next.Out, "12345\n1.23\n");
  }
}

// The number in the message is the cause of this failure, not what the error variable held.
TEST_F(CliTest, portThatCannotBeOpened_reportsTheCause) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString dir = QString::fromStdString(emu.Dir());
  const QString plain = WriteFile("plain-file", "not a terminal");
  NativeSerialPort holder;  // another program on the port
  ASSERT_TRUE(holder.Open(emu.SlavePath()).Ok());
  struct Case {
    const char* name;
    QString port;
    int code;
    QString hint;  // the line after the message
  };
  const Case cases[] = {
      {"missing", "/nonexistent/ttyX", ENOENT, kMissingHint},
      {"not a terminal", plain, ENOTTY, ""},
      {"a directory", dir, EISDIR, ""},
      {"held by another program", Port(), EBUSY, kBusyHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = RunCli({"read-id", "--port", c.port});
    EXPECT_EQ(r.Status, kExitDevice);
    const QString holderText =
        c.code == EBUSY ? QStringLiteral(": порт занят программой test_cli (PID %1)").arg(getpid())
                        : QString();
    EXPECT_EQ(r.Err, QStringLiteral("Не могу открыть COM порт %1 (код ошибки: %2)%3\n")
                             .arg(c.port)
                             .arg(c.code)
                             .arg(holderText) +
                         c.hint);
  }
  holder.Close();
  EXPECT_EQ(RunCli({"read-id", "--port", Port()}).Status, 0);
}

// A second run while a first one has the port: refused, naming the program that holds it.
TEST_F(CliTest, portHeldByAnotherRun_namesItsProgramAndPid) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  QProcess first;
  // No device has ID 99999: the run waits out its long time-out with the port open.
  first.start(QStringLiteral(PARMIT_CLI_PATH),
              {"read", "--id", "99999", "--timeout", "30000", "--port", Port()});
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(emu.WaitForTrace(1));
  const CliRun second = RunCli({"read-id", "--port", Port()});
  EXPECT_EQ(second.Status, kExitDevice);
  EXPECT_EQ(second.Err, QStringLiteral("Не могу открыть COM порт %1 (код ошибки: 16): порт "
                                       "занят программой parmit214-cli (PID %2)\n")
                                .arg(Port())
                                .arg(first.processId()) +
                            kBusyHint);
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(10000));
}

// The device's end of the line goes away while the command waits for its answer.
TEST_F(CliTest, farEndGoneMidExchange_saysTheReadFailed) {
  EmuProcess silent({"--silent-id", "12345"});
  ASSERT_TRUE(silent.Running()) << silent.Error();
  QProcess p;
  p.start(QStringLiteral(PARMIT_CLI_PATH), {"read", "--id", "12345", "--timeout", "20000", "--port",
                                            QString::fromStdString(silent.SlavePath())});
  ASSERT_TRUE(p.waitForStarted(10000));
  ASSERT_TRUE(silent.WaitForTrace(1));
  silent.Stop();
  ASSERT_TRUE(p.waitForFinished(10000)) << "the run did not end with the line";
  EXPECT_EQ(p.exitCode(), kExitDevice);
  // The command line speaks the C library's words (it sets no locale).
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
            "Ошибка чтения COM порта: Input/output error (5)\n" + kGoneHint);
}

TEST_F(CliTest, portWithoutPermission_reportsEacces) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // A user the port's mode shuts out; as root only another user can show it.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  const std::string port = emu.SlavePath();
  ASSERT_EQ(chmod(port.c_str(), 0600), 0);
  QProcess p;
  p.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                               QStringLiteral(PARMIT_CLI_PATH), "read-id", "--port", Port()});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  if (err.contains("Permission denied") && !err.contains("COM"))
    GTEST_SKIP() << "the other user cannot run the tool here: " << err.toStdString();
  EXPECT_EQ(p.exitCode(), kExitDevice);
  EXPECT_EQ(err, "Не могу открыть COM порт " + Port() + " (код ошибки: 13)\n" + kPermissionHint);
}

// The command line's arguments are UTF-8; the port name is converted once, at the boundary.
TEST_F(CliTest, portNamedInCyrillic_opens) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // A symbolic link gives the emulator's terminal a name outside ASCII. A name converted twice, or
  // with the wrong encoding, would point at a path that does not exist and end with the device
  // status.
  const QString link = QString::fromStdString(emu.Dir()) + QStringLiteral("/порт");
  ASSERT_TRUE(QFile::link(Port(), link));
  const CliRun r = RunCli({"read-id", "--port", link});
  EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Out, "12345\n1.23\n");
}

// Stopped in the middle of an exchange, the command line closes the port and says so; a run
// after it reads as usual, also after a kill that no program can answer.
TEST_F(CliTest, runStoppedMidExchange_leavesThePortUsable) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  struct Case {
    int sig;
    int status;  // -1: killed
  };
  const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGKILL, -1}};
  // Number of trace entries expected so far. Each round adds 7: one request that no device
  // answers, then three exchanges of the read-id after it, so the waits are for 1, 7, 8, 14, 15
  // and 21 entries.
  std::size_t traced = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    // No device has ID 99999: the exchange waits out its long time-out unless stopped.
    QProcess p;
    p.start(QStringLiteral(PARMIT_CLI_PATH),
            {"read", "--id", "99999", "--timeout", "30000", "--port", Port()});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Once the request is in the trace, the tool is waiting for an answer, and the signal hits the
    // middle of the exchange. The wait below is 5 seconds against a time-out of 30, so the end can
    // come from the signal alone.
    ASSERT_TRUE(emu.WaitForTrace(++traced));
    EXPECT_EQ(emu.Trace().back().Text, "]99999000");
    ASSERT_EQ(kill(static_cast<pid_t>(p.processId()), c.sig), 0);
    ASSERT_TRUE(p.waitForFinished(5000)) << "the signal did not end the run";
    // SIGKILL cannot be handled, so there is neither a message nor an exit code to compare; the
    // kernel closes the port, and the next read-id shows that the line still works.
    if (c.status < 0) {
      EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    } else {
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p.exitCode(), c.status);
      EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "Прервано пользователем\n");
    }
    const CliRun next = RunCli({"read-id", "--port", Port()});
    EXPECT_EQ(next.Status, 0) << next.Err.toStdString();
    EXPECT_EQ(next.Out, "12345\n1.23\n");
    ASSERT_TRUE(emu.WaitForTrace(traced += 6));  // the ID, the hose's status, the version
  }
  // Nothing more went out from the stopped runs.
  std::size_t stray = 0;
  // Three stopped runs, one request each: a repeated request from any of them would raise the
  // count above 3.
  for (const EmuEntry& e : emu.Trace()) stray += e.Rx && e.Text == "]99999000" ? 1 : 0;
  EXPECT_EQ(stray, 3u);
}

namespace {

// The requests a device received, as their command texts.
std::vector<std::string> Sent(const EmuProcess& emu) {
  std::vector<std::string> texts;
  for (const EmuEntry& e : emu.Trace())
    if (e.Rx) texts.push_back(e.Text);
  return texts;
}

// Whether a line the device received writes something: an address set by ID, a value stored.
bool Writes(const std::string& text) {
  return text.rfind('O', 0) == 0 ||
         (text.rfind(']', 0) == 0 && text.size() == 9 && text.compare(6, 3, "000") != 0);
}

// Standard error as the one JSON object of --json-errors; an empty object when it is not one.
QJsonObject ErrorObject(const QString& err) {
  QJsonParseError parsed{};
  const QJsonDocument doc = QJsonDocument::fromJson(err.toUtf8(), &parsed);
  if (parsed.error != QJsonParseError::NoError || !err.endsWith('\n') || err.count('\n') != 1)
    return {};
  return doc.object();
}

const char* const kStoppedAtBoards =
    "Записано: адрес рукава 1, адрес рукава 2, режим рукава 1; отправлено без подтверждения: "
    "\"Количество табло на сторону\" рукава 1; не записано: режим рукава 2, \"Количество табло "
    "на сторону\" рукава 2\n";

}  // namespace

// A write goes by the dry run's plan: a value the file gives to a hose it switches off (or that is
// off) is not sent, and is told on standard error with the plan's own reason; the rest is written
// and the run ends with 0, as the device holds what it can hold of the file.
TEST_F(CliTest, writeOfAValueForAHoseOff_sendsTheRest_andTellsWhatItKeptBack) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  QJsonObject config = ValidConfig();
  SetHoseField(config, 1, "addr", 9);
  SetHoseField(config, 1, "mode", 0);
  SetHoseField(config, 1, "params", QJsonArray{QJsonObject{{"code", 64}, {"value", "2"}}});
  const QString file = WriteFile("off.json", QJsonDocument(config).toJson());

  const CliRun off = RunCli({"write", "--from", file, "--port", Port()});
  EXPECT_EQ(off.Status, 0) << off.Err.toStdString();
  EXPECT_EQ(off.Out, "Конфигурация записана\n");
  EXPECT_EQ(off.Err,
            "Не записано: \"Количество табло на сторону\" рукава 2 — Рукав 2 отключается этой "
            "записью: устройство не принимает параметры отключенного рукава\n");
  // Hose 2 off now: the same file again, the reason as JSON.
  const CliRun again = RunCli({"write", "--json-errors", "--from", file, "--port", Port()});
  EXPECT_EQ(again.Status, 0) << again.Err.toStdString();
  EXPECT_EQ(ErrorObject(again.Err)["not_written"].toString(),
            "Не записано: \"Количество табло на сторону\" рукава 2 — Рукав 2 отключен: "
            "устройство не принимает параметры отключенного рукава")
      << again.Err.toStdString();

  // Every write that went out, by address: both runs the same, and nothing to hose 2's boards.
  QStringList writes;
  for (const EmuEntry& e : emu.Trace())
    if (e.Rx && Writes(e.Text))
      writes << QString::fromStdString(std::to_string(e.Addr) + " " + e.Text);
  const QStringList once = {"0 ]12345001", "0 ]12346009", "1 O21", "1 O@2", "9 O20"};
  EXPECT_EQ(writes, once + once);
}

// A write that stops after the device took part of it, whatever stopped it, says exactly what went
// out and ends with its own status; nothing is sent after the cell under way.
TEST_F(CliTest, writeStoppedEarly_saysWhatWentOut_andEndsPartlyWritten) {
  struct Case {
    const char* name;
    int timeout;
    std::function<void(EmuProcess&, QProcess&)> stop;  // once hose 1's boards are asked to change
    QString first;                                     // the failure's own line
    QString hint;                                      // the last line, after the account
  };
  const Case cases[] = {
      {"SIGTERM", 30000,
       [](EmuProcess&, QProcess& p) { kill(static_cast<pid_t>(p.processId()), SIGTERM); },
       "Прервано пользователем", ""},
      {"SIGINT", 30000,
       [](EmuProcess&, QProcess& p) { kill(static_cast<pid_t>(p.processId()), SIGINT); },
       "Прервано пользователем", ""},
      {"the device silent", 300, [](EmuProcess&, QProcess&) {}, "Устройство не отвечает",
       kSilenceHint},
      {"the line gone", 30000, [](EmuProcess& e, QProcess&) { e.Stop(); },
       "Ошибка чтения COM порта: Input/output error (5)", kGoneHint},
  };
  const QString file = WriteFile("valid.json", QJsonDocument(ValidConfig()).toJson());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hose 1's boards are answered half a minute late.
    EmuProcess slow({"--latency-for", "O@2:1:20000"});
    ASSERT_TRUE(slow.Running()) << slow.Error();
    QProcess p;
    p.start(QStringLiteral(PARMIT_CLI_PATH),
            {"write", "--from", file, "--timeout", QString::number(c.timeout), "--port",
             QString::fromStdString(slow.SlavePath())});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The read for the journal's record (six requests and their answers), two statuses and their
    // answers, the addresses and the mode acknowledged, then the boards.
    ASSERT_TRUE(slow.WaitForTrace(23));
    ASSERT_EQ(slow.Trace().back().Text, "O@2");
    c.stop(slow, p);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), kExitPartly);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              c.first + "\n" + kStoppedAtBoards + c.hint);
    EXPECT_EQ(p.readAllStandardOutput(), "");
    if (slow.Running()) {
      const std::vector<std::string> sent = Sent(slow);
      EXPECT_EQ(sent.back(), "O@2");  // nothing after it
      EXPECT_EQ(sent.size(), 12u);
    }
  }
}

// --json-errors: one JSON object on standard error for every kind of failure, with the status,
// the code's name and number, the system's number and the message in UTF-8.
TEST_F(CliTest, jsonErrors_giveOneObjectPerFailure) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  EmuProcess silent({"--silent-id", "12345"});
  ASSERT_TRUE(silent.Running()) << silent.Error();
  EmuProcess nak({"--nak", "O@"});
  ASSERT_TRUE(nak.Running()) << nak.Error();
  const QString valid = WriteFile("valid.json", QJsonDocument(ValidConfig()).toJson());
  struct Case {
    const char* name;
    QStringList args;
    QString outputFile;
    int status;
    QJsonValue code;  // null for none
    int codeNumber;
    QJsonValue systemError;
    QString message;
    QJsonValue hint = QJsonValue();  // null for none
  };
  const QString nakPort = QString::fromStdString(nak.SlavePath());
  const QString missingHint = kMissingHint.chopped(1);
  const Case cases[] = {
      {"usage",
       {"read", "--bogus", "--json-errors"},
       {},
       kExitUsage,
       QJsonValue(),
       0,
       QJsonValue(),
       "Неизвестный параметр: --bogus (см. parmit214-cli read --help)"},
      {"usage, the flag after the fault",
       {"read", "--id", "x", "--port", Port(), "--json-errors"},
       {},
       kExitUsage,
       QJsonValue(),
       0,
       QJsonValue(),
       "--id: Введен некорректный ID-номер (допустимо от 0 до 4294967295)"},
      {"a file that is missing",
       {"diff", "--from", "/nonexistent/c.json", "--port", Port(), "--json-errors"},
       {},
       kExitUsage,
       QJsonValue(),
       0,
       ENOENT,
       "Не удается открыть файл \"/nonexistent/c.json\": No such file or directory"},
      {"no port",
       {"read-id", "--port", "/nonexistent/ttyX", "--json-errors"},
       {},
       kExitDevice,
       "Exception",
       5,
       ENOENT,
       "Не могу открыть COM порт /nonexistent/ttyX (код ошибки: 2)",
       missingHint},
      {"a silent device",
       {"read", "--timeout", "100", "--json-errors", "--port",
        QString::fromStdString(silent.SlavePath())},
       {},
       kExitDevice,
       "NoAnswer",
       2,
       QJsonValue(),
       "Устройство не отвечает",
       kSilenceHint.chopped(1)},
      {"standard output full",
       {"read", "--json", "--json-errors", "--port", Port()},
       "/dev/full",
       kExitOutput,
       QJsonValue(),
       0,
       ENOSPC,
       "Не удается записать стандартный вывод: No space left on device"},
      {"a write refused half-way",
       {"write", "--from", valid, "--json-errors", "--port",
        QString::fromStdString(nak.SlavePath())},
       {},
       kExitPartly,
       "Nak",
       21,
       QJsonValue(),
       "Невозможно выполнить команду\nЗаписано: адрес рукава 1, адрес рукава 2, режим рукава 1; "
       "отправлено без подтверждения: \"Количество табло на сторону\" рукава 1; не записано: "
       "режим рукава 2, \"Количество табло на сторону\" рукава 2"},
      // The line's own commands fail the same way.
      {"send, usage",
       {"send", "--port", Port(), "--json-errors", "N@"},
       {},
       kExitUsage,
       QJsonValue(),
       0,
       QJsonValue(),
       "Не указан сетевой адрес (--addr)"},
      {"send, refused",
       {"send", "--json-errors", "--port", nakPort, "-a", "1", "O@1"},
       {},
       kExitDevice,
       "Nak",
       21,
       QJsonValue(),
       "Невозможно выполнить команду"},
      {"send, standard output full",
       {"send", "--json-errors", "--port", Port(), "-a", "1", "N@"},
       "/dev/full",
       kExitOutput,
       QJsonValue(),
       0,
       ENOSPC,
       "Не удается записать стандартный вывод: No space left on device"},
      {"scan, no port",
       {"scan", "--json-errors", "--port", "/nonexistent/ttyX"},
       {},
       kExitDevice,
       "Exception",
       5,
       ENOENT,
       "Не могу открыть COM порт /nonexistent/ttyX (код ошибки: 2)",
       missingHint},
      {"monitor, no port",
       {"monitor", "--json-errors", "--port", "/nonexistent/ttyX"},
       {},
       kExitDevice,
       "Exception",
       5,
       ENOENT,
       "Не могу открыть COM порт /nonexistent/ttyX (код ошибки: 2)",
       missingHint},
      {"journal, standard output full",
       {"journal", "--id", "12345", "--json-errors"},
       "/dev/full",
       kExitOutput,
       QJsonValue(),
       0,
       ENOSPC,
       "Не удается записать стандартный вывод: No space left on device"},
      {"ports, standard output full",
       {"ports", "--json", "--json-errors"},
       "/dev/full",
       kExitOutput,
       QJsonValue(),
       0,
       ENOSPC,
       "Не удается записать стандартный вывод: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = RunCli(c.args, {}, c.outputFile);
    EXPECT_EQ(r.Status, c.status);
    const QJsonObject error = ErrorObject(r.Err);
    ASSERT_FALSE(error.isEmpty()) << r.Err.toStdString();
    EXPECT_EQ(error["status"].toInt(), c.status);
    EXPECT_EQ(error["code"], c.code);
    EXPECT_EQ(error["code_number"], c.code.isNull() ? QJsonValue() : QJsonValue(c.codeNumber));
    EXPECT_EQ(error["system_error"], c.systemError);
    EXPECT_EQ(error["signal"], QJsonValue());
    EXPECT_EQ(error["message"].toString(), c.message);
    EXPECT_EQ(error["hint"], c.hint);
    EXPECT_EQ(error.contains("account"), c.status == kExitPartly);
  }
  // The account: every cell in send order, by hose and row or code, with what became of it.
  const CliRun write = RunCli({"write", "--from", valid, "--json-errors", "--port", nakPort});
  const QJsonArray account = ErrorObject(write.Err)["account"].toArray();
  const QStringList expected = {"1 addr acknowledged", "2 addr acknowledged", "1 mode acknowledged",
                                "1 64 unconfirmed",    "2 mode not-sent",     "2 64 not-sent"};
  QStringList cells;
  for (const QJsonValue& cell : account)
    cells << QStringLiteral("%1 %2 %3")
                 .arg(cell["hose"].toInt())
                 .arg(cell["row"].isString() ? cell["row"].toString()
                                             : QString::number(cell["code"].toInt()))
                 .arg(cell["state"].toString());
  EXPECT_EQ(cells, expected);
  // No failure, nothing on standard error.
  const CliRun ok = RunCli({"read-id", "--json-errors", "--port", Port()});
  EXPECT_EQ(ok.Status, 0);
  EXPECT_EQ(ok.Err, "");
}

// The README's recipe, a template of one device written to a second one on the same line with the
// template's addresses, which the first one answers to: refused, and nothing that writes goes out.
// diff names the file's other device beside the differences.
TEST_F(CliTest, templateOntoAnotherDevicesAddresses_isRefused_andDiffWarns) {
  EmuProcess two({}, R"({"devices": [
      {"id": 12345, "version": "123", "sides": [{"address": 1, "mode": 1, "params": {"64": "2"}},
                                                {"address": 2, "mode": 1, "params": {"64": "1"}}]},
      {"id": 67890, "version": "123", "sides": [{"address": 3, "mode": 1, "params": {"64": "1"}},
                                                {"address": 4, "mode": 1, "params": {"64": "1"}}]}]})");
  ASSERT_TRUE(two.Running()) << two.Error();
  const QString port = QString::fromStdString(two.SlavePath());
  const QString templ = QString::fromStdString(two.Dir()) + "/template.json";
  const CliRun read = RunCli({"read", "--port", port, "--id", "12345", "--json", "-o", templ});
  ASSERT_EQ(read.Status, 0) << read.Err.toStdString();

  const CliRun diff = RunCli({"diff", "--port", port, "--id", "67890", "--from", templ});
  EXPECT_EQ(diff.Status, kExitDiffers) << diff.Err.toStdString();
  EXPECT_EQ(diff.Err,
            "Файл относится к другому устройству: ID-номер в файле 12345, у устройства 67890\n");
  EXPECT_TRUE(diff.Out.contains("Сетевой адрес")) << diff.Out.toStdString();
  const CliRun json =
      RunCli({"diff", "--port", port, "--id", "67890", "--from", templ, "--json-errors"});
  EXPECT_EQ(json.Status, kExitDiffers);
  EXPECT_EQ(ErrorObject(json.Err)["warning"].toString(),
            "Файл относится к другому устройству: ID-номер в файле 12345, у устройства 67890");

  const std::size_t before = Sent(two).size();
  const CliRun write = RunCli({"write", "--port", port, "--id", "67890", "--from", templ});
  EXPECT_EQ(write.Status, kExitDevice);
  EXPECT_EQ(write.Err,
            "Сетевой адрес 1 (рукав 1) занят другим устройством в линии\nНичего не записано\n");
  EXPECT_EQ(write.Out, "");
  // The device read for the journal's record, then the address check.
  ASSERT_TRUE(two.WaitForTrace(2 * (before + 9)));
  const std::vector<std::string> sent = Sent(two);
  EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
            (std::vector<std::string>{"]67890000", "6", "N@", "]67891000", "6", "N@", "]67890000",
                                      "]67891000", "6"}));
  for (const std::string& text : sent) EXPECT_FALSE(Writes(text)) << text;
  // Both devices read as they were.
  for (const char* id : {"12345", "67890"})
    EXPECT_EQ(RunCli({"read", "--port", port, "--id", id}).Status, 0) << id;
}

// read --output writes the backup itself, whole or not at all: standard output stays empty, a read
// that fails leaves the old file as it was, a file that cannot be written ends with the output's
// status and the system's reason.
TEST_F(CliTest, readOutput_writesTheFileWhole_orLeavesTheOldOne) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const CliRun shown = RunCli({"read", "--json", "--port", Port()});
  ASSERT_EQ(shown.Status, 0) << shown.Err.toStdString();
  const QString backup = WriteFile("backup.json", "old backup");
  for (const char* option : {"--output", "-o"}) {
    SCOPED_TRACE(option);
    ASSERT_TRUE(QFile::remove(backup));
    const CliRun r = RunCli({"read", "--json", option, backup, "--port", Port()});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "");
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), shown.Out);
  }
  WriteFile("backup.json", "old backup");
  const CliRun failed =
      RunCli({"read", "--json", "-o", backup, "--timeout", "50", "--port", "/nonexistent/ttyX"});
  EXPECT_EQ(failed.Status, kExitDevice);
  QFile kept(backup);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old backup");
  const QString nowhere = QString::fromStdString(emu.Dir()) + "/missing/backup.json";
  const CliRun unwritable = RunCli({"read", "--json", "-o", nowhere, "--port", Port()});
  EXPECT_EQ(unwritable.Status, kExitOutput);
  EXPECT_EQ(unwritable.Err,
            "Не удается записать файл \"" + nowhere + "\": No such file or directory (2)\n");
}

// A run killed at any moment, by SIGKILL or a stop signal, leaves the old backup whole; the new
// one, once it is there, is complete. The moments are drawn by the line's own progress (after the
// emulator has seen a random number of the read's 18 frames, then up to 3 ms), so that they cover
// the exchanges and the file's writing on a fast machine or a slow one.
TEST_F(CliTest, readOutputKilledAtRandomMoments_neverLeavesAPartFile) {
  EmuProcess line({"--latency", "3"});  // room between the frames for the kills to fall in
  ASSERT_TRUE(line.Running()) << line.Error();
  const QString port = QString::fromStdString(line.SlavePath());
  const CliRun shown = RunCli({"read", "--json", "--port", port});
  ASSERT_EQ(shown.Status, 0) << shown.Err.toStdString();
  const QByteArray old = "{\"old\": true}\n";
  const QString backup = WriteFile("kill.json", old);
  // A run after a killed one waits for a quiet line first: the short time-out keeps that short.
  const QStringList args = {"read", "--json", "-o", backup, "--timeout", "50", "--port", port};
  std::srand(static_cast<unsigned>(getpid()));
  int oldKept = 0, newWritten = 0;
  for (int run = 0; run < 60; ++run) {
    WriteFile("kill.json", old);
    const std::size_t before = line.Trace().size();
    QProcess p;
    p.start(QStringLiteral(PARMIT_CLI_PATH), args);
    ASSERT_TRUE(p.waitForStarted(10000));
    line.WaitForTrace(before + static_cast<std::size_t>(std::rand() % 19));
    QThread::usleep(static_cast<unsigned long>(std::rand() % 3000));
    kill(static_cast<pid_t>(p.processId()), run % 3 == 0 ? SIGTERM : SIGKILL);
    ASSERT_TRUE(p.waitForFinished(10000));
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    if (now == old) {
      ++oldKept;
    } else {
      EXPECT_EQ(QString::fromUtf8(now), shown.Out) << "run " << run;
      ++newWritten;
    }
  }
  std::printf("old kept %d, new written %d\n", oldKept, newWritten);
}

// The exchange log that cannot be written (a full disk, a closed pipe) does not pass unnoticed: the
// run ends with the output's status; a reader gone ends the exchanges at once, the port released.
TEST_F(CliTest, logThatCannotBeWritten_endsWithTheOutputsStatus) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  QProcess full;
  full.setStandardErrorFile(QStringLiteral("/dev/full"));
  full.start(QStringLiteral(PARMIT_CLI_PATH), {"read", "--log", "--port", Port()});
  ASSERT_TRUE(full.waitForFinished(30000));
  EXPECT_EQ(full.exitCode(), kExitOutput);
  EXPECT_TRUE(full.readAllStandardOutput().contains("ID-номер: 12345"));

  // head takes the first line and goes; every request waits 200 ms for its answer meanwhile.
  EmuProcess slow({"--latency", "200"});
  ASSERT_TRUE(slow.Running()) << slow.Error();
  const QString port = QString::fromStdString(slow.SlavePath());
  QProcess pipeline;
  pipeline.start("bash", {"-c", "'" + QStringLiteral(PARMIT_CLI_PATH) + "' read --log --port '" +
                                    port + "' 2>&1 | head -1; echo \"${PIPESTATUS[0]}\""});
  ASSERT_TRUE(pipeline.waitForFinished(30000));
  const QStringList lines = QString::fromUtf8(pipeline.readAllStandardOutput()).split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], "");  // the first attempt's empty line
  EXPECT_EQ(lines[1], QString::number(kExitOutput));
  EXPECT_LE(Sent(slow).size(), 2u);  // a full read asks nine
  const CliRun next = RunCli({"read-id", "--port", port});
  EXPECT_EQ(next.Status, 0) << next.Err.toStdString();
}

// A run started with its standard descriptors closed: what it would print there fails as on a
// closed one, instead of going into the port or a pipe that took their numbers.
TEST_F(CliTest, closedStandardDescriptors_failTheOutput_andNothingStraysOntoTheLine) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  for (const char* closing : {">&- 2>&- <&-", ">&-", "2>&- <&-"}) {
    SCOPED_TRACE(closing);
    QProcess p;
    p.start("bash", {"-c", "'" + QStringLiteral(PARMIT_CLI_PATH) + "' read --json --log --port '" +
                               Port() + "' " + closing + "; echo $?"});
    ASSERT_TRUE(p.waitForFinished(30000));
    // The status is the last line; before it, where standard output is open, the configuration.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n').last(),
              QString::number(kExitOutput));
  }
  for (const EmuEntry& e : emu.Trace()) {
    if (e.Rx) {
      EXPECT_EQ(e.Kind, "request") << e.Text;
    }
  }
}

// A signal that comes after the last exchange, while the run writes its message, stops nothing:
// the device said the write was done, and the status agrees with "Конфигурация записана". The run
// is held there by a full pipe on its standard output.
TEST_F(CliTest, signalAfterAFinishedWrite_keepsTheWritesStatus) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString file = WriteFile("valid.json", QJsonDocument(ValidConfig()).toJson());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int size = fcntl(out[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(size, 0);
  const std::string filler(static_cast<std::size_t>(size), 'x');
  ASSERT_EQ(write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  const std::string path = PARMIT_CLI_PATH, port = emu.SlavePath(), from = file.toStdString();
  std::vector<char*> argv;
  for (const char* a : {path.c_str(), "write", "--from", from.c_str(), "--port", port.c_str()})
    argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // Until it sits in write() on its full standard output, every exchange over.
  const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
  bool writing = false;
  for (QDeadlineTimer deadline(20000); !writing && !deadline.hasExpired();) {
    QFile f(QString::fromStdString(syscall));
    if (!f.open(QIODevice::ReadOnly)) break;
    writing = f.readAll().startsWith(QByteArray::number(SYS_write) + " 0x1 ");
    if (!writing) QThread::msleep(5);
  }
  if (!writing) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    GTEST_SKIP() << "cannot see the run's system call here (" << syscall << ")";
  }
  const std::size_t sent = Sent(emu).size();
  ASSERT_EQ(kill(pid, SIGINT), 0);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got.substr(filler.size()), "Конфигурация записана\n");
  EXPECT_EQ(Sent(emu).size(), sent);
}

// On a real file system that is full: the backup of --output stays as it was, and a log that the
// disk no longer takes ends the run with the output's status.
TEST_F(CliTest, fullDisk_keepsTheOldBackup_andALostLogIsNoSuccess) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  SmallDisk disk(16);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const QString backup = QString::fromStdString(disk.File("12345.json"));
  {
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"old\": true}\n");
  }
  ASSERT_TRUE(disk.Fill(0));
  const CliRun r = RunCli({"read", "--json", "-o", backup, "--port", Port()});
  EXPECT_EQ(r.Status, kExitOutput);
  EXPECT_EQ(r.Err, "Не удается записать файл \"" + backup + "\": No space left on device (28)\n");
  QFile kept(backup);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "{\"old\": true}\n");

  QProcess logged;
  logged.setStandardErrorFile(QString::fromStdString(disk.File("exchange.log")));
  logged.start(QStringLiteral(PARMIT_CLI_PATH), {"read-id", "--log", "--port", Port()});
  ASSERT_TRUE(logged.waitForFinished(30000));
  EXPECT_EQ(logged.exitCode(), kExitOutput);
  EXPECT_EQ(logged.readAllStandardOutput(), "12345\n1.23\n");
}

namespace {

// Bytes as the tool's JSON writes them: two hex digits each, blank-separated.
QString Hex(const std::string& bytes) {
  QStringList parts;
  for (const char c : bytes)
    parts << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QChar('0')).toUpper();
  return parts.join(' ');
}

// Each line of text as a JSON object.
std::vector<QJsonObject> JsonLines(const QString& text) {
  std::vector<QJsonObject> objects;
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    QJsonParseError error{};
    objects.push_back(QJsonDocument::fromJson(line.toUtf8(), &error).object());
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
  }
  return objects;
}

// A second device that never answers beside the default one.
const char* const kTwoDevices = R"({"devices": [
  {"id": 12345, "version": "123", "sides": [
    {"address": 1, "mode": 1, "counters": [1234567, 150]},
    {"address": 2, "mode": 1, "counters": [250000, 5]}]},
  {"id": 22222, "version": "123", "sides": [
    {"address": 3, "mode": 1, "counters": [1, 2]},
    {"address": 4, "mode": 1, "counters": [3, 4]}]}]})";

}  // namespace

// The emulator as the station's controller: ten seconds of monitor --json list every frame of its
// trace in order, each answer paired with its request, its garbled, cut and silent answers counted
// as such, and nothing the tool sent.
TEST_F(CliTest, monitorJson_listsEveryFrameTheStationPuts_andSendsNothing) {
  EmuProcess station({"--master-poll", "20", "--latency", "5", "--garble", "2", "--partial", "1",
                      "--silent-id", "22222"},
                     kTwoDevices);
  ASSERT_TRUE(station.Running()) << station.Error();
  const CliRun r = RunCli({"monitor", "--json", "--seconds", "10", "--port",
                           QString::fromStdString(station.SlavePath())});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  const std::vector<QJsonObject> frames = JsonLines(r.Out);
  std::size_t heard = 0;
  for (const QJsonObject& f : frames) heard += f["kind"].toString() != "none";
  // Three rounds of eight requests at the least, in ten seconds of a poll every 20 ms.
  ASSERT_GT(heard, 36u);
  ASSERT_TRUE(station.WaitForTrace(heard));
  const std::vector<EmuEntry> trace = station.Trace();

  struct Counts {
    int requests = 0, answers = 0, none = 0, bad = 0;
  };
  std::map<int, Counts> expected;
  std::size_t at = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const QJsonObject& f = frames[i];
    if (f["kind"].toString() == "none") continue;
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_LT(at, trace.size());
    const EmuEntry& e = trace[at++];
    EXPECT_EQ(f["hex"].toString(), Hex(e.Bytes));
    EXPECT_EQ(f["addr"].toInt(), e.Addr);
    if (e.Rx) {
      EXPECT_TRUE(e.Polled);  // nothing reached the line from the tool
      EXPECT_EQ(f["kind"].toString(), "request");
      ++expected[e.Addr].requests;
      const bool answered = at < trace.size() && !trace[at].Rx;
      if (!answered && at < heard) {
        ASSERT_LT(i + 1, frames.size());
        EXPECT_EQ(frames[i + 1]["kind"].toString(), "none");
        EXPECT_EQ(frames[i + 1]["addr"].toInt(), e.Addr);
        ++expected[e.Addr].none;
      }
    } else {
      EXPECT_EQ(f["kind"].toString(), e.Fault.empty() ? "answer" : "bad") << e.Fault;
      EXPECT_TRUE(f["paired"].toBool());
      EXPECT_FALSE(f["answerBeganMs"].isNull());
      ++(e.Fault.empty() ? expected[e.Addr].answers : expected[e.Addr].bad);
    }
  }
  EXPECT_EQ(expected[0].bad + expected[1].bad, 3);
  EXPECT_GT(expected[3].none, 0);
  // The counts per address on standard error, as the trace gives them.
  QStringList counted;
  for (const QString& line : r.Err.split('\n', Qt::SkipEmptyParts))
    counted << line.section(QStringLiteral(", время ответа"), 0, 0);
  QStringList wanted;
  for (const auto& [address, c] : expected)
    wanted << QStringLiteral("Адрес %1: запросов %2, ответов %3, нет ответа %4, искаженных %5")
                  .arg(address)
                  .arg(c.requests)
                  .arg(c.answers)
                  .arg(c.none)
                  .arg(c.bad);
  EXPECT_EQ(counted, wanted);
}

// Without --json the monitor prints the terminal's lines; a port it cannot open is the usual
// failure with its hint.
TEST_F(CliTest, monitor_printsTheTerminalsLines_andFailsAsAnyCommandDoes) {
  EmuProcess station({"--master-poll", "20"});
  ASSERT_TRUE(station.Running()) << station.Error();
  const CliRun r =
      RunCli({"monitor", "--seconds", "1", "--port", QString::fromStdString(station.SlavePath())});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  const QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
  ASSERT_GT(lines.size(), 4);
  EXPECT_TRUE(lines[0].endsWith("-- монитор линии, порт " +
                                QString::fromStdString(station.SlavePath()) +
                                ": только прием, в линию ничего не передается"))
      << lines[0].toStdString();
  EXPECT_TRUE(QRegularExpression(R"(^\d\d:\d\d:\d\d:\d{3} +(\+\d+ мс)? >> 7F 02 5D 22 )")
                  .match(lines[1])
                  .hasMatch())
      << lines[1].toStdString();
  EXPECT_TRUE(lines.last().contains("-- монитор линии остановлен, кадров: "))
      << r.Out.toStdString();
  EXPECT_TRUE(r.Out.contains("-- Адрес 1: запросов ")) << r.Out.toStdString();
  for (const EmuEntry& e : station.Trace()) EXPECT_TRUE(!e.Rx || e.Polled);

  const CliRun missing = RunCli({"monitor", "--port", "/nonexistent/ttyX"});
  EXPECT_EQ(missing.Status, kExitDevice);
  EXPECT_EQ(missing.Err,
            "Не могу открыть COM порт /nonexistent/ttyX (код ошибки: 2)\n" + kMissingHint);
}

// The monitor's output goes out as it is heard: lost, it ends the monitor at once (no --seconds
// here) with the output's status; Ctrl+C ends it with the signal's, the counts told before.
TEST_F(CliTest, monitor_endsAtOnceWhenItsOutputIsLost_andAtCtrlCWithTheSignalsStatus) {
  EmuProcess station({"--master-poll", "20"});
  ASSERT_TRUE(station.Running()) << station.Error();
  const QString port = QString::fromStdString(station.SlavePath());
  for (const QStringList& format : {QStringList{}, QStringList{"--json"}}) {
    SCOPED_TRACE(format.join(' ').toStdString());
    const CliRun full = RunCli(QStringList{"monitor", "--port", port} + format, {}, "/dev/full");
    EXPECT_EQ(full.Status, kExitOutput);
    EXPECT_EQ(full.Err, "Не удается записать стандартный вывод: No space left on device\n");
  }
  QProcess pipeline;
  pipeline.start("bash", {"-c", "'" + QStringLiteral(PARMIT_CLI_PATH) + "' monitor --port '" +
                                    port + "' | head -1; echo \"${PIPESTATUS[0]}\""});
  ASSERT_TRUE(pipeline.waitForFinished(30000));
  const QStringList lines = QString::fromUtf8(pipeline.readAllStandardOutput()).split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[1], QString::number(kExitOutput));
  EXPECT_EQ(QString::fromUtf8(pipeline.readAllStandardError()),
            "Не удается записать стандартный вывод: Broken pipe\n");

  QProcess p;
  p.start(QStringLiteral(PARMIT_CLI_PATH), {"monitor", "--json", "--json-errors", "--port", port});
  ASSERT_TRUE(p.waitForStarted(10000));
  ASSERT_TRUE(p.waitForReadyRead(10000));
  ASSERT_EQ(kill(static_cast<pid_t>(p.processId()), SIGINT), 0);
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 130);
  const std::vector<QJsonObject> told = JsonLines(QString::fromUtf8(p.readAllStandardError()));
  ASSERT_GE(told.size(), 2u);
  // A frame was out, so some address has counts: each one's object, then the failure's. Listening
  // may begin between a request and its answer, which then belongs to no exchange.
  for (std::size_t i = 0; i + 1 < told.size(); ++i)
    EXPECT_TRUE(told[i]["counts"].toString().contains(
        QRegularExpression("^(Адрес \\d+|Вне обмена): запросов ")))
        << told[i]["counts"].toString().toStdString();
  const QJsonObject& stopped = told.back();
  EXPECT_EQ(stopped["status"].toInt(), 130);
  EXPECT_EQ(stopped["signal"].toInt(), SIGINT);
  EXPECT_EQ(stopped["code"].toString(), "Aborted");
  EXPECT_EQ(stopped["message"].toString(), "Прервано пользователем");
  for (const EmuEntry& e : station.Trace()) EXPECT_TRUE(!e.Rx || e.Polled);
}

// A request typed on the command line goes out framed, once, and its answer decides the status.
TEST_F(CliTest, send_framesTheTextOnce_printsTheAnswer_andExitsByIt) {
  EmuProcess line({"--nak", "NC", "--can", "NB"});
  ASSERT_TRUE(line.Running()) << line.Error();
  const QString port = QString::fromStdString(line.SlavePath());
  struct Case {
    const char* name;
    int addr;
    const char* text;
    int status;
    QString out;
    QString err;
  };
  const Case cases[] = {
      {"data", 1, "N@", 0, "@2\n", ""},
      {"ACK", 1, "O@1", 0, "ACK\n", ""},
      {"the ID at address 0", 0, "W1?", 0, "12345\n", ""},
      {"NAK", 1, "NC", kExitDevice, "", "Невозможно выполнить команду\n"},
      {"CAN", 2, "NB", kExitDevice, "", "Данные не приняты\n"},
      {"no device there", 9, "6", kExitDevice, "", "Устройство не отвечает\n" + kSilenceHint},
  };
  std::size_t traced = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = RunCli(
        {"send", "--port", port, "--timeout", "100", "--addr", QString::number(c.addr), c.text});
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(r.Err, c.err);
    // Exactly the framed request, once, and its answer when one came.
    ASSERT_TRUE(line.WaitForTrace(traced + 1));
    const std::size_t answers = c.addr == 9 ? 0 : 1;
    ASSERT_TRUE(line.WaitForTrace(traced + 1 + answers));
    const std::vector<EmuEntry> trace = line.Trace();
    ASSERT_EQ(trace.size(), traced + 1 + answers);
    EXPECT_TRUE(trace[traced].Rx);
    EXPECT_EQ(trace[traced].Bytes, RefFrame(c.text, static_cast<unsigned>(c.addr)));
    traced = trace.size();
  }
}

TEST_F(CliTest, sendJson_givesTheRequestAndTheAnswerWhole_aTextThatCannotBeFramedSendsNothing) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const CliRun r = RunCli({"send", "--json", "--port", Port(), "-a", "1", "6"});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  const QJsonObject json = QJsonDocument::fromJson(r.Out.toUtf8()).object();
  EXPECT_EQ(json["addr"].toInt(), 1);
  EXPECT_EQ(json["command"].toString(), "6");
  EXPECT_EQ(json["request"].toString(), Hex(RefFrame("6", 1)));
  EXPECT_EQ(json["kind"].toString(), "data");
  EXPECT_EQ(json["text"].toString(), "00012345670000000150");
  EXPECT_TRUE(json["answerBeganMs"].isDouble());
  EXPECT_TRUE(json["message"].isNull());
  ASSERT_TRUE(emu.WaitForTrace(2));
  EXPECT_EQ(json["answer"].toString(), Hex(emu.Trace()[1].Bytes));

  struct Case {
    const char* name;
    QStringList args;
    QString err;
  };
  const Case cases[] = {
      {"a letter the line cannot carry",
       {"--addr", "1", "NЖ"},
       "Символ 'Ж' не передается в запросе (допустимы символы с кодами от 32 до 126)\n"},
      {"a character outside Windows-1251",
       {"--addr", "1", "N日"},
       "Текст содержит символы, которых нет в кодировке Windows-1251\n"},
      {"no text", {"--addr", "1"}, "Не введен текст команды\n"},
      {"no address", {"6"}, "Не указан сетевой адрес (--addr)\n"},
      {"an address out of range",
       {"--addr", "256", "6"},
       "--addr: Введено некорректное значение (допустимо от 0 до 255)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun refused = RunCli(QStringList{"send", "--port", Port()} + c.args);
    EXPECT_EQ(refused.Status, kExitUsage);
    EXPECT_EQ(refused.Err, c.err);
    EXPECT_EQ(refused.Out, "");
  }
  EXPECT_EQ(emu.Trace().size(), 2u);
}

namespace {

// Two devices (addresses 1, 2 and 5, 6) and a third whose two sides share address 7, so that
// their different counters collide on the line.
const char* const kScanLine = R"({"devices": [
  {"id": 12345, "sides": [{"address": 1, "mode": 1, "counters": [1, 2]},
                          {"address": 2, "mode": 1, "counters": [3, 4]}]},
  {"id": 22222, "sides": [{"address": 5, "mode": 1, "counters": [5, 6]},
                          {"address": 6, "mode": 1, "counters": [7, 8]}]},
  {"id": 33333, "sides": [{"address": 7, "mode": 1, "counters": [100, 0]},
                          {"address": 7, "mode": 1, "counters": [200, 0]}]}]})";

}  // namespace

TEST_F(CliTest, scan_listsExactlyTheAddressesThatAnswer_andFlagsTheClash) {
  EmuProcess line({}, kScanLine);
  ASSERT_TRUE(line.Running()) << line.Error();
  const QString port = QString::fromStdString(line.SlavePath());
  // The whole range, as scripts would ask it.
  const CliRun json = RunCli({"scan", "--json", "--timeout", "20", "--port", port});
  ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
  const QJsonArray found = QJsonDocument::fromJson(json.Out.toUtf8()).array();
  QStringList listed;
  for (const QJsonValue& hit : found)
    listed << QStringLiteral("%1 %2").arg(hit["addr"].toInt()).arg(hit["finding"].toString());
  EXPECT_EQ(listed,
            QStringList({"1 answered", "2 answered", "5 answered", "6 answered", "7 garbled"}));
  EXPECT_EQ(found[0]["text"].toString(), "00000000010000000002");
  EXPECT_EQ(json.Err,
            "Опрошены адреса 1–255: ответили 1, 2, 5, 6, 7; ответ искажен по адресу 7: "
            "вероятно, два устройства с одним сетевым адресом\n");
  std::set<int> asked;
  for (const EmuEntry& e : line.Trace())
    if (e.Rx) {
      EXPECT_EQ(e.Text, "6");
      asked.insert(e.Addr);
    }
  EXPECT_EQ(asked.size(), 255u);

  const CliRun text = RunCli({"scan", "--from", "5", "--to", "8", "--port", port});
  ASSERT_EQ(text.Status, 0) << text.Err.toStdString();
  EXPECT_EQ(text.Out,
            "5\t00000000050000000006\n6\t00000000070000000008\n7\tневерная контрольная "
            "сумма\tответ искажен: вероятно, два устройства с одним сетевым адресом\n");
  EXPECT_EQ(RunCli({"scan", "--from", "9", "--to", "8", "--port", port}).Err,
            "--to: последний адрес меньше первого (--from)\n");
  // For scripts, the summary is JSON too.
  const CliRun quiet = RunCli({"scan", "--to", "2", "--json-errors", "--port", port});
  EXPECT_EQ(quiet.Status, 0);
  EXPECT_EQ(ErrorObject(quiet.Err)["summary"].toString(), "Опрошены адреса 1–2: ответили 1, 2");
}

// The port list as JSON: valid whatever the machine has, each port with its adapter's fields.
TEST_F(CliTest, portsJson_listsThePortsWithTheirAdapters) {
  const CliRun text = RunCli({"ports"});
  const CliRun json = RunCli({"ports", "--json"});
  ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json.Out.toUtf8(), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out.toStdString();
  ASSERT_TRUE(doc.isArray());
  QStringList names;
  for (const QJsonValue& port : doc.array()) {
    names << port["port"].toString();
    for (const char* key :
         {"usb", "driver", "friendlyName", "latencyTimerMs", "text", "hint", "byId"})
      EXPECT_TRUE(port.toObject().contains(key)) << key;
  }
  QStringList listed;
  for (const QString& line : text.Out.split('\n', Qt::SkipEmptyParts))
    listed << line.section('\t', 0, 0);
  EXPECT_EQ(names, listed);
}
