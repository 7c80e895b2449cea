// The search line under a text view, shared by the terminal and the guide.
#include "ui/FindBar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Enter searches onwards, Shift+Enter back, Escape closes the search line.
class SearchKeys : public QObject {
 public:
  explicit SearchKeys(FindBar* bar) : QObject(bar), FBar(bar) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (key->modifiers() & Qt::ShiftModifier)
        FBar->FindPrevious();
      else
        FBar->FindNext();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      FBar->hide();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  FindBar* FBar;
};

}  // namespace

template <class Box>
FindBar::View FindBar::ViewOf(Box* box) {
  return View{box->viewport(), [box] { return box->textCursor(); },
              [box](const QTextCursor& c) {
                box->setTextCursor(c);
                box->ensureCursorVisible();
              },
              [box](const QPoint& p) { return box->cursorForPosition(p); }};
}

FindBar::FindBar(QPlainTextEdit* box, QWidget* parent) : FindBar(ViewOf(box), parent) {}

FindBar::FindBar(QTextEdit* box, QWidget* parent) : FindBar(ViewOf(box), parent) {}

FindBar::FindBar(View view, QWidget* parent) : QWidget(parent), FView(std::move(view)) {
  setObjectName(QStringLiteral("searchBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  auto* label = new QLabel(QStringLiteral("&Найти:"), this);
  FEdit = new QLineEdit(this);
  FEdit->setObjectName(QStringLiteral("searchEdit"));
  label->setBuddy(FEdit);  // names the field for a screen reader
  FEdit->installEventFilter(new SearchKeys(this));
  auto* next = new QPushButton(QStringLiteral("Далее"), this);
  next->setObjectName(QStringLiteral("searchNextButton"));
  next->setToolTip(QStringLiteral("Найти далее (F3)"));
  auto* previous = new QPushButton(QStringLiteral("Ранее"), this);
  previous->setObjectName(QStringLiteral("searchPreviousButton"));
  previous->setToolTip(QStringLiteral("Найти ранее (Shift+F3)"));
  connect(next, &QPushButton::clicked, this, &FindBar::FindNext);
  connect(previous, &QPushButton::clicked, this, &FindBar::FindPrevious);
  FResult = new QLabel(this);
  FResult->setObjectName(QStringLiteral("searchResultLabel"));
  row->addWidget(label);
  row->addWidget(FEdit, 1);
  row->addWidget(previous);
  row->addWidget(next);
  row->addWidget(FResult);
  hide();
}

void FindBar::Open() {
  show();
  FEdit->setFocus(Qt::ShortcutFocusReason);
  FEdit->selectAll();
}

void FindBar::FindNext() { Find(false); }

void FindBar::FindPrevious() { Find(true); }

QString FindBar::Result() const { return FResult->text(); }

void FindBar::Find(bool backward) {
  const QString text = FEdit->text();
  if (text.isEmpty()) {
    Open();
    return;
  }
  const QTextDocument::FindFlags flags =
      backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  // After the last place found, or else from what the view shows.
  QTextCursor start = FView.Cursor();
  QTextDocument* doc = start.document();
  if (!start.hasSelection()) {
    const QRect view = FView.Viewport->rect();
    start = FView.CursorAt(backward ? view.bottomRight() : view.topLeft());
    start.movePosition(backward ? QTextCursor::EndOfBlock : QTextCursor::StartOfBlock);
  }
  QTextCursor found = doc->find(text, start, flags);
  QString result;
  if (found.isNull()) {
    // Round from the other end.
    QTextCursor from(doc);
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    found = doc->find(text, from, flags);
    result = found.isNull() ? QStringLiteral("Не найдено")
             : backward     ? QStringLiteral("Поиск продолжен с конца")
                            : QStringLiteral("Поиск продолжен с начала");
  }
  if (!found.isNull()) FView.Select(found);
  ShowResult(result);
}

void FindBar::ShowResult(const QString& text) {
  FResult->setText(text);
  // Told at every search, so that "Не найдено" twice is heard twice.
  QAccessibleEvent changed(FResult, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}
