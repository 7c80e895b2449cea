// Standard dialogs: dialog-unit arithmetic, the input dialog's layout and answers, the question and
// the warning.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "tests/support/ModalDriver.h"
#include "ui/Dialogs.h"

namespace {

struct Layout {
  QRect label, edit, ok, cancel;
  QSize client;
  QSize units;
};

// Runs QueryValue with prompt, reads its layout once shown, then presses Escape.
Layout LayoutOf(const QString& prompt) {
  Layout l;
  QString value = QStringLiteral("x");
  ModalDriver::When<QDialog>([&](QDialog* dlg) {
    l.label = dlg->findChild<QLabel*>(QStringLiteral("promptLabel"))->geometry();
    l.edit = dlg->findChild<QLineEdit*>(QStringLiteral("valueEdit"))->geometry();
    l.ok = dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->geometry();
    l.cancel = dlg->findChild<QPushButton*>(QStringLiteral("cancelButton"))->geometry();
    l.client = dlg->size();
    l.units = AverageCharSize(dlg->fontMetrics());
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  QueryValue(QStringLiteral("Заголовок"), prompt, value);
  return l;
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void mulDiv_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("result");
    QTest::newRow("exact") << 180 << 6 << 4 << 270;
    QTest::newRow("half rounds up") << 3 << 1 << 2 << 2;
    QTest::newRow("below half rounds down") << 5 << 1 << 4 << 1;
    QTest::newRow("negative half away from zero") << -3 << 1 << 2 << -2;
    QTest::newRow("negative divisor") << 3 << 1 << -2 << -2;
    QTest::newRow("64-bit product") << 1 << (1 << 30) << 1 << (1 << 30);
    QTest::newRow("64-bit product divided") << (1 << 30) << 12 << 8 << 1610612736;
    QTest::newRow("overflow") << (1 << 30) << 8 << 1 << -1;
    QTest::newRow("divisor 0") << 5 << 5 << 0 << -1;
  }
  void mulDiv() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, result);
    QCOMPARE(MulDivRound(a, b, c), result);
  }

  void queryValue_layoutInDialogUnits_longPromptWrapsAndGrows() {
    const Layout shortOne = LayoutOf(QStringLiteral("Коротко"));
    const Layout longOne = LayoutOf(QStringLiteral(
        "Введите время в миллисекундах, в течение которого программа будет ожидать ответ "
        "устройства на свои запросы"));
    for (const Layout* l : {&shortOne, &longOne}) {
      const int w = l->units.width();
      const int h = l->units.height();
      QCOMPARE(l->client.width(), MulDivRound(180, w, 4));
      QCOMPARE(l->label.topLeft(), QPoint(MulDivRound(8, w, 4), MulDivRound(8, h, 8)));
      QVERIFY(l->label.width() <= MulDivRound(164, w, 4));
      QCOMPARE(l->edit.left(), l->label.left());
      QCOMPARE(l->edit.top(), l->label.top() + l->label.height() + 5);
      QCOMPARE(l->edit.width(), MulDivRound(164, w, 4));
      QCOMPARE(l->ok.top(), l->edit.top() + l->edit.height() + 15);
      QCOMPARE(l->ok, QRect(MulDivRound(38, w, 4), l->ok.top(), MulDivRound(50, w, 4),
                            MulDivRound(14, h, 8)));
      QCOMPARE(l->cancel, QRect(MulDivRound(92, w, 4), l->ok.top(), MulDivRound(50, w, 4),
                                MulDivRound(14, h, 8)));
      QCOMPARE(l->client.height(), l->cancel.top() + l->cancel.height() + 13);
    }
    const int extra = longOne.label.height() - shortOne.label.height();
    QVERIFY2(extra >= shortOne.label.height(), "the long prompt stays on one line");
    QCOMPARE(longOne.client.height() - shortOne.client.height(), extra);
  }

