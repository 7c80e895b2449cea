// Terminal window: menu enabling, saving (content, CR LF, failures), copying, lines while hidden,
// the counts, the box's limit, the log file.
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <cerrno>
#include <string>
#include <vector>

#include "common/LocalTime.h"
#include "common/SystemError.h"
#include "common/TextUtils.h"
#include "link/ExchangeLog.h"
#include "tests/support/ModalDriver.h"
#include "ui/TerminalWindow.h"
#include "ui/WideText.h"

namespace {

// A file that cannot be opened comes back as a marker, not as empty bytes, so a comparison tells a
// missing file from one that was written but holds nothing.
QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The terminal's files in the system's usual text: UTF-8 here, Windows-1251 on Windows.
QByteArray InFileText(const QString& text) {
#ifdef _WIN32
  // The length is passed along with the pointer, so the array takes the whole narrowed text and
  // does not stop at a zero byte.
  const std::string bytes = Narrow(text);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
#else
  return text.toUtf8();
#endif
}

// The window's parts, by the names they carry.
QPlainTextEdit* Log(TerminalWindow& term) {
  // The object names are the tests' handle on the window: findChild searches the whole tree below
  // it and returns null when no child of that type has the name, so a rename in the window has to
  // be repeated here.
  return term.findChild<QPlainTextEdit*>(QStringLiteral("logBox"));
}
QMenu* Menu(TerminalWindow& term) { return term.findChild<QMenu*>(QStringLiteral("contextMenu")); }
QAction* Item(TerminalWindow& term, const char* name) {
  return term.findChild<QAction*>(QString::fromLatin1(name));
}

// Selects the half-open range from..to, counted in characters of the whole document with each line
// break as one. On "09:05:03:007", Select(term, 3, 8) takes "05:03": position 8, the next colon,
// stays out.
void Select(TerminalWindow& term, int from, int to) {
  QTextCursor c(Log(term)->document());
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  // The cursor above is a separate one on the same document; the box's own selection changes only
  // when it is handed over here.
  Log(term)->setTextCursor(c);
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and one with a matching _data slot once per
// row. The class has no fields: every test builds its own window, so only things of the whole
// process, such as the clipboard and the working folder, carry over from one test to the next.
class TerminalTest : public QObject {
  Q_OBJECT

 private slots:
  // The column names and types here must match the QFETCH calls in menuEnabling(), which look the
  // values up by name at run time.
  void menuEnabling_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("rest");  // save, select all, clear
    QTest::newRow("empty box") << QStringList{} << false << false << false;
    QTest::newRow("lines, no selection")
        << QStringList{"09:05:03:007 >> 7F"} << false << false << true;
    QTest::newRow("lines and a selection")
        << QStringList{"09:05:03:007 >> 7F"} << true << true << true;
    // One empty line gives the box an empty text, yet it is a line that can be saved and cleared.
    // Enabling judged by whether the text is empty would fail this row.
    QTest::newRow("one empty line") << QStringList{""} << false << false << true;
  }
  void menuEnabling() {
    QFETCH(QStringList, lines);
    QFETCH(bool, select);
    QFETCH(bool, copy);
    QFETCH(bool, rest);
    TerminalWindow term;
    for (const QString& l : lines) term.AppendLine(l.toStdString());
    if (select) Select(term, 0, 2);
    // The menu is never opened here, so the states are brought up to date by hand before they are
    // read; the selection has to be made first for the copy item to see it.
    term.UpdateMenu();
    QCOMPARE(Item(term, "copyAction")->isEnabled(), copy);
    QCOMPARE(Item(term, "saveAction")->isEnabled(), rest);
    QCOMPARE(Item(term, "selectAllAction")->isEnabled(), rest);
    QCOMPARE(Item(term, "clearAction")->isEnabled(), rest);
  }

  void menuItems_inOrderWithTheirTexts() {
    TerminalWindow term;
    QStringList texts;
    // Separators become "-" in the list, so one comparison checks the grouping as well as the
    // order and the texts.
    for (const QAction* a : Menu(term)->actions()) texts << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(texts, (QStringList{"Копировать", "Сохранить в файл...", "-", "Выделить все", "-",
                                 "Очистить", "-", "Отправить запрос...", "-", "Найти..."}));
    // A hand-typed request waits while a command has the line.
    term.UpdateMenu();
    QVERIFY(Item(term, "sendRequestAction")->isEnabled());
    // No command runs in this test: holding the lines is by itself what marks the exchange line as
    // taken. The menu has to be updated again for the item to follow.
    term.HoldLines();
    term.UpdateMenu();
    QVERIFY(!Item(term, "sendRequestAction")->isEnabled());
    QCOMPARE(term.windowTitle(), QStringLiteral("Терминал"));
    QVERIFY(Log(term)->isReadOnly());
  }

  void clear_emptiesAndLogGoesOnAppending() {
    TerminalWindow term;
    ExchangeLog log;
    // From here a line added to the log reaches the box, which lets the test check that clearing
    // the box does not break the connection.
    AttachTerminal(log, term);
    log.AddLine("a");
    term.SelectAll();
    QCOMPARE(Log(term)->textCursor().selectedText(), QStringLiteral("a"));
    term.Clear();
    term.UpdateMenu();
    // A QTextDocument keeps one block even when it is empty, so a cleared box and a box with one
    // empty line have the same block count. The save item must still be off here, unlike in the
    // "one empty line" row of menuEnabling.
    QVERIFY(!Item(term, "saveAction")->isEnabled());
    log.AddLine("b");
    // The exact text also shows that the first line after clearing takes the empty block and does
    // not leave a blank line above itself.
    QCOMPARE(Log(term)->toPlainText(), QStringLiteral("b"));
  }

  // Leading empty lines are real lines of the log (one before every attempt). The text is the
  // system's usual one, so that the tools at hand read it.
  void save_everyLineWithCrLf_inTheSystemsText() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    TerminalWindow term;
    // The fourth line is given as single bytes in Windows-1251 and is expected in the file as
    // "При", so the text is converted on its way from the log to the file.
    const std::vector<std::string> lines = {"", "", "09:05:03:007 >> 7F 02 57 28", "\xCF\xF0\xE8",
                                            "09:05:03:112 << "};
    for (const std::string& l : lines) term.AppendLine(l);
    // Two leading empty lines and three with text make five blocks. If an empty line were
    // swallowed by the block an empty document already has, the count would fall short.
    QCOMPARE(Log(term)->document()->blockCount(), 5);
    // The query stands in for the file dialog, so Save() gets its path at once and no modal loop
    // has to be answered.
    term.SetSaveFileQuery([&](const QString&) { return path; });
    term.Save();
    // Every line is ended, not just separated: five lines give five CR LF pairs, the last one
    // after the trailing space of "<< ".
    QCOMPARE(FileBytes(path),
             InFileText(QStringLiteral(
                 "\r\n\r\n09:05:03:007 >> 7F 02 57 28\r\nПри\r\n09:05:03:112 << \r\n")));
  }

