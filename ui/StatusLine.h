// The main window's status line: a message shown whole (wrapped over as many lines as it needs, and
// in its tooltip with what to do about it) for 4 s after it was given, each told to a screen
// reader; a command's progress with its bar meanwhile. Every message is also handed on (to the
// terminal) by shown. Beside a failure whose hint has a section in the operator's guide, "?" opens
// the guide there.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMainWindow;
class QProgressBar;
class QTimer;
class QToolButton;
class StatusLabel;

class StatusLine : public QObject {
  Q_OBJECT

 public:
  // Makes the window's status bar.
  explicit StatusLine(QMainWindow& window);

  // A message, cleared 4 s after it was given; hint, when there is one, goes under it in the
  // tooltip (what the operator can do about a failure).
  void Show(const QString& text, const QString& hint = QString());
  QString Text() const;
  void Clear();

  // Around a command: its progress ("<caption>: 3 из 9"; "<caption>: 3" when it plans none) and
  // bar; at its end message, when there is one, and otherwise the line as it was before, for what
  // is left of its 4 s (nothing once they are over), unless the command showed a message itself.
  void BeginCommand(const QString& caption);
  void ShowProgress(int done, int planned);
  void EndCommand(const QString& message, const QString& hint = QString());

  // The guide's section of the last hint given ("" when it has none): "?" stays beside the line
  // until the next message or command, since the trouble outlasts the message's 4 s.
  QString GuideAnchor() const { return FGuideAnchor; }

  // Milliseconds of a steady clock, by which a message's 4 s are counted; tests give their own.
  using Clock = std::function<qint64()>;
  void SetClock(Clock clock) { FClock = std::move(clock); }

 signals:
  // Every message shown (not the progress), with its hint ("" for none).
  void shown(const QString& text, const QString& hint);
  // "?" pressed: the guide at anchor, the section of the failure's hint.
  void guideRequested(const QString& anchor);

 private:
  // Shows text with its tooltip and tells assistive technology.
  void SetText(const QString& text, const QString& hint = QString());
  // "?" for hint's section of the guide, hidden when it has none.
  void SetGuideHint(const QString& hint);

  StatusLabel* FLabel = nullptr;
  QProgressBar* FBar = nullptr;
  QTimer* FTimer = nullptr;
  QTimer* FRestTimer = nullptr;
  QToolButton* FGuideButton = nullptr;
  QString FGuideAnchor;
  QString FGuideHint;  // the hint "?" stands for
  QString FHint;       // the one under the message shown
  bool FInCommand = false;
  QString FCaption;
  // The line when the command began, its hint, when it is due to clear and the hint of "?".
  QString FBefore;
  QString FBeforeHint;
  qint64 FBeforeEnds = 0;
  QString FBeforeGuideHint;
  qint64 FEnds = 0;  // when the message shown is due to clear
  int FShown = 0;    // messages shown since the command began
  Clock FClock;
};
