// parmit214-cli station end to end: a station of eight devices on veldo-emu's pseudo-terminal,
// read, backed up, compared, restored and checked in one process each; what reached the line (the
// emulator's trace), the output, the exit status.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <string>
#include <vector>

#include "tests/support/EmuProcess.h"

// Lets gtest print a QString as readable text when a comparison fails. It has to stay outside the
// unnamed namespace, because gtest finds it by argument-dependent lookup in QString's own
// namespace, the global one.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Shared by the emulator's configuration, the station file and the loops. The expected versions
// are built as "3.0" plus one digit, so they hold only while the last device index is below 10.
constexpr int kDevices = 8;

// Status stays -1 when the process did not start, ran out of time or crashed, which no expected
// exit status equals.
struct CliRun {
  int Status = -1;
  QString Out;
  QString Err;
};

// Runs the command line once and waits for it to end, so whatever it sent is over before the
// caller looks at the trace. A run that fails to start within 10 s or to finish within 60 s
// returns with Out empty and the reason in Err.
CliRun RunCli(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(PARMIT_CLI_PATH), args);
  CliRun r;
  if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
    p.kill();
    // Waits for the killed process to be gone before the QProcess is destroyed.
    p.waitForFinished();
    r.Err = QStringLiteral("did not run: ") + p.errorString();
    return r;
  }
  // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
  r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromUtf8(p.readAllStandardOutput());
  r.Err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// A device takes one ID a side, its own and the next: device 2 has 30020 and 30021. The step of 10
// keeps the ranges apart and leaves 30011 free for the overlap that the add test provokes.
int IdOf(int d) { return 30000 + 10 * d; }

// Device d: sides at 2d + 1 and 2d + 2, both on, version 3.0d.
std::string LineConfig() {
  QJsonArray devices;
  for (int d = 0; d < kDevices; ++d) {
    QJsonArray sides;
    // For d = 2 this gives ID 30020, version 302 (shown as 3.02) and addresses 5 and 6, with
    // parameter 64 at 2 on the first side and 1 on the second. The tests' expected writes and
    // diffs follow from these numbers.
    for (int h = 0; h < 2; ++h)
      sides.append(QJsonObject{{"address", 2 * d + 1 + h},
                               {"mode", 1},
                               {"counters", QJsonArray{100 * d, 0}},
                               {"params", QJsonObject{{"64", h == 0 ? "2" : "1"}}}});
    devices.append(
        QJsonObject{{"id", IdOf(d)}, {"version", QString::number(300 + d)}, {"sides", sides}});
  }
  return QJsonDocument(QJsonObject{{"devices", devices}}).toJson().toStdString();
}

// Describes the same line as LineConfig, so IDs and addresses must be changed in both together.
// Labels count from 1 while d counts from 0: "ТРК 3" is device 2, ID 30020.
QJsonObject StationJson(const QString& port) {
  QJsonArray devices;
  for (int d = 0; d < kDevices; ++d)
    devices.append(QJsonObject{{"label", QStringLiteral("ТРК %1").arg(d + 1)},
                               {"id", IdOf(d)},
                               {"addrs", QJsonArray{2 * d + 1, 2 * d + 2}}});
  return QJsonObject{{"port", port}, {"devices", devices}};
}

class CliStationTest : public ::testing::Test {
 protected:
  // Runs once for each fixture class that has tests, and a process may hold only one
  // QCoreApplication, hence the check for an existing one. argc and argv are static because the
  // application keeps referring to them for as long as it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_cli_station";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }

  // The derived fixtures pass emulator options through here; the plain fixture starts the emulator
  // with none. gtest builds a new fixture for each test, so changes made to the devices do not
  // carry over to the next one.
  explicit CliStationTest(const std::vector<std::string>& args = {}) : emu(args, LineConfig()) {}

  QString Dir() const { return QString::fromStdString(emu.Dir()); }
  QString Port() const { return QString::fromStdString(emu.SlavePath()); }

