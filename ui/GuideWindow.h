// "Руководство оператора": the operator's guide in a window of the program (Справка, F1), with its
// search line (Ctrl+F, F3, Shift+F3), back and forward through the links followed, and a way in at
// any section, where the status line's "?" leads.
#pragma once

#include <QString>
#include <QWidget>

class FindBar;
class GuideBrowser;

class GuideWindow : public QWidget {
  Q_OBJECT

 public:
  // owner: the main window; the guide stays a separate window beside it.
  explicit GuideWindow(QWidget* owner = nullptr);

  // Shows the guide at anchor's section, or where it was last read when anchor is "" (its
  // beginning the first time), and brings the window to the front.
  void OpenAt(const QString& anchor = QString());

  GuideBrowser* Browser() const { return FBrowser; }

 private:
  // The guide's first page from its top ("Содержание", Alt+Home).
  void Home();

  GuideBrowser* FBrowser = nullptr;
  FindBar* FFind = nullptr;
};
