// The main window's "Считать все" and "Записать все" against veldo-emu, the same on Linux and, in
// the Windows build, under Wine through a COM port linked to the emulator's terminal.
#include <QLineEdit>
#include <QSettings>
#include <QtTest>
#include <memory>

#include "link/Channel.h"
#include "tests/support/WindowBench.h"
#include "ui/MainWindow.h"
#include "ui/ParamModel.h"
#include "ui/Settings.h"

class WindowE2eTest : public QObject {
  Q_OBJECT

 private slots:
  // Linux: a store of the test's own, never the operator's; under Wine the registry of the build's
  // own prefix, which the test's CTest wrapper then queries.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void readAllThenWriteAll_sendTheDevicesRequests() {
    WindowBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    // A port under Wine answers later than a pseudo-terminal opened directly.
    b.Main.GetChannel().SetTimeout(1000);

    b.Click("readAllButton");
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
    QCOMPARE(b.Id()->text(), QStringLiteral("12345"));
    QCOMPARE(b.Version()->text(), QStringLiteral("1.23"));
    QCOMPARE(b.Column(1), kHose1);
    QCOMPARE(b.Column(2), kHose2);
    // "<address> <command>": the ID at address 0, side 1's address by its ID and the version
    // there, then each side by its ID and at its address: status, counters ("6"), parameters;
    // "@" is parameter 64, "C" the version (67), "2" the mode (50).
    const QStringList read{"0 W1?", "0 ]12345000", "1 NC", "0 ]12345000", "1 6",
                           "1 N@",  "0 ]12346000", "2 6",  "2 N@"};
    QCOMPARE(b.RequestTexts(), read);

    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("2 табло")));
    b.WriteAll();
    QCOMPARE(b.Main.StatusText(),
             QStringLiteral("Конфигурация записана: записано значений: 1 (без проверки)"));
    qInfo("requests: %s", qPrintable(b.RequestTexts().join(QStringLiteral(" | "))));
    // The edit alone, after the review.
    const QStringList written{"2 O@2"};
    QCOMPARE(b.RequestTexts().mid(read.size()), written);

    // What the window keeps between runs, in the platform's store.
    QVERIFY(SaveSettings(b.Main.PortBox(), b.Main.GetChannel(), b.Main.VerifyAction()));
    const std::unique_ptr<QSettings> store = CreateSettingsStore();
    QCOMPARE(store->value(QStringLiteral("Port")).toString(),
             QString::fromStdString(b.Emu.SlavePath()));
  }
};

QTEST_MAIN(WindowE2eTest)
#include "window_e2e_test.moc"
