// The command line's JSON for scripts.
#include "tools/cli/CliJson.h"

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "model/EditChecks.h"

namespace {

// Builds the JSON list of cells that differ between a device and a configuration file, one object
// a cell in the order of diffs. The shown texts come from the diff itself, while CellValue looks
// up the wire values in the two configurations by hose and row.
JsonValue Text(const std::string& cp1251Text) {
  return JsonValue::String(cp1251::ToUtf8(cp1251Text));
}

// What a cell holds in wire form, as a configuration file keeps it.
std::string CellValue(const Hose& hose, int index) {
  if (index == kAddrRow) return std::to_string(hose.Addr);
  if (index == kModeRow) return std::to_string(hose.Mode);
  const auto k = static_cast<std::size_t>(index);
  // An index beyond the stored values gives an empty string, so a hose with fewer values still
  // yields a cell.
  return k < hose.Values.size() ? hose.Values[k].Value : std::string();
}

}  // namespace

std::string DiffToJson(const std::vector<CellDiff>& diffs, const ParamDescriptors& params,
                       const DeviceConfig& device, const ConfigFile& file) {
  return WriteJson(DiffToJsonValue(diffs, params, device, file));
}

JsonValue DiffToJsonValue(const std::vector<CellDiff>& diffs, const ParamDescriptors& params,
                          const DeviceConfig& device, const ConfigFile& file) {
  JsonValue cells = JsonValue::Array();
  for (const CellDiff& d : diffs) {
    const auto h = static_cast<std::size_t>(d.Hose);
    JsonValue cell = JsonValue::Object();
    cell.Set("row", Text(RowCaption(params, d.Index)));
    cell.Set("hose", JsonValue::Number(d.Hose + 1));
    cell.Set("code", d.Index >= 0 ? JsonValue::Number(params.Param(d.Index).Code()) : JsonValue());
    cell.Set("device_text", Text(d.Shown));
    // at() throws std::out_of_range when the device lacks the hose the diff names; the file's
    // lookup below does the same.
    cell.Set("device_value", Text(CellValue(device.Hoses.at(h), d.Index)));
    cell.Set("file_text", Text(d.Other));
    cell.Set("file_value", Text(CellValue(file.Hoses.at(h), d.Index)));
    cells.Add(std::move(cell));
  }
  return cells;
}
