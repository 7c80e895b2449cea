// The service report: its data from a read and the journal, its page, its PDF.
#include "ui/ServiceReport.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/AtomicFile.h"
#include "model/EditChecks.h"
#include "ui/WideText.h"

namespace {

// Turns a device's configuration and one day of its journal into a single report page, for a PDF
// or a printer. ServiceReportDataOf collects everything as text first, so that painting needs
// neither the journal nor the parameter descriptors. ServiceReport::Paint then has a Sheet walk
// the page twice, once to measure and once to draw, with a scale set in between so that it fits.
// ToPdf runs Paint on a PDF held in memory, and SavePdf writes the bytes to disk only once they
// are complete.
constexpr int kPdfResolution = 300;

// Pads each part to two digits: 9, 5 and 3 give 09:05:03.
QString TimeOfDay(const CivilTime& t) {
  return QStringLiteral("%1:%2:%3")
      .arg(t.Hour, 2, 10, QLatin1Char('0'))
      .arg(t.Minute, 2, 10, QLatin1Char('0'))
      .arg(t.Second, 2, 10, QLatin1Char('0'));
}

// Adds a row for each cell the record changed, all with the record's time, and for a failed write
// a closing row with the reason.
void AddChangesOf(const JournalRecord& r, const ParamDescriptors& params,
                  std::vector<ReportChange>& out) {
  const CivilTime t = CivilTimeOf(r.Time.UtcMs, r.Time.OffsetMinutes);
  for (const CellChange& cell : WriteChanges(r, params)) {
    ReportChange change;
    change.Time = TimeOfDay(t);
    change.Caption = Wide(RowCaption(params, cell.Index));
    // CellChange counts hoses from 0, the report from 1.
    change.Hose = cell.Hose + 1;
    change.Before = Wide(cell.Before.value_or(std::string()));
    change.After = Wide(cell.Text);
    change.Check = Wide(ChangeCheckText(cell));
    out.push_back(std::move(change));
  }
  if (r.Action == JournalAction::FailedWrite) {
    ReportChange failure;
    failure.Time = TimeOfDay(t);
    failure.Caption = QStringLiteral("Запись не завершена");
    // The reason goes into the check column; the value columns stay blank.
    failure.Check = Wide(r.Failure);
    out.push_back(std::move(failure));
  }
}

// One table of the page: its heading row and its rows, each as wide as the heading.
struct Table {
  QStringList Heads;
  std::vector<QStringList> Rows;
};

// The page from top to bottom, measured and painted in the device's units; fonts in points, so
// that they keep their size whatever the device's resolution.
class Sheet {
 public:
  // Keeps references only, and the painter must already be active: the text is measured against
  // its device.
  Sheet(QPainter& painter, const ServiceReportData& data) : FPainter(painter), FData(data) {}

  // The room the whole page takes at its natural size.
  QSizeF Size() {
    // Runs the same walk as Paint without drawing, so the two cannot disagree on positions.
    FPaint = false;
    return Walk();
  }
  void Paint() {
    FPaint = true;
    Walk();
  }

 private:
  static QFont Font(double points, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
  }

