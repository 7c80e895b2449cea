// The operator's guide from its Markdown, with the anchors its links and the program's hints use.
#include "ui/GuideBrowser.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

// Outside any namespace, as Q_INIT_RESOURCE requires: the guide's resource lives in the ui library.
static void InitGuideResources() { Q_INIT_RESOURCE(guide); }

namespace {

const QRegularExpression& HandAnchorTag() {
  static const QRegularExpression tag(
      QStringLiteral("<a\\s+(?:id|name)\\s*=\\s*\"([^\"]+)\"\\s*>\\s*</a>"));
  return tag;
}

// A page's Markdown without the anchors given by hand in its headings, which are put in anchors,
// heading by heading: Qt's reader would take such a tag for HTML and drop the heading's look.
QString WithoutHandAnchors(const QString& markdown, std::vector<QStringList>& anchors) {
  static const QRegularExpression heading(QStringLiteral("^ {0,3}#{1,6}(\\s|$)"));
  static const QRegularExpression fence(QStringLiteral("^ {0,3}(```|~~~)"));
  anchors.clear();
  QStringList lines = markdown.split(QLatin1Char('\n'));
  bool inCode = false;
  for (QString& line : lines) {
    if (fence.match(line).hasMatch()) inCode = !inCode;
    if (inCode || !heading.match(line).hasMatch()) continue;
    QStringList ids;
    for (auto it = HandAnchorTag().globalMatch(line); it.hasNext();) ids << it.next().captured(1);
    anchors.push_back(ids);
    line.remove(HandAnchorTag());
  }
  return lines.join(QLatin1Char('\n'));
}

QTextBlock BlockWithAnchor(const QTextDocument& doc, const QString& anchor) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().anchorNames().contains(anchor)) return b;
  return QTextBlock();
}

}  // namespace

GuideBrowser::GuideBrowser(QWidget* parent) : QTextBrowser(parent) {
  InitGuideResources();
  setObjectName(QStringLiteral("guideBrowser"));
  setAccessibleName(QStringLiteral("Текст руководства"));
  // The keyboard moves a cursor through the text too, which is what a screen reader follows.
  setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
  setOpenExternalLinks(true);
  connect(this, &QTextBrowser::sourceChanged, this, &GuideBrowser::SourceChanged);
}

QUrl GuideBrowser::GuideUrl(const QString& anchor) {
  QUrl url(QStringLiteral("qrc:/guide/guide.ru.md"));
  if (!anchor.isEmpty()) url.setFragment(anchor);
  return url;
}

QString GuideBrowser::HeadingAnchor(const QString& text) {
  // github-slugger's rule: lower case, letters, digits, marks, '_' and '-' kept, each space a '-',
  // everything else dropped.
  QString anchor;
  for (const QChar c : text.trimmed().toLower()) {
    if (c == QLatin1Char(' '))
      anchor += QLatin1Char('-');
    else if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c == QLatin1Char('-'))
      anchor += c;
  }
  return anchor;
}

QString GuideBrowser::HeadingText(const QString& anchor) const {
  const QTextBlock block = BlockWithAnchor(*document(), anchor);
  return block.isValid() ? block.text().trimmed() : QString();
}

QVariant GuideBrowser::loadResource(int type, const QUrl& name) {
  QVariant data = QTextBrowser::loadResource(type, name);
  if (type == QTextDocument::ImageResource || !name.path().endsWith(QStringLiteral(".md")))
    return data;
  const QString markdown = data.typeId() == QMetaType::QByteArray
                               ? QString::fromUtf8(data.toByteArray())
                               : data.toString();
  return WithoutHandAnchors(markdown, FHandAnchors);
}

void GuideBrowser::Open(const QUrl& url) {
  setSource(url, QTextDocument::MarkdownResource);
  if (url.hasFragment()) GoToAnchor(url.fragment(QUrl::FullyDecoded));
}

void GuideBrowser::SourceChanged(const QUrl& url) {
  // A page loaded anew (another one, or the same one again) has no anchors yet.
  if (!HasHeadingAnchors()) AddAnchors();
  // Again once the page has its anchors: the browser's own scroll, before them, found none.
  if (url.hasFragment()) GoToAnchor(url.fragment(QUrl::FullyDecoded));
}

bool GuideBrowser::HasHeadingAnchors() const {
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
    if (b.blockFormat().headingLevel() > 0 && !b.text().isEmpty())
      return !b.begin().fragment().charFormat().anchorNames().isEmpty();
  return true;  // no heading to give one
}

void GuideBrowser::AddAnchors() {
  FAnchors.clear();
  const std::vector<QStringList>& byHand = FHandAnchors;
  std::size_t heading = 0;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (b.blockFormat().headingLevel() == 0) continue;
    QStringList names = heading < byHand.size() ? byHand[heading] : QStringList();
    ++heading;
    // A heading's words repeated further on get "-1", "-2", as on the web.
    const QString words = HeadingAnchor(b.text());
    QString anchor = words;
    for (int n = 1; FAnchors.contains(anchor); ++n) anchor = words + QStringLiteral("-%1").arg(n);
    names.prepend(anchor);
    FAnchors << names;
    QTextCursor c(b);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorNames(names);
    c.mergeCharFormat(format);
  }
}

void GuideBrowser::GoToAnchor(const QString& anchor) {
  const QTextBlock block = BlockWithAnchor(*document(), anchor);
  if (!block.isValid()) return;
  const QTextCursor at(block);
  setTextCursor(at);
  scrollToAnchor(anchor);
  QAccessibleTextCursorEvent moved(this, at.position());
  QAccessible::updateAccessibility(&moved);
}