  // Leaving the function closes the file, so the text is on disk before a command line process
  // reads it. The open is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  QString WriteStation(const QJsonObject& station, const QString& name = "station.json") {
    const QString path = Dir() + '/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(station).toJson());
    return path;
  }

  // The requests from entry from on that change something: an address ("]" with a number) or a
  // value ("O"), as "<address> <text>".
  std::vector<std::string> Writes(std::size_t from) const {
    // Keeps only what the emulator received, in the order it came. A "]" request ending in 000
    // sets no address and is skipped, while "]30051012" counts, its last three digits being
    // address 12. The tail check needs a "]" request of at least three characters.
    std::vector<std::string> writes;
    const std::vector<EmuEntry> trace = emu.Trace();
    for (std::size_t i = from; i < trace.size(); ++i) {
      const EmuEntry& e = trace[i];
      if (!e.Rx || e.Text.empty()) continue;
      if (e.Text[0] == 'O' || (e.Text[0] == ']' && e.Text.substr(e.Text.size() - 3) != "000"))
        writes.push_back(std::to_string(e.Addr) + " " + e.Text);
    }
    return writes;
  }

  // Its directory also holds the station files and backups the tests write, and its trace grows
  // through all the runs of one test. Tests therefore note the trace size before a step and look
  // only at what came after it.
  EmuProcess emu;
};

// Device 3, "ТРК 4" with ID 30030, is the one that never answers.
class CliStationSilentTest : public CliStationTest {
 protected:
  CliStationSilentTest() : CliStationTest({"--silent-id", std::to_string(IdOf(3))}) {}
};

// The first value 1 a side is given ("O@1") is answered too late.
class CliStationLateTest : public CliStationTest {
 protected:
  // The delay of 1500 is far above the -t 300 that the restore is run with, so that write goes
  // unanswered as far as the command line can tell.
  CliStationLateTest() : CliStationTest({"--latency-for", "O@1:1:1500"}) {}
};

// Text that is not a JSON object gives an empty one, so the field checks after it fail instead of
// the parse.
QJsonObject JsonLine(const QString& line) {
  return QJsonDocument::fromJson(line.toUtf8()).object();
}

// Picks the device by its place in the array, which relies on the output keeping the station
// file's order.
QJsonObject DeviceOf(const QString& json, int d) {
  return QJsonDocument::fromJson(json.toUtf8()).object()["devices"].toArray()[d].toObject();
}

}  // namespace

