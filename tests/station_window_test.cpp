// The station view driven from outside, as assistive technology drives it, against eight devices
// on veldo-emu's line in the test's process: every device read, one chosen into the grid, edited,
// written and found in its journal; the addresses held twice flagged; the station backed up and
// restored through its review.
#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "session/Session.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/WindowBench.h"
#include "ui/JournalDialog.h"
#include "ui/StationReview.h"
#include "ui/StationWindow.h"

namespace {

// Sizes both the emulated line and the station file. The expected texts below spell out 8 devices
// and their IDs, so changing this number means changing them too.
constexpr int kDevices = 8;

// Device numbers count from 0 and the labels from 1: device 5 has ID 20050 and is "ТРК 6" in row 5
// of the table.
int IdOf(int d) { return 20000 + 10 * d; }

// Device d: sides at 2d + 1 and 2d + 2, both on, version 2.0d.
std::string LineConfig() {
  // The two sides differ on purpose, so that a mix-up of sides shows. Device 5 gets ID 20050,
  // version 205 and addresses 11 and 12; the grid later shows these as "2.05", "1.00" and "2
  // табло" for side 1, "0.05" and "1 табло" for side 2.
  QString json = QStringLiteral(R"({"devices": [)");
  for (int d = 0; d < kDevices; ++d)
    json += QStringLiteral(R"(%1{"id": %2, "version": "%3", "sides": [
        {"address": %4, "mode": 1, "counters": [100, 0], "params": {"64": "2"}},
        {"address": %5, "mode": 1, "counters": [5, 0], "params": {"64": "1"}}]})")
                .arg(d ? ", " : "")
                .arg(IdOf(d))
                .arg(200 + d)
                .arg(2 * d + 1)
                .arg(2 * d + 2);
  return (json + "]}").toStdString();
}

// The station file for the same devices. A nonzero clashWith replaces only the first address of
// device 1: with 2, "ТРК 2" holds [2, 4] while "ТРК 1" holds [1, 2]. The emulated device keeps
// address 3, so file and line then disagree as well.
QByteArray StationText(int clashWith = 0) {
  QString json = QStringLiteral(R"({"devices": [)");
  for (int d = 0; d < kDevices; ++d)
    json += QStringLiteral(R"(%1{"label": "ТРК %2", "id": %3, "addrs": [%4, %5]})")
                .arg(d ? ", " : "")
                .arg(d + 1)
                .arg(IdOf(d))
                .arg(d == 1 && clashWith ? clashWith : 2 * d + 1)
                .arg(2 * d + 2);
  return (json + "]}").toUtf8();
}

// Takes the text from the accessibility interface and not from the widget, so a control that tells
// a screen reader nothing fails the test. The object must have such an interface: it is used
// unchecked.
QString Name(QObject* o) {
  return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
}

// A table's rows as assistive technology reads them: count cells from column first, "|" between.
QStringList Rows(QWidget* table, int first, int count) {
  QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(table)->tableInterface();
  QStringList rows;
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList cells;
    for (int c = first; c < first + count; ++c) cells << t->cellAt(r, c)->text(QAccessible::Name);
    rows << cells.join('|');
  }
  return rows;
}

// The station window of a bench, its files answered by the test.
struct StationBench : InProcessBench {
  // Holds the station file, the backups and the journal. QTemporaryDir deletes it with the bench,
  // so no test finds another's files.
  QTemporaryDir Dir;
  // Set it before pressing a button that asks for a path. The query reads it at the time of the
  // call, so one bench can name a file first and a folder later.
  QString Answer;  // what the next query for a file or folder gets
  std::string JournalFolder() const {
    return Dir.filePath(QStringLiteral("journal")).toStdString();
  }
  // Found among the children of Main, which owns it; never delete it here.
  StationWindow* View = nullptr;

