// The service report: a one-page PDF holding the ID and every value given, read back by poppler's
// pdftotext; on a printer the same page; its data from a read and the day's journal.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifdef PARMIT_PRINT_SUPPORT
#include <QPrinter>
#endif

#include "common/Cp1251.h"
#include "model/EditChecks.h"
#include "tests/support/PdfText.h"
#include "ui/ServiceReport.h"

namespace {

// A station's report: both hoses, one write of the day with a value the device did not keep.
ServiceReportData Sample() {
  ServiceReportData d;
  d.Id = QStringLiteral("12345");
  d.Version = QStringLiteral("1.23");
  d.Date = QStringLiteral("01.03.2025");
  d.User = QStringLiteral("Иванов");
  d.Configuration = {
      {QStringLiteral("Сетевой адрес"), {QStringLiteral("1"), QStringLiteral("3")}},
      {QStringLiteral("Режим работы"), {QStringLiteral("включен"), QStringLiteral("отключен")}},
      {QStringLiteral("Суммарный литровый счетчик"),
       {QStringLiteral("12345.67"), QStringLiteral("недоступно")}},
      {QStringLiteral("Количество табло на сторону"),
       {QStringLiteral("2 табло"), QStringLiteral("недоступно")}},
  };
  d.Changes = {
      {QStringLiteral("09:41:07"), QStringLiteral("Сетевой адрес"), 2, QStringLiteral("2"),
       QStringLiteral("3"), QStringLiteral("подтверждено")},
      {QStringLiteral("09:41:07"), QStringLiteral("Количество табло на сторону"), 1,
       QStringLiteral("1 табло"), QStringLiteral("2 табло"),
       QStringLiteral("не сохранено (в устройстве: 1 табло)")},
  };
  return d;
}

// QVERIFY2 returns only from this helper when it fails, so a caller with more checks to make has
// to ask QTest::currentTestFailed() afterwards. Each failure prints the whole extracted text
// beside the missing value.
void ExpectEveryValue(const QString& text, const ServiceReportData& d) {
  for (const QString& field :
       {QStringLiteral("ID-номер: ") + d.Id, QStringLiteral("Версия ПО: ") + d.Version,
        QStringLiteral("Дата: ") + d.Date, QStringLiteral("Техник: ") + d.User})
    QVERIFY2(text.contains(field), qPrintable(field + "\n" + text));
  // The caption and both hoses' values go to HasRow together, so a value is looked for with its
  // own caption and not just anywhere on the page.
  for (const ReportRow& r : d.Configuration)
    QVERIFY2(HasRow(text, {r.Caption, r.Hoses[0], r.Hoses[1]}),
             qPrintable(r.Caption + "\n" + text));
  for (const ReportChange& c : d.Changes)
    QVERIFY2(HasRow(text, {c.Time, c.Caption, QString::number(c.Hose), c.Before, c.After, c.Check}),
             qPrintable(c.Caption + "\n" + text));
}

}  // namespace

class ServiceReportTest : public QObject {
  Q_OBJECT

 private:
  // One folder serves all the tests and is deleted with its PDFs when the test object goes. Each
  // file made here has its own name, so no test reads another's output.
  QTemporaryDir FDir;

  // Saved through SavePdf: a file that begins as a PDF does. Its path.
  QString Saved(const ServiceReportData& data, const QString& name) {
    // QVERIFY cannot be used in a function that returns a value, since it expands to a plain
    // return. A failed save, an unreadable file or a wrong header is therefore told by an empty
    // path, which the caller verifies.
    const QString path = FDir.filePath(name);
    const QString error = ServiceReport(data).SavePdf(path);
    QFile file(path);
    if (!error.isEmpty() || !file.open(QIODevice::ReadOnly) || file.read(5) != "%PDF-") return {};
    return path;
  }

