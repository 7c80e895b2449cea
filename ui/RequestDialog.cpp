// "Отправить запрос": the address and command dialog.
#include "ui/RequestDialog.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Builds the form for a network address and a hand-typed command, and keeps it open until the
// command passes the caller's check. The OK button leads to accept(), which runs the check: an
// empty result closes the dialog as accepted, and any other text appears under the fields for
// another try. The caller reads Address() and CommandText() from the dialog object after it has
// closed.
RequestDialog::RequestDialog(Check check, QWidget* parent)
    : QDialog(parent), FCheck(std::move(check)) {
  setObjectName(QStringLiteral("requestDialog"));
  setWindowTitle(QStringLiteral("Отправить запрос"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(
      QStringLiteral("Запрос уходит на линию как введен: проверки таблицы к нему не применяются."),
      this);
  note->setObjectName(QStringLiteral("requestNote"));
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* form = new QFormLayout;
  FAddressBox = new QSpinBox(this);
  FAddressBox->setObjectName(QStringLiteral("requestAddressBox"));
  // The spin box itself holds the address to 0-255, which is why accept() hands only the command
  // text to the check.
  FAddressBox->setRange(0, 255);
  FAddressBox->setValue(1);
  auto* addressLabel = new QLabel(QStringLiteral("Сетевой &адрес (0-255):"), this);
  addressLabel->setBuddy(FAddressBox);
  form->addRow(addressLabel, FAddressBox);
  FCommandEdit = new QLineEdit(this);
  FCommandEdit->setObjectName(QStringLiteral("requestCommandEdit"));
  auto* commandLabel = new QLabel(QStringLiteral("&Команда:"), this);
  commandLabel->setBuddy(FCommandEdit);
  form->addRow(commandLabel, FCommandEdit);
  layout->addLayout(form);

  FErrorLabel = new QLabel(this);
  FErrorLabel->setObjectName(QStringLiteral("requestErrorLabel"));
  FErrorLabel->setWordWrap(true);
  // Hidden, the label takes no room in the layout until the first refusal.
  FErrorLabel->hide();
  layout->addWidget(FErrorLabel);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Отправить"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &RequestDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RequestDialog::reject);
  layout->addWidget(buttons);
  // The address box comes first in the tab order; this puts the cursor in the command field
  // instead, as the address already has a value.
  FCommandEdit->setFocus();
}

int RequestDialog::Address() const { return FAddressBox->value(); }

QString RequestDialog::CommandText() const { return FCommandEdit->text(); }

void RequestDialog::accept() {
  // Without a check every text is accepted; calling an empty std::function would throw.
  const QString error = FCheck ? FCheck(FCommandEdit->text()) : QString();
  if (error.isEmpty()) return QDialog::accept();
  FErrorLabel->setText(error);
  FErrorLabel->show();
  QAccessible::updateAccessibility(new QAccessibleEvent(FErrorLabel, QAccessible::NameChanged));
  FCommandEdit->setFocus();
  FCommandEdit->selectAll();
}
