// Frame codec and device commands, against known frames and a scripted line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ProtocolFuzz.h"
#include "u2_0.h"
#include "uCommonUtils.h"

namespace {

using Bytes = std::initializer_list<unsigned char>;

// Bytes are appended one at a time, so a zero byte is kept: Raw({0x00, 0x06}) has two bytes, where
// a string built from a plain literal would end at the zero.
std::string Raw(Bytes bytes) {
  std::string s;
  for (unsigned char b : bytes) s += static_cast<char>(b);
  return s;
}

// ---- an independent formulation of the request frame

// Addresses counted in groups of fifteen from 1: group 0 under STX, group k under k + 6.
std::vector<unsigned char> RefAddress(unsigned addr) {
  // The address must be 1 or more: 0 would wrap round in the unsigned subtraction, so RefFrame
  // handles it apart. Address 16 gives group 1 and remainder 0, hence 07 21 5E; address 255 gives
  // group 16 and remainder 14, hence 16 2F 50.
  const unsigned group = (addr - 1) / 15;
  const unsigned char ch = static_cast<unsigned char>(0x21 + (addr - 1) % 15);
  return {static_cast<unsigned char>(group == 0 ? 0x02 : group + 6), ch,
          static_cast<unsigned char>(0x7F - ch)};
}

// The checksum as the XOR of the bytes it covers: address character, command, first ETX.
std::string RefFrame(const std::string& command, unsigned addr) {
  std::vector<unsigned char> f{0x7F};
  unsigned char cs = 0;
  // Address 0 has no address character and no complement, only STX, and the checksum then starts
  // from the command alone.
  if (addr == 0) {
    f.push_back(0x02);
  } else {
    const auto a = RefAddress(addr);
    f.insert(f.end(), a.begin(), a.end());
    // Only the address character enters the sum. The group byte stays out, so "NC" to address 1
    // and to address 16 ends in the same 6F.
    cs ^= a[1];
  }
  for (char c : command) {
    const auto b = static_cast<unsigned char>(c);
    f.push_back(b);
    // The complement is formed from the low seven bits, while the sum below takes the whole byte.
    // That matters for commands with bytes above 0x7F, which RefCode yields for high codes.
    f.push_back(static_cast<unsigned char>(0x7F ^ (b & 0x7F)));
    cs ^= b;
  }
  f.push_back(0x03);
  f.push_back(0x03);
  // One ETX is counted although two are sent; counting both would cancel them out. For "6" to
  // address 1: 21 ^ 36 = 17, ^ 03 = 14, and with bit 6 set 54.
  cs ^= 0x03;
  f.push_back(cs | 0x40);
  return std::string(f.begin(), f.end());
}

std::string RefCode(unsigned code) {
  // Codes below 94 travel as their own character. From 94, which is '^' itself, they take a '^'
  // prefix and are shifted down by 46: 94 becomes "^0", 100 becomes "^6". The mask comes first, so
  // 64 + 256 is the same as 64.
  code &= 0xFF;
  if (code < 94) return std::string(1, static_cast<char>(code));
  return "^" + std::string(1, static_cast<char>(code - 46));
}

// Text that addresses a device by its id. An id of up to five digits is followed by the
// three-digit number; a longer one is padded to ten digits and the number goes into the middle:
// 123456 with 7 is 00001, 007, 23456.
std::string RefSideText(std::uint32_t id, unsigned number) {
  char buf[32];
  if (id <= 99999) {
    std::snprintf(buf, sizeof buf, "]%05u%03u", static_cast<unsigned>(id), number);
  } else {
    char ten[16];
    std::snprintf(ten, sizeof ten, "%010u", static_cast<unsigned>(id));
    // The precision .5 prints just the first five of the ten digits, and ten + 5 points at the
    // other five.
    std::snprintf(buf, sizeof buf, "]%.5s%03u%s", ten, number, ten + 5);
  }
  return buf;
}

// An answer frame as the device sends it; the bytes after each data byte are
// not examined, so they are filled with something other than the complement.
std::string DataFrame(const std::string& data, unsigned char filler = 0x55) {
  std::string f = Raw({0x7F, 0x02});
  // The filler bytes stay out of the sum, which is why any filler gives a valid frame. For "12345"
  // the data XOR is 31, with one ETX 32, and with bit 6 set 72.
  unsigned char cs = 0;
  for (char c : data) {
    f += c;
    f += static_cast<char>(filler);
    cs ^= static_cast<unsigned char>(c);
  }
  f += Raw({0x03, 0x03});
  cs ^= 0x03;
  f += static_cast<char>(cs | 0x40);
  return f;
}

// The result is compared with ScriptedLine::requests as a whole, so one comparison checks the
// texts, their order and their number. All the frames go to the same address.
std::vector<std::string> RefFrames(std::initializer_list<std::string> texts, unsigned addr) {
  std::vector<std::string> v;
  for (const auto& t : texts) v.push_back(RefFrame(t, addr));
  return v;
}

// ---- a scripted line

struct Reply {
  int rc;
  std::string answer;
};

// The transport itself succeeds here but brings no bytes, which is different from a failing rc:
// commands turn it into rcNoAnswer.
const Reply kSilence{rcOk, ""};
// ACK comes bare and NAK with a leading DEL, so the tests that use these two replies run through
// both short forms.
const Reply kAckReply{rcOk, "\x06"};
const Reply kNakReply{rcOk, Raw({0x7F, 0x15})};

Reply Data(const std::string& text) { return {rcOk, DataFrame(text)}; }

// Stands in for the serial line: it records each request and answers from the script first, then
// from the responder. A request that neither covers fails the test and gives rcException, so the
// command under test ends.
class ScriptedLine {
 public:
  std::vector<std::string> requests;
  std::deque<Reply> script;
  // Answers the requests that the script does not cover.
  std::function<Reply(const std::string&)> responder;
  // Turns false once and stays so if a command passes in an answer string that still holds text.
  // The ProtocolTest fixture checks it in TearDown; a test that makes its own ScriptedLine has to
  // check it itself.
  bool answerAlwaysEmptied = true;
  // Far above what any test needs: a command that never stops fails instead of hanging.
  std::size_t maxRequests = 10000;

