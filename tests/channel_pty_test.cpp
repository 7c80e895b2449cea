// End to end through Channel, the native port and a pseudo-terminal, with veldo-emu as the device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "model/Device.h"
#include "protocol/DeviceCommands.h"
#include "tests/support/EmuProcess.h"

namespace {

// A channel and a protocol object on the emulator's line; the port opens per command.
struct PtyLine {
  // The emulator is started before the body runs, because the channel needs the path of its
  // terminal. A failed start does not throw out of the tests unnoticed: each of them asserts
  // Emu.Running() before its first command.
  explicit PtyLine(const std::vector<std::string>& args, bool echoSuppression = false,
                   int timeoutMs = 250)
      : Emu(args), Protocol(Link.Transport()) {
    Link.SetPortName(Emu.SlavePath());
    Link.SetEchoSuppression(echoSuppression);
    Link.SetTimeout(timeoutMs);
  }
  // Cuts the protocol object loose from the channel before any member is destroyed, so it holds no
  // transport into a channel that is going away.
  ~PtyLine() { Protocol.ClearTransport(); }

  // Runs one command the way the window does: open, command, close.
  template <class F>
  ResultCode Command(F&& f) {
    std::string error;
    // On a failed open f never runs: the test is marked as failed and Undefined goes back, a code
    // none of these tests expects.
    if (!Link.Open(error)) {
      ADD_FAILURE() << "cannot open " << Emu.SlavePath() << ": " << error;
      return ResultCode::Undefined;
    }
    const ResultCode rc = f();
    Link.Close();
    return rc;
  }

  // Requests that reached the device, once the trace holds at least `at least` entries.
  std::vector<EmuEntry> Requests(std::size_t atLeast) {
    // The trace holds both directions, so callers pass requests plus answers: nine answered
    // commands make 18 entries. A wait that fails is a non-fatal failure, and the requests that
    // did arrive are still returned.
    EXPECT_TRUE(Emu.WaitForTrace(atLeast));
    std::vector<EmuEntry> rx;
    for (EmuEntry& e : Emu.Trace())
      if (e.Rx) rx.push_back(std::move(e));
    return rx;
  }

  // Declaration order matters: Protocol is built from Link.Transport(), so Link must stand before
  // it. Destruction runs the other way, Protocol first and the emulator last.
  EmuProcess Emu;
  Channel Link{std::make_unique<NativeSerialPort>()};
  DeviceCommands Protocol;
};

// Whether the line echoes, and whether the channel suppresses the echo.
struct EchoCase {
  bool lineEchoes;
  bool suppression;
  const char* name;
};

class ChannelPty : public ::testing::TestWithParam<EchoCase> {};

// One emulator serves the whole sequence, so later steps read what earlier ones wrote: first
// parameter 64 at address 2, then the new address 200 of hose 12345.
TEST_P(ChannelPty, everyCommand_worksAcrossReopenedPort) {
  const EchoCase c = GetParam();
  PtyLine line(c.lineEchoes ? std::vector<std::string>{"--echo"} : std::vector<std::string>{},
               c.suppression);
  ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
  DeviceCommands& p = line.Protocol;

  std::uint32_t id = 0;
  EXPECT_EQ(line.Command([&] { return p.RequestId(id); }), ResultCode::Ok);
  EXPECT_EQ(id, 12345u);

  std::uint8_t addr = 0, mode = 0;
  EXPECT_EQ(line.Command([&] { return p.ReadHose(12346, addr, mode); }), ResultCode::Ok);
  EXPECT_EQ(addr, 2);
  EXPECT_EQ(mode, 1);

  std::string first, second;
  EXPECT_EQ(line.Command([&] { return p.ReadCounters(1, first, second); }), ResultCode::Ok);
  EXPECT_EQ(first, "12345.67");
  EXPECT_EQ(second, "1.50");

  std::string value;
  EXPECT_EQ(line.Command([&] { return p.ReadParam(1, 67, value); }), ResultCode::Ok);
  EXPECT_EQ(value, "123");

  EXPECT_EQ(line.Command([&] { return p.WriteParam(2, 64, "2"); }), ResultCode::Ok);
  // Codes go in with empty values and come back filled. Both travel in one request, "N@C" in the
  // list below, where 64 is '@' and 67 is 'C'.
  ParamValues values{{64, ""}, {67, ""}};
  EXPECT_EQ(line.Command([&] { return p.ReadParams(2, values); }), ResultCode::Ok);
  EXPECT_EQ(values[0].Value, "2");
  EXPECT_EQ(values[1].Value, "123");

  EXPECT_EQ(line.Command([&] { return p.WriteHoseAddr(12345, 200); }), ResultCode::Ok);
  EXPECT_EQ(line.Command([&] { return p.ReadHose(12345, addr, mode); }), ResultCode::Ok);
  EXPECT_EQ(addr, 200);
  // Asked for at the new address, the counter must equal the one read at address 1, since it is
  // the same hose.
  EXPECT_EQ(line.Command([&] { return p.ReadCounters(200, first, second); }), ResultCode::Ok);
  EXPECT_EQ(first, "12345.67");

  // One attempt each: nothing was garbled, the echo included.
  const auto rx = line.Requests(18);
  // Nine texts for nine commands, in order. ReadHose and WriteHoseAddr differ only in the last
  // three digits: 000 asks for the address, 200 sets it.
  std::vector<std::string> texts;
  for (const EmuEntry& e : rx) texts.push_back(e.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"W1?", "]12346000", "6", "NC", "O@2", "N@C",
                                             "]12345200", "]12345000", "6"}));
  EXPECT_EQ(rx.back().Addr, 200);
  EXPECT_EQ(rx.back().Bytes[1], '\x13');  // 200 = 13 * 15 + 5: lead byte 13 + 6
}

