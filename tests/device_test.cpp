// The device model against a scripted line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "common/TextUtils.h"
#include "model/Device.h"
#include "model/EditChecks.h"

namespace {

// Turns the UTF-8 literals of this source into CP1251, the encoding in which the model's texts are
// compared here.
std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

// A bare control byte with no frame around it, unlike what Data() returns.
const std::string kAckAnswer = "\x06";
const std::string kNakAnswer = "\x15";

// An answer frame carrying data: same layout as a request to address 0.
std::string Data(const std::string& text) { return BuildFrame(text, 0); }

// Readable form of a request frame: "<addr> <command text>". The frame is
// rebuilt from what was decoded, so a malformed request cannot pass for a good one.
std::string Describe(const std::string& frame) {
  // Bytes 1 and 2 are read unconditionally below, so shorter input has to be turned away first.
  if (frame.size() < 6) return "malformed " + HexDump(frame);
  // Where char is signed, a byte from 0x80 up would come out negative and spoil the comparisons
  // and the address arithmetic.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(frame[i]); };
  int addr = 0;
  std::size_t pos = 2;
  // Lead byte 0x02 is shared by frames without an address and by addresses 1 to 15, and the byte
  // after it tells them apart. This relies on unaddressed commands not starting with a character
  // from 0x21 to 0x2F; 'W' and ']' lie above that range.
  const bool addressed = at(1) != 0x02 || (at(2) >= 0x21 && at(2) <= 0x2F);
  if (addressed) {
    const int lead = at(1);
    const int ch = at(2) - 0x20;
    if (lead == 0x02) {
      addr = ch;
    } else {
      // Higher addresses come in blocks of 15: lead 7 with 0x25 gives 15 + 5 = 20, and lead 7 with
      // 0x2F closes the block at 30.
      addr = ch == 15 ? (lead - 5) * 15 : (lead - 6) * 15 + ch;
    }
    pos = 4;
  }
  std::string text;
  // The text sits in every second byte. The bound keeps the loop out of the last four bytes, which
  // are not text.
  for (; pos + 5 <= frame.size(); pos += 2) text += frame[pos];
  const std::string line = std::to_string(addr) + " " + text;
  if (BuildFrame(text, static_cast<std::uint8_t>(addr)) != frame) {
    return "malformed " + HexDump(frame);
  }
  return line;
}

// A line whose device answers each request by its description; requests it
// does not know stay unanswered. Every request is recorded in order.
struct ScriptedLine {
  // Looked up anew for each request, so one entry answers repeats alike. ReadAll without an ID
  // relies on that, as it asks for the address of hose 1 twice.
  std::map<std::string, std::string> answers;
  std::vector<std::string> sent;

  // The function captures this, so it has to be taken from the object the test keeps, and that
  // object must outlive the Device.
  ExchangeFunction Transport() {
    return [this](const std::string& request, std::string& answer) {
      const std::string line = Describe(request);
      sent.push_back(line);
      const auto it = answers.find(line);
      // A missing entry gives an empty answer with Ok from the transport, which the commands turn
      // into NoAnswer.
      answer = it == answers.end() ? std::string() : it->second;
      return ResultCode::Ok;
    };
  }
};

// Device 12345: hose 1 at address 1, hose 2 at address 2, both on.
ScriptedLine TwoHosesOn() {
  ScriptedLine line;
  // Hose 2 is reached through the device ID plus one, 12346. An address answer is three address
  // digits and a mode digit, so 0021 means address 2 in mode 1.
  line.answers = {
      {"0 W1?", Data("12345")},
      {"0 ]12345000", Data("0011")},
      {"0 ]12346000", Data("0021")},
      {"1 NC", Data("C123")},
      {"1 6", Data("00012345670000000150")},
      {"2 6", Data("00000000050000000000")},
      {"1 N@", Data("@2")},
      {"2 N@", Data("@1")},
  };
  return line;
}

}  // namespace

TEST(Dev, newDevice_hasOneEmptyValuePerHoseForCode64) {
  Device dev(nullptr);
  ASSERT_EQ(dev.Params().Count(), 1);
  EXPECT_EQ(dev.Params().Param(0).Caption(), W("Количество табло на сторону"));
  EXPECT_EQ(dev.Params().Param(0).Owner(), &dev.Params());
  for (int h = 0; h < 2; ++h) {
    ASSERT_EQ(dev.GetHose(h).Values.size(), 1u);
    EXPECT_EQ(dev.GetHose(h).Values[0].Code, 64);
    EXPECT_EQ(dev.GetHose(h).Values[0].Value, "");
  }
}

