// A small strict JSON reader and writer for the configuration files; no Qt, so it is fuzzed alone.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

enum class JsonKind { Null, Bool, Number, String, Array, Object };

struct JsonMember;

// One JSON value. Numbers keep their text as written, so that 4294967296 or 300 reach the
// field checks exactly; strings are UTF-8.
struct JsonValue {
  JsonKind Kind = JsonKind::Null;
  std::string Text;                 // Bool "true"/"false", Number as written, String its contents
  std::vector<JsonValue> Items;     // Array
  std::vector<JsonMember> Members;  // Object, in file order

  static JsonValue Number(long long n);
  static JsonValue String(std::string text);
  static JsonValue Array();
  static JsonValue Object();
  JsonValue& Add(JsonValue item);                   // Array
  JsonValue& Set(std::string key, JsonValue item);  // Object: appends, the caller keeps keys unique

  // Object member by key, or nullptr.
  const JsonValue* Find(std::string_view key) const;
};

struct JsonMember {
  std::string Key;
  JsonValue Value;
};

struct JsonError {
  std::string Path;     // where a duplicate key sits ("hoses[0].mode"); empty for syntax faults
  std::string Message;  // UTF-8, for the operator
  std::size_t Offset = 0;
};

// Nesting deeper than this is refused rather than followed.
inline constexpr int kMaxJsonDepth = 64;

// The whole text as one JSON value. Refuses what RFC 8259 refuses, malformed UTF-8, a key
// given twice in one object (its path in error.Path) and nesting deeper than kMaxJsonDepth.
bool ParseJson(std::string_view text, JsonValue& out, JsonError& error);

// Indented by four blanks, members in their order. Control characters, C1 controls
// included, are written as \u escapes, so the text is safe on a terminal.
std::string WriteJson(const JsonValue& value);
// One line: a value quoted in a message.
std::string WriteJsonCompact(const JsonValue& value);
// Raw bytes as a JSON string, each byte the code point of its value (U+0000..U+00FF), every one
// outside printable ASCII as a \u escape: any bytes survive, and the text stays ASCII.
std::string JsonByteString(std::string_view bytes);

// The text a value stands for, as an operator would have typed it: a string's contents, a number
// or a literal as written, "" for null or none, an array or object as one line of JSON.
std::string JsonScalarText(const JsonValue* value);
// The first member of object whose key is none of known, or nullptr: a key a form does not know
// is most likely a misspelt one whose value would otherwise be lost.
const JsonMember* FirstUnknownMember(const JsonValue& object,
                                     std::initializer_list<std::string_view> known);

// "key" after path: "hoses[0]" + "mode" gives "hoses[0].mode".
std::string JsonMemberPath(const std::string& path, std::string_view key);
std::string JsonItemPath(const std::string& path, std::size_t index);
