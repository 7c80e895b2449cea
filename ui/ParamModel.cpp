// The configuration grid's rows: settings by hose, the passes to and from the device.
#include "ui/ParamModel.h"

#include <QColor>
#include <QFont>
#include <algorithm>

#include "model/EditChecks.h"
#include "ui/WideText.h"

namespace {

// Columns 1 and 2 give hoses 0 and 1. The caption column would give -1, so callers test
// IsHoseColumn before using the result as a subscript.
int HoseOf(int column) { return column - 1; }
bool IsHoseColumn(int column) { return column == 1 || column == 2; }

}  // namespace

// The position in this list is the mode's number.
QStringList ModeNames() { return {Wide(ModeName(0)), Wide(ModeName(1))}; }

ParamModel::ParamModel(const ParamDescriptors& params, QObject* parent)
    : QAbstractTableModel(parent), FParams(params) {
  FRows.resize(static_cast<std::size_t>(FParams.Count() + kFixedRows));
  FMarks.resize(FRows.size());
  for (int row = 0; row < static_cast<int>(FRows.size()); ++row) InitRow(row);
  FReported = FRead = {EmptyHose(), EmptyHose()};
}

Hose ParamModel::EmptyHose() const {
  Hose hose;
  hose.Values.resize(static_cast<std::size_t>(FParams.Count()));
  for (int k = 0; k < FParams.Count(); ++k)
    SetParamValue(hose.Values[static_cast<std::size_t>(k)], FParams.Param(k).Code(), std::string());
  return hose;
}

void ParamModel::InitRow(int row) {
  RowData& r = FRows[static_cast<std::size_t>(row)];
  r.Text = {};
  r.Saved = {};
  r.Index = row - kFixedRows;
  switch (r.Index) {
    case kAddrIndex:
      r.Kind = ekText;
      break;
    case kModeIndex:
      r.Kind = ekList;
      break;
    case kCounterIndex:
      r.Kind = ekNone;
      break;
    default:
      r.Kind = dynamic_cast<const ListParamDescriptor*>(&FParams.Param(r.Index)) ? ekList : ekText;
  }
}

int ParamModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gets none.
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int ParamModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ParamModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const RowData& r = Row(index.row());
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (IsHoseColumn(column)) return r.Text[static_cast<std::size_t>(HoseOf(column))];
      return Wide(RowCaption(FParams, r.Index));
    case Qt::FontRole:
      if (IsChanged(index.row(), column)) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::TextAlignmentRole:
      return column == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case Qt::BackgroundRole:
      return IsMarked(index.row(), column) ? QVariant(QColor(255, 228, 150)) : QVariant();
    case kMarkedRole:
      return IsMarked(index.row(), column);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
      if (IsMarked(index.row(), column))
        return FMarks[static_cast<std::size_t>(index.row())]
                     [static_cast<std::size_t>(HoseOf(column))];
      return {};
    default:
      return {};
  }
}

QVariant ParamModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal)
    return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole) {
    switch (section) {
      case 0:
        return QStringLiteral("Параметр");
      case 1:
        return QStringLiteral("Рукав 1");
      case 2:
        return QStringLiteral("Рукав 2");
      default:
        return {};
    }
  }
  if (role == Qt::TextAlignmentRole)
    return section == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
  return {};
}

// Compares with the text last read or committed, so typing the old value back removes the change.
bool ParamModel::IsChanged(int row, int column) const {
  if (!IsHoseColumn(column)) return false;
  const RowData& r = Row(row);
  const auto hose = static_cast<std::size_t>(HoseOf(column));
  return r.Text[hose] != r.Saved[hose];
}

bool ParamModel::HasChanges() const {
  return std::any_of(FRows.begin(), FRows.end(),
                     [](const RowData& r) { return r.Text != r.Saved; });
}

