// What the tool's JSON files (configuration, station) share in how they are read and refused.
#include "model/JsonFileText.h"

#include "common/Cp1251.h"
#include "common/TextUtils.h"

namespace {

// Messages are put together from UTF-8 literals and JSON text, and pass through here to become
// Windows-1251.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }

}  // namespace

// path is UTF-8 and converted here; message must already be Windows-1251.
std::string FileFieldError(const std::string& path, const std::string& message) {
  return QuotedText(W(path)) + ": " + message;
}

std::string CheckFileKeys(const JsonValue& object, const std::string& path,
                          std::initializer_list<std::string_view> known) {
  // Only the first unknown key is reported, with its full path.
  if (const JsonMember* unknown = FirstUnknownMember(object, known))
    return FileFieldError(JsonMemberPath(path, unknown->Key), W("неизвестное поле"));
  return std::string();
}

std::string ParseFileObject(const std::string& json, const std::string& name, JsonValue& root) {
  JsonError error;
  if (!ParseJson(json, root, error)) {
    // An error that carries a path is reported by field, without file name or position.
    if (!error.Path.empty()) return FileFieldError(error.Path, W(error.Message));
    // Joined first and converted once, so name must be UTF-8.
    return W("Ошибка в файле \"" + name + "\": " + error.Message + " (позиция " +
             std::to_string(error.Offset) + ")");
  }
  // Valid JSON such as [] or 5 parses but stops here.
  if (root.Kind != JsonKind::Object)
    return W("Ошибка в файле \"" + name + "\": ожидается объект JSON");
  return std::string();
}
