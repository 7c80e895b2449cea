// The plan of a write: its cells in send order with both values and the device's rules.
#include "model/WritePlan.h"

#include <algorithm>
#include <tuple>

#include "common/Cp1251.h"
#include "model/EditChecks.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::string U(const char* utf8) { return cp1251::FromUtf8(utf8); }

// The order the device takes a write in: both addresses first (everything after goes to the new
// ones), then per hose its mode (a hose switched on takes values after it) and its values.
bool SentBefore(const CellWrite& a, const CellWrite& b) {
  const auto key = [](const CellWrite& c) {
    return c.Index == kAddrRow ? std::tuple(0, c.Hose, 0) : std::tuple(1, c.Hose, c.Index);
  };
  return key(a) < key(b);
}

std::size_t Find(const WritePlan& plan, int index, int hose) {
  for (std::size_t row = 0; row < plan.Cells.size(); ++row)
    if (plan.Cells[row].Index == index && plan.Cells[row].Hose == hose) return row;
  return kNone;
}

// "\"Режим работы\" рукава 2".
std::string RowName(const PlannedCell& cell) {
  return "\"" + cell.Caption + "\"" + U(" рукава ") + std::to_string(cell.Hose + 1);
}

void JudgeValue(WritePlan& plan, std::size_t row) {
  PlannedCell& cell = plan.Cells[row];
  const auto h = static_cast<std::size_t>(cell.Hose);
  const auto k = static_cast<std::size_t>(cell.Index);
  const Hose& after = plan.After[h];
  if (k >= after.Values.size() || after.Values[k].Value.empty() ||
      after.Values[k].Value == NotAvailableText()) {
    cell.Writable = false;
    cell.Note = U("значение не задано");
    return;
  }
  // The device takes no parameter of a hose that is off when the value would reach it.
  const std::size_t mode = Find(plan, kModeRow, cell.Hose);
  const bool onBefore = plan.Before[h].Mode != 0;
  const bool onAfter = mode != kNone ? after.Mode != 0 : onBefore;
  if (!onAfter) {
    cell.Writable = false;
    cell.Note = HoseCaption(cell.Hose) +
                (onBefore ? U(" отключается этой записью") : U(" отключен")) +
                U(": устройство не принимает параметры отключенного рукава");
    return;
  }
  if (!onBefore) {
    cell.Needs.push_back(mode);
    cell.Note = HoseCaption(cell.Hose) +
                U(" включается этой записью: значение записывается только вместе со строкой ") +
                RowName(plan.Cells[mode]);
  }
}

void JudgeAddr(WritePlan& plan, std::size_t row) {
  PlannedCell& cell = plan.Cells[row];
  const auto h = static_cast<std::size_t>(cell.Hose);
  const int other = 1 - cell.Hose;
  const auto o = static_cast<std::size_t>(other);
  if (plan.After[h].Addr != plan.Before[o].Addr) return;
  const std::string taken = U("адрес ") + std::to_string(plan.After[h].Addr) +
                            U(" занят рукавом ") + std::to_string(other + 1);
  // Both hoses at one address would answer every request together.
  const std::size_t move = Find(plan, kAddrRow, other);
  if (move == kNone || plan.After[o].Addr == plan.Before[o].Addr) {
    cell.Writable = false;
    cell.Note = taken;
    return;
  }
  cell.Needs.push_back(move);
  cell.Note = taken + U(": записывается только вместе со строкой ") + RowName(plan.Cells[move]);
}

// A row that needs one that cannot be written cannot be written either.
void SpreadUnwritable(WritePlan& plan) {
  for (bool changed = true; changed;) {
    changed = false;
    for (PlannedCell& cell : plan.Cells) {
      if (!cell.Writable) continue;
      for (std::size_t need : cell.Needs) {
        if (plan.Cells[need].Writable) continue;
        cell.Writable = false;
        cell.Note = U("нужна строка ") + RowName(plan.Cells[need]) + U(", которая не записывается");
        changed = true;
        break;
      }
    }
  }
}

}  // namespace

std::string HoseCaption(int hose) { return U("Рукав ") + std::to_string(hose + 1); }

std::string NotWrittenText(const PlannedCell& cell) {
  return U("Не записано: ") + RowName(cell) + U(" — ") + cell.Note;
}

