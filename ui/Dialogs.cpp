// The program's small modal dialogs: a one-line input box built in code, a question and a warning.
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

// Builds modal boxes and blocks the caller in each until the operator closes it. MessageDialog
// turns flag bits into QMessageBox buttons and the clicked button back into its flag; ShowWarning
// is its one-button case, and QueryValue uses that to report a refused text over its own open box.
// QueryValue places its controls by hand, with sizes that AverageCharSize and MulDivRound convert
// from dialog units to pixels. The message box caption sits in a function static, so the first
// name found stays for the rest of the run.
QString DialogCaption() {
  static QString caption;
  // Taken on first use once the application exists; before that there is no name to take.
  if (caption.isEmpty() && QCoreApplication::instance()) {
    caption = QCoreApplication::applicationName();
    if (caption.isEmpty()) caption = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  }
  return caption;
}

int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  // One factor is widened before the multiplication; two large int factors would overflow
  // otherwise.
  const long long p = static_cast<long long>(a) * b;
  long long q = p / c;
  const long long r = p % c;
  // A remainder of at least half the divisor moves the quotient one step away from zero: 42 / 4 is
  // 10 remainder 2, so 11, and -42 / 4 gives -11. The direction comes from p and c because q may
  // be 0 and then has no sign, as in -3 / 4, which gives -1.
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c)))
    q += ((p < 0) != (c < 0)) ? -1 : 1;
  // A quotient that does not fit an int gives -1 too, the same value as a zero divisor.
  if (q < std::numeric_limits<int>::min() || q > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(q);
}

QSize AverageCharSize(const QFontMetrics& metrics) {
  static const QString letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // 52 is the count of letters in the string above, so the two change together. A total of 338
  // pixels gives 6.
  return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

bool QueryValue(const QString& caption, const QString& prompt, QString& value, QWidget* parent,
                const ValueCheck& check) {
  QDialog dlg(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  dlg.setWindowTitle(caption);
  const QSize units = AverageCharSize(dlg.fontMetrics());
  const int w = units.width();
  const int h = units.height();
  // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the
  // text height. With letters 6 wide and 13 high, hu(50) is 75 and vu(14) is 22.75, rounded to 23.
  const auto hu = [w](int n) { return MulDivRound(n, w, 4); };
  const auto vu = [h](int n) { return MulDivRound(n, h, 8); };

  auto* label = new QLabel(prompt, &dlg);
  label->setObjectName(QStringLiteral("promptLabel"));
  label->setWordWrap(true);
  const int labelWidth = hu(164);
  // The wrapped prompt decides the height, and everything below is placed from it. A negative
  // answer means the label has no height for a given width, so its size hint serves.
  int labelHeight = label->heightForWidth(labelWidth);
  if (labelHeight < 0) labelHeight = label->sizeHint().height();
  label->setGeometry(hu(8), vu(8), labelWidth, labelHeight);

  auto* edit = new QLineEdit(&dlg);
  edit->setObjectName(QStringLiteral("valueEdit"));
  // The prompt names the box for a screen reader.
  edit->setAccessibleName(prompt);
  // A longer starting value is cut to this length as well, and OK then returns it cut.
  edit->setMaxLength(255);
  edit->setText(value);
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first free row and 5 is
  // the gap in pixels.
  edit->setGeometry(label->x(), label->geometry().bottom() + 1 + 5, hu(164),
                    edit->sizeHint().height());
  edit->selectAll();

  const int buttonTop = edit->geometry().bottom() + 1 + 15;
  auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAutoDefault(true);
  ok->setDefault(true);
  ok->setGeometry(hu(38), buttonTop, hu(50), vu(14));
  // The captured references stay valid because exec below blocks until the dialog is done. Without
  // a check every text is accepted, the empty one included.
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&dlg, edit, &check] {
    const QString refusal = check ? check(edit->text()) : QString();
    if (refusal.isEmpty()) return dlg.accept();
    ShowWarning(refusal, &dlg);
    edit->selectAll();
    edit->setFocus();
  });

  // Escape rejects the dialog by itself. Both buttons are auto-default: Enter
  // presses the button that has the focus, and OK again once the box has it.
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), &dlg);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAutoDefault(true);
  cancel->setGeometry(hu(92), buttonTop, hu(50), vu(14));
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

  dlg.setFixedSize(hu(180), cancel->geometry().bottom() + 1 + 13);
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = dlg.rect();
    frame.moveCenter(screen->availableGeometry().center());
    dlg.move(frame.topLeft());
  }
  edit->setFocus();

  if (dlg.exec() != QDialog::Accepted) return false;
  value = edit->text();
  return true;
}

namespace {

// A message box captioned DialogCaption with the buttons given, in the operator's words; the
// button that closed it, or NoButton.
QMessageBox::StandardButton AskWith(
    QMessageBox::Icon icon, const QString& text,
    const std::vector<std::pair<QMessageBox::StandardButton, QString>>& buttons,
    QMessageBox::StandardButton preferred, QWidget* parent) {
  QMessageBox box(icon, DialogCaption(), text, QMessageBox::NoButton, parent);
  for (const auto& [button, caption] : buttons) box.addButton(button)->setText(caption);
  box.setDefaultButton(preferred);
  box.exec();
  return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

}  // namespace

bool AskYesNo(const QString& question, QWidget* parent) {
  return AskWith(
             QMessageBox::Question, question,
             {{QMessageBox::Yes, QStringLiteral("Да")}, {QMessageBox::No, QStringLiteral("Нет")}},
             QMessageBox::No, parent) == QMessageBox::Yes;
}

void ShowWarning(const QString& msg, QWidget* parent) {
  AskWith(QMessageBox::Warning, msg, {{QMessageBox::Ok, QStringLiteral("OK")}}, QMessageBox::Ok,
          parent);
}

QString FileDialogStart(const QString& last) {
  if (!last.isEmpty()) return last;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}
