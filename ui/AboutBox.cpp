// About box: the program's name, its version from the program file, links to the maker.
#include "ui/AboutBox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>
#endif

#ifndef PARMIT_FILE_VERSION
// Stands in when the build passes no version, so the non-Windows GetFileVersion still compiles.
#define PARMIT_FILE_VERSION ""
#endif

// Outside any namespace, as Q_INIT_RESOURCE requires; pulls the resources of
// this static library into the program.
static void InitShellResources() { Q_INIT_RESOURCE(parmit214); }

namespace maker {
const char* const kSite = "https://www.veldo.example/";
const char* const kEmail = "info@veldo.example";
// The box decodes this with fromUtf8, so its bytes have to be UTF-8.
const char* const kLine = "© 2026 Велдо";
}  // namespace maker

#ifdef _WIN32

// Finds the language of the first translation entry, then reads the FileVersion string filed under
// it. A file without a version block, or without that string, gives an empty text.
QString GetFileVersion(const QString& path) {
  const std::wstring file = path.toStdWString();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};

  // Language in the low word, code page in the high word: 0419/04E3 gives "041904E3".
  QString translation;
  void* entry = nullptr;
  UINT entryLength = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &entry, &entryLength) &&
      entryLength >= sizeof(DWORD)) {
    // The entry is a bare pointer into the byte block; copying the bytes out avoids reading them
    // through a DWORD pointer. Only the first pair is taken, even when the file lists several.
    DWORD t = 0;
    std::memcpy(&t, entry, sizeof t);
    translation = QStringLiteral("%1%2")
                      .arg(LOWORD(t), 4, 16, QLatin1Char('0'))
                      .arg(HIWORD(t), 4, 16, QLatin1Char('0'))
                      .toUpper();
  }
  const std::wstring query = L"\\StringFileInfo\\" + translation.toStdWString() + L"\\FileVersion";
  void* value = nullptr;
  UINT chars = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &chars) || chars == 0) return {};
  const auto* text = static_cast<const wchar_t*>(value);
  // The value points into block, so the text is copied before block goes away. wcsnlen stops at
  // the terminating zero, or at chars when there is none.
  return QString::fromWCharArray(text, static_cast<qsizetype>(wcsnlen(text, chars)));
}

#else

QString GetFileVersion(const QString& path) {
  const QFileInfo file(path);
  const QFileInfo self(QCoreApplication::applicationFilePath());
  // The built-in text holds for the running program alone. Canonical paths let a symbolic link to
  // it match; a missing file has an empty canonical path, so existence is checked first.
  if (!file.exists() || file.canonicalFilePath() != self.canonicalFilePath()) return {};
  return QString::fromLatin1(PARMIT_FILE_VERSION);
}

#endif

QString ShortVersion(const QString& version) {
  QString s = version;
  // A lone "0" has nothing before it to take away.
  if (s.size() >= 2 && s.back() == QLatin1Char('0')) s.chop(2);
  if (s.size() > 2 && s.at(s.size() - 2) == QLatin1Char('.')) s.remove(s.size() - 2, 1);
  return s;
}

QPixmap ProgramPicture() {
  // Has to precede the load: the picture's path resolves only once the resources are registered.
  // Repeating the call is harmless.
  InitShellResources();
  return QPixmap(QStringLiteral(":/parmit214/Parmit214.png"));
}

QIcon ProgramIcon() {
  InitShellResources();
  return QIcon(QStringLiteral(":/parmit214/Parmit214.png"));
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::blue);
  setPalette(p);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  setCursor(Qt::PointingHandCursor);
}

// Counts as a click only if the left button is let go over the label, so dragging off before
// release cancels it.
void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(QStringLiteral("О программе"));
  setFixedSize(298, 213);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  panel->setGeometry(8, 8, 281, 161);

  auto* picture = new QLabel(panel);
  picture->setGeometry(10, 10, 64, 64);
  picture->setScaledContents(true);
  picture->setPixmap(ProgramPicture());

  QFont bold = font();
  bold.setBold(true);
  // adjustSize measures the text in the label's current font, so setFont has to come before this
  // call.
  const auto place = [](QLabel* label, int x, int y) {
    label->move(x, y);
    label->adjustSize();
  };

  auto* product = new QLabel(QStringLiteral("Настройка \"Велдо 372-4\""), panel);
  product->setFont(bold);
  place(product, 88, 16);

  FVersionLabel =
      new QLabel(QStringLiteral("Версия: ") +
                     ShortVersion(GetFileVersion(QCoreApplication::applicationFilePath())),
                 panel);
  FVersionLabel->setObjectName(QStringLiteral("versionLabel"));
  FVersionLabel->setFont(bold);
  place(FVersionLabel, 88, 40);

  place(new QLabel(QString::fromUtf8(maker::kLine), panel), 22, 80);
  place(new QLabel(QStringLiteral("Сайт: "), panel), 8, 104);
  place(new QLabel(QStringLiteral("E-Mail: "), panel), 8, 128);

  FSiteLink = new LinkLabel(QString::fromUtf8(maker::kSite), panel);
  FSiteLink->setObjectName(QStringLiteral("siteLink"));
  place(FSiteLink, 53, 103);
  connect(FSiteLink, &LinkLabel::clicked, this, &AboutBox::OpenSite);

  FEmailLink = new LinkLabel(QString::fromUtf8(maker::kEmail), panel);
  FEmailLink->setObjectName(QStringLiteral("emailLink"));
  place(FEmailLink, 53, 127);
  connect(FEmailLink, &LinkLabel::clicked, this, &AboutBox::WriteEmail);

  FOkButton = new QPushButton(QStringLiteral("OK"), this);
  FOkButton->setObjectName(QStringLiteral("okButton"));
  // Centred in the fixed width: (298 - 75) / 2 gives 111.
  FOkButton->setGeometry(111, 180, 75, 25);
  FOkButton->setDefault(true);
  connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
  // Escape closes the box through QDialog, whichever control has the focus.
}

void AboutBox::OpenSite() { QDesktopServices::openUrl(QUrl(QString::fromUtf8(maker::kSite))); }

void AboutBox::WriteEmail() {
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(maker::kEmail)));
}

// The box is made once and shown again on request, so isVisible keeps activation changes from
// rejecting it while it is hidden.
void AboutBox::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Losing activation (another application's window, the browser a link opened) closes the box.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) reject();
}
