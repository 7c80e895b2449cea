// veldo-emu's line inside the test's process: the emulator's line logic behind SerialPort.
#include "tests/support/InProcessLine.h"

#include "tools/emulator/EmuFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

Clock::time_point AtUs(std::int64_t us) { return Clock::time_point(std::chrono::microseconds(us)); }

// The line's speed: 4800 baud, 11 bits a character.
constexpr std::int64_t kCharUs = 11LL * 1000000 / 4800;

}  // namespace

// Shared by the line and the ports open on it. No thread plays the device: a write works out the
// answers at once and queues them with the time they are due, and later calls move what is due by
// then into In. The methods take no lock themselves, so the caller holds Lock.
struct InProcessLine::State {
  State(emu::Faults faults, std::vector<emu::Device> devices)
      : Line(std::move(devices), std::move(faults)) {}

  // An answer on its way, out at Due.
  struct Out {
    std::int64_t Due = 0;
    std::string Bytes;
  };

  mutable std::mutex Lock;
  mutable std::condition_variable Changed;
  std::string Name;
  emu::Line Line;
  emu::RequestParser Parser;
  emu::LatencyRules Rules;
  std::int64_t LatencyUs = 0;
  std::int64_t NoiseUs = 0;
  std::int64_t NextNoise = 0;
  bool Echo = false;
  // Sorted by Due, since Receive never queues an answer ahead of the one before it; Arrive and
  // NextArrival therefore look at the front only.
  std::deque<Out> Outgoing;
  std::string In;                // arrived at the port, not yet read
  // Holds answers that are still to go out as well, so readers go through TraceAt, which leaves
  // those out.
  std::vector<EmuEntry> Events;  // T1 is when it crossed the line
  bool Cut = false;

  // What has arrived by now: answers due, and the junk of a noisy line.
  void Arrive(std::int64_t now) {
    while (!Outgoing.empty() && Outgoing.front().Due <= now) {
      In += Outgoing.front().Bytes;
      Outgoing.pop_front();
    }
    In += Noise(now);
  }
  // Moves NextNoise past until, so that no junk byte is handed out twice. With NoiseUs 10000 and
  // NextNoise 5000, until 25000 gives three bytes (5000, 15000, 25000) and leaves 35000. Without
  // the check for zero the loop would not end.
  std::string Noise(std::int64_t until) {
    std::string junk;
    if (NoiseUs <= 0) return junk;
    for (; NextNoise <= until; NextNoise += NoiseUs) junk += '\x55';
    return junk;
  }
  // The next moment something arrives, or deadline.
  std::int64_t NextArrival(std::int64_t deadline) const {
    if (!Outgoing.empty()) deadline = std::min(deadline, Outgoing.front().Due);
    if (NoiseUs > 0) deadline = std::min(deadline, NextNoise);
    return deadline;
  }
  // The trace as it stands at now, in the order things crossed the line.
  std::vector<EmuEntry> TraceAt(std::int64_t now) const {
    std::vector<EmuEntry> trace;
    for (const EmuEntry& e : Events)
      if (e.T1 <= now) trace.push_back(e);
    // Events is in the order of recording: a request that comes while an answer is pending stands
    // after it, though it crossed first. The sort is stable so that a request stays ahead of its
    // answer when the latency is zero and both have the same time.
    std::stable_sort(trace.begin(), trace.end(),
                     [](const EmuEntry& a, const EmuEntry& b) { return a.T1 < b.T1; });
    return trace;
  }
  void Receive(const std::string& data, std::int64_t now) {
    for (const char c : data) {
      for (const emu::Request& r : Parser.Feed(static_cast<unsigned char>(c))) {
        Events.push_back(
            EmuEntry{now, now, true, r.Bytes, r.Text, r.Addr, r.Ok ? "request" : "bad", ""});
        // Every good request counts for the rules, answered or not, as in the emulator.
        const std::optional<double> ms = r.Ok ? Rules.For(r.Text) : std::nullopt;
        const std::optional<emu::Answer> a = Line.AnswerTo(r);
        // A request without an answer leaves just its own entry in the trace.
        if (!a) continue;
        // Answers go out in the order of their requests: a late one holds back those after it.
        std::int64_t due = now + (ms ? static_cast<std::int64_t>(*ms * 1000) : LatencyUs);
        // If the answer ahead is due at 900 and this one at 400, this one moves to 900 too.
        if (!Outgoing.empty()) due = std::max(due, Outgoing.back().Due);
        Outgoing.push_back(Out{due, a->Bytes});
        Events.push_back(EmuEntry{due, due, false, a->Bytes, a->Text, r.Addr, a->Kind, a->Fault});
      }
    }
  }
};

