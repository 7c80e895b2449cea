// The monitor on a line the emulator drives as the station's controller, through the native port
// on a pseudo-terminal: every frame of the emulator's trace is heard, in order, each answer paired
// with its request, the faults counted as the trace shows them, and nothing is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/LineListener.h"
#include "link/NativeSerialPort.h"
#include "protocol/LineMonitor.h"
#include "tests/support/EmuProcess.h"

namespace {

// A second device that never answers beside the default one.
const char* const kTwoDevices = R"({"devices": [
  {"id": 12345, "version": "123", "sides": [
    {"address": 1, "mode": 1, "counters": [1234567, 150]},
    {"address": 2, "mode": 1, "counters": [250000, 5]}]},
  {"id": 22222, "version": "123", "sides": [
    {"address": 3, "mode": 1, "counters": [1, 2]},
    {"address": 4, "mode": 1, "counters": [3, 4]}]}]})";

std::size_t ByteFrames(const std::vector<HeardFrame>& frames) {
  std::size_t n = 0;
  for (const HeardFrame& f : frames) n += f.Kind != HeardKind::NoAnswer;
  return n;
}

}  // namespace

TEST(LineMonitorPty, emulatorAsTheStationsController_everyTracedFrameHeardAndCounted) {
  EmuProcess emu({"--master-poll", "20", "--latency", "5", "--garble", "2", "--partial", "1",
                  "--silent-id", "22222"},
                 kTwoDevices);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  LineListener listener(std::make_unique<NativeSerialPort>());
  std::string error;
  ASSERT_TRUE(listener.Open(emu.SlavePath(), error)) << error;
  LineMonitor monitor;
  std::vector<HeardFrame> frames;
  // Three rounds of the eight requests (status and counters of four sides).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ByteFrames(frames) < 3 * 8 + 3 * 4 && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(listener.Listen(monitor, 50, frames).Ok()) << listener.FailureText();
  listener.Close();
  // The emulator traces a frame once it has written it: the trace catches up with what was heard.
  const std::size_t heard = ByteFrames(frames);
  ASSERT_TRUE(emu.WaitForTrace(heard));
  const std::vector<EmuEntry> trace = emu.Trace();

  std::map<int, MonitorCounts> expected;
  std::size_t at = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const HeardFrame& f = frames[i];
    if (f.Kind == HeardKind::NoAnswer) continue;
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_LT(at, trace.size());
    const EmuEntry& e = trace[at++];
    EXPECT_EQ(f.Bytes, e.Bytes);
    if (e.Rx) {
      EXPECT_TRUE(e.Polled);  // nothing came from the listening end
      EXPECT_EQ(f.Kind, HeardKind::Request);
      EXPECT_EQ(f.Address, e.Addr);
      ++expected[e.Addr].Requests;
      // A request the device left unanswered is told so before the next one.
      const bool answered = at < trace.size() && !trace[at].Rx;
      if (!answered && at < heard) {
        ASSERT_LT(i + 1, frames.size());
        EXPECT_EQ(frames[i + 1].Kind, HeardKind::NoAnswer);
        EXPECT_EQ(frames[i + 1].Address, e.Addr);
        ++expected[e.Addr].NoAnswer;
      }
    } else {
      EXPECT_EQ(f.Kind, e.Fault.empty() ? HeardKind::Answer : HeardKind::Bad) << e.Fault;
      EXPECT_TRUE(f.Paired);
      EXPECT_EQ(f.Address, e.Addr);
      if (e.Fault.empty())
        ++expected[e.Addr].Answers;
      else
        ++expected[e.Addr].BadFrames;
    }
  }
  // What the emulator did: faults on the first three answers, the second device silent.
  EXPECT_EQ(expected[0].BadFrames + expected[1].BadFrames, 3);
  EXPECT_GT(expected[3].NoAnswer, 0);
  // The monitor's counts are the trace's (answer times aside).
  std::map<int, MonitorCounts> counted = monitor.Counts();
  for (auto& [address, c] : counted) {
    EXPECT_EQ(c.TimedAnswers, c.Answers) << address;
    c.TimedAnswers = c.AnswerUsMin = c.AnswerUsMax = c.AnswerUsSum = 0;
  }
  EXPECT_EQ(counted, expected);
}
