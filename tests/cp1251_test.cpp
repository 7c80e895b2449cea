// The Windows-1251 conversion, against the system's own converter: glibc's iconv, or Windows'
// code page 1251.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/Cp1251.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

// The independent reference; nullopt when it refuses the input.
#ifdef _WIN32
constexpr bool kWindows = true;

// Decodes to UTF-16, which both directions pass through on Windows. The flag makes malformed input
// fail instead of being replaced. The call returns 0 on failure and for empty input, so both give
// nullopt.
std::optional<std::wstring> Wide(UINT codePage, const std::string& in) {
  wchar_t out[16];
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(),
                                    static_cast<int>(in.size()), out, 16);
  if (n <= 0) return std::nullopt;
  return std::wstring(out, static_cast<std::size_t>(n));
}

// Without best fit, or "ä" would come back as "a"; a character without a byte sets usedDefault.
std::optional<std::string> Narrow(UINT codePage, const std::wstring& in) {
  char out[16];
  BOOL usedDefault = FALSE;
  // For CP_UTF8 the API rejects the best-fit flag and a usedDefault pointer, so both are passed
  // only for code page 1251.
  const int n = WideCharToMultiByte(codePage, codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                    in.data(), static_cast<int>(in.size()), out, sizeof out,
                                    nullptr, codePage == CP_UTF8 ? nullptr : &usedDefault);
  // With UTF-8 as the target usedDefault stays FALSE, and only the returned length decides.
  if (n <= 0 || usedDefault) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(n));
}

// A refusal in either step makes the whole conversion nullopt, which matches what the iconv
// variant returns.
std::optional<std::string> RefToUtf8(const std::string& cp1251) {
  const auto wide = Wide(1251, cp1251);
  return wide ? Narrow(CP_UTF8, *wide) : std::nullopt;
}

std::optional<std::string> RefFromUtf8(const std::string& utf8) {
  const auto wide = Wide(CP_UTF8, utf8);
  return wide ? Narrow(1251, *wide) : std::nullopt;
}
#else
// Lets one test body state the single result on which the two system converters differ, byte 0x98.
constexpr bool kWindows = false;

// Returns nullopt both when the converter cannot be opened and when it refuses the input or leaves
// part of it unread. The 16-byte buffer suits single characters only.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // iconv advances a non-const input pointer, so it is given a copy.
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

std::optional<std::string> RefToUtf8(const std::string& cp1251) {
  return Iconv("UTF-8", "CP1251", cp1251);
}

std::optional<std::string> RefFromUtf8(const std::string& utf8) {
  return Iconv("CP1251", "UTF-8", utf8);
}
#endif

// Handles code points below 0x10000 and leaves surrogates to the caller. For example, U+044F
// becomes D1 8F: 0x44F >> 6 is 0x11, and the low six bits are 0x0F.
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

TEST(Cp1251, everyByte_roundTripsAndAgreesWithSystemConverter) {
  // Stops at once if the reference is absent, since nullopt would then disagree with nearly every
  // byte.
  ASSERT_TRUE(RefToUtf8("A").has_value()) << "the system converter lacks CP1251";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Count and character, so that byte 0 gives a string of length one, not an empty one.
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp1251::ToUtf8(byte);
    if (b == 0x98) {
      // Unassigned: glibc refuses it, Windows maps it to U+0098 as we do.
      EXPECT_EQ(RefToUtf8(byte), kWindows ? std::optional<std::string>("\xC2\x98") : std::nullopt);
      EXPECT_EQ(utf8, "\xC2\x98");
    } else {
      // Comparing with an optional also fails when the reference refuses the byte, so no separate
      // check is needed.
      EXPECT_EQ(utf8, RefToUtf8(byte));
    }
    EXPECT_EQ(cp1251::FromUtf8(utf8), byte);
  }
}

TEST(Cp1251, everyBmpCodePoint_encodesAsSystemConverterDoes) {
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    // Surrogates cannot be encoded in valid UTF-8, so the reference has no answer for them.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const auto ref = RefFromUtf8(Utf8Of(cp));
    const int ours = cp1251::FromUnicode(cp);
    // Decided without the reference, because a converter that refuses byte 0x98 offers no byte for
    // U+0098, while FromUnicode must return 0x98 on both platforms.
    if (cp == 0x98) {
      EXPECT_EQ(ours, 0x98);
      continue;
    }
    if (ref) {
      ASSERT_EQ(ref->size(), 1u) << std::hex << static_cast<unsigned>(cp);
      // Without the cast, a signed char 0xFF would compare as -1, which FromUnicode uses for
      // characters without a byte.
      EXPECT_EQ(ours, static_cast<unsigned char>((*ref)[0]))
          << std::hex << static_cast<unsigned>(cp);
    } else {
      EXPECT_EQ(ours, -1) << std::hex << static_cast<unsigned>(cp);
    }
  }
}

TEST(Cp1251, charactersWithoutByte_becomeReplacement) {
  // "ä" and "中" take two and three bytes in UTF-8, but each yields one "?", so replacements count
  // characters.
  EXPECT_EQ(cp1251::FromUtf8("Аä中Я"),
            "\xC0"
            "?"
            "?"
            "\xDF");
  EXPECT_EQ(cp1251::FromUtf8("\xF0\x9F\x98\x80"), "?");  // outside the BMP
  // The literal is split so that "b" is not read as another digit of the \xFF escape.
  EXPECT_EQ(cp1251::FromUtf8("a\xFF"
                             "b",
                             '#'),
            "a#b");                            // not UTF-8 at all
  // 0xD0 opens a two-byte sequence whose second byte never comes; the lone lead byte costs one
  // replacement and the "a" before it is kept.
  EXPECT_EQ(cp1251::FromUtf8("a\xD0"), "a?");  // cut short
  EXPECT_EQ(cp1251::FromUtf8("Ошибка"), "\xCE\xF8\xE8\xE1\xEA\xE0");
  // Overlong forms of "A" and "/", an encoded surrogate, a code point above U+10FFFF.
  EXPECT_EQ(cp1251::FromUtf8("\xC1\x81"
                             "\xE0\x80\xAF"
                             "\xED\xA0\x80"
                             "\xF4\x90\x80\x80"),
            "????");
}
