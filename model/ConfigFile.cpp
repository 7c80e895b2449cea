// The configuration file: the JSON form, its size limit and the field checks.
#include "model/ConfigFile.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/TextUtils.h"
#include "model/EditChecks.h"
#include "model/JsonFileText.h"

namespace {

// Turns a configuration into JSON and back, and checks it on the way in and before a write.
// ParseConfig builds a blank configuration sized to the descriptors and hands it to ParseRoot,
// which checks the layout, gathers the parameter entries by code and then checks the values in
// grid order. Checks report through the returned string: empty means success, anything else is the
// message for the first fault found. Text is UTF-8 in the file and Windows-1251 in memory. Values,
// Given and Paths run parallel to the descriptors, so one index serves them all.
constexpr int kHoses = 2;

// Applied to file text before it is checked, since the descriptors' texts and the messages are
// Windows-1251; U is the way back, used when JSON is built.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

std::string JsonText(const JsonValue* v) { return JsonScalarText(v); }

// A parameter text from the file as it will be kept: "недоступно" as such, another text that
// writes nothing as "", anything else as its checked wire value.
std::string KeepNotWritten(const std::string& text, std::string& value) {
  // This is never an error, hence the empty message. The unavailable text stays non-empty and so
  // later counts as given, while other texts that write nothing do not.
  value = text == NotAvailableText() ? text : std::string();
  return std::string();
}

std::string CheckWireValue(const ParamDescriptor& param, const std::string& wire,
                           std::string& value) {
  if (IsNotWrittenText(wire)) return KeepNotWritten(wire, value);
  // A list value names one of the list's entries, or else is a value the device reported outside
  // the list, kept as it came; a plain one is taken as typed.
  if (const auto* list = dynamic_cast<const ListParamDescriptor*>(&param)) {
    if (!list->IsListed(wire)) {
      value = wire;
      return std::string();
    }
    // A listed value goes through its operator text and the same check as typed input, so the
    // stored form is the one CheckParamText produces.
    return CheckParamText(param, param.ValueToText(wire), value);
  }
  return CheckParamText(param, wire, value);
}

std::string CheckText(const ParamDescriptor& param, const std::string& text, std::string& value) {
  if (IsNotWrittenText(text)) return KeepNotWritten(text, value);
  const auto* list = dynamic_cast<const ListParamDescriptor*>(&param);
  // When RawToValue accepts the text, the value is settled here and CheckParamText is not asked;
  // otherwise the text is checked like typed input.
  if (list != nullptr && list->RawToValue(text, value)) return std::string();
  return CheckParamText(param, text, value);
}

// One parameter entry: "value" (wire form), "text" (operator text) or both.
std::string CheckParamEntry(const ParamDescriptor& param, const JsonValue& entry,
                            const std::string& path, std::string& value) {
  // Optionals tell a missing member from one that is present but writes nothing. The latter holds
  // an empty string and so conflicts with a real value in the other member, whereas a missing
  // member conflicts with nothing.
  std::optional<std::string> fromValue;
  std::optional<std::string> fromText;
  if (const JsonValue* v = entry.Find("value")) {
    std::string checked;
    const std::string msg = CheckWireValue(param, W(JsonText(v)), checked);
    if (!msg.empty()) return FileFieldError(path + ".value", msg);
    fromValue = checked;
  }
  if (const JsonValue* t = entry.Find("text")) {
    std::string checked;
    const std::string msg = CheckText(param, W(JsonText(t)), checked);
    if (!msg.empty()) return FileFieldError(path + ".text", msg);
    fromText = checked;
  }
  // Which of the two was meant cannot be guessed when they differ.
  if (fromValue && fromText && *fromValue != *fromText)
    return FileFieldError(path, W("значения \"value\" и \"text\" не совпадают"));
  // Past the check above the two are equal if both are present, so either will do. An entry with
  // neither yields an empty value and passes.
  value = fromValue ? *fromValue : fromText.value_or(std::string());
  return std::string();
}

// The file's entry for a descriptor and where it stands in the file.
struct ParamEntry {
  // Points at the whole entry object inside the parsed tree, not at its "value" member, and is
  // valid only while that tree lives. Null means the file has no entry for the descriptor.
  const JsonValue* Value = nullptr;
  std::string Path;
};

// The file's entry for each descriptor of one hose, found by code.
std::string FindParamEntries(const JsonValue& hose, const std::string& hosePath,
                             const ParamDescriptors& params, std::vector<ParamEntry>& found) {
  // One slot per descriptor, in descriptor order, so the order of entries in the file does not
  // matter later. A hose without "params" passes with all slots null.
  found.assign(static_cast<std::size_t>(params.Count()), ParamEntry{});
  const JsonValue* list = hose.Find("params");
  if (list == nullptr) return std::string();
  const std::string listPath = JsonMemberPath(hosePath, "params");
  if (list->Kind != JsonKind::Array)
    return FileFieldError(listPath, W("ожидается массив параметров"));
  for (std::size_t j = 0; j < list->Items.size(); ++j) {
    const JsonValue& entry = list->Items[j];
    const std::string path = JsonItemPath(listPath, j);
    if (entry.Kind != JsonKind::Object)
      return FileFieldError(path, W("ожидается объект параметра"));
    if (std::string msg = CheckFileKeys(entry, path, {"code", "caption", "value", "text"});
        !msg.empty())
      return msg;
    // Codes are compared as text, so only the plain decimal form matches: the string "07" does not
    // find code 7.
    const std::string code = JsonText(entry.Find("code"));
    int index = -1;
    for (int k = 0; k < params.Count(); ++k)
      if (code == std::to_string(params.Param(k).Code())) index = k;
    if (index < 0)
      return FileFieldError(path + ".code", W("неизвестный код параметра ") + QuotedText(W(code)));
    // A filled slot means the code has already appeared; without this test the later entry would
    // silently replace the earlier one.
    ParamEntry& slot = found[static_cast<std::size_t>(index)];
    if (slot.Value != nullptr) return FileFieldError(path + ".code", W("параметр указан повторно"));
    slot = ParamEntry{&entry, path};
  }
  return std::string();
}

// A mode name, or the number of a mode: 0, 1, or an error state the device reported (2 to 9).
std::string CheckModeField(const JsonValue* mode, std::uint8_t& out) {
  // Stays empty for a missing mode, another JSON kind or a number out of range, which leaves the
  // verdict to CheckMode. For example, 5 is stored at once as a reported state, 1 is turned into
  // its mode name and checked as text, and 12 reaches CheckMode as an empty text.
  std::string text;
  if (mode != nullptr && mode->Kind == JsonKind::String) {
    text = W(mode->Text);
  } else if (mode != nullptr && mode->Kind == JsonKind::Number) {
    int n = -1;
    if (ParseDecimal(mode->Text, n) && n > 1 && n <= kMaxReportedMode) {
      out = static_cast<std::uint8_t>(n);
      return std::string();
    }
    if (n == 0 || n == 1) text = ModeName(n);
  }
  return CheckMode(text, out);
}

// Needs config with Values, Given and Paths already sized to params. It fills config as it goes,
// so after an error config is partly filled and must be thrown away.
std::string ParseRoot(const JsonValue& root, const ParamDescriptors& params, ConfigFile& config) {
  if (std::string msg = CheckFileKeys(root, std::string(), {"id", "version", "hoses"});
      !msg.empty())
    return msg;
  // The file's shape first, so that no value is judged against a wrong layout.
  const JsonValue* hoses = root.Find("hoses");
  // The size is tested before the two items are touched; the short-circuit keeps the indexing in
  // range.
  if (hoses == nullptr || hoses->Kind != JsonKind::Array || hoses->Items.size() != kHoses ||
      hoses->Items[0].Kind != JsonKind::Object || hoses->Items[1].Kind != JsonKind::Object)
    return FileFieldError("hoses", W("ожидается массив из двух рукавов"));
  std::array<std::vector<ParamEntry>, kHoses> entries;
  for (int h = 0; h < kHoses; ++h) {
    const JsonValue& hose = hoses->Items[static_cast<std::size_t>(h)];
    const std::string path = JsonItemPath("hoses", static_cast<std::size_t>(h));
    if (std::string msg = CheckFileKeys(hose, path, {"addr", "mode", "counter", "params"});
        !msg.empty())
      return msg;
    if (std::string msg =
            FindParamEntries(hose, path, params, entries[static_cast<std::size_t>(h)]);
        !msg.empty())
      return msg;
  }

  // Then the values, in the order the grid checks its cells.
  if (const JsonValue* id = root.Find("id")) {
    if (std::string msg = CheckId(W(JsonText(id)), config.Id); !msg.empty())
      return FileFieldError("id", msg);
  }
  // The version, like each hose's counter below, is kept as it stands in the file without a check.
  config.Version = W(JsonText(root.Find("version")));
  const auto hose = [&](int h) -> const JsonValue& {
    return hoses->Items[static_cast<std::size_t>(h)];
  };
  const auto path = [](int h, const char* field) {
    return JsonMemberPath(JsonItemPath("hoses", static_cast<std::size_t>(h)), field);
  };
  for (int h = 0; h < kHoses; ++h) {
    Hose& rk = config.Hoses[static_cast<std::size_t>(h)];
    if (std::string msg = CheckAddr(W(JsonText(hose(h).Find("addr"))), rk.Addr); !msg.empty())
      return FileFieldError(path(h, "addr"), msg);
  }
  // Runs once both addresses have passed on their own; a clash between them is reported at the
  // second hose.
  if (std::string msg = CheckAddrPair(config.Hoses[0].Addr, config.Hoses[1].Addr); !msg.empty())
    return FileFieldError(path(1, "addr"), msg);
  for (int h = 0; h < kHoses; ++h) {
    Hose& rk = config.Hoses[static_cast<std::size_t>(h)];
    if (std::string msg = CheckModeField(hose(h).Find("mode"), rk.Mode); !msg.empty())
      return FileFieldError(path(h, "mode"), msg);
    rk.Counter = W(JsonText(hose(h).Find("counter")));
  }
  // Rows outside, hoses inside: a fault in row 0 of hose 2 is reported before one in row 1 of hose
  // 1.
  for (int k = 0; k < params.Count(); ++k) {
    for (int h = 0; h < kHoses; ++h) {
      const auto s = static_cast<std::size_t>(h);
      const auto i = static_cast<std::size_t>(k);
      const ParamEntry& entry = entries[s][i];
      if (entry.Value == nullptr) continue;
      std::string& value = config.Hoses[s].Values[i].Value;
      if (std::string msg = CheckParamEntry(params.Param(k), *entry.Value, entry.Path, value);
          !msg.empty())
        return msg;
      // "---" or an empty text says no more than a missing entry.
      config.Given[s][i] = !value.empty();
      // Kept as a string because CheckWritable may need the place in the file after the JSON tree
      // is gone.
      config.Paths[s][i] = entry.Path;
    }
  }
  return std::string();
}

}  // namespace