TEST_F(CliStationTest, backupDiffChangeDiffRestore_writesExactlyTheChangedCellsBack) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString station = WriteStation(StationJson(Port()));
  const QString folder = Dir() + "/backup";

  const CliRun backup = RunCli({"station", "backup", "--station", station, "--dir", folder});
  ASSERT_EQ(backup.Status, 0) << backup.Err.toStdString();
  EXPECT_EQ(backup.Err, "");
  for (int d = 0; d < kDevices; ++d) {
    // A backup is named "<label> - <ID>.json", which is also why a label may not contain a slash.
    QFile file(folder + QStringLiteral("/ТРК %1 - %2.json").arg(d + 1).arg(IdOf(d)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(saved["id"].toInt(), IdOf(d));
    EXPECT_EQ(saved["version"].toString(), QStringLiteral("3.0%1").arg(d));
  }
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), kDevices + 1);
  // Matches the padding between the columns as well as the values, so a changed column width fails
  // here.
  EXPECT_TRUE(
      backup.Out.contains(QStringLiteral("ТРК 8       30070     3.07       ТРК 8 - 30070.json")))
      << backup.Out.toStdString();

  // The backup's own station file serves for the rest: the folder holds all it needs.
  const QString copy = folder + "/station.json";
  // No --dir is given: the backups are looked for beside the station file.
  const CliRun same = RunCli({"station", "diff", "--station", copy});
  EXPECT_EQ(same.Status, 0) << same.Err.toStdString();
  EXPECT_EQ(same.Out.count(QStringLiteral(": отличий нет")), kDevices) << same.Out.toStdString();

  // Device 3's side 1 shows no board, device 6's side 2 answers at 77.
  const std::size_t before = emu.Trace().size();
  const QString three = Dir() + "/three.json";
  const QString six = Dir() + "/six.json";
  {
    // The enclosing block closes both files before the write commands, run as separate processes,
    // open them.
    QFile f(three);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Side 2 keeps its address 6 and its mode, so only parameter 64 of side 1 changes. In the
    // other file side 1 likewise keeps 11, and only side 2 moves, from 12 to 77. Each device is
    // then exactly one cell away from its backup.
    f.write(R"({"hoses": [{"addr": 5, "mode": 1, "params": [{"code": 64, "value": "0"}]},
                           {"addr": 6, "mode": 1}]})");
    QFile g(six);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(R"({"hoses": [{"addr": 11, "mode": 1}, {"addr": 77, "mode": 1}]})");
  }
  ASSERT_EQ(RunCli({"write", "--port", Port(), "--id", "30020", "--from", three}).Status, 0);
  ASSERT_EQ(RunCli({"write", "--port", Port(), "--id", "30050", "--from", six}).Status, 0);
  ASSERT_GT(emu.Trace().size(), before);

  // Status 1 means that differences were found; the comparison itself went through.
  const CliRun changed = RunCli({"station", "diff", "--station", copy, "--json"});
  EXPECT_EQ(changed.Status, 1) << changed.Err.toStdString();
  for (int d = 0; d < kDevices; ++d) {
    const QJsonArray cells = DeviceOf(changed.Out, d)["cells"].toArray();
    // Indexes 2 and 5 are the devices with IDs 30020 and 30050, changed just above.
    if (d != 2 && d != 5) {
      EXPECT_TRUE(cells.isEmpty()) << d;
      continue;
    }
    ASSERT_EQ(cells.size(), 1) << changed.Out.toStdString();
    const QJsonObject cell = cells[0].toObject();
    // Hoses count from 1 in the output. The file values are the original ones: 2 for the first
    // side's parameter, and 2 * 5 + 2 = 12 for the address.
    EXPECT_EQ(cell["hose"].toInt(), d == 2 ? 1 : 2);
    EXPECT_EQ(cell["device_value"].toString(), d == 2 ? "0" : "77");
    EXPECT_EQ(cell["file_value"].toString(), d == 2 ? "2" : "12");
  }

  // Taken after the two write commands, so their requests are not counted as the restore's.
  const std::size_t mark = emu.Trace().size();
  const CliRun restore = RunCli({"station", "restore", "--station", copy});
  EXPECT_EQ(restore.Status, 0) << restore.Err.toStdString();
  EXPECT_EQ(restore.Err, "");
  // The address goes out first, although its device comes later in the station. It is sent to 0
  // and names the side by ID, 30051 being side 2 of device 30050. The value goes to address 5,
  // side 1 of device 30020. Nothing that already matched is written again.
  EXPECT_EQ(Writes(mark), (std::vector<std::string>{"0 ]30051012", "5 O@2"}));
  EXPECT_TRUE(restore.Out.contains(
      QStringLiteral("\"ТРК 3\" (ID 30020): восстановлено, подтверждено\n"
                     "  рукав 1, Количество табло на сторону: \"2 табло\" - подтверждено\n")))
      << restore.Out.toStdString();
  // Devices that needed no write count as confirmed too.
  EXPECT_TRUE(restore.Out.contains(QStringLiteral("Подтверждено устройств: 8 из 8\n")))
      << restore.Out.toStdString();
  EXPECT_EQ(RunCli({"station", "diff", "--station", copy}).Status, 0);
}

