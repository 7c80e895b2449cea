// The emulator's configuration and a device backed up by the tool, read into its devices.
#include "tools/emulator/EmuFiles.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <set>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/TextUtils.h"

namespace emu {
namespace {

// The parameter code that holds the firmware version in a hose's Params. Both readers fill it from
// the device-wide version only where the hose has no entry of its own under this code.
constexpr int kVersionCode = 67;
// One below the largest 32-bit value, so the ID + 1 still fits std::uint32_t.
constexpr long long kMaxId = 4294967294LL;  // side 2 answers to the ID + 1
// Counted in hundredths: the limit stands for 99999999.99 as ReadCounter takes it.
constexpr long long kMaxCounter = 9999999999LL;
// Compared with JSON texts while they are still UTF-8, so the test has to come before any
// conversion to Windows-1251.
const char* const kNotAvailable = "недоступно";

// A JSON number or a text of digits, whole and within lo..hi. A number counts by its value, as
// JSON means it: 1e3 and 5.0 are whole.
bool ReadInt(const JsonValue* v, long long lo, long long hi, long long& out) {
  if (v == nullptr) return false;
  long long n = 0;
  // Plain digits are taken exactly by ParseDecimal; only a number it refuses, such as 1e3 or 5.0,
  // goes through a double. A text gets no such second chance: "1e3" in quotes is refused.
  if (v->Kind == JsonKind::Number && !ParseDecimal(v->Text, n)) {
    const double d = std::strtod(v->Text.c_str(), nullptr);
    // The range is tested on the double before the cast, because converting a value that long long
    // cannot hold is undefined. An exponent that overflows to infinity passes the floor test and
    // is stopped here by hi.
    if (d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
      return false;
    n = static_cast<long long>(d);
  } else if (v->Kind == JsonKind::String && !ParseDecimal(v->Text, n)) {
    return false;
  } else if (v->Kind != JsonKind::Number && v->Kind != JsonKind::String) {
    return false;
  }
  if (n < lo || n > hi) return false;
  // Written only on success, so a caller's variable keeps its old value after a refusal.
  out = n;
  return true;
}

// Like the other functions here that return a string, it gives an empty one for success and the
// message otherwise. A fault with a known path is told by that path, one without by its offset in
// the text.
std::string ParseRoot(std::string_view json, JsonValue& root) {
  JsonError error;
  if (ParseJson(json, root, error)) return std::string();
  if (!error.Path.empty()) return error.Path + ": " + error.Message;
  return error.Message + " (позиция " + std::to_string(error.Offset) + ")";
}

std::string At(const std::string& path, const std::string& message) {
  return path.empty() ? message : path + ": " + message;
}

// --- the emulator's own configuration

std::string ConfigParams(const JsonValue& params, const std::string& path, Hose& hose) {
  // The member's key is the parameter code and its value what the hose holds. A text is stored as
  // it stands, while a number is stored as its whole decimal value: 1e3 becomes "1000".
  for (const JsonMember& m : params.Members) {
    int code = 0;
    long long n = 0;
    if (!ParseDecimal(m.Key, code) || code < 0 || code > 65535)
      return At(path, "bad parameter code " + QuotedName(m.Key));
    if (m.Value.Kind == JsonKind::String)
      hose.Params[code] = m.Value.Text;
    else if (ReadInt(&m.Value, 0, 999999999999999LL, n))
      hose.Params[code] = std::to_string(n);
    else
      return At(path, "bad value of parameter " + QuotedName(m.Key));
  }
  return std::string();
}

std::string ConfigSide(const JsonValue& side, const std::string& path, Hose& hose) {
  long long n = 0;
  if (!ReadInt(side.Find("address"), 0, 255, n)) return At(path, "bad \"address\"");
  hose.Addr = static_cast<int>(n);
  if (!ReadInt(side.Find("mode"), 0, 9, n)) return At(path, "bad \"mode\"");
  hose.Mode = static_cast<int>(n);
  if (const JsonValue* counters = side.Find("counters");
      counters != nullptr && counters->Kind == JsonKind::Array) {
    // At most two counters are read. With fewer, the remaining ones keep what the Hose was created
    // with.
    for (std::size_t c = 0; c < counters->Items.size() && c < 2; ++c) {
      if (!ReadInt(&counters->Items[c], 0, kMaxCounter, n)) return At(path, "bad \"counters\"");
      hose.Counters[c] = n;
    }
  }
  const JsonValue* params = side.Find("params");
  if (params != nullptr && params->Kind == JsonKind::Object)
    return ConfigParams(*params, path, hose);
  return std::string();
}

std::string ConfigDevice(const JsonValue& d, const std::string& path, Device& dev) {
  long long n = 0;
  if (!ReadInt(d.Find("id"), 0, kMaxId, n)) return At(path, "bad \"id\"");
  dev.Id = static_cast<std::uint32_t>(n);
  const JsonValue* sides = d.Find("sides");
  if (sides == nullptr || sides->Kind != JsonKind::Array || sides->Items.size() != 2)
    return At(path, "a device needs two \"sides\"");
  const JsonValue* version = d.Find("version");
  // ConfigSide has to run before the version is considered, since it is what puts the side's own
  // parameters into the hose. A side that lists code 67 itself keeps that value, so two sides can
  // report different versions.
  for (std::size_t s = 0; s < 2; ++s) {
    Hose& hose = dev.Hoses[s];
    const std::string message =
        ConfigSide(sides->Items[s], JsonItemPath(JsonMemberPath(path, "sides"), s), hose);
    if (!message.empty()) return message;
    if (version == nullptr || hose.Params.count(kVersionCode) != 0) continue;
    if (version->Kind == JsonKind::String)
      hose.Params[kVersionCode] = version->Text;
    else if (ReadInt(version, 0, 999, n))
      hose.Params[kVersionCode] = std::to_string(n);
    else
      return At(path, "bad \"version\"");
  }
  return std::string();
}

// --- a device as the tool backs it up

// The form has these keys only: another one is most likely misspelt, and its value would be lost.
std::string CheckKeys(const JsonValue& object, const std::string& path,
                      std::initializer_list<std::string_view> known) {
  if (object.Kind != JsonKind::Object) return At(path, "not an object");
  for (const JsonMember& m : object.Members) {
    bool found = false;
    for (std::string_view k : known) found = found || m.Key == k;
    if (!found) return At(JsonMemberPath(path, m.Key), "unknown key");
  }
  return std::string();
}

// "12345.67": hundredths, as the tool shows a counter.
bool ReadCounter(const std::string& text, std::int64_t& hundredths) {
  // The dot must have at least one digit before it and exactly two after. For "12345.67" the size
  // is 8 and the dot is at 5, so the difference is 3, and the digits left are 1234567 hundredths.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || text.size() - dot != 3) return false;
  std::string digits = text;
  digits.erase(dot, 1);
  // Refuses a sign, a blank or a second dot.
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  long long n = 0;
  if (!ParseDecimal(digits, n) || n > kMaxCounter) return false;
  hundredths = n;
  return true;
}

std::string DeviceParam(const JsonValue& entry, const std::string& path, std::set<int>& seen,
                        Hose& hose) {
  if (std::string m = CheckKeys(entry, path, {"code", "caption", "value", "text"}); !m.empty())
    return m;
  long long code = 0;
  if (!ReadInt(entry.Find("code"), 0, 65535, code)) return At(path, "bad \"code\"");
  // The set belongs to one hose, so the same code may appear in both hoses but not twice in one.
  if (!seen.insert(static_cast<int>(code)).second)
    return At(path, "parameter " + std::to_string(code) + " given twice");
  const JsonValue* value = entry.Find("value");
  // The text is the tool's reading of the value; the emulator holds what the wire carries.
  if (value == nullptr) return At(path, "no \"value\"");
  if (value->Kind != JsonKind::String && value->Kind != JsonKind::Number)
    return At(path, "bad \"value\"");
  // An empty or unavailable value leaves the code without an entry but still marks it as seen. If
  // that code is the version's, ParseDevice then fills it from the root "version".
  if (!value->Text.empty() && value->Text != kNotAvailable)
    hose.Params[static_cast<int>(code)] = cp1251::FromUtf8(value->Text);
  return std::string();
}

std::string DeviceHose(const JsonValue& h, const std::string& path, Hose& hose) {
  if (std::string m = CheckKeys(h, path, {"addr", "mode", "counter", "params"}); !m.empty())
    return m;
  long long n = 0;
  if (!ReadInt(h.Find("addr"), 0, 255, n)) return At(path, "bad \"addr\"");
  hose.Addr = static_cast<int>(n);
  if (!ReadInt(h.Find("mode"), 0, 9, n)) return At(path, "bad \"mode\"");
  hose.Mode = static_cast<int>(n);
  // The form carries one counter, which goes to the first slot; the second is not touched. An
  // unavailable counter is accepted and leaves the first as it was.
  if (const JsonValue* counter = h.Find("counter")) {
    if (counter->Kind != JsonKind::String ||
        (counter->Text != kNotAvailable && !ReadCounter(counter->Text, hose.Counters[0])))
      return At(path, "bad \"counter\"");
  }
  const JsonValue* params = h.Find("params");
  if (params == nullptr) return std::string();
  if (params->Kind != JsonKind::Array) return At(path, "bad \"params\"");
  std::set<int> seen;
  for (std::size_t k = 0; k < params->Items.size(); ++k) {
    const std::string m =
        DeviceParam(params->Items[k], JsonItemPath(JsonMemberPath(path, "params"), k), seen, hose);
    if (!m.empty()) return m;
  }
  return std::string();
}

// The version as the tool shows it, "1.23" for the wire's "123".
bool ReadVersion(const JsonValue* version, std::string& wire) {
  wire.clear();
  if (version == nullptr) return true;
  if (version->Kind != JsonKind::String) return false;
  wire = cp1251::FromUtf8(version->Text);
  // Only a dot in second place is dropped, and only from a text longer than three bytes: "1.23"
  // becomes "123", while "1.2" and "12.34" stay as they are.
  if (wire.size() > 3 && wire[1] == '.') wire.erase(1, 1);
  return true;
}

}  // namespace

std::string ParseConfig(std::string_view json, std::vector<Device>& devices) {
  JsonValue root;
  if (std::string m = ParseRoot(json, root); !m.empty()) return m;
  const JsonValue* list = root.Find("devices");
  if (list == nullptr || list->Kind != JsonKind::Array || list->Items.empty()) {
    if (root.Find("hoses") != nullptr)
      return "no \"devices\" (a file of parmit214-cli read --json goes to --device)";
    return "no \"devices\"";
  }
  // Devices gather in a local list that replaces the caller's only once the last one has passed,
  // so a fault in a later device leaves the caller's list unchanged.
  std::vector<Device> read;
  for (std::size_t i = 0; i < list->Items.size(); ++i) {
    Device dev;
    const std::string m = ConfigDevice(list->Items[i], JsonItemPath("devices", i), dev);
    if (!m.empty()) return m;
    read.push_back(dev);
  }
  devices = std::move(read);
  return std::string();
}

std::string ParseDevice(std::string_view json, Device& device) {
  JsonValue root;
  if (std::string m = ParseRoot(json, root); !m.empty()) return m;
  // Also ensures that the root is an object before its members are looked up.
  if (std::string m = CheckKeys(root, "", {"id", "version", "hoses"}); !m.empty()) return m;
  Device dev;
  long long n = 0;
  const JsonValue* id = root.Find("id");
  if (id == nullptr) return "no \"id\" (a template names no device)";
  // Zero is refused here, though ConfigDevice accepts it.
  if (!ReadInt(id, 1, kMaxId, n)) return "bad \"id\"";
  dev.Id = static_cast<std::uint32_t>(n);
  std::string version;
  if (!ReadVersion(root.Find("version"), version)) return "bad \"version\"";
  const JsonValue* hoses = root.Find("hoses");
  if (hoses == nullptr || hoses->Kind != JsonKind::Array || hoses->Items.size() != 2)
    return "a device needs two \"hoses\"";
  for (std::size_t h = 0; h < 2; ++h) {
    Hose& hose = dev.Hoses[h];
    const std::string m = DeviceHose(hoses->Items[h], JsonItemPath("hoses", h), hose);
    if (!m.empty()) return m;
    // A missing or empty version leaves the parameter unset.
    if (!version.empty() && hose.Params.count(kVersionCode) == 0)
      hose.Params[kVersionCode] = version;
  }
  device = dev;
  return std::string();
}

}  // namespace emu