ConfigFile ConfigOf(const DeviceConfig& from) {
  ConfigFile config;
  config.Id = from.Id;
  config.Version = from.Version;
  for (std::size_t s = 0; s < config.Hoses.size(); ++s) {
    config.Hoses[s] = from.Hoses[s];
    // A device's configuration has a value slot for each parameter, so all count as given. Paths
    // stays unfilled, and CheckWritable then names the hose's "params" instead.
    config.Given[s].assign(config.Hoses[s].Values.size(), true);
  }
  return config;
}

std::string ConfigToJson(const ConfigFile& config, const ParamDescriptors& params) {
  return WriteJson(ConfigToJsonValue(config, params));
}

JsonValue ConfigToJsonValue(const ConfigFile& config, const ParamDescriptors& params) {
  JsonValue hoses = JsonValue::Array();
  for (const Hose& hose : config.Hoses) {
    JsonValue list = JsonValue::Array();
    // Values and descriptors are paired by position, and the loop stops at the shorter of the two.
    for (int k = 0; k < params.Count() && static_cast<std::size_t>(k) < hose.Values.size(); ++k) {
      const ParamDescriptor& param = params.Param(k);
      const std::string& value = hose.Values[static_cast<std::size_t>(k)].Value;
      // Both forms of the value are written, and ParseConfig refuses an entry whose forms
      // disagree. Whoever edits the file by hand must change both or delete one.
      list.Add(JsonValue::Object()
                   .Set("code", JsonValue::Number(param.Code()))
                   .Set("caption", JsonValue::String(U(param.Caption())))
                   .Set("value", JsonValue::String(U(value)))
                   .Set("text", JsonValue::String(U(param.ValueToText(value)))));
    }
    hoses.Add(JsonValue::Object()
                  .Set("addr", JsonValue::Number(hose.Addr))
                  .Set("mode", JsonValue::Number(hose.Mode))
                  .Set("counter", JsonValue::String(U(hose.Counter)))
                  .Set("params", std::move(list)));
  }
  JsonValue root = JsonValue::Object();
  // A template names no device.
  if (config.Id != 0) root.Set("id", JsonValue::Number(config.Id));
  root.Set("version", JsonValue::String(U(config.Version)));
  root.Set("hoses", std::move(hoses));
  return root;
}

