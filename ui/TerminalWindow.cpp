// Terminal window: shows the exchange log's lines live with their counts; copy, save, select all,
// clear; a hand-typed request; the log file.
#include "ui/TerminalWindow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "common/Cp1251.h"
#include "protocol/FrameText.h"
#include "ui/Dialogs.h"
#include "ui/FileSave.h"
#include "ui/FindBar.h"
#include "ui/RequestBook.h"
#include "ui/RequestDialog.h"
#include "ui/Settings.h"
#include "ui/WideText.h"

namespace {

// The counts as the log layer words them, timing included.
QString CountsLine(const ExchangeCounts& c) { return Wide(CountsText(c)); }

// The system's fixed-width font; where the font database names none that is (Qt's own database
// under Wine gave a proportional one), the first family it knows that is.
QFont FixedWidthFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(font).fixedPitch()) return font;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    font.setFamily(family);
    if (QFontInfo(font).fixedPitch()) break;
  }
  return font;
}

// A label's new text for a screen reader. The event is the caller's to free: Qt only reads it.
void TellNameChanged(QLabel* label) {
  QAccessibleEvent changed(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

// Takes the running total, not the size of the latest trim: after drops of 3 and then 1 the notice
// reads 4, followed by the limit of 100000.
QString DroppedText(qint64 dropped) {
  return QStringLiteral("-- старые строки удалены из окна: %1 (окно хранит последние %2)")
      .arg(dropped)
      .arg(TerminalWindow::kMaxLines);
}

}  // namespace

TerminalWindow::TerminalWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint) {
  setObjectName(QStringLiteral("terminalWindow"));
  setWindowTitle(QStringLiteral("Терминал"));
  // The system's UI font, as the main window has it: a named family a system lacks falls back to
  // a serif (the box below has its own fixed-width font).
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);
  resize(426, 286);

  FLogBox = new QPlainTextEdit(this);
  FLogBox->setObjectName(QStringLiteral("logBox"));
  FLogBox->setReadOnly(true);
  // Hex columns line up only in a font whose characters are all one width, on both systems.
  FLogBox->setFont(FixedWidthFont());
  FLogBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FLogBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  FLogBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FLogBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Nothing is ever undone here, and an undo record per appended line would grow without end.
  FLogBox->setUndoRedoEnabled(false);
  // The box follows the newest line while its view is at the end, hidden or not: its own following
  // stops at a hide, since a hidden view is not laid out, and its show moves the view itself.
  QScrollBar* bar = FLogBox->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (isVisible()) FFollowing = value == bar->maximum();
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (FFollowing) bar->setValue(maximum);
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FLogBox);
  FFind = new FindBar(FLogBox, this);
  layout->addWidget(FFind);
  FCountsLabel = new QLabel(CountsLine(FCounts), this);
  FCountsLabel->setObjectName(QStringLiteral("countsLabel"));
  FCountsLabel->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(FCountsLabel);
  FMonitorCountsLabel = new QLabel(this);
  FMonitorCountsLabel->setObjectName(QStringLiteral("monitorCountsLabel"));
  FMonitorCountsLabel->setContentsMargins(4, 2, 4, 2);
  FMonitorCountsLabel->hide();
  layout->addWidget(FMonitorCountsLabel);

  BuildMenu();
}

// The context menu, and the search's keys that work without it.
void TerminalWindow::BuildMenu() {
  FMenu = new QMenu(this);
  FMenu->setObjectName(QStringLiteral("contextMenu"));
  FCopyAction = FMenu->addAction(QStringLiteral("Копировать"), this, &TerminalWindow::Copy);
  FCopyAction->setObjectName(QStringLiteral("copyAction"));
  FSaveAction =
      FMenu->addAction(QStringLiteral("Сохранить в файл..."), this, &TerminalWindow::Save);
  FSaveAction->setObjectName(QStringLiteral("saveAction"));
  FMenu->addSeparator();
  FSelectAllAction =
      FMenu->addAction(QStringLiteral("Выделить все"), this, &TerminalWindow::SelectAll);
  FSelectAllAction->setObjectName(QStringLiteral("selectAllAction"));
  FMenu->addSeparator();
  FClearAction = FMenu->addAction(QStringLiteral("Очистить"), this, &TerminalWindow::Clear);
  FClearAction->setObjectName(QStringLiteral("clearAction"));
  FMenu->addSeparator();
  FSendAction =
      FMenu->addAction(QStringLiteral("Отправить запрос..."), this, &TerminalWindow::AskRequest);
  FSendAction->setObjectName(QStringLiteral("sendRequestAction"));
  FMenu->addSeparator();
  QAction* find = FMenu->addAction(QStringLiteral("Найти..."), this, &TerminalWindow::ShowSearch);
  find->setObjectName(QStringLiteral("findAction"));
  find->setShortcut(QKeySequence::Find);
  addAction(find);
  QAction* next = new QAction(QStringLiteral("Найти далее"), this);
  next->setObjectName(QStringLiteral("findNextAction"));
  next->setShortcut(Qt::Key_F3);
  connect(next, &QAction::triggered, this, &TerminalWindow::FindNext);
  addAction(next);
  QAction* previous = new QAction(QStringLiteral("Найти ранее"), this);
  previous->setObjectName(QStringLiteral("findPreviousAction"));
  previous->setShortcut(Qt::SHIFT | Qt::Key_F3);
  connect(previous, &QAction::triggered, this, &TerminalWindow::FindPrevious);
  addAction(previous);
  connect(FMenu, &QMenu::aboutToShow, this, &TerminalWindow::UpdateMenu);

  FLogBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FLogBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { FMenu->popup(FLogBox->viewport()->mapToGlobal(pos)); });
}

