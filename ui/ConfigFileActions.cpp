// "Файл": configuration files saved from the grid, opened into it and compared with it.
#include "ui/ConfigFileActions.h"

#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "model/ConfigCompare.h"
#include "model/ConfigFile.h"
#include "session/Session.h"
#include "ui/Dialogs.h"
#include "ui/FileSave.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/ReadState.h"
#include "ui/StatusLine.h"
#include "ui/WideText.h"

namespace {

const QString kFilter = QStringLiteral("Конфигурация (*.json);;Все файлы (*)");

QString ReadFirstText() { return QStringLiteral("Сначала считайте конфигурацию устройства"); }

}  // namespace

ConfigFileActions::ConfigFileActions(QWidget& window, const ParamDescriptors& params,
                                     ParamModel& model, ParamView& grid, ReadState& read,
                                     StatusLine& status)
    : FWindow(window), FParams(params), FModel(model), FGrid(grid), FRead(read), FStatus(status) {}

QString ConfigFileActions::AskFileName(bool save, const QString& proposed) {
  QString path;
  if (FFileQuery) {
    path = FFileQuery(save, proposed);
  } else {
    const QDir dir(FileDialogStart(FConfigDir));
    path = save ? QFileDialog::getSaveFileName(&FWindow, QStringLiteral("Сохранить конфигурацию"),
                                               dir.filePath(proposed), kFilter)
                : QFileDialog::getOpenFileName(&FWindow, QStringLiteral("Открыть конфигурацию"),
                                               dir.path(), kFilter);
  }
  if (!path.isEmpty()) FConfigDir = QFileInfo(path).absolutePath();
  return path;
}

bool ConfigFileActions::Loaded(const FileResult& file) {
  if (file.Ok()) return true;
  FStatus.Show(QString::fromStdString(file.Message));
  return false;
}

void ConfigFileActions::Save() {
  FGrid.EndEdit();
  // A file named after a device holds what a read of that device gave, or what a file of it gave;
  // a template names none.
  if (!FRead.IsRead(true) && !FRead.IsFile()) return FStatus.Show(ReadFirstText());
  ConfigFile config;
  QString error = FModel.CollectConfig(config);
  const QString failed = QStringLiteral("Не удалось сохранить конфигурацию:\r\n");
  if (!error.isEmpty()) return ShowWarning(failed + error, &FWindow);
  // An empty ID field saves a template, which names no device.
  config.Id = FRead.FieldId();
  config.Version = Narrow(FRead.VersionText());
  const QString path = AskFileName(
      true, (config.Id != 0 ? QString::number(config.Id) : QStringLiteral("config")) + ".json");
  if (path.isEmpty()) return;
  const std::string json = ConfigToJson(config, FParams);
  if (!SaveFileWhole(path, QByteArray(json.data(), static_cast<qsizetype>(json.size())), false,
                     error))
    return ShowWarning(failed + error, &FWindow);
  FStatus.Show(QStringLiteral("Конфигурация сохранена"));
}

QString ConfigFileActions::AskFileToOpen() {
  FGrid.EndEdit();
  // Edits stand against the values of the device named in the ID field; with no read of it the
  // file's values are what the grid shows.
  if (!FRead.IsRead(false) && FModel.HasChanges() &&
      !AskYesNo(QStringLiteral("Есть незаписанные изменения. Открыть конфигурацию без записи?"),
                &FWindow))
    return QString();
  return AskFileName(false, QString());
}

QString ConfigFileActions::AskFileToCompare() {
  FGrid.EndEdit();
  // Marks stand against the values of the device named in the ID field.
  if (!FRead.IsRead(false)) {
    FStatus.Show(ReadFirstText());
    return QString();
  }
  return AskFileName(false, QString());
}

bool ConfigFileActions::Open(const FileResult& file, const QString& path) {
  if (!Loaded(file)) return false;
  // Nothing the grid holds changed while the file was read: the window was busy.
  const bool overRead = FRead.IsRead(false);
  const ConfigFile& config = file.Config;
  if (!overRead) {
    FRead.FileOpened(config, QFileInfo(path).fileName());
    FGrid.viewport()->update();
    FStatus.Show(QStringLiteral("Конфигурация открыта из файла, устройство не считано"));
    return true;
  }
  // The file's ID and version are those of the device it came from, not this one's.
  const int changed = FModel.ApplyFile(config);
  FRead.FileApplied(config.Id);
  FGrid.viewport()->update();
  FStatus.Show(QStringLiteral("Конфигурация открыта, изменено значений: %1").arg(changed));
  return true;
}

void ConfigFileActions::Compare(const FileResult& file) {
  if (!Loaded(file)) return;
  const auto diffs = CompareWithFile(file.Config, FParams, [this](int index, int hose) {
    return Narrow(FModel.Row(index + ParamModel::kFixedRows).Text[static_cast<std::size_t>(hose)]);
  });
  FModel.SetMarks(diffs, MarkKind::File);
  FGrid.viewport()->update();
  QString message = diffs.empty() ? QStringLiteral("Отличий нет")
                                  : QStringLiteral("Отличий: %1").arg(diffs.size());
  // The grid is a read of the device in the ID field.
  if (const std::string other = OtherDeviceText(file.Config.Id, FRead.FieldId()); !other.empty())
    message += QStringLiteral("\r\n") + Wide(other);
  FStatus.Show(message);
}
