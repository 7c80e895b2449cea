// Device commands against a scripted line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "fuzz/ProtocolFuzz.h"
#include "protocol/DeviceCommands.h"
#include "tests/support/CorpusReplay.h"
#include "tests/support/RefFrames.h"

namespace {

// ---- a scripted line

struct Reply {
  // What the transport itself returns. The commands look at the answer's bytes when this is Ok.
  ResultCode rc;
  std::string answer;
};

// Silence is a successful exchange with no bytes; the commands turn it into NoAnswer.
const Reply kSilence{ResultCode::Ok, ""};
const Reply kAckReply{ResultCode::Ok, "\x06"};
// Carries a DEL byte in front of the NAK. The commands take the control bytes with and without it.
const Reply kNakReply{ResultCode::Ok, Raw({0x7F, 0x15})};

// Puts the text into a complete answer frame, so a test writes just the payload.
Reply Data(const std::string& text) { return {ResultCode::Ok, DataFrame(text)}; }

// Stands in for the serial line: it records each request it accepts and takes the answer from the
// script first, then from the responder, and otherwise fails the test. A test sets up script or
// responder, runs a command and compares requests with the expected frames.
class ScriptedLine {
 public:
  // Grows over a whole test, so a loop that compares it must clear it for each case.
  std::vector<std::string> requests;
  std::deque<Reply> script;
  // Answers the requests that the script does not cover.
  std::function<Reply(const std::string&)> responder;
  // Once false it stays false, so one call with a leftover answer anywhere in a test shows up at
  // its end.
  bool answerAlwaysEmptied = true;
  // Far above what any test needs: a command that never stops fails instead of hanging.
  std::size_t maxRequests = 10000;

  // The returned function holds a pointer to this object, so the line must outlive the
  // DeviceCommands built on it and must not be moved meanwhile.
  ExchangeFunction Bind() {
    return [this](const std::string& request, std::string& answer) {
      answerAlwaysEmptied = answerAlwaysEmptied && answer.empty();
      // Checked before the request is recorded, so requests never grows past the limit.
      if (requests.size() >= maxRequests) {
        ADD_FAILURE() << "more than " << maxRequests << " requests";
        return ResultCode::Exception;
      }
      // Overwritten below when there is an answer to give. An unexpected request returns with this
      // text still in place, next to a failure code.
      answer = "stale";
      requests.push_back(request);
      Reply r;
      if (!script.empty()) {
        r = script.front();
        // Taken off the queue, so each scripted answer serves one request and leftovers can be
        // counted in TearDown.
        script.pop_front();
      } else if (responder) {
        r = responder(request);
      } else {
        ADD_FAILURE() << "unexpected request " << HexDump(request);
        return ResultCode::Exception;
      }
      answer = r.answer;
      return r.rc;
    };
  }
};

class ProtocolTest : public ::testing::Test {
 protected:
  ScriptedLine line;
  // Declared after line because it is built from it: members are initialised in the order of their
  // declaration.
  DeviceCommands proto{line.Bind()};

  // Two checks after every test of this fixture: each exchange began with an empty answer, and the
  // script was used up. A command that sends fewer requests than planned fails here even if its
  // result was right. Tests with a ScriptedLine of their own do not get these checks.
  void TearDown() override {
    EXPECT_TRUE(line.answerAlwaysEmptied);
    EXPECT_TRUE(line.script.empty()) << line.script.size() << " scripted answers not asked for";
  }
};

ParamValues List(std::initializer_list<std::pair<std::uint16_t, const char*>> items) {
  ParamValues list;
  for (const auto& [code, value] : items) list.push_back({code, value});
  return list;
}

std::vector<std::string> Values(const ParamValues& list) {
  std::vector<std::string> v;
  for (const auto& p : list) v.push_back(p.Value);
  return v;
}

}  // namespace

// ================================================================ identification and widths

TEST(Commands, valueWidths_everyCode) {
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
  // Spreads the ranges over single codes: {48, 51} under width 1 sets codes 48, 49, 50 and 51 to
  // 1. Codes in no range keep the 0 from the initialiser.
  for (const auto& [width, ranges] : table)
    for (const auto& [lo, hi] : ranges)
      for (int c = lo; c <= hi; ++c) expected[c] = width;
  DeviceCommands proto(nullptr);
  // The counter is an int, since an 8-bit one would wrap from 255 to 0 and never reach 256.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(proto.ValueWidth(static_cast<std::uint8_t>(c)), expected[c]) << c;
  // A width of 0 is a normal result, not an error: ReadParams reads such codes one at a time.
  EXPECT_EQ(proto.ValueWidth(65), 0);
  EXPECT_EQ(proto.ValueWidth(103), 0);
  EXPECT_EQ(proto.ValueWidth(117), 0);
}