  explicit StationBench(emu::Faults faults = {}) : InProcessBench(std::move(faults), LineConfig()) {
    // Keeps the journal records of this run inside the temporary folder; set before any command
    // can write one.
    Main.SetJournalFolder(JournalFolder());
    Get<QAction>("stationAction")->trigger();
    View = Main.findChild<StationWindow*>("stationWindow");
    // qFatal ends the whole run. A QVERIFY here would only return from the constructor, and the
    // test would go on with a null View.
    if (View == nullptr) qFatal("no station window");
    // The lambda holds this, so the bench must stay where it was built.
    View->SetPathQuery([this](StationWindow::PathKind, const QString&) { return Answer; });
  }
  template <class T>
  T* Part(const char* name) {
    // Null both when the name is unknown and when the control is not a T; either one stops the run
    // here with the name in the message.
    T* w = View->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  // Presses a button of the view as a screen reader does, and waits for what it started.
  // (The press is an animated click: it lands a moment later.)
  void Press(const char* button) {
    auto* b = Part<QPushButton>(button);
    // The spy must exist before the action, or a click that lands at once would be missed.
    QSignalSpy clicked(b, &QPushButton::clicked);
    QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // isEmpty is asked first because wait() looks only for a further signal: after a click already
    // counted it would sit out its 5 seconds and fail.
    if (clicked.isEmpty() && !clicked.wait(5000)) qFatal("%s was not pressed", button);
    WaitForCommand();
  }
  void Open(const QByteArray& station) {
    QFile f(Dir.filePath("station.json"));
    if (!f.open(QIODevice::WriteOnly) || f.write(station) != station.size()) qFatal("cannot write");
    // Closing flushes the text to disk before the window reads it.
    f.close();
    Answer = f.fileName();
    Press("openStationButton");
  }
  QAccessibleTableInterface* Table() {
    return QAccessible::queryAccessibleInterface(Part<QTableView>("stationTable"))
        ->tableInterface();
  }
  // Rows follow the station file, from 0. Columns as the tests read them: 0 label, 1 ID, 2 and 3
  // the sides' addresses, 4 version, 5 time of reading or the error, 6 comparison with the backup.
  QString Cell(int row, int column) {
    return Table()->cellAt(row, column)->text(QAccessible::Name);
  }
  QString Result() { return Name(Part<QLabel>("stationResultLabel")); }
  QString Plan() { return Name(Part<QLabel>("planLabel")); }
  // Requests that change something: an address ("]" with a number) or a value ("O").
  QStringList Writes(qsizetype from) {
    // from is an index into the bench's whole request log. Callers take the log's size as a mark
    // before the step under test, so earlier traffic is left out.
    QStringList writes;
    const QStringList all = RequestTexts();
    for (qsizetype i = from; i < all.size(); ++i) {
      // Drops the first word: "11 O@1" becomes "O@1" and counts as a write; "0 ]20070000" becomes
      // "]20070000", ends in 000 and does not.
      const QString text = all[i].section(' ', 1);
      if (text.startsWith('O') || (text.startsWith(']') && !text.endsWith("000"))) writes << all[i];
    }
    return writes;
  }
};

}  // namespace

class StationWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    // Switches accessibility on even when no screen reader is running.
    QAccessible::setActive(true);
  }

  void readAll_chooseOne_editAndWrite_reachThatDevice() {
    StationBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Open(StationText());
    QCOMPARE(b.Result(), QStringLiteral("Устройств в станции: 8"));
    // Only the address, 2 * 2 + 1, with no on or off state: that is known only after a read.
    QCOMPARE(b.Cell(2, 2), QStringLiteral("5"));  // as the file plans it, before a read
    b.Press("readStationButton");
    QCOMPARE(b.Result(), QStringLiteral("Считано устройств: 8 из 8"));
    // Its progress in the view too: every exchange of the eight, seven a device.
    const auto* progress = b.Part<QProgressBar>("stationProgress");
    QCOMPARE(progress->maximum(), 7 * kDevices);
    QCOMPARE(progress->value(), 7 * kDevices);
    QCOMPARE(b.Plan(), QStringLiteral("Совпадений сетевых адресов нет"));
    QCOMPARE(b.Cell(5, 0), QStringLiteral("ТРК 6"));
    QCOMPARE(b.Cell(5, 1), QStringLiteral("20050"));
    QCOMPARE(b.Cell(5, 2), QStringLiteral("11, включен"));
    QCOMPARE(b.Cell(5, 3), QStringLiteral("12, включен"));
    QCOMPARE(b.Cell(5, 4), QStringLiteral("2.05"));
    // The time of reading varies from run to run, so only its shape is checked.
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(b.Cell(5, 5)).hasMatch());
    QCOMPARE(b.Cell(5, 6), QStringLiteral("нет копии"));
    // 56 requests in all since the bench started, so opening the file sent none and nothing was
    // read twice.
    QCOMPARE(b.RequestTexts().size(), 7 * kDevices);

    b.Table()->selectRow(5);
    b.Press("showDeviceButton");
    QCOMPARE(b.Id()->text(), QStringLiteral("20050"));
    QCOMPARE(b.Version()->text(), QStringLiteral("2.05"));
    QCOMPARE(b.Column(1), QStringList({"11", "включен", "1.00", "2 табло"}));
    QCOMPARE(b.Column(2), QStringList({"12", "включен", "0.05", "1 табло"}));
    QCOMPARE(b.RequestTexts().size(), 7 * kDevices);  // shown as read, not read again

    const qsizetype mark = b.RequestTexts().size();
    QVERIFY(b.Main.Model().setData(b.Main.Model().index(rTablo, 1), QStringLiteral("1 табло")));
    b.WriteAll();
    QVERIFY2(b.Main.StatusText().startsWith(QStringLiteral("Конфигурация записана")),
             qPrintable(b.Main.StatusText()));
    // One request for the one changed value, sent to address 11; the unchanged settings are not
    // written again.
    QCOMPARE(b.Writes(mark), QStringList({"11 O@1"}));

    // Its journal as "Журнал устройства..." shows it: this write over the station's read of it.
    QStringList records;
    QStringList changes;
    // Armed before the action is triggered, because the dialog is answered while trigger() is
    // still running. The lists it fills by reference are compared only after that.
    ModalDriver::When<JournalDialog>([&](JournalDialog* d) {
      auto* table = d->findChild<QTableWidget*>(QStringLiteral("journalRecords"));
      records = Rows(table, 1, 1);
      // Selects the newest record, whose changes the second table then lists. The click goes to
      // the viewport, which is what receives mouse events in an item view.
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                        table->visualItemRect(table->item(0, 0)).center());
      changes = Rows(d->findChild<QTableWidget*>(QStringLiteral("journalChanges")), 0, 4);
      d->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    });
    b.Get<QAction>("journalAction")->trigger();
    QCOMPARE(records, QStringList({"Запись", "Чтение"}));
    // Setting, side, old value, new value.
    QCOMPARE(changes, QStringList({"Количество табло на сторону|1|2 табло|1 табло"}));
  }

  void addressHeldTwice_isFlaggedInTheFileAndOnTheLine_aSilentDeviceSaysSo() {
    // Device 3, ID 20030, "ТРК 4", gives no answer; the other seven do.
    StationBench b(emu::Faults{.SilentIds = {static_cast<std::uint32_t>(IdOf(3))}});
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Open(StationText(2));
    QCOMPARE(b.Plan(), QStringLiteral("В файле станции: Сетевой адрес 2 у нескольких рукавов: "
                                      "\"ТРК 1\" рукав 2, \"ТРК 2\" рукав 1"));
    // Both holders of address 2 are flagged, each in the column of its own side, while side 1 of
    // "ТРК 1" stays plain.
    QCOMPARE(b.Cell(1, 2), QStringLiteral("2 - адрес у нескольких рукавов"));
    QCOMPARE(b.Cell(0, 3), QStringLiteral("2 - адрес у нескольких рукавов"));
    QCOMPARE(b.Cell(0, 2), QStringLiteral("1"));

    // A short timeout, so that waiting for the silent device does not hold up the test.
    b.Main.GetChannel().SetTimeout(100);
    b.Press("readStationButton");
    QCOMPARE(b.Result(), QStringLiteral("Считано устройств: 7 из 8\n"
                                        "\"ТРК 4\" (ID 20030): Устройство не отвечает"));
    QCOMPARE(b.Cell(3, 5), QStringLiteral("Устройство не отвечает"));
    // The device answered with 3 and the file says 2: the cell shows both and keeps the flag.
    QCOMPARE(b.Cell(1, 2),
             QStringLiteral("3, включен (в файле станции: 2) - адрес у нескольких рукавов"));
    // The device after the silent one was still read: 2 * 4 + 1 is 9.
    QCOMPARE(b.Cell(4, 2), QStringLiteral("9, включен"));
  }

  void backupThenRestore_showsEveryChangeInOneReview_andWritesOnlyThose() {
    StationBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Open(StationText());
    const QString folder = b.Dir.filePath("backup");
    b.Answer = folder;
    b.Press("saveStationButton");
    QCOMPARE(b.Result(), QStringLiteral("Сохранено устройств: 8 из 8 (папка: %1)").arg(folder));
    // One file for each device and one more.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), kDevices + 1);
    QCOMPARE(b.Cell(2, 6), QStringLiteral("совпадает"));

    // Device 3's side 1 changed since, by another program on the line.
    Session other(InProcessLine::NewPort());
    other.GetChannel().SetPortName(b.Emu.Name());
    DeviceConfig three;
    // Device 2 of the line, "ТРК 3", with sides at 5 and 6. Parameter 64 of side 1 goes from "2"
    // to "1"; side 2 already has "1", so the review must show a single change.
    three.Id = 20020;
    three.Hoses[0] = Hose{5, 1, {{64, "1"}}, ""};
    three.Hoses[1] = Hose{6, 1, {{64, "1"}}, ""};
    QVERIFY(other.Write(three, false).Ok());

    // Cancelled: nothing goes out.
    qsizetype mark = b.RequestTexts().size();
    QString seen;
    ModalDriver::When<StationReview>([&seen](StationReview* review) {
      // The content of a text edit is its accessible Value, not its Name.
      seen = QAccessible::queryAccessibleInterface(review->findChild<QPlainTextEdit*>("reviewText"))
                 ->text(QAccessible::Value);
      review->findChild<QPushButton*>("cancelButton")->click();
    });
    b.Press("restoreStationButton");
    QTRY_COMPARE(b.Result(), QStringLiteral("Восстановление отменено: ничего не записано"));
    // The value on the device stands left of the arrow, the backup's right. Devices that match are
    // named too, so all eight are accounted for.
    QCOMPARE(seen,
             QStringLiteral("\"ТРК 3\" (ID 20020):\n"
                            "  Рукав 1, Количество табло на сторону: \"1 табло\" -> \"2 табло\"\n"
                            "Совпадают с копией: \"ТРК 1\" (ID 20000), \"ТРК 2\" (ID 20010), "
                            "\"ТРК 4\" (ID 20030), \"ТРК 5\" (ID 20040), \"ТРК 6\" (ID "
                            "20050), \"ТРК 7\" (ID 20060), \"ТРК 8\" (ID 20070)\n"));
    QCOMPARE(b.Writes(mark), QStringList());

    // The device in the grid as it was read before the restore: written by it, it goes from
    // there, so that "Записать все" cannot undo the restore.
    b.Press("readStationButton");
    b.Table()->selectRow(2);
    b.Press("showDeviceButton");
    QCOMPARE(b.Main.Model().index(rTablo, 1).data().toString(), QStringLiteral("1 табло"));

    // Marked again after the read, so that only the restore's own requests are looked at.
    mark = b.RequestTexts().size();
    ModalDriver::When<StationReview>(
        [](StationReview* review) { review->findChild<QPushButton*>("writeButton")->click(); });
    b.Press("restoreStationButton");
    QTRY_COMPARE_WITH_TIMEOUT(b.Result(), QStringLiteral("Подтверждено устройств: 8 из 8"), 30000);
    // Seven devices match their copies, and so does the rest of "ТРК 3": the restore of eight
    // devices comes down to one write at address 5.
    QCOMPARE(b.Writes(mark), QStringList({"5 O@2"}));
    QCOMPARE(b.Cell(2, 6), QStringLiteral("совпадает"));
    QCOMPARE(b.Main.Model().index(rTablo, 1).data().toString(), QString());
    QVERIFY(!b.Get<QAction>("saveAction")->isEnabled());
  }

  // Backups that would put two sides on one address: refused before the review, nothing sent.
  void restoreMakingAnAddressClash_isRefusedBeforeTheReview_withNothingSent() {
    StationBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Open(StationText());
    const QString folder = b.Dir.filePath("backup");
    b.Answer = folder;
    b.Press("saveStationButton");
    QFile backup(folder + QStringLiteral("/ТРК 2 - 20010.json"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QByteArray text = backup.readAll();
    backup.close();
    // If the backup's format changes, the test fails here, and not later with a replace that found
    // nothing to alter.
    QVERIFY(text.contains("\"addr\": 3,"));
    // Side 1 of "ТРК 2" moves from 3 to 2, the address that side 2 of "ТРК 1" holds in its own
    // backup.
    text.replace("\"addr\": 3,", "\"addr\": 2,");
    QVERIFY(backup.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(backup.write(text), text.size());
    backup.close();

    const qsizetype mark = b.RequestTexts().size();
    bool reviewed = false;
    // Expected never to run. It is armed so that a review opened by mistake is recorded and
    // cancelled, and does not leave the test waiting on a dialog.
    ModalDriver::When<StationReview>([&reviewed](StationReview* review) {
      reviewed = true;
      review->findChild<QPushButton*>("cancelButton")->click();
    });
    b.Press("restoreStationButton");
    QCOMPARE(b.Result(),
             QStringLiteral("Восстановление отменено: после него несколько рукавов отвечали бы на "
                            "один сетевой адрес\nСетевой адрес 2 у нескольких рукавов: \"ТРК 1\" "
                            "рукав 2, \"ТРК 2\" рукав 1"));
    QVERIFY(!reviewed);
    // Compares the full count and not Writes(), so even a read would fail it.
    QCOMPARE(b.RequestTexts().size(), mark);
  }

  // A station grown as devices are read: the first one makes the file, the label asked for.
  void addDevice_makesAStationFile_fromTheDeviceTheIdFieldNames() {
    StationBench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    // No station is opened first, so this path is where the new file goes.
    b.Answer = b.Dir.filePath("new.json");
    b.Id()->setText(QStringLiteral("20070"));
    ModalDriver::When<QDialog>([](QDialog* dialog) {
      dialog->findChild<QLineEdit*>("valueEdit")->setText(QStringLiteral("ТРК 8"));
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("OK")) button->click();
    });
    b.Press("addDeviceButton");
    QCOMPARE(b.Result(), QStringLiteral("Добавлено в станцию: \"ТРК 8\" (ID 20070), рукав 1: адрес "
                                        "15, рукав 2: адрес 16"));
    // Two requests are enough to learn both addresses, and neither is of the kind that Writes()
    // counts.
    QCOMPARE(b.RequestTexts(), QStringList({"0 ]20070000", "0 ]20071000"}));
    QCOMPARE(b.Cell(0, 0), QStringLiteral("ТРК 8"));
    QCOMPARE(b.Cell(0, 2), QStringLiteral("15"));
    QCOMPARE(b.View->StationPath(), b.Answer);
    // Read back from disk, to show that the label reached the file and not just the table.
    QFile saved(b.Answer);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY2(saved.readAll().contains("\"label\": \"ТРК 8\""), "the station file holds it");
  }
};

// Supplies main() with an application object and runs the private slots, initTestCase first. The
// .moc include is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(StationWindowTest)
#include "station_window_test.moc"
