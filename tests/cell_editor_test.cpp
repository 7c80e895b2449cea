// In-cell editors on a shown grid: which editor opens, and what Enter, Escape, Up and Down do.
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"
#include "model/ConfigFile.h"
#include "model/Device.h"
#include "ui/CellEditor.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"

namespace {

// Model rows. Column 0 opens no editor; hose 0 of the device is column 1 and hose 1 is column 2.
enum Row { rAddr = 0, rMode = 1, rCounter = 2, rTablo = 3 };

// A shown grid after a read: hose 1 address 1, mode 2 ("Ошибка"), "2 табло";
// hose 2 address 2, switched on, "1 табло". Beside it a line edit to take the focus.
struct Grid {
  Device Dev{[](const std::string&, std::string&) { return ResultCode::NoAnswer; }};
  // Owns the model, the view and the line edit as its children. Declared after Dev, so it is
  // destroyed first and the model never outlives the device it was built on.
  QWidget Window;
  ParamModel* Model = nullptr;
  ParamView* View = nullptr;
  QLineEdit* Other = nullptr;

  Grid() {
    Dev.GetHose(0).Addr = 1;
    Dev.GetHose(0).Mode = 2;
    Dev.GetHose(0).Counter = "100.00";
    Dev.GetHose(0).Values[0].Value = "2";
    Dev.GetHose(1).Addr = 2;
    Dev.GetHose(1).Mode = 1;
    Dev.GetHose(1).Counter = "200.00";
    Dev.GetHose(1).Values[0].Value = "1";
    auto* layout = new QVBoxLayout(&Window);
    Model = new ParamModel(Dev.Params(), &Window);
    View = new ParamView(&Window);
    View->setItemDelegate(new CellEditor(View));
    View->setModel(Model);
    View->SetupColumns();
    Other = new QLineEdit(&Window);
    layout->addWidget(View);
    layout->addWidget(Other);
    Model->FillTree(Dev.Hoses());
    Window.resize(640, 300);
    Window.show();
  }

  // Makes the cell current and waits for its editor; nullptr when none opens.
  QWidget* Focus(int row, int column) {
    View->setFocus();
    View->setCurrentIndex(Model->index(row, column));
    QCoreApplication::processEvents();  // runs the posted start of the edit
    return Editor();
  }
  QWidget* Editor() const {
    return View->IsEditing() ? View->indexWidget(View->currentIndex()) : nullptr;
  }
  QString Text(int row, int column) const { return Model->index(row, column).data().toString(); }
  // What a screen reader is told the cell holds.
  QString Heard(int row, int column) const {
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(View);
    QAccessibleInterface* cell =
        grid && grid->tableInterface() ? grid->tableInterface()->cellAt(row, column) : nullptr;
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no interface>");
  }
  void Click(int row, int column) {
    const QRect cell = View->visualRect(Model->index(row, column));
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCoreApplication::processEvents();
  }
};

}  // namespace

class EditorsTest : public QObject {
  Q_OBJECT

 private:
  // A new grid for each test and each data row, so no edit or change mark carries over.
  std::unique_ptr<Grid> g;

 private slots:
  void init() {
    g = std::make_unique<Grid>();
    // Widgets get the keyboard focus only in an active window, and the tests check and move it.
    QVERIFY(QTest::qWaitForWindowActive(&g->Window));
  }
  void cleanup() { g.reset(); }

  void currentCell_opensEditorOfItsKind() {
    // QPointer turns null when the editor is deleted, which is how the tests see that an edit has
    // ended.
    QPointer<QLineEdit> text = qobject_cast<QLineEdit*>(g->Focus(rAddr, 1));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("1"));
    // All of it is selected, so the first typed character replaces the old text; the tests that
    // type rely on this.
    QCOMPARE(text->selectedText(), QStringLiteral("1"));
    QTRY_VERIFY(text->hasFocus());