namespace {

std::mutex gLinesLock;
// Weak, so that the registry keeps no line alive; a port that is open does, through its own
// pointer.
std::map<std::string, std::weak_ptr<InProcessLine::State>> gLines;
int gNextLine = 1;

class LinePort : public SerialPort {
 public:
  PortResult Open(const std::string& name) override {
    const std::lock_guard<std::mutex> lock(gLinesLock);
    const auto it = gLines.find(name);
    // An unknown name leaves the port closed, even if it was open on another line. Bytes that
    // already wait in In stay there until a Read or Purge.
    FState = it != gLines.end() ? it->second.lock() : nullptr;
    if (!FState) return PortResult::Failed(PortStep::Open, ENOENT);
    return {};
  }
  void Close() override { FState.reset(); }
  bool IsOpen() const override { return FState != nullptr; }

  PortResult Purge() override {
    if (!FState) return PortResult::Failed(PortStep::Purge, EBADF);
    const std::lock_guard<std::mutex> lock(FState->Lock);
    // Brings in what is due first, so that it is thrown away too. Answers due later stay queued
    // and still arrive after the purge.
    FState->Arrive(NowUs());
    FState->In.clear();
    return {};
  }

  PortResult Write(const std::string& data, int, std::size_t& sent,
                   std::string& received) override {
    sent = 0;
    received.clear();
    if (!FState) return PortResult::Failed(PortStep::Write, EBADF);
    const std::lock_guard<std::mutex> lock(FState->Lock);
    if (FState->Cut) return PortResult::Failed(PortStep::Write, EIO);
    const std::int64_t now = NowUs();
    // Noise up to now goes to In, which leaves only the junk of the sending time for received: 5
    // bytes take 5 * 2291 = 11455 microseconds. The call itself does not wait that long.
    FState->Arrive(now);
    // Junk that comes while the request crosses the line.
    received = FState->Noise(now + static_cast<std::int64_t>(data.size()) * kCharUs);
    // Answers reach In only through a later Arrive, so the echo comes ahead of them even with no
    // latency.
    if (FState->Echo) FState->In += data;
    FState->Receive(data, now);
    sent = data.size();
    // Wakes waits on this line: their wake-up time was worked out before this request and its
    // answers were there.
    FState->Changed.notify_all();
    return {};
  }

  // Does not wait: with nothing arrived it succeeds and adds nothing to out. A negative maxBytes
  // counts as 0.
  PortResult Read(std::string& out, int maxBytes) override {
    if (!FState) return PortResult::Failed(PortStep::Read, EBADF);
    const std::lock_guard<std::mutex> lock(FState->Lock);
    if (FState->Cut) return PortResult::Failed(PortStep::Read, EIO);
    FState->Arrive(NowUs());
    const std::size_t n =
        std::min(FState->In.size(), static_cast<std::size_t>(std::max(maxBytes, 0)));
    out.append(FState->In, 0, n);
    FState->In.erase(0, n);
    return {};
  }

