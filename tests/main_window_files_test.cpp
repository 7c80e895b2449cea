// The main window's configuration files and checked write against veldo-emu's line in the test's
// process: save, open, compare, the read-back after a write, and what each refusal leaves on the
// line.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <memory>
#include <utility>

#include "common/SystemError.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WindowBench.h"
#include "ui/ParamView.h"
#include "ui/WriteReviewDialog.h"

namespace {

// The window bench with file names answered by the test.
struct Bench : InProcessBench {
  QString Answer;    // the file name the next query gets
  QString Proposed;  // what the last save query proposed
  // Counts open and save queries alike, so a test can show that a refusal came before a name was
  // asked for.
  int Queries = 0;

  QTemporaryDir Dir;  // the test's files

  explicit Bench(emu::Faults faults = {}, const std::string& emuConfig = {})
      : InProcessBench(std::move(faults), emuConfig) {
    Main.SetFileQuery([this](bool save, const QString& proposed) {
      ++Queries;
      if (save) Proposed = proposed;
      return Answer;
    });
  }
  QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }
  QString Write(const char* name, const QByteArray& content) const {
    QFile f(Path(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) qFatal("cannot write");
    return f.fileName();
  }
  // An action, and the wait for the command it starts (a file is read off the window's thread).
  void Trigger(const char* action, const QString& file = {}) {
    Answer = file;
    Get<QAction>(action)->trigger();
    WaitForCommand();
  }
  // The cells for which pred holds, as "row/column".
  template <class Pred>
  QStringList Cells(Pred pred) {
    QStringList cells;
    for (int row = 0; row < Main.Model().rowCount(); ++row)
      for (int column = 1; column <= 2; ++column)
        if (pred(row, column)) cells << QStringLiteral("%1/%2").arg(row).arg(column);
    return cells;
  }
  QStringList Changed() {
    return Cells([this](int r, int c) { return Main.Model().IsChanged(r, c); });
  }
  QStringList Marked() {
    return Cells([this](int r, int c) { return Main.Model().IsMarked(r, c); });
  }
  QStringList Requests() { return RequestTexts(); }
  // The status line as assistive technology reads it.
  QString Status() {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Get<QLabel>("statusLabel"));
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
  }
  void Read() {
    Main.ShowStatus(QString());
    Click("readAllButton");
    QCOMPARE(Status(), QStringLiteral("Конфигурация считана"));
  }
};

// The text of the next message box, read as assistive technology reads it, and the box closed.
QPointer<ModalDriver> CatchMessage(QString& text) {
  // Must be called before the action that raises the box, since a modal box blocks its caller
  // until closed. The lambda writes into text later, so that string has to outlive the driver.
  return ModalDriver::When<QMessageBox>([&text](QMessageBox* box) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    // Without a label or an interface, text keeps its old value, and the caller's comparison fails
    // on it instead of crashing here.
    if (QAccessibleInterface* a = label ? QAccessible::queryAccessibleInterface(label) : nullptr)
      text = a->text(QAccessible::Name);
    // Outside the condition, so that the box closes and the test goes on even when its text could
    // not be read.
    box->accept();
  });
}

// The review as assistive technology reads it: who it writes to, the warning when one is shown, and
// each row's check box by its name, "[x]" checked, "[ ]" not, "[-]" that cannot be checked.
struct HeardReview {
  QString Device;
  QString Warning;
  QStringList Rows;
};

void CollectRows(QAccessibleInterface* a, QStringList& rows,
                 std::vector<QAccessibleInterface*>* boxes) {
  if (!a) return;
  if (a->role() == QAccessible::CheckBox) {
    const QAccessible::State state = a->state();
    rows << QStringLiteral("%1 %2").arg(state.disabled  ? QStringLiteral("[-]")
                                        : state.checked ? QStringLiteral("[x]")
                                                        : QStringLiteral("[ ]"),
                                        a->text(QAccessible::Name));
    if (boxes) boxes->push_back(a);
  }
  for (int i = 0; i < a->childCount(); ++i) CollectRows(a->child(i), rows, boxes);
}

HeardReview Hear(WriteReviewDialog* review) {
  HeardReview heard;
  const auto name = [review](const char* label) {
    auto* w = review->findChild<QLabel*>(QString::fromLatin1(label));
    return w && w->isVisible() ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name)
                               : QString();
  };
  heard.Device = name("deviceLabel");
  heard.Warning = name("fileWarningLabel");
  CollectRows(QAccessible::queryAccessibleInterface(review), heard.Rows, nullptr);
  return heard;
}

