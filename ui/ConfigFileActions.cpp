// "Файл": configuration files saved from the grid, opened into it and compared with it.
#include "ui/ConfigFileActions.h"

#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "model/ConfigCompare.h"
#include "model/ConfigFile.h"
#include "session/ConfigInput.h"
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

bool ConfigFileActions::Load(ConfigFile& config, QString& path) {
  path = AskFileName(false, QString());
  if (path.isEmpty()) return false;
  ConfigInput input = LoadConfigInput(path.toStdString(), FParams);
  if (!input.Ok()) {
    FStatus.Show(QString::fromStdString(input.Error));
    return false;
  }
  config = std::move(input.Config);
  return true;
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

bool ConfigFileActions::Open() {
  FGrid.EndEdit();
  // Edits stand against the values of the device named in the ID field; with no read of it the
  // file's values are what the grid shows.
  const bool overRead = FRead.IsRead(false);
  if (!overRead && FModel.HasChanges() &&
      !AskYesNo(QStringLiteral("Есть незаписанные изменения. Открыть конфигурацию без записи?"),
                &FWindow))
    return false;
  ConfigFile config;
  QString path;
  if (!Load(config, path)) return false;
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

void ConfigFileActions::Compare() {
  FGrid.EndEdit();
  // Marks stand against the values of the device named in the ID field.
  if (!FRead.IsRead(false)) return FStatus.Show(ReadFirstText());
  ConfigFile config;
  QString path;
  if (!Load(config, path)) return;
  const auto diffs = CompareWithFile(config, FParams, [this](int index, int hose) {
    return Narrow(FModel.Row(index + ParamModel::kFixedRows).Text[static_cast<std::size_t>(hose)]);
  });
  FModel.SetMarks(diffs, MarkKind::File);
  FGrid.viewport()->update();
  FStatus.Show(diffs.empty() ? QStringLiteral("Отличий нет")
                             : QStringLiteral("Отличий: %1").arg(diffs.size()));
}
