// A port on a virtual clock, for the channel's fuzzer and tests: bytes are due at set times on one
// timeline whatever the port does meanwhile, and only the port's waits move the clock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/Channel.h"

class VirtualPort : public SerialPort {
 public:
  std::int64_t now = 0;  // ms

  // What a write does, by the write's number (from 0): it may schedule answers with Arrive, give
  // bytes that came in while the data was going out, and return another count (-1: port error).
  std::function<int(int index, const std::string& data, std::string& received)> onWrite;
  // Failures by the number of the call (purges from 0; reads from 1 after each write).
  std::function<bool(int purge)> purgeFails;
  std::function<bool(int read)> readFails;
  // Called after each wait, once the clock has moved.
  std::function<void()> afterWait;

  int writes = 0;
  int waits = 0;
  std::size_t lastWaitCount = 0;
  long calls = 0;
  bool runaway = false;         // the channel went on calling long after any bound
  std::string takenSinceWrite;  // every byte the channel got since the last write began

  // The record kept between programs: what the port says at open, and what the channel left.
  LineRecord recorded;
  int recordings = 0;
  LineRecord RecordedLine() const override { return recorded; }
  void RecordLine(const LineRecord& line) override {
    recorded = line;
    ++recordings;
  }

  ClockFunction Clock() {
    return [this] { return now; };
  }

  // Bytes that come in at time at, in the order given for equal times.
  void Arrive(std::int64_t at, const std::string& bytes) {
    if (bytes.empty()) return;
    const auto pos = std::upper_bound(FTimeline.begin(), FTimeline.end(), at,
                                      [](std::int64_t t, const Arrival& a) { return t < a.at; });
    FTimeline.insert(pos, Arrival{at, bytes});
  }

  // The numbers a failing operation gives (EIO, EBADF on Linux).
  static constexpr int kIoError = 5;
  static constexpr int kClosed = 9;

  PortResult Open(const std::string&) override {
    FOpen = true;
    return {};
  }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  std::string ErrorText(int error) const override { return "error " + std::to_string(error); }

  PortResult Purge() override {
    if (const PortResult r = Usable(PortStep::Purge); !r.Ok()) return r;
    if (purgeFails && purgeFails(FPurges++)) return PortResult::Failed(PortStep::Purge, kIoError);
    // Only what has arrived can be discarded; what is still on its way comes later.
    FTimeline.erase(std::remove_if(FTimeline.begin(), FTimeline.end(),
                                   [this](const Arrival& a) { return a.at <= now; }),
                    FTimeline.end());
    return {};
  }

  PortResult Write(const std::string& data, int, std::size_t& sent,
                   std::string& received) override {
    sent = 0;
    received.clear();
    if (const PortResult r = Usable(PortStep::Write); !r.Ok()) return r;
    const int index = writes++;
    FReads = 0;
    const int count = onWrite ? onWrite(index, data, received) : static_cast<int>(data.size());
    takenSinceWrite = received;
    if (count < 0) return PortResult::Failed(PortStep::Write, kIoError);
    sent = static_cast<std::size_t>(count);
    return {};
  }

  PortResult Read(std::string& out, int maxBytes) override {
    if (const PortResult r = Usable(PortStep::Read); !r.Ok()) return r;
    if (readFails && readFails(++FReads)) return PortResult::Failed(PortStep::Read, kIoError);
    std::size_t room = maxBytes > 0 ? static_cast<std::size_t>(maxBytes) : 0;
    while (room > 0 && !FTimeline.empty() && FTimeline.front().at <= now) {
      Arrival& a = FTimeline.front();
      const std::string part = a.bytes.substr(0, room);
      out += part;
      takenSinceWrite += part;
      a.bytes.erase(0, part.size());
      room -= part.size();
      if (a.bytes.empty()) FTimeline.erase(FTimeline.begin());
    }
    return {};
  }

  // Moves the clock to the moment count bytes have arrived, or by ms.
  PortResult WaitForBytes(int ms, std::size_t count) override {
    if (const PortResult r = Usable(PortStep::Wait); !r.Ok()) return r;
    ++waits;
    lastWaitCount = count;
    const std::int64_t until = now + std::max(ms, 0);
    std::size_t due = 0;
    std::int64_t at = until;
    for (const Arrival& a : FTimeline) {
      due += a.bytes.size();
      if (due >= std::max<std::size_t>(count, 1)) {
        at = a.at;
        break;
      }
    }
    if (at <= now) return {};
    now = std::min(until, at);
    if (afterWait) afterWait();
    return {};
  }

 private:
  struct Arrival {
    std::int64_t at;
    std::string bytes;
  };
  static constexpr long kCallCap = 200000;
  bool Count() {
    if (++calls <= kCallCap) return true;
    runaway = true;
    return false;
  }
  PortResult Usable(PortStep step) {
    if (!Count()) return PortResult::Failed(step, kIoError);
    if (!FOpen) return PortResult::Failed(step, kClosed);
    return {};
  }
  std::vector<Arrival> FTimeline;  // by time of arrival
  bool FOpen = true;
  int FPurges = 0;
  int FReads = 0;
};
