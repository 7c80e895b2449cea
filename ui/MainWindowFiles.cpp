// The main window's configuration files (save, open, compare) and the checked write.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "model/ConfigCompare.h"
#include "model/ConfigFile.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "session/ConfigInput.h"
#include "ui/Dialogs.h"
#include "ui/FileSave.h"
#include "ui/MainWindow.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/WideText.h"

namespace {

// The dialog starts with the first filter; files with another extension appear once the second is
// chosen.
const QString kFilter = QStringLiteral("Конфигурация (*.json);;Все файлы (*)");

QString ReadFirstText() { return QStringLiteral("Сначала считайте конфигурацию устройства"); }

}  // namespace

// The actions are kept in members because SetBusy switches them; it uses them without a null
// check, so they must exist before the first command.
void MainWindow::CreateFileItems(QMenu* file) {
  FOpenAction =
      file->addAction(QStringLiteral("&Открыть конфигурацию..."), this, &MainWindow::OpenConfig);
  FOpenAction->setObjectName(QStringLiteral("openAction"));
  FOpenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  FSaveAction =
      file->addAction(QStringLiteral("&Сохранить конфигурацию..."), this, &MainWindow::SaveConfig);
  FSaveAction->setObjectName(QStringLiteral("saveAction"));
  FSaveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  FSaveAction->setEnabled(false);  // until a read or a file fills the grid
  FCompareAction =
      file->addAction(QStringLiteral("С&равнить с файлом..."), this, &MainWindow::CompareConfig);
  FCompareAction->setObjectName(QStringLiteral("compareAction"));
  file->addSeparator();
}

// A checkable action starts unchecked, so WriteAll does no read-back until the operator turns it
// on.
void MainWindow::CreateVerifyItem(QMenu* service) {
  FVerifyAction = service->addAction(QStringLiteral("&Проверять запись"));
  FVerifyAction->setObjectName(QStringLiteral("verifyAction"));
  FVerifyAction->setCheckable(true);
}

// A query set here replaces both file dialogs in AskFileName; an empty one brings them back.
void MainWindow::SetFileQuery(FileQuery query) { FFileQuery = std::move(query); }

// Returns the chosen path, or an empty string when the operator cancels. The proposed name matters
// when saving; the open dialog gets just a folder.
QString MainWindow::AskFileName(bool save, const QString& proposed) {
  QString path;
  if (FFileQuery) {
    path = FFileQuery(save, proposed);
  } else {
    const QDir dir(FConfigDir.isEmpty() ? QDir::currentPath() : FConfigDir);
    path = save ? QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить конфигурацию"),
                                               dir.filePath(proposed), kFilter)
                : QFileDialog::getOpenFileName(this, QStringLiteral("Открыть конфигурацию"),
                                               dir.path(), kFilter);
  }
  // The folder is remembered as soon as a path is chosen, even if loading or saving then fails. A
  // cancel leaves it alone.
  if (!path.isEmpty()) FConfigDir = QFileInfo(path).absolutePath();
  return path;
}

bool MainWindow::OpenConfigFile(ConfigFile& config) {
  FGrid->EndEdit();
  // Edits and marks stand against the values of the device named in the ID field.
  if (!GridIsRead(false)) {
    ShowError(ReadFirstText());
    return false;
  }
  const QString path = AskFileName(false, QString());
  if (path.isEmpty()) return false;
  ConfigInput input = LoadConfigInput(path.toStdString(), FDevice->Params());
  if (input.Ok()) {
    config = std::move(input.Config);
    return true;
  }
  ShowError(QString::fromStdString(input.Error));
  return false;
}

