// The configuration file: the JSON form, its size limit and the field checks.
#include "ConfigFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "Cp1251.h"
#include "EditChecks.h"
#include "Json.h"
#include "TextUtils.h"

namespace {

constexpr int kSides = 2;

std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

std::string FieldError(const std::string& path, const std::string& message) {
  return W(path) + ": " + message;
}

// The text a JSON value stands for, as an operator would have typed it (UTF-8).
std::string JsonText(const json::TValue* v) {
  if (v == nullptr) return std::string();
  switch (v->Kind) {
    case json::TKind::Null:
      return std::string();
    case json::TKind::Bool:
    case json::TKind::Number:
    case json::TKind::String:
      return v->Text;
    default:
      return json::WriteCompact(*v);
  }
}

// A key the form does not know is most likely a misspelt one whose value would be lost.
std::string CheckKeys(const json::TValue& object, const std::string& path,
                      std::initializer_list<std::string_view> known) {
  for (const auto& member : object.Members) {
    bool found = false;
    for (std::string_view k : known) found = found || member.Key == k;
    if (!found) return FieldError(json::MemberPath(path, member.Key), W("неизвестное поле"));
  }
  return std::string();
}

// A parameter text from the file as it will be kept: "недоступно" as such, another text that
// writes nothing as "", anything else as its checked wire value.
std::string KeepNotWritten(const std::string& text, std::string& value) {
  value = text == NotAvailableText() ? text : std::string();
  return std::string();
}

std::string CheckWireValue(const TParam& param, const std::string& wire, std::string& value) {
  if (IsNotWrittenText(wire)) return KeepNotWritten(wire, value);
  // A list value must name one of the list's entries; a plain one is taken as typed.
  if (dynamic_cast<const TLstParam*>(&param) != nullptr)
    return CheckParamText(param, param.ValueToText(wire), value);
  return CheckParamText(param, wire, value);
}

std::string CheckText(const TParam& param, const std::string& text, std::string& value) {
  if (IsNotWrittenText(text)) return KeepNotWritten(text, value);
  return CheckParamText(param, text, value);
}

// One parameter entry: "value" (wire form), "text" (operator text) or both.
std::string CheckParamEntry(const TParam& param, const json::TValue& entry, const std::string& path,
                            std::string& value) {
  std::optional<std::string> fromValue;
  std::optional<std::string> fromText;
  if (const json::TValue* v = entry.Find("value")) {
    std::string checked;
    const std::string msg = CheckWireValue(param, W(JsonText(v)), checked);
    if (!msg.empty()) return FieldError(path + ".value", msg);
    fromValue = checked;
  }
  if (const json::TValue* t = entry.Find("text")) {
    std::string checked;
    const std::string msg = CheckText(param, W(JsonText(t)), checked);
    if (!msg.empty()) return FieldError(path + ".text", msg);
    fromText = checked;
  }
  // Which of the two was meant cannot be guessed when they differ.
  if (fromValue && fromText && *fromValue != *fromText)
    return FieldError(path, W("значения \"value\" и \"text\" не совпадают"));
  value = fromValue ? *fromValue : fromText.value_or(std::string());
  return std::string();
}

// The file's entry for a descriptor and where it stands in the file.
struct TEntry {
  const json::TValue* Value = nullptr;
  std::string Path;
};

// The file's entry for each descriptor of one side, found by code.
std::string FindParamEntries(const json::TValue& hose, const std::string& hosePath,
                             const TParams& params, std::vector<TEntry>& found) {
  found.assign(static_cast<std::size_t>(params.Count()), TEntry{});
  const json::TValue* list = hose.Find("params");
  if (list == nullptr) return std::string();
  const std::string listPath = json::MemberPath(hosePath, "params");
  if (list->Kind != json::TKind::Array)
    return FieldError(listPath, W("ожидается массив параметров"));
  for (std::size_t j = 0; j < list->Items.size(); ++j) {
    const json::TValue& entry = list->Items[j];
    const std::string path = json::ItemPath(listPath, j);
    if (entry.Kind != json::TKind::Object) return FieldError(path, W("ожидается объект параметра"));
    if (std::string msg = CheckKeys(entry, path, {"code", "caption", "value", "text"});
        !msg.empty())
      return msg;
    const std::string code = JsonText(entry.Find("code"));
    int index = -1;
    for (int k = 0; k < params.Count(); ++k)
      if (code == std::to_string(params.Param(k).Code())) index = k;
    if (index < 0) return FieldError(path + ".code", W("неизвестный код параметра " + code));
    TEntry& slot = found[static_cast<std::size_t>(index)];
    if (slot.Value != nullptr) return FieldError(path + ".code", W("параметр указан повторно"));
    slot = TEntry{&entry, path};
  }
  return std::string();
}

std::string CheckModeField(const json::TValue* mode, std::uint8_t& out) {
  std::string text;
  if (mode != nullptr && mode->Kind == json::TKind::String) {
    text = W(mode->Text);
  } else if (mode != nullptr && mode->Kind == json::TKind::Number) {
    int n = -1;
    if (ParseDecimal(mode->Text, n) && (n == 0 || n == 1)) text = ModeName(n);
  }
  return CheckMode(text, out);
}

std::string ParseRoot(const json::TValue& root, const TParams& params, TConfigFile& config) {
  if (std::string msg = CheckKeys(root, std::string(), {"id", "version", "hoses"}); !msg.empty())
    return msg;
  // The file's shape first, so that no value is judged against a wrong layout.
  const json::TValue* hoses = root.Find("hoses");
  if (hoses == nullptr || hoses->Kind != json::TKind::Array || hoses->Items.size() != kSides ||
      hoses->Items[0].Kind != json::TKind::Object || hoses->Items[1].Kind != json::TKind::Object)
    return FieldError("hoses", W("ожидается массив из двух рукавов"));
  std::array<std::vector<TEntry>, kSides> entries;
  for (int side = 0; side < kSides; ++side) {
    const json::TValue& hose = hoses->Items[static_cast<std::size_t>(side)];
    const std::string path = json::ItemPath("hoses", static_cast<std::size_t>(side));
    if (std::string msg = CheckKeys(hose, path, {"addr", "mode", "counter", "params"});
        !msg.empty())
      return msg;
    if (std::string msg =
            FindParamEntries(hose, path, params, entries[static_cast<std::size_t>(side)]);
        !msg.empty())
      return msg;
  }

  // Then the values, in the order the grid checks its cells.
  if (const json::TValue* id = root.Find("id")) {
    if (std::string msg = CheckId(W(JsonText(id)), config.Id); !msg.empty())
      return FieldError("id", msg);
  }
  config.Version = W(JsonText(root.Find("version")));
  const auto hose = [&](int side) -> const json::TValue& {
    return hoses->Items[static_cast<std::size_t>(side)];
  };
  const auto path = [](int side, const char* field) {
    return json::MemberPath(json::ItemPath("hoses", static_cast<std::size_t>(side)), field);
  };
  for (int side = 0; side < kSides; ++side) {
    TRk& rk = config.Hoses[static_cast<std::size_t>(side)];
    if (std::string msg = CheckAddr(W(JsonText(hose(side).Find("addr"))), rk.Addr); !msg.empty())
      return FieldError(path(side, "addr"), msg);
  }
  if (std::string msg = CheckAddrPair(config.Hoses[0].Addr, config.Hoses[1].Addr); !msg.empty())
    return FieldError(path(1, "addr"), msg);
  for (int side = 0; side < kSides; ++side) {
    TRk& rk = config.Hoses[static_cast<std::size_t>(side)];
    if (std::string msg = CheckModeField(hose(side).Find("mode"), rk.Mode); !msg.empty())
      return FieldError(path(side, "mode"), msg);
    rk.Counter = W(JsonText(hose(side).Find("counter")));
  }
  for (int k = 0; k < params.Count(); ++k) {
    for (int side = 0; side < kSides; ++side) {
      const auto s = static_cast<std::size_t>(side);
      const auto i = static_cast<std::size_t>(k);
      const TEntry& entry = entries[s][i];
      if (entry.Value == nullptr) continue;
      std::string& value = config.Hoses[s].Values[i].Value;
      if (std::string msg = CheckParamEntry(params.Param(k), *entry.Value, entry.Path, value);
          !msg.empty())
        return msg;
      // "---" or an empty text says no more than a missing entry.
      config.Given[s][i] = !value.empty();
    }
  }
  return std::string();
}

}  // namespace

