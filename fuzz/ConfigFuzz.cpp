// The configuration file reader under arbitrary text: what it accepts it must write back and
// read again unchanged, and what it accepts must pass the grid's checks.
#include "fuzz/ConfigFuzz.h"

#include <string>

#include "common/JsonValue.h"
#include "model/ConfigFile.h"
#include "model/EditChecks.h"

const char* FuzzConfigOnce(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  JsonValue value;
  JsonError error;
  if (ParseJson(text, value, error)) {
    const std::string written = WriteJson(value);
    JsonValue again;
    if (!ParseJson(written, again, error)) return "the writer's text does not parse";
    if (WriteJson(again) != written) return "a written document changes when read again";
    if (WriteJsonCompact(again) != WriteJsonCompact(value))
      return "the compact form changes when read again";
  } else if (error.Offset > size) {
    return "a fault's offset lies beyond the text";
  }

  static Device dev(nullptr);
  ConfigFile config;
  if (!ParseConfig(text, "fuzz", dev.Params(), config).empty()) return nullptr;
  if (config.Hoses[0].Addr == config.Hoses[1].Addr) return "both hoses at one address";
  for (const Hose& hose : config.Hoses) {
    if (hose.Addr == 0) return "address 0 accepted";
    if (hose.Mode > kMaxReportedMode) return "a mode no status digit gives accepted";
  }
  // An error state or a value outside its list may be kept, never written.
  if (CheckWritable(config, dev.Params()).empty()) {
    for (const Hose& hose : config.Hoses)
      if (hose.Mode > 1) return "a mode in error passes as writable";
  }
  const std::string json = ConfigToJson(config, dev.Params());
  ConfigFile reread;
  if (!ParseConfig(json, "fuzz", dev.Params(), reread).empty())
    return "a written configuration is refused";
  if (ConfigToJson(reread, dev.Params()) != json) return "a configuration changes when read again";
  return nullptr;
}
