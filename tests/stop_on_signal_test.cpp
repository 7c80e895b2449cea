// SIGTERM in the middle of "Считать все": the exchange ends soon, the port is closed and usable,
// the program quits from its event loop.
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "model/Device.h"
#include "tests/support/WindowBench.h"
#include "ui/MainWindow.h"
#include "ui/StopOnSignal.h"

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
    int quits = 0;
    StopOnSignal(b.Main, [&quits] { ++quits; });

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
    QTRY_COMPARE(quits, 1);

    // The port is free and keeps working for whoever opens it next.
    Channel next(std::make_unique<NativeSerialPort>());
    next.SetPortName(b.Emu.SlavePath());
    std::string error;
    QVERIFY2(next.Open(error), error.c_str());
    Device dev(next.Transport());
    QCOMPARE(dev.ReadId(), ResultCode::Ok);
    QCOMPARE(dev.Id(), 12345u);
  }
};

QTEST_MAIN(StopOnSignalTest)
#include "stop_on_signal_test.moc"
