// The review before a station is restored: every device's changes, device by device (each cell
// of its plan with what the device holds and what its backup does, and the device's rules where
// they bear on it), the devices that hold their backup and those that could not be read;
// "Записать" or "Отмена".
#pragma once

#include <QDialog>
#include <QString>

#include "session/Station.h"

class QPlainTextEdit;

class StationReview : public QDialog {
  Q_OBJECT

 public:
  StationReview(const StationFile& station, const StationDiff& diff, QWidget* parent = nullptr);

  // The review's text, as the dialog shows it.
  static QString Text(const StationFile& station, const StationDiff& diff);

 private:
  QPlainTextEdit* FText = nullptr;
};