    QPointer<QComboBox> list = qobject_cast<QComboBox*>(g->Focus(rTablo, 1));
    QVERIFY(list);
    QVERIFY(!list->isEditable());
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->currentText(), QStringLiteral("2 табло"));
    QTRY_VERIFY(!text);  // the previous editor went away with its cell

    for (auto [row, column] : {std::pair{rCounter, 1}, {rAddr, 0}, {rTablo, 0}}) {
      QVERIFY2(!g->Focus(row, column), qPrintable(QString("%1,%2").arg(row).arg(column)));
    }
  }

  void list_matchesIgnoringCase_andSelectsNothingOtherwise() {
    QVERIFY(g->Model->setData(g->Model->index(rTablo, 2), QStringLiteral("1 ТАБЛО")));
    auto* list = qobject_cast<QComboBox*>(g->Focus(rTablo, 2));
    QVERIFY(list);
    QCOMPARE(list->currentIndex(), 1);

    list = qobject_cast<QComboBox*>(g->Focus(rMode, 1));  // shows "Ошибка"
    QVERIFY(list);
    // No entry matches the cell's text, so nothing is selected rather than the first entry, which
    // Enter would then store.
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->count(), 2);
  }

  // Nothing chosen is no choice: Enter keeps what the device reported, unchanged.
  void enterOnListWithNothingSelected_keepsTheCell() {
    QPointer<QWidget> list = g->Focus(rMode, 1);
    QVERIFY(list);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list);
    QCOMPARE(g->Text(rMode, 1), QStringLiteral("Ошибка"));
    QVERIFY(!g->Model->IsChanged(rMode, 1));
    QVERIFY(!g->View->IsEditing());
  }

  // A cell showing a state the device reported, clicked and left by a click elsewhere, shows
  // and keeps that state: the grid, a screen reader and a saved configuration all still hold it.
  void reportedState_clickedAndLeft_keepsWhatTheDeviceReported_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("hose2Mode");
    QTest::addColumn<QString>("hose2Value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("savedValue");  // JSON "value" of the cell's parameter, or its mode
    QTest::newRow("a mode in error") << int(rMode) << 1 << 1 << "1"
                                     << "Ошибка"
                                     << "2";
    QTest::newRow("a value outside its list") << int(rTablo) << 2 << 1 << "7"
                                              << "RAW(7)"
                                              << "7";
    QTest::newRow("a hose switched off") << int(rTablo) << 2 << 0 << "недоступно"
                                         << "недоступно"
                                         << "недоступно";
  }
  void reportedState_clickedAndLeft_keepsWhatTheDeviceReported() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, hose2Mode);
    QFETCH(QString, hose2Value);
    QFETCH(QString, shown);
    QFETCH(QString, savedValue);
    g->Dev.GetHose(1).Mode = static_cast<std::uint8_t>(hose2Mode);
    g->Dev.GetHose(1).Values[0].Value = cp1251::FromUtf8(hose2Value.toStdString());
    g->Model->FillTree(g->Dev.Hoses());
    QCOMPARE(g->Heard(row, column), shown);

    g->View->setFocus();
    g->Click(row, column);
    QPointer<QComboBox> list = qobject_cast<QComboBox*>(g->Editor());
    QVERIFY(list);
    QCOMPARE(list->currentIndex(), -1);
    g->Click(rAddr, 1);
    QTRY_VERIFY(!list);

    QCOMPARE(g->Text(row, column), shown);
    QCOMPARE(g->Heard(row, column), shown);
    QVERIFY(!g->Model->IsChanged(row, column));
    ConfigFile config;
    QCOMPARE(g->Model->CollectConfig(config), QString());
    const Hose& saved = config.Hoses[static_cast<std::size_t>(column - 1)];
    const std::string value =
        row == rMode ? std::to_string(saved.Mode) : cp1251::ToUtf8(saved.Values[0].Value);
    QCOMPARE(QString::fromStdString(value), savedValue);
  }

  // Once an edit has ended, Enter opens the cell's editor again, and typing opens it with what
  // was typed in place of the cell's text.
  void afterAnEdit_enterAndTypingOpenTheEditorAgain() {
    QPointer<QWidget> editor = g->Focus(rAddr, 1);
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!editor);
    QTRY_VERIFY(g->View->hasFocus());

    QTest::keyClick(g->View, Qt::Key_Return);
    QPointer<QLineEdit> text = qobject_cast<QLineEdit*>(g->Editor());
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("1"));
    QTest::keyClick(text, Qt::Key_Escape);
    QTRY_VERIFY(!text);

    // To the window, as a keyboard types: each key goes where the focus is by then.
    for (char c : {'7', '3'}) QTest::keyClick(g->Window.windowHandle(), c);
    // 7 opens the editor and takes the place of 1; 3 then lands in the editor behind it, giving
    // 73.
    text = qobject_cast<QLineEdit*>(g->Editor());
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("73"));
    QTest::keyClick(text, Qt::Key_Return);
    QTRY_VERIFY(!text);
    QCOMPARE(g->Text(rAddr, 1), QStringLiteral("73"));

    // On a list, a typed letter picks the entry it begins.
    QPointer<QWidget> list = g->Focus(rTablo, 2);
    QVERIFY(list);
    // Focus opened the list; Escape closes it and leaves the cell current, so that the next key
    // meets the grid without an editor.
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list);
    QTest::keyClick(g->Window.windowHandle(), '2');
    auto* combo = qobject_cast<QComboBox*>(g->Editor());
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("2 табло"));
  }

  void escape_keepsTheCell() {
    QPointer<QComboBox> list = qobject_cast<QComboBox*>(g->Focus(rTablo, 1));
    QVERIFY(list);
    list->setCurrentIndex(0);
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list);
    QCOMPARE(g->Text(rTablo, 1), QStringLiteral("2 табло"));
    QVERIFY(!g->Model->IsChanged(rTablo, 1));

    QPointer<QWidget> text = g->Focus(rAddr, 2);
    QTest::keyClicks(text, "77");
    QTest::keyClick(text, Qt::Key_Escape);
    QTRY_VERIFY(!text);
    QCOMPARE(g->Text(rAddr, 2), QStringLiteral("2"));
  }

  // Down ends the edit as Enter does and moves one row down in the same column, where the editor
  // of that cell's kind opens: from the text box of row 0 to the list of row 1.
  void down_acceptsTypedTextAndOpensTheNextCell() {
    QPointer<QWidget> text = g->Focus(rAddr, 2);
    QTest::keyClicks(text, "42");
    QTest::keyClick(text, Qt::Key_Down);
    QTRY_COMPARE(g->View->currentIndex(), g->Model->index(rMode, 2));
    QCOMPARE(g->Text(rAddr, 2), QStringLiteral("42"));
    QVERIFY(g->Model->IsChanged(rAddr, 2));
    QTRY_VERIFY(qobject_cast<QComboBox*>(g->Editor()));

    // Up goes back the same way and opens the text box again.
    QTest::keyClick(g->Editor(), Qt::Key_Up);
    QTRY_COMPARE(g->View->currentIndex(), g->Model->index(rAddr, 2));
    QTRY_VERIFY(qobject_cast<QLineEdit*>(g->Editor()));
  }

  void down_ontoCounterRow_opensNoEditor() {
    QPointer<QWidget> list = g->Focus(rMode, 2);
    QVERIFY(list);
    QTest::keyClick(list, Qt::Key_Down);
    QTRY_COMPARE(g->View->currentIndex(), g->Model->index(rCounter, 2));
    QTRY_VERIFY(!list);
    // Gives a posted start of an edit its chance to run; without this the check below could pass
    // too early.
    QCoreApplication::processEvents();
    QVERIFY(!g->View->IsEditing());
    QCOMPARE(g->Text(rMode, 2), QStringLiteral("включен"));
  }

  // Up from row 0 and Down from row 3 have no cell to go to, and with Shift or Ctrl the keys are
  // not the grid's. In all four cases the editor stays open and nothing is stored.
  void keysThatStayWithTheEditor_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Up in the first row") << int(rAddr) << int(Qt::Key_Up) << int(Qt::NoModifier);
    QTest::newRow("Down in the last row")
        << int(rTablo) << int(Qt::Key_Down) << int(Qt::NoModifier);
    QTest::newRow("Shift+Down in a text box")
        << int(rAddr) << int(Qt::Key_Down) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Up in a text box")
        << int(rAddr) << int(Qt::Key_Up) << int(Qt::ControlModifier);
  }
  void keysThatStayWithTheEditor() {
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QPointer<QWidget> editor = g->Focus(row, 1);
    QVERIFY(editor);
    const QString before = g->Text(row, 1);
    // 9 replaces the selected text but is not accepted, so the editor and the cell now differ and
    // an early store would show. A list gets no typing.
    if (auto* text = qobject_cast<QLineEdit*>(editor.data())) QTest::keyClicks(text, "9");
    QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(editor);
    QCOMPARE(g->Editor(), editor.data());
    QCOMPARE(g->View->currentIndex(), g->Model->index(row, 1));
    QCOMPARE(g->Text(row, 1), before);
    if (auto* text = qobject_cast<QLineEdit*>(editor.data()))
      QCOMPARE(text->text(), QStringLiteral("9"));
  }

  void downInOpenList_movesOnlyTheListSelection() {
    QPointer<QComboBox> list = qobject_cast<QComboBox*>(g->Focus(rTablo, 2));  // "1 табло"
    QVERIFY(list);
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    // Keys go to the open list's own view. Down moves from entry 1 to 2, and Return closes just
    // the popup: the edit goes on until a second Return on the box.
    QTest::keyClick(list->view(), Qt::Key_Down);
    QTest::keyClick(list->view(), Qt::Key_Return);
    QTRY_VERIFY(!list->view()->isVisible());
    QCOMPARE(list->currentText(), QStringLiteral("2 табло"));
    QVERIFY(list);
    QCOMPARE(g->View->currentIndex(), g->Model->index(rTablo, 2));
    QCOMPARE(g->Text(rTablo, 2), QStringLiteral("1 табло"));  // not ended yet

    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list);
    QCOMPARE(g->Text(rTablo, 2), QStringLiteral("2 табло"));
  }

  // The mark compares with the text read and does not count edits: 1 to 5 sets it, 5 back to 1
  // clears it.
  void retypingTheSavedText_clearsTheMark() {
    QPointer<QWidget> text = g->Focus(rAddr, 1);
    QTest::keyClicks(text, "5");
    QTest::keyClick(text, Qt::Key_Return);
    QTRY_VERIFY(!text);
    QVERIFY(g->Model->IsChanged(rAddr, 1));

    // The cell is still current, and setting the same index again is no change for the view, so
    // the edit is started directly.
    g->View->edit(g->Model->index(rAddr, 1));
    text = g->Editor();
    QVERIFY(text);
    QTest::keyClicks(text, "1");
    QTest::keyClick(text, Qt::Key_Return);
    QTRY_VERIFY(!text);
    QCOMPARE(g->Text(rAddr, 1), QStringLiteral("1"));
    QVERIFY(!g->Model->IsChanged(rAddr, 1));
  }

  void leavingTheGrid_acceptsTheTypedText() {
    QPointer<QWidget> text = g->Focus(rAddr, 1);
    QTest::keyClicks(text, "77");
    g->Other->setFocus();
    QTRY_VERIFY(!text);
    QCOMPARE(g->Text(rAddr, 1), QStringLiteral("77"));

    // EndEdit, which the window's buttons run first, does the same without a focus change.
    text = g->Focus(rAddr, 2);
    QTest::keyClicks(text, "88");
    g->View->EndEdit();
    // No waiting here: EndEdit has stored the text by the time it returns, so code run right after
    // it reads the new value.
    QCOMPARE(g->Text(rAddr, 2), QStringLiteral("88"));
    QVERIFY(!g->View->IsEditing());
  }

  void longText_isCutTo1023Characters() {
    auto* text = qobject_cast<QLineEdit*>(g->Focus(rAddr, 1));
    QVERIFY(text);
    // Lifts the box's own limit, so all 1100 characters fit and the cut has to happen when the
    // text is stored: 1023 stay, 77 go.
    text->setMaxLength(5000);
    text->setText(QString(1100, QChar('7')));
    QTest::keyClick(text, Qt::Key_Return);
    QTRY_VERIFY(!g->View->IsEditing());
    QCOMPARE(g->Text(rAddr, 1), QString(CellEditor::kMaxText, QChar('7')));
  }
};

QTEST_MAIN(EditorsTest)
#include "cell_editor_test.moc"
