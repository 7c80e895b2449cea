// The frame codec against known frames and an independent formulation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "protocol/DeviceCommands.h"
#include "tests/support/RefFrames.h"

// Checks how request frames are built and how answers are recognised, measured and decoded. A
// request is 7F, an address field, the text with a complement after each character, 03 03 and a
// checksum; the helpers for these parts are tested beside BuildFrame, whose result holds them all.
// On the answer side, AnswerComplete and BytesToComplete serve the channel's wait, CheckAnswer and
// ParseAnswer judge what was received, and DecodeData takes the text out. Known frames come first,
// then a comparison with RefFrame, a separate formulation, over the addresses and parameter codes.
TEST(FrameCodec, complement_isLowSevenBitsOfInverse) {
  EXPECT_EQ(Complement(0x21), 0x5E);
  EXPECT_EQ(Complement(0x36), 0x49);
  EXPECT_EQ(Complement(0x00), 0x7F);
  EXPECT_EQ(Complement(0x7F), 0x00);
  EXPECT_EQ(Complement(0x80), 0x7F);
  EXPECT_EQ(Complement(0xFF), 0x00);
}

// Addresses go in blocks of 15. With block = (address - 1) / 15 and place = (address - 1) % 15,
// the second byte is hex 21 plus the place, the third is its complement, and the lead is 02 for
// block 0 and block + 6 after that. Address 226 is block 15, place 0: the lead is 21, hex 15,
// followed by 21 5E.
TEST(FrameCodec, addressFields_knownTable) {
  const std::pair<int, std::string> cases[] = {
      {1, Raw({0x02, 0x21, 0x5E})},   {15, Raw({0x02, 0x2F, 0x50})},
      {16, Raw({0x07, 0x21, 0x5E})},  {29, Raw({0x07, 0x2E, 0x51})},
      {30, Raw({0x07, 0x2F, 0x50})},  {31, Raw({0x08, 0x21, 0x5E})},
      {45, Raw({0x08, 0x2F, 0x50})},  {226, Raw({0x15, 0x21, 0x5E})},
      {240, Raw({0x15, 0x2F, 0x50})}, {241, Raw({0x16, 0x21, 0x5E})},
      {255, Raw({0x16, 0x2F, 0x50})},
  };
  for (const auto& [addr, field] : cases)
    EXPECT_EQ(HexDump(EncodeAddress(static_cast<std::uint8_t>(addr))), HexDump(field)) << addr;
}

// Address 0 has no address bytes: the text of W1? comes straight after 02. NC to addresses 16 and
// 1 ends in the same 6F, because the two frames differ in the lead alone and the sum leaves the
// lead out.
TEST(FrameCodec, requestFrames_knownTable) {
  EXPECT_EQ(HexDump(BuildFrame("6", 1)), "7F 02 21 5E 36 49 03 03 54");
  EXPECT_EQ(HexDump(BuildFrame("W1?", 0)), "7F 02 57 28 31 4E 3F 40 03 03 5A");
  EXPECT_EQ(HexDump(BuildFrame("NC", 16)), "7F 07 21 5E 4E 31 43 3C 03 03 6F");
  EXPECT_EQ(HexDump(BuildFrame("NC", 1)), "7F 02 21 5E 4E 31 43 3C 03 03 6F");
  EXPECT_EQ(HexDump(EncodeData("6W")), "36 49 57 28");
  EXPECT_EQ(EncodeData(""), "");
}

// Positions count from 1. Bytes 3, 5 and 7 give 21 ^ 36 ^ 03 = 14, and setting bit 6 makes it 54.
// The bit is set, not flipped: W1? to address 0 sums to 57 ^ 31 ^ 3F ^ 03 = 5A, which already has
// it and stays 5A.
TEST(FrameCodec, checksum_coversOddPositionsFromThirdUpToCount) {
  const std::string frame = BuildFrame("6", 1);  // 7F 02 21 5E 36 49 03 03 54
  EXPECT_EQ(Checksum(frame, 8), 0x54);
  // Position 8 is even, so leaving it out changes nothing.
  EXPECT_EQ(Checksum(frame, 7), 0x54);
  EXPECT_EQ(Checksum(frame, 6), 0x57);  // 21 ^ 36
  EXPECT_EQ(Checksum(frame, 3), 0x61);
  EXPECT_EQ(Checksum(frame), Checksum(frame, static_cast<int>(frame.size())));
  // A count past the end stops at the end of the text.
  EXPECT_EQ(Checksum(frame, 1000), Checksum(frame));
  // Nothing covered: the sum is bit 6 alone, and nothing outside the text is read.
  for (int count : {2, 1, 0, -2, INT_MIN}) EXPECT_EQ(Checksum(frame, count), 0x40) << count;
  EXPECT_EQ(Checksum(""), 0x40);
  EXPECT_EQ(Checksum(Raw({0x7F, 0x02})), 0x40);
  EXPECT_EQ(Checksum(Raw({0x7F, 0x02, 0x03})), 0x43);
}