TerminalWindow::~TerminalWindow() = default;

// The file gets the line before the hold is looked at, so a hold delays only the box. The bytes go
// to the file as they came; only the box needs them widened.
void TerminalWindow::AppendLine(const std::string& line) {
  WriteToLogFile(line);
  if (FHolding)
    FHeld << Wide(line);
  else
    AppendToBox({Wide(line)});
}

void TerminalWindow::HoldLines() {
  FHolding = true;
  FCommandRuns = true;
}

void TerminalWindow::ReleaseLines() {
  FHolding = false;
  FCommandRuns = false;
  HandOverHeld();
}

void TerminalWindow::ShowLinesLive() {
  FHolding = false;
  HandOverHeld();
}

// Also called from showEvent, where the hold stays in force: lines that come after the window is
// shown collect in FHeld again until the release.
void TerminalWindow::HandOverHeld() {
  if (FHeld.isEmpty()) return;
  AppendToBox(FHeld);
  FHeld.clear();
}

// Expects at least one line: an empty list would join to an empty text and be added as an empty
// line. The caller HandOverHeld checks for that.
void TerminalWindow::AppendToBox(const QStringList& lines) {
  // Each line break becomes a block boundary of its own.
  const QString text = lines.join(QLatin1Char('\n'));
  QTextDocument* doc = FLogBox->document();
  if (FHasLines && doc->isEmpty()) {
    // The only line so far is empty; appendPlainText would write into it
    // instead of after it.
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // The new block comes first, so the empty line keeps block one: "" followed by "A" gives two
    // blocks, where plain appending would leave just "A".
    cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
  } else {
    // One edit: lays out only the new blocks, and follows the end when the view is there.
    FLogBox->appendPlainText(text);
  }
  FHasLines = true;
  TrimBox();
}

// Must run after each append. The notice occupies a block but is not a log line, so it is left out
// of the count. Example: 100003 lines and no notice give over = 3; those three blocks become one
// notice, leaving 100001 blocks. One more line makes 100002 blocks, over = 1, and the notice then
// says 4.
void TerminalWindow::TrimBox() {
  QTextDocument* doc = FLogBox->document();
  const int notice = FDroppedLines > 0 ? 1 : 0;
  const int over = doc->blockCount() - notice - kMaxLines;
  if (over <= 0) return;
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  if (notice) {
    // Steps past the notice, then selects whole blocks with their breaks, so that removing them
    // leaves no empty line behind. The notice text is selected last, to be replaced below.
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, over);
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  } else {
    // The first dropped line's block becomes the notice.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, over - 1);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  }
  FDroppedLines += over;
  // Replaces the selection made in either branch. The total was raised just before, so the notice
  // counts this trim too.
  cursor.insertText(DroppedText(FDroppedLines));
  cursor.endEditBlock();
}

void TerminalWindow::AddCounts(const ExchangeCounts& counts) {
  FCounts += counts;
  ShowCounts();
}

void TerminalWindow::MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) {
  QStringList lines;
  for (const auto& [address, c] : counts) lines << Wide(MonitorCountsText(address, c));
  const QString text = lines.join(QLatin1Char('\n'));
  FMonitorCountsLabel->setVisible(!text.isEmpty());
  if (text == FMonitorCountsLabel->text()) return;
  FMonitorCountsLabel->setText(text);
  TellNameChanged(FMonitorCountsLabel);
}

void TerminalWindow::ShowCounts() {
  const QString text = CountsLine(FCounts);
  if (text == FCountsLabel->text()) return;
  FCountsLabel->setText(text);
  TellNameChanged(FCountsLabel);
}

