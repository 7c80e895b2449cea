// The program's windows made in start-up order: settings in, exchanges to the terminal, settings
// out.
#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "link/Channel.h"
#include "link/ExchangeLog.h"
#include "tests/support/EmuProcess.h"
#include "ui/AboutBox.h"
#include "ui/ApplicationWindows.h"
#include "ui/PortComboBox.h"
#include "ui/Settings.h"
#include "ui/TerminalWindow.h"
#include "ui/WideText.h"

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int Count = 0;
  explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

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

    EmuProcess emu({"--echo"});
    QVERIFY2(emu.Running(), emu.Error().c_str());
    ApplicationWindows w = CreateApplicationWindows();
    QCOMPARE(w.Main->GetChannel().ResponseTimeout(), 250);
    QVERIFY(w.Main->GetChannel().EchoSuppression());
    QVERIFY(w.Main->EchoAction()->isChecked());
    QVERIFY(w.Terminal && !w.Terminal->isVisible());
    QVERIFY(w.About && !w.About->isVisible());

    w.Main->UsePort(QString::fromStdString(emu.SlavePath()));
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

    ApplicationWindows w = CreateApplicationWindows();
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

    ApplicationWindows w = CreateApplicationWindows();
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
    EmuProcess emu({"--garble", "1"});  // one repeated request: an attempt's empty line too
    QVERIFY2(emu.Running(), emu.Error().c_str());
    ApplicationWindows w = CreateApplicationWindows();
    w.Main->UsePort(QString::fromStdString(emu.SlavePath()));
    auto* box = w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    LineRecorder recorder;
    recorder.Box = box;
    recorder.Next = w.Main->GetChannel().Log().TerminalLines();
    w.Main->GetChannel().Log().SetTerminalLines(&recorder);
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
    w.Main->GetChannel().Log().SetTerminalLines(recorder.Next);
  }

  // A status message clears itself after 4 s; the terminal keeps it, on one line with its time.
  void statusMessages_goToTheTerminalWithTheirTime() {
    ApplicationWindows w = CreateApplicationWindows();
    auto* box = w.Terminal->findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
    w.Main->ShowError(
        QStringLiteral("Введено некорректное значение параметра\r\nКоличество табло на сторону"));
    w.Main->ShowInfo(QStringLiteral("Конфигурация считана"));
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
    ApplicationWindows w = CreateApplicationWindows();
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
    EmuProcess emu;
    QVERIFY2(emu.Running(), emu.Error().c_str());
    const QString port = QString::fromStdString(emu.SlavePath());
    {
      ApplicationWindows w = CreateApplicationWindows();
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

QTEST_MAIN(TestApp)
#include "application_windows_test.moc"
