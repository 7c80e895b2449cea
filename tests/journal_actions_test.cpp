// The window's device journal and service report against veldo-emu's line in the test's process:
// the records of a read, a write and a failed write as "Журнал устройства..." shows them,
// "Восстановить" writing the earlier values back, the report saved and printed as PDF, and a
// journal that cannot be written.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#ifdef PARMIT_PRINT_SUPPORT
#include <QPrinter>
#endif

#include "journal/Journal.h"
#include "journal/UserEnvironment.h"
#include "model/EditChecks.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/PdfText.h"
#include "tests/support/WindowBench.h"
#include "ui/JournalDialog.h"
#include "ui/ReportDialog.h"
#include "ui/WideText.h"

namespace {

// The window bench keeping its journal in a folder of the test's own.
struct Bench : InProcessBench {
  QTemporaryDir Dir;
  Device Catalogue{nullptr};

  Bench() { Main.SetJournalFolder(Folder().toStdString()); }
  QString Folder() const { return Dir.filePath(QStringLiteral("журнал")); }
  QString Status() {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Get<QLabel>("statusLabel"));
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
  }
  void Edit(int row, int column, const QString& text) {
    if (!Main.Model().setData(Main.Model().index(row, column), text)) qFatal("edit refused");
  }
  JournalLoad Load() {
    JournalLoad load;
    if (!Journal(Folder().toStdString()).Load(12345, Catalogue.Params(), load).empty())
      qFatal("journal not loaded");
    return load;
  }
  QString Port() const { return QString::fromStdString(Emu.Name()); }
};

// A table's rows as assistive technology reads them, cells from column first on, "|" between.
QStringList TableRows(QWidget* table, int first = 0) {
  QAccessibleInterface* a = table ? QAccessible::queryAccessibleInterface(table) : nullptr;
  QAccessibleTableInterface* t = a ? a->tableInterface() : nullptr;
  if (!t) return {QStringLiteral("<no table>")};
  QStringList rows;
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList cells;
    for (int c = first; c < t->columnCount(); ++c) {
      QAccessibleInterface* cell = t->cellAt(r, c);
      cells << (cell ? cell->text(QAccessible::Name) : QStringLiteral("<none>"));
    }
    rows << cells.join('|');
  }
  return rows;
}

// The dialog's button that assistive technology names name; null when there is none.
QPushButton* ButtonNamed(QWidget* dialog, const QString& name) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    if (a && a->text(QAccessible::Name) == name) return b;
  }
  return nullptr;
}