std::string ParseConfig(const std::string& json, const std::string& name,
                        const ParamDescriptors& params, ConfigFile& config) {
  JsonValue root;
  if (std::string msg = ParseFileObject(json, name, root); !msg.empty()) return msg;
  // Parsing fills a local object that is moved out only on success, so the caller's config is
  // untouched after an error.
  ConfigFile parsed;
  for (std::size_t s = 0; s < parsed.Hoses.size(); ++s) {
    ParamValues& values = parsed.Hoses[s].Values;
    values.resize(static_cast<std::size_t>(params.Count()));
    // Each slot gets its code and an empty value up front, so a parameter absent from the file
    // still has its code and stays marked as not given.
    for (int k = 0; k < params.Count(); ++k)
      SetParamValue(values[static_cast<std::size_t>(k)], params.Param(k).Code(), std::string());
    parsed.Given[s].assign(values.size(), false);
    parsed.Paths[s].assign(values.size(), std::string());
  }
  if (std::string msg = ParseRoot(root, params, parsed); !msg.empty()) return msg;
  config = std::move(parsed);
  return std::string();
}

// Copies the settings only: the ID, version and counters of the target stay. Given is not
// consulted, so a parameter the file left out replaces the target's value with an empty one. The
// unavailable text is cleared as well, as it is a display text and not a value to send.
void ApplyConfig(const ConfigFile& config, DeviceConfig& to) {
  for (std::size_t s = 0; s < to.Hoses.size(); ++s) {
    const Hose& from = config.Hoses[s];
    Hose& hose = to.Hoses[s];
    hose.Addr = from.Addr;
    hose.Mode = from.Mode;
    hose.Values = from.Values;
    for (ParamValue& par : hose.Values)
      if (par.Value == NotAvailableText()) par.Value.clear();
  }
}

