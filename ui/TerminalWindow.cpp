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
  setObjectName(QStringLiteral("terminalWindow"));
  setWindowTitle(QStringLiteral("Терминал"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(426, 286);

  FLogBox = new QPlainTextEdit(this);
  FLogBox->setObjectName(QStringLiteral("logBox"));
  FLogBox->setReadOnly(true);
  FLogBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FLogBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  FLogBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FLogBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Nothing is ever undone here, and an undo record per appended line would grow without end.
  FLogBox->setUndoRedoEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FLogBox);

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
  connect(FMenu, &QMenu::aboutToShow, this, &TerminalWindow::UpdateMenu);

  FLogBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FLogBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { FMenu->popup(FLogBox->viewport()->mapToGlobal(pos)); });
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
  QTextDocument* doc = FLogBox->document();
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
    FLogBox->appendPlainText(text);
  }
  FHasLines = true;
}

void TerminalWindow::SetSaveFileQuery(SaveFileQuery query) { FSaveQuery = std::move(query); }

bool TerminalWindow::SaveToFile(const QString& path, QString& error) const {
  QByteArray bytes;
  if (FHasLines) {
    for (QTextBlock b = FLogBox->document()->begin(); b.isValid(); b = b.next()) {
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
  if (!FSaveDialog) {
    FSaveDialog = new QFileDialog(this);
    FSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    FSaveDialog->setFileMode(QFileDialog::AnyFile);
    FSaveDialog->setDefaultSuffix(QStringLiteral("txt"));
    FSaveDialog->setNameFilter(QStringLiteral("Файлы логов (*.txt)"));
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
}

void TerminalWindow::Copy() {
  QString text = FLogBox->textCursor().selectedText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  CopyToClipboard(text);
}

void TerminalWindow::Save() {
  const QString path = AskSaveFile();
  if (path.isEmpty()) return;
  FLastSaveName = path;
  QString error;
  if (!SaveToFile(path, error))
    ShowWarning(QStringLiteral("Не удалось сохранить лог в файл:\r\n") + error, this);
}

void TerminalWindow::SelectAll() { FLogBox->selectAll(); }

void TerminalWindow::Clear() {
  FLogBox->clear();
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
