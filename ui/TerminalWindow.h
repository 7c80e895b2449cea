// Terminal window: shows the exchange log's lines live; copy, save, select all, clear.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "link/ExchangeLog.h"

class QAction;
class QFileDialog;
class QMenu;
class QPlainTextEdit;
class Channel;

class TerminalWindow : public QWidget, public LineSink {
  Q_OBJECT

 public:
  // owner: the main window; the terminal stays a separate window above it.
  explicit TerminalWindow(QWidget* owner = nullptr);
  ~TerminalWindow() override;

  // One log line (Windows-1251, no line break) becomes the new last line, at
  // once or, while lines are held, when they are released.
  void AppendLine(const std::string& line) override;
  LineSink& AsLineSink() { return *this; }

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

  bool HasLines() const { return FHasLines; }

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

 private:
  QString AskSaveFile();
  // Appends the lines to the box in one edit.
  void AppendToBox(const QStringList& lines);
  void HandOverHeld();

  QPlainTextEdit* FLogBox = nullptr;
  QMenu* FMenu = nullptr;
  QAction* FCopyAction = nullptr;
  QAction* FSaveAction = nullptr;
  QAction* FSelectAllAction = nullptr;
  QAction* FClearAction = nullptr;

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

// From here on every line of the channel's log also reaches the terminal.
// The terminal must outlive the channel's logging (the main window frees the
// channel before its child windows).
void AttachTerminal(Channel& channel, TerminalWindow& term);
void AttachTerminal(ExchangeLog& log, TerminalWindow& term);
