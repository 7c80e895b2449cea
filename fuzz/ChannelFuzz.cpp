// Fuzzing body: one exchange of the channel against a port whose timing, echo and failures come
// from the input, on a clock that only the port's waits move.
#include "fuzz/ChannelFuzz.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/VirtualLine.h"
#include "link/Channel.h"
#include "protocol/FrameText.h"

namespace {

// One batch of bytes on the line. delayMs counts from the previous delayed batch of the attempt,
// or from the write for the first, and has no effect when whileSending is set.
struct LineEvent {
  std::int64_t delayMs = 0;
  std::string bytes;
  bool whileSending = false;
};

struct AttemptScript {
  bool purgeFails = false;
  bool writeFails = false;
  bool shortWrite = false;
  int failingRead = 0;  // 0: none
  std::vector<LineEvent> events;
};

// The attempt of the given number (from 0); attempts beyond the input meet a quiet line.
const AttemptScript& Script(const std::vector<AttemptScript>& attempts, int i) {
  // Static, because a reference to it is returned. A negative i also lands here: the read callback
  // passes writes - 1, which is -1 before the first write.
  static const AttemptScript kQuiet;
  return i >= 0 && static_cast<std::size_t>(i) < attempts.size()
             ? attempts[static_cast<std::size_t>(i)]
             : kQuiet;
}

struct FuzzSink : LineSink {
  std::vector<std::string> lines;
  long throwAt = -1;
  bool threw = false;
  void AppendLine(const std::string& line) override {
    lines.push_back(line);
    // The line is stored before the throw, so it counts in the checks; throwAt counts from 0, and
    // -1 matches no line.
    if (static_cast<long>(lines.size()) - 1 == throwAt) {
      threw = true;
      throw std::runtime_error("terminal gone");
    }
  }
};

}  // namespace