  // The returned function keeps a pointer to this object, so the line must stay where it is and
  // outlive the protocol object that calls it.
  TExchange Bind() {
    return [this](const std::string& request, std::string& answer) {
      answerAlwaysEmptied = answerAlwaysEmptied && answer.empty();
      // Checked before the request is recorded, so requests never grows past the limit, and
      // rcException makes the command give up.
      if (requests.size() >= maxRequests) {
        ADD_FAILURE() << "more than " << maxRequests << " requests";
        return rcException;
      }
      // Overwritten below when a reply is found. It remains only after an unexpected request,
      // where rcException comes with text that a command must not take for an answer.
      answer = "stale";
      requests.push_back(request);
      Reply r;
      if (!script.empty()) {
        r = script.front();
        script.pop_front();
      } else if (responder) {
        r = responder(request);
      } else {
        ADD_FAILURE() << "unexpected request " << HexDump(request);
        return rcException;
      }
      // The answer is handed over even when rc reports a failure, so a test can check that a
      // command ignores text that came with a failed exchange.
      answer = r.answer;
      return r.rc;
    };
  }
};

// Gives each test a fresh line and a T20 bound to it. The tests fill line.script or
// line.responder, run a command and compare line.requests.
class ProtocolTest : public ::testing::Test {
 protected:
  // Must be declared before proto: members are built in this order and destroyed in reverse, and
  // proto calls back into line.
  ScriptedLine line;
  T20 proto{line.Bind()};

  void TearDown() override {
    EXPECT_TRUE(line.answerAlwaysEmptied);
    // A reply left over means that the command sent fewer requests than the test expected. A test
    // that assigns the script anew in a loop gets this check for its last round only.
    EXPECT_TRUE(line.script.empty()) << line.script.size() << " scripted answers not asked for";
  }
};

TParList List(std::initializer_list<std::pair<std::uint16_t, const char*>> items) {
  TParList list;
  for (const auto& [code, value] : items) list.push_back({code, value});
  return list;
}

std::vector<std::string> Values(const TParList& list) {
  std::vector<std::string> v;
  for (const auto& p : list) v.push_back(p.Value);
  return v;
}

}  // namespace

// ================================================================ codec

TEST(FrameCodec, complement_isLowSevenBitsOfInverse) {
  EXPECT_EQ(TBase20::Complement(0x21), 0x5E);
  EXPECT_EQ(TBase20::Complement(0x36), 0x49);
  EXPECT_EQ(TBase20::Complement(0x00), 0x7F);
  EXPECT_EQ(TBase20::Complement(0x7F), 0x00);
  // Bit 7 is dropped, so 0x80 gives the same complement as 0x00, and 0xFF the same as 0x7F.
  EXPECT_EQ(TBase20::Complement(0x80), 0x7F);
  EXPECT_EQ(TBase20::Complement(0xFF), 0x00);
}

TEST(FrameCodec, addressFields_knownTable) {
  // The addresses sit on the edges of the groups of fifteen, such as 15 and 16 or 240 and 241,
  // where a division that is off by one would change the first byte.
  const std::pair<int, std::string> cases[] = {
      {1, Raw({0x02, 0x21, 0x5E})},   {15, Raw({0x02, 0x2F, 0x50})},
      {16, Raw({0x07, 0x21, 0x5E})},  {29, Raw({0x07, 0x2E, 0x51})},
      {30, Raw({0x07, 0x2F, 0x50})},  {31, Raw({0x08, 0x21, 0x5E})},
      {45, Raw({0x08, 0x2F, 0x50})},  {226, Raw({0x15, 0x21, 0x5E})},
      {240, Raw({0x15, 0x2F, 0x50})}, {241, Raw({0x16, 0x21, 0x5E})},
      {255, Raw({0x16, 0x2F, 0x50})},
  };
  for (const auto& [addr, field] : cases)
    EXPECT_EQ(HexDump(TBase20::EncodeAddress(static_cast<std::uint8_t>(addr))), HexDump(field))
        << addr;
}

TEST(FrameCodec, requestFrames_knownTable) {
  EXPECT_EQ(HexDump(TBase20::BuildFrame("6", 1)), "7F 02 21 5E 36 49 03 03 54");
  // To address 0 the sum is taken over the command and ETX only: 57 ^ 31 ^ 3F = 59, ^ 03 = 5A, and
  // bit 6 is already set.
  EXPECT_EQ(HexDump(TBase20::BuildFrame("W1?", 0)), "7F 02 57 28 31 4E 3F 40 03 03 5A");
  EXPECT_EQ(HexDump(TBase20::BuildFrame("NC", 16)), "7F 07 21 5E 4E 31 43 3C 03 03 6F");
  EXPECT_EQ(HexDump(TBase20::BuildFrame("NC", 1)), "7F 02 21 5E 4E 31 43 3C 03 03 6F");
  EXPECT_EQ(HexDump(TBase20::EncodeData("6W")), "36 49 57 28");
  EXPECT_EQ(TBase20::EncodeData(""), "");
}

TEST(FrameCodec, checksum_coversOddPositionsFromThirdUpToCount) {
  const std::string frame = TBase20::BuildFrame("6", 1);  // 7F 02 21 5E 36 49 03 03 54
  EXPECT_EQ(TBase20::Checksum(frame, 8), 0x54);
  // Counted from zero, the sum takes bytes 2, 4, 6 and so on below count. Byte 7 is the second ETX
  // and is skipped anyway, so counts 7 and 8 agree, while count 6 leaves out the first ETX at byte
  // 6.
  EXPECT_EQ(TBase20::Checksum(frame, 7), 0x54);
  EXPECT_EQ(TBase20::Checksum(frame, 6), 0x57);  // 21 ^ 36
  EXPECT_EQ(TBase20::Checksum(frame, 3), 0x61);
  EXPECT_EQ(TBase20::Checksum(frame), TBase20::Checksum(frame, static_cast<int>(frame.size())));
  // A count beyond the end of the text is cut to its length.
  EXPECT_EQ(TBase20::Checksum(frame, 1000), TBase20::Checksum(frame));
  // Nothing covered: the sum is bit 6 alone, and nothing outside the text is read.
  for (int count : {2, 1, 0, -2, INT_MIN})
    EXPECT_EQ(TBase20::Checksum(frame, count), 0x40) << count;
  EXPECT_EQ(TBase20::Checksum(""), 0x40);
  EXPECT_EQ(TBase20::Checksum(Raw({0x7F, 0x02})), 0x40);
  EXPECT_EQ(TBase20::Checksum(Raw({0x7F, 0x02, 0x03})), 0x43);
}

