// The main window's configuration files and checked write against veldo-emu's line in the test's
// process: save, open, compare, the read-back after a write, and what each refusal leaves on the
// line.
#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>
#include <utility>

#include "common/SystemError.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WindowBench.h"
#include "ui/ParamView.h"

namespace {

// The window bench with file names answered by the test.
struct Bench : InProcessBench {
  QString Answer;    // the file name the next query gets
  QString Proposed;  // what the last save query proposed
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
  void Trigger(const char* action, const QString& file = {}) {
    Answer = file;
    Get<QAction>(action)->trigger();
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
  return ModalDriver::When<QMessageBox>([&text](QMessageBox* box) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (QAccessibleInterface* a = label ? QAccessible::queryAccessibleInterface(label) : nullptr)
      text = a->text(QAccessible::Name);
    box->accept();
  });
}

}  // namespace

class MainWindowFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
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
    QVERIFY(!w.VerifyAction()->isChecked());  // the window's requests stay as they were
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
    changed.Trigger("openAction", b.Path("12345.json"));
    QCOMPARE(changed.Status(), QStringLiteral("Сначала считайте конфигурацию устройства"));
    QCOMPARE(changed.Queries, 0);  // refused before a file was asked for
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

    const QStringList requests = b.Requests();
    b.Click("writeAllButton");
    QCOMPARE(b.Status(), QStringLiteral("Устройство сообщает о состоянии ошибки рукава 1: выберите "
                                        "режим работы рукава"));
    QVERIFY(model.setData(model.index(rMode, 1), QStringLiteral("включен")));
    b.Click("writeAllButton");
    QCOMPARE(b.Status(), QStringLiteral("Введено некорректное значение параметра\r\nКоличество "
                                        "табло на сторону"));
    QCOMPARE(b.Requests(), requests);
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

    b.Click("writeAllButton");
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация записана"));
    QCOMPARE(b.Changed(), QStringList());
    b.Read();
    QCOMPARE(b.Column(1), QStringList({"1", "включен", "12345.67", "отключено"}));
    QCOMPARE(b.Column(2), QStringList({"7", "включен", "2500.00", "2 табло"}));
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
    QTest::newRow("endless") << QByteArray() << "Файл \"/dev/zero\" слишком велик";
  }
  void faultyFile_changesNothing_andShowsTheFirstFault() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Read();
    const QStringList requests = b.Requests();
    const QString file =
        content.isEmpty() ? QStringLiteral("/dev/zero") : b.Write("bad.json", content);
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

    b.Main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.Main));
    grid->setFocus();
    grid->setCurrentIndex(marked);
    QTRY_VERIFY(grid->IsEditing());
    QCOMPARE(grid->indexWidget(marked)->toolTip(), QStringLiteral("В файле: 9 / В устройстве: 2"));
    QVERIFY2(framePixels() >= around, qPrintable(QString::number(framePixels())));

    b.Get<QLineEdit>("idEdit")->setFocus();  // the edit ends, the cell stays selected
    QTRY_VERIFY(!grid->IsEditing());
    QVERIFY(grid->selectionModel()->isSelected(marked));
    QVERIFY2(framePixels() >= around, qPrintable(QString::number(framePixels())));
    // An unmarked cell has none.
    b.Trigger("compareAction", b.Write("same.json", R"({"hoses": [{"addr": 1, "mode": 1},
                                                                  {"addr": 2, "mode": 1}]})"));
    QCOMPARE(b.Status(), QStringLiteral("Отличий нет"));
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

    b.Click("writeAllButton");

    QCOMPARE(b.Status(),
             QStringLiteral("Устройство не сохранило значение \"Количество табло на сторону\" "
                            "рукава 2: записано \"2 табло\", считано \"1 табло\""));
    QCOMPARE(b.Changed(), QStringList({"3/2"}));  // the address was stored
    QCOMPARE(b.Marked(), QStringList({"3/2"}));
    QCOMPARE(model.index(rTablo, 2).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Записано: 2 табло / В устройстве: 1 табло"));
    // The read-back follows the writes: each hose's status, then the values written to it.
    QCOMPARE(b.Requests().mid(sentBefore).mid(6),
             QStringList({"0 ]12345000", "1 N@", "0 ]12346000", "4 N@"}));

    // Without the check the window's requests stay as they were: the writes and nothing more.
    b.Main.VerifyAction()->trigger();
    const int sentUnchecked = static_cast<int>(b.Requests().size());
    b.Click("writeAllButton");
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация записана"));
    QCOMPARE(b.Requests().mid(sentUnchecked),
             QStringList({"0 ]12345001", "0 ]12346004", "1 O21", "1 O@2", "4 O21", "4 O@2"}));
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

    b.Click("writeAllButton");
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
    b.Trigger("saveAction", b.Path("no-such-folder/12345.json"));
    ModalDriver::Cancel(driver);
    QVERIFY2(warning.startsWith(QStringLiteral("Не удалось сохранить конфигурацию:\r\n")) &&
                 warning.size() > 40,
             qPrintable(warning));
    QVERIFY(b.Status() != QStringLiteral("Конфигурация сохранена"));

    // Cancelled: no file, no message.
    b.Main.ShowStatus(QStringLiteral("before"));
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

QTEST_MAIN(MainWindowFilesTest)
#include "main_window_files_test.moc"