  // Succeeds on a time-out and on a cut line as well; the caller learns which from the Read that
  // follows. A count of 0 waits for one byte.
  PortResult WaitForBytes(int ms, std::size_t count) override {
    if (!FState) return PortResult::Failed(PortStep::Wait, EBADF);
    std::unique_lock<std::mutex> lock(FState->Lock);
    const std::int64_t deadline = NowUs() + std::int64_t{std::max(ms, 0)} * 1000;
    for (;;) {
      const std::int64_t now = NowUs();
      FState->Arrive(now);
      if (FState->Cut || FState->In.size() >= std::max<std::size_t>(count, 1) || now >= deadline)
        return {};
      // Gives up the lock while asleep, so that another thread can write or cut the line. With 100
      // ms left and an answer due in 30 it wakes after 30, then looks again.
      FState->Changed.wait_until(lock, AtUs(FState->NextArrival(deadline)));
    }
  }

  std::string ErrorText(int error) const override { return std::strerror(error); }

 private:
  std::shared_ptr<InProcessLine::State> FState;
};

}  // namespace

namespace {

std::vector<emu::Device> DevicesOf(const std::string& configJson, std::string& error) {
  std::vector<emu::Device> devices = emu::DefaultDevices();
  if (!configJson.empty()) error = emu::ParseConfig(configJson, devices);
  return devices;
}

}  // namespace

// A line whose configuration was refused is registered all the same, so a test should look at
// Running() first.
InProcessLine::InProcessLine(emu::Faults faults, const std::string& configJson)
    : FState(std::make_shared<State>(std::move(faults), DevicesOf(configJson, FError))) {
  const std::lock_guard<std::mutex> lock(gLinesLock);
  FState->Name = "virtual-line-" + std::to_string(gNextLine++);
  gLines[FState->Name] = FState;
}

// From here on the name opens nothing, but ports already open keep the state and go on working.
InProcessLine::~InProcessLine() {
  const std::lock_guard<std::mutex> lock(gLinesLock);
  gLines.erase(FState->Name);
}

const std::string& InProcessLine::Name() const { return FState->Name; }

std::unique_ptr<SerialPort> InProcessLine::NewPort() { return std::make_unique<LinePort>(); }

// Counts for requests received from now on: queued answers keep their time, and a latency rule
// that matches goes before it.
void InProcessLine::SetLatency(int ms) {
  const std::lock_guard<std::mutex> lock(FState->Lock);
  FState->LatencyUs = std::int64_t{ms} * 1000;
}

bool InProcessLine::AddLatencyRule(const std::string& rule) {
  const std::lock_guard<std::mutex> lock(FState->Lock);
  return FState->Rules.Add(rule);
}

void InProcessLine::SetNoise(int ms) {
  const std::lock_guard<std::mutex> lock(FState->Lock);
  FState->NoiseUs = std::int64_t{ms} * 1000;
  // The first junk byte is due at once. Counting from an older time would bring the junk of the
  // whole time since then in one go.
  FState->NextNoise = NowUs();
}

void InProcessLine::SetEcho(bool on) {
  const std::lock_guard<std::mutex> lock(FState->Lock);
  FState->Echo = on;
}

void InProcessLine::Cut() {
  const std::lock_guard<std::mutex> lock(FState->Lock);
  FState->Cut = true;
  // Without this a waiting reader would notice the cut only at its next arrival or deadline.
  FState->Changed.notify_all();
}

std::vector<EmuEntry> InProcessLine::Trace() const {
  const std::lock_guard<std::mutex> lock(FState->Lock);
  return FState->TraceAt(NowUs());
}

bool InProcessLine::WaitForTrace(std::size_t count, int timeoutMs) const {
  const std::int64_t deadline = NowUs() + std::int64_t{timeoutMs} * 1000;
  std::unique_lock<std::mutex> lock(FState->Lock);
  for (;;) {
    const std::int64_t now = NowUs();
    // Looked at before the deadline, so a time-out of 0 still checks once.
    if (FState->TraceAt(now).size() >= count) return true;
    if (now >= deadline) return false;
    // Answers cross the line at known times; a request comes with a notification.
    std::int64_t next = deadline;
    for (const EmuEntry& e : FState->Events)
      if (e.T1 > now) next = std::min(next, e.T1);
    FState->Changed.wait_until(lock, AtUs(next));
  }
}
