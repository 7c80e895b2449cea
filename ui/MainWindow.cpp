// The main window: the controls wired to the session's operations, and their outcomes shown.
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "common/TextUtils.h"
#include "link/PortAdapter.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "ui/Dialogs.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/PortComboBox.h"
#include "ui/StationWindow.h"
#include "ui/StatusLine.h"
#include "ui/WideText.h"
#include "ui/WriteReviewDialog.h"

namespace {

// A command's message with what the journal did not take, if anything.
QString WithJournal(const QString& message, const CommandResult& result) {
  if (result.JournalFailure.empty()) return message;
  const QString journal = Wide(result.JournalFailure);
  return message.isEmpty() ? journal : message + QStringLiteral("\r\n") + journal;
}

// The first value the device did not keep, and how many there were.
QString UnstoredMessage(const ParamDescriptors& params, const std::vector<CellDiff>& unstored) {
  if (unstored.empty()) return QString();
  QString message = Wide(UnstoredText(params, unstored.front()));
  if (unstored.size() > 1)
    message += QStringLiteral(" (всего таких значений: %1)").arg(unstored.size());
  return message;
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<SerialPort> port, MainHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      FHooks(std::move(hooks)),
      FSession(std::make_unique<Session>(std::move(port))),
      FControls(*this),
      FStatus(new StatusLine(*this)),
      FModel(new ParamModel(FSession->Params(), this)),
      FRead(*FControls.FIdEdit, *FControls.FVersionEdit, *FControls.FSourceLabel, *FModel),
      FFiles(*this, FSession->Params(), *FModel, *FControls.FGrid, FRead, *FStatus),
      FJournal(*this, *FSession, *FModel, *FControls.FGrid, FRead, *FStatus,
               [this] { WriteAll(); }),
      FRunner(std::make_unique<CommandRunner>(*FSession)) {
  FSession->SetAdapterSource(DescribeAdapter);
  FControls.FGrid->setModel(FModel);
  FControls.FGrid->SetupColumns();
  Connect();
  // Default client size 599 x 424 below the menu; never smaller than 600 x 270. The stored place
  // and size, if any, come with the settings.
  setMinimumSize(600, 270);
  resize(599, 424 + menuBar()->sizeHint().height());
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  if (FHooks.LoadSettings) FHooks.LoadSettings(*this);
  PortChanged();
  FitOnScreen();
  // The system's ports take a device scan: the window is painted first.
  connect(this, &MainWindow::firstPainted, this, &MainWindow::ListPorts);
}

MainWindow::~MainWindow() {
  // A command still under way stops first; the worker goes with its thread.
  FRunner->Shutdown();
  if (FHooks.SaveSettings) FHooks.SaveSettings(*this);
  FControls.FGrid->CancelEdit();
  FControls.FGrid->setModel(nullptr);
  delete FModel;
  FModel = nullptr;
}

void MainWindow::Connect() {
  const MainControls& c = FControls;
  connect(c.FPortBox, &QComboBox::currentIndexChanged, this, &MainWindow::PortChanged);
  connect(c.FPortSettingsButton, &QToolButton::clicked, this, &MainWindow::QueryTimeout);
  connect(c.FReadIdButton, &QPushButton::clicked, this, &MainWindow::ReadId);
  connect(c.FReadAllButton, &QPushButton::clicked, this, &MainWindow::ReadAll);
  connect(c.FWriteAllButton, &QPushButton::clicked, this, &MainWindow::WriteAll);
  connect(c.FStopButton, &QPushButton::clicked, this, &MainWindow::StopCommand);
  connect(c.FStopAction, &QAction::triggered, this, &MainWindow::StopCommand);
  connect(c.FOpenAction, &QAction::triggered, this, &MainWindow::OpenConfig);
  connect(c.FSaveAction, &QAction::triggered, this, &MainWindow::SaveConfig);
  connect(c.FCompareAction, &QAction::triggered, this, &MainWindow::CompareConfig);
  connect(c.FStationAction, &QAction::triggered, this, &MainWindow::ShowStation);
  connect(c.FJournalAction, &QAction::triggered, this, &MainWindow::ShowJournal);
  connect(c.FReportAction, &QAction::triggered, this, &MainWindow::ShowReport);
  connect(c.FExitAction, &QAction::triggered, this, &MainWindow::Exit);
  connect(c.FTimeoutAction, &QAction::triggered, this, &MainWindow::QueryTimeout);
  connect(c.FEchoAction, &QAction::triggered, this, &MainWindow::ToggleEcho);
  connect(c.FTerminalAction, &QAction::triggered, this, &MainWindow::ShowTerminal);
  connect(c.FMonitorAction, &QAction::triggered, this, &MainWindow::MonitorLine);
  connect(c.FScanAction, &QAction::triggered, this, &MainWindow::ScanLine);
  connect(c.FAboutAction, &QAction::triggered, this, &MainWindow::ShowAbout);
  connect(c.FGuideAction, &QAction::triggered, this, &MainWindow::ShowGuide);
  connect(FStatus, &StatusLine::guideRequested, this, &MainWindow::guideRequested);
  c.FVersionEdit->installEventFilter(this);
  // The status line clears itself: the terminal keeps each message with its time, after the lines
  // logged before it.
  connect(FStatus, &StatusLine::shown, this, [this](const QString& text, const QString& hint) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    const std::string stamp = TimeStamp(LocalTimeNow());
    FRunner->Lines().AppendLine(stamp + " " + Narrow(line));
    // What to do about it, as a line of its own below.
    if (!hint.isEmpty()) FRunner->Lines().AppendLine(stamp + " -- " + Narrow(hint));
  });
  connect(FRunner.get(), &CommandRunner::progressed, FStatus, &StatusLine::ShowProgress);
  connect(FRunner.get(), &CommandRunner::progressed, this, &MainWindow::commandProgressed);
  connect(FRunner.get(), &CommandRunner::finished, this, &MainWindow::CommandFinished);
}

void MainWindow::BeginCommand(const QString& caption) {
  // The controls are locked meanwhile, which moves the focus away: it comes back afterwards.
  FFocusBefore = QApplication::focusWidget();
  if (FFocusBefore && FFocusBefore->window() != this) FFocusBefore = nullptr;
  FStatus->BeginCommand(caption);
  SetBusy(true);
  emit commandStarted();
}

void MainWindow::EndCommand(const QString& message, const QString& hint) {
  FStatus->EndCommand(message, hint);
}

void MainWindow::CommandFinished() {
  if (FPortPending) PortChanged();
  emit commandFinished();
  if (FCloseWhenDone) {
    FCloseWhenDone = false;
    close();
  }
}

void MainWindow::SetBusy(bool busy) {
  const MainControls& c = FControls;
  // What would start another command, or change what the one under way works with.
  const std::initializer_list<QWidget*> controls = {
      c.FReadAllButton,      c.FWriteAllButton, c.FReadIdButton, c.FPortBox,
      c.FPortSettingsButton, c.FIdEdit,         c.FGrid};
  for (QWidget* w : controls) w->setEnabled(!busy);
  for (QAction* a :
       {c.FTimeoutAction, c.FEchoAction, c.FVerifyAction, c.FOpenAction, c.FCompareAction,
        c.FMonitorAction, c.FScanAction, c.FJournalAction, c.FReportAction})
    a->setEnabled(!busy);
  c.FSaveAction->setEnabled(!busy && (FRead.HasRead() || FRead.IsFile()));
  c.FStopButton->setEnabled(busy);
  c.FStopAction->setEnabled(busy);
  if (busy) {
    setCursor(Qt::BusyCursor);
    return;
  }
  unsetCursor();
  if (FFocusBefore && FFocusBefore->isEnabled() && FFocusBefore->isVisible())
    FFocusBefore->setFocus(Qt::OtherFocusReason);
  FFocusBefore = nullptr;
}

void MainWindow::StopCommand() { FRunner->Stop(); }

void MainWindow::ReadAll() {
  if (IsBusy()) return;        // the session has the line until the command is over
  FControls.FGrid->EndEdit();  // a cell still being edited counts: its text is what is seen
  std::uint32_t fieldId = 0;
  if (const QString error = FRead.CheckField(fieldId); !error.isEmpty()) return ShowStatus(error);
  // A file's values become edits over the device's; edits over a device's values would be lost.
  const bool overFile = FRead.IsFile();
  if (!overFile && FModel->HasChanges() &&
      !AskYesNo(QStringLiteral("Есть незаписанные изменения. Считать конфигурацию без записи?"),
                this))
    return;
  const ParamModel::Texts file = overFile ? FModel->ShownTexts() : ParamModel::Texts{};
  Run(
      QStringLiteral("Чтение конфигурации"), FSession->ReadAllExchanges(fieldId), &Session::ReadAll,
      [this, fieldId, overFile, file](const ReadResult& read) {
        FRead.ReadDone(fieldId, read);
        FControls.FSaveAction->setEnabled(FRead.HasRead() || FRead.IsFile());
        if (!read.Ok()) return Wide(read.Message);
        if (!overFile) {
          ShowStatus(WithJournal(QStringLiteral("Конфигурация считана"), read));
        } else {
          const int changed = FModel->ApplyTexts(file);
          ShowStatus(WithJournal(
              QStringLiteral("Конфигурация считана, изменено значений из файла: %1").arg(changed),
              read));
        }
        return QString();
      },
      fieldId);
}

void MainWindow::ReadId() {
  if (IsBusy()) return;
  FControls.FGrid->EndEdit();
  // Not read from the field, yet a typing slip there is told before it is replaced.
  std::uint32_t fieldId = 0;
  if (const QString error = FRead.CheckField(fieldId); !error.isEmpty()) return ShowStatus(error);
  Run(QStringLiteral("Чтение ID-номера"), Session::ReadIdExchanges(), &Session::ReadId,
      [this](const IdResult& read) {
        FRead.IdDone(read);
        return Wide(read.Message);
      });
}

void MainWindow::ReadVersion() {
  if (IsBusy()) return;
  FControls.FGrid->EndEdit();
  std::uint32_t fieldId = 0;
  if (const QString error = FRead.CheckField(fieldId); !error.isEmpty()) return ShowStatus(error);
  Run(
      QStringLiteral("Чтение версии ПО"), Session::ReadVersionExchanges(fieldId),
      &Session::ReadVersion,
      [this, fieldId](const VersionResult& read) {
        FRead.VersionDone(fieldId, read);
        return Wide(read.Message);
      },
      fieldId);
}

void MainWindow::WriteAll() {
  if (IsBusy()) return;
  FControls.FGrid->EndEdit();
  // Everything is checked before the review, the review before the port is opened.
  std::uint32_t id = 0;
  if (const std::string error = CheckId(Narrow(FControls.FIdEdit->text()), id); !error.empty())
    return ShowStatus(Wide(error));
  // The device's values the edits stand against are those of the device written to.
  if (!FRead.IsRead(false))
    return ShowStatus(QStringLiteral("Сначала считайте конфигурацию устройства"));
  WritePlan plan;
  if (const QString error = FModel->PlanEdits(FControls.FIdEdit->text(), plan); !error.isEmpty())
    return ShowStatus(error);
  if (plan.Cells.empty()) return ShowStatus(QStringLiteral("Нет изменений для записи"));
  plan.FileId = FRead.EditsFileId();
  ReviewAndWrite(std::move(plan));
}

void MainWindow::ReviewAndWrite(WritePlan plan) {
  if (IsBusy()) return;
  const std::optional<std::vector<bool>> chosen = WriteReviewDialog::Ask(plan, this);
  if (!chosen || IsBusy()) return;
  const bool verify = FControls.FVerifyAction->isChecked();
  Run(
      QStringLiteral("Запись конфигурации"), FSession->WritePlannedExchanges(plan, *chosen, verify),
      &Session::WritePlanned,
      [this, verify, plan](const WriteResult& write) {
        // Unconfirmed, every change keeps its mark; the message says what went out.
        if (!write.Written || (verify && !write.Checked))
          return WithJournal(
              Wide(write.Message) + (write.AccountText.empty()
                                         ? QString()
                                         : QStringLiteral("\r\n") + Wide(write.AccountText)),
              write);
        FModel->CommitWritten(plan, write.Account, write.Unstored, verify);
        FControls.FGrid->viewport()->update();
        const QString unstored = UnstoredMessage(FSession->Params(), write.Unstored);
        if (unstored.isEmpty())
          ShowStatus(WithJournal(WrittenText(write, verify, plan.Cells.size()), write));
        return unstored.isEmpty() ? unstored : WithJournal(unstored, write);
      },
      plan, *chosen, verify);
}

QString MainWindow::WrittenText(const WriteResult& write, bool checked, std::size_t planned) const {
  const auto written = static_cast<std::size_t>(
      std::count_if(write.Account.begin(), write.Account.end(),
                    [](const CellWrite& c) { return c.State == WriteState::Acknowledged; }));
  QString text = checked ? QStringLiteral(
                               "Конфигурация записана: записано значений: %1, "
                               "подтверждено устройством: %2")
                               .arg(written)
                               .arg(written - write.Unstored.size())
                         : QStringLiteral(
                               "Конфигурация записана: записано значений: %1 (без "
                               "проверки)")
                               .arg(written);
  if (planned > written)
    text +=
        QStringLiteral("; не записано изменений: %1 (остались выделенными)").arg(planned - written);
  return text;
}

void MainWindow::SendRequest(int address, const QByteArray& command) {
  if (IsBusy() || address < 0 || address > 255) return;
  const std::string text(command.constData(), static_cast<std::size_t>(command.size()));
  std::string why;
  if (!Session::RequestFrameable(text, why)) return ShowStatus(Wide(why));
  Run(
      QStringLiteral("Отправка запроса"), Session::RequestExchanges(), &Session::SendRequest,
      [this](const RequestResult& request) {
        if (request.Ok()) ShowStatus(QStringLiteral("Ответ: ") + Wide(request.Text));
        return Wide(request.Message);
      },
      static_cast<std::uint8_t>(address), text);
}

void MainWindow::MonitorLine() {
  if (IsBusy()) return;
  FControls.FGrid->EndEdit();
  Run(
      QStringLiteral("Монитор линии, кадров"), 0, &Session::Monitor,
      [](const MonitorResult& r) {
        return r.Ok() ? QStringLiteral("Монитор линии остановлен, кадров: %1").arg(r.Frames)
                      : Wide(r.Message);
      },
      FrameHandler(), 0);
  emit monitorStarted();
}

void MainWindow::ScanLine() {
  if (IsBusy()) return;
  FControls.FGrid->EndEdit();
  ScanDialog dialog(FScanChoice, this);
  if (dialog.exec() != QDialog::Accepted || IsBusy()) return;
  FScanChoice = dialog.Choice();
  const ScanChoice& c = FScanChoice;
  Run(
      QStringLiteral("Поиск устройств"), Session::ScanExchanges(c.From, c.To), &Session::Scan,
      [](const ScanResult& r) {
        // A scan cut short still tells what it found.
        const QString found = r.From > 0 ? Wide(ScanSummary(r)) : QString();
        if (r.Ok()) return found;
        return found.isEmpty() ? Wide(r.Message) : Wide(r.Message) + QStringLiteral(". ") + found;
      },
      c.From, c.To, c.WaitMs);
}

void MainWindow::SaveConfig() {
  if (!IsBusy()) FFiles.Save();
}

void MainWindow::OpenConfig() {
  if (IsBusy()) return;
  const QString path = FFiles.AskFileToOpen();
  ReadConfigFile(path, [this, path](const FileResult& file) {
    if (FFiles.Open(file, path)) FControls.FSaveAction->setEnabled(true);
  });
}

void MainWindow::CompareConfig() {
  if (IsBusy()) return;
  ReadConfigFile(FFiles.AskFileToCompare(),
                 [this](const FileResult& file) { FFiles.Compare(file); });
}

void MainWindow::ReadConfigFile(const QString& path,
                                const std::function<void(const FileResult&)>& use) {
  if (path.isEmpty()) return;
  // Off this thread: a large file, or one on a slow disk, must not freeze the window.
  Run(
      QStringLiteral("Чтение файла конфигурации"), 0, &Session::ReadConfigFile,
      [use](const FileResult& file) {
        use(file);
        return QString();  // each shows its own
      },
      path.toStdString());
}

void MainWindow::ShowJournal() {
  if (!IsBusy()) FJournal.ShowJournal();
}

void MainWindow::ShowReport() {
  if (!IsBusy()) FJournal.ShowReport();
}

QString MainWindow::IdFieldText() const { return FControls.FIdEdit->text(); }

StationWindow* MainWindow::GetStationWindow() {
  if (FStationWindow == nullptr) FStationWindow = new StationWindow(*this);
  return FStationWindow;
}

void MainWindow::ShowStation() {
  StationWindow* station = GetStationWindow();
  station->show();
  station->raise();
  station->activateWindow();
}

bool MainWindow::ShowDevice(const ReadResult& read, const QString& label) {
  if (IsBusy() || !read.Ok()) return false;
  FControls.FGrid->EndEdit();
  if (FModel->HasChanges() &&
      !AskYesNo(
          QStringLiteral("Есть незаписанные изменения. Показать другое устройство без записи?"),
          this))
    return false;
  // The station's read is a complete read of that device, its version by its ID.
  FRead.ReadDone(0, read);
  FControls.FSaveAction->setEnabled(FRead.HasRead());
  ShowStatus(QStringLiteral("Устройство \"%1\" (ID %2)").arg(label).arg(read.Config.Id));
  return true;
}

void MainWindow::DeviceWritten(std::uint32_t id, const QString& label) {
  if (!FRead.HasRead() || FRead.ReadDevice() != id) return;
  FControls.FGrid->CancelEdit();
  FRead.Forget();
  FControls.FSaveAction->setEnabled(false);
  ShowStatus(QStringLiteral("Устройство \"%1\" записано при восстановлении станции: считайте его "
                            "снова")
                 .arg(label));
}

void MainWindow::ListPorts() {
  if (!FControls.FPortBox->Listed()) FControls.FPortBox->Relist();
  PortChanged();
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // Queued: it runs once the whole frame is drawn.
  if (event->type() == QEvent::Paint && !FPainted) {
    // Set before the call is queued, so that further paints before it runs do not queue a second
    // one.
    FPainted = true;
    QMetaObject::invokeMethod(this, &MainWindow::firstPainted, Qt::QueuedConnection);
  }
  return handled;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShown) return;
  FShown = true;
  // The frame is known once the window is on screen; the window system may add it later still.
  FitOnScreen();
  QMetaObject::invokeMethod(this, &MainWindow::FitOnScreen, Qt::QueuedConnection);
}

