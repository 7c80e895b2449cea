// Terminal window: shows the exchange log's lines live with the exchanges counted; copy, save,
// select all, clear; a request typed by hand; every line also appended to a log file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "link/ExchangeLog.h"

class QAction;
class QFileDialog;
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

  // Gives the chosen file name, or an empty text when the operator cancels;
  // lastName is the name chosen the time before. Tests replace the dialog here.
  using SaveFileQuery = std::function<QString(const QString& lastName)>;
  void SetSaveFileQuery(SaveFileQuery query);

  // Writes every line followed by CR LF as Windows-1251 text; on failure
  // error holds the reason. An existing file is replaced as a whole when its
  // folder may be written; otherwise it is overwritten in place.
  bool SaveToFile(const QString& path, QString& error) const;

  // "Записывать обмен в файл...": from now on every line is appended to path (Windows-1251, CR LF)
  // and handed to the system as it comes, so a crash loses nothing already logged. False with the
  // reason when the file cannot be opened; the one written before stays.
  bool OpenLogFile(const QString& path, QString& error);
  void CloseLogFile();
  QString LogFileName() const { return FLogFile.isOpen() ? FLogFile.fileName() : QString(); }
  // The menu item's choice: on asks for a file (LogFileQuery, by default a dialog) and opens it,
  // a failure told in a warning box; off closes it. Returns whether a file is written now; a
  // change is announced by logFileChanged.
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

 protected:
  void showEvent(QShowEvent* event) override;

 signals:
  // A hand-typed request to send: address 0 to 255, the command's Windows-1251 bytes.
  void requestTyped(int address, const QByteArray& command);
  // The log file now written ("" when none).
  void logFileChanged(const QString& path);

 private:
  QString AskSaveFile();
  // Appends the lines to the box in one edit.
  void AppendToBox(const QStringList& lines);
  void HandOverHeld();
  // Drops the oldest lines beyond kMaxLines and says so in the first line.
  void TrimBox();
  void ShowCounts();
  void WriteToLogFile(const std::string& line);

  QPlainTextEdit* FLogBox = nullptr;
  QMenu* FMenu = nullptr;
  QAction* FCopyAction = nullptr;
  QAction* FSaveAction = nullptr;
  QAction* FSelectAllAction = nullptr;
  QAction* FClearAction = nullptr;
  QAction* FSendAction = nullptr;
  QLabel* FCountsLabel = nullptr;
  ExchangeCounts FCounts;
  qint64 FDroppedLines = 0;
  QFile FLogFile;
  LogFileQuery FLogFileQuery;

  QFileDialog* FSaveDialog = nullptr;
  SaveFileQuery FSaveQuery;
  QString FLastSaveName;
  // An empty editor cannot tell "no lines" from "one empty line" by itself.
  bool FHasLines = false;
  bool FPlaced = false;
  bool FHolding = false;
  QStringList FHeld;
};

// Unicode text to the clipboard, alone; an empty text leaves it as it is.
void CopyToClipboard(const QString& text);

// From here on every line of log also reaches the terminal, which must outlive the logging.
void AttachTerminal(ExchangeLog& log, TerminalWindow& term);