TEST(FrameCodec, everyCommandToEveryAddress_matchesIndependentFormulation) {
  // Building frames needs no transport, so a null one is enough here and in the other tests that
  // call no command.
  T20 proto(nullptr);
  // The counter is wider than the byte it is cast to; a std::uint8_t counter would wrap from 255
  // to 0 and the loop would never end.
  for (unsigned addr = 0; addr <= 255; ++addr) {
    SCOPED_TRACE(addr);
    const auto a = static_cast<std::uint8_t>(addr);
    // RefAddress has no form for address 0, so the bare address field is compared from 1 on; whole
    // frames are compared for 0 as well.
    if (addr > 0) {
      const auto f = RefAddress(addr);
      ASSERT_EQ(TBase20::EncodeAddress(a), std::string(f.begin(), f.end()));
    }
    ASSERT_EQ(proto.CounterRequest(a), RefFrame("6", addr));
    ASSERT_EQ(TBase20::BuildFrame("W1?", a), RefFrame("W1?", addr));
    for (unsigned code = 0; code <= 255; ++code) {
      const auto c = static_cast<std::uint8_t>(code);
      ASSERT_EQ(proto.ReadParamRequest(a, c), RefFrame("N" + RefCode(code), addr)) << code;
      ASSERT_EQ(proto.WriteParamRequest(a, c, "0042"), RefFrame("O" + RefCode(code) + "0042", addr))
          << code;
    }
    for (std::uint32_t id : {0u, 1u, 12345u, 99999u, 100000u, 123456u, 4294967295u}) {
      // The number goes into the text of the command, while the frame itself is addressed to 0.
      // The ids lie on both sides of the step from 99999 to 100000, where the text changes from
      // the short to the long form.
      ASSERT_EQ(proto.SideRequest(id, a), RefFrame(RefSideText(id, addr), 0)) << id;
    }
  }
  EXPECT_EQ(proto.IdRequest(), RefFrame("W1?", 0));
  EXPECT_EQ(proto.WriteParamRequest(5, 64, ""), RefFrame("O@", 5));
}

// ---- answer tests

TEST(AnswerTests, acceptAndReject) {
  const std::string good = Raw(
      {0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0x33, 0x4C, 0x34, 0x4B, 0x35, 0x4A, 0x03, 0x03, 0x72});
  std::string badSum = good;
  // Differs from the right sum 72 in one bit, with the rest of the frame intact.
  badSum.back() = 0x73;
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    // The two functions agree on what is acceptable in this table but not on the refusal:
    // CheckAnswer gives rcBadAnswer where AnswerComplete gives rcCrcError. Only an empty answer is
    // rcNoAnswer for both.
    int checkCode;     // CheckAnswer
    int completeCode;  // AnswerComplete
  };
  // The sum leaves out the first two bytes and the last. In 7F 02 03 03 43 that leaves one ETX, so
  // 03 with bit 6 is 43; in 03 03 40 nothing is left to cover and the sum is bit 6 alone.
  const Case cases[] = {
      {"empty", "", false, rcNoAnswer, rcNoAnswer},
      {"ACK", Raw({0x06}), true, rcAck, rcAck},
      {"NAK", Raw({0x15}), true, rcNak, rcNak},
      {"CAN", Raw({0x18}), true, rcCan, rcCan},
      {"DEL ACK", Raw({0x7F, 0x06}), true, rcAck, rcAck},
      {"DEL NAK", Raw({0x7F, 0x15}), true, rcNak, rcNak},
      {"DEL CAN", Raw({0x7F, 0x18}), true, rcCan, rcCan},
      {"other byte", Raw({0x41}), false, rcBadAnswer, rcCrcError},
      {"lone DEL", Raw({0x7F}), false, rcBadAnswer, rcCrcError},
      {"DEL other", Raw({0x7F, 0x41}), false, rcBadAnswer, rcCrcError},
      {"ACK without DEL", Raw({0x00, 0x06}), false, rcBadAnswer, rcCrcError},
      {"ACK ACK", Raw({0x06, 0x06}), false, rcBadAnswer, rcCrcError},
      {"data 12345", good, true, rcOk, rcOk},
      {"wrong checksum", badSum, false, rcBadAnswer, rcCrcError},
      {"no ETX pair", Raw({0x7F, 0x02, 0x31, 0x4E, 0x03, 0x04, 0x72}), false, rcBadAnswer,
       rcCrcError},
      {"one ETX", Raw({0x7F, 0x02, 0x31, 0x4E, 0x31, 0x03, 0x72}), false, rcBadAnswer, rcCrcError},
      {"unexamined bytes wrong", DataFrame("12345", 0x00), true, rcOk, rcOk},
      {"shortest data frame", Raw({0x7F, 0x02, 0x03, 0x03, 0x43}), true, rcOk, rcOk},
      {"ETX pair with its sum only", Raw({0x03, 0x03, 0x40}), true, rcOk, rcOk},
      {"ETX pair, wrong sum", Raw({0x03, 0x03, 0x41}), false, rcBadAnswer, rcCrcError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to a value that no row expects, so a function that returns without writing the code is
    // noticed. It is set again before the second call for the same reason.
    int code = -100;
    EXPECT_EQ(TBase20::CheckAnswer(c.answer, code), c.ok);
    EXPECT_EQ(code, c.checkCode);
    code = -100;
    EXPECT_EQ(AnswerComplete(c.answer, code), c.ok);
    EXPECT_EQ(code, c.completeCode);
  }
}

TEST(AnswerTests, earlierEtxPair_isIncompleteForChannelButValidForProtocol) {
  // Leading bytes are not examined; here they happen to be 03 03.
  const std::string answer = Raw({0x03, 0x03, 0x31, 0x4E, 0x03, 0x03, 0x72});
  // The tail is a correct one: 31 ^ 03 = 32, with bit 6 set 72. CheckAnswer accepts the answer on
  // that, while AnswerComplete still reports rcCrcError.
  int code = -100;
  EXPECT_TRUE(TBase20::CheckAnswer(answer, code));
  EXPECT_EQ(code, rcOk);
  EXPECT_FALSE(AnswerComplete(answer, code));
  EXPECT_EQ(code, rcCrcError);
}

