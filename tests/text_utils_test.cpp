// The pieces of a log line, and text made safe for a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/TextUtils.h"

// The width is a minimum, never a cut: 7 at width 3 gains two zeros, while 123 at width 2 keeps
// its three digits.
TEST(LogText, zeroPad_padsShortTextsOnly) {
  struct Case {
    int value, width;
    const char* text;
  };
  const Case cases[] = {{7, 3, "007"},   {0, 2, "00"}, {12, 2, "12"},
                        {123, 2, "123"}, {5, 0, "5"},  {999, 3, "999"}};
  for (const auto& c : cases)
    EXPECT_EQ(ZeroPad(c.value, c.width), c.text) << c.value << "/" << c.width;
}

TEST(LogText, timeStamp_hasTwoDigitFieldsAndThreeDigitMilliseconds) {
  // The fields go in as hours, minutes, seconds and milliseconds; the last is padded to three
  // digits, so 7 gives "007".
  EXPECT_EQ(TimeStamp({9, 5, 3, 7}), "09:05:03:007");
  EXPECT_EQ(TimeStamp({0, 0, 0, 0}), "00:00:00:000");
  EXPECT_EQ(TimeStamp({23, 59, 59, 999}), "23:59:59:999");
  EXPECT_EQ(TimeStamp({12, 34, 56, 78}), "12:34:56:078");
}

TEST(LogText, hexDump_everyByteAsTwoUpperDigits) {
  EXPECT_EQ(HexDump(""), "");
  EXPECT_EQ(HexDump("\x06"), "06");
  // The length is passed because the text begins with a zero byte, where construction from a plain
  // literal would stop.
  EXPECT_EQ(HexDump(std::string("\x00\x1F\x7F\x80\xFF", 5)), "00 1F 7F 80 FF");
  EXPECT_EQ(HexDump("\x7F\x02\x57\x28"), "7F 02 57 28");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string dump = HexDump(all);
  // Two digits a byte and a space between bytes, none after the last: 767 characters. A wrong size
  // ends the test here, before substr could be asked for a position past the end.
  ASSERT_EQ(dump.size(), 256u * 3 - 1);
  for (int b = 0; b < 256; ++b) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", b);
    // Byte b starts at 3 * b, so byte 16 is read at position 48.
    EXPECT_EQ(dump.substr(static_cast<std::size_t>(b) * 3, 2), expected);
  }
}

TEST(LogText, directionMark) {
  EXPECT_EQ(DirectionMark(0), ">>");
  EXPECT_EQ(DirectionMark(1), "<<");
}

TEST(TerminalText, escapeControls_leavesNoControlByteRaw) {
  struct Case {
    std::string text, escaped;
  };
  // A backslash is doubled, so a literal "\x1B" typed in the text stays distinguishable from an
  // escaped control byte.
  const Case cases[] = {
      {"1.23", "1.23"},
      {std::string("1\x1B[2J", 5), "1\\x1B[2J"},
      {std::string("\x00\x07\x7F\x98", 4), "\\x00\\x07\\x7F\\x98"},
      {"a\\b", "a\\\\b"},
      {"\xCF\xE0\x80", "\xCF\xE0\x80"},  // Cyrillic letters and 80, "Ђ"
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.escaped;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (char c : EscapeControls(all)) {
    // Plain char may be signed; without the cast, bytes from 80 up would be negative and fail the
    // comparison with 0x20.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE(b < 0x20 || b == 0x7F || b == 0x98) << int(b);
  }
}

TEST(TerminalText, quotedName_quotesAUtf8NameWithItsControlBytesEscaped) {
  struct Case {
    std::string name, quoted;
  };
  const Case cases[] = {
      {"conf.json", "\"conf.json\""},
      {"", "\"\""},
      {"日本 конфиг.json", "\"日本 конфиг.json\""},
      {std::string("a\x1B[2J\0\x7F", 7), "\"a\\x1B[2J\\x00\\x7F\""},
      {"C:\\conf\\x.json", "\"C:\\conf\\x.json\""},  // a backslash stays single
      {"\xC2\x85\xD0\x98", "\"\xC2\x85\xD0\x98\""},  // UTF-8 bytes above 7F stay whole
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedName(c.name), c.quoted) << c.quoted;
}

TEST(TextUtils, quotedText_isEscapedAndCut) {
  EXPECT_EQ(QuotedText("abc"), "abc");
  EXPECT_EQ(QuotedText("\x1B[2J"), "\\x1B[2J");
  EXPECT_EQ(QuotedText(std::string("a\0b", 3)), "a\\x00b");
  // A text of exactly the limit comes back uncut; a longer one keeps that many characters and
  // gains byte 85, the ellipsis of Windows-1251.
  const std::string exact(kQuotedChars, 'k');
  EXPECT_EQ(QuotedText(exact), exact);
  EXPECT_EQ(QuotedText(std::string(900000, 'k')), exact + "\x85");
}