// Works from the right: short text gets zeros in front and long text loses its leading characters,
// so "123456" at width 5 becomes "23456". A width of zero or below gives an empty string.
TEST(Commands, fixWidth) {
  EXPECT_EQ(DeviceCommands::FixWidth("12", 5), "00012");
  EXPECT_EQ(DeviceCommands::FixWidth("123456", 5), "23456");
  EXPECT_EQ(DeviceCommands::FixWidth("007", 3), "007");
  EXPECT_EQ(DeviceCommands::FixWidth("", 2), "00");
  EXPECT_EQ(DeviceCommands::FixWidth("5", 0), "");
  EXPECT_EQ(DeviceCommands::FixWidth("5", -3), "");
}

TEST(Commands, sideRequests_knownTexts) {
  DeviceCommands proto(nullptr);
  // Up to 99999 the request is five ID digits and three address digits. A larger ID is split: the
  // part above the last five digits, padded to five, then the address, then the last five. So
  // 123456 with address 7 gives 00001, 007, 23456, and 4294967295 with address 255 gives 42949,
  // 255, 67295.
  EXPECT_EQ(proto.HoseRequest(12345, 0), BuildFrame("]12345000", 0));
  EXPECT_EQ(proto.HoseRequest(123456, 7), BuildFrame("]0000100723456", 0));
  EXPECT_EQ(proto.HoseRequest(99999, 0), BuildFrame("]99999000", 0));
  EXPECT_EQ(proto.HoseRequest(100000, 0), BuildFrame("]0000100000000", 0));
  EXPECT_EQ(proto.HoseRequest(4294967295u, 255), BuildFrame("]4294925567295", 0));
  EXPECT_EQ(proto.HoseRequest(0, 12), BuildFrame("]00000012", 0));
}

// ================================================================ commands

namespace {

// Every command once, for the checks that hold for all of them.
struct Command {
  // Used for more than traces: the table of bad answers picks out WriteParams by this text.
  const char* name;
  // Decides what a bare ACK means: success for a write, but for a read an answer without the data
  // it asked for.
  bool writes;
  // Supplies its own arguments and output variables, so the shared checks see nothing but the
  // returned code.
  std::function<ResultCode(DeviceCommands&)> run;
};

// The two list commands get two elements each. The read fits both into one request, while the
// write needs a request per element, which is why the checks treat it separately. A new command
// added here comes under all the shared checks.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"RequestId", false,
       [](DeviceCommands& p) {
         std::uint32_t id = 0;
         return p.RequestId(id);
       }},
      {"ReadHose", false,
       [](DeviceCommands& p) {
         std::uint8_t a = 0, m = 0;
         return p.ReadHose(777, a, m);
       }},
      {"WriteHoseAddr", true, [](DeviceCommands& p) { return p.WriteHoseAddr(777, 12); }},
      {"ReadCounters", false,
       [](DeviceCommands& p) {
         std::string f, s;
         return p.ReadCounters(3, f, s);
       }},
      {"ReadParam", false,
       [](DeviceCommands& p) {
         std::string v;
         return p.ReadParam(3, 64, v);
       }},
      {"ReadParams", false,
       [](DeviceCommands& p) {
         ParamValues l = List({{64, ""}, {56, ""}});
         return p.ReadParams(3, l);
       }},
      {"WriteParam", true, [](DeviceCommands& p) { return p.WriteParam(3, 64, "1"); }},
      {"WriteParams", true,
       [](DeviceCommands& p) {
         return p.WriteParams(3, List({{64, "1"}, {56, "2"}}));
       }},
  };
  return commands;
}

}  // namespace