std::string TerminalWindow::FileText(const std::string& line) {
#ifdef _WIN32
  return line;
#else
  return cp1251::ToUtf8(line);
#endif
}

std::string TerminalWindow::DatedLine(const std::string& line, const QDateTime& now) {
  const QTime time =
      QTime::fromString(QString::fromLatin1(line.substr(0, 12)), QStringLiteral("HH:mm:ss:zzz"));
  if (line.size() < 12 || !time.isValid()) return line;
  constexpr int kHalfDayMs = 12 * 3600 * 1000;
  const QDate day = now.time().msecsTo(time) > kHalfDayMs ? now.date().addDays(-1) : now.date();
  return day.toString(QStringLiteral("yyyy-MM-dd ")).toStdString() + line;
}

void TerminalWindow::WriteToLogFile(const std::string& line) {
  if (!FLogFile.IsOpen() || !WriteDueHeader()) return;
  AppendToLogFile(DatedLine(line, QDateTime::currentDateTime()));
}

bool TerminalWindow::WriteDueHeader() {
  if (!FHeaderDue || !FLogFile.IsOpen()) return FLogFile.IsOpen();
  FHeaderDue = false;
  const QString header = FLogHeader ? FLogHeader() : QStringLiteral("Parmit214");
  const QDateTime now = QDateTime::currentDateTime();
  return AppendToLogFile(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz -- ")).toStdString() +
                         Narrow(header));
}

bool TerminalWindow::AppendToLogFile(const std::string& line) {
  // Handed to the system at once: what was logged survives the program.
  std::string reason;
  if (FLogFile.Append(FileText(line) + "\r\n", reason)) return true;
  // The operator's choice stands: the next start tries the file again.
  emit logFileFailed(QString::fromStdString(FLogFile.Path()));
  // Not in the middle of handing over a command's lines: the box gets them all first.
  QMetaObject::invokeMethod(
      this,
      [this, reason] {
        ShowWarning(QStringLiteral("Не удалось записать обмен в файл:\r\n") +
                        QString::fromStdString(reason),
                    this);
      },
      Qt::QueuedConnection);
  return false;
}

bool TerminalWindow::OpenLogFile(const QString& path, QString& error) {
  std::string reason;
  LineAppender probe;
  // The file written so far stays until the new one opens.
  if (!probe.Open(path.toStdString(), reason)) {
    error = QString::fromStdString(reason);
    return false;
  }
  probe.Close();
  if (!FLogFile.Open(path.toStdString(), reason)) {
    error = QString::fromStdString(reason);
    return false;
  }
  FHeaderDue = true;
  QMetaObject::invokeMethod(
      this, [this] { WriteDueHeader(); }, Qt::QueuedConnection);
  return true;
}

void TerminalWindow::CloseLogFile() {
  FLogFile.Close();
  FHeaderDue = false;
}

void TerminalWindow::SetLogFileQuery(LogFileQuery query) { FLogFileQuery = std::move(query); }

bool TerminalWindow::SetLogging(bool on) {
  if (!on) {
    if (FLogFile.IsOpen()) {
      CloseLogFile();
      emit logFileChanged(QString());
    }
    return false;
  }
  const QString last = QString::fromStdString(FLogFile.Path());
  QString path;
  if (FLogFileQuery) {
    path = FLogFileQuery(last);
  } else {
    path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Записывать обмен в файл"), FileDialogStart(last),
        QStringLiteral("Файлы логов (*.txt)"), nullptr, QFileDialog::DontConfirmOverwrite);
  }
  if (path.isEmpty()) return FLogFile.IsOpen();
  QString error;
  if (!OpenLogFile(path, error)) {
    ShowWarning(QStringLiteral("Не удалось открыть файл для записи обмена:\r\n") + error, this);
    return FLogFile.IsOpen();
  }
  emit logFileChanged(path);
  // The operator hears at once whether the file takes lines.
  return WriteDueHeader();
}

// The text is narrowed and widened back; any character lost on the way makes the two differ. The
// command is filled in even when a check fails, so callers must go by the returned message, where
// empty means accepted.
QString TerminalWindow::CheckTypedCommand(const QString& text, std::string& command) {
  command = Narrow(text);
  if (Wide(command) != text)
    return QStringLiteral("Текст содержит символы, которых нет в кодировке Windows-1251");
  std::string why;
  if (!CommandFrameable(command, why)) return Wide(why);
  return QString();
}