void MainWindow::FitOnScreen() {
  const QScreen* s = screen();
  if (!s || isMaximized() || isFullScreen()) return;
  const QRect free = s->availableGeometry();
  const QRect frame = frameGeometry();
  const QSize margins = frame.size() - size();
  resize(size().boundedTo(free.size() - margins).expandedTo(minimumSize()));
  const QRect outer(frameGeometry().topLeft(), size() + margins);
  QPoint to = outer.topLeft();
  to.setX(std::max(free.left(), std::min(to.x(), free.right() + 1 - outer.width())));
  to.setY(std::max(free.top(), std::min(to.y(), free.bottom() + 1 - outer.height())));
  if (to != outer.topLeft()) move(to);
}

WindowState MainWindow::State() const {
  return WindowState{saveGeometry(), FControls.FIdEdit->text(), FFiles.Folder()};
}

void MainWindow::RestoreState(const WindowState& state) {
  if (!state.Geometry.isEmpty()) restoreGeometry(state.Geometry);
  FControls.FIdEdit->setText(state.Id);
  // A folder since gone (a removed stick) gives the dialogs' first folder back.
  FFiles.SetFolder(QFileInfo(state.ConfigFolder).isDir() ? state.ConfigFolder : QString());
  FitOnScreen();
}

void MainWindow::UsePort(const QString& name) {
  FControls.FPortBox->AddPort(name);
  PortChanged();
}

