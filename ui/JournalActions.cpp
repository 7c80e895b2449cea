// The device journal and the service report in the window.
#include "ui/JournalActions.h"

#include <QDate>
#include <QDialog>

#include "journal/UserEnvironment.h"
#include "session/Session.h"
#include "ui/Dialogs.h"
#include "ui/JournalDialog.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/ReadState.h"
#include "ui/ReportDialog.h"
#include "ui/StatusLine.h"
#include "ui/WideText.h"

namespace {

QString ReadFirstText() { return QStringLiteral("Сначала считайте конфигурацию устройства"); }

QString NoJournalText() {
  return QStringLiteral("Журнал устройств не ведется: не найдена папка данных пользователя");
}

}  // namespace

JournalActions::JournalActions(QWidget& window, Session& session, ParamModel& model,
                               ParamView& grid, ReadState& read, StatusLine& status,
                               std::function<void()> write)
    : FWindow(window),
      FSession(session),
      FModel(model),
      FGrid(grid),
      FRead(read),
      FStatus(status),
      FWrite(std::move(write)) {}

// The journal is looked up by the ID typed in the field, so no read of the device is needed to
// look at it. A bad ID or an absent journal is told in the status line, a failed load in a warning
// box.
void JournalActions::ShowJournal() {
  FGrid.EndEdit();
  std::uint32_t id = 0;
  if (const std::string error = CheckId(Narrow(FRead.IdText()), id); !error.empty())
    return FStatus.Show(Wide(error));
  const Journal* journal = FSession.DeviceJournal();
  if (!journal) return FStatus.Show(NoJournalText());
  JournalLoad load;
  if (const std::string error = journal->Load(id, FSession.Params(), load); !error.empty())
    return ShowWarning(Wide(error), &FWindow);
  JournalDialog dialog(id, std::move(load), FSession.Params(), &FWindow);
  if (dialog.exec() != QDialog::Accepted || !dialog.Chosen()) return;
  // Chosen points into the dialog's own records, so this must run before the dialog goes out of
  // scope.
  Restore(*dialog.Chosen());
}

// The journal may be open for an ID that was only typed: with device 12 read and the records of
// device 17 chosen, the IDs differ and nothing is changed. Before is dereferenced unchecked, which
// holds because JournalDialog lets only a record that has it be chosen.
void JournalActions::Restore(const JournalEntry& entry) {
  // What is written back is weighed against what the device holds now.
  if (!FRead.IsRead(false) || FRead.FieldId() != entry.Record.Id)
    return FStatus.Show(ReadFirstText());
  const int changed = FModel.ApplyFile(*entry.Record.Before);
  FGrid.viewport()->update();
  // The values are already in the grid at this point; a count of 0 means none differed, so no
  // write is started.
  if (changed == 0)
    return FStatus.Show(
        QStringLiteral("В устройстве те же значения, что были до выбранной записи: записывать "
                       "нечего"));
  FWrite();
}

void JournalActions::ShowReport() {
  FGrid.EndEdit();
  if (!FRead.IsRead(false)) return FStatus.Show(ReadFirstText());
  const Journal* journal = FSession.DeviceJournal();
  if (!journal) return FStatus.Show(NoJournalText());
  const std::uint32_t id = FRead.FieldId();
  JournalLoad load;
  // A report whose day would look quiet for want of its journal says nothing true.
  if (const std::string error = journal->Load(id, FSession.Params(), load); !error.empty())
    return ShowWarning(QStringLiteral("Не удалось составить отчёт:\r\n") + Wide(error), &FWindow);
  // The date is taken once, so the heading and the choice of changes agree even when midnight
  // passes in between.
  const QDate today = QDate::currentDate();
  ServiceReportData data;
  data.Id = QString::number(id);
  data.Version = FRead.VersionText();
  data.Date = today.toString(QStringLiteral("dd.MM.yyyy"));
  data.User = QString::fromStdString(UserName());
  // The configuration as the device holds it: what was read or written, not the edits.
  for (int row = 0; row < FModel.rowCount(); ++row)
    data.Configuration.push_back({FModel.index(row, 0).data().toString(), FModel.Row(row).Saved});
  data.Changes = ReportChangesOf(id, FSession.Params(), load.Entries, today);
  ReportDialog dialog(ServiceReport(std::move(data)), FReportFolder, &FWindow);
  dialog.exec();
  // The folder is taken back however the dialog was closed, and the next report starts from it. It
  // lasts only as long as this object.
  FReportFolder = dialog.Folder();
}
