// Configurations compared cell by cell, and the read-back after a write.
#include "model/ConfigCompare.h"

#include <algorithm>

#include "common/Cp1251.h"
#include "model/EditChecks.h"

namespace {

constexpr int kHoses = 2;

void AddIfDiffers(std::vector<CellDiff>& out, int index, int hose, std::string shown,
                  std::string other) {
  if (shown != other) out.push_back(CellDiff{index, hose, std::move(shown), std::move(other)});
}

}  // namespace

std::vector<CellDiff> CompareWithFile(const ConfigFile& file, const ParamDescriptors& params,
                                      const std::function<std::string(int, int)>& shown) {
  std::vector<CellDiff> out;
  for (int index = kAddrRow; index < params.Count(); ++index) {
    if (index == kCounterRow) continue;
    for (int hose = 0; hose < kHoses; ++hose) {
      const auto s = static_cast<std::size_t>(hose);
      if (index >= 0 && !file.Given[s].at(static_cast<std::size_t>(index))) continue;
      AddIfDiffers(out, index, hose, shown(index, hose), CellText(params, file.Hoses[s], index));
    }
  }
  return out;
}

std::vector<CellDiff> CompareConfigs(const ConfigFile& before, const ConfigFile& after,
                                     const ParamDescriptors& params) {
  std::vector<CellDiff> out;
  for (int index = kAddrRow; index < params.Count(); ++index) {
    if (index == kCounterRow) continue;
    for (int hose = 0; hose < kHoses; ++hose) {
      const auto s = static_cast<std::size_t>(hose);
      AddIfDiffers(out, index, hose, CellText(params, before.Hoses[s], index),
                   CellText(params, after.Hoses[s], index));
    }
  }
  return out;
}

ResultCode ReadBack(Device& dev, std::vector<CellDiff>& unstored) {
  unstored.clear();
  const ParamDescriptors& params = dev.Params();
  for (int h = 0; h < kHoses; ++h) {
    const Hose& written = dev.GetHose(h);
    Hose held = written;
    ResultCode code =
        dev.Commands().ReadHose(dev.Id() + static_cast<std::uint32_t>(h), held.Addr, held.Mode);
    if (code != ResultCode::Ok) return code;
    for (int index : {kAddrRow, kModeRow})
      AddIfDiffers(unstored, index, h, CellText(params, written, index),
                   CellText(params, held, index));
    // Nothing but the address and the mode was written to a hose that is off.
    if (written.Mode == 0 || held.Mode == 0) continue;
    ParamValues asked;
    for (const ParamValue& par : written.Values)
      if (!par.Value.empty()) asked.push_back(ParamValue{par.Code, std::string()});
    if (asked.empty()) continue;
    code = dev.Commands().ReadParams(held.Addr, asked);
    if (code != ResultCode::Ok) return code;
    for (int k = 0; k < params.Count(); ++k) {
      ParamValue& value = held.Values.at(static_cast<std::size_t>(k));
      if (value.Value.empty()) continue;
      for (const ParamValue& got : asked)
        if (got.Code == value.Code) value.Value = got.Value;
      AddIfDiffers(unstored, k, h, CellText(params, written, k), CellText(params, held, k));
    }
  }
  return ResultCode::Ok;
}

int ReadBackExchanges(const std::array<Hose, 2>& hoses) {
  int count = 0;
  for (const Hose& hose : hoses) {
    ++count;
    const bool anyValue = std::any_of(hose.Values.begin(), hose.Values.end(),
                                      [](const ParamValue& par) { return !par.Value.empty(); });
    if (hose.Mode != 0 && anyValue) ++count;
  }
  return count;
}

std::string UnstoredText(const ParamDescriptors& params, const CellDiff& diff) {
  return cp1251::FromUtf8("Устройство не сохранило значение \"") + RowCaption(params, diff.Index) +
         cp1251::FromUtf8("\" рукава ") + std::to_string(diff.Hose + 1) +
         cp1251::FromUtf8(": записано \"") + diff.Shown + cp1251::FromUtf8("\", считано \"") +
         diff.Other + "\"";
}

std::string OtherDeviceText(std::uint32_t fileId, std::uint32_t deviceId) {
  if (fileId == 0 || fileId == deviceId) return std::string();
  return cp1251::FromUtf8("Файл относится к другому устройству: ID-номер в файле ") +
         std::to_string(fileId) + cp1251::FromUtf8(", у устройства ") + std::to_string(deviceId);
}

const std::string& ReadBackPrefix() {
  static const std::string text = cp1251::FromUtf8("Ошибка при проверке записи");
  return text;
}
