// The station view: a window beside the main one with a row per device of a station file (label,
// ID, both sides' addresses and modes, version, when last read, whether it differs from its last
// backup), the addresses held twice flagged, and the station's commands: read every device, back
// them all up into a folder, restore them from it through one review. A row chosen goes to the
// main window's grid for editing and writing. The commands run on the main window's runner, one
// at a time with its own.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "session/Station.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class MainWindow;
class StationModel;

class StationWindow : public QWidget {
  Q_OBJECT

 public:
  explicit StationWindow(MainWindow& main);

  StationModel& Model() { return *FModel; }
  const QString& StationPath() const { return FStationPath; }

  // What a path is asked for.
  enum class PathKind { OpenStation, NewStation, BackupFolder };
  // Asks for a path, proposed first; an empty answer cancels. By default a file dialog; tests give
  // their own.
  using PathQuery = std::function<QString(PathKind kind, const QString& proposed)>;
  void SetPathQuery(PathQuery query) { FPathQuery = std::move(query); }

  // Takes the station file at path (UTF-8); false, with the fault shown, when it is refused.
  bool Load(const QString& path);

 public slots:
  void Open();
  // "Считать все устройства": each device read in turn, with progress in the main window and
  // "Прервать".
  void ReadAllDevices();
  // "Сохранить станцию...": every device into one folder, with the station file.
  void Backup();
  // "Восстановить станцию...": every device read and compared with its backup, the changes shown
  // device by device in one review, then written back.
  void Restore();
  // The chosen row's device in the main window's grid, as it was last read.
  void ShowChosen();
  // "Добавить устройство...": the device the main window's ID field names (none: the only one on
  // the line) read for its addresses and added under a label asked for, the station file written
  // with it; with no station open, a new file.
  void AddDevice();

 private:
  void SetBusy(bool busy);
  void ShowResult(const QString& text);
  void ShowPlan();
  // Restore's second step, once its read has ended: the review, then the write.
  void ReviewAndRestore(const StationDiff& diff);
  QString AskPath(PathKind kind, const QString& proposed);
  bool HasStation();

  MainWindow& FMain;
  StationModel* FModel = nullptr;
  QTableView* FTable = nullptr;
  QLabel* FFileLabel = nullptr;
  QLabel* FPlanLabel = nullptr;
  QLabel* FResultLabel = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton* FOpenButton = nullptr;
  QPushButton* FReadButton = nullptr;
  QPushButton* FSaveButton = nullptr;
  QPushButton* FRestoreButton = nullptr;
  QPushButton* FShowButton = nullptr;
  QPushButton* FAddButton = nullptr;
  QPushButton* FStopButton = nullptr;
  QString FStationPath;
  QString FFolder;  // the backups'
  PathQuery FPathQuery;
};
