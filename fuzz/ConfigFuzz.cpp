// The configuration and station file readers under arbitrary text: what they accept they must write
// back and read again unchanged, and what they accept must pass their checks.
#include "fuzz/ConfigFuzz.h"

#include <string>

#include "common/JsonValue.h"
#include "model/ConfigFile.h"
#include "model/EditChecks.h"
#include "model/StationFile.h"

namespace {

// A refused text is a valid outcome and ends the check with nullptr. For an accepted one the
// limits are checked on the parsed station first, then the round trip.
const char* FuzzStation(const std::string& text) {
  StationFile station;
  if (!ParseStation(text, "fuzz", station).empty()) return nullptr;
  if (station.Devices.empty()) return "a station without devices accepted";
  for (std::size_t d = 0; d < station.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    if (device.Label.empty() || device.Label.size() > kMaxStationLabel)
      return "a bad label accepted";
    if (device.Id == 0 || device.Id > kMaxStationId) return "an ID out of range accepted";
    if (device.Addrs[0] == 0 || device.Addrs[1] == 0 || device.Addrs[0] == device.Addrs[1])
      return "a device's addresses accepted that cannot be";
    // Each device is compared with those before it, which covers every pair once. The condition
    // holds when the IDs are equal or differ by 1: 5 and 6 meet, 5 and 7 do not. In 64 bits the +
    // 1 cannot wrap for a narrower ID.
    for (std::size_t e = 0; e < d; ++e) {
      const std::uint64_t a = device.Id;
      const std::uint64_t b = station.Devices[e].Id;
      if (a + 1 >= b && b + 1 >= a) return "two devices whose IDs meet accepted";
    }
  }
  const std::string json = StationToJson(station);
  StationFile reread;
  if (!ParseStation(json, "fuzz", reread).empty()) return "a written station is refused";
  // The two written texts are compared, not the input, whose layout may differ from the writer's.
  if (StationToJson(reread) != json) return "a station changes when read again";
  return nullptr;
}

}  // namespace

// The same bytes go through the JSON reader, the station reader and the configuration reader in
// turn. A refusal by one of the first two does not keep the next from running; only a broken
// invariant returns early.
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

  if (const char* broken = FuzzStation(text)) return broken;

  // Built on the first run that gets here and kept for later ones; this function uses it only for
  // the Params() that the configuration calls need.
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
  // This runs for configurations that are not writable too: whatever was accepted must survive
  // being saved and read again.
  const std::string json = ConfigToJson(config, dev.Params());
  ConfigFile reread;
  if (!ParseConfig(json, "fuzz", dev.Params(), reread).empty())
    return "a written configuration is refused";
  if (ConfigToJson(reread, dev.Params()) != json) return "a configuration changes when read again";
  return nullptr;
}
