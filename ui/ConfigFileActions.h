// "Файл": the configuration saved from the grid, opened into it as edits, compared with it. Each
// acts only on a grid that a complete read of the device in the ID field filled.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class ParamDescriptors;
struct ConfigFile;
class ParamModel;
class ParamView;
class ReadState;
class StatusLine;

class ConfigFileActions {
 public:
  // window is the dialogs' parent; all of them outlive the actions.
  ConfigFileActions(QWidget& window, const ParamDescriptors& params, ParamModel& model,
                    ParamView& grid, ReadState& read, StatusLine& status);

  // Asks for a configuration file's name: for saving (proposed: the suggested name) or for
  // reading. An empty answer cancels. By default a file dialog; tests give their own.
  using FileQuery = std::function<QString(bool save, const QString& proposed)>;
  void SetFileQuery(FileQuery query) { FFileQuery = std::move(query); }

  void Save();
  // True when the grid took a file.
  bool Open();
  void Compare();

 private:
  QString AskFileName(bool save, const QString& proposed);
  // Asks for a file and reads it; false (the fault in the status line) when it fails or the
  // grid holds no read of the device in the ID field.
  bool Load(ConfigFile& config);

  QWidget& FWindow;
  const ParamDescriptors& FParams;
  ParamModel& FModel;
  ParamView& FGrid;
  ReadState& FRead;
  StatusLine& FStatus;
  FileQuery FFileQuery;
  QString FConfigDir;  // where the last configuration file was
};