// Stricter than parsing, which also accepts reported error modes and list values outside the list.
// Here a mode above 1 is refused, and each value is put through its operator text and
// CheckParamText again. Modes of both hoses come first, then parameters row by row.
std::string CheckWritable(const ConfigFile& config, const ParamDescriptors& params) {
  const auto path = [](int h, const char* field) {
    return JsonMemberPath(JsonItemPath("hoses", static_cast<std::size_t>(h)), field);
  };
  for (int h = 0; h < kHoses; ++h) {
    if (config.Hoses[static_cast<std::size_t>(h)].Mode > 1)
      return FileFieldError(path(h, "mode"), ModeErrorStateText(h));
  }
  for (int k = 0; k < params.Count(); ++k) {
    for (int h = 0; h < kHoses; ++h) {
      const auto s = static_cast<std::size_t>(h);
      const auto i = static_cast<std::size_t>(k);
      if (i >= config.Hoses[s].Values.size()) continue;
      const std::string& value = config.Hoses[s].Values[i].Value;
      if (IsNotWrittenText(value)) continue;
      // Only the message matters here; the checked form is dropped and config stays unchanged.
      std::string wire;
      const std::string msg =
          CheckParamText(params.Param(k), params.Param(k).ValueToText(value), wire);
      if (msg.empty()) continue;
      // Names the entry's own place when the configuration came from a file, otherwise the hose's
      // "params"; the size test covers a Paths list that was never filled.
      const std::string where = i < config.Paths[s].size() && !config.Paths[s][i].empty()
                                    ? config.Paths[s][i]
                                    : path(h, "params");
      return FileFieldError(where, msg);
    }
  }
  return std::string();
}
