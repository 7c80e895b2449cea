// The main window's controls, made and laid out: the port and ID bands, the grid, the command
// buttons and "Прервать", the menus. Only widgets: what they do is wired by MainWindow.
#pragma once

#include <QString>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class CellEditor;
class ParamView;
class PortComboBox;

class MainControls {
 public:
  // Builds them into window: its central widget and its menu bar (not the status bar).
  explicit MainControls(QMainWindow& window);

  // Owned by the window; the object names are the members' names in camelCase.
  QGroupBox* FPortGroup = nullptr;
  PortComboBox* FPortBox = nullptr;
  QToolButton* FPortSettingsButton = nullptr;
  QGroupBox* FIdGroup = nullptr;
  QLineEdit* FIdEdit = nullptr;
  QPushButton* FReadIdButton = nullptr;
  QLabel* FVersionLabel = nullptr;
  QLineEdit* FVersionEdit = nullptr;
  ParamView* FGrid = nullptr;
  CellEditor* FCellEditor = nullptr;
  QPushButton* FReadAllButton = nullptr;
  QPushButton* FWriteAllButton = nullptr;
  QPushButton* FStopButton = nullptr;
  // Shown, above the grid, while it holds a file's values rather than a device's.
  QLabel* FSourceLabel = nullptr;
  QAction* FStopAction = nullptr;
  QAction* FOpenAction = nullptr;
  QAction* FSaveAction = nullptr;
  QAction* FCompareAction = nullptr;
  QAction* FJournalAction = nullptr;
  QAction* FReportAction = nullptr;
  QAction* FStationAction = nullptr;
  QAction* FExitAction = nullptr;
  QAction* FTimeoutAction = nullptr;
  QAction* FEchoAction = nullptr;
  QAction* FVerifyAction = nullptr;
  QAction* FTerminalAction = nullptr;
  QAction* FLogFileAction = nullptr;
  QAction* FMonitorAction = nullptr;
  QAction* FScanAction = nullptr;
  QAction* FGuideAction = nullptr;
  QAction* FAboutAction = nullptr;
  QMenu* FFileMenu = nullptr;

 private:
  // The window's bands, top to bottom, then the menus.
  QWidget* CreateTopBand(QWidget* parent);
  QGroupBox* CreatePortGroup(QWidget* parent);
  QGroupBox* CreateIdGroup(QWidget* parent);
  QLabel* CreateSourceLine(QWidget* parent);
  QWidget* CreateGrid(QWidget* parent);
  QWidget* CreateBottomBand(QMainWindow& window, QWidget* parent);
  QPushButton* CreateButton(const QString& text, const QString& hint, const char* name,
                            QWidget* parent);
  void CreateMenus(QMainWindow& window);
  void CreateServiceMenu(QMainWindow& window);
};
