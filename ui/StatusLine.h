// The main window's status line: a message shown whole (wrapped over as many lines as it needs, and
// in its tooltip) until 4 s after the last one, each told to a screen reader; a command's progress
// with its bar meanwhile. Every message is also handed on (to the terminal) by shown.
#pragma once

#include <QObject>
#include <QString>

class QMainWindow;
class QProgressBar;
class QTimer;
class StatusLabel;

class StatusLine : public QObject {
  Q_OBJECT

 public:
  // Makes the window's status bar.
  explicit StatusLine(QMainWindow& window);

  // A message, cleared 4 s after the last one.
  void Show(const QString& text);
  QString Text() const;
  void Clear();

  // Around a command: its progress ("<caption>: 3 из 9") and bar; at its end message, when there
  // is one, and otherwise the line as it was before, unless the command showed a message itself.
  void BeginCommand(const QString& caption);
  void ShowProgress(int done, int planned);
  void EndCommand(const QString& message);

 signals:
  // Every message shown (not the progress).
  void shown(const QString& text);

 private:
  // Shows text and tells assistive technology.
  void SetText(const QString& text);

  StatusLabel* FLabel = nullptr;
  QProgressBar* FBar = nullptr;
  QTimer* FTimer = nullptr;
  bool FInCommand = false;
  QString FCaption;
  QString FBefore;  // the line when the command began
  int FShown = 0;   // messages shown since the command began
};