// Toggles the row whose name begins with start, through its accessible action, and waits for it.
bool ToggleRow(WriteReviewDialog* review, const QString& start) {
  QStringList rows;
  std::vector<QAccessibleInterface*> boxes;
  CollectRows(QAccessible::queryAccessibleInterface(review), rows, &boxes);
  for (QAccessibleInterface* box : boxes) {
    if (!box->text(QAccessible::Name).startsWith(start)) continue;
    const bool was = box->state().checked;
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    return QTest::qWaitFor([box, was] { return box->state().checked != was; }, 5000);
  }
  return false;
}

}  // namespace

class MainWindowFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    // Status() and CatchMessage read texts through accessible interfaces, so the layer is switched
    // on here, once, before the first test.
    QAccessible::setActive(true);
  }

  void menuItems_carryTheirTextsAndShortcuts() {
    MainWindow w(InProcessLine::NewPort());
    struct Item {
      const char* name;
      QString text;
      QString shortcut;
    };
    const Item items[] = {{"openAction", "&Открыть конфигурацию...", "Ctrl+O"},
                          {"saveAction", "&Сохранить конфигурацию...", "Ctrl+S"},
                          {"compareAction", "С&равнить с файлом...", ""},
                          {"verifyAction", "&Проверять запись", ""}};
    for (const Item& i : items) {
      auto* a = w.findChild<QAction*>(i.name);
      QVERIFY2(a, i.name);
      QCOMPARE(a->text(), i.text);
      QCOMPARE(a->shortcut(), QKeySequence(i.shortcut));
    }
    QVERIFY(w.VerifyAction()->isCheckable());
    // Unchecked in a window without the settings; they check it at a first start.
    QVERIFY(!w.VerifyAction()->isChecked());
    QVERIFY(!w.findChild<QAction*>("saveAction")->isEnabled());  // nothing read yet
  }

  void saveThenOpen_onAnotherRead_givesTheSavedGrid() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    QVERIFY(b.Get<QAction>("saveAction")->isEnabled());
    b.Write("12345.json", "old contents");

    b.Trigger("saveAction", b.Path("12345.json"));

    QCOMPARE(b.Proposed, QStringLiteral("12345.json"));
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация сохранена"));
    QFile saved(b.Path("12345.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("{\n    \"id\": 12345,\n    \"version\": \"1.23\""));

    // The same device since changed: other addresses, hose 2 with no boards.
    Bench changed({}, R"({"devices": [{"id": 12345, "version": "124", "sides": [
        {"address": 3, "mode": 1, "counters": [100, 0], "params": {"64": "2"}},
        {"address": 4, "mode": 1, "counters": [200, 0], "params": {"64": "0"}}]}]})");
    QVERIFY2(changed.Emu.Running(), changed.Emu.Error().c_str());
    changed.Read();
    const QStringList requests = changed.Requests();

    changed.Trigger("openAction", b.Path("12345.json"));

    QCOMPARE(changed.Column(1), QStringList({"1", "включен", "1.00", "2 табло"}));
    QCOMPARE(changed.Column(2), QStringList({"2", "включен", "2.00", "1 табло"}));
    QCOMPARE(changed.Get<QLineEdit>("idEdit")->text(), QStringLiteral("12345"));
    QCOMPARE(changed.Get<QLineEdit>("versionEdit")->text(), QStringLiteral("1.24"));
    QCOMPARE(changed.Changed(), QStringList({"0/1", "0/2", "3/2"}));
    QCOMPARE(changed.Status(), QStringLiteral("Конфигурация открыта, изменено значений: 3"));
    QCOMPARE(changed.Requests(), requests);
  }

  // A device in an error state with a value outside its list: saved as it reported them, equal
  // to its own backup, shown as the grid shows them, and never written.
  void reportedStates_areSavedComparedAndOpened_butNotWritten() {
    Bench b({}, R"({"devices": [{"id": 12345, "version": "123", "sides": [
        {"address": 1, "mode": 2, "counters": [100, 0], "params": {"64": "2"}},
        {"address": 2, "mode": 1, "counters": [200, 0], "params": {"64": "3"}}]}]})");
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    QCOMPARE(b.Column(1), QStringList({"1", "Ошибка", "1.00", "2 табло"}));
    QCOMPARE(b.Column(2), QStringList({"2", "включен", "2.00", "RAW(3)"}));

    b.Trigger("saveAction", b.Path("states.json"));
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация сохранена"));
    QFile saved(b.Path("states.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray json = saved.readAll();
    QVERIFY2(json.contains("\"mode\": 2,") && json.contains("\"text\": \"RAW(3)\""),
             json.constData());

    b.Trigger("compareAction", b.Path("states.json"));
    QCOMPARE(b.Status(), QStringLiteral("Отличий нет"));

    // Chosen modes are edits; the file brings the reported state back into view.
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rMode, 1), QStringLiteral("включен")));
    b.Trigger("openAction", b.Path("states.json"));
    QCOMPARE(b.Column(1), QStringList({"1", "Ошибка", "1.00", "2 табло"}));
    QCOMPARE(b.Changed(), QStringList());

    // No state the device reported is an edit to write.
    const QStringList requests = b.Requests();
    b.WriteAll();
    QCOMPARE(b.Status(), QStringLiteral("Нет изменений для записи"));
    QCOMPARE(b.Requests(), requests);
    // A mode chosen goes out alone; the value outside its list stays as the device reported it.
    QVERIFY(model.setData(model.index(rMode, 1), QStringLiteral("включен")));
    b.WriteAll();
    QCOMPARE(b.Status(),
             QStringLiteral("Конфигурация записана: записано значений: 1 (без проверки)"));
    QCOMPARE(b.Requests().mid(requests.size()), QStringList({"1 O21"}));
    QCOMPARE(b.Column(2), QStringList({"2", "включен", "2.00", "RAW(3)"}));
  }

  void openTemplate_marksExactlyTheDifferingCells_andWriteStoresThem() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QStringList before = b.Requests();
    // Taken from another device: its ID and counters are not this one's.
    const QString file = b.Write("template.json", R"({"id": 55555, "version": "9.99", "hoses": [
        {"addr": 1, "mode": 1, "counter": "1.00", "params": [{"code": 64, "text": "отключено"}]},
        {"addr": "7", "mode": "включен", "params": [{"code": 64, "value": 2}]}]})");

    b.Trigger("openAction", file);

    QCOMPARE(b.Changed(), QStringList({"0/2", "3/1", "3/2"}));
    QCOMPARE(b.Column(1), QStringList({"1", "включен", "12345.67", "отключено"}));
    QCOMPARE(b.Column(2), QStringList({"7", "включен", "2500.00", "2 табло"}));
    QCOMPARE(b.Get<QLineEdit>("idEdit")->text(), QStringLiteral("12345"));
    QCOMPARE(b.Get<QLineEdit>("versionEdit")->text(), QStringLiteral("1.23"));
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация открыта, изменено значений: 3"));
    QCOMPARE(b.Requests(), before);

    b.WriteAll();
    QCOMPARE(b.Status(),
             QStringLiteral("Конфигурация записана: записано значений: 3 (без проверки)"));
    QCOMPARE(b.Changed(), QStringList());
    // Both sides' status and the new address asked (nobody there) before anything is written.
    QCOMPARE(b.Requests().mid(before.size()),
             QStringList({"0 ]12345000", "0 ]12346000", "7 6", "0 ]12346007", "1 O@0", "7 O@2"}));
    b.Read();
    QCOMPARE(b.Column(1), QStringList({"1", "включен", "12345.67", "отключено"}));
    QCOMPARE(b.Column(2), QStringList({"7", "включен", "2500.00", "2 табло"}));
  }

  // "Записать все" first lists exactly the edited cells with both values, each checked; a row
  // unchecked is not sent and stays marked, every other one is.
  void review_listsTheEditedCells_andAnUncheckedOneIsNotSent() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rAddr, 2), QStringLiteral("7")));
    QVERIFY(model.setData(model.index(rTablo, 1), QStringLiteral("отключено")));
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("2 табло")));
    const QStringList before = b.Requests();
    HeardReview heard;

    b.WriteAll([&heard](WriteReviewDialog* review) {
      heard = Hear(review);
      if (!ToggleRow(review, QStringLiteral("Количество табло на сторону, рукав 1")))
        qWarning("the row could not be unchecked");
      heard.Rows << Hear(review).Rows;
      Bench::PressWrite(review);
    });

    QCOMPARE(heard.Device, QStringLiteral("Запись в устройство с ID-номером 12345"));
    QCOMPARE(heard.Warning, QString());
    const QString addr2 = QStringLiteral("Сетевой адрес, рукав 2: в устройстве 2, записать 7");
    const QString tablo1 = QStringLiteral(
        "Количество табло на сторону, рукав 1: в устройстве 2 табло, записать отключено");
    const QString tablo2 = QStringLiteral(
        "Количество табло на сторону, рукав 2: в устройстве 1 табло, записать 2 табло");
    QCOMPARE(heard.Rows, QStringList({"[x] " + addr2, "[x] " + tablo1, "[x] " + tablo2,
                                      "[x] " + addr2, "[ ] " + tablo1, "[x] " + tablo2}));
    QCOMPARE(b.Requests().mid(before.size()),
             QStringList({"0 ]12345000", "0 ]12346000", "7 6", "0 ]12346007", "7 O@2"}));
    QCOMPARE(b.Changed(), QStringList({"3/1"}));
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация записана: записано значений: 2 (без "
                                        "проверки); не записано изменений: 1 (остались "
                                        "выделенными)"));
  }

  void reviewCancelled_sendsNothing_andKeepsTheEdits() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("5")));
    const QStringList before = b.Requests();
    b.Main.ShowStatus(QStringLiteral("before"));

    b.WriteAll([](WriteReviewDialog* review) { Bench::Press(review, "cancelButton"); });

    QCOMPARE(b.Requests(), before);
    QCOMPARE(b.Changed(), QStringList({"0/1"}));
    QCOMPARE(b.Status(), QStringLiteral("before"));
  }

  // Values opened from another device's file are written only with a warning that says so.
  void fileOfAnotherId_isNamedInTheReview() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QString config =
        R"({"id": %1, "hoses": [{"addr": 1, "mode": 1}, {"addr": 9, "mode": 1}]})";
    HeardReview heard;
    const auto cancel = [&heard](WriteReviewDialog* review) {
      heard = Hear(review);
      Bench::Press(review, "cancelButton");
    };
    b.Trigger("openAction", b.Write("other.json", config.arg(55555).toUtf8()));
    b.WriteAll(cancel);
    QCOMPARE(heard.Warning, QStringLiteral("Внимание: значения взяты из файла устройства с "
                                           "ID-номером 55555, а записываются в устройство с "
                                           "ID-номером 12345"));
    QCOMPARE(heard.Rows, QStringList({"[x] Сетевой адрес, рукав 2: в устройстве 2, записать 9"}));

    b.Trigger("openAction", b.Write("own.json", config.arg(12345).toUtf8()));
    b.WriteAll(cancel);
    QCOMPARE(heard.Device, QStringLiteral("Запись в устройство с ID-номером 12345"));
    QCOMPARE(heard.Warning, QString());
  }

  // A value of a hose that is off is listed as not writable, with why, and stays marked; one of a
  // hose the same write switches on goes only with the mode.
  void valueOfASwitchedOffHose_isListedNotWritable_andStaysMarked() {
    Bench b({}, R"({"devices": [{"id": 12345, "version": "123", "sides": [
        {"address": 1, "mode": 1, "counters": [100, 0], "params": {"64": "2"}},
        {"address": 2, "mode": 0, "counters": [200, 0], "params": {"64": "1"}}]}]})");
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    ParamModel& model = b.Main.Model();
    QCOMPARE(b.Column(2), QStringList({"2", "отключен", "недоступно", "недоступно"}));
    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("5")));
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("2 табло")));
    const QStringList before = b.Requests();
    HeardReview heard;

    b.WriteAll([&heard](WriteReviewDialog* review) {
      heard = Hear(review);
      Bench::PressWrite(review);
    });

    QCOMPARE(heard.Rows,
             QStringList({"[x] Сетевой адрес, рукав 1: в устройстве 1, записать 5",
                          "[-] Количество табло на сторону, рукав 2: в устройстве недоступно, "
                          "записать 2 табло; не записывается: Рукав 2 отключен: устройство не "
                          "принимает параметры отключенного рукава"}));
    QCOMPARE(b.Requests().mid(before.size()),
             QStringList({"0 ]12345000", "0 ]12346000", "5 6", "0 ]12345005"}));
    QCOMPARE(b.Changed(), QStringList({"3/2"}));
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация записана: записано значений: 1 (без "
                                        "проверки); не записано изменений: 1 (остались "
                                        "выделенными)"));

    // Switched on in the same write, the value needs the mode: unchecking the mode unchecks it.
    QVERIFY(model.setData(model.index(rMode, 2), QStringLiteral("включен")));
    b.WriteAll([&heard](WriteReviewDialog* review) {
      heard = Hear(review);
      if (!ToggleRow(review, QStringLiteral("Режим работы, рукав 2"))) qWarning("not unchecked");
      heard.Rows << Hear(review).Rows;
      Bench::Press(review, "cancelButton");
    });
    const QString mode = QStringLiteral(
        "Режим работы, рукав 2: в устройстве отключен, записать "
        "включен");
    const QString value = QStringLiteral(
        "Количество табло на сторону, рукав 2: в устройстве недоступно, записать 2 табло; Рукав 2 "
        "включается этой записью: значение записывается только вместе со строкой \"Режим "
        "работы\" рукава 2");
    QCOMPARE(heard.Rows,
             QStringList({"[x] " + mode, "[x] " + value, "[ ] " + mode, "[ ] " + value}));
  }

  void checkedWrite_saysHowManyValuesTheDeviceConfirmed() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Main.VerifyAction()->trigger();
    b.Read();
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rAddr, 1), QStringLiteral("4")));
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("2 табло")));
    b.WriteAll();
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация записана: записано значений: 2, "
                                        "подтверждено устройством: 2"));
    QCOMPARE(b.Changed(), QStringList());
  }

  // With no device read a file fills the grid as the file's own, nothing sent; edited and saved it
  // is a template; "Считать все" then reads the device and shows the file's values as edits.
  void fileOpenedWithNoDevice_fillsTheGrid_thenARead_showsItsValuesAsEdits() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    const QString file = b.Write("template.json", R"({"id": 12345, "version": "1.50", "hoses": [
        {"addr": 3, "mode": 1, "counter": "9.00", "params": [{"code": 64, "text": "отключено"}]},
        {"addr": 2, "mode": 1, "params": [{"code": 64, "value": 1}]}]})");
    QString question;
    QPointer<ModalDriver> asked = CatchMessage(question);

    b.Trigger("openAction", file);

    QCOMPARE(b.Column(1), QStringList({"3", "включен", "9.00", "отключено"}));
    QCOMPARE(b.Column(2), QStringList({"2", "включен", "", "1 табло"}));
    QCOMPARE(b.Changed(), QStringList());
    QCOMPARE(b.Id()->text(), QStringLiteral("12345"));
    QCOMPARE(b.Version()->text(), QStringLiteral("1.50"));
    auto* source = b.Get<QLabel>("sourceLabel");
    QVERIFY(source->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(source)->text(QAccessible::Name),
             QStringLiteral("ID-номер, версия ПО и значения — из файла template.json, не из "
                            "устройства"));
    QVERIFY(b.Emu.Trace().empty());

    // A template: edited and saved, nothing sent.
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("отключено")));
    QVERIFY(b.Get<QAction>("saveAction")->isEnabled());
    b.Trigger("saveAction", b.Path("saved.json"));
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация сохранена"));
    QFile savedFile(b.Path("saved.json"));
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(savedFile.readAll()).object();
    QCOMPARE(saved["id"].toInteger(), 12345);
    QCOMPARE(saved["version"].toString(), QStringLiteral("1.50"));
    QCOMPARE(saved["hoses"][1]["params"][0]["text"].toString(), QStringLiteral("отключено"));
    QVERIFY(b.Emu.Trace().empty());
    b.WriteAll();
    QCOMPARE(b.Status(), QStringLiteral("Сначала считайте конфигурацию устройства"));

    // A read that fails keeps the file's values for the next try.
    b.Main.UsePort(QStringLiteral("/nonexistent/ttyParmit"));
    b.Main.ShowStatus(QString());
    b.Click("readAllButton");
    QVERIFY(b.Status().startsWith(QStringLiteral("Не могу открыть COM порт")));
    QCOMPARE(b.Column(1), QStringList({"3", "включен", "9.00", "отключено"}));
    b.Main.UsePort(QString::fromStdString(b.Emu.Name()));

    b.Click("readAllButton");

    ModalDriver::Cancel(asked);
    QCOMPARE(question, QString());  // no edit was lost, so nothing was asked
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация считана, изменено значений из файла: 3"));
    QCOMPARE(b.Column(1), QStringList({"3", "включен", "12345.67", "отключено"}));
    QCOMPARE(b.Column(2), QStringList({"2", "включен", "2500.00", "отключено"}));
    QCOMPARE(b.Changed(), QStringList({"0/1", "3/1", "3/2"}));
    QCOMPARE(b.Version()->text(), QString());  // the file's is no device's
    QVERIFY(!source->isVisible());
    HeardReview heard;
    b.WriteAll([&heard](WriteReviewDialog* review) {
      heard = Hear(review);
      Bench::Press(review, "cancelButton");
    });
    QCOMPARE(heard.Rows,
             QStringList({"[x] Сетевой адрес, рукав 1: в устройстве 1, записать 3",
                          "[x] Количество табло на сторону, рукав 1: в устройстве 2 табло, "
                          "записать отключено",
                          "[x] Количество табло на сторону, рукав 2: в устройстве 1 табло, "
                          "записать отключено"}));
    QCOMPARE(heard.Warning, QString());
  }

  // The dialogs themselves: the user's Documents at first, never the working folder (an
  // installed program's own), then the folder of the last file.
  void fileDialogs_openInTheUsersDocuments_thenWhereTheLastFileWent() {
    Bench b;
    b.Main.SetFileQuery(nullptr);
    b.Read();
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expected =
        QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath();
    QStringList opened;
    const QString saved = b.Path("12345.json");
    for (const auto& [action, answer] :
         {std::pair{"saveAction", saved}, {"openAction", QString()}}) {
      ModalDriver::When<QFileDialog>([&](QFileDialog* dialog) {
        opened << dialog->directory().absolutePath();
        if (answer.isEmpty()) {
          dialog->reject();
        } else {
          dialog->selectFile(answer);
          static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
        }
      });
      b.Get<QAction>(action)->trigger();
    }
    QDir::setCurrent(before);
    QCOMPARE(opened, QStringList({expected, QDir(b.Dir.path()).absolutePath()}));
    QVERIFY(QFile::exists(saved));
  }

  void faultyFile_changesNothing_andShowsTheFirstFault_data() {
    QTest::addColumn<QByteArray>("content");  // empty: /dev/zero
    QTest::addColumn<QString>("message");
    QTest::newRow("a key given twice")
        << QByteArray(R"({"id": 1, "hoses": [{"addr": 1, "mode": 1, "mode": 0},
                                            {"addr": 2, "mode": 1}]})")
        << "hoses[0].mode: поле указано повторно";
    QTest::newRow("both hoses at one address")
        << QByteArray(R"({"id": 1, "hoses": [{"addr": 5, "mode": 1}, {"addr": 5, "mode": 1}]})")
        << "hoses[1].addr: Введен некорректный сетевой адрес (совпадает с адресом другого рукава)";
    QTest::newRow("a list name not on the list")
        << QByteArray(R"({"id": 1, "hoses": [{"addr": 1, "mode": 1},
            {"addr": 2, "mode": 1, "params": [{"code": 64, "text": "3 табло"}]}]})")
        << "hoses[1].params[0].text: Введено некорректное значение параметра\r\n"
           "Количество табло на сторону";
    QTest::newRow("not JSON") << QByteArray("{") << "Ошибка в файле \"";
    QTest::newRow("too large") << QByteArray(1024 * 1024 + 1, ' ') << "Файл \"";
