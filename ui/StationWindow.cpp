// The station view: its rows, its commands on the main window's runner, the chosen device.
#include "ui/StationWindow.h"

#include <QAccessible>
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "model/EditChecks.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/StationModel.h"
#include "ui/StationReview.h"
#include "ui/WideText.h"

namespace {

QPushButton* CreateButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// Wrapped because results can run to a line per failed device, and selectable so that a fault's
// text can be copied.
QLabel* Label(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A label's new text is announced, as the status line's is.
void Say(QLabel* label, const QString& text) {
  // The text is set before the event is sent, so a screen reader that asks for the name on hearing
  // of the change gets the new one.
  label->setText(text);
  QAccessibleEvent event(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

// Local time of day without a date.
QString Now() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

// Device is deduced from both arguments, and a lambda does not match a function pointer in
// deduction, so callers put a unary + before theirs. Three devices of which one fails ok give 2.
template <typename Device>
int Count(const std::vector<Device>& devices, bool (*ok)(const Device&)) {
  int n = 0;
  for (const Device& d : devices) n += ok(d) ? 1 : 0;
  return n;
}

// The devices that failed, one line each.
template <typename Device, typename Why>
QString Failures(const StationFile& station, const std::vector<Device>& devices,
                 bool (*ok)(const Device&), const Why& why) {
  // Every line starts with its own line break, so the result can be appended straight to a summary
  // and is empty when nothing failed. Devices are matched to labels by index. Why may be a
  // capturing lambda, which ok, a plain function pointer, cannot be.
  QString text;
  for (std::size_t d = 0; d < devices.size() && d < station.Devices.size(); ++d)
    if (!ok(devices[d]))
      text += QStringLiteral("\n\"%1\" (ID %2): %3")
                  .arg(Wide(station.Devices[d].Label))
                  .arg(station.Devices[d].Id)
                  .arg(why(devices[d]));
  return text;
}

}  // namespace

// The main window is the parent, so it owns this one and deletes it, while Qt::Window still makes
// it a separate top-level window. The model is in turn a child of this window.
StationWindow::StationWindow(MainWindow& main)
    : QWidget(&main, Qt::Window), FMain(main), FModel(new StationModel(this)) {
  setObjectName(QStringLiteral("stationWindow"));
  setWindowTitle(QStringLiteral("Станция"));
  auto* layout = new QVBoxLayout(this);
  auto* commands = new QHBoxLayout;
  FOpenButton = CreateButton(QStringLiteral("Открыть станцию..."), "openStationButton", this);
  FReadButton = CreateButton(QStringLiteral("Считать все устройства"), "readStationButton", this);
  FSaveButton = CreateButton(QStringLiteral("Сохранить станцию..."), "saveStationButton", this);
  FRestoreButton =
      CreateButton(QStringLiteral("Восстановить станцию..."), "restoreStationButton", this);
  FStopButton = CreateButton(QStringLiteral("Прервать"), "stopStationButton", this);
  FStopButton->setEnabled(false);
  for (QPushButton* b : {FOpenButton, FReadButton, FSaveButton, FRestoreButton, FStopButton})
    commands->addWidget(b);
  commands->addStretch(1);
  FFileLabel = Label("stationFileLabel", this);
  FFileLabel->setText(QStringLiteral("Файл станции не открыт"));
  FTable = new QTableView(this);
  FTable->setObjectName(QStringLiteral("stationTable"));
  FTable->setAccessibleName(QStringLiteral("Устройства станции"));
  FTable->setModel(FModel);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With one row at most selected, ShowChosen can take the first selected row as the answer.
  FTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->verticalHeader()->hide();
  FPlanLabel = Label("planLabel", this);
  FResultLabel = Label("stationResultLabel", this);
  // The command's progress here too: the main window's status line may be out of sight.
  FProgress = new QProgressBar(this);
  FProgress->setObjectName(QStringLiteral("stationProgress"));
  FProgress->setAccessibleName(QStringLiteral("Ход выполнения команды"));
  FProgress->setTextVisible(false);
  // An empty bar at rest. A range of 0 to 0 would make QProgressBar show its moving busy state
  // instead.
  FProgress->setRange(0, 1);
  FProgress->setValue(0);
  auto* choose = new QHBoxLayout;
  FShowButton = CreateButton(QStringLiteral("Показать в главном окне"), "showDeviceButton", this);
  FAddButton = CreateButton(QStringLiteral("Добавить устройство..."), "addDeviceButton", this);
  FAddButton->setToolTip(
      QStringLiteral("Добавить в станцию устройство, ID-номер которого указан в главном окне"));
  choose->addWidget(FShowButton);
  choose->addWidget(FAddButton);
  choose->addStretch(1);
  layout->addLayout(commands);
  layout->addWidget(FFileLabel);
  layout->addWidget(FTable, 1);
  layout->addWidget(FPlanLabel);
  layout->addLayout(choose);
  layout->addWidget(FProgress);
  layout->addWidget(FResultLabel);
  resize(760, 420);
  // F1 here: the guide at the station's section, as the terminal opens it at its own.
  auto* help = new QAction(this);
  help->setObjectName(QStringLiteral("stationGuideAction"));
  help->setShortcut(QKeySequence(Qt::Key_F1));
  // The action sits in no menu; adding it to the window is what makes its shortcut work here.
  addAction(help);
  connect(help, &QAction::triggered, this,
          [this] { emit FMain.guideRequested(QStringLiteral("station")); });

  connect(FOpenButton, &QPushButton::clicked, this, &StationWindow::Open);
  connect(FReadButton, &QPushButton::clicked, this, &StationWindow::ReadAllDevices);
  connect(FSaveButton, &QPushButton::clicked, this, &StationWindow::Backup);
  connect(FRestoreButton, &QPushButton::clicked, this, &StationWindow::Restore);
  // Goes straight to the main window, since the running command belongs to its runner and not to
  // this window.
  connect(FStopButton, &QPushButton::clicked, &FMain, &MainWindow::StopCommand);
  connect(FShowButton, &QPushButton::clicked, this, &StationWindow::ShowChosen);
  connect(FAddButton, &QPushButton::clicked, this, &StationWindow::AddDevice);
  // The signal's index is dropped: ShowChosen finds the row itself, so the button and activating a
  // row behave alike.
  connect(FTable, &QTableView::activated, this, &StationWindow::ShowChosen);
  // These handlers do not ask who started the command, so one started from the main window locks
  // the buttons here as well.
  connect(&FMain, &MainWindow::commandStarted, this, [this] { SetBusy(true); });
  connect(&FMain, &MainWindow::commandFinished, this, [this] { SetBusy(false); });
  connect(&FMain, &MainWindow::commandProgressed, this, [this](int done, int planned) {
    // The range never falls to 0 to 0, and done is held within it because QProgressBar ignores a
    // value out of range. With 12 of 10 the bar stands at 10; with 3 of 0 it shows 1 of 1, full.
    FProgress->setRange(0, std::max(planned, 1));
    FProgress->setValue(std::min(done, std::max(planned, 1)));
  });
  // The window may be created while a command is already running, whose start signal it has
  // missed.
  SetBusy(FMain.IsBusy());
}

// On a refused file it returns before any member is changed, so the station open before stays in
// use with its path and folder.
bool StationWindow::Load(const QString& path) {
  const StationInput input = Station::Load(path.toStdString());
  if (!input.Ok()) {
    ShowResult(QString::fromStdString(input.Error));
    return false;
  }
  FStationPath = path;
  // The station file's own folder is the first one proposed for backups, until Backup or Restore
  // is given another.
  FFolder = QString::fromStdString(Station::FolderOf(path.toStdString()));
  FModel->SetStation(input.Station);
  Say(FFileLabel, QStringLiteral("Файл станции: ") + path);
  ShowPlan();
  ShowResult(QStringLiteral("Устройств в станции: %1").arg(input.Station.Devices.size()));
  return true;
}

void StationWindow::Open() {
  // The disabled button does not cover this slot being called directly, so the state is asked
  // again.
  if (FMain.IsBusy()) return;
  const QString path = AskPath(PathKind::OpenStation, FStationPath);
  if (!path.isEmpty()) Load(path);
}

// A station file without devices counts as none open. The message is shown here, so callers just
// return on false.
bool StationWindow::HasStation() {
  if (!FModel->Station().Devices.empty()) return true;
  ShowResult(QStringLiteral("Сначала откройте файл станции"));
  return false;
}

void StationWindow::ReadAllDevices() {
  if (!HasStation()) return;
  // One copy serves both the exchange count and the read, so the two are worked out from the same
  // device list.
  const StationFile station = FModel->Station();
  FMain.RunStation(
      QStringLiteral("Чтение станции"), Station::ReadExchanges(FMain.GetSession(), station),
      &Station::Read,
      [this](const StationRead& read) {
        // A refusal concerns the whole command: the model is left alone and no device is counted.
        // Failures of single devices come further down, in the summary.
        if (read.Refused) {
          ShowResult(QString::fromStdString(read.Message));
          return QString::fromStdString(read.Message);
        }
        FModel->ReadDone(read, Now());
        ShowPlan();
        const auto ok = +[](const ReadResult& r) { return r.Ok(); };
        const auto why = +[](const ReadResult& r) { return Wide(r.Message); };
        const QString text = QStringLiteral("Считано устройств: %1 из %2")
                                 .arg(Count(read.Devices, ok))
                                 .arg(read.Devices.size());
        // The full list of failures stays in this window; the runner gets back just the one-line
        // summary.
        ShowResult(text + Failures(FModel->Station(), read.Devices, ok, why));
        return text;
      },
      station, FFolder.toStdString());
}

void StationWindow::Backup() {
  // Busy is tested first, so a call during a command does not replace the shown result with
  // HasStation's message.
  if (FMain.IsBusy() || !HasStation()) return;
  const QString folder = AskPath(PathKind::BackupFolder, FFolder);
  if (folder.isEmpty()) return;
  // Remembered before the command runs, so it is proposed next time, and to Restore too, even if
  // this backup fails.
  FFolder = folder;
  // The bare file name without its directory: "/data/station.json" gives "station.json".
  const std::string copyName = QFileInfo(FStationPath).fileName().toStdString();
  FMain.RunStation(
      QStringLiteral("Сохранение станции"),
      Station::ReadExchanges(FMain.GetSession(), FModel->Station()), &Station::Backup,
      [this](const StationBackup& backup) {
        if (backup.Refused) {
          ShowResult(QString::fromStdString(backup.Message));
          return QString::fromStdString(backup.Message);
        }
        FModel->BackedUp(backup, Now());
        ShowPlan();
        // A device counts as saved when it was read and its file was written. The reason follows
        // the same split: the file's error if the reading went well, otherwise the reading's
        // message.
        const auto ok = +[](const DeviceBackup& b) { return b.Ok() && b.FileError.empty(); };
        const auto why = +[](const DeviceBackup& b) {
          return b.Ok() ? QString::fromStdString(b.FileError) : Wide(b.Message);
        };
        const QString text = QStringLiteral("Сохранено устройств: %1 из %2")
                                 .arg(Count(backup.Devices, ok))
                                 .arg(backup.Devices.size());
        ShowResult(text + QStringLiteral(" (папка: %1)").arg(FFolder) +
                   Failures(FModel->Station(), backup.Devices, ok, why));
        return text;
      },
      FModel->Station(), folder.toStdString(), copyName, FStationPath.toStdString());
}

void StationWindow::Restore() {
  if (FMain.IsBusy() || !HasStation()) return;
  const QString folder = AskPath(PathKind::BackupFolder, FFolder);
  if (folder.isEmpty()) return;
  FFolder = folder;
  const StationFile station = FModel->Station();
  // The first of two commands: this one reads and compares. Writing is left to ReviewAndRestore,
  // after the user has agreed.
  FMain.RunStation(
      QStringLiteral("Сравнение с резервными копиями"),
      Station::DiffExchanges(FMain.GetSession(), station), &Station::DiffForRestore,
      [this](const StationDiff& diff) {
        if (diff.Refused) {
          ShowResult(QString::fromStdString(diff.Message));
          return QString::fromStdString(diff.Message);
        }
        // The review waits until this command has ended.
        QMetaObject::invokeMethod(
            this, [this, diff] { ReviewAndRestore(diff); }, Qt::QueuedConnection);
        // The queued call holds its own copy of diff, as the reference may be gone by the time it
        // runs, and is dropped if this window is deleted first. The text is empty because the
        // outcome is not known until the review.
        return QString();
      },
      station, folder.toStdString());
}

void StationWindow::ReviewAndRestore(const StationDiff& diff) {
  const StationFile station = FModel->Station();
  bool any = false;
  std::vector<std::vector<CellDiff>> reviewed;
  for (const DeviceDiff& d : diff.Devices) {
    // Devices that failed or match get an entry too, so that index d still means station device d.
    // With two changes, none, and a failure, reviewed has three entries and any is true.
    reviewed.push_back(d.Diffs);
    any = any || (d.Ok() && !d.Diffs.empty());
  }
  // Unread devices do not count as something to restore, but they are still listed, so the message
  // does not pass them off as matching.
  if (!any) {
    ShowResult(QStringLiteral("Нечего восстанавливать: все считанные устройства совпадают с "
                              "резервными копиями") +
               Failures(
                   station, diff.Devices, +[](const DeviceDiff& d) { return d.Ok(); },
                   +[](const DeviceDiff& d) { return Wide(d.Message); }));
    return;
  }
  StationReview review(station, diff, this);
  // exec() runs its own event loop until the dialog closes; Esc and the close button count as a
  // refusal, like Cancel.
  if (review.exec() != QDialog::Accepted) {
    ShowResult(QStringLiteral("Восстановление отменено: ничего не записано"));
    return;
  }
  // Takes the reviewed differences along with the station, so the write has at hand what the user
  // agreed to.
  FMain.RunStation(
      QStringLiteral("Восстановление станции"), Station::DiffExchanges(FMain.GetSession(), station),
      &Station::Restore,
      [this](const StationRestore& restore) {
        if (restore.Refused) {
          ShowResult(QString::fromStdString(restore.Message));
          return QString::fromStdString(restore.Message);
        }
        FModel->Restored(restore);
        ShowPlan();
        for (std::size_t d = 0; d < restore.Devices.size(); ++d) {
          // The main window is told of a device once at least one of its cells has left the
          // NotSent state, even if the write then stopped: one cell out of three is enough. An
          // empty account tells it nothing.
          const std::vector<CellWrite>& sent = restore.Devices[d].Write.Account;
          if (std::any_of(sent.begin(), sent.end(),
                          [](const CellWrite& c) { return c.State != WriteState::NotSent; }))
            FMain.DeviceWritten(FModel->Station().Devices[d].Id,
                                Wide(FModel->Station().Devices[d].Label));
        }
        // Confirmed is asked rather than Write.Ok(), because a write can end without an error and
        // still not be confirmed.
        const auto ok = +[](const DeviceRestore& r) { return r.Confirmed; };
        // A write that stopped says what went out, as the main window's does.
        const Session& session = FMain.GetSession();
        // Asked for unconfirmed devices only, and the order matters: first a device that failed as
        // a whole, then a write that ended well but was not confirmed, and last a write that
        // stopped, with its message and account. The session is held by reference, which is enough
        // as the lambda is used before this callback returns.
        const auto why = [&session](const DeviceRestore& r) {
          if (!r.Ok()) return Wide(r.Message);
          if (r.Write.Ok()) return QStringLiteral("устройство не сохранило записанное");
          return (r.Partial() ? QStringLiteral("записано не полностью: ") : QString()) +
                 Wide(r.Write.Message) + QStringLiteral(". ") +
                 Wide(session.AccountText(r.Write.Account));
        };
        const QString text = QStringLiteral("Подтверждено устройств: %1 из %2")
                                 .arg(Count(restore.Devices, ok))
                                 .arg(restore.Devices.size());
        ShowResult(text + Failures(FModel->Station(), restore.Devices, ok, why));
        return text;
      },
      station, FFolder.toStdString(), reviewed);
}

void StationWindow::ShowChosen() {
  // The row selected, as a screen reader selects it, else the current one.
  const QModelIndexList selected = FTable->selectionModel()->selectedRows();
  // With nothing selected and no current cell the row is -1, which is how the message below tells
  // an unchosen row from a device not yet read.
  const int row = selected.isEmpty() ? FTable->currentIndex().row() : selected.front().row();
  const ReadResult* read = FModel->DeviceRead(row);
  if (read == nullptr) {
    ShowResult(row < 0 ? QStringLiteral("Выберите устройство в таблице")
                       : QStringLiteral("Сначала считайте устройство"));
    return;
  }
  const QString label = Wide(FModel->Station().Devices[static_cast<std::size_t>(row)].Label);
  // If the main window does not take the device, this window stays in front. Raising brings the
  // other above it, and activating gives it the keyboard.
  if (FMain.ShowDevice(*read, label)) {
    FMain.raise();
    FMain.activateWindow();
  }
}

void StationWindow::AddDevice() {
  if (FMain.IsBusy()) return;
  std::uint32_t id = 0;
  // An empty error means the ID field was accepted and id can be used.
  if (const std::string error = CheckIdForRead(Narrow(FMain.IdFieldText()), id); !error.empty())
    return ShowResult(Wide(error));
  // The path and station are worked on as copies, so cancelling a question or a failed command
  // leaves the window's own station as it was.
  QString path = FStationPath;
  StationFile station = FModel->Station();
  if (path.isEmpty()) {
    path = AskPath(PathKind::NewStation, QStringLiteral("station.json"));
    if (path.isEmpty()) return;
    station = StationFile{};
    // A new station starts with no devices and takes the port of the session's present channel.
    station.Port = FMain.GetSession().GetChannel().PortName();
  }
  QString label;
  // Returns the fault in a label, or an empty text if it will do. The second argument is an output
  // not needed here.
  const auto check = [](const QString& text) {
    std::string ignored;
    return Wide(CheckStationLabel(text.toStdString(), ignored));
  };
  if (!QueryValue(QStringLiteral("Добавить устройство"),
                  QStringLiteral("Название устройства в станции (например, ТРК 3):"), label, this,
                  check))
    return;
  FMain.RunStation(
      QStringLiteral("Добавление устройства"), Station::AddExchanges(id), &Station::Add,
      [this, path](const StationAdd& add) {
        // The three stages are tested in order, and the first that failed gives the message: the
        // command refused, the device not read, the file not written. An empty text means all went
        // well.
        const QString why = add.Refused              ? QString::fromStdString(add.Message)
                            : !add.Line.Ok()         ? Wide(add.Line.Message)
                            : !add.FileError.empty() ? QString::fromStdString(add.FileError)
                                                     : QString();
        if (!why.isEmpty()) {
          ShowResult(why);
          return why;
        }
        // True just for a newly created file. Its path is taken over here, after success, so a
        // failed first addition leaves no station open.
        if (FStationPath != path) {
          FStationPath = path;
          FFolder = QString::fromStdString(Station::FolderOf(path.toStdString()));
          Say(FFileLabel, QStringLiteral("Файл станции: ") + path);
        }
        FModel->SetStation(add.Station, true);
        ShowPlan();
        const StationDevice& d = add.Device;
        const QString text = QStringLiteral(
                                 "Добавлено в станцию: \"%1\" (ID %2), рукав 1: адрес "
                                 "%3, рукав 2: адрес %4")
                                 .arg(Wide(d.Label))
                                 .arg(d.Id)
                                 .arg(d.Addrs[0])
                                 .arg(d.Addrs[1]);
        ShowResult(text);
        return text;
      },
      station, path.toStdString(), label.toStdString(), id);
}

// The stop button is the opposite of the rest. The progress bar is not reset here, so it keeps its
// last position until the next command reports progress.
void StationWindow::SetBusy(bool busy) {
  for (QPushButton* b :
       {FOpenButton, FReadButton, FSaveButton, FRestoreButton, FShowButton, FAddButton})
    b->setEnabled(!busy);
  FStopButton->setEnabled(busy);
}

void StationWindow::ShowResult(const QString& text) { Say(FResultLabel, text); }

// The label does not follow the model by itself, so this is called after each change made to the
// model here.
void StationWindow::ShowPlan() {
  const QStringList clashes = FModel->ClashTexts();
  Say(FPlanLabel,
      clashes.isEmpty() ? QStringLiteral("Совпадений сетевых адресов нет") : clashes.join('\n'));
}

QString StationWindow::AskPath(PathKind kind, const QString& proposed) {
  // A query that was set replaces the dialogs for every kind of path. Either way an empty answer
  // means cancelled, and callers stop there.
  if (FPathQuery) return FPathQuery(kind, proposed);
  const QString filter = QStringLiteral("Файлы станции (*.json);;Все файлы (*)");
  switch (kind) {
    case PathKind::BackupFolder:
      return QFileDialog::getExistingDirectory(
          this, QStringLiteral("Папка резервных копий станции"), proposed);
    case PathKind::NewStation:
      // A save dialog, as the file need not exist yet; an open dialog would ask for an existing
      // one.
      return QFileDialog::getSaveFileName(this, QStringLiteral("Новая станция"), proposed, filter);
    default:
      return QFileDialog::getOpenFileName(this, QStringLiteral("Открыть станцию"), proposed,
                                          filter);
  }
}
