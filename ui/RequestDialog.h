// "Отправить запрос": an address and a command text typed by hand, checked before the dialog
// closes.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QSpinBox;

class RequestDialog : public QDialog {
  Q_OBJECT

 public:
  // check: "" when the text can be sent, otherwise the operator's message; the dialog then stays
  // open with the message shown and the text selected.
  using Check = std::function<QString(const QString& text)>;
  RequestDialog(Check check, QWidget* parent = nullptr);

  int Address() const;
  QString CommandText() const;

  void accept() override;

 private:
  Check FCheck;
  QSpinBox* FAddressBox = nullptr;
  QLineEdit* FCommandEdit = nullptr;
  QLabel* FErrorLabel = nullptr;
};