// The grid is collected and checked before a file name is asked for, so the operator does not pick
// a name for a configuration that cannot be saved.
void MainWindow::SaveConfig() {
  if (FBusy) return;
  FGrid->EndEdit();
  // A file named after a device holds what a read of that device gave; a template names none.
  if (!GridIsRead(true)) return ShowError(ReadFirstText());
  ConfigFile config;
  QString error = FModel->CollectConfig(config);
  const QString failed = QStringLiteral("Не удалось сохранить конфигурацию:\r\n");
  if (!error.isEmpty()) {
    ShowWarning(failed + error, this);
    return;
  }
  // An empty ID field saves a template, which names no device.
  config.Id = IdFromText(Narrow(FIdEdit->text()));
  config.Version = Narrow(FVersionEdit->text());
  // Device 1234 is offered as "1234.json", a template as "config.json".
  const QString path = AskFileName(
      true, (config.Id != 0 ? QString::number(config.Id) : QStringLiteral("config")) + ".json");
  if (path.isEmpty()) return;
  const std::string json = ConfigToJson(config, FDevice->Params());
  if (!SaveFileWhole(path, QByteArray(json.data(), static_cast<qsizetype>(json.size())), false,
                     error)) {
    ShowWarning(failed + error, this);
    return;
  }
  ShowInfo(QStringLiteral("Конфигурация сохранена"));
}

// Lays the file's values over the grid as edits. Nothing is sent to the device until WriteAll, and
// FReadDeviceId stays that of the last read.
void MainWindow::OpenConfig() {
  if (FBusy) return;
  ConfigFile config;
  if (!OpenConfigFile(config)) return;
  // The file's ID and version are those of the device it came from, not this one's.
  const int changed = FModel->ApplyFile(config);
  FSaveAction->setEnabled(true);
  FGrid->viewport()->update();
  // The number counts cells: a parameter changed for both hoses adds two.
  ShowInfo(QStringLiteral("Конфигурация открыта, изменено значений: %1").arg(changed));
}

// Compares the file with the texts now in the grid, edits included, and changes none of them; just
// the marks are replaced.
void MainWindow::CompareConfig() {
  if (FBusy) return;
  ConfigFile config;
  if (!OpenConfigFile(config)) return;
  const auto diffs = CompareWithFile(config, FDevice->Params(), [this](int index, int hose) {
    // Comparison indexes start at 0 with the first parameter, while the grid has its fixed rows
    // ahead of that, hence the shift.
    return Narrow(FModel->Row(index + ParamModel::kFixedRows).Text[static_cast<std::size_t>(hose)]);
  });
  // Called for an empty list too, which removes the marks of an earlier comparison.
  FModel->SetMarks(diffs, MarkKind::File);
  FGrid->viewport()->update();
  ShowInfo(diffs.empty() ? QStringLiteral("Отличий нет")
                         : QStringLiteral("Отличий: %1").arg(diffs.size()));
}

// Describes just the first unstored cell and adds the total when there are more: with three, its
// text is followed by "(всего таких значений: 3)". An empty result means success to the command.
QString MainWindow::UnstoredMessage(const std::vector<CellDiff>& unstored) const {
  if (unstored.empty()) return QString();
  QString message = Wide(UnstoredText(FDevice->Params(), unstored.front()));
  if (unstored.size() > 1)
    message += QStringLiteral(" (всего таких значений: %1)").arg(unstored.size());
  return message;
}

// Makes the written texts the new saved ones, cell by cell. A cell the device did not store is
// passed over, so an edit in it still shows as changed.
void MainWindow::CommitWritten(const std::vector<CellDiff>& unstored, bool checked) {
  for (int row = 0; row < FModel->rowCount(); ++row) {
    for (int hose = 0; hose < 2; ++hose) {
      const bool kept = std::none_of(unstored.begin(), unstored.end(), [&](const CellDiff& d) {
        return d.Index + ParamModel::kFixedRows == row && d.Hose == hose;
      });
      if (kept) FModel->CommitCell(row, hose);
    }
  }
  // An unchecked write knows nothing about what was stored and leaves the existing marks. A
  // checked one replaces them all, also those from a file comparison.
  if (checked) FModel->SetMarks(unstored, MarkKind::Unstored);
  FGrid->viewport()->update();
}
