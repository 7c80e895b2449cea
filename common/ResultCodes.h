// Result codes returned by every operation below the window, and the operator's message for each.
// Messages are Windows-1251 bytes (see Cp1251.h).
#pragma once

#include <iosfwd>
#include <string>

// The result of every operation below the window; Ok is success. The device's own status
// numbers (101 and up, see the message table) travel as values of the same type. The channel's
// decision to repeat a request is its own and not a result.
enum class ResultCode : int {
  Undefined = -1,
  Ok = 0,
  CrcError = 1,
  NoAnswer = 2,
  BadAnswer = 3,
  WriteError = 4,
  Exception = 5,
  Ack = 6,  // the device's ACK byte
  ParseError = 7,
  NoModule = 8,
  NoModuleParam = 9,
  DeviceError = 10,
  NotWritten = 11,
  Aborted = 12,
  LogOpenError = 13,
  AddressTaken = 14,  // a write would move a side onto an address another device answers to
  Nak = 21,           // the device's NAK byte
  Can = 24,           // the device's CAN byte
};

// The number the operator reads in "(код N)".
constexpr int CodeNumber(ResultCode code) { return static_cast<int>(code); }
// The code's name for scripts ("NoAnswer"); "DeviceStatus" for the device's own status numbers
// (101 and up), "Unknown" for any other number.
const char* ResultCodeName(ResultCode code);
// The number, for logs and test failures.
std::ostream& operator<<(std::ostream& out, ResultCode code);

// The operator's message for a code (Windows-1251). A code with a message of
// its own gives that message; any other gives Prefix + " (код N)", or
// "Ошибка, код N" when Prefix is empty. Code 0 gives "".
std::string ResultText(ResultCode code, const std::string& prefix = std::string());
