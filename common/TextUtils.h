// Text helpers shared by the layers: the strict decimal reader and the pieces of a log line.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "common/LocalTime.h"

// The whole text as a decimal integer of type T: digits after an optional "+"
// (or "-" where T is signed), no blanks, no overflow. out changes only on success.
template <typename T>
bool ParseDecimal(std::string_view text, T& out) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  T n{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = n;
  return true;
}

// Decimal text of value, "0"-padded in front to width; a longer text stays whole.
std::string ZeroPad(std::int32_t value, int width);
// "HH:MM:SS:mmm".
std::string TimeStamp(const LocalTime& t);
// Two upper-case hex digits per byte, single blanks between, none at the end.
std::string HexDump(const std::string& data);
// 0 (sent) gives ">>", 1 (received) gives "<<".
std::string DirectionMark(int direction);

// A Windows-1251 text made safe for a terminal: control bytes (below 20, 7F and the
// unassigned 98) become \xNN and a backslash doubles, so no byte from a device reaches the
// terminal raw and every byte can still be told.
std::string EscapeControls(const std::string& text);

// A name the operator gave (UTF-8, a file's for one) as a message quotes it: in double quotes,
// control bytes (below 20, 7F) as \xNN, every other byte as it is.
std::string QuotedName(const std::string& utf8);

// A text from a file or the operator as a message quotes it (Windows-1251): escaped as
// EscapeControls does, and cut after kQuotedChars characters with "…", so that whatever a file
// holds (a terminal's control sequence, a key of 900 000 characters) the message stays readable.
inline constexpr std::size_t kQuotedChars = 80;
std::string QuotedText(const std::string& text);
