// The program's windows made in start-up order: settings in, exchanges to the terminal, settings
// out; against veldo-emu's line in the test's process, on a pseudo-terminal where a real path
// matters.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "common/LocalTime.h"
#include "common/SystemError.h"
#include "common/TextUtils.h"
#include "link/Channel.h"
#include "link/ExchangeLog.h"
#include "link/NativeSerialPort.h"
#include "protocol/FrameCodec.h"
#include "tests/support/EmuProcess.h"
#include "tests/support/InProcessLine.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/SmallDisk.h"
#include "ui/AboutBox.h"
#include "ui/ApplicationWindows.h"
#include "ui/LineRelay.h"
#include "ui/PortComboBox.h"
#include "ui/RequestBook.h"
#include "ui/RequestDialog.h"
#include "ui/Settings.h"
#include "ui/TerminalWindow.h"
#include "ui/WideText.h"

namespace {

// Stands between the exchange log and the terminal: notes every line logged,
// and how many lines the terminal's box held at that moment.
struct LineRecorder : LineSink {
  LineSink* Next = nullptr;
  QPlainTextEdit* Box = nullptr;
  QStringList Lines;
  QSet<int> BoxBlocksSeen;
  void AppendLine(const std::string& line) override {
    Lines << Wide(line);
    BoxBlocksSeen << Box->document()->blockCount();
    Next->AppendLine(line);
  }
};

// The log file's lines in the system's usual text (UTF-8 here, Windows-1251 on Windows), without
// their CR LF; the last line's end is the file's end.
QStringList LogFileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("<unreadable>")};
  QByteArray bytes = file.readAll();
  if (!bytes.endsWith("\r\n")) return {QStringLiteral("<no line end at the end>")};
  bytes.chop(2);
#ifdef _WIN32
  return Wide(bytes.toStdString()).split(QStringLiteral("\r\n"));
#else
  return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
#endif
}

// The header the log file gets at each start: the date and time, the program, its port and
// settings (those of a first start: the checked write on).
QRegularExpression LogHeader(const QString& port, int timeout = 400) {
  return QRegularExpression(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} -- Parmit214 "
                     "[0-9.]+, порт %1, 4800 бод 7E2, таймаут %2 мс, эхоподавление выкл, "
                     "проверка записи вкл$")
          .arg(QRegularExpression::escape(port))
          .arg(timeout));
}

QString Spoken(QWidget* w) {
  return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}

// Presses what assistive technology offers as the item named item of the menu bar's menu named
// menu, as a screen reader's user would; false when there is none.
bool PressMenuItem(QMainWindow& window, const QString& menu, const QString& item) {
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.menuBar());
  for (int i = 0; bar && i < bar->childCount(); ++i) {
    QAccessibleInterface* entry = bar->child(i);
    if (entry->text(QAccessible::Name) != menu) continue;
    QAccessibleInterface* popup = entry->child(0);
    for (int j = 0; popup && j < popup->childCount(); ++j) {
      QAccessibleInterface* a = popup->child(j);
      if (a->text(QAccessible::Name) != item || !a->actionInterface()) continue;
      a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      return true;
    }
  }
  return false;
}

bool Press(QWidget* button) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  if (!a || !a->actionInterface()) return false;
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  return true;
}

// The bytes of the line as the terminal's hex column shows them.
QString Hex(const std::string& bytes) { return QString::fromStdString(HexDump(bytes)); }

// Types into the request dialog and presses "Отправить"; what the dialog then says, if anything.
QString TypeRequest(RequestDialog* dialog, int address, const QString& command) {
  dialog->findChild<QSpinBox*>(QStringLiteral("requestAddressBox"))->setValue(address);
  dialog->findChild<QLineEdit*>(QStringLiteral("requestCommandEdit"))->setText(command);
  dialog->accept();
  auto* error = dialog->findChild<QLabel*>(QStringLiteral("requestErrorLabel"));
  return error->isVisible() ? Spoken(error) : QString();
}

