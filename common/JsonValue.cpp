// The strict JSON reader and the writer of the configuration files.
#include "common/JsonValue.h"

#include <cstdio>
#include <unordered_set>

#include "common/Utf8.h"

namespace {

// Where a value sits, built into a path text only when a fault needs it.
struct JsonPlace {
  const JsonPlace* Parent = nullptr;
  bool IsItem = false;
  std::string_view Key;   // a member's
  std::size_t Index = 0;  // an array item's

  // Climbs to the root, whose path is empty, and adds one step per level on the way back: member
  // "hoses", then item 0, gives "hoses[0]".
  std::string Path() const {
    if (Parent == nullptr) return std::string();
    const std::string parent = Parent->Path();
    return IsItem ? JsonItemPath(parent, Index) : JsonMemberPath(parent, Key);
  }
};

class JsonParser {
 public:
  JsonParser(std::string_view text, JsonError& error) : FText(text), FError(error) {}

  bool Document(JsonValue& out) {
    SkipBlanks();
    const JsonPlace root;
    if (!Value(out, root, 0)) return false;
    SkipBlanks();
    if (FPos != FText.size()) return Fail("лишние символы после JSON");
    return true;
  }

 private:
  // Returns false so that a caller can report and leave in one statement. The path is cleared
  // because the caller's error object may hold one from an earlier parse.
  bool Fail(const char* message) {
    FError.Path.clear();
    FError.Message = message;
    FError.Offset = FPos;
    return false;
  }

  bool AtEnd() const { return FPos >= FText.size(); }
  // The '\0' at the end matches no character the grammar accepts, so callers can test it without
  // checking the length first.
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
      ++FPos;
  }

  // Compares just the word's length. In "trueX" the word passes, and the X is refused by whoever
  // looks for a comma, a bracket or the end.
  bool Literal(std::string_view word) {
    if (FText.substr(FPos, word.size()) != word) return Fail("ожидается значение");
    FPos += word.size();
    return true;
  }

  // Picks the kind by the first character, with blanks already skipped. The root has depth 0 and
  // each array or object adds one; the limit also bounds the recursion, and with it the stack.
  bool Value(JsonValue& out, const JsonPlace& place, int depth) {
    if (depth > kMaxJsonDepth) return Fail("слишком глубокая вложенность");
    switch (Peek()) {
      case '{':
        return ObjectValue(out, place, depth);
      case '[':
        return ArrayValue(out, place, depth);
      case '"':
        out.Kind = JsonKind::String;
        return StringValue(out.Text);
      case 't':
        out.Kind = JsonKind::Bool;
        out.Text = "true";
        return Literal("true");
      case 'f':
        out.Kind = JsonKind::Bool;
        out.Text = "false";
        return Literal("false");
      case 'n':
        out.Kind = JsonKind::Null;
        return Literal("null");
      // Everything else lands here, the end of the text included, and is reported as a missing
      // value if it starts no number.
      default:
        return NumberValue(out);
    }
  }

  bool ObjectValue(JsonValue& out, const JsonPlace& place, int depth) {
    out.Kind = JsonKind::Object;
    std::unordered_set<std::string> keys;
    ++FPos;
    SkipBlanks();
    if (Peek() == '}') {
      ++FPos;
      return true;
    }
    for (;;) {
      if (Peek() != '"') return Fail("ожидается имя поля в кавычках");
      const std::size_t keyAt = FPos;
      std::string key;
      if (!StringValue(key)) return false;
      // A second value for the same key would silently win over the first. A set, not a scan of
      // the members, so that a file of a hundred thousand keys costs no more than its length.
      if (!keys.insert(key).second) {
        FError.Path = JsonMemberPath(place.Path(), key);
        FError.Message = "поле указано повторно";
        FError.Offset = keyAt;
        return false;
      }
      SkipBlanks();
      if (Peek() != ':') return Fail("ожидается \":\"");
      ++FPos;
      SkipBlanks();
      JsonValue item;
      const JsonPlace inner{&place, false, key, 0};
      if (!Value(item, inner, depth + 1)) return false;
      out.Members.push_back(JsonMember{std::move(key), std::move(item)});
      SkipBlanks();
      if (Peek() == ',') {
        ++FPos;
        SkipBlanks();
        continue;
      }
      if (Peek() == '}') {
        ++FPos;
        return true;
      }
      return Fail("ожидается \",\" или \"}\"");
    }
  }

