// Shared helpers: result codes and their messages, parameter values, decimal numbers, log text
// pieces. Every std::string here holds Windows-1251 bytes (see Cp1251.h).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Result codes returned by every operation below the window; 0 is success.
inline constexpr int rcUndefined = -1;
inline constexpr int rcOk = 0;
inline constexpr int rcCrcError = 1;
inline constexpr int rcNoAnswer = 2;
inline constexpr int rcBadAnswer = 3;
inline constexpr int rcWriteError = 4;
inline constexpr int rcException = 5;
inline constexpr int rcAck = 6;  // the device's ACK byte
inline constexpr int rcParseError = 7;
inline constexpr int rcNoModule = 8;
inline constexpr int rcNoModuleParam = 9;
inline constexpr int rcDeviceError = 10;
inline constexpr int rcNotWritten = 11;
inline constexpr int rcAborted = 12;
inline constexpr int rcLogOpenError = 13;
inline constexpr int rcNak = 21;  // the device's NAK byte
inline constexpr int rcCan = 24;  // the device's CAN byte

// The operator's message for a code (Windows-1251). A code with a message of
// its own gives that message; any other gives Prefix + " (код N)", or
// "Ошибка, код N" when Prefix is empty. Code 0 gives "".
std::string ResultText(int code, const std::string& prefix = std::string());

// One parameter value: the code and the value text in its wire form.
struct TPar {
  std::uint16_t Code = 0;
  std::string Value;
};
using TParList = std::vector<TPar>;

void SetPar(TPar& par, std::uint16_t code, const std::string& value);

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

// Local wall-clock time of a log line.
struct TLocalTime {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};
TLocalTime LocalTimeNow();

// Decimal text of value, "0"-padded in front to width; a longer text stays whole.
std::string ZeroPad(std::int32_t value, int width);
// "HH:MM:SS:mmm".
std::string TimeStamp(const TLocalTime& t);
// Two upper-case hex digits per byte, single blanks between, none at the end.
std::string HexDump(const std::string& data);
// 0 (sent) gives ">>", 1 (received) gives "<<".
std::string DirectionMark(int direction);