void TerminalWindow::AskRequest() {
  if (FCommandRuns) return;  // a command has the line
  RequestBook book = LoadRequestBook();
  RequestDialog dialog(
      [](const QString& text) {
        std::string command;
        return CheckTypedCommand(text, command);
      },
      book, this);
  const bool accepted = dialog.exec() == QDialog::Accepted && !FCommandRuns;
  std::string command;
  const bool sent = accepted && CheckTypedCommand(dialog.CommandText(), command).isEmpty();
  // The saved ones changed in the dialog are kept whether or not anything is sent.
  if (sent) book.Sent(TypedRequest{dialog.Address(), dialog.CommandText()});
  SaveRequestBook(book);
  if (!sent) return;
  emit requestTyped(dialog.Address(),
                    QByteArray(command.data(), static_cast<qsizetype>(command.size())));
}

void TerminalWindow::SetSaveFileQuery(SaveFileQuery query) { FSaveQuery = std::move(query); }

bool TerminalWindow::SaveToFile(const QString& path, QString& error) const {
  QByteArray bytes;
  if (FHasLines) {
    for (QTextBlock b = FLogBox->document()->begin(); b.isValid(); b = b.next()) {
      const std::string line = FileText(Narrow(b.text()));
      bytes.append(line.data(), static_cast<qsizetype>(line.size()));
      bytes.append("\r\n", 2);
    }
  }
  return SaveFileWhole(path, bytes, error);
}

QString TerminalWindow::AskSaveFile() {
  if (FSaveQuery) return FSaveQuery(FLastSaveName);
  if (!FSaveDialog) {
    FSaveDialog = new QFileDialog(this);
    FSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    FSaveDialog->setFileMode(QFileDialog::AnyFile);
    FSaveDialog->setDefaultSuffix(QStringLiteral("txt"));
    FSaveDialog->setNameFilter(QStringLiteral("Файлы логов (*.txt)"));
    FSaveDialog->setDirectory(FileDialogStart(QString()));
  }
  if (!FLastSaveName.isEmpty()) FSaveDialog->selectFile(FLastSaveName);
  if (FSaveDialog->exec() != QDialog::Accepted) return {};
  return FSaveDialog->selectedFiles().value(0);
}

void TerminalWindow::UpdateMenu() {
  FCopyAction->setEnabled(FLogBox->textCursor().hasSelection());
  FSaveAction->setEnabled(FHasLines);
  FSelectAllAction->setEnabled(FHasLines);
  FClearAction->setEnabled(FHasLines);
  FSendAction->setEnabled(!FCommandRuns);
}

void TerminalWindow::Copy() {
  QString text = FLogBox->textCursor().selectedText();
  // Qt marks line breaks in selected text with U+2029, which other programs may not show as a new
  // line.
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  CopyToClipboard(text);
}

void TerminalWindow::Save() {
  const QString path = AskSaveFile();
  if (path.isEmpty()) return;
  // Remembered before the write, so after a failed save the same name is offered again.
  FLastSaveName = path;
  QString error;
  if (!SaveToFile(path, error))
    ShowWarning(QStringLiteral("Не удалось сохранить лог в файл:\r\n") + error, this);
}

void TerminalWindow::SelectAll() { FLogBox->selectAll(); }

void TerminalWindow::Clear() {
  FLogBox->clear();
  FHasLines = false;
  FDroppedLines = 0;
  FCounts = ExchangeCounts();
  ShowCounts();
  MonitorCountsChanged({});
}

void TerminalWindow::ShowSearch() { FFind->Open(); }

void TerminalWindow::FindNext() { FFind->FindNext(); }

void TerminalWindow::FindPrevious() { FFind->FindPrevious(); }

void TerminalWindow::Present() {
  show();
  raise();
  activateWindow();
}

void TerminalWindow::RestoreView() {
  QScrollBar* bar = FLogBox->verticalScrollBar();
  bar->setValue(FFollowing ? bar->maximum() : FHiddenAt);
}

void TerminalWindow::hideEvent(QHideEvent* event) {
  FHiddenAt = FLogBox->verticalScrollBar()->value();
  QWidget::hideEvent(event);
}

void TerminalWindow::showEvent(QShowEvent* event) {
  HandOverHeld();  // shown while lines are held: they are due now
  // Once the box has laid out what came meanwhile.
  QMetaObject::invokeMethod(this, &TerminalWindow::RestoreView, Qt::QueuedConnection);
  if (!FPlaced && parentWidget()) {
    QRect frame = frameGeometry();
    frame.moveCenter(parentWidget()->window()->frameGeometry().center());
    move(frame.topLeft());
    FPlaced = true;
  }
  QWidget::showEvent(event);
}

void CopyToClipboard(const QString& text) {
  if (text.isEmpty()) return;
  QGuiApplication::clipboard()->setText(text);
}

// The log is handed the window as a LineSink, the interface through which AppendLine and AddCounts
// are called.
void AttachTerminal(ExchangeLog& log, TerminalWindow& term) {
  log.SetTerminalLines(&term.AsLineSink());
}
