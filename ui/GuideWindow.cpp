// The operator's guide in a window of its own.
#include "ui/GuideWindow.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/FindBar.h"
#include "ui/GuideBrowser.h"

namespace {

// The hint only names a key and binds none. QTextBrowser answers Alt+Left and Alt+Right by itself,
// while Alt+Home needs the action made at the end of the constructor.
QToolButton* NavigationButton(const QString& text, const QString& hint, const char* name,
                              QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// Qt::Window keeps this a separate window even with an owner, which still deletes it.
// CustomizeWindowHint drops the default title bar hints, so the ones wanted are listed one by one.
GuideWindow::GuideWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint) {
  setObjectName(QStringLiteral("guideWindow"));
  setWindowTitle(QStringLiteral("Руководство оператора"));
  resize(720, 600);

  FBrowser = new GuideBrowser(this);
  FFind = new FindBar(FBrowser, this);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(4, 2, 4, 2);
  auto* back = NavigationButton(QStringLiteral("Назад"), QStringLiteral("Назад (Alt+Влево)"),
                                "guideBackButton", this);
  auto* forward = NavigationButton(QStringLiteral("Вперед"), QStringLiteral("Вперед (Alt+Вправо)"),
                                   "guideForwardButton", this);
  auto* home =
      NavigationButton(QStringLiteral("Содержание"),
                       QStringLiteral("К началу руководства (Alt+Home)"), "guideHomeButton", this);
  // There is no history yet. From here on the browser's two signals alone switch these buttons.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QToolButton::clicked, FBrowser, &GuideBrowser::backward);
  connect(forward, &QToolButton::clicked, FBrowser, &GuideBrowser::forward);
  connect(home, &QToolButton::clicked, this, &GuideWindow::Home);
  connect(FBrowser, &GuideBrowser::backwardAvailable, back, &QToolButton::setEnabled);
  connect(FBrowser, &GuideBrowser::forwardAvailable, forward, &QToolButton::setEnabled);
  top->addWidget(back);
  top->addWidget(forward);
  top->addWidget(home);
  top->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(FBrowser, 1);
  layout->addWidget(FFind);

  // The actions belong to the window, so their keys work wherever the focus is inside it, in the
  // text or in the search line.
  const struct {
    const char* Name;
    QKeySequence Key;
    void (FindBar::*Run)();
  } keys[] = {{"findAction", QKeySequence::Find, &FindBar::Open},
              {"findNextAction", QKeySequence(Qt::Key_F3), &FindBar::FindNext},
              {"findPreviousAction", QKeySequence(Qt::SHIFT | Qt::Key_F3), &FindBar::FindPrevious}};
  for (const auto& k : keys) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(k.Name));
    action->setShortcut(k.Key);
    connect(action, &QAction::triggered, FFind, k.Run);
    addAction(action);
  }
  auto* homeKey = new QAction(this);
  homeKey->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  // The key presses the button, so both ways lead through the one connection to Home.
  connect(homeKey, &QAction::triggered, home, &QToolButton::click);
  addAction(homeKey);
}

void GuideWindow::OpenAt(const QString& anchor) {
  // With a page loaded and no anchor nothing is opened again, which keeps the reader's place; an
  // anchor leads to its section even on the page already shown.
  if (FBrowser->source().isEmpty() || !anchor.isEmpty())
    FBrowser->Open(GuideBrowser::GuideUrl(anchor));
  // show does nothing for a window already visible behind others, so raise lifts it and
  // activateWindow asks for the keyboard.
  show();
  raise();
  activateWindow();
}

void GuideWindow::Home() {
  // Open moves the text cursor only for an address with an anchor. This one has none, so the
  // cursor is sent to the start as well as the scroll bar; otherwise reading by keyboard could go
  // on from the old place.
  FBrowser->Open(GuideBrowser::GuideUrl());
  FBrowser->moveCursor(QTextCursor::Start);
  FBrowser->verticalScrollBar()->setValue(0);
}
