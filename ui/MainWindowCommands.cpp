// The main window's device commands: each hands its exchanges to the worker's thread, shows its
// progress meanwhile with a way to stop it, and shows the outcome when the worker is done.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <initializer_list>
#include <memory>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "model/ConfigCompare.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "protocol/FrameCodec.h"
#include "protocol/FrameText.h"
#include "ui/CommandWorker.h"
#include "ui/MainWindow.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/PortComboBox.h"
#include "ui/WideText.h"

// Starts a command and returns at once. The work is queued to FWorker, and done waits in FDone
// until CommandFinished calls it back in this window. FStatusBefore and FLogTarget are saved here
// and restored there. A call made while FBusy is set is dropped without a word, so callers test
// FBusy themselves before they touch the grid or FDevice.
void MainWindow::RunCommand(const QString& caption, int planned, CommandWork work,
                            CommandDone done) {
  if (FBusy) return;
  FBusy = true;
  FCaption = caption;
  FDone = std::move(done);
  FStatusBefore = StatusText();
  FStatusTimer->stop();
  FStatusShown = 0;
  SetBusy(true);
  // Has to follow FBusy and FCaption: ShowProgress ignores calls when no command runs, and its
  // text begins with the caption.
  ShowProgress(0, planned);
  emit commandStarted();
  // The log's lines come from the worker's thread; they reach the terminal through this one's.
  FLogTarget = FChannel->Log().TerminalLines();
  // The old target is read first. Read after this line it would be the relay itself, and
  // TakeReport would feed the relay its own lines.
  FChannel->Log().SetTerminalLines(&FWorker->LogRelay());
  // Comes before the report timer starts and before Run is queued, so neither can get ahead of it.
  FWorker->Prepare(planned);
  FReportTimer->start();
  // The work is moved into the posted call, because this function's own copy is gone by the time
  // the worker gets to it.
  QMetaObject::invokeMethod(
      FWorker, [worker = FWorker, work = std::move(work)] { worker->Run(work); },
      Qt::QueuedConnection);
}

// Ends the command that RunCommand started. An empty message means success; any other text is
// first passed to done, then shown as an error, so it follows whatever done itself displays.
void MainWindow::CommandFinished(const QString& message) {
  FReportTimer->stop();
  TakeReport();  // the last lines and count, before the outcome
  FChannel->Log().SetTerminalLines(FLogTarget);
  // Cleared after the last TakeReport, since ShowProgress would otherwise drop the final count.
  FBusy = false;
  SetBusy(false);
  // FDone is emptied before the call. FBusy is already false, so a done that starts another
  // command can store its own handler without destroying the one still running.
  const CommandDone done = std::move(FDone);
  FDone = nullptr;
  if (done) done(message);
  if (!message.isEmpty()) {
    ShowError(message);
  } else if (FStatusShown == 0) {
    // A command without a message of its own leaves the status line as it was.
    SetStatusText(FStatusBefore);
    // RunCommand stopped this timer, so the restored text gets a full interval again.
    if (!FStatusBefore.isEmpty()) FStatusTimer->start();
  }
  if (FPortPending) PortChanged();
  emit commandFinished();
  if (FCloseWhenDone) {
    // Cleared before close(), so that a refused close does not make some later command shut the
    // window.
    FCloseWhenDone = false;
    close();
  }
}

// Passes on what the worker has gathered: log lines and counts go to the target saved by
// RunCommand, progress to the bar. Without a target the lines are dropped, but progress is still
// shown.
void MainWindow::TakeReport() {
  const CommandWorker::Report report = FWorker->TakeReport();
  if (FLogTarget) {
    for (const std::string& line : report.Lines) FLogTarget->AppendLine(line);
    if (report.Counts != ExchangeCounts()) FLogTarget->AddCounts(report.Counts);
  }
  ShowProgress(report.Done, report.Planned);
}

void MainWindow::ShowProgress(int done, int planned) {
  // A report taken after the command is over must not write over its outcome in the status line.
  if (!FBusy) return;
  FProgressBar->setRange(0, planned);
  FProgressBar->setValue(done);
  const QString text = QStringLiteral("%1: %2 из %3").arg(FCaption).arg(done).arg(planned);
  if (text != StatusText()) SetStatusText(text);
}

