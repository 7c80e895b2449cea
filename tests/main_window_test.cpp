// The main window against veldo-emu's line in the test's process (and on a pseudo-terminal where
// the system's port matters): commands, status line, port list, start and end.
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "tests/support/EmuProcess.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/WindowBench.h"
#include "ui/MainWindow.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/PortComboBox.h"
#include "ui/ScanDialog.h"
#include "ui/StatusLine.h"
#include "ui/WideText.h"

using Bench = InProcessBench;

Q_DECLARE_METATYPE(emu::Faults)

namespace {

// The port's failure names the system's number in the system's own words.
#ifdef _WIN32
const QString kErrorCodeWords = QStringLiteral("win error code");
#else
const QString kErrorCodeWords = QStringLiteral("код ошибки");
#endif

// What assistive technology is told while it lives: the accessible name of the
// watched object at each of its name changes. Turns Qt's accessibility layer on
// (offscreen there is no screen reader to do it) and off again.
class AccessibilityEvents {
 public:
  explicit AccessibilityEvents(QObject* watched) {
    Watched() = watched;
    Names().clear();
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!platform) qFatal("no accessibility on this platform");
    platform->setActive(true);
    QAccessible::installUpdateHandler(&Record);
  }
  ~AccessibilityEvents() {
    QAccessible::installUpdateHandler(nullptr);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    Watched() = nullptr;
  }
  AccessibilityEvents(const AccessibilityEvents&) = delete;
  AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

  static QStringList& Names() {
    static QStringList names;
    return names;
  }

 private:
  static QObject*& Watched() {
    static QObject* watched = nullptr;
    return watched;
  }
  static void Record(QAccessibleEvent* event) {
    if (event->type() != QAccessible::NameChanged || event->object() != Watched()) return;
    Names() << QAccessible::queryAccessibleInterface(Watched())->text(QAccessible::Name);
  }
};