TEST(Dev, readAllWithoutId_asksIdAndVersionThenBothHoses) {
  ScriptedLine line = TwoHosesOn();
  Device dev(line.Transport());
  // Has to be taken before ReadAll, which sets the ID and so changes the plan. One exchange for
  // the ID, two for the version and three for each hose make 9.
  const int planned = dev.ReadAllExchanges();
  ASSERT_EQ(dev.ReadAll(), ResultCode::Ok);
  // Hose 1 is asked for its address twice: first to learn where to send the version request, then
  // again as part of reading the hoses.
  EXPECT_EQ(line.sent, (std::vector<std::string>{"0 W1?", "0 ]12345000", "1 NC", "0 ]12345000",
                                                 "1 6", "1 N@", "0 ]12346000", "2 6", "2 N@"}));
  EXPECT_EQ(planned, 9);
  // With the ID known, the version and the ID are not asked again.
  EXPECT_EQ(dev.ReadAllExchanges(), 6);
  EXPECT_EQ(Device::ReadVersionExchanges(false), 2);
  EXPECT_EQ(dev.Id(), 12345u);
  // The answer is "C123": the code character is dropped and a point goes in after the first digit.
  EXPECT_EQ(dev.Version(), "1.23");
  EXPECT_EQ(dev.GetHose(0).Addr, 1);
  EXPECT_EQ(dev.GetHose(0).Mode, 1);
  // Comes from the first ten digits of the counter answer. The second half, 0000000150, would be
  // 1.50.
  EXPECT_EQ(dev.GetHose(0).Counter, "12345.67");
  EXPECT_EQ(dev.GetHose(0).Values[0].Value, "2");
  EXPECT_EQ(dev.GetHose(1).Addr, 2);
  EXPECT_EQ(dev.GetHose(1).Counter, "0.05");
  EXPECT_EQ(dev.GetHose(1).Values[0].Value, "1");
}

TEST(Dev, readAllWithId_readsOnlyThatDevicesHoses) {
  ScriptedLine line = TwoHosesOn();
  // ID 100000 travels in the ten-digit form.
  line.answers["0 ]0000100000000"] = Data("0071");
  // Hose 2 is ID 100001, split around the address: 00001, 000, 00001.
  line.answers["0 ]0000100000001"] = Data("0081");
  line.answers["7 6"] = Data("00000000000000000000");
  line.answers["8 6"] = Data("00000000000000000000");
  line.answers["7 N@"] = Data("@0");
  line.answers["8 N@"] = Data("@0");
  Device dev(line.Transport());
  dev.SetId(100000);
  ASSERT_EQ(dev.ReadAll(), ResultCode::Ok);
  EXPECT_EQ(line.sent, (std::vector<std::string>{"0 ]0000100000000", "7 6", "7 N@",
                                                 "0 ]0000100000001", "8 6", "8 N@"}));
  EXPECT_EQ(dev.Id(), 100000u);
  // The ID was set beforehand, so no version request goes out and the text stays empty.
  EXPECT_EQ(dev.Version(), "");
}

TEST(Dev, sideInModeZero_getsNoCounterOrParameterRequest) {
  ScriptedLine line = TwoHosesOn();
  line.answers["0 ]12346000"] = Data("0020");
  Device dev(line.Transport());
  dev.SetId(12345);
  // Gives the hose an old reading, to show that mode 0 replaces it with a notice and does not
  // leave it standing.
  dev.GetHose(1).Counter = "stale";
  ASSERT_EQ(dev.ReadAll(), ResultCode::Ok);
  // The mode is learnt from the address answer, so hose 2 still costs that one exchange.
  EXPECT_EQ(line.sent, (std::vector<std::string>{"0 ]12345000", "1 6", "1 N@", "0 ]12346000"}));
  EXPECT_EQ(dev.GetHose(1).Mode, 0);
  EXPECT_EQ(dev.GetHose(1).Counter, W("недоступно"));
  EXPECT_EQ(dev.GetHose(1).Values[0].Value, W("недоступно"));
}

TEST(Dev, readVersion_comesFromHose1OnlyWhenItIsInMode1) {
  struct Case {
    std::string hose1;  // address and mode digits of hose 1
    std::string versionData;
    std::vector<std::string> sent;
    std::string version;
  };
  // Modes 0 and 2 on hose 1 both send the question on to hose 2, which is in mode 1 here. A
  // version of three digits gets a point, one of two digits stays as it came.
  const std::vector<Case> cases = {
      {"0011", "C123", {"0 ]12345000", "1 NC"}, "1.23"},
      {"0010", "C123", {"0 ]12345000", "0 ]12346000", "2 NC"}, "1.23"},
      {"0012", "C123", {"0 ]12345000", "0 ]12346000", "2 NC"}, "1.23"},
      {"0011", "C12", {"0 ]12345000", "1 NC"}, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hose1 + " " + c.versionData);
    ScriptedLine line = TwoHosesOn();
    line.answers["0 ]12345000"] = Data(c.hose1);
    line.answers["1 NC"] = Data(c.versionData);
    line.answers["2 NC"] = Data(c.versionData);
    Device dev(line.Transport());
    dev.SetId(12345);
    EXPECT_EQ(dev.ReadVersion(), ResultCode::Ok);
    EXPECT_EQ(line.sent, c.sent);
    EXPECT_EQ(dev.Version(), c.version);
  }
}