TEST_F(CliStationSilentTest, silentDevice_isReportedAsSuch_theOthersAreDone_statusByTheWorst) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString station = WriteStation(StationJson(Port()));
  // The short timeout keeps the wait for the silent device brief.
  const CliRun read = RunCli({"station", "read", "--station", station, "--json", "-t", "100"});
  // One failed device decides the exit status, even though the other seven were read.
  EXPECT_EQ(read.Status, 3);
  // The failure, and on the next line the hint for it.
  EXPECT_EQ(read.Err, QStringLiteral("\"ТРК 4\" (ID 30030): Устройство не отвечает\nПроверьте "
                                     "ID-номер и сетевой адрес устройства, провода A и B линии (не "
                                     "перепутаны ли они) и таймаут ожидания ответа\n"));
  for (int d = 0; d < kDevices; ++d) {
    const QJsonObject device = DeviceOf(read.Out, d);
    EXPECT_EQ(device["ok"].toBool(), d != 3) << d;
    if (d != 3) {
      EXPECT_EQ(device["config"].toObject()["version"].toString(), QStringLiteral("3.0%1").arg(d));
    }
  }
  EXPECT_EQ(DeviceOf(read.Out, 3)["error"].toString(), QStringLiteral("Устройство не отвечает"));
  // With --json-errors, the failure as one object, the hint in it.
  const CliRun json =
      RunCli({"station", "read", "--station", station, "-t", "100", "--json-errors"});
  EXPECT_EQ(json.Status, 3);
  // The whole error output must parse as one object, with the hint in a field of its own and not
  // appended to the message.
  const QJsonObject failure = JsonLine(json.Err.trimmed());
  EXPECT_EQ(failure["status"].toInt(), 3);
  EXPECT_EQ(failure["message"].toString(),
            QStringLiteral("\"ТРК 4\" (ID 30030): Устройство не отвечает"));
  EXPECT_TRUE(failure["hint"].toString().startsWith(QStringLiteral("Проверьте ID-номер")));

  const QString folder = Dir() + "/backup";
  const CliRun backup =
      RunCli({"station", "backup", "--station", station, "--dir", folder, "-t", "100"});
  EXPECT_EQ(backup.Status, 3);
  // The version column stays blank and the failure stands where the file name would be.
  EXPECT_TRUE(backup.Out.contains(
      QStringLiteral("ТРК 4       30030                Устройство не отвечает")))
      << backup.Out.toStdString();
  // Seven devices and the station file.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), kDevices);
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/ТРК 4 - 30030.json")));

  // With a backup of it from before it fell silent, a restore still does the others.
  QFile old(folder + QStringLiteral("/ТРК 4 - 30030.json"));
  // The backup above made no file for this device, so one is written by hand under the expected
  // name, with the device's own addresses 2 * 3 + 1 = 7 and 8. Without it the restore would lack a
  // backup to compare with.
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(R"({"id": 30030, "hoses": [{"addr": 7, "mode": 1}, {"addr": 8, "mode": 1}]})");
  old.close();
  const CliRun restore =
      RunCli({"station", "restore", "--station", folder + "/station.json", "-t", "100"});
  // Still 3, because nothing was written to the silent device; a device left partly written ends
  // with 5, as the last test shows.
  EXPECT_EQ(restore.Status, 3);
  EXPECT_TRUE(restore.Out.contains(
      QStringLiteral("\"ТРК 4\" (ID 30030): Устройство не отвечает; ничего не записано\n")))
      << restore.Out.toStdString();
  EXPECT_TRUE(restore.Out.contains(QStringLiteral("Подтверждено устройств: 7 из 8\n")))
      << restore.Out.toStdString();
}

TEST_F(CliStationTest, twoSidesOnOneAddress_areFlaggedByCheck_andARestoreMakingThemSendsNothing) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  QJsonObject plan = StationJson(Port());
  const QString folder = Dir() + "/backup";
  const QString station = WriteStation(plan);
  // Made while the plan is still free of clashes; the restore at the end uses this folder with one
  // file edited.
  ASSERT_EQ(RunCli({"station", "backup", "--station", station, "--dir", folder}).Status, 0);

  // The file puts device 2's side 1 at 2, where device 1's side 2 answers.
  QJsonArray devices = plan["devices"].toArray();
  // Qt's JSON values are copies, so the changed device has to be put back into the array and the
  // array back into the plan. Otherwise the file would be written with the old address 3.
  QJsonObject second = devices[1].toObject();
  second["addrs"] = QJsonArray{2, 4};
  devices[1] = second;
  plan["devices"] = devices;
  // A separate name leaves station.json as it was for the restore below.
  const QString clashing = WriteStation(plan, "clash.json");
  const std::size_t mark = emu.Trace().size();
  const CliRun check = RunCli({"station", "check", "--station", clashing});
  // A clash found by check gives status 1, while the restore that would cause one is refused with
  // 2.
  EXPECT_EQ(check.Status, 1) << check.Err.toStdString();
  EXPECT_TRUE(
      check.Out.contains(QStringLiteral("В файле станции: Сетевой адрес 2 у нескольких рукавов: "
                                        "\"ТРК 1\" рукав 2, \"ТРК 2\" рукав 1\n")))
      << check.Out.toStdString();
  // The device still answers at 3; only the station file says 2, and check shows both.
  EXPECT_TRUE(check.Out.contains(QStringLiteral("3, включен (в файле станции: 2)")))
      << check.Out.toStdString();
  EXPECT_EQ(emu.Trace().size(), mark + 4 * kDevices);  // two statuses a device, and their answers

  // A backup edited onto that address: the restore is refused before anything goes out.
  QFile file(folder + QStringLiteral("/ТРК 2 - 30010.json"));
  // The same QFile is reopened for writing further down, so it is closed in between, and closed
  // again before the restore reads the new text.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject backup = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  QJsonArray hoses = backup["hoses"].toArray();
  QJsonObject side = hoses[0].toObject();
  side["addr"] = 2;
  hoses[0] = side;
  backup["hoses"] = hoses;
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QJsonDocument(backup).toJson());
  file.close();
  const std::size_t before = emu.Trace().size();
  // Here the station file lies outside the backup folder, so --dir has to name it.
  const CliRun restore = RunCli({"station", "restore", "--station", station, "--dir", folder});
  EXPECT_EQ(restore.Status, 2);
  // The refusal covers the whole station: no device gets even a line of report, including those
  // whose backups are in order.
  EXPECT_EQ(restore.Out, "");
  EXPECT_EQ(restore.Err,
            QStringLiteral("Восстановление отменено: после него несколько рукавов отвечали бы на "
                           "один сетевой адрес\nСетевой адрес 2 у нескольких рукавов: \"ТРК 1\" "
                           "рукав 2, \"ТРК 2\" рукав 1\n"));
  EXPECT_EQ(emu.Trace().size(), before);
}