// The other side of logFile_keepsEveryLineShown_whenTheProgramIsKilled, in a process of its own:
// the program's windows with the settings of ini read the device on port, then print what the
// terminal shows and a mark, and wait to be killed.
int RunLogFileChild(const QString& ini, const QString& port) {
  SetSettingsStoreFile(ini);
  ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
  w.Main->UsePort(port);
  w.Main->show();
  auto* box = w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
  QObject::connect(w.Main.get(), &MainWindow::commandFinished, box, [box] {
    const QByteArray shown = box->toPlainText().toUtf8() + "\n--shown--\n";
    std::fwrite(shown.constData(), 1, static_cast<std::size_t>(shown.size()), stdout);
    std::fflush(stdout);
  });
  w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
  return QApplication::exec();
}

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

    InProcessLine line;
    line.SetEcho(true);
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    QCOMPARE(w.Main->GetChannel().ResponseTimeout(), 250);
    QVERIFY(w.Main->GetChannel().EchoSuppression());
    QVERIFY(w.Main->EchoAction()->isChecked());
    QVERIFY(w.Terminal && !w.Terminal->isVisible());
    // The about box is made when first asked for, and hidden again once closed.
    QVERIFY(!w.About());
    ModalDriver::When<AboutBox>([](AboutBox* box) { box->accept(); });
    w.Main->findChild<QAction*>(QStringLiteral("aboutAction"))->trigger();
    QVERIFY(w.About() && !w.About()->isVisible());

    w.Main->UsePort(QString::fromStdString(line.Name()));
    w.Main->show();
    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(w.Main->findChild<QLineEdit*>(QStringLiteral("idEdit"))->text(),
             QStringLiteral("12345"));

    // Lines arrive while the terminal is hidden; "Терминал" then shows them all.
    const QString log =
        w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText();
    QVERIFY2(log.contains(QStringLiteral(">> 7F 02 57 28 31 4E 3F 40 03 03 5A")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("<< 7F 02")));
    w.Main->findChild<QAction*>(QStringLiteral("terminalAction"))->trigger();
    QTRY_VERIFY(w.Terminal->isVisible());
  }

  // The window is painted before the system is asked for its ports; the stored
  // port is chosen once they are listed, and reaches the channel.
  void ports_areListedAfterTheFirstPaint_withTheStoredChoice() {
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nPort=com3\nTimeout=250\n");
    ini.close();

    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    QCOMPARE(w.Main->GetChannel().ResponseTimeout(), 250);
    PortComboBox* ports = w.Main->PortBox();
    QCOMPARE(ports->count(), 0);
    PaintCounter paints(w.Main.get());
    int paintsBeforeListing = -1;
    ports->SetPortSource([&] {
      paintsBeforeListing = paints.Count;
      return QStringList{"COM2", "COM3"};
    });

    w.Main->show();
    QTRY_COMPARE(ports->currentText(), QStringLiteral("COM3"));
    QVERIFY2(paintsBeforeListing > 0, "the ports were listed before the window was painted");
    QCOMPARE(w.Main->GetChannel().PortName(), std::string("COM3"));
  }

  // A port given once by a name the system does not list (here the emulator's terminal) is the
  // choice at the next start while it exists.
  void storedPortNotListed_isSelectedAtStart() {
#ifdef Q_OS_WIN
    QSKIP("Windows: the registry's list is every port there is; a stored name it lacks is gone");
#endif
    EmuProcess emu;
    QVERIFY2(emu.Running(), emu.Error().c_str());
    const QString port = QString::fromStdString(emu.SlavePath());
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nPort=" + port.toUtf8() + "\n");
    ini.close();

    ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
    w.Main->PortBox()->SetPortSource([] { return QStringList{"ttyS0"}; });
    w.Main->show();
    QTRY_COMPARE(w.Main->PortBox()->currentText(), port);
    QCOMPARE(w.Main->GetChannel().PortName(), port.toStdString());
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
    InProcessLine line(emu::Faults{.Garble = 1});  // one repeated request: an attempt's empty line
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->UsePort(QString::fromStdString(line.Name()));
    auto* box = w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    LineRecorder recorder;
    recorder.Box = box;
    recorder.Next = w.Main->LogLines().Target();
    w.Main->LogLines().SetTarget(&recorder);
    w.Main->show();
    if (shown) {
      w.Terminal->Present();
      QVERIFY(QTest::qWaitForWindowExposed(w.Terminal));
    }
    auto* readAll = w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"));

    for (int command = 1; command <= 2; ++command) {
      const int before = recorder.Lines.size();
      QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
      readAll->click();
      QVERIFY(finished.wait(30000));
      QCOMPARE(w.Main->StatusText(), QStringLiteral("Конфигурация считана"));
      QVERIFY(recorder.Lines.size() > before);
      QCOMPARE(box->toPlainText(), recorder.Lines.join(QLatin1Char('\n')));
    }
    QCOMPARE(recorder.BoxBlocksSeen.size(), 2);  // one count per command: nothing added meanwhile
    w.Main->LogLines().SetTarget(recorder.Next);
  }

  // A garbled answer repeated and a silent side, as the terminal tells them: the lines between the
  // frames and the counts.
  void faultyRun_linesBetweenFramesAndCounts() {
    // A second device that never answers.
    const std::string config = R"({"devices": [
      {"id": 12345, "version": "123", "sides": [
        {"address": 1, "mode": 1, "counters": [1234567, 150], "params": {"64": "2"}},
        {"address": 2, "mode": 1, "counters": [250000, 5], "params": {"64": "1"}}]},
      {"id": 22222, "version": "123", "sides": [
        {"address": 3, "mode": 1, "counters": [1, 2], "params": {"64": "1"}},
        {"address": 4, "mode": 1, "counters": [3, 4], "params": {"64": "1"}}]}]})";
    InProcessLine line(emu::Faults{.Garble = 1, .SilentIds = {22222}}, config);
    QVERIFY2(line.Running(), line.Error().c_str());
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->UsePort(QString::fromStdString(line.Name()));
    w.Main->GetChannel().SetTimeout(150);
    w.Main->show();
    auto* idEdit = w.Main->findChild<QLineEdit*>(QStringLiteral("idEdit"));
    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    idEdit->setText(QStringLiteral("12345"));
    w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(w.Main->StatusText(), QStringLiteral("Конфигурация считана"));
    idEdit->setText(QStringLiteral("22222"));
    w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(w.Main->StatusText(), QStringLiteral("Устройство не отвечает"));

    const QString log =
        w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText();
    for (const QString& expected :
         {QStringLiteral("-> 0: ]12345000"),
          QStringLiteral(" -- неверная контрольная сумма, попытка 1 из 3"),
          QStringLiteral(" -- повтор запроса"), QStringLiteral("<- 0011"),
          QStringLiteral("-> 0: ]22222000"),
          QStringLiteral(" -- нет ответа за 150 мс, запрос не повторяется")})
      QVERIFY2(log.contains(expected), qPrintable(expected + "\n" + log));
    // Every request the device saw is one exchange or a repeat.
    int received = 0;
    for (const EmuEntry& e : line.Trace()) received += e.Rx ? 1 : 0;
    const ExchangeCounts& counts = w.Terminal->Counts();
    QCOMPARE(counts.Requests + counts.Repeats, received);
    // The answers' times since the last "Очистить" close the line.
    QCOMPARE(Spoken(w.Terminal->findChild<QLabel*>(QStringLiteral("countsLabel"))),
             QStringLiteral("Запросов: %1, ответов: %2, нет ответа: 1, некорректных: 0, повторов: "
                            "1; время ответа мин/сред/макс: %3/%4/%5 мс")
                 .arg(counts.Requests)
                 .arg(counts.Requests - 1)
                 .arg(counts.AnswerMsMin)
                 .arg((counts.AnswerMsSum + counts.TimedAnswers / 2) / counts.TimedAnswers)
                 .arg(counts.AnswerMsMax));
    QCOMPARE(counts.TimedAnswers, counts.Requests - 1);
  }

  // A stop in the middle of an exchange has a line of its own.
  void stoppedExchange_saysSo() {
    InProcessLine line;
    line.SetLatency(3000);
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->UsePort(QString::fromStdString(line.Name()));
    w.Main->GetChannel().SetTimeout(10000);
    w.Main->show();
    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
    QVERIFY(line.WaitForTrace(1));
    w.Main->StopCommand();
    QVERIFY(finished.wait(30000));
    const QStringList lines =
        w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText().split('\n');
    QVERIFY2(lines.filter(QStringLiteral(" -- Прервано пользователем")).size() == 1,
             qPrintable(lines.join('\n')));
  }

  // Typed by hand: exactly the framed request reaches the line, once, and the answer shows decoded;
  // a text that cannot be framed is refused in the dialog and never reaches the line.
  void handTypedRequest_framedAndSent_refusedTextSendsNothing() {
    InProcessLine line;
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->UsePort(QString::fromStdString(line.Name()));
    w.Main->show();
    QString refusal;
    QString note;
    QStringList fields;
    ModalDriver::When<RequestDialog>([&](RequestDialog* dialog) {
      note = Spoken(dialog->findChild<QLabel*>(QStringLiteral("requestNote")));
      fields << Spoken(dialog->findChild<QSpinBox*>(QStringLiteral("requestAddressBox")))
             << Spoken(dialog->findChild<QLineEdit*>(QStringLiteral("requestCommandEdit")));
      refusal = TypeRequest(dialog, 1, QStringLiteral("NЖ"));
      if (dialog->isVisible()) TypeRequest(dialog, 1, QStringLiteral("N@"));
    });
    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    w.Terminal->AskRequest();
    QCOMPARE(refusal,
             QStringLiteral(
                 "Символ 'Ж' не передается в запросе (допустимы символы с кодами от 32 до 126)"));
    QVERIFY(note.contains(QStringLiteral("проверки таблицы к нему не применяются")));
    // The fields are named by their labels, as a screen reader announces them.
    QCOMPARE(fields,
             QStringList({QStringLiteral("Сетевой адрес (0-255):"), QStringLiteral("Команда:")}));
    QVERIFY(finished.wait(30000));

    QVERIFY(line.WaitForTrace(2));
    const std::vector<EmuEntry> trace = line.Trace();
    QCOMPARE(trace.size(), std::size_t{2});
    QVERIFY(trace[0].Rx);
    QCOMPARE(QByteArray::fromStdString(trace[0].Bytes),
             QByteArray::fromStdString(BuildFrame("N@", 1)));
    QCOMPARE(trace[0].Kind, std::string("request"));
    const QString answer = QString::fromStdString(trace[1].Text);
    const QString log =
        w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("   -> 1: N@")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("   <- ") + answer), qPrintable(log));
    QCOMPARE(w.Main->StatusText(), QStringLiteral("Ответ: ") + answer);
  }

  // The choice is in the settings as soon as it is made, and the next start writes to the file
  // again with the item checked, after a header of its own.
  void logFileChoice_storedWhenMade_andCheckedAtTheNextStart() {
    const QString path = FDir.filePath(QStringLiteral("exchange.txt"));
    {
      ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
      QAction* item = w.Main->findChild<QAction*>(QStringLiteral("logFileAction"));
      QCOMPARE(item->text(), QStringLiteral("&Записывать обмен в файл..."));
      QVERIFY(!item->isChecked());
      w.Terminal->SetLogFileQuery([&path](const QString&) { return path; });
      item->trigger();
      QVERIFY(item->isChecked());
      QCOMPARE(QSettings(FIni, QSettings::IniFormat).value(QStringLiteral("LogFile")).toString(),
               path);
      w.Main->GetChannel().Log().AddLine("first run");
    }
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    QAction* item = w.Main->findChild<QAction*>(QStringLiteral("logFileAction"));
    QVERIFY(item->isChecked());
    w.Main->GetChannel().Log().AddLine("second run");
    const QStringList lines = LogFileLines(path);
    QCOMPARE(lines.size(), 4);
    for (int i : {0, 2})
      QVERIFY2(LogHeader(QStringLiteral("не выбран")).match(lines[i]).hasMatch(),
               qPrintable(lines[i]));
    QCOMPARE(lines[1], QStringLiteral("first run"));
    QCOMPARE(lines[3], QStringLiteral("second run"));
    item->trigger();  // off
    QVERIFY(!item->isChecked());
    QVERIFY(!QSettings(FIni, QSettings::IniFormat).contains(QStringLiteral("LogFile")));
  }

  // The disk fills up while the program logs: the line it could not take whole is not in the file
  // at all, the warning gives the system's reason, the item is no longer checked, and the choice
  // stays stored; the next start tries the file again and says so when it still cannot.
  void logFile_onAFullDisk_keepsWholeLinesAndTheChoice_andTheNextStartSaysSo() {
    SmallDisk disk(8);
    if (!disk.Mounted()) QSKIP(disk.Why().c_str());
    const QString path = QString::fromStdString(disk.File("exchange.txt"));
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nLogFile=" + path.toUtf8() + "\n");
    ini.close();
    const QString full = QStringLiteral("Не удалось записать обмен в файл:\r\n") +
                         QString::fromStdString(SystemErrorText(ENOSPC));
    QStringList warnings;
    const auto catchWarning = [&warnings] {
      return ModalDriver::When<QMessageBox>([&warnings](QMessageBox* box) {
        warnings << box->text();
        box->accept();
      });
    };
    QByteArray whole;
    {
      ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
      QAction* item = w.Main->findChild<QAction*>(QStringLiteral("logFileAction"));
      QVERIFY(item->isChecked());
      ExchangeLog& log = w.Main->GetChannel().Log();
      log.AddLine(TimeStamp(LocalTimeNow()) + " >> 7F 02 21 5E 36 49 03 03 54");
      QVERIFY(disk.Fill());
      QPointer<ModalDriver> driver = catchWarning();
      log.AddLine(TimeStamp(LocalTimeNow()) + " << " + std::string(3 * SmallDisk::kPage, '3'));
      QTRY_COMPARE(warnings, QStringList{full});
      ModalDriver::Cancel(driver);
      QVERIFY(!item->isChecked());
      QCOMPARE(LogFileLines(path).size(), 2);  // the header and the first line, whole
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      whole = file.readAll();
    }
    QCOMPARE(QSettings(FIni, QSettings::IniFormat).value(QStringLiteral("LogFile")).toString(),
             path);
    // Not even the room left in the file's last page: empty lines until the disk takes no more.
    QFile pad(path);
    QVERIFY(pad.open(QIODevice::Append | QIODevice::Unbuffered));
    while (pad.write("\n", 1) == 1) {
    }
    pad.close();

    warnings.clear();
    QPointer<ModalDriver> driver = catchWarning();
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    QAction* item = w.Main->findChild<QAction*>(QStringLiteral("logFileAction"));
    QTRY_COMPARE(warnings, QStringList{full});
    ModalDriver::Cancel(driver);
    QVERIFY(!item->isChecked());
    QCOMPARE(QSettings(FIni, QSettings::IniFormat).value(QStringLiteral("LogFile")).toString(),
             path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith(whole));
  }

  // Killed outright (SIGKILL) after a read with a repeat, the program leaves in its log file every
  // line its terminal showed, each with its date, after the header that names the port.
  void logFile_keepsEveryLineShown_whenTheProgramIsKilled() {
    EmuProcess emu({"--garble", "1"});
    QVERIFY2(emu.Running(), emu.Error().c_str());
    const QString path = FDir.filePath(QStringLiteral("killed.txt"));
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nTimeout=150\nLogFile=" + path.toUtf8() + "\n");
    ini.close();

    const QString firstDay = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--log-file-child"), FIni,
                                                          QString::fromStdString(emu.SlavePath())});
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!out.contains("\n--shown--\n") && !deadline.hasExpired() &&
           child.state() != QProcess::NotRunning) {
      child.waitForReadyRead(100);
      out += child.readAllStandardOutput();
      out.replace("\r\n", "\n");  // Windows' console text
    }
    QVERIFY2(out.contains("\n--shown--\n"), out.constData());
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString lastDay = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    const QStringList shown =
        QString::fromUtf8(out.left(out.indexOf("\n--shown--\n"))).split(QLatin1Char('\n'));
    QVERIFY(shown.filter(QStringLiteral(" -- повтор запроса")).size() == 1);
    const QStringList written = LogFileLines(path);
    QCOMPARE(written.size(), shown.size() + 1);
    QVERIFY2(LogHeader(QString::fromStdString(emu.SlavePath()), 150).match(written[0]).hasMatch(),
             qPrintable(written[0]));
    for (int i = 0; i < shown.size(); ++i) {
      const QString& line = written[i + 1];
      if (shown[i].isEmpty()) {
        QCOMPARE(line, QString());
        continue;
      }
      QVERIFY2(line.startsWith(firstDay + ' ') || line.startsWith(lastDay + ' '), qPrintable(line));
      QCOMPARE(line.mid(11), shown[i]);
    }
  }

  // "Монитор линии" pressed from outside against the emulator as the station's controller: every
  // frame of its trace reaches the terminal and the log file in order, on the terminal's lines,
  // each answer paired, its garbled, cut and silent answers counted per address as the trace
  // gives them; "Прервать" ends it, and nothing is ever sent.
  void monitor_drivenFromOutside_listsEveryFrameOfTheStation_andSendsNothing() {
    const char* const twoDevices = R"({"devices": [
      {"id": 12345, "version": "123", "sides": [
        {"address": 1, "mode": 1, "counters": [1234567, 150]},
        {"address": 2, "mode": 1, "counters": [250000, 5]}]},
      {"id": 22222, "version": "123", "sides": [
        {"address": 3, "mode": 1, "counters": [1, 2]},
        {"address": 4, "mode": 1, "counters": [3, 4]}]}]})";
    EmuProcess station({"--master-poll", "20", "--latency", "5", "--garble", "2", "--partial", "1",
                        "--silent-id", "22222"},
                       twoDevices);
    QVERIFY2(station.Running(), station.Error().c_str());
    const QString path = FDir.filePath(QStringLiteral("monitor.txt"));
    QFile ini(FIni);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nLogFile=" + path.toUtf8() + "\n");
    ini.close();
    QAccessible::setActive(true);
    ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
    w.Main->UsePort(QString::fromStdString(station.SlavePath()));
    w.Main->show();
    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    QVERIFY(PressMenuItem(*w.Main, QStringLiteral("Сервис"), QStringLiteral("Монитор линии")));
    QVERIFY(w.Main->IsBusy());
    QTRY_VERIFY(w.Terminal->isVisible());
    // The counts per address as they come: the silent device's too, after three rounds of eight.
    auto* counts = w.Terminal->findChild<QLabel*>(QStringLiteral("monitorCountsLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(Spoken(counts).contains(QStringLiteral("Адрес 4: запросов 3")), 20000);
    QVERIFY(Press(w.Main->findChild<QPushButton*>(QStringLiteral("stopButton"))));
    QVERIFY(finished.wait(10000));
    QAccessible::setActive(false);

    const QStringList lines =
        w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText().split('\n');
    // The frames' lines: the mark, the hex, what it means.
    const QRegularExpression frameLine(QStringLiteral(
        "^\\d\\d:\\d\\d:\\d\\d:\\d{3} [ +\\d]{6,}(?: мс)? (>>|<<|\\?\\?) ([0-9A-F ]+?)   [-<]"));
    const QRegularExpression none(QStringLiteral(" -- нет ответа на запрос к адресу (\\d+)$"));
    struct Heard {
      QString mark, hex;
      int silentAddress = -1;
    };
    std::vector<Heard> heard;
    for (const QString& line : lines) {
      if (const auto m = frameLine.match(line); m.hasMatch())
        heard.push_back({m.captured(1), m.captured(2)});
      else if (const auto n = none.match(line); n.hasMatch())
        heard.push_back({QString(), QString(), n.captured(1).toInt()});
    }
    std::size_t frames = 0;
    for (const Heard& h : heard) frames += h.silentAddress < 0;
    QVERIFY(station.WaitForTrace(frames));
    const std::vector<EmuEntry> trace = station.Trace();
    std::map<int, std::array<int, 4>> expected;  // requests, answers, no answer, garbled
    std::size_t at = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
      if (heard[i].silentAddress >= 0) continue;
      QVERIFY(at < trace.size());
      const EmuEntry& e = trace[at++];
      QCOMPARE(heard[i].hex, Hex(e.Bytes));
      if (e.Rx) {
        QVERIFY(e.Polled);  // nothing reached the line from the window
        QCOMPARE(heard[i].mark, QStringLiteral(">>"));
        ++expected[e.Addr][0];
        if ((at >= trace.size() || trace[at].Rx) && at < frames) {
          QVERIFY(i + 1 < heard.size());
          QCOMPARE(heard[i + 1].silentAddress, e.Addr);
          ++expected[e.Addr][2];
        }
      } else {
        QCOMPARE(heard[i].mark, QStringLiteral("<<"));  // paired with its request
        ++expected[e.Addr][e.Fault.empty() ? 1 : 3];
      }
    }
    QCOMPARE(expected[0][3] + expected[1][3], 3);
    QStringList wanted;
    for (const auto& [address, c] : expected)
      wanted << QStringLiteral("Адрес %1: запросов %2, ответов %3, нет ответа %4, искаженных %5")
                    .arg(address)
                    .arg(c[0])
                    .arg(c[1])
                    .arg(c[2])
                    .arg(c[3]);
    QStringList shown;
    for (const QString& line : Spoken(counts).split('\n'))
      shown << line.section(QStringLiteral(", время ответа"), 0, 0);
    QCOMPARE(shown, wanted);
    QCOMPARE(w.Main->StatusText(),
             QStringLiteral("Монитор линии остановлен, кадров: %1").arg(heard.size()));
    // The log file holds the same lines, each with its date, after its header.
    const QStringList written = LogFileLines(path);
    QCOMPARE(written.size(), lines.size() + 1);
    for (int i = 0; i < lines.size(); ++i)
      QCOMPARE(lines[i].isEmpty() ? QString() : written[i + 1].mid(11), lines[i]);
  }

  // A failure's message in the terminal, and what to do about it on the line below.
  void failure_hasItsHintInTheTerminal() {
    InProcessLine line(emu::Faults{.SilentIds = {12345}});
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->UsePort(QString::fromStdString(line.Name()));
    w.Main->GetChannel().SetTimeout(100);
    w.Main->show();
    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    w.Main->findChild<QPushButton*>(QStringLiteral("readIdButton"))->click();
    QVERIFY(finished.wait(30000));
    const QStringList lines =
        w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText().split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines[lines.size() - 2].mid(13), QStringLiteral("Устройство не отвечает"));
    QCOMPARE(lines.last().mid(13),
             QStringLiteral("-- Проверьте ID-номер и сетевой адрес устройства, провода A и B "
                            "линии (не перепутаны ли они) и таймаут ожидания ответа"));
  }

  // "Отправить запрос..." offers the requests sent, the last first, and the ones saved by name;
  // both stay in the settings for the next start.
  void handTypedRequests_keptAndSaved_forTheNextStart() {
    InProcessLine line;
    const auto send = [&line](ApplicationWindows& w, int address, const QString& command) {
      ModalDriver::When<RequestDialog>(
          [&](RequestDialog* dialog) { TypeRequest(dialog, address, command); });
      QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
      w.Terminal->AskRequest();
      QVERIFY(finished.wait(30000));
      (void)line;
    };
    {
      ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
      w.Main->UsePort(QString::fromStdString(line.Name()));
      w.Main->show();
      send(w, 1, QStringLiteral("N@"));
      send(w, 2, QStringLiteral("6"));
      send(w, 1, QStringLiteral("N@"));  // again: first once more, not twice
      // Saved under a name, from the dialog, whether or not it is sent.
      ModalDriver::When<RequestDialog>([](RequestDialog* dialog) {
        dialog->findChild<QSpinBox*>(QStringLiteral("requestAddressBox"))->setValue(2);
        dialog->findChild<QLineEdit*>(QStringLiteral("requestCommandEdit"))
            ->setText(QStringLiteral("NC"));
        dialog->SetNameQuery([] { return QStringLiteral("Версия ПО, рукав 2"); });
        dialog->findChild<QPushButton*>(QStringLiteral("requestSaveButton"))->click();
        dialog->reject();
      });
      w.Terminal->AskRequest();
    }
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->UsePort(QString::fromStdString(line.Name()));
    w.Main->show();
    QStringList recent;
    QStringList saved;
    QString taken;
    ModalDriver::When<RequestDialog>([&](RequestDialog* dialog) {
      auto* recentBox = dialog->findChild<QComboBox*>(QStringLiteral("requestRecentBox"));
      auto* savedBox = dialog->findChild<QComboBox*>(QStringLiteral("requestSavedBox"));
      for (int i = 1; i < recentBox->count(); ++i) recent << recentBox->itemText(i);
      for (int i = 1; i < savedBox->count(); ++i) saved << savedBox->itemText(i);
      // Chosen, a saved request fills the fields; sent, it joins the recent ones.
      savedBox->setCurrentIndex(1);
      emit savedBox->activated(1);
      taken = dialog->findChild<QLineEdit*>(QStringLiteral("requestCommandEdit"))->text();
      dialog->accept();
    });
    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    w.Terminal->AskRequest();
    QVERIFY(finished.wait(30000));
    QCOMPARE(recent, QStringList({"1: N@", "2: 6"}));
    QCOMPARE(saved, QStringList({"Версия ПО, рукав 2 (2: NC)"}));
    QCOMPARE(taken, QStringLiteral("NC"));
    QCOMPARE(line.Trace().back().Addr, 2);
    QCOMPARE(LoadRequestBook().Recent().front(), (TypedRequest{2, QStringLiteral("NC")}));
  }

  // A status message clears itself after 4 s; the terminal keeps it, on one line with its time.
  void statusMessages_goToTheTerminalWithTheirTime() {
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    auto* box = w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    w.Main->ShowStatus(
        QStringLiteral("Введено некорректное значение параметра\r\nКоличество табло на сторону"));
    w.Main->ShowStatus(QStringLiteral("Конфигурация считана"));
    w.Main->ClearStatus();
    const QStringList lines = box->toPlainText().split('\n');
    QCOMPARE(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d "));
    QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QCOMPARE(lines[0].mid(13), QStringLiteral("Введено некорректное значение параметра Количество "
                                              "табло на сторону"));
    QCOMPARE(lines[1].mid(13), QStringLiteral("Конфигурация считана"));
  }

  // Qt's own dialogs, buttons and context menus speak Russian once the windows are made.
  void qtTexts_areRussian() {
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    const auto heard = [](QObject* o) {
      return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
    };
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Cancel);
    QStringList buttons;
    for (QAbstractButton* b : box.buttons()) buttons << heard(b);
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Отмена", "Сохранить"}));

    QFileDialog files(w.Main.get());
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    QCOMPARE(heard(files.findChild<QLabel*>(QStringLiteral("fileNameLabel"))),
             QStringLiteral("Имя файла:"));
    QCOMPARE(QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg("12345.json"),
             QStringLiteral("12345.json уже существует.\nЗаменить его?"));

    // Popup menus are not in the accessibility tree: their items' texts are what is read.
    std::unique_ptr<QMenu> menu(
        w.Main->findChild<QLineEdit*>(QStringLiteral("idEdit"))->createStandardContextMenu());
    QStringList items;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) items << a->text().section(QLatin1Char('\t'), 0, 0).remove('&');
    QVERIFY2(
        items.contains(QStringLiteral("Копировать")) && items.contains(QStringLiteral("Вставить")),
        qPrintable(items.join(", ")));
  }

  void shutdown_savesSettings() {
    InProcessLine line;
    const QString port = QString::fromStdString(line.Name());
    {
      ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
      w.Main->UsePort(port);
      w.Main->GetChannel().SetTimeout(321);
      w.Main->EchoAction()->trigger();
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

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 4 && qstrcmp(argv[1], "--log-file-child") == 0)
    return RunLogFileChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  TestApp test;
  return QTest::qExec(&test, argc, argv);
}
#include "application_windows_test.moc"
