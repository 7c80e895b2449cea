// The main window: port and ID choice, the configuration grid and the device commands. It chooses
// and shows; the session (on the port the window is given) does the work, the runner on a thread of
// its own.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "session/Session.h"
#include "ui/CommandRunner.h"
#include "ui/ConfigFileActions.h"
#include "ui/JournalActions.h"
#include "ui/MainControls.h"
#include "ui/ReadState.h"
#include "ui/ScanDialog.h"
#include "ui/WideText.h"
#include "ui/WindowState.h"

class QAction;
class LineRelay;
class MainWindow;
class ParamModel;
class PortComboBox;
class SerialPort;
class StationWindow;
class StatusLine;

// Steps of start-up and shut-down that belong to the settings store.
struct MainHooks {
  std::function<void(MainWindow&)>
      LoadSettings;  // after the session and the grid, before the port reaches the channel
  std::function<void(MainWindow&)>
      SaveSettings;  // first thing at shut-down, the session and the channel still alive
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The window's session runs on port (the programs give the system's own).
  explicit MainWindow(std::unique_ptr<SerialPort> port, MainHooks hooks = {},
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  // The line's settings (port, answer timeout, echo suppression), for the settings store.
  Channel& GetChannel() { return FSession->GetChannel(); }
  ParamModel& Model() { return *FModel; }
  PortComboBox* PortBox() const { return FControls.FPortBox; }
  QAction* EchoAction() const { return FControls.FEchoAction; }
  QAction* VerifyAction() const { return FControls.FVerifyAction; }
  // "Сервис" → "Записывать обмен в файл...": a check item the terminal's log file answers to.
  QAction* LogFileAction() const { return FControls.FLogFileAction; }
  // The session's log lines, handed on on this window's thread (to the terminal).
  LineRelay& LogLines() { return FRunner->Lines(); }

  using FileQuery = ConfigFileActions::FileQuery;
  void SetFileQuery(FileQuery query) { FFiles.SetFileQuery(std::move(query)); }

  // Lists the port when the system does not (a pseudo-terminal, a device path)
  // and makes it the channel's port.
  void UsePort(const QString& name);
  // Lists the system's ports (once) and hands the chosen one to the channel;
  // runs by itself right after the window's first paint (firstPainted).
  void ListPorts();

  // The status line: the text stays 4 s after the last message.
  void ShowStatus(const QString& text);
  QString StatusText() const;

  // Whether a device command is under way.
  bool IsBusy() const { return FRunner->IsBusy(); }
  // Where the session keeps the device journal from now on (UTF-8; "": a folder not found, which
  // each command says once); a window starts with none.
  void SetJournalFolder(const std::string& folder) { FSession->SetJournalFolder(folder); }

  // What the window keeps between runs: its place and size, the ID field, the files' folder.
  WindowState State() const;
  // A stored place and size that no longer fits a screen is brought onto the window's.
  void RestoreState(const WindowState& state);

  // The review of plan (the rows it lists, with their check boxes), then the write of the rows
  // checked, with its read-back when "Проверять запись" is on; "Отмена" sends nothing. Nothing
  // while a command runs.
  void ReviewAndWrite(WritePlan plan);

  const Session& GetSession() const { return *FSession; }
  // The ID field as typed.
  QString IdFieldText() const;
  // A command of the station view: op(session, args...) on the runner's thread as the window's own
  // commands run, with their progress, "Прервать" and status line; shown gives the status line's
  // message. False, and nothing run, while a command runs.
  template <typename Result, typename... Params, typename... Args>
  bool RunStation(const QString& caption, int planned, Result (*op)(Session&, Params...),
                  std::type_identity_t<std::function<QString(const Result&)>> shown, Args... args) {
    if (IsBusy()) return false;
    BeginCommand(caption);
    return FRunner->Run(
        planned, op,
        [this, shown = std::move(shown)](const Result& result) {
          SetBusy(false);
          const QString message = shown(result);
          EndCommand(message, result.Refused ? Wide(result.Hint) : QString());
        },
        args...);
  }
  // A device the station view read, in the grid as read (its ID and version above it), label
  // naming it in the status line; false when a command runs or the operator keeps the grid's
  // unwritten edits.
  bool ShowDevice(const ReadResult& read, const QString& label);
  // A device written from elsewhere (the station view's restore): a read of it in the grid is no
  // longer what it holds, and goes, so that "Записать все" cannot undo what was written.
  void DeviceWritten(std::uint32_t id, const QString& label);
  // The station view, made when first asked for.
  StationWindow* GetStationWindow();

 signals:
  // Once, when the window's first paint is done: start-up work that can wait
  // for it (the port list, the window icon) goes here.
  void firstPainted();
  // Around every device command: its exchanges run off the window's thread between the two, and
  // the second comes once the outcome is shown.
  void commandStarted();
  void commandFinished();
  // The exchanges done of those expected, as they change while a command runs.
  void commandProgressed(int done, int planned);
  // After commandStarted, for the monitor: its lines are worth seeing as they come.
  void monitorStarted();
  // Asked of the shell pieces: the answer-timeout dialog, the terminal window,
  // the about box.
  void settingsRequested();
  void terminalRequested();
  void aboutRequested();
  // The operator's guide, at the section of anchor ("" for where it was last read, or its start).
  void guideRequested(const QString& anchor);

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
  // "Монитор линии": listens to the line, never transmitting, until "Прервать"; the frames go to
  // the terminal as they are heard, with the counts per address.
  void MonitorLine();
  // "Поиск устройств на линии...": asks for the range and the wait (ScanDialog), then asks each
  // address for its counters; what answered goes to the status line and the terminal.
  void ScanLine();
  // "Прервать" (Esc): the command under way stops within 0.1 s and sends nothing more.
  void StopCommand();
  void PortChanged();
  void QueryTimeout();
  void ToggleEcho();
  void ShowTerminal();
  void ShowAbout();
  // Справка → "Руководство оператора" (F1).
  void ShowGuide();
  void Exit();
  void ClearStatus();
  // Файл: "Сохранить конфигурацию...", "Открыть конфигурацию...", "Сравнить с файлом...".
  void SaveConfig();
  void OpenConfig();
  void CompareConfig();
  // Файл: "Журнал устройства...", "Отчёт о настройке...".
  void ShowJournal();
  void ShowReport();
  // "Файл" → "Станция...".
  void ShowStation();

 protected:
  bool event(QEvent* event) override;
  // The first show brings the whole window, its frame too, onto the screen.
  void showEvent(QShowEvent* event) override;
  // Edits not yet written are not dropped without asking.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes every control's signal reach its slot.
  void Connect();
  // A device command: op(args...) runs on the runner's thread; shown then shows the result on
  // this one and gives the message for the status line ("" for none of its own). caption and
  // planned (the exchanges expected) make the progress shown meanwhile. Nothing starts while a
  // command runs.
  template <typename Result, typename... Params, typename... Args>
  void Run(const QString& caption, int planned, Result (Session::*op)(Params...),
           std::type_identity_t<std::function<QString(const Result&)>> shown, Args... args) {
    if (IsBusy()) return;
    BeginCommand(caption);
    FRunner->Run(
        planned, op,
        [this, shown = std::move(shown)](const Result& result) {
          SetBusy(false);
          // The hint belongs to the failure's own message.
          const QString message = shown(result);
          EndCommand(message, !message.isEmpty() && !result.Ok() ? Wide(result.Hint) : QString());
        },
        args...);
  }
  // "Открыть" and "Сравнить": reads the file at path (none when it is "") on the runner's thread,
  // then use(file) on this one.
  void ReadConfigFile(const QString& path, const std::function<void(const FileResult&)>& use);
  void BeginCommand(const QString& caption);
  void EndCommand(const QString& message, const QString& hint);
  // The runner's end of a command, once its outcome is shown.
  void CommandFinished();
  // Disables what would start another command or change what the one under way uses, and
  // offers "Прервать"; the reverse when busy is false.
  void SetBusy(bool busy);
  // Keeps the window, frame and all, within its screen's free area: smaller when it must be, moved
  // when it lies outside.
  void FitOnScreen();
  // What the window says once a write is done: how many values went out and, checked, how many
  // the device confirmed; how many of those planned stayed unwritten.
  QString WrittenText(const WriteResult& write, bool checked, std::size_t planned) const;

  MainHooks FHooks;
  std::unique_ptr<Session> FSession;
  MainControls FControls;
  StatusLine* FStatus = nullptr;
  ParamModel* FModel = nullptr;
  ReadState FRead;
  ConfigFileActions FFiles;
  JournalActions FJournal;
  std::unique_ptr<CommandRunner> FRunner;   // goes before the session
  StationWindow* FStationWindow = nullptr;  // a child window, made when asked for
  bool FCloseWhenDone = false;  // closed while a command ran: closes once it has stopped
  bool FPortPending = false;    // the port changed while a command ran
  bool FPainted = false;
  ScanChoice FScanChoice;  // the scan's range and wait as chosen the time before
  bool FShown = false;
  QPointer<QWidget> FFocusBefore;  // where the operator was when the command began
};
