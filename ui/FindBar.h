// The search line under a text view ("Найти:", Ctrl+F): Enter or F3 the next place of the text,
// Shift+Enter or Shift+F3 the previous one, Esc closes it; the words beside it, told to a screen
// reader, say when the search went round or found nothing. The terminal and the guide share it.
#pragma once

#include <QTextCursor>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

class FindBar : public QWidget {
  Q_OBJECT

 public:
  // Searches the text of box; hidden until Open.
  FindBar(QPlainTextEdit* box, QWidget* parent);
  FindBar(QTextEdit* box, QWidget* parent);

  // Shows the line and puts the focus there, its text selected to be typed over.
  void Open();
  // The next or previous place of the text, without regard to letter case, from the last place
  // found or else from what the view shows, going on from the other end when there is none.
  // Without a text to search, the line is opened.
  void FindNext();
  void FindPrevious();
  QString Result() const;

 private:
  // What a search needs of the view, whichever kind it is.
  struct View {
    QWidget* Viewport = nullptr;
    std::function<QTextCursor()> Cursor;
    std::function<void(const QTextCursor&)> Select;
    std::function<QTextCursor(const QPoint&)> CursorAt;
  };
  // Either kind of box: the two have these calls alike but no base class that holds them.
  template <class Box>
  static View ViewOf(Box* box);
  explicit FindBar(View view, QWidget* parent);
  void Find(bool backward);
  void ShowResult(const QString& text);

  View FView;
  QLineEdit* FEdit = nullptr;
  QLabel* FResult = nullptr;
};