TEST(Dev, readAllWithVersionById_asksItOnceBothSidesAreRead_fromTheSideReadVersionChooses) {
  struct Case {
    std::string hose1;  // address and mode digits of hose 1
    std::vector<std::string> sent;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"0011", {"0 ]12345000", "1 6", "1 N@", "0 ]12346000", "2 6", "2 N@", "1 NC"}, "1.23"},
      {"0010", {"0 ]12345000", "0 ]12346000", "2 6", "2 N@", "2 NC"}, "1.23"},
      {"0012", {"0 ]12345000", "1 6", "1 N@", "0 ]12346000", "2 6", "2 N@", "2 NC"}, "1.23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hose1);
    ScriptedLine line = TwoHosesOn();
    line.answers["0 ]12345000"] = Data(c.hose1);
    line.answers["2 NC"] = Data("C123");
    Device dev(line.Transport());
    dev.SetId(12345);
    ASSERT_EQ(dev.ReadAll(true), ResultCode::Ok);
    EXPECT_EQ(line.sent, c.sent);
    EXPECT_EQ(dev.Version(), c.version);
  }
  EXPECT_EQ(Device(nullptr).ReadAllExchanges(12345, true), 7);

  // A version the device does not give is left unread, the configuration is not: nor does an
  // earlier device's version pass for this one's.
  ScriptedLine refusing = TwoHosesOn();
  refusing.answers["1 NC"] = kNakAnswer;
  Device dev(refusing.Transport());
  dev.SetId(12345);
  ASSERT_EQ(dev.ReadVersion(), ResultCode::Nak);
  refusing.answers["1 NC"] = Data("C123");
  ASSERT_EQ(dev.ReadVersion(), ResultCode::Ok);
  refusing.answers["1 NC"] = kNakAnswer;
  EXPECT_EQ(dev.ReadAll(true), ResultCode::Ok);
  EXPECT_EQ(dev.Version(), "");
  EXPECT_EQ(dev.GetHose(1).Values[0].Value, "1");
}

TEST(Dev, readSides_asksBothStatusesAlone) {
  ScriptedLine line = TwoHosesOn();
  line.answers["0 ]12346000"] = Data("0070");
  Device dev(line.Transport());
  dev.SetId(12345);
  ASSERT_EQ(dev.ReadSides(), ResultCode::Ok);
  EXPECT_EQ(line.sent, (std::vector<std::string>{"0 ]12345000", "0 ]12346000"}));
  EXPECT_EQ(dev.GetHose(1).Addr, 7);
  EXPECT_EQ(dev.GetHose(1).Mode, 0);
  line.answers.erase("0 ]12346000");
  EXPECT_EQ(dev.ReadSides(), ResultCode::NoAnswer);
}

// NAK is tolerated at this step, but CAN is not: the failure table below has "2 N@" stop the read
// with Can.
TEST(Dev, nakOnParameterRead_isToleratedAndTheNextHoseIsRead) {
  ScriptedLine line = TwoHosesOn();
  line.answers["1 N@"] = kNakAnswer;
  Device dev(line.Transport());
  dev.SetId(12345);
  ASSERT_EQ(dev.ReadAll(), ResultCode::Ok);
  EXPECT_EQ(line.sent.back(), "2 N@");
  EXPECT_EQ(dev.GetHose(0).Values[0].Value, "");
  EXPECT_EQ(dev.GetHose(1).Values[0].Value, "1");
}

TEST(Dev, failedVersionInsideReadAll_doesNotStopTheRead) {
  ScriptedLine line = TwoHosesOn();
  // The version request now goes unanswered. That NoAnswer is dropped, whereas the same result
  // from the ID or counter step ends ReadAll.
  line.answers.erase("1 NC");
  Device dev(line.Transport());
  ASSERT_EQ(dev.ReadAll(), ResultCode::Ok);
  EXPECT_EQ(dev.Version(), "");
  EXPECT_EQ(dev.GetHose(1).Values[0].Value, "1");
}