TEST(AnswerTests, everyProperPrefixOfFrame_isIncomplete) {
  const std::string frame = DataFrame("0012345670000000150");
  // Starts at one byte, because an empty answer has a code of its own, rcNoAnswer. The prefix that
  // lacks just the sum already ends in both ETX bytes and must still count as incomplete.
  for (std::size_t n = 1; n < frame.size(); ++n) {
    int code = -100;
    EXPECT_FALSE(AnswerComplete(frame.substr(0, n), code)) << n;
    EXPECT_EQ(code, rcCrcError) << n;
  }
  int code = -100;
  EXPECT_TRUE(AnswerComplete(frame, code));
}

TEST(AnswerTests, parseAnswer_replacesOnlyDataFrames) {
  struct Case {
    std::string answer;
    int code;
    std::string after;
  };
  const Case cases[] = {
      {Raw({0x06}), rcAck, Raw({0x06})},
      {Raw({0x7F, 0x15}), rcNak, Raw({0x7F, 0x15})},
      {Raw({0x18}), rcCan, Raw({0x18})},
      {Raw({0x7F, 0x41}), rcBadAnswer, Raw({0x7F, 0x41})},
      {"", rcNoAnswer, ""},
      {DataFrame("12345"), rcOk, "12345"},
      {Raw({0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0x33, 0x4C, 0x34, 0x4B, 0x35, 0x4A, 0x03, 0x03,
            0x72}),
       rcOk, "12345"},
  };
  for (const auto& c : cases) {
    // ParseAnswer rewrites its argument in place, so it works on a copy and the row keeps the
    // frame for the failure message. Short and refused answers must come back byte for byte.
    std::string answer = c.answer;
    EXPECT_EQ(TBase20::ParseAnswer(answer), c.code) << HexDump(c.answer);
    EXPECT_EQ(answer, c.after) << HexDump(c.answer);
  }
}

TEST(AnswerTests, answerStatus_countsShortAnswersAsSuccess) {
  T20 proto(nullptr);
  EXPECT_EQ(proto.AnswerStatus(Raw({0x06})), rcOk);
  // NAK and CAN count as success here because the device did answer. The commands are stricter: a
  // refused write returns rcNak or rcCan.
  EXPECT_EQ(proto.AnswerStatus(Raw({0x7F, 0x15})), rcOk);
  EXPECT_EQ(proto.AnswerStatus(Raw({0x18})), rcOk);
  EXPECT_EQ(proto.AnswerStatus(DataFrame("1")), rcOk);
  EXPECT_EQ(proto.AnswerStatus(""), rcNoAnswer);
  EXPECT_EQ(proto.AnswerStatus(Raw({0x7F, 0x41})), rcBadAnswer);
}

TEST(FrameCodec, decodeData_takesEveryOtherByteBeforeTail) {
  EXPECT_EQ(DecodeData(""), "");
  // Up to two bytes there is no room for data, and the text comes back unchanged, so an ACK stays
  // readable as an ACK.
  EXPECT_EQ(DecodeData(Raw({0x06})), Raw({0x06}));
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x06})), Raw({0x7F, 0x06}));
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x02, 0x31})), "1");
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x02, 0x31, 0x4E})), "1");
  EXPECT_EQ(DecodeData(DataFrame("A")), "A");
  EXPECT_EQ(DecodeData(DataFrame("12345")), "12345");
  // Bytes after the data are dropped unexamined.
  EXPECT_EQ(DecodeData(Raw({0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0xAA, 0xBB, 0xCC})), "12");
}

TEST(FrameCodec, stripLeadingZeros) {
  struct Case {
    const char* in;
    const char* out;
    int removed;
  };
  // A zero goes only while another character other than the point follows it, so at least one
  // character is left and a point keeps its zero: "000.25" loses two zeros and becomes "0.25",
  // "0000" loses three. The following character need not be a digit, as "0a" shows.
  const Case cases[] = {
      {"00012.50", "12.50", 3}, {"000.25", "0.25", 2}, {"0000", "0", 3},
      {".5", ".5", 0},          {"", "", 0},           {"0", "0", 0},
      {"0.0", "0.0", 0},        {"007", "7", 2},       {"100", "100", 0},
      {"00", "0", 1},           {"0.", "0.", 0},       {"1.500", "1.500", 0},
      {"00.", "0.", 1},         {"0a", "a", 1},
  };
  T20 proto(nullptr);
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(StripLeadingZeros(s), c.removed) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
    std::string m = c.in;
    // The method must give the same result as the free function, so both run over the same table
    // on separate copies.
    EXPECT_EQ(proto.StripLeadingZeros(m), c.removed) << c.in;
    EXPECT_EQ(m, c.out) << c.in;
  }
}

TEST(FrameCodec, valueWidths_everyCode) {
  // Widths by ranges of codes; everything else is 0.
  // clang-format off
  const std::vector<std::pair<int, std::vector<std::pair<int, int>>>> table = {
      {1, {{48, 51}, {54, 54}, {56, 56}, {62, 62}, {64, 64}, {70, 70}, {78, 79}, {83, 83}, {93, 95}, {98, 99},
           {118, 118}, {120, 120}, {132, 132}, {134, 136}, {138, 138}}},
      {2, {{55, 55}, {60, 61}, {63, 63}, {69, 69}, {81, 81}, {87, 87}, {90, 91}, {96, 97}, {102, 102},
           {119, 119}, {137, 137}, {139, 139}}},
      {3, {{52, 53}, {57, 59}, {67, 68}, {71, 71}, {80, 80}, {82, 82}, {84, 86}, {88, 89}, {133, 133}}},
      {4, {{74, 74}, {126, 126}}},
      {5, {{66, 66}, {75, 77}, {101, 101}, {121, 122}}},
      {6, {{72, 72}, {128, 128}, {131, 131}}},
      {7, {{127, 127}, {129, 130}}},
      {8, {{73, 73}, {92, 92}}},
      {12, {{123, 123}}},
      {13, {{100, 100}}},
      {14, {{125, 125}}},
      {15, {{124, 124}}},
  };
  // clang-format on
  int expected[256] = {};
  for (const auto& [width, ranges] : table)
    for (const auto& [lo, hi] : ranges)
      for (int c = lo; c <= hi; ++c) expected[c] = width;
  T20 proto(nullptr);
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(proto.ValueWidth(static_cast<std::uint8_t>(c)), expected[c]) << c;
  EXPECT_EQ(proto.ValueWidth(65), 0);
  EXPECT_EQ(proto.ValueWidth(103), 0);
  EXPECT_EQ(proto.ValueWidth(117), 0);
}