TEST_F(ProtocolTest, transportFailure_passesThroughAndNothingMoreIsSent) {
  for (ResultCode failure : {ResultCode::WriteError, ResultCode::Exception, ResultCode{99}}) {
    for (const auto& cmd : AllCommands()) {
      SCOPED_TRACE(std::string(cmd.name) + " " + std::to_string(CodeNumber(failure)));
      line.requests.clear();
      // The failure comes with a well-formed frame, so a command that looked at the answer before
      // the transport's code would go on as if it had succeeded.
      line.script = {{failure, DataFrame("0121")}};
      EXPECT_EQ(cmd.run(proto), failure);
      // For WriteParams this also shows that the second element is not sent after the first has
      // failed.
      EXPECT_EQ(line.requests.size(), 1u);
    }
  }
}

TEST(Protocol, withoutTransport_everyCommandGivesException) {
  DeviceCommands proto(nullptr);
  for (const auto& cmd : AllCommands())
    EXPECT_EQ(cmd.run(proto), ResultCode::Exception) << cmd.name;

  int calls = 0;
  // This transport would answer properly, so an Exception after ClearTransport can come from
  // nothing but the clearing, and the counter shows that it was not called.
  DeviceCommands cleared([&](const std::string&, std::string& a) {
    ++calls;
    a = DataFrame("1");
    return ResultCode::Ok;
  });
  cleared.ClearTransport();
  for (const auto& cmd : AllCommands())
    EXPECT_EQ(cmd.run(cleared), ResultCode::Exception) << cmd.name;
  EXPECT_EQ(calls, 0);
}

TEST(Protocol, throwingTransport_givesException) {
  // The return type has to be written out: the body only throws, so it would otherwise be deduced
  // as void.
  DeviceCommands proto([](const std::string&, std::string&) -> ResultCode {
    throw std::runtime_error("port gone");
  });
  for (const auto& cmd : AllCommands())
    EXPECT_EQ(cmd.run(proto), ResultCode::Exception) << cmd.name;
}

TEST_F(ProtocolTest, shortAndBadAnswers_giveTheirCodes) {
  struct Case {
    const char* name;
    std::string answer;
    // Two columns because reads and writes differ on a bare ACK; in the other rows they agree.
    ResultCode readCode, writeCode;
  };
  const Case cases[] = {
      {"silence", "", ResultCode::NoAnswer, ResultCode::NoAnswer},
      {"ACK", Raw({0x06}), ResultCode::Ack, ResultCode::Ok},
      {"DEL ACK", Raw({0x7F, 0x06}), ResultCode::Ack, ResultCode::Ok},
      {"NAK", Raw({0x15}), ResultCode::Nak, ResultCode::Nak},
      {"DEL NAK", Raw({0x7F, 0x15}), ResultCode::Nak, ResultCode::Nak},
      {"CAN", Raw({0x18}), ResultCode::Can, ResultCode::Can},
      {"DEL CAN", Raw({0x7F, 0x18}), ResultCode::Can, ResultCode::Can},
      {"garbage", "garbage", ResultCode::BadAnswer, ResultCode::BadAnswer},
      {"bad checksum",
       [] {
         auto f = DataFrame("0121");
         // One flipped bit in the last byte spoils a frame that would otherwise carry a readable
         // "0121".
         f.back() ^= 1;
         return f;
       }(),
       ResultCode::BadAnswer, ResultCode::BadAnswer},
  };
  for (const auto& c : cases) {
    for (const auto& cmd : AllCommands()) {
      SCOPED_TRACE(std::string(cmd.name) + " / " + c.name);
      line.requests.clear();
      // A successful write goes on to the list's next element.
      const bool twoWrites =
          std::string(cmd.name) == "WriteParams" && c.writeCode == ResultCode::Ok;
      line.script = {{ResultCode::Ok, c.answer}};
      // Without this second ACK the next element's request would run into an empty script and fail
      // the test.
      if (twoWrites) line.script.push_back(kAckReply);
      EXPECT_EQ(cmd.run(proto), cmd.writes ? c.writeCode : c.readCode);
      EXPECT_EQ(line.requests.size(), twoWrites ? 2u : 1u);
    }
  }
}

