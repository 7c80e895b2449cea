// In-cell editors of the configuration grid and the keys that step through it.
#include "ui/CellEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include "ui/ParamModel.h"

namespace {

const char* const kRowProperty = "parmitRow";
const char* const kColumnProperty = "parmitColumn";

const ParamModel* ModelOf(const QModelIndex& index) {
  return qobject_cast<const ParamModel*>(index.model());
}

QAbstractItemView* ViewOf(QWidget* editor) {
  for (QWidget* w = editor->parentWidget(); w; w = w->parentWidget())
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view;
  return nullptr;
}

}  // namespace

QWidget* CellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                  const QModelIndex& index) const {
  const ParamModel* model = ModelOf(index);
  if (!model || !model->CanEdit(index.row(), index.column())) return nullptr;
  QWidget* editor = nullptr;
  switch (model->Row(index.row()).Kind) {
    case ekText: {
      auto* edit = new QLineEdit(parent);
      edit->setFrame(false);
      editor = edit;
      break;
    }
    case ekList: {
      auto* list = new QComboBox(parent);
      list->setEditable(false);
      list->addItems(model->ListItems(index.row()));
      editor = list;
      break;
    }
    case ekNone:
      return nullptr;
  }
  editor->setProperty(kRowProperty, index.row());
  editor->setProperty(kColumnProperty, index.column());
  editor->setToolTip(index.data(Qt::ToolTipRole).toString());  // a mark's note
  return editor;
}

void CellEditor::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = index.data(Qt::EditRole).toString();
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    int match = -1;
    for (int i = 0; i < list->count() && match < 0; ++i)
      if (list->itemText(i).compare(text, Qt::CaseInsensitive) == 0) match = i;
    list->setCurrentIndex(match);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(text);
    // Typing replaces the old value.
    edit->selectAll();
  }
}

void CellEditor::setModelData(QWidget* editor, QAbstractItemModel* model,
                              const QModelIndex& index) const {
  QString text;
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    // A cell showing what the device reported ("Ошибка", RAW(7), "недоступно") opens a list with
    // nothing chosen: ending the edit without a choice keeps the cell, not an empty text.
    if (list->currentIndex() < 0) return;
    text = list->currentText();
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor))
    text = edit->text().left(kMaxText);
  else
    return;
  if (text != index.data(Qt::EditRole).toString()) model->setData(index, text, Qt::EditRole);
}

void CellEditor::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  QRect bounds = option.rect;
  // Reach the column's right border even when the proposed rectangle falls short.
  if (const auto* table = qobject_cast<const QTableView*>(option.widget)) {
    const QHeaderView* header = table->horizontalHeader();
    bounds.setRight(header->sectionViewportPosition(index.column()) +
                    header->sectionSize(index.column()) - 1);
  }
  // Inside a marked cell's frame, which stays in view around it.
  if (index.data(kMarkedRole).toBool()) bounds.adjust(2, 2, -2, -2);
  editor->setGeometry(bounds);
}

bool CellEditor::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QWidget*>(object);
  if (editor && event->type() == QEvent::KeyPress &&
      EditorKeyDown(editor, static_cast<QKeyEvent*>(event))) {
    // An ignored key travels on to the parents, the grid among them.
    event->accept();
    return true;
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

bool CellEditor::EditorKeyDown(QWidget* editor, QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit commitData(editor);
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      return true;
    case Qt::Key_Escape:
      emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      break;
    default:
      return false;
  }

  const auto* list = qobject_cast<QComboBox*>(editor);
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                     QGuiApplication::mouseButtons() == Qt::NoButton;
  if (!plain || (list && list->view()->isVisible())) {
    // The key stays with the editor (Alt+Down opens a list); the grid must not
    // see it, or it would move the current cell under the open editor.
    static_cast<QObject*>(editor)->event(key);
    return true;
  }

  QAbstractItemView* view = ViewOf(editor);
  if (!view || !view->model()) return true;
  const int row = editor->property(kRowProperty).toInt() + (key->key() == Qt::Key_Up ? -1 : 1);
  const int column = editor->property(kColumnProperty).toInt();
  // No row to move to: the editor stays open with its text.
  if (row < 0 || row >= view->model()->rowCount()) return true;

  emit commitData(editor);
  emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  // Posted like the key it stands for: the grid moves after this handler is done,
  // and the new cell opens its own editor when it may be edited.
  QPointer<QAbstractItemView> target(view);
  QPersistentModelIndex cell(view->model()->index(row, column));
  QMetaObject::invokeMethod(
      view,
      [target, cell] {
        if (target && cell.isValid()) target->setCurrentIndex(cell);
      },
      Qt::QueuedConnection);
  return true;
}
