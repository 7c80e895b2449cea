// "Журнал устройства...": the records of one device, newest first, each with its changes, and
// "Восстановить", which offers the configuration a chosen write replaced. It takes the records by
// value and writes nothing itself.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "journal/Journal.h"

class QLabel;
class QPushButton;
class QTableWidget;

class JournalDialog : public QDialog {
  Q_OBJECT

 public:
  // params outlives the dialog.
  JournalDialog(std::uint32_t id, JournalLoad load, const ParamDescriptors& params,
                QWidget* parent = nullptr);

  // After "Восстановить": the record chosen, whose Before is the configuration to write back.
  const JournalEntry* Chosen() const;

 private:
  void FillRecords();
  // The changes of the record in the records' current row; "Восстановить" for a write that knew
  // what it replaced.
  void ShowRecord();
  void Restore();

  JournalLoad FLoad;
  const ParamDescriptors& FParams;
  QTableWidget* FRecords = nullptr;
  QTableWidget* FChanges = nullptr;
  QLabel* FSkipped = nullptr;
  QPushButton* FRestoreButton = nullptr;
  std::optional<std::size_t> FChosen;
};