TEST_F(ProtocolTest, requestId_readsWholeDecimalNumber) {
  struct Case {
    const char* data;
    ResultCode rc;
    std::uint32_t id;
  };
  // The whole text must be a number. Leading zeros and a plus sign are allowed, so length alone
  // decides nothing: the eleven characters of 04294967295 still fit. A minus sign is refused even
  // in "-0". The two values around 9223372036854775807 lie on either side of the signed 64-bit
  // limit and are refused alike.
  const Case cases[] = {
      {"12345", ResultCode::Ok, 12345},
      {"0", ResultCode::Ok, 0},
      {"0000042", ResultCode::Ok, 42},
      {"+7", ResultCode::Ok, 7},
      {"4294967295", ResultCode::Ok, 0xFFFFFFFFu},
      {"04294967295", ResultCode::Ok, 0xFFFFFFFFu},
      // Outside 0..4294967295: cut to 32 bits these would read as another device's ID.
      {"4294967296", ResultCode::BadAnswer, 0},
      {"4294979641", ResultCode::BadAnswer, 0},   // 2^32 + 12345
      {"-4294954951", ResultCode::BadAnswer, 0},  // -2^32 + 12345
      {"-1", ResultCode::BadAnswer, 0},
      {"-0", ResultCode::BadAnswer, 0},
      {"9223372036854775807", ResultCode::BadAnswer, 0},
      {"9223372036854775808", ResultCode::BadAnswer, 0},
      {"12a", ResultCode::BadAnswer, 0},
      {" 5", ResultCode::BadAnswer, 0},
      {"5 ", ResultCode::BadAnswer, 0},
      {"+-5", ResultCode::BadAnswer, 0},
      {"--5", ResultCode::BadAnswer, 0},
      {"-", ResultCode::BadAnswer, 0},
      {"+", ResultCode::BadAnswer, 0},
      {"0x10", ResultCode::BadAnswer, 0},
      {"1.0", ResultCode::BadAnswer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.requests.clear();
    line.script = {Data(c.data)};
    // A starting value that no case expects, so a write to the output on a refused answer would be
    // seen.
    std::uint32_t id = 0xDEADBEEF;
    EXPECT_EQ(proto.RequestId(id), c.rc);
    // A refused answer leaves the ID as it was.
    EXPECT_EQ(id, c.rc == ResultCode::Ok ? c.id : 0xDEADBEEF);
    EXPECT_EQ(line.requests, RefFrames({"W1?"}, 0));
  }
}

TEST_F(ProtocolTest, readHose_readsAddressAndMode) {
  struct Case {
    const char* data;
    ResultCode rc;
    int addr, mode;
  };
  // Exactly three address digits naming 1..255 and one mode digit: anything else would send
  // the hose's commands to another device's address, or to no address at all.
  const Case cases[] = {
      {"0121", ResultCode::Ok, 12, 1},        {"2550", ResultCode::Ok, 255, 0},
      {"0019", ResultCode::Ok, 1, 9},         {"0019extra", ResultCode::BadAnswer, 0, 0},
      {"2561", ResultCode::BadAnswer, 0, 0},  {"3001", ResultCode::BadAnswer, 0, 0},
      {"9993", ResultCode::BadAnswer, 0, 0},  {"0001", ResultCode::BadAnswer, 0, 0},
      {"00001", ResultCode::BadAnswer, 0, 0}, {"012", ResultCode::BadAnswer, 0, 0},
      {"01x1", ResultCode::BadAnswer, 0, 0},  {"012x", ResultCode::BadAnswer, 0, 0},
      {"-121", ResultCode::BadAnswer, 0, 0},  {" 121", ResultCode::BadAnswer, 0, 0},
      {"0", ResultCode::BadAnswer, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.requests.clear();
    line.script = {Data(c.data)};
    std::uint8_t addr = 0, mode = 0;
    EXPECT_EQ(proto.ReadHose(123456, addr, mode), c.rc);
    // On a refusal the two outputs are not checked, so this test promises nothing about them.
    if (c.rc == ResultCode::Ok) {
      EXPECT_EQ(addr, c.addr);
      EXPECT_EQ(mode, c.mode);
    }
    // The ID is above 99999, so the long form goes out: 00001, then 000 in the address's place,
    // then 23456.
    EXPECT_EQ(line.requests, RefFrames({"]0000100023456"}, 0));
  }
}

TEST_F(ProtocolTest, writeHoseAddr_acceptsAckOrData) {
  // A write succeeds on an ACK and also on any well-formed data frame, whose text is not looked
  // at.
  line.script = {kAckReply, Data("whatever")};
  EXPECT_EQ(proto.WriteHoseAddr(12345, 17), ResultCode::Ok);
  // Address 0 is not refused. Its text has 000 in the address's place, as the request of ReadHose
  // does.
  EXPECT_EQ(proto.WriteHoseAddr(12345, 0), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"]12345017", "]12345000"}, 0));
}