TEST(FrameCodec, fixWidth) {
  EXPECT_EQ(TBase20::FixWidth("12", 5), "00012");
  // Too long a value loses characters on the left: the last five are kept, not the first. A width
  // of zero or less gives an empty text.
  EXPECT_EQ(TBase20::FixWidth("123456", 5), "23456");
  EXPECT_EQ(TBase20::FixWidth("007", 3), "007");
  EXPECT_EQ(TBase20::FixWidth("", 2), "00");
  EXPECT_EQ(TBase20::FixWidth("5", 0), "");
  EXPECT_EQ(TBase20::FixWidth("5", -3), "");
}

TEST(FrameCodec, sideRequests_knownTexts) {
  T20 proto(nullptr);
  EXPECT_EQ(proto.SideRequest(12345, 0), TBase20::BuildFrame("]12345000", 0));
  EXPECT_EQ(proto.SideRequest(123456, 7), TBase20::BuildFrame("]0000100723456", 0));
  EXPECT_EQ(proto.SideRequest(99999, 0), TBase20::BuildFrame("]99999000", 0));
  EXPECT_EQ(proto.SideRequest(100000, 0), TBase20::BuildFrame("]0000100000000", 0));
  // The largest id fills all ten digits: 42949, then 255, then 67295.
  EXPECT_EQ(proto.SideRequest(4294967295u, 255), TBase20::BuildFrame("]4294925567295", 0));
  EXPECT_EQ(proto.SideRequest(0, 12), TBase20::BuildFrame("]00000012", 0));
}

// ================================================================ commands

namespace {

// Every command once, for the checks that hold for all of them.
struct Command {
  const char* name;
  // Chooses the expected code in the tests that run all commands: an ACK completes a write, but it
  // brings a read no value.
  bool writes;
  std::function<int(T20&)> run;
};

// Built at the first call and shared afterwards. The commands keep their results in local
// variables, so the tests that use this list compare return codes and requests, not values.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"RequestId", false,
       [](T20& p) {
         std::uint32_t id = 0;
         return p.RequestId(id);
       }},
      {"ReadSide", false,
       [](T20& p) {
         std::uint8_t a = 0, m = 0;
         return p.ReadSide(777, a, m);
       }},
      {"WriteSideAddr", true, [](T20& p) { return p.WriteSideAddr(777, 12); }},
      {"ReadCounters", false,
       [](T20& p) {
         std::string f, s;
         return p.ReadCounters(3, f, s);
       }},
      {"ReadParam", false,
       [](T20& p) {
         std::string v;
         return p.ReadParam(3, 64, v);
       }},
      {"ReadParams", false,
       [](T20& p) {
         // Both codes have width 1 and fit one request, so this read sends a single frame, unlike
         // WriteParams below, which sends one frame for each value.
         TParList l = List({{64, ""}, {56, ""}});
         return p.ReadParams(3, l);
       }},
      {"WriteParam", true, [](T20& p) { return p.WriteParam(3, 64, "1"); }},
      {"WriteParams", true,
       [](T20& p) {
         return p.WriteParams(3, List({{64, "1"}, {56, "2"}}));
       }},
  };
  return commands;
}

}  // namespace

TEST_F(ProtocolTest, transportFailure_passesThroughAndNothingMoreIsSent) {
  for (int failure : {rcWriteError, rcException, 99}) {
    for (const auto& cmd : AllCommands()) {
      SCOPED_TRACE(std::string(cmd.name) + " " + std::to_string(failure));
      line.requests.clear();
      // The answer is a valid frame on purpose: the transport's code must win over it. Only one
      // reply is scripted, so a retry or a next request would fail as unexpected.
      line.script = {{failure, DataFrame("0121")}};
      EXPECT_EQ(cmd.run(proto), failure);
      EXPECT_EQ(line.requests.size(), 1u);
    }
  }
}

TEST(Protocol, withoutTransport_everyCommandGivesException) {
  T20 proto(nullptr);
  for (const auto& cmd : AllCommands()) EXPECT_EQ(cmd.run(proto), rcException) << cmd.name;

  int calls = 0;
  // Would answer each command with a valid frame if it were called, so rcException and a call
  // count of 0 together show that ClearTransport has cut it off.
  T20 cleared([&](const std::string&, std::string& a) {
    ++calls;
    a = DataFrame("1");
    return rcOk;
  });
  cleared.ClearTransport();
  for (const auto& cmd : AllCommands()) EXPECT_EQ(cmd.run(cleared), rcException) << cmd.name;
  EXPECT_EQ(calls, 0);
}

TEST(Protocol, throwingTransport_givesException) {
  // The exception must not leave the command. The return type is written out because a body that
  // only throws would be deduced as void, which does not fit the transport's signature.
  T20 proto([](const std::string&, std::string&) -> int { throw std::runtime_error("port gone"); });
  for (const auto& cmd : AllCommands()) EXPECT_EQ(cmd.run(proto), rcException) << cmd.name;
}

TEST_F(ProtocolTest, shortAndBadAnswers_giveTheirCodes) {
  struct Case {
    const char* name;
    std::string answer;
    int readCode, writeCode;
  };
  const Case cases[] = {
      {"silence", "", rcNoAnswer, rcNoAnswer},
      {"ACK", Raw({0x06}), rcAck, rcOk},
      {"DEL ACK", Raw({0x7F, 0x06}), rcAck, rcOk},
      {"NAK", Raw({0x15}), rcNak, rcNak},
      {"DEL NAK", Raw({0x7F, 0x15}), rcNak, rcNak},
      {"CAN", Raw({0x18}), rcCan, rcCan},
      {"DEL CAN", Raw({0x7F, 0x18}), rcCan, rcCan},
      {"garbage", "garbage", rcBadAnswer, rcBadAnswer},
      {"bad checksum",
       [] {
         auto f = DataFrame("0121");
         // Flips the lowest bit of the sum, so the frame is complete and only its checksum is
         // wrong.
         f.back() ^= 1;
         return f;
       }(),
       rcBadAnswer, rcBadAnswer},
  };
  for (const auto& c : cases) {
    for (const auto& cmd : AllCommands()) {
      SCOPED_TRACE(std::string(cmd.name) + " / " + c.name);
      line.requests.clear();
      // A successful write goes on to the list's next element.
      const bool twoWrites = std::string(cmd.name) == "WriteParams" && c.writeCode == rcOk;
      line.script = {{rcOk, c.answer}};
      if (twoWrites) line.script.push_back(kAckReply);
      EXPECT_EQ(cmd.run(proto), cmd.writes ? c.writeCode : c.readCode);
      // The script is replaced in each round, so a reply left over from an earlier round would
      // vanish unseen; the count of requests catches that.
      EXPECT_EQ(line.requests.size(), twoWrites ? 2u : 1u);
    }
  }
}

