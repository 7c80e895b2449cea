// The pieces of a log line: zero padding, the time stamp, hex bytes, direction marks; escaping.
#include "common/TextUtils.h"

std::string ZeroPad(std::int32_t value, int width) {
  std::string s = std::to_string(value);
  // Comparing first keeps the unsigned subtraction from wrapping when the text is already longer:
  // 7 at width 3 gains two zeros, 1234 gains none.
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

std::string TimeStamp(const LocalTime& t) {
  return ZeroPad(t.Hour, 2) + ":" + ZeroPad(t.Minute, 2) + ":" + ZeroPad(t.Second, 2) + ":" +
         ZeroPad(t.Millisecond, 3);
}

std::string HexDump(const std::string& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 3);
  for (char c : data) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string EscapeControls(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Doubling the backslash keeps the output unambiguous: byte 1B becomes \x1B, while the four
    // characters \x1B in the text become \\x1B.
    if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F || b == 0x98) {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string QuotedText(const std::string& text) {
  // The cut comes before the escaping, so no \xNN is split; 81 control bytes give 80 escapes, 320
  // characters, and then the mark.
  if (text.size() <= kQuotedChars) return EscapeControls(text);
  return EscapeControls(text.substr(0, kQuotedChars)) + "\x85";  // "…" in Windows-1251
}

std::string DirectionMark(int direction) { return direction == 0 ? ">>" : "<<"; }
