// The configuration grid's view: it opens a cell's editor once the cell becomes current.
#pragma once

#include <QColor>
#include <QTableView>

// A table view that opens the editor of a cell once it becomes
// current, and lets the window end or drop the edit in progress. Disabled while a command runs, it
// looks as it does enabled, its header too, and neither is painted again for it: a read's start and
// end would otherwise repaint every cell.
class ParamView : public QTableView {
  Q_OBJECT

 public:
  explicit ParamView(QWidget* parent = nullptr);

  // Gives the header its captions, widths and alignment; call after setModel.
  void SetupColumns();
  bool IsEditing() const { return state() == EditingState; }
  // Accepts the open editor's text into its cell and closes it.
  void EndEdit();
  // Closes the open editor; the cell keeps its text.
  void CancelEdit();
  // The colour of a marked cell's frame.
  static QColor MarkFrameColor();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // Enter opens the current cell's editor again once an edit has ended.
  void keyPressEvent(QKeyEvent* event) override;
  // A marked cell (kMarkedRole) gets a frame, which stays visible when the cell is selected and
  // the selection's colour hides the mark's background.
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* OpenEditor() const;
};
