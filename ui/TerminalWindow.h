// Terminal window: shows the exchange log's lines live with the exchanges counted; copy, save,
// select all, clear; a request typed by hand; every line also appended to a log file.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "common/LineAppender.h"
#include "link/ExchangeLog.h"

class QAction;
class QFileDialog;
class FindBar;
class QLabel;
class QMenu;
class QPlainTextEdit;

class TerminalWindow : public QWidget, public LineSink {
  Q_OBJECT

 public:
  // owner: the main window; the terminal stays a separate window above it.
  explicit TerminalWindow(QWidget* owner = nullptr);
  ~TerminalWindow() override;

  // One log line (Windows-1251, no line break) becomes the new last line, at
  // once or, while lines are held, when they are released.
  void AppendLine(const std::string& line) override;
  // Shown in the status line under the box, since the last "Очистить".
  void AddCounts(const ExchangeCounts& counts) override;
  // The line monitor's counts, one line per address under the box, until "Очистить".
  void MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) override;

  LineSink& AsLineSink() { return *this; }
  const ExchangeCounts& Counts() const { return FCounts; }

  // The box keeps the last kMaxLines lines; older ones leave it (not the log file), and its first
  // line then says how many, so a day of logging holds the memory flat.
  static constexpr int kMaxLines = 100000;

  // While a command runs the window can show nothing, and laying out each line
  // as it comes would slow the exchanges: lines are held and then handed to the
  // box in one append when released, or when the window is shown.
  void HoldLines();
  void ReleaseLines();
  // A command whose lines are worth seeing as they come (the monitor, which only listens): they
  // reach the box at once until the command ends, which still has the line meanwhile.
  void ShowLinesLive();

  // Gives the chosen file name, or an empty text when the operator cancels;
  // lastName is the name chosen the time before. Tests replace the dialog here.
  using SaveFileQuery = std::function<QString(const QString& lastName)>;
  void SetSaveFileQuery(SaveFileQuery query);

  // Writes every line followed by CR LF in the system's usual text (FileText) as a whole file:
  // a failure at any byte leaves the old file as it was, and error holds the system's reason.
  bool SaveToFile(const QString& path, QString& error) const;
  // A Windows-1251 line as the files of the terminal hold it: UTF-8 on Linux, where every tool
  // reads it; unchanged on Windows, where Windows-1251 is the system's own code page.
  static std::string FileText(const std::string& line);
  // A line for the log file: one that begins with its time ("HH:MM:SS:mmm") gets the date before
  // it, the day before now's when the time is later than now's by more than half a day (a line
  // from just before midnight written just after); other lines stay as they are.
  static std::string DatedLine(const std::string& line, const QDateTime& now);

  // "Записывать обмен в файл...": from now on every line is appended to path (FileText, dated,
  // CR LF) whole and handed to the system as it comes, so a crash loses nothing already logged.
  // The header (LogHeader) goes first, before the next line or at the next turn of the event
  // loop, whichever comes first: at start-up, after the start's own choices. False with the
  // system's reason when the file cannot be opened; the one written before stays. A line the
  // file does not take (a full disk) stops the logging with a warning and logFileFailed.
  bool OpenLogFile(const QString& path, QString& error);
  void CloseLogFile();
  QString LogFileName() const {
    return FLogFile.IsOpen() ? QString::fromStdString(FLogFile.Path()) : QString();
  }
  // The header line's text at each start of the log file: the program, its port and settings.
  using LogHeader = std::function<QString()>;
  void SetLogHeader(LogHeader header) { FLogHeader = std::move(header); }
  // The menu item's choice: on asks for a file (LogFileQuery, by default a dialog), opens it and
  // writes the header, a failure told in a warning box; off closes it. Returns whether a file is
  // written now; a change is announced by logFileChanged.
  bool SetLogging(bool on);
  using LogFileQuery = std::function<QString(const QString& lastName)>;
  void SetLogFileQuery(LogFileQuery query);

  // "Отправить запрос...": asks for an address and a command (RequestDialog) and hands a text that
  // can be framed to requestTyped; nothing while a command runs.
  void AskRequest();
  // The dialog's check: "" and the command's bytes, or the operator's message.
  static QString CheckTypedCommand(const QString& text, std::string& command);

  // "Терминал" (Ctrl+T): shows the window, or brings it to the front when shown.
  void Present();

  // The context menu: items enabled for what the box holds, then each item's action.
  void UpdateMenu();
  void Copy();  // the selected text
  void Save();  // asks for a file and writes every line to it
  void SelectAll();
  void Clear();

  // Search ("Найти...", Ctrl+F): shows the search line under the box and puts the focus there.
  void ShowSearch();
  // F3 / Shift+F3 (and Enter / Shift+Enter in the search line): selects the next or previous
  // place of the searched text in the box, without regard to letter case, going on from the other
  // end when there is none; the line beside says when it went round or found nothing. Without a
  // text to search, the search line is shown.
  void FindNext();
  void FindPrevious();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 signals:
  // A hand-typed request to send: address 0 to 255, the command's Windows-1251 bytes.
  void requestTyped(int address, const QByteArray& command);
  // The log file now written, as the operator chose it ("" when switched off).
  void logFileChanged(const QString& path);
  // The log file stopped taking lines (the warning says why); the operator's choice stands.
  void logFileFailed(const QString& path);

 private:
  QString AskSaveFile();
  // Appends the lines to the box in one edit.
  void AppendToBox(const QStringList& lines);
  void HandOverHeld();
  // Drops the oldest lines beyond kMaxLines and says so in the first line.
  void TrimBox();
  void ShowCounts();
  void WriteToLogFile(const std::string& line);
  // Writes the header when one is due; false when the file refused it.
  bool WriteDueHeader();
  // Appends one line to the log file; on a refusal stops the logging and warns.
  bool AppendToLogFile(const std::string& line);
  void BuildMenu();

  QPlainTextEdit* FLogBox = nullptr;
  QMenu* FMenu = nullptr;
  QAction* FCopyAction = nullptr;
  QAction* FSaveAction = nullptr;
  QAction* FSelectAllAction = nullptr;
  QAction* FClearAction = nullptr;
  QAction* FSendAction = nullptr;
  QLabel* FCountsLabel = nullptr;
  QLabel* FMonitorCountsLabel = nullptr;
  FindBar* FFind = nullptr;
  ExchangeCounts FCounts;
  qint64 FDroppedLines = 0;
  LineAppender FLogFile;
  bool FHeaderDue = false;
  LogHeader FLogHeader;
  LogFileQuery FLogFileQuery;

  QFileDialog* FSaveDialog = nullptr;
  SaveFileQuery FSaveQuery;
  QString FLastSaveName;
  // An empty editor cannot tell "no lines" from "one empty line" by itself.
  bool FHasLines = false;
  bool FPlaced = false;
  // The view is at the newest line and stays there as lines come; otherwise it goes back to where
  // it was hidden.
  bool FFollowing = true;
  int FHiddenAt = 0;
  void RestoreView();
  bool FHolding = false;
  bool FCommandRuns = false;
  QStringList FHeld;
};

// Unicode text to the clipboard, alone; an empty text leaves it as it is.
void CopyToClipboard(const QString& text);

// From here on every line of log also reaches the terminal, which must outlive the logging.
void AttachTerminal(ExchangeLog& log, TerminalWindow& term);
