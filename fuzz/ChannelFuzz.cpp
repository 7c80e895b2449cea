// Fuzzing body: one exchange of the channel against a port whose timing, echo and failures come
// from the input, on a clock that only the port's waits move.
#include "ChannelFuzz.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Channel.h"
#include "FuzzInput.h"
#include "ResultCodes.h"
#include "TextUtils.h"

namespace {

struct TEvent {
  std::int64_t delayMs = 0;
  std::string bytes;
};

struct TAttempt {
  bool purgeFails = false;
  bool writeFails = false;
  bool shortWrite = false;
  int failingRead = 0;  // 0: none
  std::vector<TEvent> events;
};

// A runaway channel would poll forever; the port stops answering long before that.
constexpr long kCallCap = 200000;

class TFuzzPort : public ISerialPort {
 public:
  std::int64_t now = 0;
  std::vector<TAttempt> attempts;
  int writes = 0;
  long calls = 0;
  bool runaway = false;
  bool portFailed = false;  // the port reported a failure
  bool shortReported = false;
  std::string readThisAttempt;  // every byte the channel took since the last write
  std::size_t delivered = 0;    // bytes the script holds in all

  bool Open(const std::string&, std::string&) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }

  bool Purge() override {
    if (!Count()) return false;
    if (Script(writes).purgeFails) return Fail();
    FTimeline.erase(std::remove_if(FTimeline.begin(), FTimeline.end(),
                                   [this](const TArrival& a) { return a.at <= now; }),
                    FTimeline.end());
    return true;
  }

  int Write(const std::string& data, int) override {
    if (!Count()) return -1;
    const TAttempt& a = Script(writes);
    if (a.writeFails) {
      Fail();
      return -1;
    }
    std::int64_t at = now;
    for (const TEvent& e : a.events) {
      at += e.delayMs;
      const auto pos = std::upper_bound(FTimeline.begin(), FTimeline.end(), at,
                                        [](std::int64_t t, const TArrival& x) { return t < x.at; });
      FTimeline.insert(pos, TArrival{at, e.bytes});
    }
    ++writes;
    FReads = 0;
    readThisAttempt.clear();
    if (a.shortWrite && !data.empty()) {
      shortReported = true;
      return static_cast<int>(data.size()) - 1;
    }
    return static_cast<int>(data.size());
  }

  bool Read(std::string& out, int maxBytes) override {
    if (!Count()) return false;
    ++FReads;
    if (writes > 0 && FReads == Script(writes - 1).failingRead) return Fail();
    std::size_t room = maxBytes > 0 ? static_cast<std::size_t>(maxBytes) : 0;
    while (room > 0 && !FTimeline.empty() && FTimeline.front().at <= now) {
      TArrival& a = FTimeline.front();
      const std::string part = a.bytes.substr(0, room);
      out += part;
      readThisAttempt += part;
      a.bytes.erase(0, part.size());
      room -= part.size();
      if (a.bytes.empty()) FTimeline.erase(FTimeline.begin());
    }
    return true;
  }

  void WaitForBytes(int ms) override {
    if (!Count()) return;
    if (!FTimeline.empty() && FTimeline.front().at <= now) return;
    const std::int64_t until = now + std::max(ms, 0);
    now = FTimeline.empty() ? until : std::min(until, FTimeline.front().at);
  }

 private:
  struct TArrival {
    std::int64_t at;
    std::string bytes;
  };
  bool Count() {
    if (++calls <= kCallCap) return true;
    runaway = true;
    return false;
  }
  bool Fail() {
    portFailed = true;
    return false;
  }
  // The script of attempt i (from 0); attempts beyond the input meet a quiet line.
  const TAttempt& Script(int i) const {
    static const TAttempt kQuiet;
    return static_cast<std::size_t>(i) < attempts.size() ? attempts[static_cast<std::size_t>(i)]
                                                         : kQuiet;
  }
  std::vector<TArrival> FTimeline;  // by time of arrival
  int FReads = 0;
};