// The one rule for editing, shared by flags, setData and ApplyFile. A cell showing the no-value
// text is closed even in an editable row, so neither the operator nor a file can put a value
// there.
bool ParamModel::CanEdit(int row, int column) const {
  if (!IsHoseColumn(column) || row < 0 || row >= rowCount()) return false;
  const RowData& r = Row(row);
  return r.Kind != ekNone &&
         r.Text[static_cast<std::size_t>(HoseOf(column))] != Wide(NoValueText());
}

Qt::ItemFlags ParamModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (CanEdit(index.row(), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

// Changes Text and leaves Saved, which is what makes the cell count as changed. The value is not
// checked here; that waits for CollectEdits or CollectConfig.
bool ParamModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !CanEdit(index.row(), index.column()))
    return false;
  QString& text = FRows[static_cast<std::size_t>(index.row())]
                      .Text[static_cast<std::size_t>(HoseOf(index.column()))];
  const QString typed = value.toString();
  // An unchanged text is accepted, but no view is told to repaint.
  if (typed == text) return true;
  text = typed;
  EmitRowChanged(index.row());
  return true;
}

QStringList ParamModel::ListItems(int row) const {
  const RowData& r = Row(row);
  if (r.Kind != ekList) return {};
  if (r.Index == kModeIndex) return ModeNames();
  QStringList items;
  if (const auto* list = dynamic_cast<const ListParamDescriptor*>(&FParams.Param(r.Index)))
    for (const std::string& name : list->Items()) items << Wide(name);
  return items;
}

// An edit alters the text and its bold face but no mark, so the background and tooltip roles are
// left out.
void ParamModel::EmitRowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, columnCount() - 1),
                   {Qt::DisplayRole, Qt::EditRole, Qt::FontRole});
}