TEST_F(ProtocolTest, requestId_readsWholeDecimalNumber) {
  struct Case {
    const char* data;
    int rc;
    std::uint32_t id;
  };
  // The text is read as a signed 64-bit number with an optional sign, and its low 32 bits become
  // the id: 4294967297 is 2^32 + 1 and gives 1, -1 gives 0xFFFFFFFF. Spaces, a second sign or a
  // trailing character refuse the answer.
  const Case cases[] = {
      {"12345", rcOk, 12345},
      {"0", rcOk, 0},
      {"0000042", rcOk, 42},
      {"+7", rcOk, 7},
      {"-1", rcOk, 0xFFFFFFFFu},
      {"4294967296", rcOk, 0},  // low 32 bits
      {"4294967297", rcOk, 1},
      {"9223372036854775807", rcOk, 0xFFFFFFFFu},
      {"-9223372036854775808", rcOk, 0},
      {"9223372036854775808", rcBadAnswer, 0},  // beyond 64 bits
      {"12a", rcBadAnswer, 0},
      {" 5", rcBadAnswer, 0},
      {"5 ", rcBadAnswer, 0},
      {"+-5", rcBadAnswer, 0},
      {"--5", rcBadAnswer, 0},
      {"-", rcBadAnswer, 0},
      {"+", rcBadAnswer, 0},
      {"0x10", rcBadAnswer, 0},
      {"1.0", rcBadAnswer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.requests.clear();
    line.script = {Data(c.data)};
    std::uint32_t id = 0xDEADBEEF;
    EXPECT_EQ(proto.RequestId(id), c.rc);
    // The id is compared after success only; what a refused answer leaves in it is not laid down
    // here.
    if (c.rc == rcOk) {
      EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(line.requests, RefFrames({"W1?"}, 0));
  }
}

TEST_F(ProtocolTest, readSide_readsAddressAndMode) {
  struct Case {
    const char* data;
    int rc;
    int addr, mode;
  };
  // The first three characters are the address, the fourth is the mode, and anything after them is
  // ignored. The address is cut to a byte: 999 - 3 * 256 = 231. All four characters must be
  // digits, so a sign or a space is refused.
  const Case cases[] = {
      {"0121", rcOk, 12, 1},       {"2550", rcOk, 255, 0},      {"0019extra", rcOk, 1, 9},
      {"2561", rcOk, 0, 1},        {"9993", rcOk, 231, 3},  // three digits stored as a byte
      {"012", rcBadAnswer, 0, 0},  {"01x1", rcBadAnswer, 0, 0}, {"012x", rcBadAnswer, 0, 0},
      {"-121", rcBadAnswer, 0, 0}, {" 121", rcBadAnswer, 0, 0}, {"0", rcBadAnswer, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.requests.clear();
    line.script = {Data(c.data)};
    std::uint8_t addr = 0, mode = 0;
    EXPECT_EQ(proto.ReadSide(123456, addr, mode), c.rc);
    if (c.rc == rcOk) {
      EXPECT_EQ(addr, c.addr);
      EXPECT_EQ(mode, c.mode);
    }
    EXPECT_EQ(line.requests, RefFrames({"]0000100023456"}, 0));
  }
}

TEST_F(ProtocolTest, writeSideAddr_acceptsAckOrData) {
  line.script = {kAckReply, Data("whatever")};
  EXPECT_EQ(proto.WriteSideAddr(12345, 17), rcOk);
  // Address 0 puts 000 into the text, the same form that ReadSide sends, so the device cannot tell
  // this request from a read.
  EXPECT_EQ(proto.WriteSideAddr(12345, 0), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"]12345017", "]12345000"}, 0));
}

TEST_F(ProtocolTest, readCounters_splitsHalvesWithTwoDecimals) {
  struct Case {
    const char* data;
    int rc;
    const char* first;
    const char* second;
  };
  // Twenty digits are split into ten and ten, the last two of each half are decimals and leading
  // zeros are stripped: 0001234567 becomes 12345.67 and 0000000150 becomes 1.50. One digit fewer
  // gives rcParseError instead of a shifted split.
  const Case cases[] = {
      {"00012345670000000150", rcOk, "12345.67", "1.50"},
      {"00000000000000000005", rcOk, "0.00", "0.05"},
      {"99999999999999999999", rcOk, "99999999.99", "99999999.99"},
      {"0001234567000000015", rcParseError, "", ""},
      {"1", rcParseError, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.requests.clear();
    line.script = {Data(c.data)};
    std::string first = "old", second = "old";
    EXPECT_EQ(proto.ReadCounters(200, first, second), c.rc);
    // Both counters are emptied before the request, so a refused answer leaves them empty.
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(line.requests, RefFrames({"6"}, 200));
  }
}

TEST_F(ProtocolTest, readParam_takesTextAfterCodeCharacters) {
  struct Case {
    std::uint16_t code;
    const char* request;
    std::string data;
    const char* value;
  };
  // The value starts after as many characters as the code takes on the line, one below 94 and two
  // from 94 on. An answer with nothing behind the code, or even with half of it, gives an empty
  // value and still rcOk.
  const Case cases[] = {
      {64, "N@", "@2", "2"},
      {65, "NA", "A123456789012345678901234567890", "123456789012345678901234567890"},
      {100, "N^6", "^60000000012345", "0000000012345"},
      {64 + 256, "N@", "@7", "7"},  // the low byte travels
      {64, "N@", "@", ""},
      {100, "N^6", "^", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.requests.clear();
    line.script = {Data(c.data)};
    std::string value = "old";
    EXPECT_EQ(proto.ReadParam(9, c.code, value), rcOk);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(line.requests, RefFrames({c.request}, 9));
  }
}

// ---- group reads

TEST_F(ProtocolTest, readParams_singleCode) {
  TParList list = List({{64, ""}});
  line.script = {Data("@2")};
  EXPECT_EQ(proto.ReadParams(1, list), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"N@"}, 1));
  EXPECT_EQ(list[0].Value, "2");
}

TEST_F(ProtocolTest, readParams_beyondBudget_sendsSeveralRequestsAndReadsLast) {
  // Answer bytes 2w+2: 18 18 14 12 12 12 | 12 10; the seventh would pass 95.
  TParList list =
      List({{73, ""}, {92, ""}, {72, ""}, {66, ""}, {75, ""}, {76, ""}, {77, ""}, {74, ""}});
  line.script = {Data("I12345678\\87654321H123456B11111K22222L33333"), Data("M44444J9876")};
  EXPECT_EQ(proto.ReadParams(40, list), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"NI\\HBKL", "NMJ"}, 40));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"12345678", "87654321", "123456", "11111",
                                                    "22222", "33333", "44444", "9876"}));
}

