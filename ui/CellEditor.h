// In-cell editors of the configuration grid and the keys that step through it.
#pragma once

#include <QStyledItemDelegate>

class QKeyEvent;

// Makes a line edit (ekText rows) or a choice-only combo box (ekList rows) for
// a cell of a ParamModel, and routes Enter, Escape, Up and Down.
class CellEditor : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // The longest text an edit takes into its cell.
  static constexpr int kMaxText = 1023;

  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  // True when the key was consumed here.
  bool EditorKeyDown(QWidget* editor, QKeyEvent* key);
};