TEST(FrameCodec, everyCommandToEveryAddress_matchesIndependentFormulation) {
  DeviceCommands proto(nullptr);
  // The counter is wider than the byte it is cast to; an 8-bit one would wrap from 255 to 0 and
  // the loop would not end.
  for (unsigned addr = 0; addr <= 255; ++addr) {
    SCOPED_TRACE(addr);
    const auto a = static_cast<std::uint8_t>(addr);
    // A frame to address 0 carries no address bytes, so there is no field to compare.
    if (addr > 0) {
      const auto f = RefAddress(addr);
      ASSERT_EQ(EncodeAddress(a), std::string(f.begin(), f.end()));
    }
    // ASSERT stops at the first mismatch; otherwise one slip in the format could report 2 * 256 *
    // 256 = 131072 failures from the inner loop.
    ASSERT_EQ(proto.CounterRequest(a), RefFrame("6", addr));
    ASSERT_EQ(BuildFrame("W1?", a), RefFrame("W1?", addr));
    for (unsigned code = 0; code <= 255; ++code) {
      const auto c = static_cast<std::uint8_t>(code);
      ASSERT_EQ(proto.ReadParamRequest(a, c), RefFrame("N" + RefCode(code), addr)) << code;
      ASSERT_EQ(proto.WriteParamRequest(a, c, "0042"), RefFrame("O" + RefCode(code) + "0042", addr))
          << code;
    }
    // The ids run from 0 across the step from five digits to six, up to the largest 32-bit value.
    // The frame goes to address 0; the device's address travels inside the text.
    for (std::uint32_t id : {0u, 1u, 12345u, 99999u, 100000u, 123456u, 4294967295u}) {
      ASSERT_EQ(proto.HoseRequest(id, a), RefFrame(RefHoseText(id, addr), 0)) << id;
    }
  }
  EXPECT_EQ(proto.IdRequest(), RefFrame("W1?", 0));
  EXPECT_EQ(proto.WriteParamRequest(5, 64, ""), RefFrame("O@", 5));
}

// ---- answer tests