 private slots:
  void pdf_holdsTheIdAndEveryValueGiven_onOnePage() {
    const QString path = Saved(Sample(), QStringLiteral("отчёт.pdf"));
    QVERIFY(!path.isEmpty());
    ServiceReportData quiet = Sample();
    quiet.Changes.clear();
    const QString quietPath = Saved(quiet, QStringLiteral("quiet.pdf"));
    QVERIFY(!quietPath.isEmpty());
    // The skip comes after both saves, so saving and the PDF header are still tested where
    // pdftotext is missing.
    if (!HavePoppler()) QSKIP("pdftotext (Debian's poppler-utils) is not installed");

    QString info;
    const QString text = PdfText(path, info);
    // The newline in the pattern ends the number: "Pages: 1" matches, while "Pages: 12" does not.
    QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(info).hasMatch(),
             qPrintable(info));
    ExpectEveryValue(text, Sample());
    if (QTest::currentTestFailed()) return;
    // A day without writes says so.
    QVERIFY(PdfText(quietPath, info).contains(QStringLiteral("Изменений не было")));
  }

  void longConfiguration_staysOnOnePage_withEveryValue() {
    ServiceReportData d = Sample();
    // Ninety rows on top of the sample's four make 94. Each carries its own number, so i = 7 gives
    // "Параметр номер 7" with "значение-7-1" and "значение-7-2", and a lost row can be told from
    // its neighbours.
    for (int i = 0; i < 90; ++i)
      d.Configuration.push_back(
          {QStringLiteral("Параметр номер %1").arg(i),
           {QStringLiteral("значение-%1-1").arg(i), QStringLiteral("значение-%1-2").arg(i)}});
    const QString path = Saved(d, QStringLiteral("long.pdf"));
    QVERIFY(!path.isEmpty());
    if (!HavePoppler()) QSKIP("pdftotext (Debian's poppler-utils) is not installed");
    QString info;
    const QString text = PdfText(path, info);
    QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(info).hasMatch(),
             qPrintable(info));
    ExpectEveryValue(text, d);
  }

  // The condition is inside the body, so the slot exists in both builds and is reported as skipped
  // where there is no print support.
  void printer_getsTheSamePage() {
#ifdef PARMIT_PRINT_SUPPORT
    // With PDF as its output format QPrinter writes to a file, so no real printer is needed. The
    // printer is still alive when the file is read below, so Paint must have finished its painting
    // by the time it returns.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = FDir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(path);
    QVERIFY(ServiceReport(Sample()).Paint(printer));
    if (!HavePoppler()) QSKIP("pdftotext (Debian's poppler-utils) is not installed");
    QString info;
    const QString text = PdfText(path, info);
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
    ExpectEveryValue(text, Sample());
#else
    QSKIP("Qt is built without print support here");
#endif
  }

  void saveWhereNoFileCanBe_saysWhy_andWritesNothing() {
    // The subfolder is never created, so the file cannot be opened for writing.
    const QString path = FDir.filePath(QStringLiteral("нет/отчёт.pdf"));
    QVERIFY(!ServiceReport(Sample()).SavePdf(path).isEmpty());
    QVERIFY(!QFile::exists(path));
  }

  // The day's writes of this device, oldest first, each cell with what its read-back found; a
  // read, another day and another device add nothing.
  void dataOf_takesTheDaysWritesOfTheDevice() {
    Device dev(nullptr);
    dev.SetId(12345);
    dev.GetHose(0) = Hose{1, 1, {{64, "2"}}, "12345.67"};
    dev.GetHose(1) = Hose{2, 1, {{64, "1"}}, "2500.00"};
    // This one configuration is both the report's current state and the Before of every record, so
    // the old values expected below come from it: address 2 for hose 2, "2 табло" for hose 1.
    const ConfigFile read = ConfigOf(dev);
    // The offset of 180 is in minutes, +03:00. Written and Failure stay empty until a test record
    // fills them through journal.back().
    const auto record = [&](JournalAction action, std::int64_t utcMs, std::uint32_t id) {
      JournalEntry e;
      e.Record.Action = action;
      e.Record.Id = id;
      e.Record.Time = JournalTime{utcMs, 180};
      e.Record.Before = read;
      e.Record.After = read;
      return e;
    };
    const std::int64_t morning = 1740810067000;  // 2025-03-01 09:21:07 at +03:00
    std::vector<JournalEntry> journal;
    // Exactly 24 hours earlier, 28 February at the same clock time: only the date sets it apart.
    journal.push_back(record(JournalAction::Write, morning - 86400000, 12345));
    journal.push_back(record(JournalAction::Read, morning, 12345));
    journal.push_back(record(JournalAction::Write, morning + 60000, 12345));
    // Hoses count from 0 here and from 1 in the report. The last text is what the device was found
    // to hold, which the report puts in brackets after "не сохранено".
    journal.back().Record.Written = {
        {kAddrRow, 1, "3", CellCheck::Confirmed, ""},
        {0, 0, cp1251::FromUtf8("1 табло"), CellCheck::NotStored, cp1251::FromUtf8("2 табло")}};
    journal.push_back(record(JournalAction::FailedWrite, morning + 120000, 12345));
    journal.back().Record.Written = {
        {kModeRow, 1, cp1251::FromUtf8("отключен"), CellCheck::NotChecked, ""}};
    journal.back().Record.Failure = cp1251::FromUtf8("Устройство не отвечает");
    // This write falls on the right day, at 09:24:07, and has a confirmed cell, so only its ID can
    // keep it out of the report.
    journal.push_back(record(JournalAction::Write, morning + 180000, 67890));
    journal.back().Record.Written = {{kAddrRow, 0, "9", CellCheck::Confirmed, ""}};
    // The records are now newest first, but the cells inside each keep their order. The expected
    // rows need the records turned back without turning the cells.
    std::reverse(journal.begin(), journal.end());  // as Journal::Load gives them

    const ServiceReportData d =
        ServiceReportDataOf(read, dev.Params(), journal, QDate(2025, 3, 1), QStringLiteral("ivan"));
    QCOMPARE(d.Id, QStringLiteral("12345"));
    QCOMPARE(d.Date, QStringLiteral("01.03.2025"));
    QCOMPARE(d.User, QStringLiteral("ivan"));
    // The four rows are the address, the mode, the counter and the one parameter, code 64, whose
    // value "2" is shown as "2 табло".
    QCOMPARE(static_cast<int>(d.Configuration.size()), 4);
    QCOMPARE(d.Configuration[2].Caption, QStringLiteral("Суммарный литровый счетчик"));
    QCOMPARE(d.Configuration[2].Hoses[1], QStringLiteral("2500.00"));
    QCOMPARE(d.Configuration[3].Hoses[0], QStringLiteral("2 табло"));

    // Times are morning plus one and two minutes in the record's own offset. The failed write
    // gives a row for its cell and then one for the failure itself, with hose 0, no values and the
    // reason in the check column.
    const QStringList expected = {
        "09:22:07|Сетевой адрес|2|2|3|подтверждено",
        "09:22:07|Количество табло на сторону|1|2 табло|1 табло|не сохранено (в устройстве: 2 "
        "табло)",
        "09:23:07|Режим работы|2|включен|отключен|не проверялось",
        "09:23:07|Запись не завершена|0|||Устройство не отвечает",
    };
    QStringList got;
    for (const ReportChange& c : d.Changes)
      got << QStringList{c.Time, c.Caption, QString::number(c.Hose), c.Before, c.After, c.Check}
                 .join('|');
    QCOMPARE(got, expected);
  }
};

// Painting text needs a GUI application object, which QTEST_MAIN creates when the test is built
// with Qt Gui or Widgets. The moc file is included because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_MAIN(ServiceReportTest)
#include "service_report_test.moc"
