// The main window's status line.
#include "ui/StatusLine.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "link/FailureHints.h"
#include "ui/WideText.h"

namespace {

constexpr int kStatusMs = 4000;

}  // namespace

// The status line's text: wrapped over as many lines as it needs (the bar grows with it), and
// whole in its tooltip, where a word too long for the line would otherwise be cut. A text that fits
// on one line is laid out as one: a wrapping label has its height worked out again at every change,
// and the progress changes it often.
class StatusLabel : public QLabel {
 public:
  explicit StatusLabel(QWidget* parent) : QLabel(parent) {
    // A long message must not widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void SetMessage(const QString& text, const QString& hint) {
    Wrap(text);
    setText(text);
    setToolTip(hint.isEmpty() ? text : text + QLatin1Char('\n') + hint);
    Fit();
  }
  // QLabel works its hints out from the text at every change, and the status bar asks for them at
  // every progress step: the progress's few texts come back at every command.
  QSize sizeHint() const override { return Hints().Size; }
  QSize minimumSizeHint() const override { return Hints().Minimum; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Wrap(text());
    Fit();
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
      FHints.clear();
      FAdvances.clear();
    }
    QLabel::changeEvent(event);
  }

 private:
  struct TextHints {
    QSize Size;
    QSize Minimum;
  };
  static constexpr qsizetype kKept = 64;  // texts whose hints and width are kept

  const TextHints& Hints() const {
    const QString key = wordWrap() ? QLatin1Char('w') + text() : QLatin1Char('n') + text();
    if (const auto found = FHints.constFind(key); found != FHints.constEnd()) return *found;
    if (FHints.size() >= kKept) FHints.clear();
    return *FHints.insert(key, TextHints{QLabel::sizeHint(), QLabel::minimumSizeHint()});
  }
  int Advance(const QString& text) {
    if (const auto found = FAdvances.constFind(text); found != FAdvances.constEnd()) return *found;
    if (FAdvances.size() >= kKept) FAdvances.clear();
    return *FAdvances.insert(text, fontMetrics().horizontalAdvance(text));
  }
  void Wrap(const QString& text) {
    const int room = contentsRect().width() - 2 * std::max(margin(), 0);
    const bool wrap = Advance(text) > room;
    if (wrap != wordWrap()) setWordWrap(wrap);
  }
  void Fit() {
    const int h = text().isEmpty() || !wordWrap() ? 0 : heightForWidth(width());
    if (h != minimumHeight()) setMinimumHeight(std::max(h, 0));
  }

  mutable QHash<QString, TextHints> FHints;
  QHash<QString, int> FAdvances;
};

StatusLine::StatusLine(QMainWindow& window) : QObject(&window) {
  auto* bar = new QStatusBar(&window);
  bar->setObjectName(QStringLiteral("statusBar"));
  bar->setAccessibleName(QStringLiteral("Строка состояния"));
  // No accessible name of its own: a label's name is all a screen reader gets
  // of it, and without one that is the message shown.
  FLabel = new StatusLabel(bar);
  FLabel->setObjectName(QStringLiteral("statusLabel"));
  bar->addWidget(FLabel, 1);
  FGuideButton = new QToolButton(bar);
  FGuideButton->setObjectName(QStringLiteral("guideButton"));
  FGuideButton->setText(QStringLiteral("?"));
  FGuideButton->setAutoRaise(true);
  FGuideButton->setFocusPolicy(Qt::TabFocus);
  FGuideButton->setAccessibleName(QStringLiteral("Что делать?"));
  FGuideButton->hide();
  connect(FGuideButton, &QToolButton::clicked, this, [this] { emit guideRequested(FGuideAnchor); });
  bar->addWidget(FGuideButton);
  FBar = new QProgressBar(bar);
  FBar->setObjectName(QStringLiteral("progressBar"));
  FBar->setAccessibleName(QStringLiteral("Ход выполнения команды"));
  FBar->setFixedWidth(120);
  FBar->setTextVisible(false);
  FBar->hide();
  bar->addPermanentWidget(FBar);
  window.setStatusBar(bar);

  setObjectName(QStringLiteral("statusLine"));
  FTimer = new QTimer(this);
  FTimer->setObjectName(QStringLiteral("statusTimer"));
  FTimer->setInterval(kStatusMs);
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, &StatusLine::Clear);
  // What is left of a message's time after a command; the first timer keeps its interval.
  FRestTimer = new QTimer(this);
  FRestTimer->setSingleShot(true);
  connect(FRestTimer, &QTimer::timeout, this, &StatusLine::Clear);
  FClock = [steady = std::make_shared<QElapsedTimer>()] {
    if (!steady->isValid()) steady->start();
    return steady->elapsed();
  };
}