// The operator's click on a row of a table.
void ClickRow(QTableWidget* table, int row) {
  const QRect cell = table->visualItemRect(table->item(row, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

QString LabelName(QWidget* dialog, const char* name) {
  auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
  QAccessibleInterface* a = label ? QAccessible::queryAccessibleInterface(label) : nullptr;
  return a ? a->text(QAccessible::Name) : QStringLiteral("<no label>");
}

}  // namespace

class JournalActionsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QAccessible::setActive(true);
  }

  // A read, a write and a write the device answers too late: three records with what the device
  // held before and after, and the dialog shows them newest first, each with its changes.
  void readWriteAndFailedWrite_leaveThreeRecords_shownNewestFirst() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Click("readAllButton");
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация считана"));
    b.Edit(rTablo, 2, QStringLiteral("2 табло"));
    b.WriteAll();
    QCOMPARE(b.Status(),
             QStringLiteral("Конфигурация записана: записано значений: 1 (без проверки)"));
    // The device takes the new address at once but answers too late.
    QVERIFY(b.Emu.AddLatencyRule("]12345004:1:1000"));
    b.Edit(rAddr, 1, QStringLiteral("4"));
    b.WriteAll();
    QCOMPARE(b.Status(),
             QStringLiteral("Устройство не отвечает\r\nЗаписано: ничего; отправлено без "
                            "подтверждения: адрес рукава 1"));

    const JournalLoad load = b.Load();
    QCOMPARE(load.Entries.size(), std::size_t{3});
    const JournalRecord& failed = load.Entries[0].Record;
    const JournalRecord& write = load.Entries[1].Record;
    const JournalRecord& read = load.Entries[2].Record;
    const ParamDescriptors& params = b.Catalogue.Params();
    QCOMPARE(int(read.Action), int(JournalAction::Read));
    QCOMPARE(int(write.Action), int(JournalAction::Write));
    QCOMPARE(int(failed.Action), int(JournalAction::FailedWrite));
    QVERIFY(read.After && write.Before && write.After && failed.Before && failed.After);
    QCOMPARE(ConfigToJson(*write.Before, params), ConfigToJson(*read.After, params));
    QCOMPARE(Wide(CellText(params, write.After->Hoses[1], 0)), QStringLiteral("2 табло"));
    QCOMPARE(ConfigToJson(*failed.Before, params), ConfigToJson(*write.After, params));
    QCOMPARE(failed.Unconfirmed.size(), std::size_t{1});
    QCOMPARE(Wide(failed.Failure), QStringLiteral("Устройство не отвечает"));

    QStringList records;
    std::vector<QStringList> changes;
    std::vector<bool> restorable;
    ModalDriver::When<JournalDialog>([&](JournalDialog* d) {
      auto* table = d->findChild<QTableWidget*>(QStringLiteral("journalRecords"));
      records = TableRows(table, 1);
      for (int row = 0; row < table->rowCount(); ++row) {
        ClickRow(table, row);
        changes.push_back(TableRows(d->findChild<QTableWidget*>(QStringLiteral("journalChanges"))));
        QPushButton* restore = ButtonNamed(d, QStringLiteral("Восстановить"));
        restorable.push_back(restore && restore->isEnabled());
      }
      ButtonNamed(d, QStringLiteral("Закрыть"))->click();
    });
    b.Get<QAction>("journalAction")->trigger();

    const QString who = b.Port() + "|" + QString::fromStdString(UserName()) + "|" +
                        QStringLiteral(PARMIT_VERSION) + "|";
    QCOMPARE(records, QStringList({"Запись не завершена|" + who + "Устройство не отвечает",
                                   "Запись|" + who + "изменено значений: 1", "Чтение|" + who}));
    QCOMPARE(changes.size(), std::size_t{3});
    QCOMPARE(changes[0], QStringList({"Сетевой адрес|1|1|4|нет подтверждения от устройства"}));
    QCOMPARE(changes[1],
             QStringList({"Количество табло на сторону|2|1 табло|2 табло|не проверялось"}));
    QCOMPARE(changes[2], QStringList());
    QCOMPARE(restorable, (std::vector<bool>{true, true, false}));
  }

  // "Восстановить" on a write puts what the device held before it into the grid as edits and
  // writes them as "Записать все" does, through the review: the device gets exactly the earlier
  // values back, and that write is journaled too.
  void restore_writesTheEarlierValuesBack_throughTheReview() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Click("readAllButton");
    b.Edit(rAddr, 1, QStringLiteral("3"));
    b.Edit(rTablo, 2, QStringLiteral("2 табло"));
    b.WriteAll();
    QCOMPARE(b.Status(),
             QStringLiteral("Конфигурация записана: записано значений: 2 (без проверки)"));
    const qsizetype before = b.RequestTexts().size();

    bool restorable = false;
    ModalDriver::When<JournalDialog>([&](JournalDialog* d) {
      ClickRow(d->findChild<QTableWidget*>(QStringLiteral("journalRecords")), 0);
      QPushButton* restore = ButtonNamed(d, QStringLiteral("Восстановить"));
      restorable = restore && restore->isEnabled();
      if (restore) QTest::mouseClick(restore, Qt::LeftButton);
    });
    QStringList reviewed;
    ModalDriver::When<WriteReviewDialog>([&](WriteReviewDialog* review) {
      for (QCheckBox* row : review->findChildren<QCheckBox*>())
        reviewed << QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name);
      Bench::PressWrite(review);
    });
    b.Get<QAction>("journalAction")->trigger();
    QVERIFY(restorable);
    QVERIFY(b.WaitForCommand());
    QCOMPARE(reviewed, QStringList({"Сетевой адрес, рукав 1: в устройстве 3, записать 1",
                                    "Количество табло на сторону, рукав 2: в устройстве 2 табло, "
                                    "записать 1 табло"}));
    QCOMPARE(b.Status(),
             QStringLiteral("Конфигурация записана: записано значений: 2 (без проверки)"));
    // The address check (both sides' status, no one at address 1), then the two cells.
    QCOMPARE(b.RequestTexts().mid(before),
             QStringList({"0 ]12345000", "0 ]12346000", "1 6", "0 ]12345001", "2 O@1"}));
    QCOMPARE(b.Column(1), kHose1);
    QCOMPARE(b.Column(2), kHose2);

    const JournalLoad load = b.Load();
    QCOMPARE(load.Entries.size(), std::size_t{3});
    const ParamDescriptors& params = b.Catalogue.Params();
    QCOMPARE(ConfigToJson(*load.Entries[0].Record.After, params),
             ConfigToJson(*load.Entries[1].Record.Before, params));

    // A mistyped ID shows no device's journal.
    b.Id()->setText(QStringLiteral("1234S"));
    b.Get<QAction>("journalAction")->trigger();
    QCOMPARE(b.Status(), QStringLiteral("Введен некорректный ID-номер"));
  }

  // The report of the device in the grid: its ID, version, the technician, every value the grid
  // shows and the day's change with its confirmation, saved as PDF and printed.
  void report_savedAndPrinted_holdsTheIdAndEveryValueShown() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    b.Get<QAction>("reportAction")->trigger();
    QCOMPARE(b.Status(), QStringLiteral("Сначала считайте конфигурацию устройства"));
    b.Main.VerifyAction()->setChecked(true);
    b.Click("readAllButton");
    b.Edit(rTablo, 2, QStringLiteral("2 табло"));
    b.WriteAll();
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация записана: записано значений: 1, подтверждено "
                                        "устройством: 1"));

    const QString saved = b.Dir.filePath(QStringLiteral("отчёт.pdf"));
    const QString printed = b.Dir.filePath(QStringLiteral("печать.pdf"));
    QString proposed, savedNote, printedNote;
    bool printButton = false;
    ModalDriver::When<ReportDialog>([&](ReportDialog* d) {
      d->SetFileQuery([&](const QString& name) {
        proposed = name;
        return saved;
      });
      QTest::mouseClick(ButtonNamed(d, QStringLiteral("Сохранить PDF...")), Qt::LeftButton);
      savedNote = LabelName(d, "reportOutcome");
      QPushButton* print = ButtonNamed(d, QStringLiteral("Печать..."));
      printButton = print != nullptr;
#ifdef PARMIT_PRINT_SUPPORT
      d->SetPrintQuery([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return true;
      });
      if (print) QTest::mouseClick(print, Qt::LeftButton);
      printedNote = LabelName(d, "reportOutcome");
#endif
      ButtonNamed(d, QStringLiteral("Закрыть"))->click();
    });
    b.Get<QAction>("reportAction")->trigger();

    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(proposed, QStringLiteral("Отчёт 12345 ") + today + ".pdf");
    QCOMPARE(savedNote, QStringLiteral("Отчёт сохранен: ") + QDir::toNativeSeparators(saved));
    QCOMPARE(printButton, ReportDialog::CanPrint());
    QStringList pdfs = {saved};