TEST(AnswerTests, acceptAndReject) {
  // The last byte is the sum: 31 ^ 32 ^ 33 ^ 34 ^ 35 ^ 03 = 32, and bit 6 makes it 72.
  const std::string good = Raw(
      {0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0x33, 0x4C, 0x34, 0x4B, 0x35, 0x4A, 0x03, 0x03, 0x72});
  std::string badSum = good;
  badSum.back() = 0x73;
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    ResultCode checkCode;     // CheckAnswer
    ResultCode completeCode;  // AnswerComplete
  };
  // In this table both functions accept the same answers and give NoAnswer for an empty one; for a
  // spoilt one CheckAnswer reports BadAnswer and AnswerComplete CrcError. In 03 03 40 the sum
  // covers no byte, so it is 40.
  const Case cases[] = {
      {"empty", "", false, ResultCode::NoAnswer, ResultCode::NoAnswer},
      {"ACK", Raw({0x06}), true, ResultCode::Ack, ResultCode::Ack},
      {"NAK", Raw({0x15}), true, ResultCode::Nak, ResultCode::Nak},
      {"CAN", Raw({0x18}), true, ResultCode::Can, ResultCode::Can},
      {"DEL ACK", Raw({0x7F, 0x06}), true, ResultCode::Ack, ResultCode::Ack},
      {"DEL NAK", Raw({0x7F, 0x15}), true, ResultCode::Nak, ResultCode::Nak},
      {"DEL CAN", Raw({0x7F, 0x18}), true, ResultCode::Can, ResultCode::Can},
      {"other byte", Raw({0x41}), false, ResultCode::BadAnswer, ResultCode::CrcError},
      {"lone DEL", Raw({0x7F}), false, ResultCode::BadAnswer, ResultCode::CrcError},
      {"DEL other", Raw({0x7F, 0x41}), false, ResultCode::BadAnswer, ResultCode::CrcError},
      {"ACK without DEL", Raw({0x00, 0x06}), false, ResultCode::BadAnswer, ResultCode::CrcError},
      {"ACK ACK", Raw({0x06, 0x06}), false, ResultCode::BadAnswer, ResultCode::CrcError},
      {"data 12345", good, true, ResultCode::Ok, ResultCode::Ok},
      {"wrong checksum", badSum, false, ResultCode::BadAnswer, ResultCode::CrcError},
      {"no ETX pair", Raw({0x7F, 0x02, 0x31, 0x4E, 0x03, 0x04, 0x72}), false, ResultCode::BadAnswer,
       ResultCode::CrcError},
      {"one ETX", Raw({0x7F, 0x02, 0x31, 0x4E, 0x31, 0x03, 0x72}), false, ResultCode::BadAnswer,
       ResultCode::CrcError},
      {"unexamined bytes wrong", DataFrame("12345", 0x00), true, ResultCode::Ok, ResultCode::Ok},
      {"shortest data frame", Raw({0x7F, 0x02, 0x03, 0x03, 0x43}), true, ResultCode::Ok,
       ResultCode::Ok},
      {"ETX pair with its sum only", Raw({0x03, 0x03, 0x40}), true, ResultCode::Ok, ResultCode::Ok},
      {"ETX pair, wrong sum", Raw({0x03, 0x03, 0x41}), false, ResultCode::BadAnswer,
       ResultCode::CrcError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A value none of the cases expects, set again before the second call, so that a function that
    // leaves the code unwritten fails the check.
    ResultCode code = ResultCode{-100};
    EXPECT_EQ(CheckAnswer(c.answer, code), c.ok);
    EXPECT_EQ(code, c.checkCode);
    code = ResultCode{-100};
    EXPECT_EQ(AnswerComplete(c.answer, code), c.ok);
    EXPECT_EQ(code, c.completeCode);
  }
}

// CheckAnswer goes by the end of the answer: the last pair, then the sum 31 ^ 03 = 32, which with
// bit 6 is 72. AnswerComplete refuses the same bytes because a pair already stands before the end.
TEST(AnswerTests, earlierEtxPair_isIncompleteForChannelButValidForProtocol) {
  // Leading bytes are not examined; here they happen to be 03 03.
  const std::string answer = Raw({0x03, 0x03, 0x31, 0x4E, 0x03, 0x03, 0x72});
  ResultCode code = ResultCode{-100};
  EXPECT_TRUE(CheckAnswer(answer, code));
  EXPECT_EQ(code, ResultCode::Ok);
  EXPECT_FALSE(AnswerComplete(answer, code));
  EXPECT_EQ(code, ResultCode::CrcError);
}

TEST(AnswerTests, everyProperPrefixOfFrame_isIncomplete) {
  const std::string frame = DataFrame("0012345670000000150");
  // Starts at 1 because an empty answer gives NoAnswer instead. Accepting a prefix would end the
  // wait early and cut the answer short.
  for (std::size_t n = 1; n < frame.size(); ++n) {
    ResultCode code = ResultCode{-100};
    EXPECT_FALSE(AnswerComplete(frame.substr(0, n), code)) << n;
    EXPECT_EQ(code, ResultCode::CrcError) << n;
  }
  ResultCode code = ResultCode{-100};
  EXPECT_TRUE(AnswerComplete(frame, code));
}

// How many more bytes the channel's wait may ask for before it looks again.
TEST(AnswerTests, bytesToComplete_theFewestThatCanStillComplete) {
  const std::string frame = DataFrame("5");  // 7F 02 35 4A 03 03 76
  struct Case {
    const char* name;
    std::string answer;
    std::size_t needed;
  };
  // A data frame still needs 03 03 and a checksum after its data, so three bytes are owed until
  // the first 03 arrives. One byte is enough after nothing or a lone 7F, since 06 and 7F 06 are
  // complete. Once a pair is followed by a wrong sum, or by more than its sum, no further byte can
  // help.
  const Case cases[] = {
      {"nothing: a short answer", "", 1},
      {"DEL: DEL and a short answer byte", "\x7F", 1},
      {"a short answer", "\x06", 0},
      {"DEL STX: the tail and its checksum", frame.substr(0, 2), 3},
      {"inside the data", frame.substr(0, 4), 3},
      {"one ETX", frame.substr(0, 5), 2},
      {"the pair: its checksum", frame.substr(0, 6), 1},
      {"a whole frame", frame, 0},
      {"a wrong checksum after the pair", frame.substr(0, 6) + "\x77", kNeverComplete},
      {"a pair before the end", frame + "\x7F", kNeverComplete},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesToComplete(c.answer), c.needed) << c.name;
}

