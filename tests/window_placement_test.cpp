// Where the main window opens on a small screen: 1280 x 800 at a scale factor of 2 (640 x 400
// logical pixels, less than the window's default size), offscreen with a screen of that size. The
// window, frame and all, lies on the screen, at its default size or a stored one.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "tests/support/InProcessLine.h"
#include "ui/MainWindow.h"

class WindowPlacementTest : public QObject {
  Q_OBJECT

 private:
  static void CheckOnScreen(MainWindow& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect free = w.screen()->availableGeometry();
    QCOMPARE(free.size(), QSize(640, 400));
    QTRY_VERIFY2(free.contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                .arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())));
    QVERIFY(w.width() >= 600 && w.height() >= 270);
  }

 private slots:
  void defaultSize_opensWhollyOnTheScreen() {
    MainWindow w(InProcessLine::NewPort());
    CheckOnScreen(w);
  }

  // A place and size stored on a larger screen are brought onto this one.
  void storedPlaceFromALargerScreen_isBroughtOntoIt() {
    QByteArray stored;
    {
      MainWindow big(InProcessLine::NewPort());
      big.setMinimumSize(0, 0);
      big.setGeometry(900, 700, 1000, 900);
      stored = big.saveGeometry();
    }
    MainWindow w(InProcessLine::NewPort());
    w.RestoreState(WindowState{stored, QString(), QString()});
    CheckOnScreen(w);
  }
};

// The screen is set up before the application: the platform is given a screen of 1280 x 800, and
// Qt's scale factor 2.
int main(int argc, char* argv[]) {
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const QString config = QDir(dir.path()).filePath(QStringLiteral("screen.json"));
  QFile f(config);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
    return 1;
  f.close();
  qputenv("QT_SCALE_FACTOR", "2");
  qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
  // Any -platform the test is run with (Wine passes no QT_* variable on) gives way to this one. The
  // platform's options are parted by colons, so the file is named without its folder (a Windows
  // path has a colon of its own), from the folder it is in while the application starts.
  const QString from = QDir::currentPath();
  QDir::setCurrent(dir.path());
  const QByteArray platform = "offscreen:configfile=screen.json";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (QByteArray(argv[i]) == "-platform" && i + 1 < argc) {
      ++i;
      continue;
    }
    args.push_back(argv[i]);
  }
  QByteArray flag("-platform");
  args.push_back(flag.data());
  QByteArray value = platform;
  args.push_back(value.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  QApplication app(count, args.data());
  QDir::setCurrent(from);
  WindowPlacementTest test;
  return QTest::qExec(&test, count, args.data());
}

#include "window_placement_test.moc"
