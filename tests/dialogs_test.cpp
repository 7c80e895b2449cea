// Standard dialogs: dialog-unit arithmetic, the input dialog's layout and answers, relabelled
// message boxes.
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

uint FlagOf(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Yes:
      return mbYes;
    case QMessageBox::No:
      return mbNo;
    case QMessageBox::Ok:
      return mbOK;
    case QMessageBox::Cancel:
      return mbCancel;
    case QMessageBox::Abort:
      return mbAbort;
    case QMessageBox::Retry:
      return mbRetry;
    case QMessageBox::Ignore:
      return mbIgnore;
    case QMessageBox::NoToAll:
      return mbNoToAll;
    case QMessageBox::YesToAll:
      return mbYesToAll;
    case QMessageBox::Help:
      return mbHelp;
    case QMessageBox::NoButton:
      return mbAll;  // the one button made with a caption of its own
    default:
      return 0;
  }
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

  void messageDialog_relabelsInSetOrder_data() {
    QTest::addColumn<uint>("set");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("expected");  // "*": the toolkit's own caption
    QTest::addColumn<uint>("defaultButton");
    QTest::addColumn<int>("press");  // index in set order
    QTest::newRow("fewer captions than buttons")
        << uint(mbYes | mbNo | mbCancel) << QStringList{"Да", "Нет"}
        << QStringList{"Да", "Нет", "*"} << uint(mbYes) << 1;
    QTest::newRow("surplus captions ignored") << uint(mbOK) << QStringList{"Хорошо", "лишний"}
                                              << QStringList{"Хорошо"} << uint(mbOK) << 0;
    QTest::newRow("empty caption list")
        << uint(mbOK | mbCancel) << QStringList{} << QStringList{"*", "*"} << uint(mbOK) << 1;
    QTest::newRow("OK is default over Yes")
        << uint(mbHelp | mbOK | mbYes) << QStringList{"1", "2", "3"} << QStringList{"1", "2", "3"}
        << uint(mbOK) << 1;
    QTest::newRow("Retry default without OK and Yes")
        << uint(mbAbort | mbRetry | mbIgnore) << QStringList{"a", "b"} << QStringList{"a", "b", "*"}
        << uint(mbRetry) << 0;
    QTest::newRow("All and the to-all buttons")
        << uint(mbAll | mbNoToAll | mbYesToAll) << QStringList{"Все", "Нет для всех", "Да для всех"}
        << QStringList{"Все", "Нет для всех", "Да для всех"} << uint(0) << 1;
  }
  void messageDialog_relabelsInSetOrder() {
    QFETCH(uint, set);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, expected);
    QFETCH(uint, defaultButton);
    QFETCH(int, press);

    // Buttons in set order, as MessageDialog makes them.
    QList<uint> order;
    for (uint bit = 1; bit <= mbHelp; bit <<= 1)
      if (set & bit) order << bit;
    QCOMPARE(order.size(), expected.size());

    // The button box groups buttons by role, so each is found by what it is.
    QMap<uint, QString> texts;
    QMap<uint, QString> toolkit;
    bool defaultRight = true;
    ModalDriver::When<QMessageBox>([&](QMessageBox* box) {
      QMessageBox reference;
      for (QAbstractButton* b : box->buttons()) {
        const QMessageBox::StandardButton standard = box->standardButton(b);
        const uint flag = FlagOf(standard);
        texts[flag] = b->text();
        toolkit[flag] = standard != QMessageBox::NoButton ? reference.addButton(standard)->text()
                                                          : QStringLiteral("All");
        if (flag == defaultButton) defaultRight = box->defaultButton() == b;
        if (flag == order.value(press)) QTimer::singleShot(0, b, &QAbstractButton::click);
      }
    });
    const uint result =
        MessageDialog(QStringLiteral("Текст"), MessageType::mtConfirmation, set, captions);
    QCOMPARE(texts.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      const uint flag = order[i];
      QCOMPARE(texts.value(flag),
               expected[i] == QStringLiteral("*") ? toolkit.value(flag) : expected[i]);
    }
    QVERIFY(defaultRight);
    QCOMPARE(result, order.value(press));
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
