// Terminal window: shows the exchange log's lines live; copy, save, select all, clear.
#include "ui/TerminalWindow.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "link/Channel.h"
#include "ui/Dialogs.h"
#include "ui/FileSave.h"
#include "ui/WideText.h"

TerminalWindow::TerminalWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint) {
  setObjectName(QStringLiteral("Terminal"));
  setWindowTitle(QStringLiteral("Терминал"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(426, 286);

  mLog = new QPlainTextEdit(this);
  mLog->setObjectName(QStringLiteral("mLog"));
  mLog->setReadOnly(true);
  mLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  mLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  mLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Nothing is ever undone here, and an undo record per appended line would grow without end.
  mLog->setUndoRedoEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mLog);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  miCopy = PopupMenu1->addAction(QStringLiteral("Копировать"), this, &TerminalWindow::miCopyClick);
  miCopy->setObjectName(QStringLiteral("miCopy"));
  miSave = PopupMenu1->addAction(QStringLiteral("Сохранить в файл..."), this,
                                 &TerminalWindow::miSaveClick);
  miSave->setObjectName(QStringLiteral("miSave"));
  PopupMenu1->addSeparator();
  miSel = PopupMenu1->addAction(QStringLiteral("Выделить все"), this, &TerminalWindow::miSelClick);
  miSel->setObjectName(QStringLiteral("miSel"));
  PopupMenu1->addSeparator();
  miClear = PopupMenu1->addAction(QStringLiteral("Очистить"), this, &TerminalWindow::miClearClick);
  miClear->setObjectName(QStringLiteral("miClear"));
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TerminalWindow::PopupMenu1Popup);

  mLog->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(mLog, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(mLog->viewport()->mapToGlobal(pos)); });
}

TerminalWindow::~TerminalWindow() = default;

void TerminalWindow::AppendLine(const std::string& line) {
  if (FHolding)
    FHeld << Wide(line);
  else
    AppendToBox({Wide(line)});
}

void TerminalWindow::HoldLines() { FHolding = true; }

void TerminalWindow::ReleaseLines() {
  FHolding = false;
  HandOverHeld();
}

void TerminalWindow::HandOverHeld() {
  if (FHeld.isEmpty()) return;
  AppendToBox(FHeld);
  FHeld.clear();
}

void TerminalWindow::AppendToBox(const QStringList& lines) {
  // Each line break becomes a block boundary of its own.
  const QString text = lines.join(QLatin1Char('\n'));
  QTextDocument* doc = mLog->document();
  if (FHasLines && doc->isEmpty()) {
    // The only line so far is empty; appendPlainText would write into it
    // instead of after it.
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
  } else {
    // One edit: lays out only the new blocks, and follows the end when the view is there.
    mLog->appendPlainText(text);
  }
  FHasLines = true;
}

void TerminalWindow::SetSaveFileQuery(SaveFileQuery query) { FSaveQuery = std::move(query); }

bool TerminalWindow::SaveToFile(const QString& path, QString& error) const {
  QByteArray bytes;
  if (FHasLines) {
    for (QTextBlock b = mLog->document()->begin(); b.isValid(); b = b.next()) {
      const std::string line = Narrow(b.text());
      bytes.append(line.data(), static_cast<qsizetype>(line.size()));
      bytes.append("\r\n", 2);
    }
  }
  // A file that may be written in a folder that may not keeps working.
  return SaveFileWhole(path, bytes, true, error);
}

QString TerminalWindow::AskSaveFile() {
  if (FSaveQuery) return FSaveQuery(FLastSaveName);
  if (!SaveDialog1) {
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
    SaveDialog1->setNameFilter(QStringLiteral("Файлы логов (*.txt)"));
  }
  if (!FLastSaveName.isEmpty()) SaveDialog1->selectFile(FLastSaveName);
  if (SaveDialog1->exec() != QDialog::Accepted) return {};
  return SaveDialog1->selectedFiles().value(0);
}

void TerminalWindow::PopupMenu1Popup() {
  miCopy->setEnabled(mLog->textCursor().hasSelection());
  miSave->setEnabled(FHasLines);
  miSel->setEnabled(FHasLines);
  miClear->setEnabled(FHasLines);
}

void TerminalWindow::miCopyClick() {
  QString text = mLog->textCursor().selectedText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  CopyToClipboard(text);
}

void TerminalWindow::miSaveClick() {
  const QString path = AskSaveFile();
  if (path.isEmpty()) return;
  FLastSaveName = path;
  QString error;
  if (!SaveToFile(path, error))
    ShowWarning(QStringLiteral("Не удалось сохранить лог в файл:\r\n") + error, this);
}

void TerminalWindow::miSelClick() { mLog->selectAll(); }

void TerminalWindow::miClearClick() {
  mLog->clear();
  FHasLines = false;
}

void TerminalWindow::Present() {
  show();
  raise();
  activateWindow();
}

void TerminalWindow::showEvent(QShowEvent* event) {
  HandOverHeld();  // shown while lines are held: they are due now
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

void AttachTerminal(Channel& channel, TerminalWindow& term) { AttachTerminal(channel.Log(), term); }

void AttachTerminal(ExchangeLog& log, TerminalWindow& term) {
  log.SetTerminalLines(&term.AsLineSink());
}
