// The main window: port and ID choice, the configuration grid and the device commands.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/CellDiff.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QThread;
class QStatusBar;
class QTimer;
class QToolButton;
class Channel;
class Device;
class ParamModel;
class ParamView;
class PortComboBox;
class CellEditor;
class CommandWorker;
class LineSink;
class MainWindow;
struct ConfigFile;

// Steps of start-up and shut-down that belong to the settings store.
struct MainHooks {
  std::function<void(MainWindow&)>
      LoadSettings;  // after the device and the grid, before the port reaches the channel
  std::function<void(MainWindow&)>
      SaveSettings;  // first thing at shut-down, the device and the channel still alive
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(MainHooks hooks = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  Channel& GetChannel() { return *FChannel; }
  Device& GetDevice() { return *FDevice; }
  ParamModel& Model() { return *FModel; }
  PortComboBox* PortBox() const { return FPortBox; }
  QAction* EchoAction() const { return FEchoAction; }
  QAction* VerifyAction() const { return FVerifyAction; }
  // "Сервис" → "Записывать обмен в файл...": a check item the terminal's log file answers to.
  QAction* LogFileAction() const { return FLogFileAction; }

  // Asks for a configuration file's name: for saving (proposed: the suggested name) or for
  // reading. An empty answer cancels. By default a file dialog; tests give their own.
  using FileQuery = std::function<QString(bool save, const QString& proposed)>;
  void SetFileQuery(FileQuery query);

  // Lists the port when the system does not (a pseudo-terminal, a device path)
  // and makes it the channel's port.
  void UsePort(const QString& name);
  // Lists the system's ports (once) and hands the chosen one to the channel;
  // runs by itself right after the window's first paint (firstPainted).
  void ListPorts();

  // The status line: the text stays 4 s after the last message.
  void ShowStatus(const QString& text);
  void ShowError(const QString& text);
  void ShowInfo(const QString& text);
  QString StatusText() const;

  // Whether a device command is under way.
  bool IsBusy() const { return FBusy; }

  // The grid's passes (see ParamModel).
  void FillTree();
  QString CollectEdits();
  void CommitRow(int row);

 signals:
  // Once, when the window's first paint is done: start-up work that can wait
  // for it (the port list, the window icon) goes here.
  void firstPainted();
  // Around every device command: its exchanges run off the window's thread between the two, and
  // the second comes once the outcome is shown.
  void commandStarted();
  void commandFinished();
  // Asked of the shell pieces: the answer-timeout dialog, the terminal window,
  // the about box.
  void settingsRequested();
  void terminalRequested();
  void aboutRequested();

 public slots:
  void ReadAll();
  void ReadId();
  void WriteAll();
  void ReadVersion();
  // A request typed by hand: command (Windows-1251) framed to address and sent in one exchange
  // with the channel's timeout and echo setting, off this thread; its answer shows in the terminal
  // and in the status line. Nothing while a command runs, and nothing for a text that cannot be
  // framed.
  void SendRequest(int address, const QByteArray& command);
  // "Прервать" (Esc): the command under way stops within 0.1 s and sends nothing more.
  void StopCommand();
  void PortChanged();
  void QueryTimeout();
  void ToggleEcho();
  void ShowTerminal();
  void ShowAbout();
  void Exit();
  void ClearStatus();
  // Файл: "Сохранить конфигурацию...", "Открыть конфигурацию...", "Сравнить с файлом...".
  void SaveConfig();
  void OpenConfig();
  void CompareConfig();

 protected:
  bool event(QEvent* event) override;
  // Edits not yet written are not dropped without asking.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's bands, top to bottom, then the menus.
  void CreateControls();
  QWidget* CreateTopBand(QWidget* parent);
  QGroupBox* CreatePortGroup(QWidget* parent);
  QGroupBox* CreateIdGroup(QWidget* parent);
  QWidget* CreateGrid(QWidget* parent);
  QWidget* CreateBottomBand(QWidget* parent);
  void CreateStatusBar();
  void CreateMenus();
  // The configuration file items of "Файл" and the check item "Проверять запись" of "Сервис".
  void CreateFileItems(QMenu* file);
  void CreateVerifyItem(QMenu* service);
  QString AskFileName(bool save, const QString& proposed);
  // Asks for a file and reads it; false (the fault in the status line) when it fails or the
  // grid holds no read of the device in the ID field.
  bool OpenConfigFile(ConfigFile& config);
  // After a write that the device acknowledged: commits the cells but those it did not keep, and
  // after a checked write marks those. UnstoredMessage: "" or the message for them.
  void CommitWritten(const std::vector<CellDiff>& unstored, bool checked);
  QString UnstoredMessage(const std::vector<CellDiff>& unstored) const;
  // The channel, the device and the grid's model, then the settings; and the reverse at the end,
  // the settings saved first.
  void CreateDevice();
  void ReleaseDevice();
  // A device command in two parts: work runs the exchanges on the worker's thread with the port
  // open (and touches no widget) and yields "" or the operator's message; done then shows the
  // outcome on this thread, and the message goes to the status line. caption and planned (the
  // exchanges expected) make the progress shown meanwhile. Nothing starts while a command runs.
  using CommandWork = std::function<QString()>;
  using CommandDone = std::function<void(const QString& message)>;
  void RunCommand(const QString& caption, int planned, CommandWork work, CommandDone done);
  // The worker's end of a command, back on this thread.
  void CommandFinished(const QString& message);
  // "<caption>: 3 из 9" in the status line, and the progress bar.
  void ShowProgress(int done, int planned);
  // Takes the worker's report: its log lines go on to the log's own sink, its count to the
  // progress.
  void TakeReport();
  // Disables what would start another command or change what the one under way uses, and
  // offers "Прервать"; the reverse when busy is false.
  void SetBusy(bool busy);
  // The worker on its thread, and the bar and button that go with a command.
  void CreateWorker();
  QWidget* CreateStopButton(QWidget* parent);
  // Whether the grid holds a complete read of the device named in the ID field (templateToo: or
  // the field is empty, so nothing names a device).
  bool GridIsRead(bool templateToo) const;
  // After a failed read: the grid and "Версия ПО" emptied, nothing left of an earlier device.
  void ForgetRead();
  // "Версия ПО" shows version, read from device id.
  void ShowVersion(const QString& version, std::uint32_t id);
  // Shows text in the status line and tells assistive technology.
  void SetStatusText(const QString& text);

  MainHooks FHooks;
  QThread* FCommandThread = nullptr;
  CommandWorker* FWorker = nullptr;  // lives on FCommandThread
  bool FBusy = false;
  bool FCloseWhenDone = false;  // closed while a command ran: closes once it has stopped
  bool FPortPending = false;    // the port changed while a command ran
  QString FCaption;
  CommandDone FDone;
  LineSink* FLogTarget = nullptr;  // where the log's lines go when no command runs
  QString FStatusBefore;
  int FStatusShown = 0;  // messages shown since the command started
  std::unique_ptr<Channel> FChannel;
  std::unique_ptr<Device> FDevice;
  ParamModel* FModel = nullptr;
  bool FPainted = false;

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
  QAction* FStopAction = nullptr;
  QProgressBar* FProgressBar = nullptr;
  QStatusBar* FStatusBar = nullptr;
  QLabel* FStatusLabel = nullptr;
  QTimer* FStatusTimer = nullptr;
  QTimer* FReportTimer = nullptr;
  QAction* FExitAction = nullptr;
  QAction* FTimeoutAction = nullptr;
  QAction* FEchoAction = nullptr;
  QAction* FTerminalAction = nullptr;
  QAction* FAboutAction = nullptr;
  QAction* FOpenAction = nullptr;
  QAction* FSaveAction = nullptr;
  QAction* FCompareAction = nullptr;
  QAction* FVerifyAction = nullptr;
  QAction* FLogFileAction = nullptr;
  FileQuery FFileQuery;
  QString FConfigDir;  // where the last configuration file was
  // The device whose complete read fills the grid (0: none), and whose version is shown.
  std::uint32_t FReadDeviceId = 0;
  std::uint32_t FVersionFrom = 0;
};
