// "Журнал устройства...": a device's records and their changes.
#include "ui/JournalDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

#include "model/EditChecks.h"
#include "ui/WideText.h"

namespace {

// The offset comes from the record, not from this computer's time zone. Parts are padded with
// zeros to a fixed width: day 5, month 3, year 2024 at 9:07:02 gives "05.03.2024 09:07:02".
QString LocalTimeText(const JournalTime& time) {
  const CivilTime t = CivilTimeOf(time.UtcMs, time.OffsetMinutes);
  return QStringLiteral("%1.%2.%3 %4:%5:%6")
      .arg(t.Day, 2, 10, QLatin1Char('0'))
      .arg(t.Month, 2, 10, QLatin1Char('0'))
      .arg(t.Year, 4, 10, QLatin1Char('0'))
      .arg(t.Hour, 2, 10, QLatin1Char('0'))
      .arg(t.Minute, 2, 10, QLatin1Char('0'))
      .arg(t.Second, 2, 10, QLatin1Char('0'));
}

// The table starts without rows, and its column count is that of heads, so SetRow must get its
// cells in the same order. Cells cannot be edited, and a click selects one whole row.
QTableWidget* NewTable(const QStringList& heads, const char* name, const QString& accessibleName,
                       QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(heads.size()), parent);
  table->setObjectName(QString::fromLatin1(name));
  table->setAccessibleName(accessibleName);
  table->setHorizontalHeaderLabels(heads);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// The row must exist already, so callers set the row count first. The table owns the new items and
// deletes those they replace.
void SetRow(QTableWidget& table, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c) table.setItem(row, c, new QTableWidgetItem(cells[c]));
}

}  // namespace

// load is moved into FLoad before the body runs, so everything below reads FLoad; load itself is
// left without its contents. params is kept by reference and is needed whenever another record is
// selected.
JournalDialog::JournalDialog(std::uint32_t id, JournalLoad load, const ParamDescriptors& params,
                             QWidget* parent)
    : QDialog(parent), FLoad(std::move(load)), FParams(params) {
  setObjectName(QStringLiteral("journalDialog"));
  setWindowTitle(QStringLiteral("Журнал устройства %1").arg(id));
  resize(760, 480);
  auto* layout = new QVBoxLayout(this);
  auto* heading =
      new QLabel(FLoad.Entries.empty()
                     ? QStringLiteral("Журнал устройства %1 пуст").arg(id)
                     : QStringLiteral("Чтения и записи устройства %1, новые первыми").arg(id),
                 this);
  heading->setObjectName(QStringLiteral("journalHeading"));
  layout->addWidget(heading);
  FRecords = NewTable(
      {QStringLiteral("Время"), QStringLiteral("Действие"), QStringLiteral("Порт"),
       QStringLiteral("Пользователь"), QStringLiteral("Программа"), QStringLiteral("Итог")},
      "journalRecords", QStringLiteral("Записи журнала"), this);
  // Spare height is shared 3 to 2 between the records and the changes.
  layout->addWidget(FRecords, 3);
  auto* changesLabel = new QLabel(QStringLiteral("&Изменения выбранной записи:"), this);
  layout->addWidget(changesLabel);
  FChanges = NewTable({QStringLiteral("Параметр"), QStringLiteral("Рукав"), QStringLiteral("Было"),
                       QStringLiteral("Стало"), QStringLiteral("Проверка")},
                      "journalChanges", QStringLiteral("Изменения выбранной записи"), this);
  // A label cannot take the focus, so its Alt+letter key goes to the table.
  changesLabel->setBuddy(FChanges);
  layout->addWidget(FChanges, 2);
  FSkipped = new QLabel(this);
  FSkipped->setObjectName(QStringLiteral("journalSkipped"));
  FSkipped->setWordWrap(true);
  layout->addWidget(FSkipped);

  auto* buttons = new QDialogButtonBox(this);
  // ActionRole makes the box send neither accepted nor rejected for this button; Restore closes
  // the dialog itself once it has noted the row.
  FRestoreButton =
      buttons->addButton(QStringLiteral("&Восстановить"), QDialogButtonBox::ActionRole);
  FRestoreButton->setObjectName(QStringLiteral("restoreButton"));
  FRestoreButton->setToolTip(
      QStringLiteral("Записать в устройство значения, которые были в нем до выбранной записи "
                     "(после просмотра изменений)"));
  QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("closeButton"));
  connect(FRestoreButton, &QPushButton::clicked, this, &JournalDialog::Restore);
  // Closing this way leaves FChosen empty, so Chosen gives null.
  connect(buttons, &QDialogButtonBox::rejected, this, &JournalDialog::reject);
  layout->addWidget(buttons);

  FillRecords();
  connect(FRecords, &QTableWidget::currentCellChanged, this, &JournalDialog::ShowRecord);
  if (!FLoad.Entries.empty()) FRecords->setCurrentCell(0, 0);
  // An empty journal has no current cell and sends no signal, so this call is what disables
  // "Восстановить" then. With records it only repeats what selecting the first one did.
  ShowRecord();
}

