// Result codes returned by every operation below the window, and the operator's message for each.
// Messages are Windows-1251 bytes (see Cp1251.h).
#pragma once

#include <string>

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