  QSizeF Walk() {
    // Size and Paint run on the same object, so the second walk has to start from the top again.
    FY = 0;
    FWidth = 0;
    Text(QStringLiteral("Отчёт о настройке"), Font(16, true));
    Text(QStringLiteral("Контроллер ТРК \"Велдо 372-4\""), Font(11, false));
    Gap();
    const QFont plain = Font(10, false);
    Text(QStringLiteral("ID-номер: ") + FData.Id, plain);
    Text(QStringLiteral("Версия ПО: ") + FData.Version, plain);
    Text(QStringLiteral("Дата: ") + FData.Date, plain);
    Text(QStringLiteral("Техник: ") + FData.User, plain);
    Gap();
    Text(QStringLiteral("Конфигурация"), Font(12, true));
    Table config{{QStringLiteral("Параметр"), QStringLiteral("Рукав 1"), QStringLiteral("Рукав 2")},
                 {}};
    for (const ReportRow& row : FData.Configuration)
      config.Rows.push_back({row.Caption, row.Hoses[0], row.Hoses[1]});
    Grid(config);
    Gap();
    Text(QStringLiteral("Изменения за день"), Font(12, true));
    if (FData.Changes.empty()) {
      Text(QStringLiteral("Изменений не было"), plain);
    } else {
      Table changes{{QStringLiteral("Время"), QStringLiteral("Параметр"), QStringLiteral("Рукав"),
                     QStringLiteral("Было"), QStringLiteral("Стало"), QStringLiteral("Проверка")},
                    {}};
      for (const ReportChange& c : FData.Changes)
        changes.Rows.push_back({c.Time, c.Caption, c.Hose > 0 ? QString::number(c.Hose) : QString(),
                                c.Before, c.After, c.Check});
      Grid(changes);
    }
    Gap();
    Gap();
    Text(QStringLiteral("Подпись: ______________________"), plain);
    return QSizeF(FWidth, FY);
  }

  // Text is not wrapped: a long line widens the page, and ServiceReport::Paint then shrinks the
  // whole of it.
  void Text(const QString& text, const QFont& font) {
    FPainter.setFont(font);
    const QFontMetricsF metrics(font, FPainter.device());
    // At a point, drawText takes the baseline, so the ascent is added to the top of the line.
    if (FPaint) FPainter.drawText(QPointF(0, FY + metrics.ascent()), text);
    FWidth = std::max(FWidth, metrics.horizontalAdvance(text));
    FY += metrics.lineSpacing() * 1.2;
  }

  void Gap() {
    const QFontMetricsF metrics(Font(10, false), FPainter.device());
    FY += metrics.lineSpacing() * 0.6;
  }

  // Sizes each column for its widest text plus padding on both sides. With a padding of 5, a
  // heading 60 wide and cells of 40 and 95 give max(70, 50, 105) = 105.
  void Grid(const Table& table) {
    const QFont head = Font(9.5, true);
    const QFont body = Font(9.5, false);
    const QFontMetricsF headMetrics(head, FPainter.device());
    const QFontMetricsF bodyMetrics(body, FPainter.device());
    const double pad = bodyMetrics.averageCharWidth();
    std::vector<double> widths;
    for (const QString& h : table.Heads)
      widths.push_back(headMetrics.horizontalAdvance(h) + 2 * pad);
    for (const QStringList& row : table.Rows)
      for (int c = 0; c < row.size() && c < static_cast<int>(widths.size()); ++c)
        widths[static_cast<std::size_t>(c)] = std::max(
            widths[static_cast<std::size_t>(c)], bodyMetrics.horizontalAdvance(row[c]) + 2 * pad);
    const double rowHeight = std::max(headMetrics.height(), bodyMetrics.height()) + pad;
    double total = 0;
    for (double w : widths) total += w;
    FWidth = std::max(FWidth, total);
    Row(table.Heads, widths, rowHeight, head, true);
    for (const QStringList& row : table.Rows) Row(row, widths, rowHeight, body, false);
  }

  void Row(const QStringList& cells, const std::vector<double>& widths, double height,
           const QFont& font, bool heading) {
    // While measuring, only the height counts here; Grid has already recorded the width.
    if (FPaint) {
      FPainter.setFont(font);
      const double pad = QFontMetricsF(font, FPainter.device()).averageCharWidth();
      double x = 0;
      for (std::size_t c = 0; c < widths.size(); ++c) {
        const QRectF cell(x, FY, widths[c], height);
        // Filled before the frame is drawn, or the grey would cover part of it.
        if (heading) FPainter.fillRect(cell, QColor(230, 230, 230));
        FPainter.drawRect(cell);
        // A row shorter than the heading still gets its empty frames.
        if (static_cast<int>(c) < cells.size())
          FPainter.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignLeft | Qt::AlignVCenter,
                            cells[static_cast<int>(c)]);
        x += widths[c];
      }
    }
    FY += height;
  }

