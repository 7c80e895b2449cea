// "Файл": the configuration saved from the grid, opened into it, compared with it. Opened over a
// complete read of the device in the ID field, a file's values are edits; with none, the grid shows
// the file's own, which can be edited and saved as a template. Saving acts on a read or a file's
// values, comparing on a read.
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
  // name of the file to read ("" when the operator cancels, or when the grid holds nothing the file
  // could be taken over or compared with, which the status line then says), then what reading it
  // gave.
  QString AskFileToOpen();
  QString AskFileToCompare();
  // True when the grid took the file read from path.
  bool Open(const FileResult& file, const QString& path);
  void Compare(const FileResult& file);

  // The folder of the last configuration file (the files' dialogs start there); "" for none yet.
  const QString& Folder() const { return FConfigDir; }
  void SetFolder(const QString& folder) { FConfigDir = folder; }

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