// What a screen reader gets of a widget.
QString Heard(QWidget* w, QAccessible::Text text = QAccessible::Name) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(text) : QStringLiteral("<no interface>");
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qputenv("QT_LOGGING_RULES", "qt.qpa.*=false"); }

  void controls_carryTheirNamesTextsAndHints() {
    MainWindow w(InProcessLine::NewPort());
    QCOMPARE(w.windowTitle(), QStringLiteral("Настройка \"Велдо 372-4\""));
    // The system's UI font, not a named family a system may lack.
    QCOMPARE(w.font().family(), QApplication::font().family());
    QCOMPARE(w.font().pixelSize(), 11);
    struct Case {
      const char* name;
      QString text;
      QString hint;
    };
    const Case buttons[] = {
        {"readIdButton", "С&читать",
         "Чтение ID-номера устройства (только в случае 1 подключенного устройства)"},
        {"readAllButton", "Считать &все", "Считать конфигурацию устройства"},
        {"writeAllButton", "&Записать все", "Записать конфигурацию в устройство"},
    };
    for (const Case& c : buttons) {
      auto* b = w.findChild<QPushButton*>(c.name);
      QVERIFY2(b, c.name);
      QCOMPARE(b->text(), c.text);
      QCOMPARE(b->toolTip(), c.hint);
    }
    QCOMPARE(w.findChild<QComboBox*>("portBox")->toolTip(), QStringLiteral("Выбор COM-порта"));
    QCOMPARE(w.findChild<QToolButton*>("portSettingsButton")->toolTip(),
             QStringLiteral("Настройки COM-порта"));
    QVERIFY(!w.findChild<QToolButton*>("portSettingsButton")->icon().isNull());
    QCOMPARE(
        w.findChild<QLineEdit*>("idEdit")->toolTip(),
        QStringLiteral(
            "При подключении нескольких устройств в линии необходимо указать ID-номер вручную"));
    QVERIFY(w.findChild<QLineEdit*>("versionEdit")->isReadOnly());

    // Screen readers and UI automation find the fields by name.
    for (const char* name : {"idEdit", "versionEdit", "grid", "statusBar"})
      QVERIFY2(!w.findChild<QWidget*>(name)->accessibleName().isEmpty(), name);
    // The status label's name is the message it shows.
    QVERIFY(w.findChild<QLabel*>("statusLabel")->accessibleName().isEmpty());

    struct Item {
      const char* name;
      QString text;
    };
    const Item items[] = {{"exitAction", "&Выход"},
                          {"timeoutAction", "&Таймаут ожидания ответа..."},
                          {"echoAction", "&Эхоподавление"},
                          {"terminalAction", "Т&ерминал"},
                          {"aboutAction", "&О программе"}};
    for (const Item& i : items) {
      auto* a = w.findChild<QAction*>(i.name);
      QVERIFY2(a, i.name);
      QCOMPARE(a->text(), i.text);
    }
    QCOMPARE(w.findChild<QAction*>("terminalAction")->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+T")));
    QVERIFY(w.findChild<QAction*>("echoAction")->isCheckable());
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, QStringList({"&Файл", "&Сервис", "С&правка"}));

    // Never smaller than 600 x 270.
    w.show();
    w.resize(300, 100);
    QVERIFY(w.width() >= 600);
    QVERIFY(w.height() >= 270);
  }

  // What a screen reader says of the menus: each item by its name, with its key (a shortcut, or
  // Alt and its letter), the letters distinct within the bar and within each menu.
  void menus_haveDistinctMnemonicsAndShowTheirShortcuts() {
    MainWindow w(InProcessLine::NewPort());
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.menuBar());
    QVERIFY(bar);
    QStringList menus;
    QStringList menuKeys;
    QStringList entries;  // "menu/item key"
    for (int i = 0; i < bar->childCount(); ++i) {
      QAccessibleInterface* menu = bar->child(i);
      menus << menu->text(QAccessible::Name);
      menuKeys << menu->text(QAccessible::Accelerator);
      // A menu bar item holds its menu, which holds the items.
      QAccessibleInterface* popup = menu->child(0);
      QVERIFY(popup);
      QStringList keys;
      for (int j = 0; j < popup->childCount(); ++j) {
        QAccessibleInterface* item = popup->child(j);
        if (item->role() == QAccessible::Separator) continue;
        const QString key = item->text(QAccessible::Accelerator);
        entries << menu->text(QAccessible::Name) + "/" + item->text(QAccessible::Name) + " " + key;
        QVERIFY2(!key.isEmpty() && !keys.contains(key.toLower()), qPrintable(entries.last()));
        keys << key.toLower();
      }
    }
    QCOMPARE(menus, QStringList({"Файл", "Сервис", "Справка"}));
    QCOMPARE(menuKeys, QStringList({"Alt+Ф", "Alt+С", "Alt+п"}));
    QCOMPARE(
        entries,
        QStringList({"Файл/Открыть конфигурацию... Ctrl+O", "Файл/Сохранить конфигурацию... Ctrl+S",
                     "Файл/Сравнить с файлом... Alt+р", "Файл/Журнал устройства... Alt+Ж",
                     "Файл/Отчёт о настройке... Alt+т", "Файл/Станция... Alt+а", "Файл/Выход Alt+В",
                     "Сервис/Таймаут ожидания ответа... Alt+Т", "Сервис/Эхоподавление Alt+Э",
                     "Сервис/Проверять запись Alt+П", "Сервис/Терминал Ctrl+T",
                     "Сервис/Записывать обмен в файл... Alt+З", "Сервис/Монитор линии Alt+М",
                     "Сервис/Поиск устройств на линии... Alt+и", "Справка/Руководство оператора F1",
                     "Справка/О программе Alt+О"}));
  }

  // The three command buttons: each heard by its name with Alt and its letter, the letters apart
  // from the menu bar's; the letter presses the button.
  void commandButtons_haveMnemonics_distinctFromTheMenus() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.Main));
    QStringList heard;
    for (const char* name : {"readIdButton", "readAllButton", "writeAllButton"}) {
      QAccessibleInterface* button = QAccessible::queryAccessibleInterface(b.Get<QWidget>(name));
      heard << button->text(QAccessible::Name) + " " + button->text(QAccessible::Accelerator);
    }
    QCOMPARE(heard, QStringList({"Считать Alt+ч", "Считать все Alt+в", "Записать все Alt+З"}));

    QTest::sendKeyEvent(QTest::Click, &b.Main, Qt::Key(QChar(u'В').unicode()), QStringLiteral("в"),
                        Qt::AltModifier);
    QVERIFY(b.WaitForCommand());
    QTRY_COMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
  }

  // Alt and a menu's letter, or F10, open a menu from the keyboard; an item's letter runs it.
  void menus_openFromTheKeyboard() {
    MainWindow w(InProcessLine::NewPort());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const auto letter = [](QWidget* to, char16_t c, Qt::KeyboardModifiers mods) {
      const QChar ch(c);
      QTest::sendKeyEvent(QTest::Click, to, Qt::Key(ch.toUpper().unicode()), QString(ch), mods);
    };
    const auto openMenu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };

    letter(&w, u'с', Qt::AltModifier);
    QTRY_VERIFY(openMenu());
    QCOMPARE(openMenu()->objectName(), QStringLiteral("serviceMenu"));
    letter(openMenu(), u'э', Qt::NoModifier);
    QTRY_VERIFY(!openMenu());
    QVERIFY(w.EchoAction()->isChecked());
    QVERIFY(w.GetChannel().EchoSuppression());

    QTest::keyClick(&w, Qt::Key_F10);
    QTRY_VERIFY(openMenu());
    QCOMPARE(openMenu()->objectName(), QStringLiteral("fileMenu"));
    QTest::keyClick(openMenu(), Qt::Key_Escape);
    QTRY_VERIFY(!openMenu());
  }

  void readAll_data() {
    QTest::addColumn<QString>("idText");
    QTest::addColumn<bool>("asksForId");
    QTest::newRow("empty ID") << "" << true;
    QTest::newRow("ID blanks") << "  " << true;
    QTest::newRow("ID 0") << "0" << true;
    QTest::newRow("ID given") << "12345" << false;
  }
  void readAll() {
    QFETCH(QString, idText);
    QFETCH(bool, asksForId);
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Id()->setText(idText);
    b.Version()->setText(QStringLiteral("old"));

    b.Click("readAllButton");

    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
    QCOMPARE(b.Id()->text(), asksForId ? QStringLiteral("12345") : idText);
    QCOMPARE(b.Version()->text(), asksForId ? QStringLiteral("1.23") : QStringLiteral("old"));
    QCOMPARE(b.Column(1), kHose1);
    QCOMPARE(b.Column(2), kHose2);
    for (int row = 0; row < b.Main.Model().rowCount(); ++row)
      QVERIFY(!b.Main.Model().IsChanged(row, 1) && !b.Main.Model().IsChanged(row, 2));
    QCOMPARE(b.Emu.Trace().front().Text, std::string(asksForId ? "W1?" : "]12345000"));
    QVERIFY(!b.Main.GetChannel().IsOpen());
  }

  // A typing slip in the ID field reads no device at all, whichever command is asked, and the
  // field keeps what was typed.
  void mistypedId_readsNothing_andSaysSo() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    for (const char* command : {"readAllButton", "readIdButton", "version"}) {
      b.Main.ShowStatus(QString());
      b.Id()->setText(QStringLiteral("1234S"));
      if (QByteArray(command) == "version")
        b.DoubleClickVersion();
      else
        b.Click(command);
      QCOMPARE(b.Main.StatusText(), QStringLiteral("Введен некорректный ID-номер"));
      QCOMPARE(b.Id()->text(), QStringLiteral("1234S"));
    }
    QVERIFY(b.Emu.Trace().empty());
    QCOMPARE(b.Column(1), QStringList({"", "", "", ""}));
  }

  void readIdAndVersion_fillTheFieldsWithoutAMessage() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Main.ShowStatus(QStringLiteral("before"));
    b.Click("readIdButton");
    QCOMPARE(b.Id()->text(), QStringLiteral("12345"));
    QCOMPARE(b.Version()->text(), QStringLiteral("1.23"));
    QCOMPARE(b.Main.StatusText(), QStringLiteral("before"));

    b.Id()->clear();
    b.Version()->clear();
    b.DoubleClickVersion();
    QCOMPARE(b.Id()->text(), QStringLiteral("12345"));
    QCOMPARE(b.Version()->text(), QStringLiteral("1.23"));
  }

  void writeAll_withAnEditorOpen_writesTheTypedTextAndReadsItBack() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Click("readAllButton");
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));

    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("2 табло")));
    auto* grid = b.Get<ParamView>("grid");
    b.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.Main));
    grid->setFocus();
    grid->setCurrentIndex(model.index(rAddr, 1));
    QTRY_VERIFY(grid->IsEditing());
    QPointer<QWidget> editor = grid->indexWidget(model.index(rAddr, 1));
    QVERIFY(editor);
    QTest::keyClicks(editor, "5");

    b.WriteAll();

    QCOMPARE(b.Main.StatusText(),
             QStringLiteral("Конфигурация записана: записано значений: 2 (без проверки)"));
    QCOMPARE(b.Cell(rAddr, 1), QStringLiteral("5"));
    for (int row = 0; row < model.rowCount(); ++row)
      QVERIFY(!model.IsChanged(row, 1) && !model.IsChanged(row, 2));

    // A second read, of the device by its ID, shows what was written.
    b.Main.ShowStatus(QString());
    b.Click("readAllButton");
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
    QCOMPARE(b.Column(1), QStringList({"5", "включен", "12345.67", "2 табло"}));
    QCOMPARE(b.Column(2), QStringList({"2", "включен", "2500.00", "2 табло"}));
  }

  void failures_showTheirMessage_data() {
    QTest::addColumn<emu::Faults>("faults");
    QTest::addColumn<int>("noiseMs");   // the line's junk byte this often; 0 none
    QTest::addColumn<QString>("port");  // "" for the line's
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<QString>("message");  // a prefix of the status text
    QTest::addColumn<QString>("hint");     // under it in the tooltip, "" for none

    const QString silent = Wide(ResultText(ResultCode::NoAnswer));
    const QString silence = QStringLiteral(
        "Проверьте ID-номер и сетевой адрес устройства, провода A и B линии (не перепутаны ли они) "
        "и таймаут ожидания ответа");
    const emu::Faults none;
    const emu::Faults silentDevice{.SilentIds = {12345}};
    QTest::newRow("port cannot be opened")
        << none << 0 << "/nonexistent/ttyParmit"
        << "readAllButton"
        << "" << QStringLiteral("Не могу открыть COM порт")
        << QStringLiteral(
               "Такого порта нет: проверьте, подключен ли адаптер, и выберите порт из списка");
    QTest::newRow("read all, silent device") << silentDevice << 0 << ""
                                             << "readAllButton"
                                             << "12345" << silent << silence;
    QTest::newRow("read ID, silent line") << silentDevice << 0 << ""
                                          << "readIdButton"
                                          << "" << silent << silence;
    // Bytes keep coming and none make an answer: noise, not a silent device; an echo not taken
    // for one, or a second master.
    QTest::newRow("read all, a line that never falls quiet")
        << silentDevice << 2 << ""
        << "readAllButton"
        << "12345" << Wide(ResultText(ResultCode::BadAnswer))
        << QStringLiteral(
               "Во время передачи запроса на линии были другие байты: проверьте "
               "\"Эхоподавление\" или нет ли на линии второго ведущего (контроллера станции, "
               "другой программы)");
    QTest::newRow("read all, NAK to the hose status")
        << emu::Faults{.NakPrefixes = {"]"}} << 0 << ""
        << "readAllButton"
        << "" << Wide(ResultText(ResultCode::Nak, ReadAllPrefix())) << QString();
  }
  void failures_showTheirMessage() {
    QFETCH(emu::Faults, faults);
    QFETCH(int, noiseMs);
    QFETCH(QString, port);
    QFETCH(QString, button);
    QFETCH(QString, idText);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    Bench b(faults);
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    if (noiseMs > 0) b.Emu.SetNoise(noiseMs);
    if (!port.isEmpty()) b.Main.UsePort(port);
    b.Id()->setText(idText);
    b.Version()->setText(QStringLiteral("old"));

    b.Click(button.toLatin1().constData());

    QVERIFY2(b.Main.StatusText().startsWith(message), qPrintable(b.Main.StatusText()));
    // What a screen reader gets: the message as the label's name, and with what to do about it in
    // its tooltip, the description.
    QCOMPARE(Heard(b.Get<QLabel>("statusLabel")), b.Main.StatusText());
    QCOMPARE(Heard(b.Get<QLabel>("statusLabel"), QAccessible::Description),
             hint.isEmpty() ? b.Main.StatusText() : b.Main.StatusText() + '\n' + hint);
    // The ID field keeps what was typed; a failed "Считать все" leaves no version that might be
    // another device's, a failed "Считать" leaves the fields alone.
    QCOMPARE(b.Id()->text(), idText);
    QCOMPARE(b.Version()->text(), button == "readAllButton" ? QString() : QStringLiteral("old"));
    QCOMPARE(b.Column(1), QStringList({"", "", "", ""}));
    QVERIFY(!b.Main.GetChannel().IsOpen());
  }