struct TFuzzSink : ILineSink {
  std::vector<std::string> lines;
  long throwAt = -1;
  bool threw = false;
  void AppendLine(const std::string& line) override {
    lines.push_back(line);
    if (static_cast<long>(lines.size()) - 1 == throwAt) {
      threw = true;
      throw std::runtime_error("terminal gone");
    }
  }
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

const char* FuzzChannelOnce(const std::uint8_t* data, std::size_t size) {
  TFuzzReader in(data, size);
  const std::uint8_t flags = in.Byte();
  const int timeout = (static_cast<int>(in.Byte()) - 16) * 4;
  const std::uint8_t throwAt = in.Byte();
  const std::string request = in.Bytes(in.Byte() & 0x3F);

  auto port = std::make_unique<TFuzzPort>();
  TFuzzPort& p = *port;
  std::size_t events = 0;
  for (int i = 0; i < 3 && !in.AtEnd(); ++i) {
    TAttempt a;
    const std::uint8_t h = in.Byte();
    a.purgeFails = h & 1;
    a.writeFails = h & 2;
    a.shortWrite = h & 4;
    if (h & 8) a.failingRead = in.Byte();
    std::size_t echo = 0;
    while (!in.AtEnd()) {
      const std::uint8_t tag = in.Byte();
      if (tag == 0xFF) break;
      TEvent e;
      e.delayMs = in.Byte();
      const std::size_t n = tag & 0x3F;
      if (tag & 0x40) {
        e.bytes = request.substr(std::min(echo, request.size()), n);
        echo += n;
      } else {
        e.bytes = in.Bytes(n);
      }
      p.delivered += e.bytes.size();
      a.events.push_back(std::move(e));
      ++events;
    }
    p.attempts.push_back(std::move(a));
  }

  TCanal canal(std::move(port), [&p] { return p.now; });
  TFuzzSink sink;
  if (flags & 2) sink.throwAt = throwAt;
  canal.Log().SetTerminalLines(&sink);
  canal.SetEchoSuppression(flags & 1);
  canal.SetTimeout(timeout);

  std::string answer = "stale";
  const int rc = canal.Exchange(request, answer);

  FUZZ_CHECK(!p.runaway, "the channel polls without end");
  FUZZ_CHECK(p.writes <= 3, "more than three attempts");
  FUZZ_CHECK(rc == rcOk || rc == rcWriteError || rc == rcException, "unexpected result code");
  FUZZ_CHECK((rc == rcWriteError) == p.shortReported, "rcWriteError without a short write");
  FUZZ_CHECK((rc == rcException) == (p.portFailed || sink.threw),
             "rcException without a failure of the port or the log");

  // Each attempt waits its timeout and a little more; reads and waits follow the bytes.
  const std::int64_t perAttempt = std::max(timeout, 0) + 10;
  FUZZ_CHECK(p.now <= 3 * perAttempt, "the exchange waited too long");
  const long callBound =
      3 * (perAttempt + 4 * static_cast<long>(events) + static_cast<long>(p.delivered) + 10);
  FUZZ_CHECK(p.calls <= callBound, "too many port calls");

  // The answer holds only bytes that came in the last attempt, less what was dropped at its head.
  FUZZ_CHECK(p.writes > 0 ? EndsWith(p.readThisAttempt, answer) : answer.empty(),
             "the answer holds bytes that did not arrive");

  std::size_t separators = 0, sent = 0, received = 0;
  for (const std::string& l : sink.lines) {
    if (l.empty()) {
      ++separators;
    } else if (l.find(" >> ") == 12) {
      ++sent;
      FUZZ_CHECK(l.substr(16) == HexDump(request), "request line");
    } else if (l.find(" << ") == 12) {
      ++received;
      FUZZ_CHECK(&l == &sink.lines.back(), "the answer line is not the last");
      FUZZ_CHECK(l.substr(16) == HexDump(answer), "the answer line differs from the answer");
    } else {
      return "a line of unknown form";
    }
  }
  FUZZ_CHECK(separators <= 3 && sent <= separators, "attempt lines");
  FUZZ_CHECK(received == (rc == rcWriteError ? 0u : 1u), "the answer line is not logged once");
  return nullptr;
}