  // The dialogs themselves: not the working folder (an installed program's own) at first, then
  // where the last file went.
  void fileDialogs_openInTheUsersDocuments_thenWhereTheLastFileWent() {
    QTemporaryDir work;
    QTemporaryDir target;
    const QString before = QDir::currentPath();
    // The working folder is moved to a fresh temporary one, so a dialog that opened there would
    // differ from the expected folder and be noticed.
    QVERIFY(QDir::setCurrent(work.path()));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder can be named by the system without existing; then the home folder is
    // the one expected.
    const QString expected =
        QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath();
    TerminalWindow term;
    term.AppendLine("one");
    QStringList opened;
    const QString saved = target.filePath(QStringLiteral("log.txt"));
    // Two saves: the first is answered with a path in the target folder, the second, with an empty
    // answer, is cancelled and serves to read where the dialog opens after a successful save.
    for (const QString& answer : {saved, QString()}) {
      // The driver must be armed before Save(), which does not return until the dialog is closed.
      // It acts inside that call, so the references it captured, the loop's answer among them, are
      // still alive.
      ModalDriver::When<QFileDialog>([&](QFileDialog* dialog) {
        opened << dialog->directory().absolutePath();
        if (answer.isEmpty()) {
          dialog->reject();
        } else {
          dialog->selectFile(answer);
          // The cast only gets past the access rule; accept() is virtual, so QFileDialog's own
          // version runs and takes the selected file.
          static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
        }
      });
      term.Save();
    }
    ModalDriver::When<QFileDialog>([&](QFileDialog* dialog) {
      opened << dialog->directory().absolutePath();
      dialog->reject();
    });
    // Cancelling the dialog leaves logging off, hence false. This dialog is expected in the
    // documents folder again: the folder of the last saved log does not count for the exchange
    // file.
    QVERIFY(!term.SetLogging(true));
    // Restored before the comparisons below, because a failing QCOMPARE returns from the function
    // at once and would leave the later tests in a folder that is then removed.
    QDir::setCurrent(before);
    QCOMPARE(opened, QStringList({expected, QDir(target.path()).absolutePath(), expected}));
    QVERIFY(QFile::exists(saved));
  }