#ifndef _WIN32
    // Not regular files: the window never waits on them.
    QTest::newRow("a device") << QByteArray("/dev/zero")
                              << "Файл \"/dev/zero\" не является обычным файлом";
    QTest::newRow("a FIFO nobody writes") << QByteArray("fifo") << "Файл \"";
#endif
  }
  void faultyFile_changesNothing_andShowsTheFirstFault() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QStringList requests = b.Requests();
    QString file = content == "/dev/zero" ? QString::fromLatin1(content) : QString();
#ifndef _WIN32
    if (content == "fifo") {
      file = b.Path("fifo");
      QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
      message += file + QStringLiteral("\" не является обычным файлом");
    }
#endif
    if (file.isEmpty()) {
      file = b.Write("bad.json", content);
    }
    if (content.size() > 1024 * 1024) message += file + QStringLiteral("\" слишком велик");
    for (const char* action : {"openAction", "compareAction"}) {
      b.Main.ShowStatus(QString());
      b.Trigger(action, file);
      QVERIFY2(b.Status().startsWith(message), qPrintable(b.Status()));
      QCOMPARE(b.Column(1), kHose1);
      QCOMPARE(b.Column(2), kHose2);
      QCOMPARE(b.Changed(), QStringList());
      QCOMPARE(b.Marked(), QStringList());
      QCOMPARE(b.Get<QLineEdit>("idEdit")->text(), QStringLiteral("12345"));
    }
    QCOMPARE(b.Requests(), requests);
  }

  // Compared with a file of another device, the window says so beside the count; a template names
  // none, and a file of this device is no news.
  void compare_namesAFileOfAnotherDevice() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QByteArray hoses = R"("hoses": [{"addr": 1, "mode": 1}, {"addr": 2, "mode": 1}]})";
    b.Trigger("compareAction", b.Write("67890.json", R"({"id": 67890, )" + hoses));
    QCOMPARE(b.Status(), QStringLiteral("Отличий нет\r\nФайл относится к другому устройству: "
                                        "ID-номер в файле 67890, у устройства 12345"));
    b.Trigger("compareAction", b.Write("12345.json", R"({"id": 12345, )" + hoses));
    QCOMPARE(b.Status(), QStringLiteral("Отличий нет"));
    b.Trigger("compareAction", b.Write("template.json", "{" + hoses));
    QCOMPARE(b.Status(), QStringLiteral("Отличий нет"));
  }

  // A file is read on the command thread: the window is back at once and answers while it is read,
  // with what would change the grid disabled; a 1 MiB file of 96 282 keys is refused as another.
  void largeFile_isReadOffTheWindowsThread() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    for (const char* action : {"openAction", "compareAction"}) {
      b.Answer = QStringLiteral(PARMIT_FUZZ_CONFIG_CORPUS "/many-keys.json");
      b.Get<QAction>(action)->trigger();
      QVERIFY(b.Main.IsBusy());
      for (const char* name : {"openAction", "compareAction", "saveAction"})
        QVERIFY2(!b.Get<QAction>(name)->isEnabled(), name);
      QVERIFY(!b.Get<ParamView>("grid")->isEnabled());
      QVERIFY(b.WaitForCommand(30000));
      QCOMPARE(b.Status(), QStringLiteral("k0: неизвестное поле"));
      QCOMPARE(b.Changed(), QStringList());
      QVERIFY(b.Get<QAction>(action)->isEnabled());
    }
  }

  void compare_marksAndCounts_withoutChangingValues() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QString file = b.Write("other.json", R"({"hoses": [
        {"addr": 1, "mode": 1, "counter": "0.00", "params": [{"code": 64, "text": "2 табло"}]},
        {"addr": 9, "mode": 0, "params": [{"code": 64, "text": "недоступно"}]}]})");

    b.Trigger("compareAction", file);

    QCOMPARE(b.Status(), QStringLiteral("Отличий: 3"));
    QCOMPARE(b.Marked(), QStringList({"0/2", "1/2", "3/2"}));
    const QModelIndex addr2 = b.Main.Model().index(rAddr, 2);
    QCOMPARE(addr2.data(Qt::ToolTipRole).toString(),
             QStringLiteral("В файле: 9 / В устройстве: 2"));
    QCOMPARE(addr2.data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("В файле: 9 / В устройстве: 2"));
    QVERIFY(addr2.data(Qt::BackgroundRole).isValid());
    QVERIFY(!b.Main.Model().index(rAddr, 1).data(Qt::BackgroundRole).isValid());
    QCOMPARE(b.Column(1), kHose1);
    QCOMPARE(b.Column(2), kHose2);
    QCOMPARE(b.Changed(), QStringList());

    // A file that agrees leaves no mark; the grid's edits are what is compared.
    QVERIFY(b.Main.Model().setData(addr2, QStringLiteral("9")));
    const QString same = b.Write("same.json", R"({"hoses": [{"addr": 1, "mode": 1},
                                                            {"addr": 9, "mode": 1}]})");
    b.Trigger("compareAction", same);
    QCOMPARE(b.Status(), QStringLiteral("Отличий нет"));
    QCOMPARE(b.Marked(), QStringList());

    b.Trigger("compareAction", file);
    QCOMPARE(b.Marked(), QStringList({"1/2", "3/2"}));
    QVERIFY(b.Main.Model().setData(addr2, QStringLiteral("2")));
    b.Read();  // the marks go with the next read
    QCOMPARE(b.Marked(), QStringList());
  }

  // The selected cell, and one with its editor open, keep their mark in view: a frame around
  // the cell that neither the selection's colour nor the editor covers.
  void marks_stayVisibleOnTheSelectedCell() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QString file = b.Write("other.json", R"({"hoses": [{"addr": 1, "mode": 1},
                                                             {"addr": 9, "mode": 1}]})");
    b.Trigger("compareAction", file);
    QCOMPARE(b.Status(), QStringLiteral("Отличий: 1"));
    auto* grid = b.Get<ParamView>("grid");
    const QModelIndex marked = b.Main.Model().index(rAddr, 2);
    // Counts the pixels of exactly the frame's colour within the cell. The viewport is grabbed
    // together with its child widgets, so an open editor that covered the frame would lower the
    // count.
    const auto framePixels = [&] {
      const QImage shot = grid->viewport()->grab().toImage();
      const QRect r = grid->visualRect(marked);
      int n = 0;
      for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
          if (shot.pixelColor(x, y) == ParamView::MarkFrameColor()) ++n;
      return n;
    };
    // Along the cell's edges, at least: two pixels wide around it.
    const int around = 2 * (grid->visualRect(marked).width() + grid->visualRect(marked).height());

    // The grid gets keyboard focus only in an active window, and the editor is expected to open
    // once the focused grid has a current cell.
    b.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.Main));
    grid->setFocus();
    grid->setCurrentIndex(marked);
    QTRY_VERIFY(grid->IsEditing());
    // The editor lies over the cell and takes the mouse, so it has to carry the cell's tooltip
    // itself.
    QCOMPARE(grid->indexWidget(marked)->toolTip(), QStringLiteral("В файле: 9 / В устройстве: 2"));
    QVERIFY2(framePixels() >= around, qPrintable(QString::number(framePixels())));

    b.Get<QLineEdit>("idEdit")->setFocus();  // the edit ends, the cell stays selected
    QTRY_VERIFY(!grid->IsEditing());
    // Makes sure the next count is really of a selected cell.
    QVERIFY(grid->selectionModel()->isSelected(marked));
    QVERIFY2(framePixels() >= around, qPrintable(QString::number(framePixels())));
    // An unmarked cell has none.
    b.Trigger("compareAction", b.Write("same.json", R"({"hoses": [{"addr": 1, "mode": 1},
                                                                  {"addr": 2, "mode": 1}]})"));
    QCOMPARE(b.Status(), QStringLiteral("Отличий нет"));
    // The cell is still the one selected before, so a zero also shows that the earlier pixels were
    // the frame's and not the selection's.
    QCOMPARE(framePixels(), 0);
  }

  void checkedWrite_failsOnAValueTheDeviceKeptOld_andKeepsItsMark() {
    Bench b(emu::Faults{.UnstoredCodes = {64}});
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Main.VerifyAction()->trigger();
    b.Read();
    ParamModel& model = b.Main.Model();
    QVERIFY(model.setData(model.index(rAddr, 2), QStringLiteral("4")));
    QVERIFY(model.setData(model.index(rTablo, 2), QStringLiteral("2 табло")));
    const int sentBefore = static_cast<int>(b.Requests().size());

    b.WriteAll();

    QCOMPARE(b.Status(),
             QStringLiteral("Устройство не сохранило значение \"Количество табло на сторону\" "
                            "рукава 2: записано \"2 табло\", считано \"1 табло\""));
    QCOMPARE(b.Changed(), QStringList({"3/2"}));  // the address was stored
    QCOMPARE(b.Marked(), QStringList({"3/2"}));
    QCOMPARE(model.index(rTablo, 2).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Записано: 2 табло / В устройстве: 1 табло"));
    // The edits alone go out, after both sides' status and the new address asked (nobody there);
    // the read-back asks the hose written to, then the value written.
    QCOMPARE(b.Requests().mid(sentBefore),
             QStringList({"0 ]12345000", "0 ]12346000", "4 6", "0 ]12346004", "4 O@2",
                          "0 ]12346000", "4 N@"}));

    // Without the check: the write, nothing more; the value still marked is the one written again.
    b.Main.VerifyAction()->trigger();
    const int sentUnchecked = static_cast<int>(b.Requests().size());
    b.WriteAll();
    QCOMPARE(b.Status(),
             QStringLiteral("Конфигурация записана: записано значений: 1 (без проверки)"));
    QCOMPARE(b.Requests().mid(sentUnchecked), QStringList({"4 O@2"}));
    QCOMPARE(b.Changed(), QStringList());
  }

  void equalAddresses_areRefused_andNothingIsSent() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QStringList requests = b.Requests();
    QVERIFY(b.Main.Model().setData(b.Main.Model().index(rAddr, 2), QStringLiteral("1")));
    const QString message =
        QStringLiteral("Введен некорректный сетевой адрес (совпадает с адресом другого рукава)");

    b.WriteAll();
    QCOMPARE(b.Status(), message);

    QString warning;
    QPointer<ModalDriver> driver = CatchMessage(warning);
    b.Trigger("saveAction", b.Path("never.json"));
    ModalDriver::Cancel(driver);
    QCOMPARE(warning, QStringLiteral("Не удалось сохранить конфигурацию:\r\n") + message);
    QCOMPARE(b.Queries, 0);  // refused before a file name was asked
    QVERIFY(!QFile::exists(b.Path("never.json")));
    QCOMPARE(b.Requests(), requests);
  }

  void failedSave_saysWhyInAWarningBox() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    QString warning;
    QPointer<ModalDriver> driver = CatchMessage(warning);
    // The name is answered here, so unlike a refusal for bad values this failure comes from
    // creating the file in a folder that does not exist.
    b.Trigger("saveAction", b.Path("no-such-folder/12345.json"));
    ModalDriver::Cancel(driver);
    // The fixed start is 36 characters long, so more than 40 means that a reason follows; its
    // wording is left open, as it may differ between systems.
    QVERIFY2(warning.startsWith(QStringLiteral("Не удалось сохранить конфигурацию:\r\n")) &&
                 warning.size() > 40,
             qPrintable(warning));
    QVERIFY(b.Status() != QStringLiteral("Конфигурация сохранена"));

    // Cancelled: no file, no message.
    b.Main.ShowStatus(QStringLiteral("before"));
    // The null name stands for a cancelled query. No driver waits for a box now, and the status
    // text set just before has to survive.
    b.Trigger("saveAction", QString());
    QCOMPARE(b.Status(), QStringLiteral("before"));
  }

  // A save over a good backup on a full disk: the backup stays as it was, and the warning gives
  // the system's reason instead of "Конфигурация сохранена". (A disk that fills up half-way
  // through a file is the atomic writer's own test.)
  void saveOnAFullDisk_keepsTheOldBackup_andSaysTheSystemsReason() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    SmallDisk disk(16);
    if (!disk.Mounted()) QSKIP(disk.Why().c_str());
    const QString path = QString::fromStdString(disk.File("12345.json"));
    const QByteArray backup = QByteArray("{\"id\": 12345, \"hoses\": []}\n").repeated(100);
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly) && f.write(backup) == backup.size());
    }
    QVERIFY(disk.Fill());
    b.Main.ShowStatus(QString());
    QString warning;
    QPointer<ModalDriver> driver = CatchMessage(warning);
    b.Trigger("saveAction", path);
    ModalDriver::Cancel(driver);
    QCOMPARE(warning, QStringLiteral("Не удалось сохранить конфигурацию:\r\n") +
                          QString::fromStdString(SystemErrorText(ENOSPC)));
    QVERIFY(b.Status() != QStringLiteral("Конфигурация сохранена"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), backup);
    QCOMPARE(QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files),
             (QStringList{"12345.json", "filler"}));
  }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowFilesTest)
#include "main_window_files_test.moc"
