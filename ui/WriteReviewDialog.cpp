// The review before a write: the plan's rows with their check boxes, "Записать" and "Отмена".
#include "ui/WriteReviewDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/WideText.h"

namespace {

QLabel* Bold(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// What a screen reader hears of a row: everything its line shows.
QString RowName(const PlannedCell& cell) {
  QString name = QStringLiteral("%1, рукав %2: в устройстве %3, записать %4")
                     .arg(Wide(cell.Caption))
                     .arg(cell.Hose + 1)
                     .arg(Wide(cell.Before), Wide(cell.After));
  if (const std::string note = ReviewNote(cell); !note.empty()) name += "; " + Wide(note);
  return name;
}

}  // namespace

WriteReviewDialog::WriteReviewDialog(WritePlan plan, QWidget* parent)
    : QDialog(parent), FPlan(std::move(plan)), FChosen(WritableRows(FPlan)) {
  setWindowTitle(QStringLiteral("Запись конфигурации"));
  auto* column = new QVBoxLayout(this);

  FDeviceLabel =
      new QLabel(QStringLiteral("Запись в устройство с ID-номером %1").arg(FPlan.Id), this);
  FDeviceLabel->setObjectName(QStringLiteral("deviceLabel"));
  column->addWidget(FDeviceLabel);
  FFileWarningLabel = Bold(Wide(FileIdWarning(FPlan)), this);
  FFileWarningLabel->setObjectName(QStringLiteral("fileWarningLabel"));
  FFileWarningLabel->setWordWrap(true);
  FFileWarningLabel->setStyleSheet(QStringLiteral("color: #b00000"));
  FFileWarningLabel->setVisible(!FFileWarningLabel->text().isEmpty());
  column->addWidget(FFileWarningLabel);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* table = new QWidget(scroll);
  AddRows(table);
  scroll->setWidget(table);
  column->addWidget(scroll, 1);
  column->addWidget(
      new QLabel(QStringLiteral("В устройство будут записаны только отмеченные значения"), this));

  auto* buttons = new QDialogButtonBox(this);
  FWriteButton = buttons->addButton(QStringLiteral("&Записать"), QDialogButtonBox::AcceptRole);
  FWriteButton->setObjectName(QStringLiteral("writeButton"));
  FCancelButton = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  FCancelButton->setObjectName(QStringLiteral("cancelButton"));
  // Enter alone writes nothing: the write is pressed for.
  FWriteButton->setAutoDefault(false);
  FCancelButton->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  ShowChoice();

  // Every row in view where the screen has room for them; otherwise they scroll.
  const QScreen* s = parent ? parent->screen() : screen();
  const QSize free = s ? s->availableGeometry().size() : QSize(1024, 768);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int margins = column->contentsMargins().left() + column->contentsMargins().right();
  const int width =
      std::min(std::max(table->sizeHint().width() + margins + bar, 560), free.width() * 9 / 10);
  const int inner = width - margins - bar;
  // The notes wrap to the width there is; a screen too narrow for the rows scrolls them sideways.
  const int fit = std::max(inner, table->minimumSizeHint().width());
  const int rows =
      table->hasHeightForWidth() ? table->heightForWidth(fit) : table->sizeHint().height();
  scroll->setMinimumHeight(std::min(rows + 4 + (fit > inner ? bar : 0), free.height() * 6 / 10));
  resize(width, sizeHint().height());
}

void WriteReviewDialog::AddRows(QWidget* table) {
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  const QStringList headers = {QStringLiteral("Параметр"), QStringLiteral("Рукав"),
                               QStringLiteral("В устройстве"), QStringLiteral("Новое значение"),
                               QStringLiteral("Примечание")};
  for (int c = 0; c < headers.size(); ++c) grid->addWidget(Bold(headers[c], table), 0, c);
  for (std::size_t row = 0; row < FPlan.Cells.size(); ++row) {
    const PlannedCell& cell = FPlan.Cells[row];
    const int line = static_cast<int>(row) + 1;
    auto* check = new QCheckBox(Wide(cell.Caption), table);
    check->setObjectName(QStringLiteral("reviewRow%1").arg(row));
    check->setAccessibleName(RowName(cell));
    check->setEnabled(cell.Writable);
    connect(check, &QCheckBox::toggled, this, [this, row](bool on) { Toggle(row, on); });
    FRowChecks.push_back(check);
    grid->addWidget(check, line, 0);
    grid->addWidget(new QLabel(QString::number(cell.Hose + 1), table), line, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(Wide(cell.Before), table), line, 2);
    grid->addWidget(Bold(Wide(cell.After), table), line, 3);
    auto* note = new QLabel(Wide(ReviewNote(cell)), table);
    note->setWordWrap(true);
    note->setMinimumWidth(160);
    grid->addWidget(note, line, 4);
  }
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(static_cast<int>(FPlan.Cells.size()) + 1, 1);
}

void WriteReviewDialog::Toggle(std::size_t row, bool on) {
  FChosen = ChooseRow(FPlan, FChosen, row, on);
  ShowChoice();
}

void WriteReviewDialog::ShowChoice() {
  bool any = false;
  for (std::size_t row = 0; row < FRowChecks.size(); ++row) {
    const QSignalBlocker quiet(FRowChecks[row]);
    FRowChecks[row]->setChecked(FChosen[row]);
    any = any || FChosen[row];
  }
  FWriteButton->setEnabled(any);
}

std::optional<std::vector<bool>> WriteReviewDialog::Ask(WritePlan plan, QWidget* parent) {
  WriteReviewDialog dialog(std::move(plan), parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}