TEST_F(ProtocolTest, readParams_fullBudget_fitsOneRequest) {
  // 23 codes of width 1 take 92 bytes, a 24th would take 96.
  TParList list;
  for (int i = 0; i < 24; ++i) list.push_back({64, ""});
  // The answer holds one value although 23 were asked for, and the read still succeeds: a group
  // answer may bring fewer values than requested.
  line.responder = [](const std::string&) { return Data("@1"); };
  EXPECT_EQ(proto.ReadParams(1, list), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"N" + std::string(23, '@'), "N@"}, 1));
}

TEST_F(ProtocolTest, readParams_widthZeroCodes_readSinglyAfterGroups) {
  TParList list = List({{64, ""}, {65, "old"}, {56, ""}, {103, "old"}});
  // Code 64 takes "1" and code 56, sent as '8', takes "3". Codes 65 and 103 have width 0, so no
  // group can hold them; their values are whatever follows the code in an answer of their own.
  line.script = {Data("@18"
                      "3"),
                 Data("Aabc"), Data("^9xyz")};
  EXPECT_EQ(proto.ReadParams(7, list), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"N@8", "NA", "N^9"}, 7));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"1", "abc", "3", "xyz"}));
}

TEST_F(ProtocolTest, readParams_onlyWidthZeroCodes_sendsBareRequestFirst) {
  TParList list = List({{65, ""}});
  // With no code of known width the group request goes out empty, as a plain "N", and needs an
  // answer of its own before the single reads begin.
  line.script = {Data("A"), Data("A42")};
  EXPECT_EQ(proto.ReadParams(7, list), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"N", "NA"}, 7));
  EXPECT_EQ(list[0].Value, "42");
}

TEST_F(ProtocolTest, readParams_onlyFirst256IndicesReadSingly) {
  TParList list(258, TPar{65, "old"});
  line.responder = [](const std::string& rq) {
    return Data(rq == RefFrame("N", 7) ? "A" : "Anew");
  };
  EXPECT_EQ(proto.ReadParams(7, list), rcOk);
  EXPECT_EQ(line.requests.size(), 1u + 256u);
  // One bare request and 256 single reads are sent. The call still returns rcOk, so the values
  // from index 256 on, which keep their old text, are not reported in any way.
  EXPECT_EQ(list[255].Value, "new");
  EXPECT_EQ(list[256].Value, "old");
  EXPECT_EQ(list[257].Value, "old");
}

TEST_F(ProtocolTest, readParams_valuesInAnyOrder_toFirstElementOfCode_othersKept) {
  TParList list = List({{64, "a"}, {56, "b"}, {55, "c"}, {64, "d"}, {62, "e"}});
  line.script = {
      Data("712"
           "83"
           "@1")};
  EXPECT_EQ(proto.ReadParams(2, list), rcOk);
  // The list is sent as it stands, repeated code included. In the answer '7' takes "12", '8' takes
  // "3" and '@' takes "1", which goes to the first element with code 64; the second keeps "d", and
  // '>' is not answered and keeps "e".
  EXPECT_EQ(line.requests, RefFrames({"N@87@>"}, 2));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"1", "3", "12", "d", "e"}));
}

TEST_F(ProtocolTest, readParams_badGroupAnswers_giveParseError) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> values;
  };
  // Values read before the faulty place stay in the list, so after rcParseError it can hold a mix
  // of new and old. In "@17" code 55 is found but has no characters, and its old value is replaced
  // by an empty one.
  const Case cases[] = {
      {"code not in list", "@1X5", {"1", "b"}},
      {"ends inside value", "@171", {"1", "1"}},  // 55 has width 2; what came is kept
      {"code alone at end", "@17", {"1", ""}},
      {"code not asked for", "8", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line.requests.clear();
    TParList list = List({{64, "a"}, {55, "b"}});
    line.script = {Data(c.data)};
    EXPECT_EQ(proto.ReadParams(2, list), rcParseError);
    EXPECT_EQ(Values(list), c.values);
  }
}

TEST_F(ProtocolTest, readParams_failureInLaterRequest_stopsAndKeepsEarlierValues) {
  TParList list =
      List({{73, ""}, {92, ""}, {72, ""}, {66, ""}, {75, ""}, {76, ""}, {77, "x"}, {65, "y"}});
  // Silence, a NAK and a failed transport each end the second request. The third one, for code 65,
  // would be unscripted and must not be sent.
  for (const Reply& failing : {kSilence, Reply{rcOk, "\x15"}, Reply{rcWriteError, ""}}) {
    line.requests.clear();
    line.script = {Data("I12345678\\87654321H123456B11111K22222L33333"), failing};
    // The transport's own code comes first, and the answer is looked at only when that is rcOk.
    const int expected = failing.rc != rcOk       ? failing.rc
                         : failing.answer.empty() ? rcNoAnswer
                                                  : rcNak;
    EXPECT_EQ(proto.ReadParams(40, list), expected);
    EXPECT_EQ(line.requests.size(), 2u);
    EXPECT_EQ(list[0].Value, "12345678");
    EXPECT_EQ(list[6].Value, "x");
  }
}

TEST_F(ProtocolTest, readParams_highForm_chosenByFirstCode) {
  // The first code is above 93, so one '^' at the front serves the whole request and each code is
  // shifted, even 64, which could travel unshifted. The answer uses the same form. In the pieces
  // below "\x12" stands apart from "9", because a hexadecimal escape would take in the 9 as a
  // further digit.
  TParList list = List({{100, ""}, {101, ""}, {64, ""}});
  // 100 -> '6', 101 -> '7', and 64 shifted down by 46 to 0x12.
  line.script = {
      Data("^6"
           "0000000012345"
           "7"
           "54321"
           "\x12"
           "9")};
  EXPECT_EQ(proto.ReadParams(3, list), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"N^67\x12"}, 3));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"0000000012345", "54321", "9"}));
}

