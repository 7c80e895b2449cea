// About box: the shortened version, the version label from the program file, links and closing.
#include <QDesktopServices>
#include <QPushButton>
#include <QtTest>

#include "ui/AboutBox.h"

namespace {

// The box's parts, by the names they carry.
QLabel* VersionLabel(AboutBox& box) {
  // Found by objectName and type together; the box has to carry exactly these names, or the lookup
  // gives nullptr.
  return box.findChild<QLabel*>(QStringLiteral("versionLabel"));
}
LinkLabel* Link(AboutBox& box, const char* name) {
  return box.findChild<LinkLabel*>(QString::fromLatin1(name));
}
QPushButton* OkButton(AboutBox& box) {
  return box.findChild<QPushButton*>(QStringLiteral("okButton"));
}

}  // namespace

// Stands in for the browser and the mail program.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // In the order opened, which is how the test tells the site's address from the mail one.
  QList<QUrl> urls;

 public slots:
  // QDesktopServices calls this by the name given to setUrlHandler, so it has to stay a slot named
  // open that takes one QUrl.
  void open(const QUrl& url) { urls << url; }
};

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void shortVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1.0.0.0") << "1.0.0.0"
                             << "1.00";
    QTest::newRow("2.1.3.0") << "2.1.3.0"
                             << "2.13";
    QTest::newRow("last part not 0") << "1.2.3.4"
                                     << "1.2.34";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("single 0") << "0"
                              << "0";
    // The two characters go even when the one before the 0 is no dot, so nothing is left of 10.
    QTest::newRow("10") << "10"
                        << "";
    QTest::newRow("1.0") << "1.0"
                         << "1";
    QTest::newRow("no dots") << "123"
                             << "123";
  }
  void shortVersion() {
    QFETCH(QString, version);
    QFETCH(QString, shown);
    QCOMPARE(ShortVersion(version), shown);
  }

  // The running test program is the file with a version, so its build has to embed the same text
  // as PARMIT_FILE_VERSION. A path that does not exist, and an existing file without a version,
  // both give an empty string.
  void fileVersion_ofTheProgramFile_andNoneForOtherFiles() {
    QCOMPARE(GetFileVersion(QCoreApplication::applicationFilePath()),
             QStringLiteral(PARMIT_FILE_VERSION));
    QCOMPARE(GetFileVersion(QStringLiteral("/nonexistent/Parmit214")), QString());
#ifndef _WIN32
    QCOMPARE(GetFileVersion(QStringLiteral("/bin/sh")), QString());
#endif
  }

  void box_partsAndVersionLabel() {
    AboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(box.size(), QSize(298, 213));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    // The expected text goes through ShortVersion too: this checks that the label uses it, while
    // the shortening itself is checked by the rows above.
    QCOMPARE(VersionLabel(box)->text(),
             QStringLiteral("Версия: ") + ShortVersion(QStringLiteral(PARMIT_FILE_VERSION)));
    QVERIFY(VersionLabel(box)->font().bold());
    QStringList texts;
    bool productFound = false;
    bool pictureFound = false;
    for (const QLabel* l : box.findChildren<QLabel*>()) {
      texts << l->text();
      // The flag takes the font's state, so a label with the right text but plain type fails as
      // well.
      if (l->text() == QStringLiteral("Настройка \"Велдо 372-4\"")) productFound = l->font().bold();
      if (!l->pixmap().isNull()) pictureFound = l->size() == QSize(64, 64);
    }
    QVERIFY2(productFound, "bold product name");
    QVERIFY2(pictureFound, "program picture from the resources");
    for (const QString& text :
         {QString::fromUtf8(maker::kLine), QStringLiteral("Сайт: "), QStringLiteral("E-Mail: "),
          QString::fromUtf8(maker::kSite), QString::fromUtf8(maker::kEmail)})
      QVERIFY2(texts.contains(text), qPrintable(text));
    QVERIFY(Link(box, "siteLink")->font().underline());
    QCOMPARE(Link(box, "siteLink")->cursor().shape(), Qt::PointingHandCursor);
    // Centred across the box: (298 - 75) / 2 is 111 in whole pixels.
    QCOMPARE(OkButton(box)->geometry(), QRect(111, 180, 75, 25));
    QVERIFY(OkButton(box)->isDefault());
  }

  void links_openSiteAndNewMail() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    AboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(Link(box, "siteLink"), Qt::LeftButton);
    QTest::mouseClick(Link(box, "emailLink"), Qt::LeftButton);
    // Taken off before the comparisons: a QCOMPARE that fails returns at once, and catcher lives
    // only as long as this function.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(catcher.urls.size(), 2);
    QCOMPARE(catcher.urls[0], QUrl(QString::fromUtf8(maker::kSite)));
    QCOMPARE(catcher.urls[1], QUrl(QStringLiteral("mailto:") + QString::fromUtf8(maker::kEmail)));
  }

  void closes_onOkEscapeWithOkFocused_andLosingActivation_data() {
    QTest::addColumn<int>(
        "how");  // 0 OK, 1 Escape on the focused OK button, 2 another window activated
    QTest::newRow("OK") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("deactivated") << 2;
  }
  void closes_onOkEscapeWithOkFocused_andLosingActivation() {
    QFETCH(int, how);
    QWidget other;
    other.resize(200, 100);
    AboutBox box;
    const QString before = VersionLabel(box)->text();
    for (int round = 0; round < 2; ++round) {  // shown again after closing, same version
      box.show();
      box.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&box));
      // Escape then reaches the button first and still has to close the box.
      OkButton(box)->setFocus();
      switch (how) {
        case 0:
          QTest::mouseClick(OkButton(box), Qt::LeftButton);
          break;
        case 1:
          QTest::keyClick(OkButton(box), Qt::Key_Escape);
          break;
        default:
          other.show();
          other.activateWindow();
          break;
      }
      QTRY_VERIFY(!box.isVisible());
      QCOMPARE(VersionLabel(box)->text(), before);
      // Out of the way, so that the box can become active again in the second round.
      other.hide();
    }
  }
};

QTEST_MAIN(AboutTest)
#include "about_box_test.moc"