TEST_F(CliStationTest, usageAndFileFaults_sendNothing_andSayWhy) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString station = WriteStation(StationJson(Port()));
  QJsonObject portless = StationJson(Port());
  portless.remove("port");
  const QString noPort = WriteStation(portless, "noport.json");
  const QString bad = Dir() + "/bad.json";
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Both sides share address 1. The file names no port either, yet the expected error is about
    // the address, so the file's contents are checked before the port is asked for.
    f.write(R"({"devices": [{"label": "A", "id": 1, "addrs": [1, 1]}]})");
  }
  struct Case {
    QStringList args;
    QString err;
  };
  // Each case has one fault and its complete error text, so an extra line or a second message
  // fails as well. The diff case finds no backups beside station.json and stops at the first
  // device.
  const std::vector<Case> cases = {
      {{"station", "--station", station},
       "Не указано действие: read, backup, diff, restore, check или add\n"},
      {{"station", "scan", "--station", station},
       "Неизвестное действие: scan (допустимы read, backup, diff, restore, check, add)\n"},
      {{"station", "read", "--station", station, "--id", "5"},
       "Параметр --id не относится к действию station read (см. parmit214-cli station --help)\n"},
      {{"station", "add", "--station", station}, "Не указано название устройства (--label)\n"},
      {{"station", "add", "--station", station, "--label", "ТРК 3/4"},
       "label: недопустимый символ \"/\" (название входит в имя файла копии)\n"},
      {{"station", "read"}, "Не указан файл станции (--station)\n"},
      {{"station", "read", "--station", station, "--dir", Dir()},
       "Параметр --dir не относится к действию station read (см. parmit214-cli station --help)\n"},
      {{"station", "read", "--station", noPort},
       "Не указан COM-порт (--port или \"port\" в файле станции)\n"},
      {{"station", "check", "--station", bad},
       "devices[0].addrs[1]: Введен некорректный сетевой адрес (совпадает с адресом другого "
       "рукава)\n"},
      {{"station", "diff", "--station", station},
       "Резервная копия устройства \"ТРК 1\": Не удается открыть файл \"" + Dir() +
           "/ТРК 1 - 30000.json\": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.Status, 2) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.Err, c.err) << c.args.join(' ').toStdString();
  }
  // Nothing else has run in this test, so an empty trace shows that none of the cases sent a
  // request.
  EXPECT_TRUE(emu.Trace().empty());
  // The port given on the command line stands for the file's.
  const CliRun read = RunCli({"station", "read", "--station", noPort, "--port", Port()});
  EXPECT_EQ(read.Status, 0) << read.Err.toStdString();
}

