// Windows-1251 <-> Unicode at the boundaries: model and wire texts stay 8-bit.
#pragma once

#include <string>
#include <string_view>

namespace cp1251 {

// Unicode code point of one Windows-1251 byte. 0x98, unassigned in the code
// page, maps to U+0098 so that every byte survives a round trip.
char32_t ToUnicode(unsigned char byte);

// The Windows-1251 byte of a code point, or -1 when the code page lacks it.
int FromUnicode(char32_t cp);

// Whole texts. Characters without a Windows-1251 byte (and malformed UTF-8)
// become `replacement`.
std::string ToUtf8(std::string_view cp1251Text);
std::string FromUtf8(std::string_view utf8Text, char replacement = '?');

}  // namespace cp1251
