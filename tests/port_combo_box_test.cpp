// The port list: the first listing and the choice that waits for it, the tooltip, the drop-down
// for long names.
#include <QAbstractItemView>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ui/PortComboBox.h"

namespace {

const QString kLong =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

// A box of the main window's width over the given ports, not listed yet.
struct BoxFixture {
  PortComboBox Box;
  int Listings = 0;
  explicit BoxFixture(const QStringList& ports) {
    Box.setFixedWidth(90);
    Box.SetHint(QStringLiteral("Выбор COM-порта"));
    Box.SetPortSource([this, ports] {
      ++Listings;
      return ports;
    });
  }
  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < Box.count(); ++i) items << Box.itemText(i);
    return items;
  }
};

}  // namespace

class PortComboBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void firstListing_data() {
    QTest::addColumn<QString>("stored");  // "-": none
    QTest::addColumn<QString>("added");   // "": none, added after the stored choice
    QTest::addColumn<QString>("selected");
    QTest::newRow("nothing chosen: the first entry") << "-"
                                                     << ""
                                                     << "COM2";
    QTest::newRow("stored, other letter case") << "com10"
                                               << ""
                                               << "COM10";
    QTest::newRow("stored but gone: the first entry") << "COM9"
                                                      << ""
                                                      << "COM2";
    QTest::newRow("a port given by name wins") << "COM10" << kLong << kLong;
  }
  void firstListing() {
    QFETCH(QString, stored);
    QFETCH(QString, added);
    QFETCH(QString, selected);
    BoxFixture b({"COM10", "COM2", "ttyS0"});
    if (stored != QStringLiteral("-")) b.Box.SelectStored(stored);
    if (!added.isEmpty()) b.Box.AddPort(added);
    QCOMPARE(b.Listings, 0);  // nobody asked the system yet
    QVERIFY(!b.Box.Listed());

    b.Box.Relist();
    QCOMPARE(b.Listings, 1);
    QCOMPARE(b.Box.currentText(), selected);
    QCOMPARE(b.Box.Choice(), selected);
    QStringList items{"COM2", "COM10", "ttyS0"};
    if (!added.isEmpty()) items.prepend(added);
    QCOMPARE(b.Items(), items);

    // Listed again (the drop-down opens): the same choice, and a name given stays listed.
    b.Box.Relist();
    QCOMPARE(b.Listings, 2);
    QCOMPARE(b.Box.currentText(), selected);
    QCOMPARE(b.Items(), items);
  }

  // A port given once by a name the system does not list (a link under /dev/serial/by-id) is
  // chosen again at the next start while it still exists.
  void storedPortNotListed_isChosenWhileItExists() {
#ifdef Q_OS_WIN
    QSKIP("Windows: the registry's list is every port there is; a stored name it lacks is gone");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("usb-FTDI_FT232R-if00-port0"));
    QFile file(link);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    BoxFixture present({"ttyS0"});
    present.Box.SelectStored(link);
    present.Box.Relist();
    QCOMPARE(present.Box.currentText(), link);
    QCOMPARE(present.Items(), QStringList({link, "ttyS0"}));

    BoxFixture gone({"ttyS0"});
    gone.Box.SelectStored(dir.filePath(QStringLiteral("unplugged")));
    gone.Box.Relist();
    QCOMPARE(gone.Box.currentText(), QStringLiteral("ttyS0"));
    QCOMPARE(gone.Items(), QStringList({"ttyS0"}));
  }

  void sortOrder_numbersByValue_lettersWithoutCase() {
    BoxFixture b(
        {"COM10", "ttyUSB0", "COM2", "ttyS1", "com3", "COM1", "ttyACM0", "ttyUSB10", "ttyUSB2"});
    b.Box.Relist();
    QCOMPARE(b.Items(), QStringList({"COM1", "COM2", "com3", "COM10", "ttyACM0", "ttyS1", "ttyUSB0",
                                     "ttyUSB2", "ttyUSB10"}));
  }

  void toolTip_isTheHintAndTheFullNameOfTheChoice() {
    BoxFixture b({"COM2", kLong});
    const QString hint = QStringLiteral("Выбор COM-порта");
    QCOMPARE(b.Box.toolTip(), hint);
    b.Box.Relist();
    QCOMPARE(b.Box.currentText(), kLong);  // "/" before letters
    QCOMPARE(b.Box.toolTip(), hint + QLatin1Char('\n') + kLong);
    b.Box.setCurrentIndex(b.Box.findText(QStringLiteral("COM2")));
    QCOMPARE(b.Box.toolTip(), hint + QStringLiteral("\nCOM2"));
    b.Box.AddPort(QStringLiteral("/tmp/parmit-pty"));
    QCOMPARE(b.Box.toolTip(), hint + QStringLiteral("\n/tmp/parmit-pty"));
    b.Box.setCurrentIndex(-1);
    QCOMPARE(b.Box.toolTip(), hint);
    // Each entry of the drop-down carries its name in full too.
    QCOMPARE(b.Box.itemData(b.Box.findText(kLong), Qt::ToolTipRole).toString(), kLong);
  }

  // The adapter behind a port, where the system tells one, in the box's tooltip under the chosen
  // port and in each entry's; asked once a listing, so that an adapter plugged in anew is seen.
  void toolTip_namesTheAdapterBehindThePort() {
    BoxFixture b({"ttyS0", "ttyUSB0"});
    QStringList asked;
    b.Box.SetAdapterSource([&asked](const QString& port) {
      asked << port;
      return port == QStringLiteral("ttyUSB0")
                 ? QStringLiteral("USB 0403:6001, FTDI, таймер задержки 16 мс\nТаймер задержки...")
                 : QString();
    });
    const QString hint = QStringLiteral("Выбор COM-порта");
    b.Box.Relist();
    QCOMPARE(b.Box.currentText(), QStringLiteral("ttyS0"));
    QCOMPARE(b.Box.toolTip(), hint + QStringLiteral("\nttyS0"));
    b.Box.setCurrentIndex(b.Box.findText(QStringLiteral("ttyUSB0")));
    QCOMPARE(b.Box.toolTip(), hint + QStringLiteral("\nttyUSB0\nUSB 0403:6001, FTDI, таймер "
                                                    "задержки 16 мс\nТаймер задержки..."));
    QCOMPARE(b.Box.itemData(b.Box.findText(QStringLiteral("ttyUSB0")), Qt::ToolTipRole).toString(),
             QStringLiteral("ttyUSB0\nUSB 0403:6001, FTDI, таймер задержки 16 мс\nТаймер "
                            "задержки..."));
    QCOMPARE(b.Box.itemData(b.Box.findText(QStringLiteral("ttyS0")), Qt::ToolTipRole).toString(),
             QStringLiteral("ttyS0"));
    QCOMPARE(asked.count(QStringLiteral("ttyUSB0")), 1);
    b.Box.Relist();
    QCOMPARE(asked.count(QStringLiteral("ttyUSB0")), 2);
  }

  // In the Windows style the list is no wider than the box by itself.
  void dropDown_isWideEnoughForTheLongestName() {
    QWidget window;  // outlives the box it holds
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    QVERIFY(windows);
    BoxFixture b({"COM2", kLong});
    b.Box.setStyle(windows.get());
    b.Box.setParent(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    b.Box.showPopup();
    QWidget* popup = b.Box.view()->window();
    QTRY_VERIFY(popup->isVisible());
    const int needed = b.Box.view()->fontMetrics().horizontalAdvance(kLong);
    QVERIFY2(b.Box.width() < needed, "the name must not fit the box itself");
    QVERIFY2(b.Box.view()->viewport()->width() >= needed,
             qPrintable(QStringLiteral("list %1 px, name %2 px")
                            .arg(b.Box.view()->viewport()->width())
                            .arg(needed)));
    b.Box.hidePopup();
  }
};

QTEST_MAIN(PortComboBoxTest)
#include "port_combo_box_test.moc"
