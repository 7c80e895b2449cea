// The listen-only port: what another master's line carries reaches the monitor with its times,
// and nothing goes out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "fuzz/VirtualLine.h"
#include "link/LineListener.h"
#include "protocol/FrameCodec.h"

// Replays a scripted serial line through LineListener into a LineMonitor, then checks the frames
// that come out and that the port was neither written to nor purged. The script is queued on a
// VirtualPort before it is opened; repeated Listen calls move its time on and add frames to one
// vector, and Finish ends the listening. The second test makes a read fail and expects the frame
// heard before it to be kept.
TEST(LineListener, hearsTheLine_neverWritesOrPurges) {
  auto owned = std::make_unique<VirtualPort>();
  VirtualPort& port = *owned;
  int purges = 0;
  port.purgeFails = [&purges](int) {
    ++purges;
    return false;
  };
  const std::string request = BuildFrame("6", 1);
  const std::string answer = BuildFrame("00012345670000000150", 0);
  port.Arrive(10, request);
  port.Arrive(40, answer.substr(0, 20));
  port.Arrive(49, answer.substr(20));
  port.Arrive(700, BuildFrame("6", 2));  // never answered
  // The reference stays valid after the move, since only the pointer changes hands. The port's
  // milliseconds become microseconds here, so the request at 10 is stamped 10000.
  LineListener listener(std::move(owned), [&port] { return port.now * 1000; });
  std::string error;
  ASSERT_TRUE(listener.Open("ttyV0", error)) << error;
  LineMonitor monitor(400);
  std::vector<HeardFrame> frames;
  while (port.now < 2000) ASSERT_TRUE(listener.Listen(monitor, 50, frames).Ok());
  listener.Finish(monitor, frames);
  EXPECT_EQ(port.writes, 0);
  EXPECT_EQ(purges, 0);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].Kind, HeardKind::Request);
  EXPECT_EQ(frames[0].FirstUs, 10000);
  EXPECT_EQ(frames[1].Kind, HeardKind::Answer);
  // Both answer times count from the request: 40 - 10 gives 30 ms for the first piece, 49 - 10
  // gives 39 ms for the last.
  EXPECT_EQ(frames[1].BeganUs, 30000);
  EXPECT_EQ(frames[1].EndedUs, 39000);
  EXPECT_EQ(frames[2].Kind, HeardKind::Request);
  EXPECT_EQ(frames[2].Address, 2);
  EXPECT_EQ(frames[3].Kind, HeardKind::NoAnswer);
  EXPECT_EQ(frames[3].Address, 2);
  EXPECT_EQ(monitor.Counts().at(1).Answers, 1);
  EXPECT_EQ(monitor.Counts().at(2).NoAnswer, 1);
}

TEST(LineListener, portFailing_toldWithTheFramesBeforeIt) {
  auto owned = std::make_unique<VirtualPort>();
  VirtualPort& port = *owned;
  port.Arrive(5, "\x06");
  port.readFails = [](int read) { return read >= 2; };
  LineListener listener(std::move(owned), [&port] { return port.now * 1000; });
  std::string error;
  ASSERT_TRUE(listener.Open("ttyV0", error));
  LineMonitor monitor;
  std::vector<HeardFrame> frames;
  EXPECT_TRUE(listener.Listen(monitor, 50, frames).Ok());
  const PortResult failed = listener.Listen(monitor, 50, frames);
  EXPECT_EQ(failed.Step, PortStep::Read);
  EXPECT_EQ(cp1251::ToUtf8(listener.FailureText()), "Ошибка чтения COM порта: error 5 (5)");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Kind, HeardKind::Answer);
}