void ParamModel::EmitAllChanged() {
  // Without a role list the signal covers every role, marks included. An empty model has no valid
  // corner indexes to send.
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ParamModel::FillTree(const std::array<Hose, 2>& hoses) {
  FReported = FRead = hoses;
  // A read that gives what the grid shows changes nothing to paint.
  int first = -1;
  int last = -1;
  for (int row = 0; row < rowCount(); ++row) {
    RowData& r = FRows[static_cast<std::size_t>(row)];
    std::array<QString, 2> text;
    for (std::size_t h = 0; h < 2; ++h) text[h] = Wide(CellText(FParams, hoses[h], r.Index));
    auto& marks = FMarks[static_cast<std::size_t>(row)];
    if (text == r.Text && text == r.Saved && marks == std::array<QString, 2>{}) continue;
    r.Text = r.Saved = text;
    marks = {};
    if (first < 0) first = row;
    last = row;
  }
  if (first >= 0) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void ParamModel::Clear() {
  for (auto& marks : FMarks) marks = {};
  for (RowData& r : FRows) r.Text = r.Saved = {};
  FReported = FRead = {EmptyHose(), EmptyHose()};
  EmitAllChanged();
}

QString ParamModel::SavedHoses(std::array<Hose, 2>& hoses) const {
  hoses = {EmptyHose(), EmptyHose()};
  for (const RowData& r : FRows) {
    for (int hose = 0; hose < 2; ++hose) {
      const auto h = static_cast<std::size_t>(hose);
      const std::string text = Narrow(r.Saved[h]);
      if (r.Index == kCounterIndex)
        hoses[h].Counter = text;
      else if (r.Index >= 0 && text == NotAvailableText())
        hoses[h].Values.at(static_cast<std::size_t>(r.Index)).Value = text;
      else if (const std::string error = KeepCell(FParams, r.Index, text, FRead[h], hoses[h], hose);
               !error.empty())
        return Wide(error);
    }
  }
  return {};
}

QString ParamModel::PlanEdits(const QString& idText, WritePlan& plan) const {
  std::uint32_t id = 0;
  std::string error = CheckId(Narrow(idText), id);
  if (!error.empty()) return Wide(error);
  std::array<Hose, 2> before;
  if (const QString bad = SavedHoses(before); !bad.isEmpty()) return bad;
  std::array<Hose, 2> after = before;
  std::vector<CellWrite> changed;
  for (int row = 0; row < rowCount(); ++row) {
    const RowData& r = Row(row);
    for (int hose = 0; hose < 2; ++hose) {
      if (!IsChanged(row, hose + 1)) continue;
      const auto h = static_cast<std::size_t>(hose);
      error = CheckCell(FParams, r.Index, Narrow(r.Text[h]), after[h], hose);
      if (!error.empty()) return Wide(error);
      changed.push_back({r.Index, hose});
    }
    if (r.Index == kAddrIndex) {
      error = CheckAddrPair(after[0].Addr, after[1].Addr);
      if (!error.empty()) return Wide(error);
    }
  }
  plan = PlanWrite(FParams, id, before, after, std::move(changed));
  return {};
}

void ParamModel::CommitRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  RowData& r = FRows[static_cast<std::size_t>(row)];
  if (r.Saved == r.Text) return;
  r.Saved = r.Text;
  EmitRowChanged(row);
}

// Commits one hose alone, so the other hose of the row can keep its change. With Saved "5" and
// Text "7", Saved becomes "7" and the bold face goes. Out-of-range arguments are ignored.
void ParamModel::CommitCell(int row, int hose) {
  if (row < 0 || row >= rowCount() || hose < 0 || hose > 1) return;
  RowData& r = FRows[static_cast<std::size_t>(row)];
  const auto h = static_cast<std::size_t>(hose);
  if (r.Saved[h] == r.Text[h]) return;
  r.Saved[h] = r.Text[h];
  EmitRowChanged(row);
}

// A mark is its tooltip text; an empty string means there is none.
bool ParamModel::IsMarked(int row, int column) const {
  if (!IsHoseColumn(column) || row < 0 || row >= rowCount()) return false;
  return !FMarks[static_cast<std::size_t>(row)][static_cast<std::size_t>(HoseOf(column))].isEmpty();
}

void ParamModel::CommitWritten(const WritePlan& plan, const std::vector<CellWrite>& account,
                               const std::vector<CellDiff>& unstored, bool checked) {
  for (const CellWrite& cell : account) {
    const int row = cell.Index + kFixedRows;
    if (cell.State != WriteState::Acknowledged || row < 0 || row >= rowCount() || cell.Hose < 0 ||
        cell.Hose > 1)
      continue;
    const bool kept = std::none_of(unstored.begin(), unstored.end(), [&](const CellDiff& d) {
      return d.Index == cell.Index && d.Hose == cell.Hose;
    });
    const auto written = std::find_if(plan.Cells.begin(), plan.Cells.end(), [&](const auto& c) {
      return c.Index == cell.Index && c.Hose == cell.Hose;
    });
    if (!kept || written == plan.Cells.end()) continue;
    RowData& r = FRows[static_cast<std::size_t>(row)];
    const auto h = static_cast<std::size_t>(cell.Hose);
    r.Text[h] = r.Saved[h] = Wide(written->After);
    EmitRowChanged(row);
  }
  if (checked) SetMarks(unstored, MarkKind::Unstored);
}

// Replaces all marks, so an empty list clears them. Differences outside the grid are skipped.
void ParamModel::SetMarks(const std::vector<CellDiff>& diffs, MarkKind kind) {
  for (auto& marks : FMarks) marks = {};
  for (const CellDiff& d : diffs) {
    const int row = d.Index + kFixedRows;
    if (row < 0 || row >= rowCount() || d.Hose < 0 || d.Hose > 1) continue;
    const auto h = static_cast<std::size_t>(d.Hose);
    // The file case quotes Saved, not Text, since an edit not yet written is not in the device. A
    // file's "7" against a saved "5" gives "В файле: 7 / В устройстве: 5". Both values go into one
    // arg() call, so a percent sign in the first is not taken for a placeholder.
    FMarks[static_cast<std::size_t>(row)][h] =
        kind == MarkKind::File
            ? QStringLiteral("В файле: %1 / В устройстве: %2").arg(Wide(d.Other), Row(row).Saved[h])
            : QStringLiteral("Записано: %1 / В устройстве: %2").arg(Wide(d.Shown), Wide(d.Other));
  }
  EmitAllChanged();
}

int ParamModel::ApplyFile(const ConfigFile& file) {
  for (auto& marks : FMarks) marks = {};
  int changed = 0;
  for (int row = 0; row < rowCount(); ++row) {
    RowData& r = FRows[static_cast<std::size_t>(row)];
    for (int hose = 0; hose < 2; ++hose) {
      const auto h = static_cast<std::size_t>(hose);
      const Hose& from = file.Hoses[h];
      // The counter is the device's reading, not an edit; a file only fills an empty grid.
      if (r.Index == kCounterIndex) {
        if (r.Text[h].isEmpty()) r.Text[h] = r.Saved[h] = Wide(from.Counter);
        continue;
      }
      if (r.Index >= 0 && !file.Given[h].at(static_cast<std::size_t>(r.Index))) continue;
      if (!CanEdit(row, hose + 1)) continue;
      const QString text = Wide(CellText(FParams, from, r.Index));
      if (text == r.Text[h]) continue;
      r.Text[h] = text;
      // What the file holds for a mode or a value stands behind its text as the grid's does.
      if (r.Index == kModeIndex) FReported[h].Mode = from.Mode;
      if (r.Index >= 0)
        FReported[h].Values.at(static_cast<std::size_t>(r.Index)) =
            from.Values.at(static_cast<std::size_t>(r.Index));
      ++changed;
    }
  }
  EmitAllChanged();
  return changed;
}

QString ParamModel::CollectConfig(ConfigFile& config) const {
  ConfigFile out;
  for (int hose = 0; hose < 2; ++hose) {
    const auto h = static_cast<std::size_t>(hose);
    out.Hoses[h].Values = EmptyHose().Values;
    out.Given[h].assign(out.Hoses[h].Values.size(), true);
  }
  for (const RowData& r : FRows) {
    for (std::size_t h = 0; h < 2; ++h) {
      Hose& rk = out.Hoses[h];
      const std::string text = Narrow(r.Text[h]);
      if (r.Index == kCounterIndex) {
        rk.Counter = text;
      } else if (r.Index >= 0 && text == NotAvailableText()) {
        rk.Values.at(static_cast<std::size_t>(r.Index)).Value = text;
      } else if (std::string error =
                     KeepCell(FParams, r.Index, text, FReported[h], rk, static_cast<int>(h));
                 !error.empty()) {
        return Wide(error);
      }
    }
    if (r.Index == kAddrIndex) {
      const std::string error = CheckAddrPair(out.Hoses[0].Addr, out.Hoses[1].Addr);
      if (!error.empty()) return Wide(error);
    }
  }
  config = std::move(out);
  return {};
}

ParamModel::Texts ParamModel::ShownTexts() const {
  Texts texts;
  for (const RowData& r : FRows) texts.Cells.push_back(r.Text);
  texts.Reported = FReported;
  return texts;
}

int ParamModel::ApplyTexts(const Texts& texts) {
  int changed = 0;
  for (int row = 0; row < rowCount() && row < static_cast<int>(texts.Cells.size()); ++row) {
    RowData& r = FRows[static_cast<std::size_t>(row)];
    if (r.Index == kCounterIndex) continue;
    for (int hose = 0; hose < 2; ++hose) {
      const auto h = static_cast<std::size_t>(hose);
      const QString& text = texts.Cells[static_cast<std::size_t>(row)][h];
      const std::string narrow = Narrow(text);
      if (text == r.Text[h] || !CanEdit(row, hose + 1)) continue;
      if (r.Index >= 0 && IsNotWrittenText(narrow)) continue;
      // A state the device reported: kept for saving, never an edit to write.
      Hose probe = EmptyHose();
      if (narrow == CellText(FParams, texts.Reported[h], r.Index) &&
          !CheckCell(FParams, r.Index, narrow, probe, hose).empty())
        continue;
      r.Text[h] = text;
      ++changed;
    }
  }
  if (changed > 0) EmitAllChanged();
  return changed;
}