WritePlan PlanWrite(const ParamDescriptors& params, std::uint32_t id,
                    const std::array<Hose, 2>& before, const std::array<Hose, 2>& after,
                    std::vector<CellWrite> cells) {
  std::sort(cells.begin(), cells.end(), SentBefore);
  cells.erase(std::unique(cells.begin(), cells.end(),
                          [](const CellWrite& a, const CellWrite& b) {
                            return a.Index == b.Index && a.Hose == b.Hose;
                          }),
              cells.end());
  WritePlan plan;
  plan.Id = id;
  plan.Before = before;
  plan.After = before;
  for (const CellWrite& c : cells) {
    if (c.Hose < 0 || c.Hose > 1 || c.Index == kCounterRow || c.Index < kAddrRow ||
        c.Index >= params.Count())
      continue;  // the counter is no setting
    const auto h = static_cast<std::size_t>(c.Hose);
    Hose& to = plan.After[h];
    if (c.Index == kAddrRow)
      to.Addr = after[h].Addr;
    else if (c.Index == kModeRow)
      to.Mode = after[h].Mode;
    else if (const auto k = static_cast<std::size_t>(c.Index);
             k < to.Values.size() && k < after[h].Values.size())
      to.Values[k] = after[h].Values[k];
    PlannedCell cell;
    cell.Index = c.Index;
    cell.Hose = c.Hose;
    cell.Caption = RowCaption(params, c.Index);
    cell.Before = CellText(params, before[h], c.Index);
    cell.After = CellText(params, after[h], c.Index);
    plan.Cells.push_back(std::move(cell));
  }
  for (std::size_t row = 0; row < plan.Cells.size(); ++row) {
    if (plan.Cells[row].Index == kAddrRow)
      JudgeAddr(plan, row);
    else if (plan.Cells[row].Index >= 0)
      JudgeValue(plan, row);
  }
  SpreadUnwritable(plan);
  return plan;
}

std::vector<CellWrite> AllCellsOf(const std::array<Hose, 2>& hoses) {
  std::vector<CellWrite> cells;
  for (int h = 0; h < 2; ++h) {
    cells.push_back({kAddrRow, h});
    cells.push_back({kModeRow, h});
    const Hose& hose = hoses[static_cast<std::size_t>(h)];
    for (std::size_t k = 0; k < hose.Values.size(); ++k)
      if (!hose.Values[k].Value.empty()) cells.push_back({static_cast<int>(k), h});
  }
  return cells;
}

std::vector<bool> WritableRows(const WritePlan& plan) {
  std::vector<bool> rows;
  for (const PlannedCell& cell : plan.Cells) rows.push_back(cell.Writable);
  return rows;
}

std::vector<bool> ChooseRow(const WritePlan& plan, std::vector<bool> chosen, std::size_t row,
                            bool on) {
  chosen.resize(plan.Cells.size(), false);
  if (row >= plan.Cells.size()) return chosen;
  std::vector<std::size_t> todo{row};
  while (!todo.empty()) {
    const std::size_t r = todo.back();
    todo.pop_back();
    if (chosen[r] == on || (on && !plan.Cells[r].Writable)) continue;
    chosen[r] = on;
    if (on) {
      todo.insert(todo.end(), plan.Cells[r].Needs.begin(), plan.Cells[r].Needs.end());
    } else {
      for (std::size_t other = 0; other < plan.Cells.size(); ++other) {
        const std::vector<std::size_t>& needs = plan.Cells[other].Needs;
        if (std::find(needs.begin(), needs.end(), r) != needs.end()) todo.push_back(other);
      }
    }
  }
  return chosen;
}

std::string ChosenWrite(const WritePlan& plan, const std::vector<bool>& chosen,
                        DeviceConfig& values, std::vector<CellWrite>& cells) {
  DeviceConfig out;
  out.Id = plan.Id;
  out.Hoses = plan.Before;
  for (Hose& hose : out.Hoses)
    for (ParamValue& par : hose.Values) par.Value.clear();
  std::vector<CellWrite> list;
  for (std::size_t row = 0; row < plan.Cells.size(); ++row) {
    if (row >= chosen.size() || !chosen[row]) continue;
    const PlannedCell& cell = plan.Cells[row];
    if (!cell.Writable) return RowName(cell) + U(" не записывается: ") + cell.Note;
    for (std::size_t need : cell.Needs)
      if (need >= chosen.size() || !chosen[need])
        return RowName(cell) + U(" записывается только вместе со строкой ") +
               RowName(plan.Cells[need]);
    const auto h = static_cast<std::size_t>(cell.Hose);
    Hose& to = out.Hoses[h];
    const Hose& from = plan.After[h];
    if (cell.Index == kAddrRow)
      to.Addr = from.Addr;
    else if (cell.Index == kModeRow)
      to.Mode = from.Mode;
    else
      to.Values.at(static_cast<std::size_t>(cell.Index)) =
          from.Values.at(static_cast<std::size_t>(cell.Index));
    list.push_back({cell.Index, cell.Hose});
  }
  values = std::move(out);
  cells = std::move(list);
  return std::string();
}

std::string FileIdWarning(const WritePlan& plan) {
  if (plan.FileId == 0 || plan.FileId == plan.Id) return std::string();
  return U("Внимание: значения взяты из файла устройства с ID-номером ") +
         std::to_string(plan.FileId) + U(", а записываются в устройство с ID-номером ") +
         std::to_string(plan.Id);
}

std::string ReviewNote(const PlannedCell& cell) {
  if (!cell.Writable) return U("не записывается: ") + cell.Note;
  if (cell.Before == cell.After)
    return cell.Note.empty() ? U("без изменений") : U("без изменений; ") + cell.Note;
  return cell.Note;
}
