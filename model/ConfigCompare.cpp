// Configurations compared cell by cell, and the read-back after a write.
#include "ConfigCompare.h"

#include "Cp1251.h"
#include "EditChecks.h"

namespace {

constexpr int kSides = 2;

void AddIfDiffers(std::vector<TCellDiff>& out, int index, int hose, std::string shown,
                  std::string other) {
  if (shown != other) out.push_back(TCellDiff{index, hose, std::move(shown), std::move(other)});
}

}  // namespace

std::vector<TCellDiff> CompareWithFile(const TConfigFile& file, const TParams& params,
                                       const std::function<std::string(int, int)>& shown) {
  std::vector<TCellDiff> out;
  for (int index = kAddrRow; index < params.Count(); ++index) {
    if (index == kCounterRow) continue;
    for (int hose = 0; hose < kSides; ++hose) {
      const auto s = static_cast<std::size_t>(hose);
      if (index >= 0 && !file.Given[s].at(static_cast<std::size_t>(index))) continue;
      AddIfDiffers(out, index, hose, shown(index, hose), CellText(params, file.Hoses[s], index));
    }
  }
  return out;
}

int ReadBack(TDev& dev, std::vector<TCellDiff>& unstored) {
  unstored.clear();
  const TParams& params = dev.Params();
  for (int side = 0; side < kSides; ++side) {
    const TRk& written = dev.Hose(side);
    TRk held = written;
    int code =
        dev.Protocol().ReadSide(dev.Id() + static_cast<std::uint32_t>(side), held.Addr, held.Mode);
    if (code != rcOk) return code;
    for (int index : {kAddrRow, kModeRow})
      AddIfDiffers(unstored, index, side, CellText(params, written, index),
                   CellText(params, held, index));
    // Nothing but the address and the mode was written to a side that is off.
    if (written.Mode == 0 || held.Mode == 0) continue;
    TParList asked;
    for (const TPar& par : written.Values)
      if (!par.Value.empty()) asked.push_back(TPar{par.Code, std::string()});
    if (asked.empty()) continue;
    code = dev.Protocol().ReadParams(held.Addr, asked);
    if (code != rcOk) return code;
    for (int k = 0; k < params.Count(); ++k) {
      TPar& value = held.Values.at(static_cast<std::size_t>(k));
      if (value.Value.empty()) continue;
      for (const TPar& got : asked)
        if (got.Code == value.Code) value.Value = got.Value;
      AddIfDiffers(unstored, k, side, CellText(params, written, k), CellText(params, held, k));
    }
  }
  return rcOk;
}

std::string UnstoredText(const TParams& params, const TCellDiff& diff) {
  return cp1251::FromUtf8("Устройство не сохранило значение \"") + RowCaption(params, diff.Index) +
         cp1251::FromUtf8("\" рукава ") + std::to_string(diff.Hose + 1) +
         cp1251::FromUtf8(": записано \"") + diff.Shown + cp1251::FromUtf8("\", считано \"") +
         diff.Other + "\"";
}

const std::string& ReadBackPrefix() {
  static const std::string text = cp1251::FromUtf8("Ошибка при проверке записи");
  return text;
}
