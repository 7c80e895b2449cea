// The configuration grid's table model: the rows of settings by hose and their edit marks.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "model/ConfigCompare.h"
#include "model/ConfigFile.h"
#include "model/EditChecks.h"
#include "model/WritePlan.h"

enum EditorKind : std::uint8_t { ekNone = 0, ekText = 1, ekList = 2 };

// True for a cell a comparison or a checked write marked (see ParamModel::SetMarks).
inline constexpr int kMarkedRole = Qt::UserRole + 1;

// What a mark says: a file that differs ("В файле: X / В устройстве: Y", Y the cell's saved
// text), or a write the device did not keep ("Записано: X / В устройстве: Y").
enum class MarkKind { File, Unstored };

// One grid row. Text is what the cells show (and edits land in); Saved is what
// the device last read or accepted, so Text != Saved marks a changed cell.
struct RowData {
  EditorKind Kind = ekNone;
  std::int32_t Index = 0;  // row - 3: -3 address, -2 mode, -1 counter, k descriptor k
  std::array<QString, 2> Text;
  std::array<QString, 2> Saved;
};

// The mode names in mode order: "отключен", "включен".
QStringList ModeNames();

// Rows of the grid: the device's configuration as texts, filled from a read and collected for a
// write; it holds no device. Columns: 0 caption, 1 hose 1, 2 hose 2.
class ParamModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kFixedRows = 3;
  static constexpr int kAddrIndex = kAddrRow;
  static constexpr int kModeIndex = kModeRow;
  static constexpr int kCounterIndex = kCounterRow;

  // One row per descriptor of params plus the three fixed rows; params outlives the model and
  // changes no more.
  explicit ParamModel(const ParamDescriptors& params, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Edits of columns 1-2; a text equal to the cell's is not stored.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  const RowData& Row(int row) const { return FRows.at(static_cast<std::size_t>(row)); }
  bool CanEdit(int row, int column) const;
  bool IsChanged(int row, int column) const;
  // Whether any cell is changed.
  bool HasChanges() const;
  // The choices of an ekList row: mode names or the descriptor's names.
  QStringList ListItems(int row) const;

  // Shows what a read gave; afterwards no cell is changed. Rows whose texts stay are not told
  // as changed.
  void FillTree(const std::array<Hose, 2>& hoses);
  // Every value cell empty and unchanged, no marks: as before the first read.
  void Clear();
  // The plan of writing the changed cells to the device named by idText: the ID and every changed
  // cell checked in grid order (the two addresses together once the address row is), the device's
  // values as the saved texts show them. Returns the first fault's message, or "" (plan then set;
  // without a changed cell it has none).
  QString PlanEdits(const QString& idText, WritePlan& plan) const;
  // Saved := Text for both hoses of the row.
  void CommitRow(int row);
  // Saved := Text for one hose (0 or 1) of the row.
  void CommitCell(int row, int hose);
  // After a write of plan the device acknowledged: each cell of account it acknowledged shows and
  // keeps the text written (as the device holds it: "007" written is "7"), but those it did not
  // keep, which after a checked write are marked; every other edit stays.
  void CommitWritten(const WritePlan& plan, const std::vector<CellWrite>& account,
                     const std::vector<CellDiff>& unstored, bool checked);

  // Marks the cells a comparison with a file or a checked write found different, each with a
  // note of both texts (MarkKind) as tooltip and accessible description. Replaces earlier marks;
  // FillTree clears them.
  void SetMarks(const std::vector<CellDiff>& diffs, MarkKind kind);
  bool IsMarked(int row, int column) const;
  // Takes a file's cells as edits: a cell the file gives a value and the operator could edit
  // shows the file's text (changed, when it differs from Saved); an empty counter cell shows the
  // file's counter, unchanged. Clears the marks. Returns how many cells took a new text.
  int ApplyFile(const ConfigFile& file);
  // The texts shown, as a configuration: checked as CollectEdits checks them, "недоступно" and
  // the counters kept as they stand, and a mode in error or a value outside its list kept as the
  // device (or the file opened) reported it. Returns "" or the first fault's message.
  QString CollectConfig(ConfigFile& config) const;

  // The texts shown and what stands behind them, to be taken again over another read.
  struct Texts {
    std::vector<std::array<QString, 2>> Cells;  // per row and hose
    std::array<Hose, 2> Reported;
  };
  Texts ShownTexts() const;
  // Takes texts as edits over what the grid now shows: each cell the operator could edit takes its
  // text, except a text that writes nothing ("---", "недоступно", empty) and a state the device
  // reported there ("Ошибка", RAW(N)), which is no value to write. Returns how many cells changed.
  int ApplyTexts(const Texts& texts);

 private:
  void InitRow(int row);
  void EmitRowChanged(int row);
  void EmitAllChanged();

  // A hose with every descriptor's value empty.
  Hose EmptyHose() const;

  const ParamDescriptors& FParams;
  std::vector<RowData> FRows;
  std::vector<std::array<QString, 2>> FMarks;  // per row and hose; empty: not marked
  // What the last read (or a file opened since) reported per hose, behind the texts it gave.
  std::array<Hose, 2> FReported;
  // What the last read reported, which a file opened over it does not change.
  std::array<Hose, 2> FRead;
  // The hoses as the saved texts show them.
  QString SavedHoses(std::array<Hose, 2>& hoses) const;
};
