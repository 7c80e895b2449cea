// The program's windows made in start-up order: settings in, exchanges to the terminal, settings
// out.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "AboutBox.h"
#include "Channel.h"
#include "EmuProcess.h"
#include "ExchangeLog.h"
#include "PortComboBox.h"
#include "Settings.h"
#include "Startup.h"
#include "TerminalWindow.h"

namespace {

// Counts the paint events a widget receives.
struct TPaintCounter : QObject {
  int Count = 0;
  explicit TPaintCounter(QWidget* watched) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

// Stands between the exchange log and the terminal: notes every line logged,
// and how many lines the terminal's box held at that moment.
struct TLineRecorder : ILineSink {
  ILineSink* Next = nullptr;
  QPlainTextEdit* Box = nullptr;
  QStringList Lines;
  QSet<int> BoxBlocksSeen;
  void AppendLine(const std::string& line) override {
    Lines << QString::fromLatin1(line);  // time stamps, marks and hex digits only
    BoxBlocksSeen << Box->document()->blockCount();
    Next->AppendLine(line);
  }
};

}  // namespace

class TestApp : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(FDir.isValid());
    FIni =
        FDir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".conf"));
    SetSettingsStoreFile(FIni);
  }
  void cleanup() { SetSettingsStoreFile(QString()); }

  void startup_loadsSettings_andAttachesTerminal() {
    // Written by hand: within one process QSettings would hand back its own cache.
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nTimeout=250\nEcho=1\n");
    ini.close();

    TEmuProcess emu({"--echo"});
    QVERIFY2(emu.Running(), emu.Error().c_str());
    TApplicationWindows w = CreateApplicationWindows();
    QCOMPARE(w.fMain->Canal().ResponseTimeout(), 250);
    QVERIFY(w.fMain->Canal().EchoSuppression());
    QVERIFY(w.fMain->EchoAction()->isChecked());
    QVERIFY(w.fTerm && !w.fTerm->isVisible());
    QVERIFY(w.AboutBox && !w.AboutBox->isVisible());

    w.fMain->UsePort(QString::fromStdString(emu.SlavePath()));
    w.fMain->show();
    w.fMain->findChild<QPushButton*>(QStringLiteral("bReadAll"))->click();
    QCOMPARE(w.fMain->findChild<QLineEdit*>(QStringLiteral("eID"))->text(),
             QStringLiteral("12345"));

    // Lines arrive while the terminal is hidden; "Терминал" then shows them all.
    const QString log = w.fTerm->findChild<QPlainTextEdit*>(QStringLiteral("mLog"))->toPlainText();
    QVERIFY2(log.contains(QStringLiteral(">> 7F 02 57 28 31 4E 3F 40 03 03 5A")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("<< 7F 02")));
    w.fMain->findChild<QAction*>(QStringLiteral("miTerminal"))->trigger();
    QTRY_VERIFY(w.fTerm->isVisible());
  }

  // The window is painted before the system is asked for its ports; the stored
  // port is chosen once they are listed, and reaches the channel.
  void ports_areListedAfterTheFirstPaint_withTheStoredChoice() {
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nPort=com3\nTimeout=250\n");
    ini.close();

    TApplicationWindows w = CreateApplicationWindows();
    QCOMPARE(w.fMain->Canal().ResponseTimeout(), 250);
    TPortComboBox* ports = w.fMain->PortBox();
    QCOMPARE(ports->count(), 0);
    TPaintCounter paints(w.fMain.get());
    int paintsBeforeListing = -1;
    ports->SetPortSource([&] {
      paintsBeforeListing = paints.Count;
      return QStringList{"COM2", "COM3"};
    });

    w.fMain->show();
    QTRY_COMPARE(ports->currentText(), QStringLiteral("COM3"));
    QVERIFY2(paintsBeforeListing > 0, "the ports were listed before the window was painted");
    QCOMPARE(w.fMain->Canal().PortName(), std::string("COM3"));
  }

  // The terminal shows exactly the lines logged, in order, whether hidden or
  // shown; none of them is laid out while the command runs.
  void terminal_showsTheLinesLogged_afterEachCommand_data() {
    QTest::addColumn<bool>("shown");
    QTest::newRow("hidden") << false;
    QTest::newRow("shown") << true;
  }
  void terminal_showsTheLinesLogged_afterEachCommand() {
    QFETCH(bool, shown);
    TEmuProcess emu({"--garble", "1"});  // one repeated request: an attempt's empty line too
    QVERIFY2(emu.Running(), emu.Error().c_str());
    TApplicationWindows w = CreateApplicationWindows();
    w.fMain->UsePort(QString::fromStdString(emu.SlavePath()));
    auto* box = w.fTerm->findChild<QPlainTextEdit*>(QStringLiteral("mLog"));
    TLineRecorder recorder;
    recorder.Box = box;
    recorder.Next = w.fMain->Canal().Log().TerminalLines();
    w.fMain->Canal().Log().SetTerminalLines(&recorder);
    w.fMain->show();
    if (shown) {
      w.fTerm->Present();
      QVERIFY(QTest::qWaitForWindowExposed(w.fTerm));
    }
    auto* readAll = w.fMain->findChild<QPushButton*>(QStringLiteral("bReadAll"));

    for (int command = 1; command <= 2; ++command) {
      const int before = recorder.Lines.size();
      readAll->click();
      QCOMPARE(w.fMain->StatusText(), QStringLiteral("Конфигурация считана"));
      QVERIFY(recorder.Lines.size() > before);
      QCOMPARE(box->toPlainText(), recorder.Lines.join(QLatin1Char('\n')));
    }
    QCOMPARE(recorder.BoxBlocksSeen.size(), 2);  // one count per command: nothing added meanwhile
    w.fMain->Canal().Log().SetTerminalLines(recorder.Next);
  }

  void shutdown_savesSettings() {
    TEmuProcess emu;
    QVERIFY2(emu.Running(), emu.Error().c_str());
    const QString port = QString::fromStdString(emu.SlavePath());
    {
      TApplicationWindows w = CreateApplicationWindows();
      w.fMain->UsePort(port);
      w.fMain->Canal().SetTimeout(321);
      w.fMain->EchoAction()->trigger();
    }
    QSettings saved(FIni, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("Port")).toString(), port);
    QCOMPARE(saved.value(QStringLiteral("Timeout")).toString(), QStringLiteral("321"));
    QCOMPARE(saved.value(QStringLiteral("Echo")).toString(), QStringLiteral("1"));
  }

 private:
  QTemporaryDir FDir;
  QString FIni;
};

QTEST_MAIN(TestApp)
#include "startup_test.moc"
