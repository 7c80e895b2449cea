// A signal in the middle of a command: the exchange ends soon, the port is closed and usable, and
// the program quits from its event loop with 128 + the signal's number once the command's every
// line is in its log file.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "model/Device.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/WindowBench.h"
#include "ui/ApplicationWindows.h"
#include "ui/MainWindow.h"
#include "ui/Settings.h"
#include "ui/StopOnSignal.h"
#include "ui/WriteReviewDialog.h"

namespace {

// The other side of signalDuringWrite_*, in a process of its own (a process hears a stop signal
// once): the program's windows, wired as the program wires them, with the settings of ini, read
// the device on port, change both hoses' boards and write what the review lists.
int RunWriteChild(const QString& ini, const QString& port) {
  SetSettingsStoreFile(ini);
  ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
  StopOnSignal(*w.Main, [](int status) { QApplication::exit(status); });
  w.Main->UsePort(port);
  w.Main->show();
  MainWindow* main = w.Main.get();
  bool written = false;
  QObject::connect(main, &MainWindow::commandFinished, main, [main, &written] {
    if (written) return;
    written = true;
    main->Model().setData(main->Model().index(rTablo, 1), QStringLiteral("отключено"));
    main->Model().setData(main->Model().index(rTablo, 2), QStringLiteral("2 табло"));
    ModalDriver::When<WriteReviewDialog>([](WriteReviewDialog* review) {
      review->findChild<QPushButton*>(QStringLiteral("writeButton"))->click();
    });
    main->findChild<QPushButton*>(QStringLiteral("writeAllButton"))->click();
  });
  main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
  const int status = QApplication::exec();
  w.Main.reset();  // as the program does: the settings saved, the terminal and its log file closed
  return status;
}

// The log file's lines (UTF-8, CR LF).
QStringList LogFileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("<unreadable>")};
  return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
}

}  // namespace

class StopOnSignalTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qputenv("QT_LOGGING_RULES", "qt.qpa.*=false"); }

  void signalDuringRead_endsTheExchange_closesThePort_quits() {
    // An ID no device has, and a time-out that would hold the window for half a minute.
    WindowBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Id()->setText(QStringLiteral("99999"));
    b.Main.GetChannel().SetTimeout(30000);
    QList<int> quits;
    StopOnSignal(b.Main, [&quits](int status) { quits << status; });

    // The signal comes once the request is on the line, from outside the window's thread.
    std::atomic<bool> sent{false};
    std::thread sender([&] {
      if (b.Emu.WaitForTrace(1, 10000)) sent = kill(getpid(), SIGTERM) == 0;
    });
    QElapsedTimer clock;
    clock.start();
    b.Click("readAllButton");
    const qint64 took = clock.elapsed();
    sender.join();
    QVERIFY(sent);
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Прервано пользователем"));
    QVERIFY(!b.Main.GetChannel().IsOpen());
    QCOMPARE(b.Requests(), std::size_t{1});  // nothing after the stop
    QTRY_COMPARE(quits, QList<int>{128 + SIGTERM});

    // The port is free and keeps working for whoever opens it next.
    Channel next(std::make_unique<NativeSerialPort>());
    next.SetPortName(b.Emu.SlavePath());
    std::string error;
    QVERIFY2(next.Open(error), error.c_str());
    Device dev(next.Transport());
    QCOMPARE(dev.ReadId(), ResultCode::Ok);
    QCOMPARE(dev.Id(), 12345u);
  }

  // The program stopped by a signal in the middle of "Записать все" ends with 128 + N, and only
  // once its log file holds the stop, the status line's account of what went out and every line
  // before.
  void signalDuringWrite_exitsWithTheSignalsStatus_afterTheLogHasEveryLine_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void signalDuringWrite_exitsWithTheSignalsStatus_afterTheLogHasEveryLine() {
    QFETCH(int, sig);
    // Hose 2's boards are answered half a minute late, once hose 1's are written.
    EmuProcess emu({"--latency-for", "O@2:1:30000"});
    QVERIFY2(emu.Running(), emu.Error().c_str());
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("exchange.log"));
    const QString ini = dir.filePath(QStringLiteral("settings.conf"));
    QFile settings(ini);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nTimeout=40000\nLogFile=" + log.toUtf8() + "\n");
    settings.close();

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--write-child"), ini, QString::fromStdString(emu.SlavePath())});
    QVERIFY(child.waitForStarted(10000));
    bool asked = false;
    for (QDeadlineTimer deadline(30000); !asked && !deadline.hasExpired();) {
      const std::vector<EmuEntry> trace = emu.Trace();
      asked = !trace.empty() && trace.back().Rx && trace.back().Text == "O@2";
      if (!asked) emu.WaitForTrace(trace.size() + 1, 100);
    }
    QVERIFY(asked);
    QCOMPARE(kill(static_cast<pid_t>(child.processId()), sig), 0);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 128 + sig);

    const QStringList lines = LogFileLines(log);
    int sent = -1, stopped = -1, told = -1;
    for (int i = 0; i < lines.size(); ++i) {
      if (lines[i].contains(QStringLiteral(" >> ")) &&
          lines[i].endsWith(QStringLiteral("-> 2: O@2")))
        sent = i;
      if (lines[i].endsWith(QStringLiteral(" -- Прервано пользователем"))) stopped = i;
      if (lines[i].endsWith(QStringLiteral(" Прервано пользователем Записано: \"Количество табло "
                                           "на сторону\" рукава 1; отправлено без подтверждения: "
                                           "\"Количество табло на сторону\" рукава 2")))
        told = i;
    }
    QVERIFY2(sent >= 0 && stopped > sent && told > stopped, qPrintable(lines.join('\n')));
    QCOMPARE(lines.last(), QString());  // the last line whole
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 4 && qstrcmp(argv[1], "--write-child") == 0)
    return RunWriteChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  StopOnSignalTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "stop_on_signal_test.moc"
