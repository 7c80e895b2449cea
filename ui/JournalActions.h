// "Журнал устройства..." and "Отчёт о настройке...": the journal of the device in the ID field
// shown, a write from it undone through the window's own write, and the service report of the
// device in the grid. Each acts only while no command runs.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class ParamModel;
class ParamView;
class ReadState;
class Session;
class StatusLine;
struct JournalEntry;

class JournalActions {
 public:
  // write starts "Записать все" on what the grid shows. All of them outlive the actions.
  JournalActions(QWidget& window, Session& session, ParamModel& model, ParamView& grid,
                 ReadState& read, StatusLine& status, std::function<void()> write);

  void ShowJournal();
  void ShowReport();

 private:
  // The configuration the record's write replaced, into the grid as edits, then written as any
  // edit is.
  void Restore(const JournalEntry& entry);

  QWidget& FWindow;
  Session& FSession;
  ParamModel& FModel;
  ParamView& FGrid;
  ReadState& FRead;
  StatusLine& FStatus;
  std::function<void()> FWrite;
  QString FReportFolder;  // where the last report went
};
