// The emulator's two file forms, read by the project's strict JSON reader (a key given twice is
// refused): its own configuration of a line, and one device as parmit214-cli read --json backs
// it up, so that any backup can be replayed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/emulator/EmuLine.h"

namespace emu {

// {"devices": [{"id", "version", "sides": [{"address", "mode", "counters", "params"}, two]}]}.
// Returns "" or the fault, with where it sits ("devices[0].sides[1]: bad \"address\"").
std::string ParseConfig(std::string_view json, std::vector<Device>& devices);

// A file of parmit214-cli read --json: {"id", "version", "hoses": [{"addr", "mode", "counter",
// "params": [{"code", "caption", "value", "text"}]}, two]}, its texts the UTF-8 of Windows-1251
// ones. The counter is the first of a side's two, the second is 0; a side switched off
// ("недоступно") and a value not read hold nothing. Returns "" or the fault.
std::string ParseDevice(std::string_view json, Device& device);

}  // namespace emu
