// Configurations compared cell by cell, and the read-back after a write.
#include "model/ConfigCompare.h"

#include <algorithm>

#include "common/Cp1251.h"
#include "model/EditChecks.h"

namespace {

// Finds the cells where two configurations disagree and checks a finished write against the
// device. The comparisons turn both sides into cell texts and pass each pair to AddIfDiffers,
// which keeps the unequal ones. ReadBack does the same with values freshly read, asking for a
// hose's status first and its parameters second. ReadBackExchanges counts those requests from the
// same list of written cells, so a change to the requests in one needs the same change in the
// other.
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
      // Rows below zero are not parameters and have no Given flag, so the sign has to be tested
      // before the index is used; at() throws if the file was built for fewer descriptors.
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
  return ReadBack(dev, Device::WriteOrder(dev.Hoses()), unstored);
}

ResultCode ReadBack(Device& dev, const std::vector<CellWrite>& written,
                    std::vector<CellDiff>& unstored, std::array<Hose, 2>* heldOut) {
  unstored.clear();
  const ParamDescriptors& params = dev.Params();
  std::array<Hose, 2> scratch;
  std::array<Hose, 2>& hoses = heldOut ? *heldOut : scratch;
  // Starting from a copy of what was written leaves each cell that is not read back at its written
  // value. After an early return the hoses not yet asked are still as written.
  hoses = dev.Hoses();
  for (int h = 0; h < kHoses; ++h) {
    const auto wrote = [&written, h](int index) {
      return std::any_of(written.begin(), written.end(),
                         [&](const CellWrite& c) { return c.Hose == h && c.Index == index; });
    };
    if (std::none_of(written.begin(), written.end(),
                     [h](const CellWrite& c) { return c.Hose == h; }))
      continue;
    const Hose& sent = dev.GetHose(h);
    Hose& held = hoses.at(static_cast<std::size_t>(h));
    // The status request goes by the device ID plus the hose index, so with ID 500 hose 2 is asked
    // as 501. The address it yields serves the parameter request below, which thus follows what
    // the device reports and not what was written.
    ResultCode code =
        dev.Commands().ReadHose(dev.Id() + static_cast<std::uint32_t>(h), held.Addr, held.Mode);
    if (code != ResultCode::Ok) return code;
    for (int index : {kAddrRow, kModeRow})
      if (wrote(index))
        AddIfDiffers(unstored, index, h, CellText(params, sent, index),
                     CellText(params, held, index));
    // Nothing but the address and the mode was written to a hose that is off.
    if (sent.Mode == 0 || held.Mode == 0) continue;
    ParamValues asked;
    for (int k = 0; k < params.Count(); ++k)
      if (wrote(k))
        asked.push_back(ParamValue{sent.Values.at(static_cast<std::size_t>(k)).Code, {}});
    if (asked.empty()) continue;
    code = dev.Commands().ReadParams(held.Addr, asked);
    if (code != ResultCode::Ok) return code;
    for (int k = 0; k < params.Count(); ++k) {
      if (!wrote(k)) continue;
      ParamValue& value = held.Values.at(static_cast<std::size_t>(k));
      // Matched by code, not by position, because asked holds the written parameters alone: with
      // rows 0 and 3 written, its second entry belongs to row 3.
      for (const ParamValue& got : asked)
        if (got.Code == value.Code) value.Value = got.Value;
      AddIfDiffers(unstored, k, h, CellText(params, sent, k), CellText(params, held, k));
    }
  }
  return ResultCode::Ok;
}

int ReadBackExchanges(const std::array<Hose, 2>& hoses) {
  return ReadBackExchanges(hoses, Device::WriteOrder(hoses));
}

// With values written to both hoses and modes 1 and 0, hose 1 counts two exchanges and hose 2 one,
// three in all. A hose with only its address written counts one.
int ReadBackExchanges(const std::array<Hose, 2>& hoses, const std::vector<CellWrite>& written) {
  int count = 0;
  for (int h = 0; h < kHoses; ++h) {
    bool any = false;
    bool anyValue = false;
    for (const CellWrite& c : written) {
      if (c.Hose != h) continue;
      any = true;
      anyValue = anyValue || c.Index >= 0;
    }
    if (any) ++count;
    if (any && anyValue && hoses[static_cast<std::size_t>(h)].Mode != 0) ++count;
  }
  return count;
}

std::string UnstoredText(const ParamDescriptors& params, const CellDiff& diff) {
  // The cell texts are Windows-1251 already, so only the literals are converted.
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
