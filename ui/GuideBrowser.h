// The operator's guide as the program carries it (docs/guide.ru.md and its pictures in the Qt
// resource :/guide), shown from its Markdown: links between its pages, to its pictures and to a
// section (#anchor) work as they do where the Markdown is read on the web. A section's anchor is
// the one GitHub gives its heading (its words in lower case joined by hyphens); an <a id="..."></a>
// in a heading adds one that stays however the heading is reworded.
#pragma once

#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <vector>

class GuideBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  explicit GuideBrowser(QWidget* parent = nullptr);

  // The guide's first page, at anchor when one is given.
  static QUrl GuideUrl(const QString& anchor = QString());
  // The anchor GitHub gives a heading of this text.
  static QString HeadingAnchor(const QString& text);

  // The anchors of the page shown, in the order of its headings.
  const QStringList& Anchors() const { return FAnchors; }
  // The text of the heading that carries anchor, "" when the page has none.
  QString HeadingText(const QString& anchor) const;

  // Shows url, scrolled to its anchor when it has one, even when it is shown already.
  void Open(const QUrl& url);

  QVariant loadResource(int type, const QUrl& name) override;

 private:
  // A page shown anew (a link followed, back, forward): its anchors, then its section.
  void SourceChanged(const QUrl& url);
  // Gives each heading of the page just loaded its anchors.
  void AddAnchors();
  bool HasHeadingAnchors() const;
  // Scrolls to anchor and puts the text cursor at its heading, where a screen reader reads on.
  void GoToAnchor(const QString& anchor);

  // The anchors given by hand in the last page loaded, heading by heading.
  std::vector<QStringList> FHandAnchors;
  QStringList FAnchors;
};
