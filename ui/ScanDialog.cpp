// "Поиск устройств на линии": the range and the wait.
#include "ui/ScanDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "model/EditChecks.h"

namespace {

// Asks for a range of addresses and a waiting time for a scan of the line; the scan itself is not
// started here. The boxes open with the choice passed in and keep each value within its limits, so
// no error message is needed. On OK the range is put in order inside the boxes, and Choice then
// reads the result from them.
QSpinBox* NumberBox(const char* name, int min, int max, int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // The range comes first: a new QSpinBox ends at 99 and would cut a value such as 255 down to
  // that.
  box->setRange(min, max);
  box->setValue(value);
  return box;
}

}  // namespace

ScanDialog::ScanDialog(const ScanChoice& choice, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("scanDialog"));
  setWindowTitle(QStringLiteral("Поиск устройств на линии"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(
      QStringLiteral("По каждому адресу запрашиваются счетчики: запрос ничего не меняет в "
                     "устройстве. Адрес, по которому ответ искажен, скорее всего занят двумя "
                     "устройствами."),
      this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* form = new QFormLayout;
  FFromBox = NumberBox("scanFromBox", 1, 255, choice.From, this);
  FToBox = NumberBox("scanToBox", 1, 255, choice.To, this);
  FWaitBox = NumberBox("scanWaitBox", kMinTimeoutMs, kMaxTimeoutMs, choice.WaitMs, this);
  FWaitBox->setSuffix(QStringLiteral(" мс"));
  const auto row = [this, form](const QString& text, QSpinBox* box) {
    auto* label = new QLabel(text, this);
    label->setBuddy(box);
    form->addRow(label, box);
  };
  row(QStringLiteral("&С адреса:"), FFromBox);
  row(QStringLiteral("&По адрес:"), FToBox);
  row(QStringLiteral("&Ожидание ответа по каждому адресу:"), FWaitBox);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Начать"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &ScanDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ScanDialog::reject);
  layout->addWidget(buttons);
}

ScanChoice ScanDialog::Choice() const {
  return ScanChoice{FFromBox->value(), FToBox->value(), FWaitBox->value()};
}

void ScanDialog::accept() {
  // Both values are read before either box changes. With 200 and 50 typed, the boxes become 50 and
  // 200; reading the first box again after setting it would give 50 twice and lose the 200.
  const int from = FFromBox->value();
  const int to = FToBox->value();
  FFromBox->setValue(std::min(from, to));
  FToBox->setValue(std::max(from, to));
  QDialog::accept();
}
