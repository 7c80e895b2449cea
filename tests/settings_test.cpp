// Settings: load and save against a temporary store, readers with defaults, timeout dialog, echo
// item.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "journal/UserEnvironment.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "tests/support/ModalDriver.h"
#include "ui/ApplicationWindows.h"
#include "ui/PortComboBox.h"
#include "ui/RequestBook.h"
#include "ui/Settings.h"

namespace {

// The port list never holds the default "COM1", so a fallback shows as "first entry".
const QStringList kPorts = {QStringLiteral("COM2"), QStringLiteral("COM3"),
                            QStringLiteral("ttyUSB0")};

}  // namespace

// Runs the settings code against small INI files in a temporary folder and checks both what is
// loaded into the port list, channel and menu items and what is written back. The settings
// functions find their store through one process-wide path, which a case sets with NewStore or
// SetSettingsStoreFile before it loads or saves. That path stays set after a case ends, so a case
// that forgets this works on its predecessor's file. Methods ending in _data supply rows for the
// test of the same name, and Qt Test runs that test once per row.
class SettingsTest : public QObject {
  Q_OBJECT

 private:
  // Created in initTestCase and destroyed with the test object, when QTemporaryDir deletes the
  // folder and the stores in it.
  std::unique_ptr<QTemporaryDir> FDir;
  // Raised before use and never reset, so the first file is store1.conf and no two calls of
  // NewStore, data rows included, share a path.
  int FFileNo = 0;

  // A store file of its own per case: Qt caches INI files per path for the process.
  QString NewStore(const QByteArray& content = QByteArray(), bool create = true) {
    const QString path = FDir->filePath(QStringLiteral("store%1.conf").arg(++FFileNo));
    // With create false the path is set but no file exists, which is how a first start looks.
    // Empty content with create true gives an existing file of zero length instead.
    if (create) {
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
      f.write(content);
    }
    // The block above has closed the file by now, so its content is on disk before the settings
    // code can open it.
    SetSettingsStoreFile(path);
    return path;
  }

  // Lines end in "\n" here whatever the platform writes (QSettings ends them "\r\n" on Windows).
  static QByteArray FileText(const QString& path) {
    // A file that cannot be opened yields an empty array, so a contains() check on it fails.
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? f.readAll() : QByteArray();
  }

  // A port list that lists ports; listed: as the window's is once it has been painted.
  static void ListPorts(PortComboBox& box, const QStringList& ports, bool listed = true) {
    // The lambda holds its own copy of the list, so the box may ask for ports after the caller's
    // list is gone. Setting the source fills nothing by itself; the entries appear with Relist().
    box.SetPortSource([ports] { return ports; });
    if (listed) box.Relist();
  }

  // The three objects LoadSettings fills, without a real main window around them. The action has
  // no parent and is a plain member, so it is destroyed with the struct.
  struct Window {
    PortComboBox FPortBox;
    Channel channel{std::make_unique<NativeSerialPort>()};
    QAction FEchoAction{QStringLiteral("Эхоподавление"), nullptr};
    explicit Window(bool listed = true) {
      ListPorts(FPortBox, kPorts, listed);
      // An action that is not checkable ignores setChecked(), and the echo checks would then read
      // false whatever was loaded.
      FEchoAction.setCheckable(true);
    }
  };

 private slots:
  // The requests sent, the last first and each once, no more than 20; the saved ones by name.
  void requestBook_keepsTheLastTwentySent_andTheSavedByName() {
    RequestBook book;
    for (int n = 1; n <= 22; ++n) book.Sent(TypedRequest{n, QStringLiteral("6")});
    // After the loop the list runs from 22 down to 3. Sending 10 again must move it, giving 10,
    // 22, 21 and so on with 3 still last; adding it a second time would push 3 out and leave 4 at
    // the end.
    book.Sent(TypedRequest{10, QStringLiteral("6")});
    QCOMPARE(book.Recent().size(), RequestBook::kMaxRecent);
    QCOMPARE(book.Recent()[0].Address, 10);
    QCOMPARE(book.Recent()[1].Address, 22);
    QCOMPARE(book.Recent().back().Address, 3);  // 1 and 2 dropped
    QCOMPARE(book.Recent().count(TypedRequest{10, QStringLiteral("6")}), 1);

    book.Save(QStringLiteral("счетчики 1"), TypedRequest{1, QStringLiteral("6")});
    book.Save(QStringLiteral(" Версия "), TypedRequest{1, QStringLiteral("NC")});
    book.Save(QStringLiteral("СЧЕТЧИКИ 1"), TypedRequest{2, QStringLiteral("6")});  // replaces
    book.Save(QStringLiteral("  "), TypedRequest{3, QStringLiteral("6")});          // no name
    // Two entries remain of four calls: names are trimmed, compared without regard to case
    // (Cyrillic too), and a blank name is not stored. The replacing entry brings its own spelling
    // as well as its address 2. The list stands in name order.
    QCOMPARE(book.Saved(),
             (QList<SavedRequest>{{QStringLiteral("Версия"), {1, QStringLiteral("NC")}},
                                  {QStringLiteral("СЧЕТЧИКИ 1"), {2, QStringLiteral("6")}}}));
    // Removal ignores case in the same way: the small-letter name finds "Версия".
    book.Remove(QStringLiteral("версия"));
    QCOMPARE(book.Saved().size(), 1);
  }

