// What frames mean in the log: every request and answer form of the line, to the operator's text.
#include <gtest/gtest.h>

#include <string>

#include "common/Cp1251.h"
#include "protocol/FrameText.h"
#include "tests/support/RefFrames.h"

namespace {

// Checks the operator's wording for frames in both directions and for command text that cannot be
// sent. DescribeRequest gives the address and text or names a fault, and RequestAddress gives the
// address alone. DescribeAnswer gives the data, the name of a short answer or a fault, and
// CommandFrameable judges a command's text by itself. Their wording is Windows-1251, which the
// helper here converts so that the tables can hold UTF-8.
std::string Utf8(const std::string& cp1251Text) { return cp1251::ToUtf8(cp1251Text); }

}  // namespace

TEST(FrameText, requests_addressAndCommandText) {
  // Address fields have 21 to 2F after the lead. The address 0 texts here start with 57 and 5D,
  // outside that range, so they cannot be taken for an address.
  const struct {
    std::string frame;
    std::string text;
  } cases[] = {
      {RefFrame("W1?", 0), "0: W1?"},
      {RefFrame("]12345000", 0), "0: ]12345000"},
      {RefFrame("6", 1), "1: 6"},
      {RefFrame("N@", 1), "1: N@"},
      {RefFrame("6", 2), "2: 6"},
      {RefFrame("NC", 15), "15: NC"},
      {RefFrame("NC", 16), "16: NC"},
      {RefFrame("O@2", 30), "30: O@2"},
      {RefFrame("N^\x12", 31), "31: N^\\x12"},  // a control byte is escaped, not sent raw
      {RefFrame("6", 241), "241: 6"},
      {RefFrame("6", 255), "255: 6"},
      {RefFrame("", 7), "7: "},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(DescribeRequest(c.frame)), c.text) << c.text;
}

TEST(FrameText, requestsEveryAddress_giveTheirAddressBack) {
  // Starts at 1, since a frame to address 0 has no address field to read back. The range takes in
  // 17 leads with 15 places each, 17 * 15 = 255.
  for (unsigned addr = 1; addr <= 255; ++addr)
    EXPECT_EQ(RequestAddress(RefFrame("6", addr)), static_cast<int>(addr)) << addr;
}

TEST(FrameText, spoiltRequests_sayWhatIsWrong) {
  std::string badSum = RefFrame("6", 1);
  badSum.back() ^= 0x01;
  std::string badComplement = RefFrame("6", 1);
  // Index 5 is 49, the complement of the character 6, which the checksum does not cover.
  // DescribeRequest therefore has to compare complements as well, and it reports a mismatch in the
  // same words as a wrong sum.
  badComplement[5] ^= 0x01;
  const struct {
    std::string frame;
    std::string text;
  } cases[] = {
      {badSum, "неверная контрольная сумма"},
      {badComplement, "неверная контрольная сумма"},
      {Raw({0x7F, 0x05, 0x21, 0x5E, 0x36, 0x49, 0x03, 0x03, 0x54}),
       "некорректный запрос"},  // no lead 05
      {Raw({0x06}), "некорректный запрос"},
      {"", "некорректный запрос"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(DescribeRequest(c.frame)), c.text) << c.text;
}

TEST(FrameText, answers_dataShortAnswersAndFaults) {
  const std::string data12345 = Raw(
      {0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0x33, 0x4C, 0x34, 0x4B, 0x35, 0x4A, 0x03, 0x03, 0x72});
  std::string garbled = data12345;
  garbled.back() ^= 0x01;
  // An answer is called incomplete while more bytes could still finish it: 13 of the 15 bytes end
  // at the first 03. Neither 7F 41 nor a whole frame with 31 after it can be finished, so those
  // are malformed.
  const struct {
    std::string answer;
    std::string text;
  } cases[] = {
      {data12345, "12345"},
      {Raw({0x06}), "ACK"},
      {Raw({0x15}), "NAK"},
      {Raw({0x18}), "CAN"},
      {Raw({0x7F, 0x06}), "ACK"},
      {Raw({0x7F, 0x15}), "NAK"},
      {Raw({0x7F, 0x18}), "CAN"},
      {garbled, "неверная контрольная сумма"},
      {data12345.substr(0, 9), "ответ неполный"},
      {data12345.substr(0, 13), "ответ неполный"},
      {Raw({0x7F}), "ответ неполный"},
      {Raw({0x7F, 0x02}), "ответ неполный"},
      {Raw({0x7F, 0x41}), "некорректный ответ"},
      {Raw({0x41}), "некорректный ответ"},
      {Raw({0x7F, 0x02, 0x31, 0x4E, 0x03, 0x03, 0x72, 0x31}), "некорректный ответ"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8(DescribeAnswer(c.answer)), c.text) << c.text << " " << c.answer.size();
}

TEST(FrameText, commandText_printableOnly) {
  std::string why;
  EXPECT_TRUE(CommandFrameable("N@", why));
  // These two characters are the limits of the allowed range, 32 and 126.
  EXPECT_TRUE(CommandFrameable(" ~", why));
  EXPECT_TRUE(why.empty());
  const struct {
    std::string text;
    std::string why;
  } refused[] = {
      {"", "Не введен текст команды"},
      {"N\x03", "Символ '\\x03' не передается в запросе (допустимы символы с кодами от 32 до 126)"},
      {"\x7F", "Символ '\\x7F' не передается в запросе (допустимы символы с кодами от 32 до 126)"},
      {"N\xC6", "Символ 'Ж' не передается в запросе (допустимы символы с кодами от 32 до 126)"},
  };
  // The same string is reused for each refusal, so a new message has to replace the last one, not
  // add to it.
  for (const auto& c : refused) {
    EXPECT_FALSE(CommandFrameable(c.text, why)) << c.why;
    EXPECT_EQ(Utf8(why), c.why);
  }
}