void StatusLine::Show(const QString& text, const QString& hint) {
  ++FShown;
  FRestTimer->stop();
  FTimer->stop();
  SetText(text, hint);
  SetGuideHint(hint);
  FEnds = FClock() + FTimer->interval();
  FTimer->start();
  if (!text.isEmpty()) emit shown(text, hint);
}

QString StatusLine::Text() const { return FLabel->text(); }

void StatusLine::Clear() {
  FTimer->stop();
  FRestTimer->stop();
  SetText(QString());
}

void StatusLine::SetText(const QString& text, const QString& hint) {
  const bool sameText = text == FLabel->text();
  if (!sameText || hint != FHint) {
    FHint = hint;
    FLabel->SetMessage(text, hint);
    // The label announces a new text itself.
    if (!sameText) return;
  }
  if (text.isEmpty()) return;
  // The same message again (a second failure alike) is news all the same.
  QAccessibleEvent changed(FLabel, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

void StatusLine::SetGuideHint(const QString& hint) {
  FGuideHint = hint;
  FGuideAnchor = QString::fromLatin1(FailureHintAnchor(Narrow(hint)));
  FGuideButton->setToolTip(hint);
  FGuideButton->setAccessibleDescription(hint);
  FGuideButton->setVisible(!FGuideAnchor.isEmpty());
}

void StatusLine::BeginCommand(const QString& caption) {
  FInCommand = true;
  FCaption = caption;
  // The message before keeps the moment it is due to clear: its 4 s run on during the command.
  FBefore = FTimer->isActive() || FRestTimer->isActive() ? Text() : QString();
  FBeforeHint = FHint;
  FBeforeEnds = FEnds;
  FBeforeGuideHint = FGuideHint;
  SetGuideHint(QString());
  FTimer->stop();
  FRestTimer->stop();
  FShown = 0;
  FBar->show();
}

void StatusLine::ShowProgress(int done, int planned) {
  if (!FInCommand) return;
  // QProgressBar repaints itself at once when its value moves far enough, which on a busy line
  // cost more than the command; the next frame is soon enough.
  FBar->setUpdatesEnabled(false);
  // A command that plans nothing (the monitor) runs until stopped: the bar only says it is busy.
  FBar->setRange(0, planned);
  FBar->setValue(planned > 0 ? done : 0);
  FBar->setUpdatesEnabled(true);
  const QString text = planned > 0
                           ? QStringLiteral("%1: %2 из %3").arg(FCaption).arg(done).arg(planned)
                           : QStringLiteral("%1: %2").arg(FCaption).arg(done);
  if (text != Text()) SetText(text);
}

void StatusLine::EndCommand(const QString& message, const QString& hint) {
  FInCommand = false;
  FBar->hide();
  if (!message.isEmpty()) {
    Show(message, hint);
  } else if (FShown == 0) {
    // A command without a message of its own leaves the status line as it was, the message before
    // for what is left of its time only: once shown 4 s, a message does not come back. "?" comes
    // back whole, as it outlasts its message.
    SetGuideHint(FBeforeGuideHint);
    const qint64 left = FBeforeEnds - FClock();
    if (FBefore.isEmpty() || left <= 0) {
      SetText(QString());
      return;
    }
    SetText(FBefore, FBeforeHint);
    FEnds = FBeforeEnds;
    FRestTimer->start(static_cast<int>(std::min<qint64>(left, FTimer->interval())));
  }
}
