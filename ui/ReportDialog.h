// "Отчёт о настройке...": the service report of the device in the grid, saved as PDF and, where Qt
// has print support, printed through the system's print dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "ui/ServiceReport.h"

class QLabel;
class QPrinter;
class QPushButton;

class ReportDialog : public QDialog {
  Q_OBJECT

 public:
  // Asks where to save the PDF, proposed the name given; "" cancels. By default a file dialog.
  using FileQuery = std::function<QString(const QString& proposed)>;
  // Sets up printer for the report; false cancels. By default the system's print dialog.
  using PrintQuery = std::function<bool(QPrinter& printer)>;

  // folder: where the save dialog opens.
  ReportDialog(ServiceReport report, QString folder, QWidget* parent = nullptr);

  void SetFileQuery(FileQuery query) { FFileQuery = std::move(query); }
  void SetPrintQuery(PrintQuery query) { FPrintQuery = std::move(query); }
  // Whether this build can print (Qt's print support); without it there is no "Печать...".
  static bool CanPrint();
  // The folder of the file last saved.
  const QString& Folder() const { return FFolder; }

  void Save();
  void Print();

 private:
  void Tell(const QString& text);

  ServiceReport FReport;
  QString FFolder;
  FileQuery FFileQuery;
  PrintQuery FPrintQuery;
  QLabel* FOutcome = nullptr;
};