  void queryValue_answers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("close");  // 0 OK button, 1 Enter, 2 Cancel button, 3 Escape, 4 close
                                     // box, 5 Tab n times, then Enter
    QTest::addColumn<int>("tabs");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("value");
    QTest::newRow("OK") << "250" << 0 << 0 << true << "250";
    QTest::newRow("Enter") << "17" << 1 << 0 << true << "17";
    QTest::newRow("Cancel") << "250" << 2 << 0 << false << "старое";
    QTest::newRow("Escape") << "250" << 3 << 0 << false << "старое";
    QTest::newRow("close box") << "250" << 4 << 0 << false << "старое";
    QTest::newRow("beyond 255 refused")
        << QString(300, QLatin1Char('7')) << 0 << 0 << true << QString(255, QLatin1Char('7'));
    QTest::newRow("Tab to OK, Enter") << "250" << 5 << 1 << true << "250";
    QTest::newRow("Tab to Cancel, Enter") << "250" << 5 << 2 << false << "старое";
    QTest::newRow("Tab round to the box, Enter") << "250" << 5 << 3 << true << "250";
  }
  void queryValue_answers() {
    QFETCH(QString, typed);
    QFETCH(int, close);
    QFETCH(int, tabs);
    QFETCH(bool, result);
    QFETCH(QString, value);
    QString text = QStringLiteral("старое");
    QString selected;
    bool editFocused = false;
    QString focusAtEnter;
    ModalDriver::When<QDialog>([&](QDialog* dlg) {
      auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("valueEdit"));
      selected = edit->selectedText();
      // Focus arrives with activation, which a loaded machine may deliver after the first show.
      if (!QTest::qWaitForWindowActive(dlg)) {
        focusAtEnter = QStringLiteral("<the dialog never became active>");
        dlg->reject();
        return;
      }
      editFocused = QApplication::focusWidget() == edit;
      QTest::keyClicks(edit, typed);
      switch (close) {
        case 5:
          // Keys through the window, as the keyboard sends them: to the focused control.
          for (int i = 0; i < tabs; ++i) QTest::keyClick(dlg->windowHandle(), Qt::Key_Tab);
          focusAtEnter = QApplication::focusWidget()->objectName();
          QTest::keyClick(dlg->windowHandle(), Qt::Key_Return);
          break;
        case 0:
          dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
          break;
        case 1:
          QTest::keyClick(edit, Qt::Key_Return);
          break;
        case 2:
          dlg->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
          break;
        case 3:
          QTest::keyClick(edit, Qt::Key_Escape);
          break;
        default:
          dlg->close();
          break;
      }
    });
    const bool answered = QueryValue(QStringLiteral("Заголовок"), QStringLiteral("Значение"), text);
    QVERIFY2(!focusAtEnter.startsWith(QLatin1Char('<')), qPrintable(focusAtEnter));
    QCOMPARE(answered, result);
    QCOMPARE(text, value);
    QCOMPARE(selected, QStringLiteral("старое"));
    QVERIFY(editFocused);
    if (close == 5) {
      const char* const order[] = {"valueEdit", "okButton", "cancelButton"};
      QCOMPARE(focusAtEnter, QString::fromLatin1(order[tabs % 3]));
    }
  }

  // A screen reader names the text box by the prompt above it.
  void queryValue_textBoxIsNamedByThePrompt() {
    QString name;
    QString value;
    ModalDriver::When<QDialog>([&](QDialog* dlg) {
      QAccessibleInterface* box = QAccessible::queryAccessibleInterface(
          dlg->findChild<QLineEdit*>(QStringLiteral("valueEdit")));
      name = box ? box->text(QAccessible::Name) : QStringLiteral("<no interface>");
      dlg->reject();
    });
    QueryValue(QStringLiteral("Заголовок"), QStringLiteral("Введите время"), value);
    QCOMPARE(name, QStringLiteral("Введите время"));
  }

  void showWarning_iconTextOneOkButtonProgramCaption() {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption, text;
    QStringList buttons;
    ModalDriver::When<QMessageBox>([&](QMessageBox* box) {
      icon = box->icon();
      caption = box->windowTitle();
      text = box->text();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      box->buttons().value(0)->click();
    });
    ShowWarning(QStringLiteral("Что-то не так"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(text, QStringLiteral("Что-то не так"));
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    // The program file's base name, as the captions of the program read "Parmit214".
    QCOMPARE(caption, QStringLiteral("test_dialogs"));
    QCOMPARE(DialogCaption(), caption);
  }

  // The question of the program: "Да" and "Нет", the latter the default; only "Да" says yes.
  void askYesNo_yesOnlyForDa_noIsTheDefault_data() {
    QTest::addColumn<QString>("press");  // a button's text, or "Escape"
    QTest::addColumn<bool>("yes");
    QTest::newRow("Да") << "Да" << true;
    QTest::newRow("Нет") << "Нет" << false;
    QTest::newRow("Escape") << "Escape" << false;
  }
  void askYesNo_yesOnlyForDa_noIsTheDefault() {
    QFETCH(QString, press);
    QFETCH(bool, yes);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QStringList buttons;
    ModalDriver::When<QMessageBox>([&](QMessageBox* box) {
      icon = box->icon();
      caption = box->windowTitle();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      if (box->defaultButton()) buttons << "default " + box->defaultButton()->text();
      if (press == QStringLiteral("Escape")) return QTest::keyClick(box, Qt::Key_Escape);
      for (QAbstractButton* b : box->buttons())
        if (b->text() == press) QTimer::singleShot(0, b, &QAbstractButton::click);
    });
    QCOMPARE(AskYesNo(QStringLiteral("Выйти?")), yes);
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(caption, DialogCaption());
    QCOMPARE(buttons, QStringList({"Да", "Нет", "default Нет"}));
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
