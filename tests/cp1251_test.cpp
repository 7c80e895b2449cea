// The Windows-1251 conversion, against glibc's iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/Cp1251.h"

namespace {

// glibc's converter as the independent reference; nullopt when it refuses the input.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string src = in;
  char out[16];
  char* inp = src.data();
  std::size_t inLeft = src.size();
  char* outp = out;
  std::size_t outLeft = sizeof out;
  const std::size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(outp - out));
}

std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

TEST(Cp1251, everyByte_roundTripsAndAgreesWithIconv) {
  ASSERT_TRUE(Iconv("UTF-8", "CP1251", "A").has_value()) << "iconv lacks CP1251";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp1251::ToUtf8(byte);
    if (b == 0x98) {
      EXPECT_FALSE(Iconv("UTF-8", "CP1251", byte).has_value());
      EXPECT_EQ(utf8, "\xC2\x98");
    } else {
      EXPECT_EQ(utf8, Iconv("UTF-8", "CP1251", byte));
    }
    EXPECT_EQ(cp1251::FromUtf8(utf8), byte);
  }
}

TEST(Cp1251, everyBmpCodePoint_encodesAsIconvDoes) {
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const auto ref = Iconv("CP1251", "UTF-8", Utf8Of(cp));
    const int ours = cp1251::FromUnicode(cp);
    if (cp == 0x98) {
      EXPECT_EQ(ours, 0x98);
      continue;
    }
    if (ref) {
      ASSERT_EQ(ref->size(), 1u) << std::hex << static_cast<unsigned>(cp);
      EXPECT_EQ(ours, static_cast<unsigned char>((*ref)[0]))
          << std::hex << static_cast<unsigned>(cp);
    } else {
      EXPECT_EQ(ours, -1) << std::hex << static_cast<unsigned>(cp);
    }
  }
}

TEST(Cp1251, charactersWithoutByte_becomeReplacement) {
  EXPECT_EQ(cp1251::FromUtf8("Аä中Я"),
            "\xC0"
            "?"
            "?"
            "\xDF");
  EXPECT_EQ(cp1251::FromUtf8("\xF0\x9F\x98\x80"), "?");  // outside the BMP
  EXPECT_EQ(cp1251::FromUtf8("a\xFF"
                             "b",
                             '#'),
            "a#b");                            // not UTF-8 at all
  EXPECT_EQ(cp1251::FromUtf8("a\xD0"), "a?");  // cut short
  EXPECT_EQ(cp1251::FromUtf8("Ошибка"), "\xCE\xF8\xE8\xE1\xEA\xE0");
  // Overlong forms of "A" and "/", an encoded surrogate, a code point above U+10FFFF.
  EXPECT_EQ(cp1251::FromUtf8("\xC1\x81"
                             "\xE0\x80\xAF"
                             "\xED\xA0\x80"
                             "\xF4\x90\x80\x80"),
            "????");
}