#ifndef _WIN32
  // The port's own failures on a real terminal: held by another program, named with its PID; shut
  // to a user outside dialout. Each with what to do about it, as a screen reader hears it.
  void portFailures_giveTheirHint_data() {
    QTest::addColumn<bool>("asOtherUser");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");
    // The holder as the system names it (its name cut at 15 characters).
    QFile comm(QStringLiteral("/proc/self/comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString self = QString::fromUtf8(comm.readAll()).trimmed();
    QTest::newRow("busy") << false
                          << QStringLiteral("(код ошибки: 16): порт занят программой %1 (PID %2)")
                                 .arg(self)
                                 .arg(getpid())
                          << QStringLiteral(
                                 "Порт занят другой программой: закройте ее или дождитесь, пока "
                                 "она освободит порт, затем повторите");
    QTest::newRow("permission") << true << QStringLiteral("(код ошибки: 13)")
                                << QStringLiteral(
                                       "Нет прав на порт: добавьте пользователя в группу dialout "
                                       "(sudo usermod -aG dialout \"$USER\") и войдите в систему "
                                       "заново");
  }
  void portFailures_giveTheirHint() {
    QFETCH(bool, asOtherUser);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    if (asOtherUser && geteuid() != 0) QSKIP("needs root to act as another user");
    WindowBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    NativeSerialPort holder;
    if (asOtherUser)
      QCOMPARE(chmod(b.Emu.SlavePath().c_str(), 0600), 0);
    else
      QVERIFY(holder.Open(b.Emu.SlavePath()).Ok());
    // The effective user of every thread, the command's included, while the command runs.
    if (asOtherUser) QCOMPARE(seteuid(65534), 0);
    b.Click("readIdButton");
    if (asOtherUser) QCOMPARE(seteuid(0), 0);
    const QString expected = QStringLiteral("Не могу открыть COM порт %1 ")
                                 .arg(QString::fromStdString(b.Emu.SlavePath())) +
                             message;
    QCOMPARE(Heard(b.Get<QLabel>("statusLabel")), expected);
    QCOMPARE(Heard(b.Get<QLabel>("statusLabel"), QAccessible::Description), expected + '\n' + hint);
  }
#endif

  // A message shows 4 s from when it was given, once: a command that ends without a message of its
  // own brings the one before back only for what is left of its time, and not at all once it ran
  // out (earlier builds gave it 4 s afresh: "Устройство не отвечает" again 5.8 s after it was
  // shown).
  void statusMessage_showsFourSecondsFromWhenItWasGiven_once() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    qint64 now = 0;
    b.Main.findChild<StatusLine*>("statusLine")->SetClock([&now] { return now; });
    QLabel* label = b.Get<QLabel>("statusLabel");
    const QString line = QString::fromStdString(b.Emu.Name());
    const auto fail = [&b] {
      b.Main.UsePort(QStringLiteral("/nonexistent/ttyParmit"));
      b.Click("readIdButton");
      QVERIFY(Heard(b.Get<QLabel>("statusLabel")).startsWith(QStringLiteral("Не могу открыть")));
    };

    fail();
    const QString failure = Heard(label);
    b.Main.UsePort(line);
    now = 5800;  // the failure's 4 s are over by the time the next command ends
    b.Click("readIdButton");
    QCOMPARE(b.Id()->text(), QStringLiteral("12345"));
    QCOMPARE(Heard(label), QString());

    now = 0;
    fail();
    b.Main.UsePort(line);
    now = 3900;  // 0.1 s of the failure's time left
    b.Click("readIdButton");
    QCOMPARE(Heard(label), failure);
    // Gone when its time is up, well before 4 s more would have passed.
    QElapsedTimer waited;
    waited.start();
    QTRY_COMPARE_WITH_TIMEOUT(Heard(label), QString(), 10000);
    QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
  }

  // "Поиск устройств на линии...": the range and the wait asked, a progress bar meanwhile, the
  // addresses that answered and the clash in the status line; "Прервать" ends it with what it
  // found.
  void scan_listsTheAddressesThatAnswer_andStops() {
    Bench b({}, R"({"devices": [
      {"id": 12345, "sides": [{"address": 1, "mode": 1, "counters": [1, 2]},
                              {"address": 2, "mode": 1, "counters": [3, 4]}]},
      {"id": 22222, "sides": [{"address": 5, "mode": 1, "counters": [5, 6]},
                              {"address": 6, "mode": 1, "counters": [7, 8]}]},
      {"id": 33333, "sides": [{"address": 7, "mode": 1, "counters": [100, 0]},
                              {"address": 7, "mode": 1, "counters": [200, 0]}]}]})");
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    QStringList fields;
    ModalDriver::When<ScanDialog>([&fields](ScanDialog* d) {
      for (const char* name : {"scanFromBox", "scanToBox", "scanWaitBox"})
        fields << Heard(d->findChild<QSpinBox*>(name));
      d->findChild<QSpinBox*>("scanToBox")->setValue(9);
      d->findChild<QSpinBox*>("scanWaitBox")->setValue(30);
      d->accept();
    });
    QSignalSpy progress(b.Get<QProgressBar>("progressBar"), &QProgressBar::valueChanged);
    b.Get<QAction>("scanAction")->trigger();
    QVERIFY(b.WaitForCommand());
    QCOMPARE(fields, QStringList({"С адреса:", "По адрес:", "Ожидание ответа по каждому адресу:"}));
    QCOMPARE(Heard(b.Get<QLabel>("statusLabel")),
             QStringLiteral("Опрошены адреса 1–9: ответили 1, 2, 5, 6, 7; ответ искажен по адресу "
                            "7: вероятно, два устройства с одним сетевым адресом"));
    QVERIFY(!progress.isEmpty());

    // The next scan opens with the choice made, and a stop keeps what was found.
    int shownTo = 0;
    ModalDriver::When<ScanDialog>([&shownTo](ScanDialog* d) {
      shownTo = d->findChild<QSpinBox*>("scanToBox")->value();
      d->findChild<QSpinBox*>("scanToBox")->setValue(255);
      d->accept();
    });
    const std::size_t before = b.Emu.Trace().size();
    b.Get<QAction>("scanAction")->trigger();
    // Addresses 1 to 6 asked and answered, 7 three times, and the request to 8.
    QVERIFY(b.Emu.WaitForTrace(before + 12 + 6 + 1));
    b.Get<QPushButton>("stopButton")->click();
    QVERIFY(b.WaitForCommand());
    QCOMPARE(shownTo, 9);
    const QString stopped = Heard(b.Get<QLabel>("statusLabel"));
    QVERIFY2(stopped.startsWith(QStringLiteral("Прервано пользователем. Опрошены адреса 1–")) &&
                 stopped.contains(QStringLiteral(" из 1–255: ответили 1, 2, 5, 6, 7")),
             qPrintable(stopped));
  }

  // Read one device, point the port at another and lose the line part-way through its read:
  // nothing of the first device is left looking like the second's, and what works on a read
  // grid says that there is none.
  void failedRead_leavesNoValueOfAnotherDevice() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Click("readAllButton");
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
    QCOMPARE(b.Version()->text(), QStringLiteral("1.23"));
    QVERIFY(b.Get<QAction>("saveAction")->isEnabled());

    InProcessLine other({}, R"({"devices": [{"id": 33333, "version": "200",
        "sides": [{"address": 5, "mode": 1, "counters": [1, 2], "params": {"64": "0"}},
                  {"address": 6, "mode": 1, "counters": [3, 4], "params": {"64": "0"}}]}]})");
    QVERIFY2(other.Running(), other.Error().c_str());
    QVERIFY(other.AddLatencyRule("]33334000:1:3000"));
    b.Main.UsePort(QString::fromStdString(other.Name()));
    b.Id()->setText(QStringLiteral("33333"));
    b.Click("readAllButton");

    QCOMPARE(b.Main.StatusText(), Wide(ResultText(ResultCode::NoAnswer)));
    QVERIFY(other.WaitForTrace(7));  // hose 1 was read before the line was lost
    QCOMPARE(b.Column(1), QStringList({"", "", "", ""}));
    QCOMPARE(b.Column(2), QStringList({"", "", "", ""}));
    QCOMPARE(b.Version()->text(), QString());
    QCOMPARE(b.Id()->text(), QStringLiteral("33333"));
    QVERIFY(!b.Get<QAction>("saveAction")->isEnabled());
    // ("Открыть конфигурацию..." takes a file's own values then: no device's.)
    for (const char* action : {"saveAction", "compareAction"}) {
      b.Main.ShowStatus(QString());
      b.Get<QAction>(action)->setEnabled(true);  // a shortcut or a stale menu
      b.Get<QAction>(action)->trigger();
      QCOMPARE(b.Main.StatusText(), QStringLiteral("Сначала считайте конфигурацию устройства"));
    }
  }

  // The grid is locked during a command without being painted again for it (it looks the same
  // locked, its captions too), and a read that gives what it shows paints no cell; one that changes
  // a value does.
  void readOfTheSameValues_paintsNoCell() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    auto* grid = b.Get<ParamView>("grid");
    b.Id()->setText(QStringLiteral("12345"));
    b.Click("readAllButton");
    QVERIFY(QTest::qWaitForWindowExposed(&b.Main));
    QCoreApplication::processEvents();
    const QImage unlocked = grid->grab().toImage();
    grid->setEnabled(false);
    QCOMPARE(grid->grab().toImage(), unlocked);
    grid->setEnabled(true);
    QCoreApplication::processEvents();
    PaintCounter cells(grid->viewport());
    PaintCounter captions(grid->horizontalHeader()->viewport());
    b.Click("readAllButton");
    QCoreApplication::processEvents();
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
    QCOMPARE(cells.Count, 0);
    QCOMPARE(captions.Count, 0);
    QVERIFY(b.Main.Model().setData(b.Main.Model().index(rTablo, 2), QStringLiteral("2 табло")));
    b.WriteAll();
    QCoreApplication::processEvents();
    QVERIFY(cells.Count > 0);  // the change mark went
  }

  // Locked without being painted again, the grid and its captions still tell assistive technology.
  void lockedGrid_tellsAssistiveTechnology() {
    Bench b;
    auto* grid = b.Get<ParamView>("grid");
    static QList<QObject*> told;
    told.clear();
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
      if (event->type() == QAccessible::StateChanged &&
          static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().disabled)
        told << event->object();
    });
    grid->setEnabled(false);
    grid->setEnabled(true);
    QAccessible::installUpdateHandler(nullptr);
    platform->setActive(false);
    QCOMPARE(told.count(grid), 2);
    QCOMPARE(told.count(grid->horizontalHeader()), 2);
  }

  // Two devices on one line: a read of one ID does not stand for another typed since, and a
  // version read from one device is not shown for the other.
  void readOfOneId_doesNotStandForAnother() {
    Bench b({}, R"({"devices": [
        {"id": 12345, "version": "123", "sides": [
            {"address": 1, "mode": 1, "counters": [1, 2], "params": {"64": "2"}},
            {"address": 2, "mode": 1, "counters": [3, 4], "params": {"64": "1"}}]},
        {"id": 33333, "version": "200", "sides": [
            {"address": 5, "mode": 1, "counters": [5, 6], "params": {"64": "0"}},
            {"address": 6, "mode": 0, "counters": [7, 8], "params": {"64": "0"}}]}]})");
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Id()->setText(QStringLiteral("12345"));
    b.DoubleClickVersion();
    QCOMPARE(b.Version()->text(), QStringLiteral("1.23"));
    b.Click("readAllButton");
    QCOMPARE(b.Version()->text(), QStringLiteral("1.23"));

    b.Id()->setText(QStringLiteral("33333"));
    b.Get<QAction>("compareAction")->trigger();
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Сначала считайте конфигурацию устройства"));

    b.Click("readAllButton");
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
    QCOMPARE(b.Column(1), QStringList({"5", "включен", "0.05", "отключено"}));
    QCOMPARE(b.Version()->text(), QString());
  }

  // While a command runs the window answers: what would start another command is disabled, the
  // status line tells how far the command got, and "Прервать" (the button or Esc), or closing the
  // window, stops it with nothing more sent on the line.
  void commandUnderWay_showsProgress_andStopsOnRequest_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Прервать") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("closing the window") << "close";
  }
  void commandUnderWay_showsProgress_andStopsOnRequest() {
    QFETCH(QString, how);
    // The counters of hose 1 come late, long after the stop.
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    QVERIFY(b.Emu.AddLatencyRule("6:1:1500"));
    b.Main.GetChannel().SetTimeout(10000);
    b.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.Main));
    auto* status = b.Get<QLabel>("statusLabel");
    PaintCounter paints(status);
    const auto heard = [](QObject* o) {
      return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
    };
    const auto disabled = [](QObject* o) {
      return QAccessible::queryAccessibleInterface(o)->state().disabled;
    };
    QSignalSpy finished(&b.Main, &MainWindow::commandFinished);

    b.Get<QPushButton>("readAllButton")->click();
    QVERIFY(b.Main.IsBusy());
    QTRY_VERIFY_WITH_TIMEOUT(b.RequestTexts().contains("1 6"), 10000);
    QTRY_COMPARE(heard(status), QStringLiteral("Чтение конфигурации: 4 из 9"));
    QVERIFY(paints.Count > 0);  // the window paints meanwhile
    auto* bar = b.Get<QProgressBar>("progressBar");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 4);
    QCOMPARE(bar->maximum(), 9);
    for (const char* name :
         {"readAllButton", "writeAllButton", "readIdButton", "portBox", "idEdit", "grid"})
      QVERIFY2(disabled(b.Get<QWidget>(name)), name);
    for (const char* name :
         {"openAction", "saveAction", "compareAction", "timeoutAction", "echoAction"})
      QVERIFY2(!b.Get<QAction>(name)->isEnabled(), name);
    QVERIFY(b.Get<QAction>("terminalAction")->isEnabled());
    QVERIFY(!disabled(b.Get<QPushButton>("stopButton")));
    QCOMPARE(b.Get<QPushButton>("stopButton")->text(), QStringLiteral("Прервать"));
    // A double click on "Версия ПО" starts no second command (the trace below shows none).
    QTest::mouseDClick(b.Version(), Qt::LeftButton);

    QElapsedTimer clock;
    clock.start();
    if (how == "button")
      b.Click("stopButton");
    else if (how == "esc")
      QTest::keyClick(b.Main.windowHandle(), Qt::Key_Escape);
    else
      b.Main.close();
    QVERIFY(b.WaitForCommand(5000));
    qInfo("stopped %lld ms after the request", static_cast<long long>(clock.elapsed()));
    QVERIFY(clock.elapsed() < 1500);  // long before the device's answer came
    QCOMPARE(heard(status), QStringLiteral("Прервано пользователем"));
    QVERIFY(!b.Main.GetChannel().IsOpen());
    QTRY_COMPARE(b.Main.isVisible(), how != "close");
    QVERIFY(!disabled(b.Get<QPushButton>("readAllButton")));
    QVERIFY(disabled(b.Get<QPushButton>("stopButton")));
    QVERIFY(!bar->isVisible());

    // The late answer is the last thing on the line: nothing was sent after the stop.
    const std::vector<EmuEntry> before = b.Emu.Trace();
    QVERIFY(b.Emu.WaitForTrace(before.size() + 1, 5000));
    const std::vector<EmuEntry> trace = b.Emu.Trace();
    QCOMPARE(trace.size(), before.size() + 1);
    QVERIFY(!trace.back().Rx);
    QCOMPARE(QString::fromStdString(trace[trace.size() - 2].Text), QStringLiteral("6"));
  }

  // Destroyed while a command runs (the program ends), the window stops the command first.
  void windowDestroyedDuringACommand_stopsItFirst() {
    EmuProcess emu({"--latency-for", "]12345000:1:3000"});
    QVERIFY2(emu.Running(), emu.Error().c_str());
    auto w = std::make_unique<MainWindow>(std::make_unique<NativeSerialPort>());
    w->UsePort(QString::fromStdString(emu.SlavePath()));
    w->GetChannel().SetTimeout(10000);
    w->findChild<QLineEdit*>("idEdit")->setText(QStringLiteral("12345"));
    w->show();
    w->findChild<QPushButton*>("readAllButton")->click();
    QVERIFY(emu.WaitForTrace(1));
    QElapsedTimer clock;
    clock.start();
    w.reset();
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // The port is free again.
    Channel next(std::make_unique<NativeSerialPort>());
    next.SetPortName(emu.SlavePath());
    std::string error;
    QVERIFY2(next.Open(error), error.c_str());
  }

  void writeRejected_sendsNothing_data() {
    QTest::addColumn<QString>("idText");
    QTest::addColumn<QString>("addr1");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty ID") << ""
                              << "1"
                              << "Введен некорректный ID-номер";
    QTest::newRow("address 0") << "12345"
                               << "0"
                               << "Введен некорректный сетевой адрес (допустимо от 1 до 255)";
    QTest::newRow("address 300") << "12345"
                                 << "300"
                                 << "Введен некорректный сетевой адрес (допустимо от 1 до 255)";
    QTest::newRow("address text") << "12345"
                                  << "x"
                                  << "'x' is not a valid integer value";
  }
  void writeRejected_sendsNothing() {
    QFETCH(QString, idText);
    QFETCH(QString, addr1);
    QFETCH(QString, message);
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Click("readAllButton");
    QVERIFY(b.Emu.WaitForTrace(1));
    const std::size_t before = b.Requests();
    b.Id()->setText(idText);
    QVERIFY(b.Main.Model().setData(b.Main.Model().index(rAddr, 1), addr1));

    b.WriteAll();

    QCOMPARE(b.Main.StatusText(), message);
    QCOMPARE(b.Requests(), before);
    QVERIFY(b.Main.Model().IsChanged(rAddr, 1) || addr1 == "1");
  }

  // A write that stops after the device took part of it says what went out: in the status line,
  // for a screen reader, in its tooltip and in the terminal; every change keeps its mark.
  void writeStoppedEarly_saysWhatWentOut_andKeepsTheChangeMarks_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("hint");  // under the account in the tooltip, "" for none
    QTest::newRow("the device refuses") << "nak" << Wide(ResultText(ResultCode::Nak)) << QString();
    QTest::newRow("Прервать") << "stop" << QStringLiteral("Прервано пользователем") << QString();