  void save_overExistingFileReplacesIt_andOffersLastName() {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.txt"));
    const QString second = dir.filePath(QStringLiteral("second.txt"));
    {
      // A thousand bytes, far more than the five of "one\r\n": if the save wrote over the start
      // without truncating, the tail of x would remain. The block closes the file, and so flushes
      // it, before the window writes to it.
      QFile f(second);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(1000, 'x'));
    }
    TerminalWindow term;
    term.AppendLine("one");
    QStringList offered;
    // Each query takes the next answer, so the list must hold as many answers as there are calls
    // to Save() below.
    QStringList answers{first, second, QString()};  // the last one: cancelled
    term.SetSaveFileQuery([&](const QString& last) {
      offered << last;
      return answers.takeFirst();
    });
    term.Save();
    term.Save();
    term.Save();
    // Each query is offered the name used by the save before it: nothing at first, then the first
    // file, then the second. The third call is cancelled, which the contents checked below must
    // not show.
    QCOMPARE(offered, (QStringList{QString(), first, second}));
    QCOMPARE(FileBytes(first), QByteArray("one\r\n"));
    QCOMPARE(FileBytes(second), QByteArray("one\r\n"));
  }

  void save_toUnwritablePlace_warnsWithTheErrorOnLineTwo_andKeepsLines() {
    QTemporaryDir dir;
    // A regular file where a folder should be: refused even to root.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    {
      // Opening for writing creates the file, and the end of the block closes it; it stays empty,
      // since its being a file and not a folder is all that matters.
      QFile f(blocker);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    TerminalWindow term;
    term.AppendLine("line");
    term.SetSaveFileQuery([&](const QString&) { return blocker + QStringLiteral("/log.txt"); });
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The message box blocks Save() until a button is pressed, so its text and icon are copied out
    // first and its first button is then clicked.
    ModalDriver::When<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      icon = box->icon();
      box->buttons().value(0)->click();
    });
    term.Save();
    const QString head = QStringLiteral("Не удалось сохранить лог в файл:\r\n");
    QVERIFY2(text.startsWith(head), qPrintable(text));
    // startsWith alone would pass with nothing after the line break; the longer size shows that a
    // reason follows on the second line.
    QVERIFY2(text.size() > head.size(), "the error's own text is missing");
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(Log(term)->toPlainText(), QStringLiteral("line"));
  }

  void copy_exactlyTheSelection_emptySelectionLeavesClipboard() {
    TerminalWindow term;
    term.AppendLine("09:05:03:007 >> 7F 02");
    term.AppendLine("09:05:03:112 << 06");
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text is put on the clipboard first, so that a copy which cleared it or put an empty
    // text there would be seen.
    clipboard->setText(QStringLiteral("before"));
    term.Copy();
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    Select(term, 3, 8);
    term.Copy();
    QCOMPARE(clipboard->text(), QStringLiteral("05:03"));

    // The first line is 21 characters long, so 16..20 is "7F 02", 21 is the break and 22..24 is
    // "09:". QTextCursor gives a break as a paragraph separator, U+2029; the clipboard must hold a
    // plain newline.
    Select(term, 16, 25);  // across the line break
    term.Copy();
    QCOMPARE(clipboard->text(), QStringLiteral("7F 02\n09:"));
  }

  // Held lines reach the box in one edit when released, as if they had come one by one.
  void heldLines_reachTheBoxInOneEdit_asLineByLine_data() {
    QTest::addColumn<QStringList>("before");  // in the box already
    QTest::addColumn<QStringList>("held");
    QTest::newRow("empty box, empty lines first")
        << QStringList{} << QStringList{"", "09:05:03:007 >> 7F 02", "09:05:03:112 << 06"};
    // The case where a joined insertion most easily loses a line: the box holds one empty line and
    // the held text starts with another, so three blocks must result, "", "" and "a".
    QTest::newRow("after one empty line") << QStringList{""} << QStringList{"", "a"};
    QTest::newRow("after lines") << QStringList{"x", "y"} << QStringList{"", "z", ""};
    QTest::newRow("one line") << QStringList{"x"} << QStringList{"z"};
  }
  void heldLines_reachTheBoxInOneEdit_asLineByLine() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, held);
    // The first window is the reference: it gets the same lines with no holding, and the second
    // must end up with the same text and block count.
    TerminalWindow oneByOne;
    TerminalWindow holding;
    for (const QString& l : before + held) oneByOne.AppendLine(l.toStdString());
    for (const QString& l : before) holding.AppendLine(l.toStdString());
    // contentsChange is emitted for each edit of the document, so the spy counts edits, not lines.
    // It is attached after the first lines are in, so that they are not counted.
    QSignalSpy edits(Log(holding)->document(), &QTextDocument::contentsChange);

    holding.HoldLines();
    for (const QString& l : held) holding.AppendLine(l.toStdString());
    QCOMPARE(edits.count(), 0);
    holding.ReleaseLines();

    QCOMPARE(edits.count(), 1);
    QCOMPARE(Log(holding)->toPlainText(), Log(oneByOne)->toPlainText());
    QCOMPARE(Log(holding)->document()->blockCount(), Log(oneByOne)->document()->blockCount());
    holding.ReleaseLines();       // nothing held: nothing added twice
    holding.AppendLine("after");  // no longer held
    // One edit for the release and one for "after"; the second ReleaseLines() has added none.
    QCOMPARE(edits.count(), 2);
    QVERIFY(Log(holding)->toPlainText().endsWith(QStringLiteral("\nafter")));
  }

  void heldLines_areThereAtOnceWhenTheWindowIsShown() {
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    // The window belongs to the owner, whose destructor deletes it, so the test does not; the
    // QPointer turns null if the window goes earlier.
    QPointer<TerminalWindow> term = new TerminalWindow(&owner);
    term->HoldLines();
    term->AppendLine("a");
    term->AppendLine("b");
    // Showing the window brings the held lines in although they have not been released. The later
    // ReleaseLines() must then find nothing left, or "a" and "b" would stand twice.
    term->Present();
    QCOMPARE(Log(*term)->toPlainText(), QStringLiteral("a\nb"));
    term->ReleaseLines();
    QCOMPARE(Log(*term)->toPlainText(), QStringLiteral("a\nb"));
  }

  void linesWhileHidden_areAllThereWhenShownAgain() {
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QPointer<TerminalWindow> term = new TerminalWindow(&owner);
    ExchangeLog log;
    AttachTerminal(log, *term);
    term->show();
    QVERIFY(QTest::qWaitForWindowExposed(term));
    QVERIFY(term->close());
    QVERIFY(term);  // closing only hides
    QVERIFY(!term->isVisible());
    log.AddLine("");
    // The second argument is the direction: 0 gives a ">>" line and 1 a "<<" line. Even empty data
    // makes a line, so with the empty one above three blocks are expected.
    log.LogData("\x7F\x02", 0);
    log.LogData("", 1);
    term->Present();
    QVERIFY(QTest::qWaitForWindowExposed(term));
    QCOMPARE(Log(*term)->document()->blockCount(), 3);
    QVERIFY(
        Log(*term)->document()->findBlockByNumber(1).text().contains(QStringLiteral(" >> 7F 02")));
    QVERIFY(Log(*term)->document()->findBlockByNumber(2).text().endsWith(QStringLiteral(" << ")));
  }

  // A box that followed the newest line when it was closed follows it again when reopened, also
  // when many lines came meanwhile; one scrolled back to read stays where it was.
  void reopened_followsNewLinesAgain() {
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QPointer<TerminalWindow> term = new TerminalWindow(&owner);
    QScrollBar* bar = Log(*term)->verticalScrollBar();
    // Each line ends in its running number, so the line found at the bottom of the view can be
    // told from its otherwise identical neighbours.
    const auto lines = [&term](int from, int count) {
      for (int i = from; i < from + count; ++i)
        term->AppendLine("12:00:00:000 >> 7F 02 21 5E 36 49 03 03 54   -> 1: 6 #" +
                         std::to_string(i));
    };
    term->Present();
    QVERIFY(QTest::qWaitForWindowExposed(term));
    lines(0, 200);
    // Retried while events are processed, since the scroll bar's range and position may settle
    // only after layout. The check that the maximum is above zero makes sure there is something to
    // scroll, or the comparison would hold trivially.
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 0);
    QVERIFY(term->close());
    lines(200, 500);
    term->Present();
    QVERIFY(QTest::qWaitForWindowExposed(term));
    QTRY_COMPARE(bar->value(), bar->maximum());
    lines(700, 50);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // A point four pixels above the bottom edge lies in the last line on view. The calls so far
    // added 200 + 500 + 50 = 750 lines numbered from 0, so it must be #749.
    QVERIFY(Log(*term)
                ->cursorForPosition(Log(*term)->viewport()->rect().bottomLeft() - QPoint(0, 4))
                .block()
                .text()
                .endsWith(QStringLiteral("#749")));

    // Scrolled back to read: the view stays where the operator put it, shown again or not.
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    QVERIFY(term->close());
    lines(750, 20);
    term->Present();
    QVERIFY(QTest::qWaitForWindowExposed(term));
    // Pending events are run before comparing, so that a delayed jump to the end would have
    // happened by now and be caught.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), kept);
    lines(770, 5);
    QCOMPARE(bar->value(), kept);
  }

  // Hex columns line up: every character of the box's font is one width.
  void box_fixedWidthFont() {
    TerminalWindow term;
    const QFont font = Log(term)->font();
    // QFontInfo describes the font the system really chose, while QFont holds only the one asked
    // for, which may have been replaced by a proportional one.
    QVERIFY2(QFontInfo(font).fixedPitch(), qPrintable(QFontInfo(font).family()));
    const QFontMetrics metrics(font);
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("0")),
             metrics.horizontalAdvance(QStringLiteral("W")));
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("11 11")),
             metrics.horizontalAdvance(QStringLiteral("DF ED")));
  }

  // Ctrl+F, then Enter, F3 and Shift+F3, as a keyboard and a screen reader meet them: the search
  // line is named by its label, the find selects the text in the box, the line beside says when
  // the search went round or found nothing.
  void search_keysSelectEachPlace_andSayWhatHappened() {
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QPointer<TerminalWindow> term = new TerminalWindow(&owner);
    for (const char* line :
         {"12:00:00:001 >> 7F 02 21 5E 36 49 03 03 54   -> 1: 6", "12:00:00:002 << 06   <- ACK",
          "12:00:00:003 >> 7F 02 22 5D   -> 2: 6", "12:00:00:004 << 15   <- NAK"})
      term->AppendLine(line);
    term->Present();
    // The keys below are sent to the window itself, as the platform would, and shortcuts work only
    // in an active window; being exposed is not enough.
    QVERIFY(QTest::qWaitForWindowActive(term));
    auto* edit = term->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* result = term->findChild<QLabel*>(QStringLiteral("searchResultLabel"));
    QVERIFY(edit && result);
    QVERIFY(!edit->isVisible());
    const auto spoken = [](QObject* o) {
      return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
    };
    // The box's selection, as assistive technology reads it.
    const auto selected = [&term]() -> QString {
      // Gives the selection as "text@start". Both places found read "-> ", so the offset is what
      // tells them apart; with no selection the result is empty.
      QAccessibleTextInterface* text =
          QAccessible::queryAccessibleInterface(Log(*term))->textInterface();
      if (!text || text->selectionCount() == 0) return QString();
      int from = 0, to = 0;
      text->selection(0, &from, &to);
      return text->text(from, to) + "@" + QString::number(from);
    };
    // Offsets in the plain text equal positions in the document, because each line break counts as
    // one character in both. They can be compared with what the accessibility interface reports.
    const int firstAt = Log(*term)->toPlainText().indexOf(QStringLiteral("-> 1: 6"));
    const int secondAt = Log(*term)->toPlainText().indexOf(QStringLiteral("-> 2: 6"));

    QTest::keyClick(term->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(edit->isVisible());
    QCOMPARE(spoken(edit), QStringLiteral("Найти:"));
    QTest::keyClicks(edit, QStringLiteral("-> "));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(selected(), QStringLiteral("-> @%1").arg(firstAt));
    QCOMPARE(spoken(result), QString());
    QTest::keyClick(term->windowHandle(), Qt::Key_F3);
    QCOMPARE(selected(), QStringLiteral("-> @%1").arg(secondAt));
    QTest::keyClick(term->windowHandle(), Qt::Key_F3);  // none after it: round from the top
    QCOMPARE(selected(), QStringLiteral("-> @%1").arg(firstAt));
    QCOMPARE(spoken(result), QStringLiteral("Поиск продолжен с начала"));
    // From the first place there is nothing further up, so the backward search goes round to the
    // last one and says so with a different message.
    QTest::keyClick(term->windowHandle(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(selected(), QStringLiteral("-> @%1").arg(secondAt));
    QCOMPARE(spoken(result), QStringLiteral("Поиск продолжен с конца"));
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(selected(), QStringLiteral("-> @%1").arg(firstAt));

    // Letter case does not matter; what is not there is said, and the selection stays.
    edit->setText(QStringLiteral("nak"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(selected().section('@', 0, 0), QStringLiteral("NAK"));
    edit->setText(QStringLiteral("CAN"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(spoken(result), QStringLiteral("Не найдено"));
    // The failed search leaves the previous match selected, so the operator does not lose the
    // place.
    QCOMPARE(selected().section('@', 0, 0), QStringLiteral("NAK"));

    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!edit->isVisible());
  }

  // What a screen reader gets is what the label shows.
  void counts_inWords_resetByClearing() {
    TerminalWindow term;
    auto* label = term.findChild<QLabel*>(QStringLiteral("countsLabel"));
    QVERIFY(label);
    const auto spoken = [label] {
      return QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
    };
    QCOMPARE(spoken(), QStringLiteral(
                           "Запросов: 0, ответов: 0, нет ответа: 0, некорректных: 0, повторов: 0"));
    // The values come in the order the label shows them: requests, answers, no answer, bad,
    // repeats. They add up over calls: 20 + 2 = 22 requests, 20 + 1 = 21 answers.
    term.AddCounts({20, 20, 0, 0, 0});
    term.AddCounts({2, 1, 1, 0, 1});
    QCOMPARE(
        spoken(),
        QStringLiteral("Запросов: 22, ответов: 21, нет ответа: 1, некорректных: 0, повторов: 1"));
    ExchangeCounts timed{1, 1, 0, 0, 0};
    // The times are shown only once one has been measured, and only measured answers enter them:
    // there are 22 answers by now but a single time, so minimum, average and maximum are all 120.
    timed.AddAnswerTime(120);
    term.AddCounts(timed);
    QCOMPARE(spoken(), QStringLiteral("Запросов: 23, ответов: 22, нет ответа: 1, некорректных: 0, "
                                      "повторов: 1; время ответа мин/сред/макс: 120/120/120 мс"));
    term.AppendLine("line");
    term.Clear();
    QCOMPARE(spoken(), QStringLiteral(
                           "Запросов: 0, ответов: 0, нет ответа: 0, некорректных: 0, повторов: 0"));
    // After the clearing the line has no times again, which shows that they are reset along with
    // the counts.
    term.AddCounts({1, 0, 0, 1, 2});
    QCOMPARE(spoken(), QStringLiteral(
                           "Запросов: 1, ответов: 0, нет ответа: 0, некорректных: 1, повторов: 2"));
  }

  // The monitor's counts, one line per address, shown while there are any; its lines reach the box
  // as they come, though the command still has the line.
  void monitor_countsPerAddress_andLinesAsTheyCome() {
    TerminalWindow term;
    auto* label = term.findChild<QLabel*>(QStringLiteral("monitorCountsLabel"));
    QVERIFY(label);
    QVERIFY(label->isHidden());
    term.HoldLines();
    term.AppendLine("held");
    QCOMPARE(Log(term)->toPlainText(), QString());
    // Lets the held line in and stops holding those that follow, but does not give the exchange
    // line back: the send item stays disabled below.
    term.ShowLinesLive();
    term.AppendLine("live");
    QCOMPARE(Log(term)->toPlainText(), QStringLiteral("held\nlive"));
    term.UpdateMenu();
    QVERIFY(!Item(term, "sendRequestAction")->isEnabled());

    MonitorCounts one;
    one.Requests = 3;
    one.Answers = 2;
    one.NoAnswer = 1;
    // The monitor takes times in microseconds and shows milliseconds, 12000 as 12, whereas the 120
    // in the test of the window's own counts is in milliseconds already.
    one.AddAnswerTime(12000);
    MonitorCounts stray;
    stray.BadFrames = 1;
    // The key -1 gathers what belongs to no address; it gets a heading of its own and stands
    // before the addresses.
    term.MonitorCountsChanged({{-1, stray}, {1, one}});
    QVERIFY(!label->isHidden());
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
             QStringLiteral("Вне обмена: запросов 0, ответов 0, нет ответа 0, искаженных 1\n"
                            "Адрес 1: запросов 3, ответов 2, нет ответа 1, искаженных 0, время "
                            "ответа мин/сред/макс: 12/12/12 мс"));
    term.ReleaseLines();
    term.Clear();
    QVERIFY(label->isHidden());
    QCOMPARE(label->text(), QString());
  }

  // The box keeps the newest lines, in one go (a command's lines) and one at a time, and its first
  // line says how many left it; clearing starts afresh.
  void box_keepsTheLastLines_andSaysHowManyLeft() {
    TerminalWindow term;
    QTextDocument* doc = Log(term)->document();
    const int max = TerminalWindow::kMaxLines;
    term.HoldLines();
    for (int i = 0; i < max + 5; ++i) term.AppendLine(std::to_string(i));
    term.ReleaseLines();
    QCOMPARE(doc->blockCount(), max + 1);
    const auto notice = [max](int dropped) {
      return QStringLiteral("-- старые строки удалены из окна: %1 (окно хранит последние %2)")
          .arg(dropped)
          .arg(max);
    };
    QCOMPARE(doc->firstBlock().text(), notice(5));
    QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("5"));
    QCOMPARE(doc->lastBlock().text(), QString::number(max + 4));
    // Now one at a time: each new line pushes out one old line and the notice is rewritten in
    // place, not added again. 5 + 3 = 8 are gone and "8" is the oldest kept.
    for (int i = 0; i < 3; ++i) term.AppendLine("new " + std::to_string(i));
    QCOMPARE(doc->blockCount(), max + 1);
    QCOMPARE(doc->firstBlock().text(), notice(8));
    QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("8"));
    QCOMPARE(doc->lastBlock().text(), QStringLiteral("new 2"));

    term.Clear();
    term.AppendLine("after");
    // Neither the notice nor its count survives clearing, though lines had been dropped before.
    QCOMPARE(Log(term)->toPlainText(), QStringLiteral("after"));
  }

  // Each line reaches the file as it is logged, held for the box or not, after what the file held
  // and a header, with its date; read while the file is still open, as after a crash.
  void logFile_getsEveryLineAsLogged_withItsDate_untilSwitchedOff() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exchange.txt"));
    {
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old\r\n");
    }
    TerminalWindow term;
    term.SetLogHeader([] { return QStringLiteral("Parmit214 1.0.0.0, порт /dev/ttyUSB0"); });
    QStringList changes;
    connect(&term, &TerminalWindow::logFileChanged, this,
            [&changes](const QString& p) { changes << p; });
    term.SetLogFileQuery([&path](const QString&) { return path; });
    // The day is taken here and again after the last line, and either is accepted below, so the
    // test also passes when midnight falls in between.
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QVERIFY(term.SetLogging(true));
    QCOMPARE(changes, QStringList{path});
    QCOMPARE(term.LogFileName(), path);
    // The stamp is the present time because the date in the file is worked out from the line's
    // time against the clock; a fixed time could land on the day before.
    const std::string sent = TimeStamp(LocalTimeNow()) + " >> 7F 02";
    term.AppendLine(sent);
    term.HoldLines();
    term.AppendLine("");
    const std::string answer = TimeStamp(LocalTimeNow()) + " <- \xCE\xF2\xE2\xE5\xF2";
    term.AppendLine(answer);
    term.ReleaseLines();
    const QString lastDay = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
#ifdef _WIN32
    const QStringList lines = Wide(FileBytes(path).toStdString()).split(QStringLiteral("\r\n"));
#else
    const QStringList lines = QString::fromUtf8(FileBytes(path)).split(QStringLiteral("\r\n"));
#endif
    // Six parts: the old line, the header, the sent line, the empty one, the answer, and the empty
    // rest after the final CR LF.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("old"));
    const QRegularExpression header(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d) \\d\\d:\\d\\d:\\d\\d:\\d{3} -- Parmit214 1.0.0.0, "
                       "порт /dev/ttyUSB0$"));
    const QRegularExpressionMatch head = header.match(lines[1]);
    QVERIFY2(head.hasMatch(), qPrintable(lines[1]));
    for (const QString& d : {head.captured(1), lines[2].left(10), lines[4].left(10)})
      QVERIFY2(d == day || d == lastDay, qPrintable(d));
    // The date takes ten characters and a space follows, so the logged line itself starts at 11.
    // An empty line gets no date at all, as lines[3] shows.
    QCOMPARE(lines[2].mid(11), Wide(sent));
    QCOMPARE(lines[3], QString());
    QCOMPARE(lines[4].mid(11), Wide(answer));
    QCOMPARE(lines[5], QString());  // after the last line's end

    // SetLogging() returns whether logging is on afterwards, so false is the right answer to
    // switching it off. The change is announced with an empty name.
    QVERIFY(!term.SetLogging(false));
    QCOMPARE(changes, (QStringList{path, QString()}));
    term.AppendLine("not written");
    QVERIFY(!FileBytes(path).contains("not written"));
    QVERIFY(term.LogFileName().isEmpty());
  }

  void datedLine_takesTheDayTheLineWasLoggedOn_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("dated");
    const QDate day(2025, 3, 1);
    QTest::newRow("the same day") << "18:00:58:829 >> 7F" << QDateTime(day, QTime(18, 0, 59))
                                  << "2025-03-01 18:00:58:829 >> 7F";
    // 23:59:59:998 is far ahead of a clock at 00:00:00:003, so it belongs to the day before, here
    // across a month's end: 2025-02-28.
    QTest::newRow("logged before midnight, written after")
        << "23:59:59:998 -- повтор запроса" << QDateTime(day, QTime(0, 0, 0, 3))
        << "2025-02-28 23:59:59:998 -- повтор запроса";
    // The line is 400 ms ahead of the clock, yet keeps the day. Being later than now is therefore
    // not enough to mean yesterday; a small lead is taken as the clock having moved.
    QTest::newRow("a clock set back a little")
        << "12:00:00:500 << 06" << QDateTime(day, QTime(12, 0, 0, 100))
        << "2025-03-01 12:00:00:500 << 06";
    QTest::newRow("an empty line") << "" << QDateTime(day, QTime(1, 0)) << "";
    QTest::newRow("no time") << "first run" << QDateTime(day, QTime(1, 0)) << "first run";
    // Has the shape of a time but not a valid one, hour 25 and minute 61, so it is left without a
    // date like any other text.
    QTest::newRow("no time, digits")
        << "25:61:00:000 x" << QDateTime(day, QTime(1, 0)) << "25:61:00:000 x";
  }
  void datedLine_takesTheDayTheLineWasLoggedOn() {
    QFETCH(QString, line);
    QFETCH(QDateTime, now);
    QFETCH(QString, dated);
    QCOMPARE(Wide(TerminalWindow::DatedLine(Narrow(line), now)), dated);
  }

  // A file that stops taking lines (a full disk) ends the logging and says why, once, with the
  // system's reason; the operator's choice is not taken back.
  void logFile_writeFails_loggingStopsWithTheSystemsReason() {
    // On Linux /dev/full opens normally and fails each write with ENOSPC, which gives a full disk
    // without filling one.
    if (!QFile::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full here");
    TerminalWindow term;
    QString error;
    QVERIFY2(term.OpenLogFile(QStringLiteral("/dev/full"), error), qPrintable(error));
    QStringList changes, failures;
    connect(&term, &TerminalWindow::logFileChanged, this,
            [&changes](const QString& p) { changes << p; });
    connect(&term, &TerminalWindow::logFileFailed, this,
            [&failures](const QString& p) { failures << p; });
    QStringList warnings;
    ModalDriver::When<QMessageBox>([&warnings](QMessageBox* box) {
      warnings << box->text();
      box->accept();
    });
    term.AppendLine("first");
    // By this line the file has been given up, so there must be no second failure signal and no
    // second warning; the box still gets the line.
    term.AppendLine("second");
    QCOMPARE(failures, QStringList{QStringLiteral("/dev/full")});
    // logFileChanged stays silent: it stands for the operator's choice, while a failure has its
    // own signal. A listener that stores the choice thus keeps it.
    QVERIFY(changes.isEmpty());
    QVERIFY(term.LogFileName().isEmpty());
    // Waits with events running, since the warning need not have appeared by the time AppendLine()
    // returns; the driver's timer also needs the event loop to answer it.
    QTRY_COMPARE(warnings.size(), 1);
    QCOMPARE(warnings[0], QStringLiteral("Не удалось записать обмен в файл:\r\n") +
                              QString::fromStdString(SystemErrorText(ENOSPC)));
    QCOMPARE(Log(term)->toPlainText(), QStringLiteral("first\nsecond"));
  }

  void logFile_thatCannotBeOpened_isRefusedWithTheReason() {
    QTemporaryDir dir;
    TerminalWindow term;
    // Opening a file does not create the folders above it, so the missing one makes the open fail
    // on every system.
    const QString bad = dir.filePath(QStringLiteral("missing/exchange.txt"));
    QString error;
    // Called directly, the function hands the reason back through its argument and shows no box,
    // so no driver is armed until the menu's way is tried below.
    QVERIFY(!term.OpenLogFile(bad, error));
    QVERIFY(!error.isEmpty());
    // Through the menu's choice: a warning with the reason, and nothing written.
    term.SetLogFileQuery([&bad](const QString&) { return bad; });
    QString warning;
    ModalDriver::When<QMessageBox>([&warning](QMessageBox* box) {
      warning = box->text();
      box->accept();
    });
    QVERIFY(!term.SetLogging(true));
    QVERIFY2(warning.startsWith(QStringLiteral("Не удалось открыть файл для записи обмена:\r\n")),
             qPrintable(warning));
  }
};

// Supplies main() with a QApplication, which widgets need, and runs the slots. The .moc file has
// to be included after the class, because a Q_OBJECT class defined in a .cpp has its generated
// code compiled in here.
QTEST_MAIN(TerminalTest)
#include "terminal_window_test.moc"
