// The configuration and its differences as text tables, for the command line.
#include "tools/cli/CliTable.h"

#include <algorithm>

#include "common/Cp1251.h"
#include "common/TextUtils.h"
#include "model/EditChecks.h"

// The last column is not padded. Windows-1251 has one byte a letter, so widths are byte counts.
// Every cell is escaped: texts from the device reach a terminal here.
std::string TextTable(std::vector<std::vector<std::string>> rows) {
  std::vector<std::size_t> widths;
  for (auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      row[c] = EscapeControls(row[c]);
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      out += row[c];
      if (c + 1 < row.size()) out += std::string(widths[c] - row[c].size() + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

std::string ConfigToTable(const ParamDescriptors& params, const DeviceConfig& config) {
  std::vector<std::vector<std::string>> rows = {
      {cp1251::FromUtf8("Параметр"), HoseCaption(0), HoseCaption(1)}};
  for (int index = kAddrRow; index < params.Count(); ++index) {
    rows.push_back({RowCaption(params, index), CellText(params, config.Hoses[0], index),
                    CellText(params, config.Hoses[1], index)});
  }
  return TextTable(std::move(rows));
}

std::string DiffToTable(const ParamDescriptors& params, const std::vector<CellDiff>& diffs) {
  std::vector<std::vector<std::string>> rows = {
      {cp1251::FromUtf8("Параметр"), cp1251::FromUtf8("Рукав"), cp1251::FromUtf8("Устройство"),
       cp1251::FromUtf8("Файл")}};
  for (const CellDiff& d : diffs)
    rows.push_back({RowCaption(params, d.Index), std::to_string(d.Hose + 1), d.Shown, d.Other});
  return TextTable(std::move(rows));
}

std::string PlanToTable(const WritePlan& plan) {
  std::vector<std::vector<std::string>> rows = {
      {cp1251::FromUtf8("Параметр"), cp1251::FromUtf8("Рукав"), cp1251::FromUtf8("Устройство"),
       cp1251::FromUtf8("Запись"), cp1251::FromUtf8("Примечание")}};
  for (const PlannedCell& c : plan.Cells)
    rows.push_back({c.Caption, std::to_string(c.Hose + 1), c.Before, c.After, ReviewNote(c)});
  return TextTable(std::move(rows));
}