void MainWindow::ShowStatus(const QString& text) { FStatus->Show(text); }

QString MainWindow::StatusText() const { return FStatus->Text(); }

void MainWindow::ClearStatus() { FStatus->Clear(); }

void MainWindow::PortChanged() {
  // The session has the channel; the new port is its once the command is over.
  FPortPending = IsBusy();
  if (FPortPending) return;
  const PortComboBox* box = FControls.FPortBox;
  GetChannel().SetPortName(box->currentIndex() < 0 ? std::string() : Narrow(box->currentText()));
}

void MainWindow::QueryTimeout() {
  if (!IsBusy()) emit settingsRequested();
}

void MainWindow::ToggleEcho() {
  if (!IsBusy()) GetChannel().SetEchoSuppression(FControls.FEchoAction->isChecked());
}

void MainWindow::ShowTerminal() { emit terminalRequested(); }

void MainWindow::ShowAbout() { emit aboutRequested(); }

void MainWindow::ShowGuide() { emit guideRequested(QString()); }

void MainWindow::Exit() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // A command under way is stopped first; the window closes once it has.
  if (IsBusy()) {
    FCloseWhenDone = true;
    StopCommand();
    event->ignore();
    return;
  }
  FControls.FGrid->EndEdit();  // a cell still being edited is an edit too
  if (FModel->HasChanges() &&
      !AskYesNo(QStringLiteral("Есть незаписанные изменения. Выйти без записи?"), this)) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FControls.FVersionEdit && event->type() == QEvent::MouseButtonDblClick)
    ReadVersion();
  return QMainWindow::eventFilter(watched, event);
}