TConfigFile ConfigOf(const TDev& dev) {
  TConfigFile config;
  config.Id = dev.Id();
  config.Version = dev.Version();
  for (int side = 0; side < kSides; ++side) {
    const auto s = static_cast<std::size_t>(side);
    config.Hoses[s] = dev.Hose(side);
    config.Given[s].assign(config.Hoses[s].Values.size(), true);
  }
  return config;
}

std::string ConfigToJson(const TConfigFile& config, const TParams& params) {
  json::TValue hoses = json::TValue::Array();
  for (const TRk& hose : config.Hoses) {
    json::TValue list = json::TValue::Array();
    for (int k = 0; k < params.Count() && static_cast<std::size_t>(k) < hose.Values.size(); ++k) {
      const TParam& param = params.Param(k);
      const std::string& value = hose.Values[static_cast<std::size_t>(k)].Value;
      list.Add(json::TValue::Object()
                   .Set("code", json::TValue::Number(param.Code()))
                   .Set("caption", json::TValue::String(U(param.Caption())))
                   .Set("value", json::TValue::String(U(value)))
                   .Set("text", json::TValue::String(U(param.ValueToText(value)))));
    }
    hoses.Add(json::TValue::Object()
                  .Set("addr", json::TValue::Number(hose.Addr))
                  .Set("mode", json::TValue::Number(hose.Mode))
                  .Set("counter", json::TValue::String(U(hose.Counter)))
                  .Set("params", std::move(list)));
  }
  json::TValue root = json::TValue::Object();
  // A template names no device.
  if (config.Id != 0) root.Set("id", json::TValue::Number(config.Id));
  root.Set("version", json::TValue::String(U(config.Version)));
  root.Set("hoses", std::move(hoses));
  return json::Write(root);
}