const char* FuzzChannelOnce(const std::uint8_t* data, std::size_t size) {
  FuzzReader in(data, size);
  const std::uint8_t flags = in.Byte();
  const int timeout = (static_cast<int>(in.Byte()) - 16) * 4;
  const std::uint8_t throwAt = in.Byte();
  const int stopAtMs = (flags & 4) ? in.Byte() * 4 : -1;
  const std::string request = in.Bytes(in.Byte() & 0x3F);

  std::vector<AttemptScript> attempts;
  std::size_t events = 0, delivered = 0;
  for (int i = 0; i < 3 && !in.AtEnd(); ++i) {
    AttemptScript a;
    const std::uint8_t h = in.Byte();
    a.purgeFails = h & 1;
    a.writeFails = h & 2;
    a.shortWrite = h & 4;
    if (h & 8) a.failingRead = in.Byte();
    std::size_t echo = 0;
    while (!in.AtEnd()) {
      const std::uint8_t tag = in.Byte();
      if (tag == 0xFF) break;
      LineEvent e;
      e.delayMs = in.Byte();
      const std::size_t n = tag & 0x3F;
      if (tag & 0x40) {
        e.bytes = request.substr(std::min(echo, request.size()), n);
        echo += n;
      } else {
        e.bytes = in.Bytes(n);
      }
      e.whileSending = tag & 0x80;
      delivered += e.bytes.size();
      a.events.push_back(std::move(e));
      ++events;
    }
    attempts.push_back(std::move(a));
  }

  auto port = std::make_unique<VirtualPort>();
  VirtualPort& p = *port;
  bool portFailed = false, shortReported = false, strayAtLastWrite = false;
  p.purgeFails = [&](int purge) { return portFailed |= Script(attempts, purge).purgeFails; };
  p.readFails = [&](int read) {
    return portFailed |= read == Script(attempts, p.writes - 1).failingRead;
  };
  p.onWrite = [&](int index, const std::string& data, std::string& received) {
    const AttemptScript& a = Script(attempts, index);
    if (a.writeFails) {
      portFailed = true;
      return -1;
    }
    std::int64_t at = p.now;
    for (const LineEvent& e : a.events) {
      if (e.whileSending) {
        received += e.bytes;
        continue;
      }
      at += e.delayMs;
      p.Arrive(at, e.bytes);
    }
    // Bytes while sending that are not the request's own echo spoil the attempt.
    strayAtLastWrite =
        received.size() > data.size() || data.compare(0, received.size(), received) != 0;
    shortReported = a.shortWrite && !data.empty();
    return static_cast<int>(data.size()) - (shortReported ? 1 : 0);
  };

  std::atomic<int> stop{0};
  int writesAtStop = -1, waitsAtStop = -1;
  if (stopAtMs >= 0) {
    p.afterWait = [&] {
      if (stop == 0 && p.now >= stopAtMs) {
        stop = SIGTERM;
        writesAtStop = p.writes;
        waitsAtStop = p.waits;
      }
    };
  }

  Channel channel(std::move(port), p.Clock());
  channel.SetStopRequest(&stop);
  FuzzSink sink;
  if (flags & 2) sink.throwAt = throwAt;
  channel.Log().SetTerminalLines(&sink);
  channel.SetEchoSuppression(flags & 1);
  channel.SetTimeout(timeout);

  std::string answer = "stale";
  const ResultCode rc = channel.Exchange(request, answer);

  FUZZ_CHECK(!p.runaway, "the channel polls without end");
  FUZZ_CHECK(p.writes <= 3, "more than three attempts");
  FUZZ_CHECK(rc == ResultCode::Ok || rc == ResultCode::WriteError || rc == ResultCode::Exception ||
                 rc == ResultCode::Aborted || rc == ResultCode::BadAnswer,
             "unexpected result code");
  FUZZ_CHECK(rc != ResultCode::BadAnswer || (strayAtLastWrite && answer.empty()),
             "ResultCode::BadAnswer without bytes that spoilt the last attempt");
  FUZZ_CHECK(rc != ResultCode::Aborted || stop != 0, "ResultCode::Aborted without a stop request");
  FUZZ_CHECK(writesAtStop < 0 || p.writes == writesAtStop, "a write after the stop request");
  FUZZ_CHECK(waitsAtStop < 0 || p.waits == waitsAtStop, "a wait after the stop request");
  FUZZ_CHECK((rc == ResultCode::WriteError) == shortReported,
             "ResultCode::WriteError without a short write");
  FUZZ_CHECK((rc == ResultCode::Exception) == (portFailed || sink.threw),
             "ResultCode::Exception without a failure of the port or the log");
  FUZZ_CHECK(channel.PortFailure().Ok() != portFailed,
             "the port's failure is not what the channel reports");

  // Each attempt waits its timeout for the answer to begin, follows one that began for at most its
  // span and the gap after it, and a little more; each repeat at most twice the quiet interval
  // before it; reads and waits follow the bytes.
  const std::int64_t follow = channel.AnswerSpan(request) + Channel::kAnswerGapMs;
  const std::int64_t perAttempt = std::max(timeout, 0) + follow + 10;
  const std::int64_t settle = 2 * channel.QuietInterval() + 10;
  FUZZ_CHECK(p.now <= 3 * perAttempt + 2 * settle, "the exchange waited too long");
  const long callBound =
      3 * (perAttempt + 4 * static_cast<long>(events) + static_cast<long>(delivered) + 10) +
      2 * settle;
  FUZZ_CHECK(p.calls <= callBound, "too many port calls");

  // The answer's times are known exactly when it has bytes, and lie within its attempt.
  const AnswerTimes times = channel.LastAnswerTimes();
  FUZZ_CHECK(times.Known() == !answer.empty(), "answer times without an answer, or none for one");
  FUZZ_CHECK(!times.Known() || (times.FirstMs >= 0 && times.FirstMs <= times.LastMs &&
                                times.LastMs <= perAttempt),
             "answer times outside the attempt");
  // Silence is told as such; a log that fails after it does not change what the line did.
  FUZZ_CHECK(!(rc == ResultCode::Ok && answer.empty()) || channel.LastFault() == LineFault::Silence,
             "silence not told as such");
  FUZZ_CHECK(channel.LastFault() != LineFault::Silence || answer.empty(),
             "silence told of an answer");

  // The answer holds only bytes that came after the last write, as they came, less what was
  // dropped at its head (bytes the line settled on before a later failure may follow it).
  FUZZ_CHECK(p.writes > 0 ? p.takenSinceWrite.find(answer) != std::string::npos : answer.empty(),
             "the answer holds bytes that did not arrive");

  std::size_t separators = 0, sent = 0, received = 0;
  for (const std::string& l : sink.lines) {
    if (l.empty()) {
      ++separators;
    } else if (l.find(" >> ") == 12) {
      ++sent;
      FUZZ_CHECK(l.substr(16) == HexDump(request) + "   -> " + DescribeRequest(request),
                 "request line");
    } else if (l.find(" << ") == 12) {
      ++received;
      FUZZ_CHECK(&l == &sink.lines.back(), "the answer line is not the last");
      const std::string meaning = DescribeAnswer(answer);
      const std::string timing = times.Known() ? "   " + AnswerTimesText(times) : "";
      FUZZ_CHECK(
          l.substr(16) == HexDump(answer) + (meaning.empty() ? "" : "   <- " + meaning) + timing,
          "the answer line differs from the answer");
    } else if (l.find(" -- ") == 12) {
      FUZZ_CHECK(received == 0, "an event after the answer line");
    } else {
      return "a line of unknown form";
    }
  }
  FUZZ_CHECK(separators <= 3 && sent <= separators, "attempt lines");
  FUZZ_CHECK(received == (rc == ResultCode::WriteError ? 0u : 1u),
             "the answer line is not logged once");
  return nullptr;
}