  bool ArrayValue(JsonValue& out, const JsonPlace& place, int depth) {
    out.Kind = JsonKind::Array;
    ++FPos;
    SkipBlanks();
    if (Peek() == ']') {
      ++FPos;
      return true;
    }
    for (;;) {
      JsonValue item;
      // The size before the append is the index this item will get.
      const JsonPlace inner{&place, true, {}, out.Items.size()};
      if (!Value(item, inner, depth + 1)) return false;
      out.Items.push_back(std::move(item));
      SkipBlanks();
      if (Peek() == ',') {
        ++FPos;
        SkipBlanks();
        continue;
      }
      if (Peek() == ']') {
        ++FPos;
        return true;
      }
      return Fail("ожидается \",\" или \"]\"");
    }
  }

  // Steps over a run of digits and tells whether there was at least one; the caller reports the
  // fault.
  bool Digits() {
    const std::size_t from = FPos;
    while (Peek() >= '0' && Peek() <= '9') ++FPos;
    return FPos > from;
  }

  // Checks the form and keeps the text without converting it, so no precision is lost and no size
  // can overflow here.
  bool NumberValue(JsonValue& out) {
    const std::size_t from = FPos;
    if (Peek() == '-') ++FPos;
    // After a leading 0 the whole part is over: in "012" the number is "0", and the caller then
    // refuses the 1.
    if (Peek() == '0') {
      ++FPos;
    } else if (!Digits()) {
      FPos = from;
      return Fail("ожидается значение");
    }
    if (Peek() == '.') {
      ++FPos;
      if (!Digits()) return Fail("ожидается цифра");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++FPos;
      if (Peek() == '+' || Peek() == '-') ++FPos;
      if (!Digits()) return Fail("ожидается цифра");
    }
    out.Kind = JsonKind::Number;
    out.Text.assign(FText.substr(from, FPos - from));
    return true;
  }

  // Reads four hex digits in either case. On a fault FPos stays at the character that is no digit.
  bool Hex4(char32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i, ++FPos) {
      const char c = Peek();
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return Fail("неверная escape-последовательность");
      cp = cp * 16 + static_cast<char32_t>(d);
    }
    return true;
  }

  bool Escape(std::string& s) {
    ++FPos;  // the backslash
    const char c = Peek();
    ++FPos;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        s += c;
        return true;
      case 'b':
        s += '\b';
        return true;
      case 'f':
        s += '\f';
        return true;
      case 'n':
        s += '\n';
        return true;
      case 'r':
        s += '\r';
        return true;
      case 't':
        s += '\t';
        return true;
      case 'u':
        break;
      default:
        --FPos;
        return Fail("неверная escape-последовательность");
    }
    char32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("неверная escape-последовательность");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low = 0;
      if (FText.substr(FPos, 2) != "\\u") return Fail("неверная escape-последовательность");
      FPos += 2;
      if (!Hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("неверная escape-последовательность");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::Append(s, cp);
    return true;
  }

  // One UTF-8 character as it stands in the text; overlong forms and surrogates are refused.
  bool Utf8Char(std::string& s) {
    std::size_t next = FPos;
    if (utf8::Next(FText, next) < 0) return Fail("недопустимый UTF-8");
    s.append(FText.substr(FPos, next - FPos));
    FPos = next;
    return true;
  }

  // Used for keys and values alike. Appends the decoded contents to s, which may hold a partial
  // text after a failure.
  bool StringValue(std::string& s) {
    ++FPos;  // the opening quote
    for (;;) {
      // Tested before Peek, whose '\0' would otherwise make an unfinished string look like a
      // control character.
      if (AtEnd()) return Fail("незавершенная строка");
      const auto c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        ++FPos;
        return true;
      }
      if (c < 0x20) return Fail("управляющий символ в строке");
      if (c == '\\') {
        if (!Escape(s)) return false;
      } else if (c < 0x80) {
        s += static_cast<char>(c);
        ++FPos;
      } else if (!Utf8Char(s)) {
        return false;
      }
    }
  }

  std::string_view FText;
  JsonError& FError;
  std::size_t FPos = 0;
};

