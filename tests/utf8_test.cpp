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

#ifdef _WIN32
// The system's wide text both ways, and a path made of the text: Cyrillic, a character beyond the
// 16-bit plane as a surrogate pair, and what cannot be converted replaced, not dropped.
TEST(Utf8, wideText_bothWays_andWhatHasNoFormReplaced) {
  struct Case {
    std::string text;
    std::wstring wide;
  };
  const Case both[] = {
      {"", L""},
      {"COM5", L"COM5"},
      {"\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB", L"\x0436\x0443\x0440\x043D\x0430\x043B"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
  };
  for (const Case& c : both) {
    EXPECT_EQ(utf8::ToWide(c.text), c.wide) << c.text;
    EXPECT_EQ(utf8::FromWide(c.wide), c.text) << c.text;
    EXPECT_EQ(utf8::ToPath(c.text).wstring(), c.wide) << c.text;
  }
  EXPECT_EQ(utf8::ToWide("a\377b"), L"a\uFFFDb");
  EXPECT_EQ(utf8::FromWide(std::wstring{L'a', wchar_t{0xD800}, L'b'}), "a\357\277\275b");
}
#endif