  // Stored and read back by another reader of the file (a text store keeps no types); entries that
  // do not read as a request are left out.
  void requestBook_roundTrip_andAHandWrittenStore() {
    const QString path = NewStore();
    RequestBook book;
    book.Sent(TypedRequest{0, QStringLiteral("W1?")});
    // The comma matters here and in the name "a, b" below: QSettings reads an unquoted comma in an
    // INI value as a list separator, so such text has to be stored in a form that comes back as
    // one string.
    book.Sent(TypedRequest{1, QStringLiteral("N@,A")});
    book.Save(QStringLiteral("a, b"), TypedRequest{255, QStringLiteral("O@2")});
    QVERIFY(SaveRequestBook(book));
    QSettings file(path, QSettings::IniFormat);
    RequestBook read;
    read.Load(file);
    QCOMPARE(read.Recent(), book.Recent());
    QCOMPARE(read.Saved(), book.Saved());

    // Of the five history entries only the first survives: 2 has an address out of range, 3 an
    // address that is no number, 4 an empty command, and 5 repeats entry 1. One bad entry must not
    // stop the reading of those after it. Address 255 in the round trip above is accepted, while
    // 300 is not.
    NewStore(
        "[RequestHistory]\n1\\Address=1\n1\\Command=6\n2\\Address=300\n2\\Command=6\n"
        "3\\Address=x\n3\\Command=6\n4\\Address=2\n4\\Command=\n5\\Address=1\n"
        "5\\Command=6\nsize=5\n[SavedRequests]\n1\\Name=n\n1\\Address=2\n1\\Command=NC\n"
        "size=1\n");
    const RequestBook hand = LoadRequestBook();
    QCOMPARE(hand.Recent(), (QList<TypedRequest>{{1, QStringLiteral("6")}}));
    QCOMPARE(hand.Saved(), (QList<SavedRequest>{{QStringLiteral("n"), {2, QStringLiteral("NC")}}}));
  }