std::string ReadConfigText(std::istream& in, const std::string& name, std::string& text) {
  text.clear();
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    // /dev/zero or a wrong file would otherwise be read until memory runs out.
    if (text.size() > kMaxConfigFileSize) {
      text.clear();
      return W("Файл \"" + name + "\" слишком велик (больше " + std::to_string(kMaxConfigFileSize) +
               " байт)");
    }
  }
  if (in.bad()) {
    const int error = errno;
    text.clear();
    return W("Не удается прочитать файл \"" + name + "\": " + std::strerror(error));
  }
  return std::string();
}

std::string ReadConfigFile(const std::string& path, std::string& text) {
  const std::filesystem::path native(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  errno = 0;
  std::ifstream in(native, std::ios::binary);
  if (!in.is_open()) return W("Не удается открыть файл \"" + path + "\": " + std::strerror(errno));
  return ReadConfigText(in, path, text);
}

std::string ParseConfig(const std::string& json, const std::string& name, const TParams& params,
                        TConfigFile& config) {
  json::TValue root;
  json::TError error;
  if (!json::Parse(json, root, error)) {
    if (!error.Path.empty()) return FieldError(error.Path, W(error.Message));
    return W("Ошибка в файле \"" + name + "\": " + error.Message + " (позиция " +
             std::to_string(error.Offset) + ")");
  }
  if (root.Kind != json::TKind::Object)
    return W("Ошибка в файле \"" + name + "\": ожидается объект JSON");
  TConfigFile parsed;
  for (std::size_t s = 0; s < parsed.Hoses.size(); ++s) {
    TParList& values = parsed.Hoses[s].Values;
    values.resize(static_cast<std::size_t>(params.Count()));
    for (int k = 0; k < params.Count(); ++k)
      SetPar(values[static_cast<std::size_t>(k)], params.Param(k).Code(), std::string());
    parsed.Given[s].assign(values.size(), false);
  }
  if (std::string msg = ParseRoot(root, params, parsed); !msg.empty()) return msg;
  config = std::move(parsed);
  return std::string();
}

std::string LoadConfigFile(const std::string& path, const TParams& params, TConfigFile& config) {
  std::string text;
  std::string error = ReadConfigFile(path, text);
  return error.empty() ? ParseConfig(text, path, params, config) : error;
}

void ApplyConfig(const TConfigFile& config, TDev& dev) {
  for (int side = 0; side < kSides; ++side) {
    const TRk& from = config.Hoses[static_cast<std::size_t>(side)];
    TRk& to = dev.Hose(side);
    to.Addr = from.Addr;
    to.Mode = from.Mode;
    for (std::size_t k = 0; k < to.Values.size() && k < from.Values.size(); ++k) {
      const std::string& value = from.Values[k].Value;
      to.Values[k].Value = value == NotAvailableText() ? std::string() : value;
    }
  }
}