TEST_F(ProtocolTest, readParams_highForm_budgetIs93) {
  // Code 124 (width 15) takes 32 bytes: two fit in 93, a third does not.
  TParList list = List({{124, ""}, {124, ""}, {124, ""}});
  line.responder = [](const std::string&) { return Data("^N" + std::string(15, '1')); };
  EXPECT_EQ(proto.ReadParams(3, list), rcOk);
  // Code 124 is sent as 'N', 78 after the shift. Two values take 64 bytes and a third would make
  // 96, so it goes into a second request with a '^' of its own.
  EXPECT_EQ(line.requests, RefFrames({"N^NN", "N^N"}, 3));
}

TEST_F(ProtocolTest, readParams_emptyList_sendsNothing) {
  TParList list;
  EXPECT_EQ(proto.ReadParams(3, list), rcOk);
  // An empty list is not the same as a list of width-0 codes only, which does send a bare "N".
  EXPECT_TRUE(line.requests.empty());
}

namespace {

// A width table that no request can hold.
class TWideProtocol : public T20 {
 public:
  using T20::T20;
  int width = 1000;
  // Code 65 keeps width 0, so the single reads are exercised too. The widths take effect because
  // ReadParams asks through this virtual method.
  int ValueWidth(std::uint8_t code) override { return code == 65 ? 0 : width; }
};

}  // namespace

TEST(ProtocolProgress, elementsWiderThanBudget_goOnePerRequest) {
  ScriptedLine line;
  TWideProtocol proto(line.Bind());
  line.responder = [](const std::string&) { return Data("@" + std::string(1000, '5')); };
  TParList list = List({{64, ""}, {64, ""}, {65, ""}, {64, ""}});
  EXPECT_EQ(proto.ReadParams(3, list), rcOk);
  // Each value would need 2 * 1000 + 2 bytes, far over the budget, yet it must be sent alone: a
  // loop that waited for it to fit would never move on.
  EXPECT_EQ(line.requests, RefFrames({"N@", "N@", "N@", "NA"}, 3));
  EXPECT_EQ(list[0].Value.size(), 1000u);
}

TEST(ProtocolProgress, hugeAndNegativeWidths_neitherLoopNorOverrun) {
  // INT_MAX / 2 + 1 is the smallest width whose double no longer fits an int, so both positive
  // widths would overflow a plain 2w + 2.
  for (int width : {INT_MAX, INT_MAX / 2 + 1, -1, INT_MIN}) {
    SCOPED_TRACE(width);
    ScriptedLine line;
    TWideProtocol proto(line.Bind());
    proto.width = width;
    line.responder = [](const std::string& rq) {
      // A bare group request gets just the code; a request that names a code gets a two-character
      // value.
      return Data(rq == RefFrame("N", 3) ? "@" : "@12");
    };
    TParList list = List({{64, "old"}, {64, "old"}});
    const int rc = proto.ReadParams(3, list);
    EXPECT_LE(line.requests.size(), 4u);
    if (width > 0) {
      // The answer ends long before the claimed width, which is a parse error, and that stops the
      // read before the second element is asked for.
      EXPECT_EQ(rc, rcParseError);
      EXPECT_EQ(line.requests.size(), 1u);
      EXPECT_EQ(list[0].Value, "12");  // all the answer held of the far too wide value
    } else {
      EXPECT_EQ(rc, rcOk);  // negative counts as unknown: read one by one
      EXPECT_EQ(line.requests, RefFrames({"N", "N@", "N@"}, 3));
      EXPECT_EQ(list[1].Value, "12");
    }
  }
}

// ---- writes

TEST_F(ProtocolTest, writeParam_sendsCodeAndValue) {
  // Any valid data frame confirms a write as well as an ACK does; its content does not matter. NAK
  // and CAN are passed on as their own codes.
  line.script = {kAckReply, Data("anything"), kNakReply, {rcOk, "\x18"}};
  EXPECT_EQ(proto.WriteParam(4, 64, "2"), rcOk);
  EXPECT_EQ(proto.WriteParam(4, 100, "0000000012345"), rcOk);
  EXPECT_EQ(proto.WriteParam(4, 56, "1"), rcNak);
  EXPECT_EQ(proto.WriteParam(4, 65, "12"), rcCan);
  EXPECT_EQ(line.requests, RefFrames({"O@2", "O^60000000012345", "O81", "OA12"}, 4));
}

TEST_F(ProtocolTest, writeParams_skipsEmptyValuesAndStopsAtFirstFailure) {
  // An empty value means that there is nothing to write, so the element is skipped without a
  // request and is no error.
  EXPECT_EQ(proto.WriteParams(4, List({{64, ""}, {56, ""}})), rcOk);
  EXPECT_TRUE(line.requests.empty());

  line.script = {kAckReply, kAckReply};
  EXPECT_EQ(proto.WriteParams(4, List({{64, "1"}, {65, ""}, {56, "2"}})), rcOk);
  EXPECT_EQ(line.requests, RefFrames({"O@1", "O82"}, 4));

  line.requests.clear();
  line.script = {kAckReply, kNakReply};
  // The refused second write ends the call, so "33" is never sent. The first value has already
  // gone to the device and is not taken back.
  EXPECT_EQ(proto.WriteParams(4, List({{64, "1"}, {56, "2"}, {55, "33"}})), rcNak);
  EXPECT_EQ(line.requests, RefFrames({"O@1", "O82"}, 4));
}

// ================================================================ fuzz corpus

TEST(FuzzCorpus, everySeedKeepsTheInvariants) {
  // Counted so that an empty corpus directory fails the test instead of passing with nothing
  // checked.
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PARMIT_FUZZ_CORPUS)) {
    // Binary mode keeps the bytes as they are; in text mode Windows would translate line ends and
    // change the seed.
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses round the first argument keep this from being read as the declaration
    // of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Gives null when the invariants hold, otherwise a text that names the broken one. The text is
    // streamed only when the check fails, so a null pointer is never printed.
    const char* broken =
        FuzzProtocolOnce(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(broken == nullptr) << entry.path() << ": " << broken;
    ++seeds;
  }
  EXPECT_GT(seeds, 0u) << "no seeds in " << PARMIT_FUZZ_CORPUS;
}