#ifdef _WIN32
    // The in-process line fails with 5, which on Windows names no adapter gone.
    const QString gone;
#else
    const QString gone = QStringLiteral(
        "Адаптер отключен или перестал работать: проверьте кабель USB и повторите команду");
#endif
    QTest::newRow("the line gone") << "cut" << QStringLiteral("Ошибка чтения COM порта: ") << gone;
  }
  void writeStoppedEarly_saysWhatWentOut_andKeepsTheChangeMarks() {
    QFETCH(QString, how);
    QFETCH(QString, first);
    QFETCH(QString, hint);
    Bench b(how == "nak" ? emu::Faults{.NakPrefixes = {"O@0"}} : emu::Faults{});
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Click("readAllButton");
    // Hose 2 to address 5, then both hoses' boards: the write goes wrong at hose 1's.
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rAddr, 2), QStringLiteral("5")));
    QVERIFY(model.setData(model.index(rTablo, 1), QStringLiteral("отключено")));
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("2 табло")));
    struct : LineSink {
      std::vector<std::string> lines;
      void AppendLine(const std::string& line) override { lines.push_back(line); }
    } terminal;
    b.Main.LogLines().SetTarget(&terminal);
    QTimer stopper;
    if (how != "nak") {
      // Hose 1's boards are answered late, and the time-out waits for them: the write is stopped
      // while it waits.
      QVERIFY(b.Emu.AddLatencyRule("O@0:1:20000"));
      b.Main.GetChannel().SetTimeout(1500);
      connect(&stopper, &QTimer::timeout, &b.Main, [&b, &stopper, how] {
        if (!b.RequestTexts().endsWith(QStringLiteral("1 O@0"))) return;
        stopper.stop();
        if (how == "stop")
          b.Get<QPushButton>("stopButton")->click();
        else
          b.Emu.Cut();
      });
      stopper.start(5);
    }

    b.WriteAll();

    QVERIFY(!stopper.isActive());
    const QString account = QStringLiteral(
        "Записано: адрес рукава 2; отправлено без подтверждения: \"Количество табло на сторону\" "
        "рукава 1; не записано: \"Количество табло на сторону\" рукава 2");
    auto* status = b.Get<QLabel>("statusLabel");
    const QString heard = QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name);
    QVERIFY2(heard.startsWith(first), qPrintable(heard));
    QVERIFY2(heard.endsWith(QStringLiteral("\r\n") + account), qPrintable(heard));
    QCOMPARE(status->toolTip(), hint.isEmpty() ? heard : heard + '\n' + hint);
    const std::size_t below = hint.isEmpty() ? 0 : 1;
    QVERIFY(terminal.lines.size() > below);
    const QString logged = Wide(terminal.lines[terminal.lines.size() - 1 - below]);
    QVERIFY2(logged.endsWith(" " + QString(heard).replace(QStringLiteral("\r\n"), " ")),
             qPrintable(logged));
    if (!hint.isEmpty()) QVERIFY(Wide(terminal.lines.back()).endsWith(" -- " + hint));
    QVERIFY(model.IsChanged(rTablo, 1) && model.IsChanged(rTablo, 2));
    QCOMPARE(b.Cell(rTablo, 1), QStringLiteral("отключено"));
    b.Main.LogLines().SetTarget(nullptr);
  }

  // Success and failure alike reach a screen reader as the status label's name,
  // and each message is announced, a repeated one too.
  void statusLine_isReadByAssistiveTechnology_afterSuccessAndFailure() {
    Bench b(emu::Faults{.NakPrefixes = {"O"}});
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    auto* status = b.Get<QLabel>("statusLabel");
    AccessibilityEvents events(status);
    const auto heard = [status] {
      QAccessibleInterface* label = QAccessible::queryAccessibleInterface(status);
      return label ? label->text(QAccessible::Name) : QStringLiteral("<no interface>");
    };
    const QString read = QStringLiteral("Конфигурация считана");
    const QString refused =
        Wide(ResultText(ResultCode::Nak, WriteAllPrefix())) +
        QStringLiteral(
            "\r\nЗаписано: ничего; отправлено без подтверждения: \"Количество табло на "
            "сторону\" рукава 1");

    b.Click("readAllButton");
    QCOMPARE(heard(), read);
    QVERIFY(b.Main.Model().setData(b.Main.Model().index(rTablo, 1), QStringLiteral("отключено")));
    b.WriteAll();
    QCOMPARE(heard(), refused);
    b.WriteAll();
    QCOMPARE(heard(), refused);
    b.Main.ClearStatus();
    QCOMPARE(heard(), QString());

    // Meanwhile each command's progress was heard, step by step.
    QStringList messages;
    QStringList progress;
    const QRegularExpression step(QStringLiteral(": \\d+ из \\d+$"));
    for (const QString& name : AccessibilityEvents::Names())
      (step.match(name).hasMatch() ? progress : messages) << name;
    QCOMPARE(messages, QStringList({read, refused, refused, QString()}));
    // The read's steps, as often as they were looked at: from 0 of 9 on, up to 9 of 9.
    const QRegularExpression readStep(QStringLiteral("^Чтение конфигурации: (\\d) из 9$"));
    int last = -1;
    int readSteps = 0;
    for (; readSteps < progress.size(); ++readSteps) {
      const QRegularExpressionMatch m = readStep.match(progress[readSteps]);
      if (!m.hasMatch()) break;
      QVERIFY2(m.captured(1).toInt() > last, qPrintable(progress.join(" | ")));
      last = m.captured(1).toInt();
    }
    QVERIFY2(readSteps > 0 && progress.first().endsWith(QStringLiteral(" 0 из 9")) && last == 9,
             qPrintable(progress.join(" | ")));
    QVERIFY2(
        progress.mid(readSteps).first().startsWith(QStringLiteral("Запись конфигурации: 0 из ")),
        qPrintable(progress.join(" | ")));
  }

  // "Выход" and the window's close ask before unwritten edits are dropped; "Нет" keeps the
  // window, "Да" closes it; without edits nothing is asked.
  void exitWithChangedCells_asksFirst() {
    struct Case {
      const char* how;
      bool edited;
      const char* answer;  // the button pressed, "" when no question is expected
      bool closed;
    };
    const Case cases[] = {{"exitAction", true, "Нет", false},
                          {"exitAction", true, "Да", true},
                          {"close", true, "Нет", false},
                          {"close", true, "Да", true},
                          {"exitAction", false, "", true}};
    for (const Case& c : cases) {
      MainWindow w(InProcessLine::NewPort());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      if (c.edited) QVERIFY(w.Model().setData(w.Model().index(rAddr, 1), QStringLiteral("7")));
      QString question;
      QStringList buttons;
      QPointer<ModalDriver> driver = ModalDriver::When<QMessageBox>([&](QMessageBox* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        question = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        QAbstractButton* pressed = nullptr;
        for (QAbstractButton* b : box->buttons()) {
          buttons << b->text();
          if (b->text() == QString::fromUtf8(c.answer)) pressed = b;
        }
        if (box->defaultButton()) buttons << "default " + box->defaultButton()->text();
        if (pressed) pressed->click();
      });
      if (QString::fromLatin1(c.how) == "close")
        w.close();
      else
        w.findChild<QAction*>(c.how)->trigger();
      ModalDriver::Cancel(driver);
      const QString expected =
          *c.answer ? QStringLiteral("Есть незаписанные изменения. Выйти без записи?") : QString();
      QCOMPARE(question, expected);
      // Enter keeps the edits.
      if (*c.answer) QCOMPARE(buttons, QStringList({"Да", "Нет", "default Нет"}));
      QCOMPARE(!w.isVisible(), c.closed);
    }
  }

  // "Считать все" over unwritten edits asks first, as leaving does: "Нет" keeps the edits and sends
  // nothing, "Да" reads; without edits nothing is asked.
  void readAllOverEdits_asksFirst() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Click("readAllButton");
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("7")));
    for (const char* answer : {"Нет", "Да"}) {
      const std::size_t before = b.Requests();
      QString question;
      QPointer<ModalDriver> driver = ModalDriver::When<QMessageBox>([&](QMessageBox* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        question = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        for (QAbstractButton* button : box->buttons())
          if (button->text() == QString::fromUtf8(answer)) button->click();
      });
      b.Click("readAllButton");
      ModalDriver::Cancel(driver);
      QCOMPARE(question,
               QStringLiteral("Есть незаписанные изменения. Считать конфигурацию без записи?"));
      const bool read = QByteArray(answer) == "Да";
      QCOMPARE(b.Requests() > before, read);
      QCOMPARE(b.Cell(rAddr, 1), read ? QStringLiteral("1") : QStringLiteral("7"));
      QCOMPARE(model.IsChanged(rAddr, 1), !read);
    }
  }

  // The controls are locked while a command runs; afterwards the focus is where the operator left
  // it, not on the first field still enabled (the read-only version).
  void afterACommand_theFocusIsBackWhereItWas() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.Main));
    auto* button = b.Get<QPushButton>("readAllButton");
    button->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(b.WaitForCommand());
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Конфигурация считана"));
    QCOMPARE(QApplication::focusWidget(), button);

    auto* grid = b.Get<ParamView>("grid");
    grid->setFocus();
    grid->setCurrentIndex(b.Main.Model().index(rCounter, 1));  // no editor there
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    b.Click("readIdButton");
    QCOMPARE(QApplication::focusWidget(), grid);
  }

  // A message longer than the window is wide is shown whole over several lines, and whole in the
  // tooltip; the window does not widen for it.
  void statusLine_showsALongMessageWhole() {
    MainWindow w(InProcessLine::NewPort());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* status = w.findChild<QLabel*>("statusLabel");
    const QString message = QStringLiteral(
        "Устройство не сохранило значение \"Количество табло на сторону\" рукава 2: записано "
        "\"отключено\", считано \"2 табло\" (всего таких значений: 2)");
    QVERIFY(status->fontMetrics().horizontalAdvance(message) > w.width());
    const int width = w.width();

    w.ShowStatus(message);

    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), message);
    QCOMPARE(status->toolTip(), message);
    QTRY_VERIFY(status->height() >= status->heightForWidth(status->width()) &&
                status->height() >= 2 * status->fontMetrics().height());
    // Inside the window: the status bar grew with it.
    QTRY_VERIFY(w.rect().contains(QRect(status->mapTo(&w, QPoint(0, 0)), status->size())));
    QCOMPARE(w.width(), width);

    // Cleared, the line takes no more room than one line of text.
    w.ClearStatus();
    QTRY_VERIFY(status->height() < 2 * status->fontMetrics().height());
  }

  // The status line names the system's number for a port that cannot be opened. The files are
  // root's; as another user (effective only, so that root comes back) the mode shuts the port.
  void portFailures_sayTheSystemsNumber_data() {
    // "": the emulator's, held by another program; "file": a plain file of root's, mode 0600
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("asOtherUser");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << "/nonexistent/ttyParmit" << false << ENOENT;
    QTest::newRow("a directory") << "/tmp" << false << EISDIR;
    QTest::newRow("not a terminal") << "file" << false << ENOTTY;
    QTest::newRow("held by another program") << "" << false << EBUSY;
    QTest::newRow("no permission") << "file" << true << EACCES;
  }
  void portFailures_sayTheSystemsNumber() {
    QFETCH(QString, port);
    QFETCH(bool, asOtherUser);
    QFETCH(int, error);
#ifdef _WIN32
    Q_UNUSED(asOtherUser);
    QSKIP("Linux's numbers for files, directories and terminals given as the port");
#else
    if (asOtherUser && geteuid() != 0) QSKIP("needs root to act as another user");
#endif
    WindowBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    NativeSerialPort holder;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/parmit-port-XXXXXX"));
    if (port.isEmpty()) {
      QVERIFY(holder.Open(b.Emu.SlavePath()).Ok());
    } else if (port == QStringLiteral("file")) {
      QVERIFY(file.open());  // QTemporaryFile makes it 0600
      b.Main.UsePort(file.fileName());
    } else {
      b.Main.UsePort(port);
    }
    auto* status = b.Get<QLabel>("statusLabel");
    AccessibilityEvents events(status);
#ifndef _WIN32
    if (asOtherUser) QCOMPARE(seteuid(65534), 0);
#endif
    b.Click("readIdButton");
#ifndef _WIN32
    if (asOtherUser) QCOMPARE(seteuid(0), 0);
#endif
    const QString name = port.isEmpty() ? QString::fromStdString(b.Emu.SlavePath())
                         : port == QStringLiteral("file") ? file.fileName()
                                                          : port;
    QString expected = QStringLiteral("Не могу открыть COM порт %1 (%2: %3)")
                           .arg(name, kErrorCodeWords)
                           .arg(error);
    if (port.isEmpty()) {
      // The holder is named, as the system names this test's process.
      QFile comm(QStringLiteral("/proc/self/comm"));
      QVERIFY(comm.open(QIODevice::ReadOnly));
      expected += QStringLiteral(": порт занят программой %1 (PID %2)")
                      .arg(QString::fromUtf8(comm.readAll().trimmed()))
                      .arg(QCoreApplication::applicationPid());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), expected);
  }

  // The device's end of the line goes away while a command waits for its answer.
  void farEndGoneMidCommand_saysTheReadFailed() {
    WindowBench b({"--silent-id", "12345"});
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Main.GetChannel().SetTimeout(20000);
    b.Id()->setText(QStringLiteral("12345"));
    std::thread stopper([&b] {
      if (b.Emu.WaitForTrace(1)) b.Emu.Stop();
    });
    b.Click("readAllButton");
    stopper.join();
#ifdef _WIN32
    // Wine's COM port on a terminal whose far end is gone: the wait for the answer fails with
    // ERROR_BROKEN_PIPE, in the system's words.
    QVERIFY2(b.Main.StatusText().startsWith(QStringLiteral("Ошибка ожидания данных COM порта: ")) &&
                 b.Main.StatusText().endsWith(QStringLiteral(" (109)")),
             b.Main.StatusText().toUtf8().constData());
#else
    QCOMPARE(b.Main.StatusText(), QStringLiteral("Ошибка чтения COM порта: %1 (%2)")
                                      .arg(QString::fromLocal8Bit(std::strerror(EIO)))
                                      .arg(EIO));
#endif
  }

  void statusLine_clearsItselfAfterTheTimersInterval() {
    MainWindow w(InProcessLine::NewPort());
    auto* timer = w.findChild<QTimer*>("statusTimer");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 4000);
    QVERIFY(timer->isSingleShot());
    QVERIFY(!timer->isActive());

    w.ShowStatus(QStringLiteral("one"));
    QVERIFY(timer->isActive());
    timer->setInterval(60000);
    w.ShowStatus(QStringLiteral("two"));  // restarts with the interval now set
    QCOMPARE(w.StatusText(), QStringLiteral("two"));
    QVERIFY(timer->remainingTime() > 30000);

    timer->setInterval(20);
    w.ShowStatus(QStringLiteral("three"));
    QSignalSpy fired(timer, &QTimer::timeout);
    QTRY_COMPARE(w.StatusText(), QString());
    QCOMPARE(fired.count(), 1);
    QVERIFY(!timer->isActive());
  }

  void echoMenu_switchesChannel() {
    MainWindow w(InProcessLine::NewPort());
    QAction* echo = w.findChild<QAction*>("echoAction");
    QVERIFY(!w.GetChannel().EchoSuppression());
    echo->trigger();
    QVERIFY(echo->isChecked());
    QVERIFY(w.GetChannel().EchoSuppression());
    echo->trigger();
    QVERIFY(!w.GetChannel().EchoSuppression());
  }

  void portList_keepsAddedPortsAndTheSelection() {
    MainWindow w(InProcessLine::NewPort());
    PortComboBox* ports = w.PortBox();
    w.UsePort(QStringLiteral("/tmp/parmit-test-port"));
    QCOMPARE(ports->currentText(), QStringLiteral("/tmp/parmit-test-port"));
    QCOMPARE(w.GetChannel().PortName(), std::string("/tmp/parmit-test-port"));

    ports->Relist();
    QCOMPARE(ports->currentText(), QStringLiteral("/tmp/parmit-test-port"));
    QCOMPARE(ports->findText(QStringLiteral("/tmp/parmit-test-port")), ports->currentIndex());

    ports->setCurrentIndex(-1);
    QCOMPARE(w.GetChannel().PortName(), std::string());
  }

  void startAndEnd_runTheSettingsHooksInOrder() {
    QStringList steps;
    MainHooks hooks;
    hooks.LoadSettings = [&steps](MainWindow& w) {
      steps << QStringLiteral("load rows %1").arg(w.Model().rowCount());
      w.PortBox()->AddPort(QStringLiteral("/tmp/parmit-hook-port"));
      w.GetChannel().SetPortName("set by the hook, replaced by PortChanged");
    };
    hooks.SaveSettings = [&steps](MainWindow& w) {
      steps << QStringLiteral("save %1").arg(QString::fromStdString(w.GetChannel().PortName()));
    };
    {
      MainWindow w(InProcessLine::NewPort(), hooks);
      QCOMPARE(w.GetChannel().PortName(), std::string("/tmp/parmit-hook-port"));
    }
    QCOMPARE(steps, QStringList({"load rows 4", "save /tmp/parmit-hook-port"}));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