// Switches the controls between idle and busy. It does not touch FBusy; RunCommand and
// CommandFinished set that just before calling.
void MainWindow::SetBusy(bool busy) {
  // What would start another command, or change what the one under way works with.
  const std::initializer_list<QWidget*> controls = {
      FReadAllButton,      FWriteAllButton, FReadIdButton, FPortBox,
      FPortSettingsButton, FIdEdit,         FGrid};
  for (QWidget* w : controls) w->setEnabled(!busy);
  for (QAction* a : {FTimeoutAction, FEchoAction, FVerifyAction, FOpenAction, FCompareAction})
    a->setEnabled(!busy);
  // Saving is not simply given back: it also needs a device whose configuration was read, so after
  // a failed read it stays off.
  FSaveAction->setEnabled(!busy && FReadDeviceId != 0);
  FStopButton->setEnabled(busy);
  FStopAction->setEnabled(busy);
  FProgressBar->setVisible(busy);
  if (busy)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

// Only asks the worker to stop. FBusy stays set, and the command still ends through
// CommandFinished with the message its work returns.
void MainWindow::StopCommand() {
  if (FBusy) FWorker->RequestStop();
}

// Tells whether the grid's values belong to the device named in the ID field. After a read of
// device 1234, "1234" passes and "1235" does not; a blank field passes only with templateToo. Zero
// is ruled out first, so an ID text that converts to 0 cannot match a grid that was never read.
bool MainWindow::GridIsRead(bool templateToo) const {
  if (FReadDeviceId == 0) return false;
  if (templateToo && FIdEdit->text().trimmed().isEmpty()) return true;
  return IdFromText(Narrow(FIdEdit->text())) == FReadDeviceId;
}

// Returns to the state before any read: with FReadDeviceId at 0, GridIsRead refuses saving,
// opening and comparing.
void MainWindow::ForgetRead() {
  FReadDeviceId = 0;
  FModel->Clear();
  ShowVersion(QString(), 0);
  FSaveAction->setEnabled(false);
}

// Keeps the version together with the ID it came from, so that ReadAll can tell when the shown one
// is another device's. An empty version belongs to no device.
void MainWindow::ShowVersion(const QString& version, std::uint32_t id) {
  FVersionEdit->setText(version);
  FVersionFrom = version.isEmpty() ? 0 : id;
}

// Reads the device named in the ID field or, when that gives 0, takes the ID from FDevice after
// the read and fills the field with it.
void MainWindow::ReadAll() {
  if (FBusy) return;  // the worker has the device until the command is over
  FGrid->EndEdit();   // a cell still being edited counts: its text is what the operator sees
  const std::uint32_t fieldId = IdFromText(Narrow(FIdEdit->text()));
  // Set before the exchanges are counted and while the worker is still idle.
  FDevice->SetId(fieldId);
  RunCommand(
      QStringLiteral("Чтение конфигурации"), FDevice->ReadAllExchanges(),
      [this] {
        const ResultCode code = FDevice->ReadAll();
        return code == ResultCode::Ok ? QString()
                                      : Wide(FChannel->FailureText(code, ReadAllPrefix()));
      },
      [this, fieldId](const QString& message) {
        // What a failed read did not replace may be another device's: none of it stays.
        if (!message.isEmpty()) return ForgetRead();
        const std::uint32_t id = FDevice->Id();
        // With an ID given, the version on display stays if it came from the same device. One
        // shown for device 100 survives a read of 100 and is cleared by a read of 200.
        if (fieldId == 0) {
          FIdEdit->setText(QString::number(id));
          ShowVersion(Wide(FDevice->Version()), id);
        } else if (FVersionFrom != 0 && FVersionFrom != id) {
          ShowVersion(QString(), 0);
        }
        FReadDeviceId = id;
        FillTree();
        ShowInfo(QStringLiteral("Конфигурация считана"));
      });
}

// Reads the ID, then the version. The shared versionCode stays Undefined if the ID failed, which
// lets done tell that case from an ID that came without a version.
void MainWindow::ReadId() {
  if (FBusy) return;
  FGrid->EndEdit();
  auto versionCode = std::make_shared<ResultCode>(ResultCode::Undefined);
  RunCommand(
      QStringLiteral("Чтение ID-номера"), Device::ReadVersionExchanges(true),
      [this, versionCode] {
        const ResultCode code = FDevice->ReadId();
        if (code != ResultCode::Ok) return Wide(FChannel->FailureText(code, ReadIdPrefix()));
        *versionCode = FDevice->ReadVersion();
        // The version is not asked for its own sake, but a stop is the operator's.
        if (*versionCode == ResultCode::Aborted) return Wide(ResultText(ResultCode::Aborted));
        return QString();
      },
      [this, versionCode](const QString&) {
        if (*versionCode == ResultCode::Undefined) return;  // no ID
        FIdEdit->setText(QString::number(FDevice->Id()));
        // After a stop or a failure in the version step the new ID stays, with the version field
        // blank.
        ShowVersion(*versionCode == ResultCode::Ok ? Wide(FDevice->Version()) : QString(),
                    FDevice->Id());
      });
}

void MainWindow::WriteAll() {
  if (FBusy) return;
  FGrid->EndEdit();
  // Every cell is checked before the port is opened.
  if (const QString error = CollectEdits(); !error.isEmpty()) return ShowError(error);
  struct Outcome {
    bool Written = false;
    bool Checked = false;
    std::vector<CellDiff> Unstored;
  };
  const bool verify = FVerifyAction->isChecked();
  auto outcome = std::make_shared<Outcome>();
  RunCommand(
      QStringLiteral("Запись конфигурации"),
      FDevice->WriteAllExchanges() + (verify ? ReadBackExchanges(FDevice->Hoses()) : 0),
      [this, verify, outcome] {
        ResultCode code = FDevice->WriteAll();
        if (code != ResultCode::Ok) return Wide(FChannel->FailureText(code, WriteAllPrefix()));
        outcome->Written = true;
        if (!verify) return QString();
        code = ReadBack(*FDevice, outcome->Unstored);
        if (code != ResultCode::Ok) return Wide(FChannel->FailureText(code, ReadBackPrefix()));
        outcome->Checked = true;
        return UnstoredMessage(outcome->Unstored);
      },
      [this, verify, outcome](const QString& message) {
        // Unconfirmed, every change keeps its mark.
        if (!outcome->Written || (verify && !outcome->Checked)) return;
        CommitWritten(outcome->Unstored, verify);
        if (message.isEmpty()) ShowInfo(QStringLiteral("Конфигурация записана"));
      });
}

void MainWindow::ReadVersion() {
  if (FBusy) return;
  FGrid->EndEdit();
  const std::uint32_t fieldId = IdFromText(Narrow(FIdEdit->text()));
  FDevice->SetId(fieldId);
  RunCommand(
      QStringLiteral("Чтение версии ПО"), Device::ReadVersionExchanges(fieldId == 0),
      [this] {
        const ResultCode code = FDevice->ReadVersion();
        return code == ResultCode::Ok ? QString()
                                      : Wide(FChannel->FailureText(code, ReadVersionPrefix()));
      },
      [this, fieldId](const QString& message) {
        // The message is not tested: an ID found before the version failed is still worth keeping.
        // FDevice's ID was set to 0 at the start, so a nonzero one comes from this run.
        if (fieldId == 0 && FDevice->Id() != 0) FIdEdit->setText(QString::number(FDevice->Id()));
        ShowVersion(message.isEmpty() ? Wide(FDevice->Version()) : QString(), FDevice->Id());
      });
}

// Sends one raw command and describes the answer. The address must fit the frame's single byte, 0
// to 255; others are ignored silently.
void MainWindow::SendRequest(int address, const QByteArray& command) {
  if (FBusy || address < 0 || address > 255) return;
  // Built with an explicit length, so zero bytes inside the command are kept.
  std::string text(command.constData(), static_cast<std::size_t>(command.size()));
  std::string why;
  if (!CommandFrameable(text, why)) return ShowError(Wide(why));
  auto answer = std::make_shared<std::string>();
  RunCommand(
      QStringLiteral("Отправка запроса"), 1,
      [this, address, text, answer] {
        const ResultCode code =
            FWorker->Exchange(BuildFrame(text, static_cast<std::uint8_t>(address)), *answer);
        if (code != ResultCode::Ok) return Wide(FChannel->FailureText(code, std::string()));
        // A copy is parsed, so done can describe the answer just as it arrived.
        std::string data = *answer;
        const ResultCode parsed = ParseAnswer(data);
        // An acknowledgement counts as success too. Other results get the code's own text, not the
        // channel's, because the exchange itself went through.
        if (parsed == ResultCode::Ok || parsed == ResultCode::Ack) return QString();
        return Wide(ResultText(parsed));
      },
      [this, answer](const QString& message) {
        if (message.isEmpty()) ShowInfo(QStringLiteral("Ответ: ") + Wide(DescribeAnswer(*answer)));
      });
}
