// "Отправить запрос": the address and command dialog, with the requests kept.
#include "ui/RequestDialog.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/Dialogs.h"
#include "ui/RequestBook.h"

namespace {

// Lets the operator type an address and a command, or fill both from a kept request, and accepts
// them only when the command passes the check. The constructor wires the widgets and FillLists
// fills both lists from the book; choosing an entry runs Take, which copies it into the fields
// without sending anything. Checked guards both accept and SaveTyped, so a refused text is neither
// sent nor saved. Changes to the saved list go to the shared book first, after which FillLists
// rebuilds the boxes.
QString Shown(const TypedRequest& r) {
  return QStringLiteral("%1: %2").arg(r.Address).arg(r.Command);
}

// The buddy link makes the letter after & in the label move the focus to the field.
QLabel* Buddy(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

RequestDialog::RequestDialog(Check check, RequestBook& book, QWidget* parent)
    : QDialog(parent), FCheck(std::move(check)), FBook(book) {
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
  // The same range RequestBook accepts on loading, so an address saved here reads back.
  FAddressBox->setRange(0, 255);
  FAddressBox->setValue(1);
  form->addRow(Buddy(QStringLiteral("Сетевой &адрес (0-255):"), FAddressBox, this), FAddressBox);
  FCommandEdit = new QLineEdit(this);
  FCommandEdit->setObjectName(QStringLiteral("requestCommandEdit"));
  form->addRow(Buddy(QStringLiteral("&Команда:"), FCommandEdit, this), FCommandEdit);
  FRecentBox = new QComboBox(this);
  FRecentBox->setObjectName(QStringLiteral("requestRecentBox"));
  form->addRow(Buddy(QStringLiteral("&Последние запросы:"), FRecentBox, this), FRecentBox);
  FSavedBox = new QComboBox(this);
  FSavedBox->setObjectName(QStringLiteral("requestSavedBox"));
  auto* saveButton = new QPushButton(QStringLiteral("&Сохранить..."), this);
  saveButton->setObjectName(QStringLiteral("requestSaveButton"));
  FRemoveButton = new QPushButton(QStringLiteral("&Удалить"), this);
  FRemoveButton->setObjectName(QStringLiteral("requestRemoveButton"));
  auto* savedRow = new QHBoxLayout;
  savedRow->addWidget(FSavedBox, 1);
  savedRow->addWidget(saveButton);
  savedRow->addWidget(FRemoveButton);
  form->addRow(Buddy(QStringLiteral("Со&храненные:"), FSavedBox, this), savedRow);
  layout->addLayout(form);

  FErrorLabel = new QLabel(this);
  FErrorLabel->setObjectName(QStringLiteral("requestErrorLabel"));
  FErrorLabel->setWordWrap(true);
  FErrorLabel->hide();
  layout->addWidget(FErrorLabel);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Отправить"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // Enter in the fields sends; the list's buttons act only when pressed.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  saveButton->setAutoDefault(false);
  FRemoveButton->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &RequestDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RequestDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, &RequestDialog::SaveTyped);
  connect(FRemoveButton, &QPushButton::clicked, this, &RequestDialog::RemoveSaved);
  // The activated signal comes only from the operator's choice, so refilling the list or setting
  // its index in code leaves the typed fields alone. Row 0 is the placeholder: row 3 stands for
  // Recent()[2].
  connect(FRecentBox, &QComboBox::activated, this, [this](int index) {
    if (index > 0 && index <= FBook.Recent().size()) {
      const TypedRequest& r = FBook.Recent()[index - 1];
      Take(r.Address, r.Command);
    }
  });
  connect(FSavedBox, &QComboBox::activated, this, [this](int index) {
    if (index > 0 && index <= FBook.Saved().size()) {
      const TypedRequest& r = FBook.Saved()[index - 1].Request;
      Take(r.Address, r.Command);
    }
  });
  layout->addWidget(buttons);
  FillLists();
  FCommandEdit->setFocus();
}

// Row 0 of each list is a placeholder, which puts each request one row below its place in the
// book; the lambdas in the constructor and RemoveSaved rely on that. Refilling also puts the
// selection back on row 0.
void RequestDialog::FillLists() {
  FRecentBox->clear();
  FRecentBox->addItem(FBook.Recent().isEmpty() ? QStringLiteral("(нет)") : QString());
  for (const TypedRequest& r : FBook.Recent()) FRecentBox->addItem(Shown(r));
  FSavedBox->clear();
  FSavedBox->addItem(FBook.Saved().isEmpty() ? QStringLiteral("(нет)") : QString());
  // The name goes along as item data, since the visible text also holds the address and command
  // and would not match the name in the book.
  for (const SavedRequest& s : FBook.Saved())
    FSavedBox->addItem(QStringLiteral("%1 (%2)").arg(s.Name, Shown(s.Request)), s.Name);
  FRemoveButton->setEnabled(!FBook.Saved().isEmpty());
}

void RequestDialog::Take(int address, const QString& command) {
  FAddressBox->setValue(address);
  FCommandEdit->setText(command);
  // An error shown before was about the text just replaced.
  FErrorLabel->hide();
  FCommandEdit->setFocus();
}

int RequestDialog::Address() const { return FAddressBox->value(); }

QString RequestDialog::CommandText() const { return FCommandEdit->text(); }

bool RequestDialog::Checked() {
  const QString error = FCheck ? FCheck(FCommandEdit->text()) : QString();
  if (error.isEmpty()) return true;
  FErrorLabel->setText(error);
  FErrorLabel->show();
  // Qt only reads the event: it is not handed over.
  QAccessibleEvent changed(FErrorLabel, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
  FCommandEdit->setFocus();
  FCommandEdit->selectAll();
  return false;
}

// OK and Enter both come here; the base class closes the dialog only after the check.
void RequestDialog::accept() {
  if (Checked()) QDialog::accept();
}

void RequestDialog::SaveTyped() {
  if (!Checked()) return;
  QString name;
  if (FNameQuery) {
    name = FNameQuery();
  } else if (!QueryValue(QStringLiteral("Сохранить запрос"), QStringLiteral("Название запроса:"),
                         name, this)) {
    return;
  }
  // RequestBook::Save would ignore a blank name, and the search below would have nothing to find.
  if (name.trimmed().isEmpty()) return;
  FBook.Save(name, TypedRequest{Address(), CommandText()});
  FillLists();
  // The book stores the name trimmed, so it is searched for trimmed; the match is on the whole
  // name and ignores case.
  FSavedBox->setCurrentIndex(
      FSavedBox->findData(name.trimmed(), Qt::UserRole, Qt::MatchFixedString));
}

void RequestDialog::RemoveSaved() {
  const int index = FSavedBox->currentIndex();
  // Row 0 is the placeholder and -1 means no selection; neither names a request.
  if (index <= 0) return;
  FBook.Remove(FSavedBox->itemData(index).toString());
  FillLists();
}