// The answer's length where the request's form fixes it: a hint for the channel's wait.
TEST(AnswerTests, expectedAnswerLength_forTheFixedForms) {
  struct Case {
    std::string request;
    std::size_t length;
  };
  // A data answer of n characters takes 2n + 5 bytes: 7F 02, a character and its complement n
  // times, 03 03 and the sum. Four characters give 13, twenty give 45. Zero means there is no
  // length to expect, and covers empty or malformed requests too.
  const Case cases[] = {
      {BuildFrame("]12345000", 0), 13},  // three address digits and the mode
      {BuildFrame("6", 1), 45},          // two counters of ten digits
      {BuildFrame("6", 200), 45},        // the address field's lead byte is no STX
      {BuildFrame("]12345001", 0), 0},   // an address write: ACK
      {BuildFrame("N@", 1), 0},         {BuildFrame("W1?", 0), 0}, {"", 0}, {"\x06", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpectedAnswerLength(c.request), c.length) << HexDump(c.request);
}

// The argument is both input and output: with Ok it becomes the decoded text, with any other code
// tested here it keeps the received bytes.
TEST(AnswerTests, parseAnswer_replacesOnlyDataFrames) {
  struct Case {
    std::string answer;
    ResultCode code;
    std::string after;
  };
  const Case cases[] = {
      {Raw({0x06}), ResultCode::Ack, Raw({0x06})},
      {Raw({0x7F, 0x15}), ResultCode::Nak, Raw({0x7F, 0x15})},
      {Raw({0x18}), ResultCode::Can, Raw({0x18})},
      {Raw({0x7F, 0x41}), ResultCode::BadAnswer, Raw({0x7F, 0x41})},
      {"", ResultCode::NoAnswer, ""},
      {DataFrame("12345"), ResultCode::Ok, "12345"},
      {Raw({0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0x33, 0x4C, 0x34, 0x4B, 0x35, 0x4A, 0x03, 0x03,
            0x72}),
       ResultCode::Ok, "12345"},
  };
  for (const auto& c : cases) {
    std::string answer = c.answer;
    EXPECT_EQ(ParseAnswer(answer), c.code) << HexDump(c.answer);
    EXPECT_EQ(answer, c.after) << HexDump(c.answer);
  }
}

// Decoding goes by position and does not look for 03 03. Of nine bytes the last three are dropped,
// and the third and fifth, 31 and 32, are taken. One or two bytes come back as they are, which
// keeps short answers intact; of three or four, the third is still taken.
TEST(FrameCodec, decodeData_takesEveryOtherByteBeforeTail) {
  EXPECT_EQ(DecodeData(""), "");
  EXPECT_EQ(DecodeData(Raw({0x06})), Raw({0x06}));
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x06})), Raw({0x7F, 0x06}));
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x02, 0x31})), "1");
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x02, 0x31, 0x4E})), "1");
  EXPECT_EQ(DecodeData(DataFrame("A")), "A");
  EXPECT_EQ(DecodeData(DataFrame("12345")), "12345");
  // Bytes after the data are dropped unexamined.
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0xAA, 0xBB, 0xCC})), "12");
}

// A leading zero goes only while something other than the point follows it. So 0000 keeps its last
// zero and 000.25 keeps one before the point, whereas 0a loses its zero. The result is the number
// of characters removed.
TEST(FrameCodec, stripLeadingZeros) {
  struct Case {
    const char* in;
    const char* out;
    int removed;
  };
  const Case cases[] = {
      {"00012.50", "12.50", 3}, {"000.25", "0.25", 2}, {"0000", "0", 3},
      {".5", ".5", 0},          {"", "", 0},           {"0", "0", 0},
      {"0.0", "0.0", 0},        {"007", "7", 2},       {"100", "100", 0},
      {"00", "0", 1},           {"0.", "0.", 0},       {"1.500", "1.500", 0},
      {"00.", "0.", 1},         {"0a", "a", 1},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(StripLeadingZeros(s), c.removed) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
  }
}