// A station file grown as devices are read: made by the first, each next one added to it.
TEST_F(CliStationTest, add_makesTheStationFile_andGrowsIt_asDevicesAreRead) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // The file must not exist yet: the first add creates it and is the only one given --port. The
  // second has to take the port from the file.
  const QString station = Dir() + "/new.json";
  const CliRun first = RunCli({"station", "add", "--station", station, "--label", "ТРК 1", "--id",
                               "30000", "--port", Port()});
  ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
  // The addresses were not on the command line; they come from the device that answered to the ID.
  EXPECT_EQ(first.Out, QStringLiteral("Добавлено в станцию: \"ТРК 1\" (ID 30000), рукав 1: адрес "
                                      "1, рукав 2: адрес 2\n"));
  const CliRun second =
      RunCli({"station", "add", "--station", station, "--label", "ТРК 2", "--id", "30010"});
  ASSERT_EQ(second.Status, 0) << second.Err.toStdString();
  // The next add must be refused from the station file alone, before its device is asked anything.
  const std::size_t sent = emu.Trace().size();
  const CliRun again =
      RunCli({"station", "add", "--station", station, "--label", "Снова", "--id", "30011"});
  EXPECT_EQ(emu.Trace().size(), sent);
  EXPECT_EQ(again.Status, 2);
  // ID 30011 would take 30011 and 30012, and the first of them is already side 2 of device 30010.
  // The index 2 is the place the new device would have had.
  EXPECT_EQ(again.Err, QStringLiteral("devices[2].id: ID-номера рукавов (30011, 30012) "
                                      "пересекаются с ID-номерами устройства \"ТРК 2\" (30010, "
                                      "30011)\n"));

  QFile file(station);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
  EXPECT_EQ(saved["port"].toString(), Port());
  const QJsonArray devices = saved["devices"].toArray();
  // The refused device left no entry behind.
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices[1].toObject()["label"].toString(), QStringLiteral("ТРК 2"));
  EXPECT_EQ(devices[1].toObject()["addrs"].toArray(), (QJsonArray{3, 4}));
  // The grown file has to work as a station file for the other actions, port included.
  const CliRun read = RunCli({"station", "read", "--station", station});
  EXPECT_EQ(read.Status, 0) << read.Err.toStdString();
}

// A restore whose device answers one write too late: that device is left partly written, said as
// a stopped write is, with what went out (status 5); with --json-errors, as one object a device.
TEST_F(CliStationLateTest, restoreStoppedPartway_saysWhatWentOut_andEndsWithFive) {
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const QString station = WriteStation(StationJson(Port()));
  const QString folder = Dir() + "/backup";
  // Saves parameter 64 as 2 and 1 before both sides are changed, so the restore has two values to
  // put back.
  ASSERT_EQ(RunCli({"station", "backup", "--station", station, "--dir", folder}).Status, 0);
  const QString none = Dir() + "/none.json";
  {
    QFile f(none);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writing 0 to both sides also keeps the delayed answer unused: the first value 1 goes out
    // only in the restore.
    f.write(R"({"hoses": [{"addr": 5, "mode": 1, "params": [{"code": 64, "value": "0"}]},
                           {"addr": 6, "mode": 1, "params": [{"code": 64, "value": "0"}]}]})");
  }
  ASSERT_EQ(RunCli({"write", "--port", Port(), "--id", "30020", "--from", none}).Status, 0);

  const CliRun restore = RunCli(
      {"station", "restore", "--station", folder + "/station.json", "-t", "300", "--json-errors"});
  EXPECT_EQ(restore.Status, 5) << restore.Err.toStdString();
  // Dropping empty parts removes the one left by the final newline, so the size is the number of
  // failures reported.
  const QStringList errors = restore.Err.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(errors.size(), 1) << restore.Err.toStdString();
  const QJsonObject failure = JsonLine(errors[0]);
  EXPECT_EQ(failure["status"].toInt(), 5);
  EXPECT_TRUE(failure["message"].toString().startsWith(
      QStringLiteral("\"ТРК 3\" (ID 30020): записано не полностью: Устройство не отвечает\n"
                     "Записано: ")))
      << failure["message"].toString().toStdString();
  const QJsonArray account = failure["account"].toArray();
  // Value 2 for side 1 is answered in time. Value 1 for side 2 is not, and it counts as
  // unconfirmed because the device may still have taken it.
  ASSERT_EQ(account.size(), 2) << errors[0].toStdString();
  EXPECT_EQ(account[0].toObject()["state"].toString(), "acknowledged");
  EXPECT_EQ(account[1].toObject()["state"].toString(), "unconfirmed");
  // The stopped device does not end the run; the other seven are still confirmed.
  EXPECT_TRUE(restore.Out.contains(QStringLiteral("Подтверждено устройств: 7 из 8\n")))
      << restore.Out.toStdString();
}
