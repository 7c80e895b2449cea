// A small strict JSON reader and writer for the configuration files; no Qt, so it is fuzzed alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace json {

enum class TKind { Null, Bool, Number, String, Array, Object };

struct TMember;

// One JSON value. Numbers keep their text as written, so that 4294967296 or 300 reach the
// field checks exactly; strings are UTF-8.
struct TValue {
  TKind Kind = TKind::Null;
  std::string Text;              // Bool "true"/"false", Number as written, String its contents
  std::vector<TValue> Items;     // Array
  std::vector<TMember> Members;  // Object, in file order

  static TValue Number(long long n);
  static TValue String(std::string text);
  static TValue Array();
  static TValue Object();
  TValue& Add(TValue item);                   // Array
  TValue& Set(std::string key, TValue item);  // Object: appends, the caller keeps keys unique

  // Object member by key, or nullptr.
  const TValue* Find(std::string_view key) const;
};

struct TMember {
  std::string Key;
  TValue Value;
};

struct TError {
  std::string Path;     // where a duplicate key sits ("hoses[0].mode"); empty for syntax faults
  std::string Message;  // UTF-8, for the operator
  std::size_t Offset = 0;
};

// Nesting deeper than this is refused rather than followed.
inline constexpr int kMaxDepth = 64;

// The whole text as one JSON value. Refuses what RFC 8259 refuses, malformed UTF-8, a key
// given twice in one object (its path in error.Path) and nesting deeper than kMaxDepth.
bool Parse(std::string_view text, TValue& out, TError& error);

// Indented by four blanks, members in their order. Control characters, C1 controls
// included, are written as \u escapes, so the text is safe on a terminal.
std::string Write(const TValue& value);
// One line: a value quoted in a message.
std::string WriteCompact(const TValue& value);

// "key" after path: "hoses[0]" + "mode" gives "hoses[0].mode".
std::string MemberPath(const std::string& path, std::string_view key);
std::string ItemPath(const std::string& path, std::size_t index);

}  // namespace json
