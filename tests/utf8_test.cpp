// UTF-8: every code point both ways, and how far a malformed sequence reaches.
#include <gtest/gtest.h>

#include <string>

#include "common/Utf8.h"

TEST(Utf8, everyScalarValue_decodesToItself) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string text;
    utf8::Append(text, cp);
    const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(text.size(), length) << std::hex << static_cast<unsigned>(cp);
    std::size_t i = 0;
    ASSERT_EQ(utf8::Next(text, i), static_cast<long>(cp)) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(i, length);
  }
}

TEST(Utf8, malformedSequences_areRefusedPastTheBytesTheyTook) {
  // The replacement of a converted text stands for what one call consumed.
  struct Case {
    std::string text;
    std::size_t consumed;
  };
  const Case cases[] = {
      {"\x80", 1},                  // a continuation byte alone
      {"\xFF", 1},                  // no lead byte
      {"\xF8\x88\x80\x80\x80", 1},  // the old five-byte form
      {"\xD0", 1},                  // cut short at the end
      {"\xD0"
       "A",
       1},  // cut short by a plain character, which stays
      {"\xE0\xA4", 2},
      {"\xC1\x81", 2},          // overlong "A"
      {"\xE0\x80\xAF", 3},      // overlong "/"
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xF7\xBF\xBF\xBF", 4},
  };
  for (const Case& c : cases) {
    std::size_t i = 0;
    EXPECT_EQ(utf8::Next(c.text, i), -1) << c.consumed;
    EXPECT_EQ(i, c.consumed) << c.consumed;
  }
}
