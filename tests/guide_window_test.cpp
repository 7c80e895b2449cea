// The operator's guide inside the program: F1 and a hint's "?" open it, as a screen reader meets
// them; its links, pictures and sections resolve inside the program's own copy; it holds every
// hint's section and every message of the result codes' table; the search line.
#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "common/ResultCodes.h"
#include "link/FailureHints.h"
#include "tests/support/InProcessLine.h"
#include "ui/ApplicationWindows.h"
#include "ui/GuideBrowser.h"
#include "ui/GuideWindow.h"
#include "ui/Settings.h"
#include "ui/TerminalWindow.h"
#include "ui/WideText.h"

namespace {

QString Spoken(QObject* o) {
  return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
}

// The line of the guide's text where its cursor stands, as assistive technology reads it.
QString LineAtCursor(GuideBrowser* browser) {
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(browser)->textInterface();
  if (!text) return QStringLiteral("<no text interface>");
  int start = 0;
  int end = 0;
  return text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end)
      .trimmed();
}

// Every link and picture of the page shown: (href or image name).
QStringList LinksOf(const QTextDocument& doc, QStringList* images) {
  QStringList links;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isImageFormat())
        *images << f.toImageFormat().name();
      else if (f.isAnchor() && !f.anchorHref().isEmpty())
        links << f.anchorHref();
    }
  return links;
}

// The first column of every table of the page: where the messages are listed.
QString TableTexts(const QTextDocument& doc) {
  QString texts;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextCursor at(b);
    if (QTextTable* table = at.currentTable()) {
      const QTextTableCell cell = table->cellAt(at);
      if (cell.column() == 0) texts += b.text() + QLatin1Char('\n');
    }
  }
  return texts;
}

}  // namespace

class GuideWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;

 private slots:
  void initTestCase() { qputenv("QT_LOGGING_RULES", "qt.qpa.*=false"); }
  void init() {
    QVERIFY(FDir.isValid());
    SetSettingsStoreFile(FDir.filePath(QString::fromLatin1(QTest::currentTestFunction())));
  }
  void cleanup() { SetSettingsStoreFile(QString()); }

  // Справка → "Руководство оператора" by its key: the guide's window, named for a screen reader,
  // with the guide's first heading where its text begins.
  void f1_opensTheGuide() {
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->show();
    w.Main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.Main.get()));
    QVERIFY(!w.Guide());
    QCOMPARE(w.Main->findChild<QAction*>(QStringLiteral("guideAction"))->shortcut(),
             QKeySequence(Qt::Key_F1));
    QTest::keyClick(w.Main->windowHandle(), Qt::Key_F1);
    QTRY_VERIFY(w.Guide() && w.Guide()->isVisible());
    QCOMPARE(Spoken(w.Guide()), QStringLiteral("Руководство оператора"));
    GuideBrowser* browser = w.Guide()->Browser();
    QCOMPARE(Spoken(browser), QStringLiteral("Текст руководства"));
    QCOMPARE(LineAtCursor(browser), QStringLiteral("Руководство оператора"));
    QCOMPARE(browser->HeadingText(browser->Anchors().value(0)),
             QStringLiteral("Руководство оператора"));

    // The menu item as a screen reader presses it: Справка → "Руководство оператора".
    w.Guide()->close();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.Main->menuBar());
    QAccessibleInterface* item = nullptr;
    for (int i = 0; i < bar->childCount() && !item; ++i) {
      QAccessibleInterface* menu = bar->child(i)->child(0);
      for (int j = 0; menu && j < menu->childCount(); ++j)
        if (menu->child(j)->text(QAccessible::Name) == QStringLiteral("Руководство оператора"))
          item = menu->child(j);
    }
    QVERIFY(item && item->actionInterface());
    QCOMPARE(item->text(QAccessible::Accelerator), QStringLiteral("F1"));
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(w.Guide()->isVisible());

    // F1 in the terminal: its own section.
    w.Main->findChild<QAction*>(QStringLiteral("terminalAction"))->trigger();
    QTRY_VERIFY(w.Terminal->isVisible());
    w.Terminal->findChild<QAction*>(QStringLiteral("terminalGuideAction"))->trigger();
    QVERIFY(!browser->HeadingText(QStringLiteral("terminal")).isEmpty());
    QCOMPARE(LineAtCursor(browser), browser->HeadingText(QStringLiteral("terminal")));

    // And in the station view: the station's.
    w.Main->findChild<QAction*>(QStringLiteral("stationAction"))->trigger();
    auto* station = w.Main->findChild<QWidget*>(QStringLiteral("stationWindow"));
    QVERIFY(station && station->isVisible());
    auto* stationHelp = station->findChild<QAction*>(QStringLiteral("stationGuideAction"));
    QVERIFY(stationHelp);
    QCOMPARE(stationHelp->shortcut(), QKeySequence(Qt::Key_F1));
    stationHelp->trigger();
    QVERIFY(!browser->HeadingText(QStringLiteral("station")).isEmpty());
    QCOMPARE(LineAtCursor(browser), browser->HeadingText(QStringLiteral("station")));
  }

  // A failure with a hint puts "?" beside the status line; pressing it opens the guide at the
  // hint's section, with the cursor on its heading, in view. A success takes "?" away.
  void hintsQuestionMark_opensItsSection() {
    InProcessLine line(emu::Faults{.SilentIds = {12345}});
    ApplicationWindows w = CreateApplicationWindows(InProcessLine::NewPort());
    w.Main->UsePort(QString::fromStdString(line.Name()));
    w.Main->GetChannel().SetTimeout(100);
    w.Main->show();
    auto* guideButton = w.Main->findChild<QToolButton*>(QStringLiteral("guideButton"));
    QVERIFY(guideButton && !guideButton->isVisible());

    QSignalSpy finished(w.Main.get(), &MainWindow::commandFinished);
    w.Main->findChild<QLineEdit*>(QStringLiteral("idEdit"))->setText(QStringLiteral("12345"));
    w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(w.Main->StatusText(), Wide(ResultText(ResultCode::NoAnswer)));
    QVERIFY(guideButton->isVisible());
    QCOMPARE(Spoken(guideButton), QStringLiteral("Что делать?"));
    const QString hint =
        QAccessible::queryAccessibleInterface(guideButton)->text(QAccessible::Description);
    QCOMPARE(QString::fromStdString(FailureHintAnchor(Narrow(hint))),
             QStringLiteral("hint-no-answer"));
    // The hint is under the message in the status line's tooltip too.
    QCOMPARE(w.Main->findChild<QLabel*>(QStringLiteral("statusLabel"))->toolTip(),
             w.Main->StatusText() + QLatin1Char('\n') + hint);

    guideButton->click();
    QTRY_VERIFY(w.Guide() && w.Guide()->isVisible());
    GuideBrowser* browser = w.Guide()->Browser();
    const QString heading = browser->HeadingText(QStringLiteral("hint-no-answer"));
    QVERIFY(!heading.isEmpty());
    QCOMPARE(LineAtCursor(browser), heading);
    QTRY_VERIFY(browser->viewport()->rect().contains(browser->cursorRect()));

    // A device that answers: the trouble and its "?" are gone.
    InProcessLine answering;
    w.Main->UsePort(QString::fromStdString(answering.Name()));
    w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
    QVERIFY(finished.wait(30000));
    QVERIFY2(!guideButton->isVisible(), qPrintable(w.Main->StatusText()));
  }

  // The program's copy of the guide: every link leads to a section or page it holds, every
  // picture is in it, and each hint has its section.
  void bundledGuide_linksPicturesAndHintSectionsResolve() {
    GuideBrowser browser;
    browser.setSource(GuideBrowser::GuideUrl(), QTextDocument::MarkdownResource);
    QVERIFY2(browser.Anchors().size() > 5, qPrintable(browser.Anchors().join(' ')));
    QStringList images;
    const QStringList links = LinksOf(*browser.document(), &images);
    QVERIFY(!images.isEmpty());
    for (const QString& image : images) {
      const QUrl url = browser.source().resolved(QUrl(image));
      QVERIFY2(!browser.document()->resource(QTextDocument::ImageResource, url).isNull(),
               qPrintable(image));
    }
    for (const QString& link : links) {
      const QUrl url = browser.source().resolved(QUrl(link));
      if (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"))
        continue;
      GuideBrowser other;
      other.setSource(url, QTextDocument::MarkdownResource);
      QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(link));
      if (url.hasFragment())
        QVERIFY2(other.Anchors().contains(url.fragment(QUrl::FullyDecoded)), qPrintable(link));
    }
    for (const auto& [anchor, text] : FailureHintTable()) {
      QVERIFY2(browser.Anchors().contains(QString::fromStdString(anchor)), anchor.c_str());
      QVERIFY2(browser.toPlainText().contains(Wide(text)), anchor.c_str());
    }
  }

  // Every result code with a message of its own, the device's numbers among them, is in the
  // guide's tables of messages, word for word.
  void bundledGuide_listsEveryResultMessage() {
    GuideBrowser browser;
    browser.setSource(GuideBrowser::GuideUrl(), QTextDocument::MarkdownResource);
    const QString tables = TableTexts(*browser.document());
    int listed = 0;
    for (int n = -1; n < 1000; ++n) {
      const ResultCode code{n};
      const std::string text = ResultText(code, "?");
      if (text.empty() || text.rfind("? (", 0) == 0) continue;  // Ok, or no message of its own
      QVERIFY2(tables.contains(Wide(text)), qPrintable(Wide(text)));
      ++listed;
    }
    QVERIFY(listed > 40);
  }

  // Anchors as the web gives them to headings, the same rule the docs' link check follows.
  void headingAnchor_followsTheWebsRule_data() {
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("anchor");
    QTest::newRow("words") << "Подключение адаптера"
                           << "подключение-адаптера";
    QTest::newRow("punctuation") << "Command line: parmit214-cli"
                                 << "command-line-parmit214-cli";
    QTest::newRow("path") << "In tests: EmuProcess (tests/support/EmuProcess.h, target emu_support)"
                          << "in-tests-emuprocess-testssupportemuprocessh-target-emu_support";
    QTest::newRow("question") << "Что делать?"
                              << "что-делать";
    QTest::newRow("quotes") << "\"Считать все\" и «Записать все»"
                            << "считать-все-и-записать-все";
    QTest::newRow("twoSpaces") << "Ход  работы"
                               << "ход--работы";
    QTest::newRow("capitals") << "Ёлка COM-ПОРТ"
                              << "ёлка-com-порт";
  }
  void headingAnchor_followsTheWebsRule() {
    QFETCH(QString, heading);
    QFETCH(QString, anchor);
    QCOMPARE(GuideBrowser::HeadingAnchor(heading), anchor);
  }

  // Pages of a guide on disk: a link to another page's section opens it there; a repeated heading
  // gets "-1"; an anchor given by hand in a heading works beside the heading's own; back returns.
  void pages_linksBetweenThemAndTheirSections() {
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, const char* text) {
      QFile f(dir.filePath(QString::fromLatin1(name)));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text);
    };
    write("first.md",
          "# Первая\n\n[дальше](second.md#порт-занят)\n\n"
          "```sh\n# не заголовок\n```\n\n## Повтор\n\n## Повтор\n");
    write("second.md",
          "# Вторая\n\n## Начало\n\nтекст\n\n"
          "## <a id=\"hint-busy\"></a>Порт занят\n\nПорт занят другой программой.\n");
    GuideWindow window;
    window.show();
    GuideBrowser* browser = window.Browser();
    browser->setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("first.md"))),
                       QTextDocument::MarkdownResource);
    QCOMPARE(browser->Anchors(), QStringList({"первая", "повтор", "повтор-1"}));

    QStringList images;
    const QStringList links = LinksOf(*browser->document(), &images);
    QCOMPARE(links, QStringList({"second.md#порт-занят"}));
    browser->setSource(browser->source().resolved(QUrl(links.front())));
    QCOMPARE(browser->Anchors(), QStringList({"вторая", "начало", "порт-занят", "hint-busy"}));
    QCOMPARE(LineAtCursor(browser), QStringLiteral("Порт занят"));
    QCOMPARE(browser->HeadingText(QStringLiteral("hint-busy")), QStringLiteral("Порт занят"));

    browser->backward();
    QCOMPARE(browser->source().fileName(), QStringLiteral("first.md"));
    QCOMPARE(browser->Anchors().value(0), QStringLiteral("первая"));
  }

  // Ctrl+F in the guide's window: the search line finds a word whatever its letter case, and says
  // when a text is not there, each time it is asked.
  void search_findsInTheGuide_andSaysWhenNotFound() {
    GuideWindow window;
    window.OpenAt();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.windowHandle(), Qt::Key_F, Qt::ControlModifier);
    auto* edit = window.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* result = window.findChild<QLabel*>(QStringLiteral("searchResultLabel"));
    QTRY_VERIFY(edit->isVisible() && edit->hasFocus());
    edit->setText(QStringLiteral("ЭХОПОДАВЛЕНИЕ"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(window.Browser()->textCursor().selectedText().toLower(),
             QStringLiteral("эхоподавление"));
    edit->setText(QStringLiteral("такого слова в руководстве нет"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(Spoken(result), QStringLiteral("Не найдено"));
    result->clear();
    QTest::keyClick(window.windowHandle(), Qt::Key_F3);
    QCOMPARE(Spoken(result), QStringLiteral("Не найдено"));
  }
};

QTEST_MAIN(GuideWindowTest)
#include "guide_window_test.moc"
