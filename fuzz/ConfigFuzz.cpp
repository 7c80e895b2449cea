// The configuration file reader under arbitrary text: what it accepts it must write back and
// read again unchanged, and what it accepts must pass the grid's checks.
#include "ConfigFuzz.h"

#include <string>

#include "ConfigFile.h"
#include "EditChecks.h"
#include "Json.h"

const char* FuzzConfigOnce(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  json::TValue value;
  json::TError error;
  if (json::Parse(text, value, error)) {
    const std::string written = json::Write(value);
    json::TValue again;
    if (!json::Parse(written, again, error)) return "the writer's text does not parse";
    if (json::Write(again) != written) return "a written document changes when read again";
    if (json::WriteCompact(again) != json::WriteCompact(value))
      return "the compact form changes when read again";
  } else if (error.Offset > size) {
    return "a fault's offset lies beyond the text";
  }

  static TDev dev(nullptr);
  TConfigFile config;
  if (!ParseConfig(text, "fuzz", dev.Params(), config).empty()) return nullptr;
  if (config.Hoses[0].Addr == config.Hoses[1].Addr) return "both hoses at one address";
  for (const TRk& hose : config.Hoses) {
    if (hose.Addr == 0) return "address 0 accepted";
    if (hose.Mode > 1) return "a mode other than 0 and 1 accepted";
  }
  const std::string json = ConfigToJson(config, dev.Params());
  TConfigFile reread;
  if (!ParseConfig(json, "fuzz", dev.Params(), reread).empty())
    return "a written configuration is refused";
  if (ConfigToJson(reread, dev.Params()) != json) return "a configuration changes when read again";
  return nullptr;
}
