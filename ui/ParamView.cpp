// The configuration grid's view.
#include "ui/ParamView.h"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>

#include "ui/ParamModel.h"

ParamView::ParamView(QWidget* parent) : QTableView(parent) {
  setShowGrid(true);
  setSelectionBehavior(SelectItems);
  setSelectionMode(SingleSelection);
  setTabKeyNavigation(false);
  // The editor opens from currentChanged (queued); a click on the current cell, F2, Enter (see
  // keyPressEvent) or typing opens it again after it was closed, and what is typed replaces the
  // cell's text.
  setEditTriggers(SelectedClicked | EditKeyPressed | AnyKeyPressed);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(22);
  verticalHeader()->setMinimumSectionSize(22);
  horizontalHeader()->setFixedHeight(17);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  // Disabled is drawn as enabled is, so that nothing needs painting when only that changes.
  QPalette same = palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    same.setColor(QPalette::Disabled, r, same.color(QPalette::Active, r));
  }
  setPalette(same);
  viewport()->installEventFilter(this);
  // The header takes the palette too.
  horizontalHeader()->installEventFilter(this);
  horizontalHeader()->viewport()->installEventFilter(this);
}

void ParamView::changeEvent(QEvent* event) {
  if (event->type() != QEvent::EnabledChange) return QTableView::changeEvent(event);
  // What QWidget does for it but the repaint: assistive technology hears of the change.
  QAccessible::State disabled;
  disabled.disabled = true;
  QAccessibleStateChangeEvent changed(this, disabled);
  QAccessible::updateAccessibility(&changed);
}

bool ParamView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::EnabledChange) return QTableView::eventFilter(watched, event);
  // The cells and the captions would be painted again for it.
  if (watched == viewport() || watched == horizontalHeader()->viewport()) return true;
  if (watched != horizontalHeader()) return QTableView::eventFilter(watched, event);
  QAccessible::State disabled;
  disabled.disabled = true;
  QAccessibleStateChangeEvent changed(watched, disabled);
  QAccessible::updateAccessibility(&changed);
  return true;
}

void ParamView::SetupColumns() {
  QHeaderView* header = horizontalHeader();
  header->setMinimumSectionSize(20);
  // Column 0 takes up every change of the grid's width; the hose columns keep theirs.
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(1, QHeaderView::Interactive);
  header->setSectionResizeMode(2, QHeaderView::Interactive);
  header->resizeSection(0, 395);
  header->resizeSection(1, 100);
  header->resizeSection(2, 100);
  header->setStretchLastSection(false);
}

void ParamView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (!current.isValid()) return;
  // Posted, so that the focus change and any edit it ended are over first.
  QPersistentModelIndex cell(current);
  QPointer<ParamView> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, cell] {
        if (self && cell.isValid() && cell == self->currentIndex() && !self->IsEditing() &&
            (cell.flags() & Qt::ItemIsEditable))
          self->edit(cell);
      },
      Qt::QueuedConnection);
}

void ParamView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const QModelIndex cell = currentIndex();
  if (enter && !IsEditing() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      cell.isValid() && (cell.flags() & Qt::ItemIsEditable)) {
    edit(cell);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void ParamView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  if (!model()) return;
  QPainter painter(viewport());
  painter.setPen(QPen(MarkFrameColor(), 2));
  painter.setBrush(Qt::NoBrush);
  for (int row = 0; row < model()->rowCount(); ++row) {
    for (int column = 0; column < model()->columnCount(); ++column) {
      const QModelIndex cell = model()->index(row, column);
      if (!cell.data(kMarkedRole).toBool()) continue;
      const QRect r = visualRect(cell);
      if (r.intersects(event->rect())) painter.drawRect(r.adjusted(1, 1, -1, -1));
    }
  }
}

QColor ParamView::MarkFrameColor() { return QColor(214, 120, 0); }

QWidget* ParamView::OpenEditor() const {
  return IsEditing() ? indexWidget(currentIndex()) : nullptr;
}

void ParamView::EndEdit() {
  if (QWidget* editor = OpenEditor()) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void ParamView::CancelEdit() {
  if (QWidget* editor = OpenEditor()) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}