// A quote or a backslash behind a backslash; any other code as \u and four hex digits.
void PutEscaped(std::string& out, unsigned code) {
  if (code == '"' || code == '\\') {
    out += '\\';
    out += static_cast<char>(code);
    return;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", code);
  out += buf;
}

void PutString(std::string& out, const std::string& s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned code = 0x100;  // none
    if (c < 0x20 || c == 0x7F) code = c;
    // C1 controls (U+0080..U+009F) are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        ++i;
      }
    }
    if (c == '"' || c == '\\') {
      PutEscaped(out, c);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x100) {
      PutEscaped(out, code);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// A level of 0 or more means indented output, a negative one a single line. Calls itself for each
// nested value, one level deeper.
void PutValue(std::string& out, const JsonValue& v, int indent) {
  const bool pretty = indent >= 0;
  const auto newline = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 4, ' ');
  };
  switch (v.Kind) {
    case JsonKind::Null:
      out += "null";
      return;
    case JsonKind::Bool:
    case JsonKind::Number:
      out += v.Text;
      return;
    case JsonKind::String:
      PutString(out, v.Text);
      return;
    case JsonKind::Array:
      out += '[';
      for (std::size_t i = 0; i < v.Items.size(); ++i) {
        if (i > 0) out += ',';
        newline(indent + 1);
        // -1 is passed on as it is; adding 1 would give 0 and switch indentation on inside a
        // compact text.
        PutValue(out, v.Items[i], pretty ? indent + 1 : -1);
      }
      // An empty array stays "[]" on one line, as an empty object stays "{}".
      if (!v.Items.empty()) newline(indent);
      out += ']';
      return;
    case JsonKind::Object:
      out += '{';
      for (std::size_t i = 0; i < v.Members.size(); ++i) {
        if (i > 0) out += ',';
        newline(indent + 1);
        PutString(out, v.Members[i].Key);
        out += pretty ? ": " : ":";
        PutValue(out, v.Members[i].Value, pretty ? indent + 1 : -1);
      }
      if (!v.Members.empty()) newline(indent);
      out += '}';
      return;
  }
}

}  // namespace

JsonValue JsonValue::Number(long long n) {
  JsonValue v;
  v.Kind = JsonKind::Number;
  v.Text = std::to_string(n);
  return v;
}

JsonValue JsonValue::String(std::string text) {
  JsonValue v;
  v.Kind = JsonKind::String;
  v.Text = std::move(text);
  return v;
}

JsonValue JsonValue::Array() {
  JsonValue v;
  v.Kind = JsonKind::Array;
  return v;
}

JsonValue JsonValue::Object() {
  JsonValue v;
  v.Kind = JsonKind::Object;
  return v;
}

// Returns this value, not the added one, so calls can be chained. Kind is left alone: start from
// Array(), or the items won't be written.
JsonValue& JsonValue::Add(JsonValue item) {
  Items.push_back(std::move(item));
  return *this;
}

JsonValue& JsonValue::Set(std::string key, JsonValue item) {
  Members.push_back(JsonMember{std::move(key), std::move(item)});
  return *this;
}

// Searches in order and returns the first match. The pointer leads into Members and may dangle
// once another member is added.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const JsonMember& m : Members)
    if (m.Key == key) return &m.Value;
  return nullptr;
}

bool ParseJson(std::string_view text, JsonValue& out, JsonError& error) {
  // Parsed into a local value, so out keeps its old contents when the text is refused. error is
  // written only on failure.
  JsonValue value;
  if (!JsonParser(text, error).Document(value)) return false;
  out = std::move(value);
  return true;
}

std::string WriteJson(const JsonValue& value) {
  std::string out;
  PutValue(out, value, 0);
  // Ends the text with a line break, which the compact form leaves out.
  return out + '\n';
}

std::string WriteJsonCompact(const JsonValue& value) {
  std::string out;
  PutValue(out, value, -1);
  return out;
}

std::string JsonByteString(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\')
      PutEscaped(out, b);
    else
      out += c;
  }
  return out + '"';
}

std::string JsonScalarText(const JsonValue* value) {
  if (value == nullptr) return std::string();
  switch (value->Kind) {
    case JsonKind::Null:
      return std::string();
    case JsonKind::Bool:
    case JsonKind::Number:
    case JsonKind::String:
      return value->Text;
    default:
      return WriteJsonCompact(*value);
  }
}

const JsonMember* FirstUnknownMember(const JsonValue& object,
                                     std::initializer_list<std::string_view> known) {
  for (const JsonMember& member : object.Members) {
    bool found = false;
    for (std::string_view k : known) found = found || member.Key == k;
    if (!found) return &member;
  }
  return nullptr;
}

// At the root there is nothing to join to, so the key stands without a leading dot.
std::string JsonMemberPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string JsonItemPath(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}
