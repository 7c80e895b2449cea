// The service report: a one-page document of a device that the technician leaves at the station,
// saved as PDF or printed, in Russian. It takes its data by value: no window, no device.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "journal/Journal.h"

class QPagedPaintDevice;

// One row of the configuration: its caption and each hose's text as the grid shows it.
struct ReportRow {
  QString Caption;
  std::array<QString, 2> Hoses;
};

// One change of the day: a cell written (or the failure of a write, with Hose 0).
struct ReportChange {
  QString Time;  // "ЧЧ:ММ:СС", local
  QString Caption;
  int Hose = 0;  // 1 or 2; 0 for a line about the whole write
  QString Before;
  QString After;
  QString Check;  // what the read-back said, or the failure
};

struct ServiceReportData {
  QString Id;
  QString Version;
  QString Date;  // the day reported on, "ДД.ММ.ГГГГ"
  QString User;
  std::vector<ReportRow> Configuration;
  std::vector<ReportChange> Changes;
};

// The changes of device id on day (local time, as each record was made) from its journal (newest
// first, as Journal::Load gives it): the cells its writes changed or meant to, oldest first, each
// with what the read-back found, and a line for each write that failed.
std::vector<ReportChange> ReportChangesOf(std::uint32_t id, const ParamDescriptors& params,
                                          const std::vector<JournalEntry>& journal, QDate day);
// The report's data from a device's configuration as read and its journal (ReportChangesOf).
ServiceReportData ServiceReportDataOf(const ConfigFile& read, const ParamDescriptors& params,
                                      const std::vector<JournalEntry>& journal, QDate day,
                                      const QString& user);

class ServiceReport {
 public:
  explicit ServiceReport(ServiceReportData data);

  const ServiceReportData& Data() const { return FData; }

  // Paints the page on device: a QPdfWriter, or a QPrinter the print dialog set up. Whatever the
  // number of rows, the page holds them all (the text is made smaller to fit). False when the
  // device cannot be painted on.
  bool Paint(QPagedPaintDevice& device) const;
  // The document as the bytes of a PDF file (A4).
  QByteArray ToPdf() const;
  // Writes the PDF to path whole, replacing an old file only once the new one is written.
  // Returns "" or the reason.
  QString SavePdf(const QString& path) const;

 private:
  ServiceReportData FData;
};