// The pointer leads into FLoad and is good only while the dialog lives. It is null until Restore
// has accepted a record.
const JournalEntry* JournalDialog::Chosen() const {
  return FChosen ? &FLoad.Entries.at(*FChosen) : nullptr;
}

// Row i of the table is entry i of FLoad. ShowRecord and Restore turn the current row straight
// into an index, so sorting the table would make them take the wrong record.
void JournalDialog::FillRecords() {
  FRecords->setRowCount(static_cast<int>(FLoad.Entries.size()));
  for (std::size_t i = 0; i < FLoad.Entries.size(); ++i) {
    const JournalRecord& r = FLoad.Entries[i].Record;
    QString outcome;
    // A failure's text comes before any count. A write without one shows how many values it
    // changed, such as "изменено значений: 3", and a read without one leaves the cell empty.
    if (!r.Failure.empty())
      outcome = Wide(r.Failure);
    else if (r.Action != JournalAction::Read)
      outcome = QStringLiteral("изменено значений: %1").arg(WriteChanges(r, FParams).size());
    SetRow(*FRecords, static_cast<int>(i),
           {LocalTimeText(r.Time), Wide(ActionText(r.Action)), Wide(r.Port), Wide(r.User),
            Wide(r.ToolVersion), outcome});
  }
  FRecords->resizeColumnsToContents();
  if (FLoad.Skipped.empty()) {
    // Hidden, the label takes no room in the layout.
    FSkipped->hide();
    return;
  }
  QStringList lines;
  for (const SkippedLine& s : FLoad.Skipped)
    lines << QStringLiteral("Строка %1 журнала пропущена: %2").arg(s.Line).arg(Wide(s.Reason));
  FSkipped->setText(lines.join(QLatin1Char('\n')));
}

// Runs on each move of the current cell, also between columns of one row, and fills the lower
// table anew from the record.
void JournalDialog::ShowRecord() {
  const int row = FRecords->currentRow();
  // currentRow is -1 when nothing is selected; r is then null, which empties the changes and
  // disables the button.
  const JournalRecord* r = row >= 0 && static_cast<std::size_t>(row) < FLoad.Entries.size()
                               ? &FLoad.Entries[static_cast<std::size_t>(row)].Record
                               : nullptr;
  const std::vector<CellChange> changes = r ? WriteChanges(*r, FParams) : std::vector<CellChange>();
  // Going from a record with 5 changes to one with 2 drops the last three rows here, and the loop
  // replaces the items of the other two.
  FChanges->setRowCount(static_cast<int>(changes.size()));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const CellChange& c = changes[i];
    // Hose counts from 0 and is shown from 1, so Hose 0 reads "1". A change whose old value is not
    // known gets an empty cell under "Было".
    SetRow(*FChanges, static_cast<int>(i),
           {Wide(RowCaption(FParams, c.Index)), QString::number(c.Hose + 1),
            Wide(c.Before.value_or(std::string())), Wide(c.Text), Wide(ChangeCheckText(c))});
  }
  FChanges->resizeColumnsToContents();
  // Only a write that knew what it replaced has something to give back.
  FRestoreButton->setEnabled(r && r->Action != JournalAction::Read && r->Before.has_value());
}

// The button's state carries the rule set in ShowRecord, so a row that gets past this check has a
// Before. Only its index is kept; the caller fetches the entry through Chosen.
void JournalDialog::Restore() {
  const int row = FRecords->currentRow();
  if (row < 0 || !FRestoreButton->isEnabled()) return;
  FChosen = static_cast<std::size_t>(row);
  accept();
}
