// "Поиск устройств на линии": the addresses to ask and the wait for each one's answer.
#pragma once

#include <QDialog>

class QSpinBox;

// What a scan asks: addresses From to To (1 to 255) with WaitMs for each answer to begin.
struct ScanChoice {
  int From = 1;
  int To = 255;
  int WaitMs = 100;
};

class ScanDialog : public QDialog {
  Q_OBJECT

 public:
  // Opens with choice (the one made the time before).
  explicit ScanDialog(const ScanChoice& choice, QWidget* parent = nullptr);

  ScanChoice Choice() const;
  // A range whose end comes before its start is turned round rather than refused.
  void accept() override;

 private:
  QSpinBox* FFromBox = nullptr;
  QSpinBox* FToBox = nullptr;
  QSpinBox* FWaitBox = nullptr;
};