INSTANTIATE_TEST_SUITE_P(EchoOffAndOn, ChannelPty,
                         ::testing::Values(EchoCase{false, false, "noEcho"},
                                           EchoCase{true, true, "echo"},
                                           EchoCase{true, false, "echoWithoutSuppression"},
                                           EchoCase{false, true, "suppressionWithoutEcho"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The argument 1 spoils a single answer, so the second attempt succeeds. Two requests and two
// answers make the four entries waited for.
TEST(ChannelPtyFaults, spoiledFirstAnswer_isRepeated_once) {
  for (const char* fault : {"--garble", "--partial"}) {
    PtyLine line({fault, "1"});
    ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
    std::string first, second;
    EXPECT_EQ(line.Command([&] { return line.Protocol.ReadCounters(1, first, second); }),
              ResultCode::Ok)
        << fault;
    EXPECT_EQ(first, "12345.67") << fault;
    EXPECT_EQ(line.Requests(4).size(), 2u) << fault;
  }
}

// With 1000 answers to garble no attempt can succeed, so the trace ends at three requests and
// three spoiled answers, six entries.
TEST(ChannelPtyFaults, alwaysGarbled_threeAttempts_thenBadAnswer) {
  PtyLine line({"--garble", "1000"});
  ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
  std::uint32_t id = 0;
  EXPECT_EQ(line.Command([&] { return line.Protocol.RequestId(id); }), ResultCode::BadAnswer);
  const auto rx = line.Requests(6);
  ASSERT_EQ(rx.size(), 3u);
  for (const EmuEntry& e : rx) EXPECT_EQ(e.Text, "W1?");
}

// Unlike a spoiled answer, silence is not retried, so the lone request is the whole trace.
TEST(ChannelPtyFaults, silentDevice_oneAttempt_noAnswer) {
  PtyLine line({"--silent-id", "12345"});
  ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
  std::uint8_t addr = 0, mode = 0;
  EXPECT_EQ(line.Command([&] { return line.Protocol.ReadHose(12345, addr, mode); }),
            ResultCode::NoAnswer);
  EXPECT_EQ(line.Requests(1).size(), 1u);
  EXPECT_EQ(line.Emu.Trace().size(), 1u);  // and no answer went out
}

// The default timeout is the wait for the answer to begin: the counters 300 ms late, 45 bytes at
// line speed (another 100 ms), are read whole in one attempt.
TEST(ChannelPtyTiming, answerStillArrivingAtTheTimeout_isReadWhole) {
  PtyLine line({"--pace", "--latency", "300"}, false, 400);
  ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
  std::string first, second;
  EXPECT_EQ(line.Command([&] { return line.Protocol.ReadCounters(1, first, second); }),
            ResultCode::Ok);
  EXPECT_EQ(first, "12345.67");
  EXPECT_EQ(second, "1.50");
  EXPECT_EQ(line.Requests(2).size(), 1u);
  // Its end came after the timeout had run out.
  EXPECT_GT(line.Link.LastAnswerTimes().LastMs, 400);
}

// The times the log shows agree with what the emulator did on the line within a character time:
// the answer's first byte its latency after the request's last, its last byte as far after the
// first as the emulator sent it.
TEST(ChannelPtyTiming, answerTimes_agreeWithTheEmulatorsWithinACharacter) {
  const double charMs = line::CharTimeUs() / 1000;
  for (const bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "paced" : "at once");
    std::vector<std::string> args{"--latency", "120"};
    if (paced) args.push_back("--pace");
    PtyLine line(args, false, 400);
    ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
    std::string first, second;
    ASSERT_EQ(line.Command([&] { return line.Protocol.ReadCounters(1, first, second); }),
              ResultCode::Ok);
    ASSERT_TRUE(line.Emu.WaitForTrace(2));
    const std::vector<EmuEntry> trace = line.Emu.Trace();
    ASSERT_EQ(trace.size(), 2u);
    const EmuEntry& request = trace[0];
    const EmuEntry& answer = trace[1];
    ASSERT_TRUE(request.Rx);
    EXPECT_GE(answer.T0 - request.T1, 120000);
    const AnswerTimes times = line.Link.LastAnswerTimes();
    // The emulator's paced line holds the request for its own line time before taking it.
    const double sent = paced ? static_cast<double>(request.Bytes.size() - 1) * charMs : 0;
    EXPECT_NEAR(static_cast<double>(times.FirstMs), (answer.T0 - request.T1) / 1000.0 + sent,
                charMs);
    EXPECT_NEAR(static_cast<double>(times.LastMs - times.FirstMs), (answer.T1 - answer.T0) / 1000.0,
                charMs);
  }
}

TEST(ChannelPtyFaults, refusals_reachTheCommand) {
  struct Case {
    std::vector<std::string> args;
    ResultCode rc;
  } cases[] = {
      {{"--nak", "O"}, ResultCode::Nak},
      {{"--can", "O"}, ResultCode::Can},
      {{"--nak", "O", "--two-byte-short"}, ResultCode::Nak},
      {{"--two-byte-short"}, ResultCode::Ok},
  };
  // WriteParam sends a text that begins with "O", the letter given to the refusal options. Each
  // case starts its own emulator, so no refusal carries over into the next.
  for (const Case& c : cases) {
    PtyLine line(c.args);
    ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
    EXPECT_EQ(line.Command([&] { return line.Protocol.WriteParam(1, 64, "1"); }), c.rc)
        << c.args.back();
  }
}

TEST(ChannelPtyDevice, readAll_thenWriteAll_roundTrip) {
  PtyLine line({"--echo"}, true);
  ASSERT_TRUE(line.Emu.Running()) << line.Emu.Error();
  // Declared after line, the device object is destroyed first, while the channel behind its
  // transport still exists.
  Device dev(line.Link.Transport());
  EXPECT_EQ(line.Command([&] { return dev.ReadAll(); }), ResultCode::Ok);
  EXPECT_EQ(dev.Id(), 12345u);
  EXPECT_EQ(dev.Version(), "1.23");
  EXPECT_EQ(dev.GetHose(0).Counter, "12345.67");
  EXPECT_EQ(dev.GetHose(1).Counter, "2500.00");
  EXPECT_EQ(dev.GetHose(0).Values.at(0).Value, "2");
  EXPECT_EQ(dev.GetHose(1).Values.at(0).Value, "1");

  // These edits live only in dev until WriteAll sends them. The ReadAll after it asks the device
  // again, so that the checks speak of what the emulator stored.
  dev.GetHose(0).Addr = 31;
  dev.GetHose(1).Mode = 0;
  dev.GetHose(0).Values.at(0).Value = "0";
  EXPECT_EQ(line.Command([&] { return dev.WriteAll(); }), ResultCode::Ok);
  EXPECT_EQ(line.Command([&] { return dev.ReadAll(); }), ResultCode::Ok);
  EXPECT_EQ(dev.GetHose(0).Addr, 31);
  EXPECT_EQ(dev.GetHose(0).Values.at(0).Value, "0");
  EXPECT_EQ(dev.GetHose(1).Mode, 0);
  // The same counter read 2500.00 before the hose was put into mode 0.
  EXPECT_EQ(dev.GetHose(1).Counter, NotAvailableText());
}

}  // namespace