  // Qt Test calls this once before the first case and runs no cases if it fails, so the others use
  // FDir without checking it.
  void initTestCase() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
  }
  // Called once after the last case, so the store path no longer points into the temporary folder
  // when that folder is deleted.
  void cleanupTestCase() { SetSettingsStoreFile(QString()); }

  void firstStart_noStore_defaultsStandAndEndOfRunCreatesAllThree() {
    const QString path = NewStore(QByteArray(), false);
    Window w;
    LoadSettings(&w.FPortBox, w.channel, &w.FEchoAction);
    QCOMPARE(w.FPortBox.currentText(), QStringLiteral("COM2"));
    QCOMPARE(w.channel.ResponseTimeout(), 400);
    QVERIFY(!w.channel.EchoSuppression());
    QVERIFY(!w.FEchoAction.isChecked());

    // SaveSettings is given no action: the echo value it writes comes from the channel.
    QVERIFY(SaveSettings(&w.FPortBox, w.channel));
    const QByteArray text = FileText(path);
    // The line end in the searched text pins the whole value; without it "Timeout=400" would also
    // match a stored 4000.
    QVERIFY2(text.contains("Port=COM2\n"), text.constData());
    QVERIFY2(text.contains("Timeout=400\n"), text.constData());
    QVERIFY2(text.contains("Echo=0\n"), text.constData());
  }

  // A file written by hand: every value comes back as text, as in a later run.
  void load_data() {
    // Each row gives the file content and the port, timeout and echo state expected after loading.
    // A value that is missing or refused falls back alone: COM2, 400 or off, while the others in
    // the same file still count.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("echo");

    QTest::newRow("all three") << QByteArray("[General]\nPort=COM3\nTimeout=250\nEcho=1\n")
                               << "COM3" << 250 << true;
    // Ports match without regard to case, and the box shows the spelling of its own list, not that
    // of the file.
    QTest::newRow("port in small letters")
        << QByteArray("[General]\nPort=com3\n") << "COM3" << 400 << false;
    QTest::newRow("port not listed")
        << QByteArray("[General]\nPort=COM9\nEcho=0\n") << "COM2" << 400 << false;
    QTest::newRow("port missing") << QByteArray("[General]\nTimeout=250\nEcho=1\n") << "COM2" << 250
                                  << true;
    // QSettings turns the unquoted comma into a string list, which is not accepted as a port name,
    // so the first entry is chosen even though COM3 is in the list.
    QTest::newRow("port as a list")
        << QByteArray("[General]\nPort=COM3, COM4\nTimeout=300\n") << "COM2" << 300 << false;
    QTest::newRow("timeout letters")
        << QByteArray("[General]\nPort=ttyusb0\nTimeout=abc\nEcho=1\n") << "ttyUSB0" << 400 << true;
    QTest::newRow("timeout quoted text")
        << QByteArray("[General]\nTimeout=\"ms\"\nEcho=1\n") << "COM2" << 400 << true;
    // Larger than 2147483647, the greatest 32-bit int, so it must be refused and not cut down to
    // some other number.
    QTest::newRow("timeout beyond 32 bits")
        << QByteArray("[General]\nPort=COM3\nTimeout=99999999999\n") << "COM3" << 400 << false;
    QTest::newRow("timeout fraction")
        << QByteArray("[General]\nTimeout=12.5\n") << "COM2" << 400 << false;
    QTest::newRow("timeout empty")
        << QByteArray("[General]\nTimeout=\nEcho=1\n") << "COM2" << 400 << true;
    QTest::newRow("timeout negative")
        << QByteArray("[General]\nTimeout=-5\n") << "COM2" << 400 << false;
    QTest::newRow("timeout zero") << QByteArray("[General]\nTimeout=0\n") << "COM2" << 400 << false;
    // This row and the next three fix the accepted range at 1 to 60000, both ends included.
    // 2147483647 still fits an int, so only the range check can refuse it.
    QTest::newRow("timeout at the lower bound")
        << QByteArray("[General]\nTimeout=1\n") << "COM2" << 1 << false;
    QTest::newRow("timeout at the bound")
        << QByteArray("[General]\nTimeout=60000\n") << "COM2" << 60000 << false;
    QTest::newRow("timeout above the bound")
        << QByteArray("[General]\nTimeout=60001\nEcho=1\n") << "COM2" << 400 << true;
    QTest::newRow("timeout 24.8 days")
        << QByteArray("[General]\nTimeout=2147483647\n") << "COM2" << 400 << false;
    QTest::newRow("echo not a number")
        << QByteArray("[General]\nTimeout=250\nEcho=yes\n") << "COM2" << 250 << false;
    QTest::newRow("echo any non-zero")
        << QByteArray("[General]\nEcho=2\n") << "COM2" << 400 << true;
  }
  void load() {
    QFETCH(QByteArray, content);
    QFETCH(QString, port);
    QFETCH(int, timeout);
    QFETCH(bool, echo);
    NewStore(content);
    Window w;
    // Starts on ttyUSB0, so a row that expects COM2 or COM3 passes only if loading really moved
    // the selection.
    w.FPortBox.setCurrentIndex(2);
    LoadSettings(&w.FPortBox, w.channel, &w.FEchoAction);
    QCOMPARE(w.FPortBox.currentText(), port);
    QCOMPARE(w.channel.ResponseTimeout(), timeout);
    // The channel and the check mark are compared separately because loading has to set both; one
    // without the other would show the operator a wrong state.
    QCOMPARE(w.channel.EchoSuppression(), echo);
    QCOMPARE(w.FEchoAction.isChecked(), echo);
  }

  // Differs from the rows of load() that lack some values: there at least one known value is
  // present and a missing port falls back to the first entry. Here none is present, so the current
  // selection and timeout stand.
  void storeWithoutValues_changesNothing() {
    NewStore("[General]\nOther=1\n");
    Window w;
    w.FPortBox.setCurrentIndex(2);
    // 777 is not the default of 400, so a reset to the default would be noticed.
    w.channel.SetTimeout(777);
    LoadSettings(&w.FPortBox, w.channel, &w.FEchoAction);
    QCOMPARE(w.FPortBox.currentIndex(), 2);
    QCOMPARE(w.channel.ResponseTimeout(), 777);
  }

  // Start-up lists the ports only after the first paint; the stored choice waits for them.
  void storedPort_waitsForTheFirstListing() {
    NewStore("[General]\nPort=com3\nTimeout=250\n");
    Window w(false);
    LoadSettings(&w.FPortBox, w.channel, &w.FEchoAction);
    QCOMPARE(w.FPortBox.count(), 0);
    QCOMPARE(w.channel.ResponseTimeout(), 250);
    // The first listing applies the port remembered by LoadSettings, again matching "com3" to
    // COM3. The timeout had no need to wait and was set at once.
    w.FPortBox.Relist();
    QCOMPARE(w.FPortBox.currentText(), QStringLiteral("COM3"));

    // Closed before the list came: the stored port is kept, not emptied.
    const QString early = NewStore("[General]\nPort=ttyUSB0\n");
    Window closedEarly(false);
    LoadSettings(&closedEarly.FPortBox, closedEarly.channel, &closedEarly.FEchoAction);
    // With no entries there is no current text to save, so the value written must be the port
    // still waiting for the list.
    QVERIFY(SaveSettings(&closedEarly.FPortBox, closedEarly.channel));
    QVERIFY2(FileText(early).contains("Port=ttyUSB0\n"), FileText(early).constData());
  }

  void emptyPortList_selectsNothing() {
    NewStore("[General]\nPort=COM3\nTimeout=250\n");
    PortComboBox empty;
    ListPorts(empty, {});
    Channel channel{std::make_unique<NativeSerialPort>()};
    // A null action is accepted: the echo item is optional for LoadSettings.
    LoadSettings(&empty, channel, nullptr);
    // QComboBox uses -1 for no current item. The missing port does not keep the timeout from being
    // loaded.
    QCOMPARE(empty.currentIndex(), -1);
    QCOMPARE(channel.ResponseTimeout(), 250);
  }

  // The program's own windows: the main window's echo item and its channel.
  void echoStoredOn_checkMarkAndOneClickTurnsBothOff() {
    NewStore("[General]\nEcho=1\n");
    ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
    QAction* FEchoAction = w.Main->EchoAction();
    QVERIFY(FEchoAction->isChecked());
    QVERIFY(w.Main->GetChannel().EchoSuppression());
    // trigger() acts like a click: it flips the check mark, and the window's handler has to pass
    // the new state on to the channel.
    FEchoAction->trigger();
    QVERIFY(!FEchoAction->isChecked());
    QVERIFY(!w.Main->GetChannel().EchoSuppression());
  }

  // Checked at a first start, and in a store from before the item; a choice stored is kept.
  void verifyItem_onByDefault_storedLikeEcho_andReadNextRun() {
    const QString path = NewStore(QByteArray(), false);
    {
      ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
      QAction* FVerifyAction = w.Main->VerifyAction();
      QVERIFY(FVerifyAction->isChecked());
      FVerifyAction->trigger();
    }  // the end of the run saves
    // A second path makes Qt parse the file afresh, as a new process would. QFile::copy does not
    // overwrite, so each case that copies uses a name of its own.
    const QString copy = FDir->filePath(QStringLiteral("verify-nextrun.conf"));
    QVERIFY(QFile::copy(path, copy));
    QVERIFY2(FileText(copy).contains("Verify=0\n"), FileText(copy).constData());
    SetSettingsStoreFile(copy);
    ApplicationWindows next = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
    QVERIFY(!next.Main->VerifyAction()->isChecked());

    // This store has the other settings but no Verify entry; the item must still come up checked
    // and not be read as 0.
    NewStore("[General]\nPort=COM2\nTimeout=400\nEcho=0\n");
    ApplicationWindows older = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
    QVERIFY(older.Main->VerifyAction()->isChecked());
    NewStore("[General]\nVerify=1\n");
    ApplicationWindows on = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
    QVERIFY(on.Main->VerifyAction()->isChecked());
  }

  // The window's place and size, the ID typed and the folder of the last configuration file come
  // back at the next start: the file dialog opens there.
  void windowPlaceIdAndFilesFolder_comeBackNextRun() {
    const QString path = NewStore(QByteArray(), false);
    // Declared outside the block of the first window because the file query below captures it by
    // reference, and the folder is compared again at the end.
    QTemporaryDir files;
    QVERIFY(files.isValid());
    QRect placed;
    {
      ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
      w.Main->show();
      // The window has to be on screen before it is moved, or its first placement by the window
      // system could override the geometry set here.
      QVERIFY(QTest::qWaitForWindowExposed(w.Main.get()));
      w.Main->setGeometry(40, 50, 700, 420);
      // The window system may apply a move later, so the comparison is repeated until it holds or
      // times out.
      QTRY_COMPARE(w.Main->geometry(), QRect(40, 50, 700, 420));
      placed = w.Main->geometry();
      w.Main->findChild<QLineEdit*>(QStringLiteral("idEdit"))->setText(QStringLiteral("67890"));
      // The file chosen need not open: the folder is where the operator looked.
      w.Main->SetFileQuery([&files](bool, const QString&) { return files.filePath("none.json"); });
      // Runs the open command with the query above, which returns a path in the temporary folder
      // without showing a dialog.
      w.Main->findChild<QAction*>(QStringLiteral("openAction"))->trigger();
    }
    const QString copy = FDir->filePath(QStringLiteral("window-nextrun.conf"));
    QVERIFY(QFile::copy(path, copy));
    SetSettingsStoreFile(copy);
    // No file query is set on this window, so its open command shows a real QFileDialog.
    ApplicationWindows next = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
    next.Main->show();
    QVERIFY(QTest::qWaitForWindowExposed(next.Main.get()));
    QTRY_COMPARE(next.Main->geometry(), placed);
    QCOMPARE(next.Main->findChild<QLineEdit*>(QStringLiteral("idEdit"))->text(),
             QStringLiteral("67890"));
    QString folder;
    // Has to be set up before the trigger: the dialog is modal, and trigger() does not return
    // until something closes it.
    QPointer<ModalDriver> driver = ModalDriver::When<QFileDialog>([&folder](QFileDialog* d) {
      folder = d->directory().absolutePath();
      d->reject();
    });
    next.Main->findChild<QAction*>(QStringLiteral("openAction"))->trigger();
    // Ends the wait for a dialog in case none appeared. The folder is then still empty and the
    // comparison below fails.
    ModalDriver::Cancel(driver);
    QCOMPARE(folder, QDir(files.path()).absolutePath());
  }

  void changesOfTheRun_areSavedAsPlainNumbersAndLoadNextRun() {
    const QString path = NewStore("[General]\nPort=COM2\nTimeout=400\nEcho=0\n");
    {
      Window w;
      LoadSettings(&w.FPortBox, w.channel, &w.FEchoAction);
      w.FPortBox.setCurrentIndex(2);
      w.channel.SetTimeout(250);
      // Set on the channel and not through the action, since the channel is where SaveSettings
      // reads the echo state.
      w.channel.SetEchoSuppression(true);
      QVERIFY(SaveSettings(&w.FPortBox, w.channel));
    }
    const QByteArray text = FileText(path);
    QVERIFY2(text.contains("Port=ttyUSB0\n"), text.constData());
    QVERIFY2(text.contains("Timeout=250\n"), text.constData());
    QVERIFY2(text.contains("Echo=1\n"), text.constData());

    // The next run reads the file as text, through a path Qt has not cached.
    const QString copy = FDir->filePath(QStringLiteral("nextrun.conf"));
    QVERIFY(QFile::copy(path, copy));
    SetSettingsStoreFile(copy);
    Window next;
    LoadSettings(&next.FPortBox, next.channel, &next.FEchoAction);
    QCOMPARE(next.FPortBox.currentText(), QStringLiteral("ttyUSB0"));
    QCOMPARE(next.channel.ResponseTimeout(), 250);
    QVERIFY(next.channel.EchoSuppression());
  }

  void noneSelected_savesEmptyPort() {
    const QString path = NewStore();
    PortComboBox empty;
    // The list has been read and is empty, unlike the window closed early, where it had not been
    // read yet. Nothing is waiting, so an empty port is the right value to save.
    ListPorts(empty, {});
    Channel channel{std::make_unique<NativeSerialPort>()};
    QVERIFY(SaveSettings(&empty, channel));
    QVERIFY(FileText(path).contains("Port=\n"));
  }

  void unwritableStore_saveSaysSo() {
    // A regular file where the folder should be: not even root can create it.
    const QString blocker = FDir->filePath(QStringLiteral("blocker"));
    {
      QFile f(blocker);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    SetSettingsStoreFile(blocker + QStringLiteral("/store.conf"));
    Window w;
    // The failure is reported through the return value, which is how a caller learns that nothing
    // was stored.
    QVERIFY(!SaveSettings(&w.FPortBox, w.channel));
  }

  void portableFolder_onlyWithItsMarker_keepsTheSettingsAndJournalBesideTheProgram() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(PortableSettingsFile(folder.path()), QString());
    QFile ini(folder.filePath(QStringLiteral("Parmit214.ini")));  // a stray INI is no marker
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.close();
    QCOMPARE(PortableSettingsFile(folder.path()), QString());
    QCOMPARE(PortableJournalFolder(folder.path().toStdString()), std::string());
    QFile marker(folder.filePath(QStringLiteral("Parmit214.portable")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    // The same folder that gave nothing before now yields the INI path; the marker file is the
    // only thing that changed.
    QCOMPARE(PortableSettingsFile(folder.path()), folder.filePath(QStringLiteral("Parmit214.ini")));
    // The journal path may use the platform's own separators, so it is brought to forward slashes
    // before comparing.
    QCOMPARE(QDir::fromNativeSeparators(
                 QString::fromStdString(PortableJournalFolder(folder.path().toStdString()))),
             folder.filePath(QStringLiteral("journal")));
    // The test program's own folder has no marker: the user's journal folder.
    QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(ProgramFolder())),
             QCoreApplication::applicationDirPath());
    QCOMPARE(JournalFolder(), UserJournalFolder());
    QCOMPARE(PortableSettingsFile(QString()), QString());
  }

  // The defaults passed by readers() are -1, true and "def", so a column holding one of them
  // usually means the stored value was refused. As the boolean default is true, only the zero row
  // proves that a stored value was used there.
  void readers_data() {
    QTest::addColumn<QVariant>("stored");  // invalid: value missing
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<QString>("string");
    QTest::newRow("missing") << QVariant() << -1 << true << "def";
    QTest::newRow("int") << QVariant(250) << 250 << true << "def";
    QTest::newRow("int zero") << QVariant(0) << 0 << false << "def";
    // The number is read with the blanks around it ignored, while the string reader returns the
    // text with its blanks.
    QTest::newRow("text number") << QVariant(QStringLiteral(" 42 ")) << 42 << true << " 42 ";
    QTest::newRow("text") << QVariant(QStringLiteral("COM3")) << -1 << true << "COM3";
    // 2 to the power 40 is 1099511627776, too large for an int, so the integer reader gives its
    // default.
    QTest::newRow("64-bit beyond int") << QVariant(qint64(1) << 40) << -1 << true << "def";
    QTest::newRow("list") << QVariant(QStringList{"a", "b"}) << -1 << true << "def";
  }
  // Values as Qt hands them back within one process (typed) or from a file (text).
  void readers() {
    QFETCH(QVariant, stored);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    QFETCH(QString, string);
    NewStore();
    std::unique_ptr<QSettings> key = CreateSettingsStore();
    // The missing row writes nothing at all, so the readers meet an absent key and not an empty
    // value.
    if (stored.isValid()) key->setValue(QStringLiteral("V"), stored);
    QCOMPARE(ReadIntegerDef(*key, QStringLiteral("V"), -1), integer);
    QCOMPARE(ReadBoolDef(*key, QStringLiteral("V"), true), boolean);
    QCOMPARE(ReadStringDef(*key, QStringLiteral("V"), QStringLiteral("def")), string);
  }

  void timeoutDialog_data() {
    QTest::addColumn<QString>("typed");  // "<cancel>": the dialog is cancelled
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("warning");
    const QString bad = QStringLiteral("Введено некорректное значение (допустимо от 1 до 60000)");
    QTest::newRow("250") << "250" << 250 << "";
    QTest::newRow("zero") << "0" << 400 << bad;
    QTest::newRow("negative") << "-50" << 400 << bad;
    QTest::newRow("blanks and a sign") << " +250 " << 250 << "";
    QTest::newRow("at the lower bound") << "1" << 1 << "";
    QTest::newRow("at the bound") << "60000" << 60000 << "";
    QTest::newRow("above the bound") << "60001" << 400 << bad;
    QTest::newRow("24.8 days") << "2147483647" << 400 << bad;
    QTest::newRow("letters") << "abc" << 400 << bad;
    QTest::newRow("empty") << "" << 400 << bad;
    // 4294967296 is 2 to the power 32 and would become 0 if cut to 32 bits; it must be refused as
    // typed.
    QTest::newRow("beyond 32 bits") << "4294967296" << 400 << bad;
    QTest::newRow("digits then letters") << "25o" << 400 << bad;
    QTest::newRow("cancel") << "<cancel>" << 400 << "";
    // Here 250 is typed but Enter is pressed on Cancel, so the timeout has to stay at 400.
    QTest::newRow("typed, then Tab to Cancel and Enter") << "<tab-cancel>" << 400 << "";
  }
  void timeoutDialog() {
    QFETCH(QString, typed);
    QFETCH(int, timeout);
    QFETCH(QString, warning);
    Channel channel{std::make_unique<NativeSerialPort>()};
    QString shown;
    QString offered;
    QString keptOpenWith;
    QPointer<ModalDriver> warningDriver;
    // Set up before QueryResponseTimeout, which blocks while its dialog is open; the lambda plays
    // the operator from inside that call.
    ModalDriver::When<QDialog>([&](QDialog* dlg) {
      auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("valueEdit"));
      QVERIFY(edit);
      // The dialog opens with the current timeout already selected, so the first key typed
      // replaces it.
      offered = edit->selectedText();
      // Also prepared in advance: a refused value opens the warning on top of the dialog during
      // the Enter key press below, and that key press does not return until the box is closed.
      warningDriver = ModalDriver::When<QMessageBox>([&](QMessageBox* box) {
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
      });
      if (typed == QStringLiteral("<cancel>")) {
        dlg->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        return;
      }
      if (typed == QStringLiteral("<tab-cancel>")) {
        QTest::keyClicks(edit, "250");
        // Tab moves the focus only in an active window. If it never becomes active, the text put
        // in shown makes the comparison at the end fail with the reason.
        if (!QTest::qWaitForWindowActive(dlg)) {
          shown = QStringLiteral("<the dialog never became active>");
          dlg->reject();
          return;
        }
        // The keys go to the window and not to the edit, so they land on whatever has the focus;
        // sent to the edit, Enter would never reach Cancel.
        QTest::keyClick(dlg->windowHandle(), Qt::Key_Tab);
        QTest::keyClick(dlg->windowHandle(), Qt::Key_Tab);
        QTest::keyClick(dlg->windowHandle(), Qt::Key_Return);
        return;
      }
      // Typing an empty string sends no keys and would leave the selected 400 in place, so
      // Backspace deletes it.
      if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
      else
        QTest::keyClicks(edit, typed);  // replaces the selected text
      QTest::keyClick(edit, Qt::Key_Return);
      // A refused value leaves the dialog open with the text selected, to be typed over.
      if (dlg->isVisible()) {
        keptOpenWith = edit->selectedText();
        // Without this the refused dialog would stay open and QueryResponseTimeout would never
        // return.
        dlg->reject();
      }
    });
    QueryResponseTimeout(nullptr, channel);
    // Rows without a warning leave this driver waiting, and it could otherwise act on a message
    // box of a later row.
    ModalDriver::Cancel(warningDriver);
    QCOMPARE(offered, QStringLiteral("400"));
    QCOMPARE(channel.ResponseTimeout(), timeout);
    QCOMPARE(shown, warning);
    // For a refused value such as 60001 the dialog must still hold exactly that text, selected;
    // for an accepted or cancelled one it has closed and nothing was recorded.
    QCOMPARE(keptOpenWith, warning.isEmpty() ? QString() : typed);
  }
};

// Creates the application object, runs the test class and returns its result. The moc file is
// included below because a Q_OBJECT class defined in a .cpp needs its generated code in the same
// file.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
