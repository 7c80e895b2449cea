// The listen-only port: waits and reads, and nothing that would put a byte on the line.
#include "link/LineListener.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "common/LocalTime.h"

// The clock's starting point is arbitrary, so only differences between two readings mean anything.
std::int64_t SteadyClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// FOwned is declared before FPort and so is initialised first, which lets FPort take its pointer
// from it; swapping the members would break this. An empty clock is replaced, as calling an empty
// std::function throws.
LineListener::LineListener(std::unique_ptr<SerialPort> port, MicrosecondClock clock)
    : FOwned(std::move(port)),
      FPort(FOwned.get()),
      FClock(clock ? std::move(clock) : MicrosecondClock(SteadyClockUs)) {
  assert(FPort);
}

LineListener::LineListener(SerialPort& port, MicrosecondClock clock)
    : FPort(&port), FClock(clock ? std::move(clock) : MicrosecondClock(SteadyClockUs)) {}

// A borrowed port is closed here too, though not destroyed.
LineListener::~LineListener() {
  if (FPort->IsOpen()) FPort->Close();
}

// The name is kept before opening because FailureText puts it in the message. A successful open
// overwrites an earlier failure, so error becomes "".
bool LineListener::Open(const std::string& name, std::string& error) {
  FPortName = name;
  FPortFailure = FPort->Open(name);
  error = FailureText();
  return FPortFailure.Ok();
}

void LineListener::Close() { FPort->Close(); }

bool LineListener::IsOpen() const { return FPort->IsOpen(); }

// The wait is clamped: 200 becomes 50 and -5 becomes 0. The clock is read once after the read, so
// all bytes of one call carry the same time.
PortResult LineListener::Listen(LineMonitor& monitor, int waitMs, std::vector<HeardFrame>& frames) {
  const int ms = std::clamp(waitMs, 0, kMaxWaitMs);
  PortResult result = FPort->WaitForBytes(ms, 1);
  std::string bytes;
  if (result.Ok()) result = FPort->Read(bytes, 4096);
  // What came before a failure is still told.
  const std::int64_t now = FClock();
  std::vector<HeardFrame> more =
      bytes.empty() ? monitor.Idle(now, LocalTimeNow()) : monitor.Hear(bytes, now, LocalTimeNow());
  frames.insert(frames.end(), more.begin(), more.end());
  // Only failures are stored: a later good call leaves the old one in place until Open is called
  // again.
  if (!result.Ok()) FPortFailure = result;
  return result;
}

// The port is not touched, so this also works after Close.
void LineListener::Finish(LineMonitor& monitor, std::vector<HeardFrame>& frames) {
  std::vector<HeardFrame> more = monitor.Finish(FClock(), LocalTimeNow());
  frames.insert(frames.end(), more.begin(), more.end());
}

std::string LineListener::FailureText() const {
  if (FPortFailure.Ok()) return std::string();
  return PortFailureText(FPortFailure, FPort->ErrorText(FPortFailure.Error), FPortName);
}