  QPainter& FPainter;
  const ServiceReportData& FData;
  bool FPaint = false;
  double FY = 0;
  double FWidth = 0;
};

}  // namespace

ServiceReportData ServiceReportDataOf(const ConfigFile& read, const ParamDescriptors& params,
                                      const std::vector<JournalEntry>& journal, QDate day,
                                      const QString& user) {
  ServiceReportData data;
  // An ID of 0 means none and is shown as blank rather than as a number.
  data.Id = read.Id != 0 ? QString::number(read.Id) : QString();
  data.Version = Wide(read.Version);
  data.Date = day.toString(QStringLiteral("dd.MM.yyyy"));
  data.User = user;
  for (int index = kAddrRow; index < params.Count(); ++index)
    data.Configuration.push_back({Wide(RowCaption(params, index)),
                                  {Wide(CellText(params, read.Hoses[0], index)),
                                   Wide(CellText(params, read.Hoses[1], index))}});
  data.Changes = ReportChangesOf(read.Id, params, journal, day);
  return data;
}

std::vector<ReportChange> ReportChangesOf(std::uint32_t id, const ParamDescriptors& params,
                                          const std::vector<JournalEntry>& journal, QDate day) {
  std::vector<ReportChange> changes;
  // The journal comes newest first; the day reads from its morning.
  for (auto entry = journal.rbegin(); entry != journal.rend(); ++entry) {
    const JournalRecord& r = entry->Record;
    // Reads change nothing and are left out; failed writes stay in.
    if (r.Action == JournalAction::Read || r.Id != id) continue;
    // The day is judged by the time offset stored in the record, not by the zone of the computer
    // making the report.
    const CivilTime t = CivilTimeOf(r.Time.UtcMs, r.Time.OffsetMinutes);
    if (QDate(t.Year, t.Month, t.Day) != day) continue;
    AddChangesOf(r, params, changes);
  }
  return changes;
}

ServiceReport::ServiceReport(ServiceReportData data) : FData(std::move(data)) {}

bool ServiceReport::Paint(QPagedPaintDevice& device) const {
  QPainter painter;
  if (!painter.begin(&device)) return false;
  // The painter's origin is already at the corner of the printable area, so only the width and
  // height of this rectangle are used.
  const QRectF page = device.pageLayout().paintRectPixels(device.logicalDpiX());
  Sheet sheet(painter, FData);
  const QSizeF natural = sheet.Size();
  // A long configuration is made smaller rather than cut or spread over pages.
  double scale = 1.0;
  // The scale never goes above 1, and the tighter side decides: on a page of 2000 by 3000, a
  // natural size of 2500 by 4000 gives 0.8 and then 0.75.
  if (natural.width() > page.width()) scale = std::min(scale, page.width() / natural.width());
  if (natural.height() > page.height()) scale = std::min(scale, page.height() / natural.height());
  painter.scale(scale, scale);
  sheet.Paint();
  return painter.end();
}

QByteArray ServiceReport::ToPdf() const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner scope destroys the writer before bytes is returned, so nothing is still writing to
    // the buffer by then.
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 15, 15, 15), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Отчёт о настройке ") + FData.Id);
    writer.setCreator(QStringLiteral("Parmit214"));
    // An empty array stands for failure; SavePdf checks for it.
    if (!Paint(writer)) return QByteArray();
  }
  return bytes;
}

QString ServiceReport::SavePdf(const QString& path) const {
  const QByteArray pdf = ToPdf();
  if (pdf.isEmpty()) return QStringLiteral("Не удалось составить отчёт");
  std::string error;
  // The view borrows pdf's memory, which outlives the call. A failure with no message of its own
  // returns the path, since an empty string would mean success.
  if (!WriteAtomicFile(path.toStdString(),
                       std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                       error))
    return error.empty() ? path : QString::fromStdString(error);
  return QString();
}
