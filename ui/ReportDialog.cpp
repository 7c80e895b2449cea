// "Отчёт о настройке...": the report saved and printed.
#include "ui/ReportDialog.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#ifdef PARMIT_PRINT_SUPPORT
#include <QPrintDialog>
#include <QPrinter>
#endif

#include "ui/Dialogs.h"

// Shows a short summary of a finished service report and offers to save it as PDF or print it. The
// report is fixed at construction, so the summary, the proposed file name and the printed pages
// all come from the same FReport. Save and Print first ask where the output goes, through a query
// that was set or else a system dialog, and leave quietly when that is cancelled. A failure is
// shown as a warning, while a success goes through Tell into the outcome label under the summary.
ReportDialog::ReportDialog(ServiceReport report, QString folder, QWidget* parent)
    : QDialog(parent), FReport(std::move(report)), FFolder(std::move(folder)) {
  setObjectName(QStringLiteral("reportDialog"));
  setWindowTitle(QStringLiteral("Отчёт о настройке"));
  // Read from FReport, because the report parameter has already been moved from.
  const ServiceReportData& d = FReport.Data();
  auto* layout = new QVBoxLayout(this);
  auto* summary = new QLabel(
      QStringLiteral("Отчёт о настройке устройства %1 за %2: параметров конфигурации %3, "
                     "изменений за день %4.")
          .arg(d.Id, d.Date)
          .arg(d.Configuration.size())
          .arg(d.Changes.size()),
      this);
  summary->setObjectName(QStringLiteral("reportSummary"));
  summary->setWordWrap(true);
  layout->addWidget(summary);
  FOutcome = new QLabel(this);
  FOutcome->setObjectName(QStringLiteral("reportOutcome"));
  FOutcome->setWordWrap(true);
  layout->addWidget(FOutcome);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save =
      buttons->addButton(QStringLiteral("&Сохранить PDF..."), QDialogButtonBox::ActionRole);
  save->setObjectName(QStringLiteral("saveReportButton"));
  connect(save, &QPushButton::clicked, this, &ReportDialog::Save);
  // Qt built without print support (the Windows build's) saves the PDF only.
  if (CanPrint()) {
    QPushButton* print =
        buttons->addButton(QStringLiteral("&Печать..."), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("printReportButton"));
    connect(print, &QPushButton::clicked, this, &ReportDialog::Print);
  }
  QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("closeButton"));
  connect(buttons, &QDialogButtonBox::rejected, this, &ReportDialog::reject);
  layout->addWidget(buttons);
}

// Fixed when the program is built; the constructor asks it before adding the print button.
bool ReportDialog::CanPrint() {
#ifdef PARMIT_PRINT_SUPPORT
  return true;
#else
  return false;
#endif
}

// Replaces the previous outcome and announces the label's new text to assistive tools.
void ReportDialog::Tell(const QString& text) {
  FOutcome->setText(text);
  // Qt only reads the event: it is not handed over.
  QAccessibleEvent changed(FOutcome, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

void ReportDialog::Save() {
  const ServiceReportData& d = FReport.Data();
  const QString proposed = QStringLiteral("Отчёт %1 %2.pdf").arg(d.Id, d.Date);
  QString path;
  // A query that is set takes the place of the file dialog and gets the bare file name, without a
  // folder.
  if (FFileQuery) {
    path = FFileQuery(proposed);
  } else {
    const QDir dir(FFolder.isEmpty() ? QDir::homePath() : FFolder);
    path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчёт"),
                                        dir.filePath(proposed),
                                        QStringLiteral("Документ PDF (*.pdf)"));
  }
  if (path.isEmpty()) return;
  // Kept for the next save, whose dialog then opens in the same folder.
  FFolder = QFileInfo(path).absolutePath();
  // SavePdf returns an empty string on success, so any text here is the reason to show, and Tell
  // is not reached.
  if (const QString error = FReport.SavePdf(path); !error.isEmpty())
    return ShowWarning(QStringLiteral("Не удалось сохранить отчёт:\r\n") + error, this);
  Tell(QStringLiteral("Отчёт сохранен: ") + QDir::toNativeSeparators(path));
}

void ReportDialog::Print() {
#ifdef PARMIT_PRINT_SUPPORT
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QStringLiteral("Отчёт о настройке ") + FReport.Data().Id);
  // The chosen settings land in printer itself, which Paint then draws on.
  const bool chosen =
      FPrintQuery ? FPrintQuery(printer) : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
  if (!chosen) return;
  if (!FReport.Paint(printer))
    return ShowWarning(QStringLiteral("Не удалось напечатать отчёт: принтер не готов"), this);
  Tell(QStringLiteral("Отчёт отправлен на печать"));
#endif
}