#ifdef PARMIT_PRINT_SUPPORT
    QCOMPARE(printedNote, QStringLiteral("Отчёт отправлен на печать"));
    pdfs << printed;
#endif
    for (const QString& pdf : pdfs) {
      QFile file(pdf);
      QVERIFY2(file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-", qPrintable(pdf));
    }
    if (!HavePoppler()) QSKIP("pdftotext (Debian's poppler-utils) is not installed");
    for (const QString& pdf : pdfs) {
      QString info;
      const QString text = PdfText(pdf, info);
      QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
               qPrintable(info));
      for (const QString& field :
           {QStringLiteral("ID-номер: 12345"), QStringLiteral("Версия ПО: 1.23"),
            QStringLiteral("Дата: ") + today,
            QStringLiteral("Техник: ") + QString::fromStdString(UserName())})
        QVERIFY2(text.contains(field), qPrintable(field + "\n" + text));
      for (int row = 0; row < b.Main.Model().rowCount(); ++row) {
        const QStringList cells = {b.Cell(row, 0), b.Cell(row, 1), b.Cell(row, 2)};
        QVERIFY2(HasRow(text, cells), qPrintable(cells.join('|') + "\n" + text));
      }
      QVERIFY2(HasRow(text, {QStringLiteral("Количество табло на сторону"), QStringLiteral("2"),
                             QStringLiteral("1 табло"), QStringLiteral("2 табло"),
                             QStringLiteral("подтверждено")}),
               qPrintable(text));
    }
  }

  // A journal that cannot be written fails no command; the status line says so once.
  void journalThatCannotBeWritten_isToldOnce() {
    Bench b;
    QVERIFY2(b.Emu.Running(), b.Emu.Error().c_str());
    const QString file = b.Dir.filePath(QStringLiteral("file"));
    std::ofstream(file.toStdString()) << "x";
    b.Main.SetJournalFolder((file + "/journal").toStdString());
    b.Click("readAllButton");
    QVERIFY2(b.Status().startsWith(
                 QStringLiteral("Конфигурация считана\r\nНе удалось записать журнал устройства")),
             qPrintable(b.Status()));
    QCOMPARE(b.Column(1), kHose1);
    b.Click("readAllButton");
    QCOMPARE(b.Status(), QStringLiteral("Конфигурация считана"));
  }
};

QTEST_MAIN(JournalActionsTest)
#include "journal_actions_test.moc"
