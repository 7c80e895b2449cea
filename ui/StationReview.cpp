// The review before a station is restored.
#include "ui/StationReview.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/WritePlan.h"
#include "ui/WideText.h"

namespace {

QString Name(const StationDevice& device) {
  return QStringLiteral("\"%1\" (ID %2)").arg(Wide(device.Label)).arg(device.Id);
}

}  // namespace

// Pairs the diff and the station by index, so entry d of both must be the same device; the shorter
// list ends the loop. Changed devices go into the text in station order, while matching and unread
// ones are collected and put after them.
QString StationReview::Text(const StationFile& station, const StationDiff& diff) {
  QString text;
  QStringList same;
  QStringList unread;
  for (std::size_t d = 0; d < diff.Devices.size() && d < station.Devices.size(); ++d) {
    const DeviceDiff& device = diff.Devices[d];
    const QString name = Name(station.Devices[d]);
    // Tested before the empty check: a device that failed with no differences recorded would
    // otherwise be listed as matching its backup.
    if (!device.Ok()) {
      unread << name + QStringLiteral(": ") + Wide(device.Message);
      continue;
    }
    if (device.Diffs.empty()) {
      same << name;
      continue;
    }
    text += name + QStringLiteral(":\n");
    // The plan's rows, with the device's rules where they stop one or tie it to another.
    for (const PlannedCell& cell : device.Plan.Cells) {
      const QString note = Wide(ReviewNote(cell));
      // Hose counts from 0 and is shown from 1: hose 0 with "5" in the device and "7" in the copy
      // gives Рукав 1 and "5" -> "7". The four texts go in through one arg call, so a percent sign
      // inside a value is not taken for a placeholder.
      text += QStringLiteral("  Рукав %1, %2: \"%3\" -> \"%4\"%5\n")
                  .arg(cell.Hose + 1)
                  .arg(Wide(cell.Caption), Wide(cell.Before), Wide(cell.After),
                       note.isEmpty() ? QString() : QStringLiteral(" (") + note + ')');
    }
  }
  if (!same.isEmpty()) text += QStringLiteral("Совпадают с копией: ") + same.join(", ") + '\n';
  for (const QString& line : unread)
    text += QStringLiteral("Не считано, не записывается: ") + line + '\n';
  return text;
}

StationReview::StationReview(const StationFile& station, const StationDiff& diff, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Восстановление станции"));
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(
      QStringLiteral("Будут записаны значения резервных копий (в устройстве -> в копии):"), this);
  // The text is built once and neither argument is kept, so both need to live only through the
  // constructor.
  FText = new QPlainTextEdit(Text(station, diff), this);
  FText->setObjectName(QStringLiteral("reviewText"));
  FText->setReadOnly(true);
  FText->setAccessibleName(QStringLiteral("Изменения"));
  caption->setBuddy(FText);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  QPushButton* write = buttons->addButton(QStringLiteral("Записать"), QDialogButtonBox::AcceptRole);
  write->setObjectName(QStringLiteral("writeButton"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
  // Nothing is written by a stray Enter: the safe button has the focus.
  buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
  // Makes exec() return Accepted, the one answer on which the station window goes on to write.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(caption);
  layout->addWidget(FText);
  layout->addWidget(buttons);
  resize(560, 360);
}