TEST_F(ProtocolTest, readCounters_splitsHalvesWithTwoDecimals) {
  struct Case {
    const char* data;
    ResultCode rc;
    const char* first;
    const char* second;
  };
  // The answer is exactly twenty digits, ten for each counter, with the last two of each as
  // decimals. So 0001234567 becomes 12345.67 and 0000000005 becomes 0.05, keeping one zero before
  // the point. Nineteen digits, a sign, a point or a space give ParseError.
  const Case cases[] = {
      {"00012345670000000150", ResultCode::Ok, "12345.67", "1.50"},
      {"00000000000000000005", ResultCode::Ok, "0.00", "0.05"},
      {"99999999999999999999", ResultCode::Ok, "99999999.99", "99999999.99"},
      {"0001234567000000015", ResultCode::ParseError, "", ""},
      {"1", ResultCode::ParseError, "", ""},
      {"000123456x0000000150", ResultCode::ParseError, "", ""},
      {"00012345670000000-15", ResultCode::ParseError, "", ""},
      {"0001234.670000001.50", ResultCode::ParseError, "", ""},
      {"00012345670000000 15", ResultCode::ParseError, "", ""},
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
  // A request is N and the code as one character, 64 being @. Code 100 goes in the high form: a ^
  // and then the code less 46, which is 54, the character 6. The answer must repeat these
  // characters, and what follows them is the value, which may be empty.
  const Case cases[] = {
      {64, "N@", "@2", "2"},
      {65, "NA", "A123456789012345678901234567890", "123456789012345678901234567890"},
      {100, "N^6", "^60000000012345", "0000000012345"},
      {64 + 256, "N@", "@7", "7"},  // the low byte travels
      {64, "N@", "@", ""},
      {100, "N^6", "^6", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.requests.clear();
    line.script = {Data(c.data)};
    std::string value = "old";
    EXPECT_EQ(proto.ReadParam(9, c.code, value), ResultCode::Ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(line.requests, RefFrames({c.request}, 9));
  }
}

TEST_F(ProtocolTest, readParam_answerForAnotherCode_givesParseError) {
  struct Case {
    std::uint16_t code;
    std::string data;
  };
  // The answer has to begin with the requested code in the same form. A bare value such as "2" is
  // refused too, since nothing tells which code it belongs to.
  const Case cases[] = {
      {64, "A2"},              // another code's value
      {64, "C123"},            // the version's answer
      {100, "^"},              // the shift alone
      {100, "6000000012345"},  // the shift missing
      {100, "^7000000012345"},
      {64, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    line.script = {Data(c.data)};
    std::string value = "old";
    EXPECT_EQ(proto.ReadParam(9, c.code, value), ResultCode::ParseError);
    // Unlike the counters, the value is left alone when the answer is refused.
    EXPECT_EQ(value, "old");
  }
}

// ---- group reads

TEST_F(ProtocolTest, readParams_singleCode) {
  ParamValues list = List({{64, ""}});
  line.script = {Data("@2")};
  EXPECT_EQ(proto.ReadParams(1, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N@"}, 1));
  EXPECT_EQ(list[0].Value, "2");
}

TEST_F(ProtocolTest, readParams_beyondBudget_sendsSeveralRequestsAndReadsLast) {
  // Answer bytes 2w+2: 18 18 14 12 12 12 | 12 10; the seventh would pass 95.
  ParamValues list =
      List({{73, ""}, {92, ""}, {72, ""}, {66, ""}, {75, ""}, {76, ""}, {77, ""}, {74, ""}});
  line.script = {Data("I12345678\\87654321H123456B11111K22222L33333"), Data("M44444J9876")};
  EXPECT_EQ(proto.ReadParams(40, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"NI\\HBKL", "NMJ"}, 40));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"12345678", "87654321", "123456", "11111",
                                                    "22222", "33333", "44444", "9876"}));
}

TEST_F(ProtocolTest, readParams_fullBudget_fitsOneRequest) {
  // 23 codes of width 1 take 92 bytes, a 24th would take 96.
  ParamValues list;
  for (int i = 0; i < 24; ++i) list.push_back({64, ""});
  // One value is enough for a request that named 23 codes: an answer that ends after a complete
  // value gives Ok even if elements are left without one.
  line.responder = [](const std::string&) { return Data("@1"); };
  EXPECT_EQ(proto.ReadParams(1, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N" + std::string(23, '@'), "N@"}, 1));
}

TEST_F(ProtocolTest, readParams_widthZeroCodes_readSinglyAfterGroups) {
  // Codes 65 and 103 have width 0, so their values have no known end inside a group. They wait
  // until the groups are done, and each then takes the rest of its own answer. Codes 64 and 56
  // still share a request although 65 stands between them.
  ParamValues list = List({{64, ""}, {65, "old"}, {56, ""}, {103, "old"}});
  line.script = {Data("@18"
                      "3"),
                 Data("Aabc"), Data("^9xyz")};
  EXPECT_EQ(proto.ReadParams(7, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N@8", "NA", "N^9"}, 7));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"1", "abc", "3", "xyz"}));
}

TEST_F(ProtocolTest, readParams_onlyWidthZeroCodes_sendsBareRequestFirst) {
  ParamValues list = List({{65, ""}});
  // With nothing to group, a request without codes still goes out first and needs an acceptable
  // answer; here it is a listed code with no value behind it.
  line.script = {Data("A"), Data("A42")};
  EXPECT_EQ(proto.ReadParams(7, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N", "NA"}, 7));
  EXPECT_EQ(list[0].Value, "42");
}

TEST_F(ProtocolTest, readParams_onlyFirst256IndicesReadSingly) {
  ParamValues list(258, ParamValue{65, "old"});
  line.responder = [](const std::string& rq) {
    // The bare first request gets the code alone, and the single reads after it get the value.
    return Data(rq == RefFrame("N", 7) ? "A" : "Anew");
  };
  EXPECT_EQ(proto.ReadParams(7, list), ResultCode::Ok);
  EXPECT_EQ(line.requests.size(), 1u + 256u);
  EXPECT_EQ(list[255].Value, "new");
  // Elements from index 256 on are neither read nor reported: the result is Ok and the old text
  // stays. A caller with a longer list of such codes cannot tell this from the result.
  EXPECT_EQ(list[256].Value, "old");
  EXPECT_EQ(list[257].Value, "old");
}

TEST_F(ProtocolTest, readParams_valuesInAnyOrder_toFirstElementOfCode_othersKept) {
  // Code 64 stands twice and is asked for twice, but the one value that comes goes to the first of
  // them. The second and code 62, for which no value comes, keep their texts without an error.
  ParamValues list = List({{64, "a"}, {56, "b"}, {55, "c"}, {64, "d"}, {62, "e"}});
  line.script = {
      Data("712"
           "83"
           "@1")};
  EXPECT_EQ(proto.ReadParams(2, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N@87@>"}, 2));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"1", "3", "12", "d", "e"}));
}

TEST_F(ProtocolTest, readParams_badGroupAnswers_giveParseError) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> values;
  };
  // Values stored before the fault stay, so after a ParseError the list may be partly new. In
  // "@171" code 64 gets 1 and code 55, two characters wide, gets the single 1 that came; in "@17"
  // it is emptied, as nothing follows its code.
  const Case cases[] = {
      {"code not in list", "@1X5", {"1", "b"}},
      {"ends inside value", "@171", {"1", "1"}},  // 55 has width 2; what came is kept
      {"code alone at end", "@17", {"1", ""}},
      {"code not asked for", "8", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line.requests.clear();
    ParamValues list = List({{64, "a"}, {55, "b"}});
    line.script = {Data(c.data)};
    EXPECT_EQ(proto.ReadParams(2, list), ResultCode::ParseError);
    EXPECT_EQ(Values(list), c.values);
  }
}

TEST_F(ProtocolTest, readParams_codeOfAnotherRequest_givesParseError) {
  // The second request asks for 77 and 74 only; its answer naming 73 again is not its answer.
  ParamValues list =
      List({{73, ""}, {92, ""}, {72, ""}, {66, ""}, {75, ""}, {76, ""}, {77, "x"}, {74, "y"}});
  // Code 73 is in the list and its eight digits are well formed, so membership in the current
  // request is what decides here.
  line.script = {Data("I12345678\\87654321H123456B11111K22222L33333"), Data("M44444I99999999")};
  EXPECT_EQ(proto.ReadParams(40, list), ResultCode::ParseError);
  EXPECT_EQ(line.requests, RefFrames({"NI\\HBKL", "NMJ"}, 40));
  EXPECT_EQ(list[0].Value, "12345678");
  // The value ahead of the foreign code has already been stored.
  EXPECT_EQ(list[6].Value, "44444");
}

TEST_F(ProtocolTest, readParams_highFormAnswerWithoutShift_givesParseError) {
  ParamValues list = List({{100, "a"}, {101, "b"}});
  line.script = {Data("?60000000012345754321")};  // the shift's place holds another byte
  EXPECT_EQ(proto.ReadParams(3, list), ResultCode::ParseError);
  // The first byte is checked before any value is stored, so neither element changes, although the
  // rest of the answer could be split by width.
  EXPECT_EQ(Values(list), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ProtocolTest, readParams_failureInLaterRequest_stopsAndKeepsEarlierValues) {
  // Code 65 at the end has width 0 and would need a third request, which must not follow the
  // failure.
  ParamValues list =
      List({{73, ""}, {92, ""}, {72, ""}, {66, ""}, {75, ""}, {76, ""}, {77, "x"}, {65, "y"}});
  for (const Reply& failing :
       {kSilence, Reply{ResultCode::Ok, "\x15"}, Reply{ResultCode::WriteError, ""}}) {
    line.requests.clear();
    line.script = {Data("I12345678\\87654321H123456B11111K22222L33333"), failing};
    // The same order as in the commands: the transport's code first, then an empty answer, then
    // the control byte.
    const ResultCode expected = failing.rc != ResultCode::Ok ? failing.rc
                                : failing.answer.empty()     ? ResultCode::NoAnswer
                                                             : ResultCode::Nak;
    EXPECT_EQ(proto.ReadParams(40, list), expected);
    EXPECT_EQ(line.requests.size(), 2u);
    EXPECT_EQ(list[0].Value, "12345678");
    EXPECT_EQ(list[6].Value, "x");
  }
}

TEST_F(ProtocolTest, readParams_highForm_chosenByFirstCode) {
  // The first code settles the form for the whole request: one ^ in front, then every code less
  // 46, even 64, which alone would go as @. In the answer, \x12 and the 9 stand in separate
  // literals because a hexadecimal escape would otherwise take the 9 as one more digit.
  ParamValues list = List({{100, ""}, {101, ""}, {64, ""}});
  // 100 -> '6', 101 -> '7', and 64 shifted down by 46 to 0x12.
  line.script = {
      Data("^6"
           "0000000012345"
           "7"
           "54321"
           "\x12"
           "9")};
  EXPECT_EQ(proto.ReadParams(3, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N^67\x12"}, 3));
  EXPECT_EQ(Values(list), (std::vector<std::string>{"0000000012345", "54321", "9"}));
}

TEST_F(ProtocolTest, readParams_highForm_budgetIs93) {
  // Code 124 (width 15) takes 32 bytes: two fit in 93, a third does not.
  ParamValues list = List({{124, ""}, {124, ""}, {124, ""}});
  // The same answer serves both requests, as one value for the code satisfies either.
  line.responder = [](const std::string&) { return Data("^N" + std::string(15, '1')); };
  EXPECT_EQ(proto.ReadParams(3, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N^NN", "N^N"}, 3));
}

TEST_F(ProtocolTest, readParams_emptyList_sendsNothing) {
  // Not even the bare request goes out, unlike for a list that has only codes of width 0.
  ParamValues list;
  EXPECT_EQ(proto.ReadParams(3, list), ResultCode::Ok);
  EXPECT_TRUE(line.requests.empty());
}

namespace {

// A width table that no request can hold.
class WideCommands : public DeviceCommands {
 public:
  using DeviceCommands::DeviceCommands;
  int width = 1000;
  // Overrides the width for both uses, packing codes into requests and cutting values out of the
  // answer. Code 65 keeps width 0 so that the single reads can be covered too.
  int ValueWidth(std::uint8_t code) override { return code == 65 ? 0 : width; }
};

}  // namespace

TEST(ProtocolProgress, elementsWiderThanBudget_goOnePerRequest) {
  ScriptedLine line;
  WideCommands proto(line.Bind());
  line.responder = [](const std::string& rq) {
    return Data(rq == RefFrame("NA", 3) ? "A5" : "@" + std::string(1000, '5'));
  };
  // An element of width 1000 takes 2002 bytes against a budget of 95, yet a request always takes
  // at least one element; otherwise the list would never get shorter. Code 65 is still read last,
  // although another element follows it in the list.
  ParamValues list = List({{64, ""}, {64, ""}, {65, ""}, {64, ""}});
  EXPECT_EQ(proto.ReadParams(3, list), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"N@", "N@", "N@", "NA"}, 3));
  EXPECT_EQ(list[0].Value.size(), 1000u);
}

TEST(ProtocolProgress, hugeAndNegativeWidths_neitherLoopNorOverrun) {
  // Doubling INT_MAX or INT_MAX / 2 + 1 does not fit an int: the latter gives 2147483648. The byte
  // count 2w+2 therefore has to be worked out in a way that survives these widths.
  for (int width : {INT_MAX, INT_MAX / 2 + 1, -1, INT_MIN}) {
    SCOPED_TRACE(width);
    ScriptedLine line;
    WideCommands proto(line.Bind());
    proto.width = width;
    line.responder = [](const std::string& rq) {
      return Data(rq == RefFrame("N", 3) ? "@" : "@12");
    };
    ParamValues list = List({{64, "old"}, {64, "old"}});
    const ResultCode rc = proto.ReadParams(3, list);
    // A bound for all four widths; the exact counts follow in the branches.
    EXPECT_LE(line.requests.size(), 4u);
    if (width > 0) {
      EXPECT_EQ(rc, ResultCode::ParseError);
      // The first answer ends inside its value, so the second element is not asked for.
      EXPECT_EQ(line.requests.size(), 1u);
      EXPECT_EQ(list[0].Value, "12");  // all the answer held of the far too wide value
    } else {
      EXPECT_EQ(rc, ResultCode::Ok);  // negative counts as unknown: read one by one
      EXPECT_EQ(line.requests, RefFrames({"N", "N@", "N@"}, 3));
      EXPECT_EQ(list[1].Value, "12");
    }
  }
}

// ---- writes

TEST_F(ProtocolTest, writeParam_sendsCodeAndValue) {
  // One reply of each kind in turn: an ACK and a data frame both count as success, while NAK and
  // CAN come back as their own codes.
  line.script = {kAckReply, Data("anything"), kNakReply, {ResultCode::Ok, "\x18"}};
  EXPECT_EQ(proto.WriteParam(4, 64, "2"), ResultCode::Ok);
  EXPECT_EQ(proto.WriteParam(4, 100, "0000000012345"), ResultCode::Ok);
  EXPECT_EQ(proto.WriteParam(4, 56, "1"), ResultCode::Nak);
  EXPECT_EQ(proto.WriteParam(4, 65, "12"), ResultCode::Can);
  // The letter O, the code in the form the reads use, then the value: code 100 again becomes ^6,
  // and code 56 is the character 8, so "O81" writes 1 to it.
  EXPECT_EQ(line.requests, RefFrames({"O@2", "O^60000000012345", "O81", "OA12"}, 4));
}

TEST_F(ProtocolTest, writeParams_skipsEmptyValuesAndStopsAtFirstFailure) {
  // Nothing to write counts as success and leaves the line untouched.
  EXPECT_EQ(proto.WriteParams(4, List({{64, ""}, {56, ""}})), ResultCode::Ok);
  EXPECT_TRUE(line.requests.empty());

  line.script = {kAckReply, kAckReply};
  EXPECT_EQ(proto.WriteParams(4, List({{64, "1"}, {65, ""}, {56, "2"}})), ResultCode::Ok);
  EXPECT_EQ(line.requests, RefFrames({"O@1", "O82"}, 4));

  // The earlier requests are dropped so that the comparison below covers this call alone.
  line.requests.clear();
  line.script = {kAckReply, kNakReply};
  // The value of code 55 is not sent after the NAK. The write of code 64 had already been
  // acknowledged, and no request follows to take it back, so a failed call can leave the device
  // partly changed.
  EXPECT_EQ(proto.WriteParams(4, List({{64, "1"}, {56, "2"}, {55, "33"}})), ResultCode::Nak);
  EXPECT_EQ(line.requests, RefFrames({"O@1", "O82"}, 4));
}

// ================================================================ fuzz corpus

TEST(FuzzCorpus, everySeedKeepsTheInvariants) {
  // Runs the protocol's stored fuzzing seeds with the ordinary tests.
  ExpectEverySeedKeepsTheInvariants(PARMIT_FUZZ_CORPUS, FuzzProtocolOnce);
}
