// The review before a write: every cell of a write's plan with the device's value as last read and
// the new one, each row with its check box; only the rows checked are written. It serves every
// write the window makes from a plan: "Записать все", a file opened over a device, a restore.
#pragma once

#include <QDialog>
#include <cstddef>
#include <optional>
#include <vector>

#include "model/WritePlan.h"

class QCheckBox;
class QLabel;
class QPushButton;

class WriteReviewDialog : public QDialog {
  Q_OBJECT

 public:
  // Every row that can be written starts checked; one that cannot is shown with its reason and
  // cannot be checked.
  explicit WriteReviewDialog(WritePlan plan, QWidget* parent = nullptr);

  // One flag per row of the plan.
  const std::vector<bool>& Chosen() const { return FChosen; }

  // Shows the review modally: the rows checked when "Записать" is pressed, nothing for "Отмена".
  static std::optional<std::vector<bool>> Ask(WritePlan plan, QWidget* parent);

 private:
  void AddRows(QWidget* table);
  // A row checked or unchecked: the rows it needs, or that need it, follow (ChooseRow).
  void Toggle(std::size_t row, bool on);
  void ShowChoice();

  WritePlan FPlan;
  std::vector<bool> FChosen;
  std::vector<QCheckBox*> FRowChecks;
  QLabel* FDeviceLabel = nullptr;
  QLabel* FFileWarningLabel = nullptr;
  QPushButton* FWriteButton = nullptr;
  QPushButton* FCancelButton = nullptr;
};
