// The command line's output for scripts, as JSON (UTF-8).
#pragma once

#include <string>
#include <vector>

#include "common/JsonValue.h"
#include "model/CellDiff.h"
#include "model/ConfigFile.h"
#include "model/Device.h"

// The cells that differ, as diff lists them (CompareWithFile of file against device's texts), as a
// JSON array in the same order, one object a cell: {"row": the row's caption, "hose": 1 or 2,
// "code": the parameter's code (null for the address and the mode), "device_text",
// "device_value", "file_text", "file_value"}. Values are the wire form a configuration file keeps,
// always as strings (the address and the mode as their numbers' digits).
std::string DiffToJson(const std::vector<CellDiff>& diffs, const ParamDescriptors& params,
                       const DeviceConfig& device, const ConfigFile& file);
// The same array as a value, for output that holds it among other things.
JsonValue DiffToJsonValue(const std::vector<CellDiff>& diffs, const ParamDescriptors& params,
                          const DeviceConfig& device, const ConfigFile& file);