TEST(Dev, writeAll_addressesFirstThenModeAndValuesOfHosesThatAreOn) {
  struct Case {
    std::uint8_t mode2;
    std::string value1;
    std::vector<std::string> sent;
  };
  // The mode goes out as a write to code '2', so "O21" sets mode 1. Modes and values are sent to
  // addresses 3 and 4, which the hoses have once the two ] requests went through, hence the order.
  // A hose set to 0 is told so but gets no values, and an empty value is passed over.
  const std::vector<Case> cases = {
      {0, "1", {"0 ]12345003", "0 ]12346004", "3 O21", "3 O@1", "4 O20"}},
      {1, "1", {"0 ]12345003", "0 ]12346004", "3 O21", "3 O@1", "4 O21", "4 O@2"}},
      {1, "", {"0 ]12345003", "0 ]12346004", "3 O21", "4 O21", "4 O@2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode2) + " '" + c.value1 + "'");
    ScriptedLine line;
    // Acknowledges just the expected requests, so a different one would end WriteAll with
    // NoAnswer.
    for (const auto& request : c.sent) line.answers[request] = kAckAnswer;
    Device dev(line.Transport());
    dev.SetId(12345);
    dev.GetHose(0).Addr = 3;
    dev.GetHose(0).Mode = 1;
    dev.GetHose(0).Values[0].Value = c.value1;
    dev.GetHose(1).Addr = 4;
    dev.GetHose(1).Mode = c.mode2;
    dev.GetHose(1).Values[0].Value = "2";
    EXPECT_EQ(dev.WriteAllExchanges(), static_cast<int>(c.sent.size()));
    EXPECT_EQ(dev.WriteAll(), ResultCode::Ok);
    EXPECT_EQ(line.sent, c.sent);
  }
}

TEST(Dev, failure_stopsAtItsStepWithItsCode) {
  enum class Op { ReadAll, WriteAll };
  struct Case {
    Op op;
    std::uint32_t id;
    std::string failing;  // the request that fails
    std::string answer;
    ResultCode code;
  };
  const std::vector<Case> cases = {
      {Op::ReadAll, 0, "0 W1?", "", ResultCode::NoAnswer},
      {Op::ReadAll, 0, "0 W1?", Data("12a"), ResultCode::BadAnswer},
      {Op::ReadAll, 12345, "0 ]12345000", kAckAnswer, ResultCode::Ack},
      {Op::ReadAll, 12345, "1 6", "", ResultCode::NoAnswer},
      {Op::ReadAll, 12345, "2 6", Data("123"), ResultCode::ParseError},
      {Op::ReadAll, 12345, "2 N@", "\x18", ResultCode::Can},
      {Op::WriteAll, 12345, "0 ]12345001", kNakAnswer, ResultCode::Nak},
      {Op::WriteAll, 12345, "0 ]12346002", "", ResultCode::NoAnswer},
      {Op::WriteAll, 12345, "1 O21", kNakAnswer, ResultCode::Nak},
      {Op::WriteAll, 12345, "1 O@2", "\x18", ResultCode::Can},
      {Op::WriteAll, 12345, "2 O21", kNakAnswer, ResultCode::Nak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    ScriptedLine line = TwoHosesOn();
    for (const char* w : {"0 ]12345001", "0 ]12346002", "1 O21", "1 O@2", "2 O21", "2 O@1"}) {
      line.answers[w] = kAckAnswer;
    }
    // Must follow the loop above, since for a write it replaces the ACK stored under the same key.
    line.answers[c.failing] = c.answer;
    Device dev(line.Transport());
    dev.SetId(c.id);
    // In order: address, mode, values, counter. WriteAll sends these, while ReadAll replaces them
    // with what the line answers.
    dev.GetHose(0) = {1, 1, {{64, "2"}}, ""};
    dev.GetHose(1) = {2, 1, {{64, "1"}}, ""};
    EXPECT_EQ(c.op == Op::ReadAll ? dev.ReadAll() : dev.WriteAll(), c.code);
    ASSERT_FALSE(line.sent.empty());
    // The failing request is the last one on the line, which rules out both a retry and a later
    // step.
    EXPECT_EQ(line.sent.back(), c.failing);
    EXPECT_EQ(dev.Id(), c.id);
  }
}

TEST(Dev, failedReadAll_leavesValuesNotYetReadEmpty) {
  ScriptedLine line = TwoHosesOn();
  line.answers.erase("2 6");
  Device dev(line.Transport());
  dev.SetId(12345);
  // An old value that has to disappear. ReadAll empties it although the read breaks off at the
  // counter of hose 2, before its parameters are asked for, so old data cannot pass for fresh.
  dev.GetHose(1).Values[0].Value = "2";
  EXPECT_EQ(dev.ReadAll(), ResultCode::NoAnswer);
  EXPECT_EQ(dev.GetHose(0).Values[0].Value, "2");
  EXPECT_EQ(dev.GetHose(1).Addr, 2);
  EXPECT_EQ(dev.GetHose(1).Values[0].Value, "");
}
