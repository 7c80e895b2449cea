// "Файл": the configuration saved from the grid, opened into it as edits, compared with it. Each
// acts only on a grid that a complete read of the device in the ID field filled.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class ParamDescriptors;
class ParamModel;
class ParamView;
class ReadState;
class StatusLine;
struct FileResult;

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
  // Opening and comparing take two steps, so that the file is read off the window's thread: the
  // name of the file to read ("" when the grid holds no read of the device in the ID field, which
  // the status line then says, or when the operator cancels), then what reading it gave.
  QString AskFileToRead();
  // True when the grid took the file.
  bool Open(const FileResult& file);
  void Compare(const FileResult& file);

 private:
  QString AskFileName(bool save, const QString& proposed);
  // Whether the file was read and checked; otherwise the status line says why.
  bool Loaded(const FileResult& file);

  QWidget& FWindow;
  const ParamDescriptors& FParams;
  ParamModel& FModel;
  ParamView& FGrid;
  ReadState& FRead;
  StatusLine& FStatus;
  FileQuery FFileQuery;
  QString FConfigDir;  // where the last configuration file was
};
