// The configuration file: one JSON form, its checks and its writer for the window and the command
// line. Texts are Windows-1251 bytes except where UTF-8 is said.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/JsonValue.h"
#include "model/Device.h"

// Larger files are refused while they are read: a configuration is a few hundred bytes.
inline constexpr std::size_t kMaxConfigFileSize = 1024 * 1024;

// A configuration as a file holds it, every field checked. Values keep the form a read
// leaves in Hose: the wire value, "" for "---" or an empty text, "недоступно" as such.
struct ConfigFile {
  std::uint32_t Id = 0;  // 0: the file names none
  std::string Version;
  std::array<Hose, 2> Hoses;  // Values: one per descriptor
  // Per hose and descriptor: whether the file gives that parameter a value ("недоступно"
  // counts; "---", an empty text or no entry do not).
  std::array<std::vector<bool>, 2> Given;
  // Per hose and descriptor: where the file gives it ("hoses[0].params[2]"), for messages.
  std::array<std::vector<std::string>, 2> Paths;
};

// A configuration as a file holds it, every parameter given.
ConfigFile ConfigOf(const DeviceConfig& config);
// The same of what dev holds now.
inline ConfigFile ConfigOf(const Device& dev) { return ConfigOf(dev.Config()); }

// {"id", "version", "hoses": [{"addr", "mode", "counter", "params": [{"code", "caption",
// "value", "text"}]}, two of them]} as indented UTF-8 JSON; without "id" when Id is 0.
std::string ConfigToJson(const ConfigFile& config, const ParamDescriptors& params);
// The same form as a value, for a record that holds a configuration among other things.
JsonValue ConfigToJsonValue(const ConfigFile& config, const ParamDescriptors& params);

// Parses and checks a file's text with the grid's rules. What a device reports is taken as its
// state: a mode number 2 to 9 (an error state, "Ошибка" in the grid) and a list value outside
// its list ("value": "3", "text": "RAW(3)"). Otherwise checked in the grid's order (ID, then row by
// row, hose 1 before hose 2), and refuses a key given twice, a key the form does not know and
// both hoses at one address. Returns "" or the first fault: "<field>: <message>", or for a
// text that is not JSON "Ошибка в файле \"<name>\": <reason> (позиция N)". config changes
// only on success.
std::string ParseConfig(const std::string& json, const std::string& name,
                        const ParamDescriptors& params, ConfigFile& config);

// Stores the file's addresses, modes and values into to for a write. A parameter the file
// does not name, or names with a text that writes nothing, stays empty and is not written.
// The ID, version and counters are left alone.
void ApplyConfig(const ConfigFile& config, DeviceConfig& to);
// Before a write: a mode must be chosen ("hoses[N].mode: " + ModeErrorStateText for an error
// state) and a list value must name an entry of its list, as for the grid's "Записать все".
// Returns "" or the first fault, modes first.
std::string CheckWritable(const ConfigFile& config, const ParamDescriptors& params);
