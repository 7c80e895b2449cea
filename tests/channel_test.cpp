// Serial channel: exchanges against a scripted port, timing, echo, retries and their log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"
#include "fuzz/ChannelFuzz.h"
#include "fuzz/VirtualLine.h"
#include "link/Channel.h"
#include "tests/support/CorpusReplay.h"
#include "tests/support/LogLines.h"

namespace {

using Clock = std::chrono::steady_clock;

// One read's worth of bytes, there to be read atMs after the request was written.
struct Chunk {
  std::string bytes;
  // Counted from the latest write, not from the start of the test; 0 means the bytes are ready for
  // the first read.
  int atMs = 0;
};
using Script = std::vector<Chunk>;

// A port whose line is a script: each write starts the next attempt's chunks
// (the last script repeats), each read takes at most one chunk that has arrived,
// and a wait blocks as a real port would, until the next chunk is due or ms pass.
class ScriptedPort : public SerialPort {
 public:
  static constexpr int kIoError = 5;  // EIO, EBADF on Linux
  static constexpr int kClosed = 9;

  // One script per write. With none at all the line stays silent.
  std::vector<Script> attempts;
  bool open = true;
  // The script still plays after a short write; only the reported count is lower, which is how a
  // partial send looks to the channel.
  int shortBy = 0;  // a write reports this many bytes fewer
  bool writeFails = false;
  // Reads that find nothing count too, so the number depends on how often the channel polls.
  int failReadAt = -1;  // the read with this number (from 1) fails

  // Counts only the writes that got through: a closed port or writeFails returns before the
  // increment, so such cases expect 0.
  int writes = 0;
  int reads = 0;
  int waits = 0;
  int lastWriteTimeout = -1;

  PortResult Open(const std::string&) override {
    open = true;
    return {};
  }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  std::string ErrorText(int error) const override { return "error " + std::to_string(error); }
  // Forgets chunks not yet read, then reports a closed port. A closed port is therefore noticed at
  // the purge and not at the write, as the message in closedPort_exceptionAnswerLineLogged shows.
  PortResult Purge() override {
    FPending.clear();
    return open ? PortResult() : PortResult::Failed(PortStep::Purge, kClosed);
  }
  PortResult Write(const std::string& data, int timeoutMs, std::size_t& sent,
                   std::string& received) override {
    // Both outputs are reset before any failure can return. Nothing ever comes in during a write
    // on this port; the timelines further down cover that with VirtualPort.
    received.clear();
    sent = 0;
    if (!open) return PortResult::Failed(PortStep::Write, kClosed);
    if (writeFails) return PortResult::Failed(PortStep::Write, kIoError);
    lastWriteTimeout = timeoutMs;
    // The index is taken before writes goes up: with three scripts, writes 0, 1 and 2 pick one
    // each and a fourth would pick the last again. The conditional yields a copy of the script,
    // kept alive by the reference.
    const Script& script =
        attempts.empty() ? Script{} : attempts[std::min<std::size_t>(writes, attempts.size() - 1)];
    ++writes;
    // Read eats bytes off the chunks, so it works on copies; otherwise the last script would be
    // empty when it repeats.
    FPending.assign(script.begin(), script.end());
    FWrittenAt = Clock::now();
    sent = data.size() - static_cast<std::size_t>(shortBy);
    return {};
  }
  PortResult Read(std::string& out, int maxBytes) override {
    ++reads;
    if (!open) return PortResult::Failed(PortStep::Read, kClosed);
    if (reads == failReadAt) return PortResult::Failed(PortStep::Read, kIoError);
    // Nothing due is a success with no bytes, not an error. Only the front chunk is looked at, so
    // a script must list its chunks in order of time.
    if (FPending.empty() || Clock::now() < Due(FPending.front())) return {};
    Chunk& c = FPending.front();
    // A chunk longer than maxBytes is handed over in pieces; its rest stays at the front for the
    // next read.
    const std::size_t n = std::min<std::size_t>(c.bytes.size(), static_cast<std::size_t>(maxBytes));
    out += c.bytes.substr(0, n);
    c.bytes.erase(0, n);
    if (c.bytes.empty()) FPending.pop_front();
    return {};
  }
  PortResult WaitForBytes(int ms, std::size_t) override {
    ++waits;
    // The byte count the caller hopes for is ignored: the wait ends at the next chunk, however
    // short. A chunk that is already due gives a moment in the past, and sleep_until then returns
    // at once.
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    if (!FPending.empty()) until = std::min(until, Due(FPending.front()));
    std::this_thread::sleep_until(until);
    return {};
  }

 private:
  Clock::time_point Due(const Chunk& c) const {
    return FWrittenAt + std::chrono::milliseconds(c.atMs);
  }
  std::deque<Chunk> FPending;
  Clock::time_point FWrittenAt;
};

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// "W1?" to address 0: eleven bytes, itself a complete frame when echoed.
const std::string kRequest =
    Bytes({0x7F, 0x02, 0x57, 0x28, 0x31, 0x4E, 0x3F, 0x40, 0x03, 0x03, 0x5A});
// The channel's log line for kRequest: the bytes in hex, then the address and the text they carry.
const std::string kRequestHex = ">> 7F 02 57 28 31 4E 3F 40 03 03 5A   -> 0: W1?";
// A data frame carrying "W1": it shares the request's first six bytes, then parts from it.
const std::string kLikeRequest = Bytes({0x7F, 0x02, 0x57, 0x28, 0x31, 0x4E, 0x03, 0x03, 0x65});
// A data frame carrying "5" (seven bytes) and one carrying "12345".
const std::string kFrame5 = Bytes({0x7F, 0x02, 0x35, 0x4A, 0x03, 0x03, 0x76});
// Fifteen bytes, four more than the request. The echo cases rely on that difference.
const std::string kFrame12345 = Bytes(
    {0x7F, 0x02, 0x31, 0x4E, 0x32, 0x4D, 0x33, 0x4C, 0x34, 0x4B, 0x35, 0x4A, 0x03, 0x03, 0x72});

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    auto port = std::make_unique<ScriptedPort>();
    fake = port.get();
    channel = std::make_unique<Channel>(std::move(port));
    // From here on every line the channel logs is recorded in sink.
    channel->Log().SetTerminalLines(&sink);
  }
  // Points into the port that channel owns, so it is valid only as long as channel lives.
  ScriptedPort* fake = nullptr;
  std::unique_ptr<Channel> channel;
  RecordingSink sink;
};

}  // namespace

TEST(Channel, exchangeCases_resultAnswerAttemptsAndLogLines) {
  // Each attempt's lines: a blank one, the request, what happened (events[i], UTF-8, "-- " before
  // each), and before a repeat its own line; then the answer's line (UTF-8).
  using Events = std::vector<std::vector<std::string>>;
  // Builds the expected log from its parts. For two attempts with one event in the first: blank,
  // request, event, the repeat line, blank, request, answer line. Attempts beyond the end of
  // events simply have no event lines, and an empty answerLine leaves the last line out, as a
  // short write does.
  const auto lines = [&](int attempts, const std::string& answerLine, const Events& events = {}) {
    std::vector<std::string> l;
    for (int i = 0; i < attempts; ++i) {
      if (i > 0) l.push_back(cp1251::FromUtf8("-- повтор запроса"));
      l.push_back("");
      l.push_back(kRequestHex);
      if (static_cast<std::size_t>(i) < events.size())
        for (const std::string& e : events[i]) l.push_back(cp1251::FromUtf8("-- " + e));
    }
    if (!answerLine.empty()) l.push_back(cp1251::FromUtf8(answerLine));
    return l;
  };
  // Eleven is the length of kRequest, the echo being a copy of it.
  const std::string echo11 = "эхо отброшено, 11 байт";
  const auto none = [](int attempt) {
    return "нет ответа, попытка " + std::to_string(attempt) + " из 3";
  };
  const auto partial = [](int attempt, const std::string& shown) {
    return "ответ неполный, попытка " + std::to_string(attempt) + " из 3, " + shown;
  };
  // The rows name their fields with designated initializers, which C++ requires in declaration
  // order, so a field moved here must move in the rows as well. The defaults describe an open
  // port, one write and result Ok with an empty answer.
  struct Case {
    const char* name = "";
    std::vector<Script> attempts{};
    bool echo = false;
    // This port really sleeps, so the cases that must run out the time-out lower it to 20 ms or
    // less; in the others the answer or a failure ends the exchange long before.
    int timeout = 1000;
    bool open = true;
    int shortBy = 0;
    bool writeFails = false;
    int failReadAt = -1;
    ResultCode result = ResultCode::Ok;
    std::string answer{};
    int writes = 1;
    std::vector<std::string> log{};
    // Counted for the exchange, not for each attempt: three spoiled attempts give {1, 0, 0, 1, 2},
    // one request, one bad answer and two repeats. When the port fails, only the request is
    // counted.
    ExchangeCounts counts{};  // requests, answers, no answer, bad answers, repeats
    // It also demands that the channel never waited: the bytes are all there, so polling alone
    // must finish the exchange.
    int maxReads = -1;        // when set: the exchange stopped at once after that read
    std::string message{};    // the operator's message for the result (UTF-8)
  };
  // In echoOnWithoutEcho_dropsTheAnswersHeadAndRetries suppression takes the first 11 bytes off
  // the 15 of kFrame12345. The four left, 4A 03 03 72, fail the checksum, and so do those of both
  // repeats. With suppression off a copy is dropped only when it matches the whole request:
  // kLikeRequest agrees for six bytes, then has 03 where the request has 3F, and is kept entire.
  // Silence and unusable bytes alike end with Ok here; the answer's content tells them apart.
  const Case cases[] = {
      {.name = "singleAck_endsAtOnce",
       .attempts = {{{"\x06"}}},
       .answer = "\x06",
       .log = lines(1, "<< 06   <- ACK"),
       .counts = {1, 1, 0, 0, 0},
       .maxReads = 1},
      {.name = "echoSplitOverReads_isDropped",
       .attempts = {{{kRequest.substr(0, 4)},
                     {kRequest.substr(4, 4)},
                     {kRequest.substr(8) + kFrame5}}},
       .echo = true,
       .answer = kFrame5,
       .log = lines(1, "<< 7F 02 35 4A 03 03 76   <- 5", {{echo11}}),
       .counts = {1, 1, 0, 0, 0},
       .maxReads = 3},
      {.name = "echoOnWithoutEcho_dropsTheAnswersHeadAndRetries",
       .attempts = {{{kFrame12345}}},
       .echo = true,
       .timeout = 20,
       .answer = kFrame12345.substr(11),
       .writes = 3,
       .log = lines(3, "<< 4A 03 03 72   <- неверная контрольная сумма",
                    {{echo11, "неверная контрольная сумма, попытка 1 из 3, 4 байта: 4A 03 03 72"},
                     {echo11, "неверная контрольная сумма, попытка 2 из 3, 4 байта: 4A 03 03 72"},
                     {echo11, "неверная контрольная сумма, попытка 3 из 3, 4 байта: 4A 03 03 72"}}),
       .counts = {1, 0, 0, 1, 2}},
      {.name = "echoOffOnEchoingLine_copyDroppedDevicesAnswerTaken",
       .attempts = {{{kRequest}, {kFrame5}}},
       .answer = kFrame5,
       .log = lines(1, "<< 7F 02 35 4A 03 03 76   <- 5", {{echo11}}),
       .counts = {1, 1, 0, 0, 0},
       .maxReads = 2},
      {.name = "echoOffEchoSplitOverReads_copyDropped",
       .attempts = {{{kRequest.substr(0, 4)},
                     {kRequest.substr(4, 4)},
                     {kRequest.substr(8) + kFrame5}}},
       .answer = kFrame5,
       .log = lines(1, "<< 7F 02 35 4A 03 03 76   <- 5", {{echo11}}),
       .counts = {1, 1, 0, 0, 0},
       .maxReads = 3},
      {.name = "echoOffEchoThenRefusal_refusalIsTheAnswer",
       .attempts = {{{kRequest}, {"\x18", 10}}},
       .answer = "\x18",
       .log = lines(1, "<< 18   <- CAN", {{echo11}}),
       .counts = {1, 1, 0, 0, 0}},
      {.name = "echoOffEchoOnlyThenSilence_oneAttemptEmptyAnswer",
       .attempts = {{{kRequest}}},
       .timeout = 20,
       .log = lines(1, "<< ", {{echo11, none(1)}}),
       .counts = {1, 0, 1, 0, 0}},
      {.name = "echoOffAnswerStartingLikeRequest_isKept",
       .attempts = {{{kLikeRequest.substr(0, 6)}, {kLikeRequest.substr(6)}}},
       .answer = kLikeRequest,
       .log = lines(1, "<< 7F 02 57 28 31 4E 03 03 65   <- W1"),
       .counts = {1, 1, 0, 0, 0},
       .maxReads = 2},
      {.name = "echoOffTwoCopiesThenAnswer_bothDropped",
       .attempts = {{{kRequest + kRequest.substr(0, 2)}, {kRequest.substr(2)}, {"\x06", 5}}},
       .answer = "\x06",
       .log = lines(1, "<< 06   <- ACK", {{"эхо отброшено, 22 байта"}}),
       .counts = {1, 1, 0, 0, 0}},
      {.name = "echoOnlyThenSilence_oneAttemptEmptyAnswer",
       .attempts = {{{kRequest}}},
       .echo = true,
       .timeout = 20,
       .log = lines(1, "<< ", {{echo11, none(1)}}),
       .counts = {1, 0, 1, 0, 0}},
      {.name = "silence_oneAttemptEmptyAnswer",
       .attempts = {{}},
       .timeout = 20,
       .log = lines(1, "<< ", {{none(1)}}),
       .counts = {1, 0, 1, 0, 0}},
      {.name = "neverComplete_threeAttemptsLastOnesBytes",
       .attempts = {{{"\x7F\x02\x31"}}, {{"\x7F\x02\x32"}}, {{"\x7F\x02\x33"}}},
       .timeout = 20,
       .answer = "\x7F\x02\x33",
       .writes = 3,
       .log = lines(3, "<< 7F 02 33   <- ответ неполный",
                    {{partial(1, "3 байта: 7F 02 31")},
                     {partial(2, "3 байта: 7F 02 32")},
                     {partial(3, "3 байта: 7F 02 33")}}),
       .counts = {1, 0, 0, 1, 2}},
      {.name = "partialThenComplete_secondAttemptAnswers",
       .attempts = {{{"\x7F\x02"}}, {{"\x7F"}, {"\x15", 5}}},
       .timeout = 20,
       .answer = "\x7F\x15",
       .writes = 2,
       .log = lines(2, "<< 7F 15   <- NAK", {{partial(1, "2 байта: 7F 02")}}),
       .counts = {1, 1, 0, 0, 1}},
      {.name = "answerSplitOverTimedReads_collected",
       .attempts = {{{kFrame5.substr(0, 3), 5}, {kFrame5.substr(3), 15}}},
       .answer = kFrame5,
       .log = lines(1, "<< 7F 02 35 4A 03 03 76   <- 5"),
       .counts = {1, 1, 0, 0, 0}},
      {.name = "zeroTimeout_stillPollsOnce",
       .attempts = {{{"\x06"}}},
       .timeout = 0,
       .answer = "\x06",
       .log = lines(1, "<< 06   <- ACK"),
       .counts = {1, 1, 0, 0, 0}},
      {.name = "negativeTimeout_waitsAsZero",
       .attempts = {{{"\x06"}}},
       .timeout = -50,
       .answer = "\x06",
       .log = lines(1, "<< 06   <- ACK"),
       .counts = {1, 1, 0, 0, 0}},
      {.name = "negativeTimeoutSilence_ends",
       .attempts = {{}},
       .timeout = -1,
       .log = lines(1, "<< ", {{none(1)}}),
       .counts = {1, 0, 1, 0, 0}},
      {.name = "closedPort_exceptionAnswerLineLogged",
       .attempts = {{{"\x06"}}},
       .open = false,
       .result = ResultCode::Exception,
       .writes = 0,
       .log = lines(1, "<< "),
       .counts = {1, 0, 0, 0, 0},
       .message = "Ошибка очистки COM порта: error 9 (9)"},
      {.name = "shortWrite_writeErrorNoAnswerLine",
       .attempts = {{{"\x06"}}},
       .shortBy = 1,
       .result = ResultCode::WriteError,
       .log = lines(1, ""),
       .counts = {1, 0, 0, 0, 0},
       .message = "Ошибка записи в COM-порт"},
      {.name = "failingWrite_exception",
       .attempts = {{{"\x06"}}},
       .writeFails = true,
       .result = ResultCode::Exception,
       .writes = 0,
       .log = lines(1, "<< "),
       .counts = {1, 0, 0, 0, 0},
       .message = "Ошибка записи в COM порт: error 5 (5)"},
      {.name = "failingRead_exceptionWithWhatCame",
       .attempts = {{{"\x7F\x02"}}},
       .failReadAt = 2,
       .result = ResultCode::Exception,
       .answer = "\x7F\x02",
       .log = lines(1, "<< 7F 02   <- ответ неполный"),
       .counts = {1, 0, 0, 0, 0},
       .message = "Ошибка чтения COM порта: error 5 (5)"},
  };
  // Each case gets its own port, channel and sink, so no time-out, late byte or count from one row
  // reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = std::make_unique<ScriptedPort>();
    // The reference is taken before the port moves into the channel and stays good, because only
    // the ownership moves, not the object.
    ScriptedPort& p = *port;
    p.attempts = c.attempts;
    p.open = c.open;
    p.shortBy = c.shortBy;
    p.writeFails = c.writeFails;
    p.failReadAt = c.failReadAt;
    Channel ch(std::move(port));
    RecordingSink s;
    ch.Log().SetTerminalLines(&s);
    ch.SetEchoSuppression(c.echo);
    ch.SetTimeout(c.timeout);

    // A leftover value shows that Exchange clears the answer itself, even when it fails before
    // anything was sent.
    std::string answer = "stale";
    const ResultCode rc = ch.Exchange(kRequest, answer);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(p.writes, c.writes);
    EXPECT_EQ(WithoutTime(s.lines), c.log);
    EXPECT_EQ(s.counts, c.counts);
    // For Ok the text must be empty. For Exception it names the port step that failed, with the
    // error text and number; a short write has a fixed message.
    EXPECT_EQ(cp1251::ToUtf8(ch.FailureText(rc, "")), c.message);
    if (c.maxReads >= 0) {
      EXPECT_EQ(p.reads, c.maxReads);
      EXPECT_EQ(p.waits, 0);
    }
  }
}

TEST_F(ChannelTest, lateAnswer_takenOnlyWhenTheTimeoutCoversIt) {
  // The time-out a new channel starts with, in milliseconds.
  EXPECT_EQ(channel->ResponseTimeout(), 400);
  fake->attempts = {{{"\x06", 40}}};
  std::string answer;

  channel->SetTimeout(0);
  EXPECT_EQ(channel->ResponseTimeout(), 0);
  // Silence is no error at this level: the result is Ok and the empty answer tells it.
  EXPECT_EQ(channel->Exchange(kRequest, answer), ResultCode::Ok);
  EXPECT_EQ(answer, "");  // the wait was over long before the byte was due

  // Far longer than the 40 ms needed, so that a slow machine does not fail the test. It costs no
  // time, because the exchange ends when the byte arrives.
  channel->SetTimeout(5000);
  EXPECT_EQ(channel->Exchange(kRequest, answer), ResultCode::Ok);
  EXPECT_EQ(answer, "\x06");
}

TEST_F(ChannelTest, charTimeAtFixedSettings_boundsTheWrite) {
  // 11 / 4800 s is 2.29 ms, rounded up to whole milliseconds; rounding down would give the write
  // less time than the line needs.
  EXPECT_EQ(channel->CharTime(), 3);  // 11 bits at 4800 baud: 2.29 ms
  fake->attempts = {{{"\x06"}}};
  std::string answer;
  ASSERT_EQ(channel->Exchange(kRequest, answer), ResultCode::Ok);
  // Eleven bytes at 3 ms each plus 400 make 433 ms.
  EXPECT_EQ(fake->lastWriteTimeout, 3 * 11 + 400);
}

TEST_F(ChannelTest, transport_exchangesOnThisChannel) {
  fake->attempts = {{{"\x06"}}};
  // The function works on the channel itself and not on a copy: the write shows in fake and the
  // lines in sink.
  const ExchangeFunction transport = channel->Transport();
  std::string answer;
  EXPECT_EQ(transport(kRequest, answer), ResultCode::Ok);
  EXPECT_EQ(answer, "\x06");
  EXPECT_EQ(fake->writes, 1);
  EXPECT_EQ(WithoutTime(sink.lines), (std::vector<std::string>{"", kRequestHex, "<< 06   <- ACK"}));
}

TEST_F(ChannelTest, throwingLogSink_exceptionAndAnswerLineStillWritten) {
  struct ThrowOnce : LineSink {
    std::vector<std::string> lines;
    bool thrown = false;
    void AppendLine(const std::string& line) override {
      lines.push_back(line);
      // The line is stored before the throw, so the request's line is in the record although
      // logging it failed. Throwing just once lets the closing answer line through.
      if (!thrown && line.find(">>") != std::string::npos) {
        thrown = true;
        throw std::runtime_error("terminal gone");
      }
    }
  } throwing;
  channel->Log().SetTerminalLines(&throwing);
  fake->attempts = {{{"\x06"}}};
  std::string answer;
  EXPECT_EQ(channel->Exchange(kRequest, answer), ResultCode::Exception);
  // The request is logged before it is sent, so a log that throws there keeps the bytes off the
  // line.
  EXPECT_EQ(fake->writes, 0);
  EXPECT_EQ(WithoutTime(throwing.lines), (std::vector<std::string>{"", kRequestHex, "<< "}));
  // Not the port's fault: the message says no more than that.
  EXPECT_EQ(cp1251::ToUtf8(channel->FailureText(ResultCode::Exception, "")),
            "Исключительная ситуация");
}

// ---- timelines on a virtual clock: only the port's waits move it, so no test sleeps

namespace {

// "6" to address 1, a second request for the timelines.
const std::string kCounters = Bytes({0x7F, 0x02, 0x21, 0x5E, 0x36, 0x49, 0x03, 0x03, 0x54});

// Joins a channel to a port that brings its own clock. Tests set the time-out and the rules, call
// Install or set onWrite themselves, run exchanges and then read port->now and writtenAt. Times
// are milliseconds from 0.
struct Timeline {
  Timeline() {
    auto owned = std::make_unique<VirtualPort>();
    port = owned.get();
    // The clock is taken through port, not owned: the order in which arguments are evaluated is
    // not fixed, and owned may already be empty by then.
    channel = std::make_unique<Channel>(std::move(owned), port->Clock());
  }
  // Every write of request is answered answer after latency ms; sending takes no time.
  void Answers(const std::string& request, const std::string& answer, int latency) {
    rules.push_back({request, answer, latency});
  }
  VirtualPort* port = nullptr;
  std::unique_ptr<Channel> channel;
  struct Rule {
    std::string request, answer;
    int latency;
  };
  std::vector<Rule> rules;
  std::vector<std::int64_t> writtenAt;

  // The handler keeps this, so the object must stay where it is. Rules are looked up at each
  // write, and a request without a rule meets silence.
  void Install() {
    port->onWrite = [this](int, const std::string& data, std::string&) {
      writtenAt.push_back(port->now);
      for (const Rule& r : rules)
        if (r.request == data) port->Arrive(port->now + r.latency, r.answer);
      // Reports the whole request as sent; a smaller number would be a short write.
      return static_cast<int>(data.size());
    };
  }
};

}  // namespace

TEST(ChannelTimeline, lateAnswerToTimedOutRequest_isNotTheNextRequestsAnswer) {
  Timeline line;
  line.channel->SetTimeout(40);
  line.Answers(kRequest, kFrame12345, 60);  // after the request's time-out
  line.Answers(kCounters, kFrame5, 30);
  line.Install();
  RecordingSink sink;
  line.channel->Log().SetTerminalLines(&sink);
  std::string answer;
  // Sent at 0 and given up at 41, the first millisecond past the time-out. Its answer is still on
  // the way and arrives at 60.
  EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Ok);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(line.channel->Exchange(kCounters, answer), ResultCode::Ok);
  EXPECT_EQ(answer, kFrame5);
  // The second request waited for the late answer to pass and the line to fall quiet.
  ASSERT_EQ(line.writtenAt.size(), 2u);
  // The lower bound is the late frame plus one quiet interval. Sent any sooner, the second request
  // could be given the first one's answer. The upper bound keeps the channel from waiting longer
  // than two intervals after the first exchange ended.
  EXPECT_GE(line.writtenAt[1], 60 + line.channel->QuietInterval());
  EXPECT_LE(line.writtenAt[1], 41 + 2 * line.channel->QuietInterval());
  // The terminal tells what was dropped, between the request's line and its answer's.
  const std::vector<std::string> lines = WithoutTime(sink.lines);
  // Four lines for each exchange: blank, request, one event and the answer. Index 6 is therefore
  // the second exchange's event.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(cp1251::ToUtf8(lines[6]),
            "-- отброшен запоздавший ответ, 15 байт: 7F 02 31 4E 32 4D 33 4C 34 4B 35 4A 03 03 72");
  EXPECT_EQ(lines[7], "<< 7F 02 35 4A 03 03 76   <- 5");
  // Two requests, one answered and one not. The dropped frame counts neither as an answer nor as a
  // bad one.
  EXPECT_EQ(sink.counts, (ExchangeCounts{2, 1, 1, 0, 0}));
}

// A terminal that fails while the dropped bytes are told ends the exchange as any log failure does.
TEST(ChannelTimeline, logFailingOnTheDroppedBytesLine_isAnException) {
  Timeline line;
  line.channel->SetTimeout(40);
  line.Answers(kRequest, kFrame12345, 60);
  line.Install();
  struct ThrowOnDropped : RecordingSink {
    void AppendLine(const std::string& l) override {
      // Recorded first, then thrown, so the failing line is not lost from the record. The echo
      // line contains the same letters, but this line has no echo.
      RecordingSink::AppendLine(l);
      if (cp1251::ToUtf8(l).find("отброшен") != std::string::npos)
        throw std::runtime_error("terminal gone");
    }
  } sink;
  line.channel->Log().SetTerminalLines(&sink);
  std::string answer;
  // This exchange only times out; it leaves the late answer that the next one has to drop and log.
  EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Ok);
  EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Exception);
}

TEST(ChannelTimeline, answerOnTime_nextRequestGoesAtOnce) {
  Timeline line;
  line.channel->SetTimeout(40);
  line.Answers(kRequest, kFrame12345, 30);
  line.Answers(kCounters, kFrame5, 30);
  line.Install();
  std::string answer;
  EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Ok);
  EXPECT_EQ(line.channel->Exchange(kCounters, answer), ResultCode::Ok);
  EXPECT_EQ(answer, kFrame5);
  // The second request leaves at 30, the very moment the first answer is complete. The quiet
  // interval is spent only when something may still be on its way.
  EXPECT_EQ(line.writtenAt, (std::vector<std::int64_t>{0, 30}));
}

TEST(ChannelTimeline, retryAfterPartialAnswer_waitsUntilItsRestHasPassed) {
  Timeline line;
  line.channel->SetTimeout(40);
  line.Install();
  // index counts the writes from 0. The repeat gets a whole frame, so the exchange can succeed
  // only if the old tail stays out of it.
  line.port->onWrite = [&](int index, const std::string& data, std::string&) {
    line.writtenAt.push_back(line.port->now);
    if (index == 0) {
      // The device was slow: the answer's first bytes before the deadline, the rest after it.
      line.port->Arrive(10, kFrame12345.substr(0, 5));
      line.port->Arrive(45, kFrame12345.substr(5));
    } else {
      line.port->Arrive(line.port->now + 30, kFrame12345);
    }
    return static_cast<int>(data.size());
  };
  std::string answer;
  EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Ok);
  EXPECT_EQ(answer, kFrame12345);
  ASSERT_EQ(line.writtenAt.size(), 2u);
  // The tail comes at 45, after the 40 ms time-out. A repeat sent at the deadline would have those
  // ten bytes in front of its own answer.
  EXPECT_GE(line.writtenAt[1], 45 + line.channel->QuietInterval());
}

TEST(ChannelTimeline, bytesBeforeTheRequestLeft_areNoAnswer_requestRepeated) {
  struct Case {
    const char* name;
    bool suppression;
    std::string meanwhile;  // came in while the first write was going out
    std::string rest;       // came right after it
    int writes;
  };
  // Bytes received before the request has left cannot be a reply to it, unless they are its echo.
  // echoThenStray has the request's first five bytes and then 06 where the echo would have 4E, so
  // it is no echo and the request is repeated. Where an echo is whole, or is completed by the
  // rest, one write is enough.
  const Case cases[] = {
      {"strayAck", false, "\x06", "", 2},
      {"strayFrame", true, kFrame5, "", 2},
      {"echoThenStray", false, kRequest.substr(0, 5) + "\x06", "", 2},
      {"wholeEcho_suppressed", true, kRequest, "", 1},
      {"wholeEcho_copyDropped", false, kRequest, "", 1},
      {"partOfTheEcho_suppressed", true, kRequest.substr(0, 3), kRequest.substr(3), 1},
      {"partOfTheEcho_copyDropped", false, kRequest.substr(0, 3), kRequest.substr(3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline line;
    line.channel->SetTimeout(40);
    line.channel->SetEchoSuppression(c.suppression);
    // The device answers NAK to every write; a repeated request meets a quiet line.
    line.port->onWrite = [&](int index, const std::string& data, std::string& received) {
      if (index == 0) {
        received = c.meanwhile;
        line.port->Arrive(line.port->now, c.rest);
      } else if (c.suppression) {
        received = data;
      }
      line.port->Arrive(line.port->now + 10, "\x15");
      return static_cast<int>(data.size());
    };
    std::string answer;
    EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Ok);
    // Whatever came too early, the answer is the device's NAK; a stray ACK taken for it would turn
    // a refusal into a success.
    EXPECT_EQ(answer, "\x15");
    EXPECT_EQ(line.port->writes, c.writes);
  }
}

// A line that never falls quiet: bytes keep coming, also while each request is sent, and none make
// an answer. That is a bad answer, not a silent device.
TEST(ChannelTimeline, lineThatNeverFallsQuiet_isABadAnswer_afterThreeAttempts) {
  Timeline line;
  line.channel->SetTimeout(40);
  // A byte every 2 ms for two seconds leaves no pause to wait for, so the search for a quiet line
  // must have an end of its own.
  for (std::int64_t t = 0; t < 2000; t += 2) line.port->Arrive(t, "\x55");
  line.port->onWrite = [&](int, const std::string& data, std::string& received) {
    received = "\x55\x55";
    return static_cast<int>(data.size());
  };
  std::string answer;
  // Here the empty answer comes with BadAnswer. Under Ok it would mean silence, and the caller
  // would take a noisy line for a device that is not there.
  EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::BadAnswer);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(line.port->writes, 3);
  EXPECT_EQ(ResultText(ResultCode::BadAnswer), cp1251::FromUtf8("Некорректный ответ"));
}

TEST(ChannelTimeline, idleWait_endsAtTheFirstByteOrTheDeadline_fewWakeUps) {
  struct Case {
    const char* name;
    int timeout;
    int answerAfter;  // -1: silence
    std::int64_t endsAt;
    int maxWaits;
  };
  // A wait gives up at the first millisecond past the time-out, hence 401 for 400 and 1 for 0. The
  // bounds on wake-ups fit slices of 50 ms: 401 takes eight whole slices and a short one, nine in
  // all, and 2001 takes 41.
  const Case cases[] = {
      {"silence", 400, -1, 401, 9},
      {"lateByte", 400, 250, 250, 6},
      {"longTimeoutSilence", 2000, -1, 2001, 41},
      {"zeroTimeout", 0, -1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline line;
    line.channel->SetTimeout(c.timeout);
    if (c.answerAfter >= 0) line.Answers(kRequest, "\x06", c.answerAfter);
    line.Install();
    std::string answer;
    EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Ok);
    EXPECT_EQ(answer, c.answerAfter >= 0 ? "\x06" : "");
    // Exact equality is possible because sending takes no time here and only waits move the clock.
    EXPECT_EQ(line.port->now, c.endsAt);
    EXPECT_LE(line.port->waits, c.maxWaits);
  }
}

// A line that hands the answer over byte by byte: the wait wakes once the answer can be complete
// (at least three bytes apart inside a frame, the whole echo first), never later than its last
// byte.
TEST(ChannelTimeline, answerByteByByte_waitWakesWhenItCanBeComplete) {
  for (const bool suppression : {false, true}) {
    SCOPED_TRACE(suppression);
    Timeline line;
    line.channel->SetEchoSuppression(suppression);
    // With suppression on, the echo comes first and just as slowly: 11 + 15 = 26 bytes instead of
    // 15.
    const std::string bytes = (suppression ? kRequest : std::string()) + kFrame12345;
    line.port->onWrite = [&](int, const std::string& data, std::string&) {
      for (std::size_t i = 0; i < bytes.size(); ++i)
        line.port->Arrive(line.port->now + 2 + 2 * static_cast<std::int64_t>(i),
                          bytes.substr(i, 1));
      return static_cast<int>(data.size());
    };
    std::string answer;
    EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Ok);
    EXPECT_EQ(answer, kFrame12345);
    // The time of the last byte: 2 + 2 * 14 = 30 without the echo and 2 + 2 * 25 = 52 with it. A
    // later end would mean the wait slept past a complete answer.
    EXPECT_EQ(line.port->now, 2 + 2 * static_cast<std::int64_t>(bytes.size() - 1));
    // DEL (or the echo and DEL), STX, then three bytes a wake, and the checksum: 7 of 15 bytes.
    EXPECT_LE(line.port->waits, 7);
  }
}

TEST(ChannelTimeline, stopRequest_endsTheWaitWithinASlice_andNothingMoreIsSent) {
  Timeline line;
  // Long enough that only the stop request can end the wait within the time checked below.
  line.channel->SetTimeout(30000);
  line.Install();
  RecordingSink sink;
  line.channel->Log().SetTerminalLines(&sink);
  std::atomic<int> stop{0};
  line.channel->SetStopRequest(&stop);
  line.port->afterWait = [&] {
    // Runs after a wait of the port, so the request to stop appears in the middle of the exchange,
    // as one from another thread would.
    if (line.port->now >= 250) stop = 15;
  };
  std::string answer;
  EXPECT_EQ(line.channel->Exchange(kRequest, answer), ResultCode::Aborted);
  // The flag is looked at between waits, so one more slice of 50 ms may pass after it is set.
  EXPECT_LE(line.port->now, 250 + 50);
  EXPECT_EQ(WithoutTime(sink.lines),
            (std::vector<std::string>{"", kRequestHex,
                                      cp1251::FromUtf8("-- Прервано пользователем"), "<< "}));
  // Stopping is not the device's doing, so it counts neither as no answer nor as a bad one.
  EXPECT_EQ(sink.counts, (ExchangeCounts{1, 0, 0, 0, 0}));

  // Asked to stop before it began: nothing is sent and nothing logged.
  EXPECT_EQ(line.channel->Exchange(kCounters, answer), ResultCode::Aborted);
  EXPECT_EQ(line.port->writes, 1);
  EXPECT_EQ(sink.lines.size(), 4u);
}

// What the channel leaves in the port's record as it closes: a line that may still carry an answer
// is told with the quiet it needs, one that fell quiet is not.
TEST(ChannelTimeline, closedPort_recordsWhetherAnAnswerMayStillCome) {
  struct Case {
    const char* name;
    int latency;   // of the answer; -1: none
    int stopAtMs;  // a stop request from this moment on; -1: none
    bool unsettled;
  };
  const Case cases[] = {
      {"answered in time", 10, -1, false},
      {"no answer", -1, -1, true},
      {"stopped while waiting", -1, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline line;
    line.channel->SetTimeout(200);
    if (c.latency >= 0) line.Answers(kRequest, kFrame12345, c.latency);
    line.Install();
    std::atomic<int> stop{0};
    line.channel->SetStopRequest(&stop);
    line.port->afterWait = [&] {
      if (c.stopAtMs >= 0 && line.port->now >= c.stopAtMs) stop = 15;
    };
    std::string answer;
    line.channel->Exchange(kRequest, answer);
    const std::int64_t endedAt = line.port->now;
    line.port->now += 7;  // the program goes on a while before it closes the port
    line.channel->Close();
    EXPECT_EQ(line.port->recordings, 1);
    EXPECT_EQ(line.port->recorded.Unsettled, c.unsettled);
    if (c.unsettled) {
      EXPECT_EQ(line.port->recorded.AgeMs, line.port->now - endedAt);
      EXPECT_EQ(line.port->recorded.QuietMs, 200);
    }
  }
}

// The program before this one gave up on its request (the record says so as this one opens the
// port); that request's answer, late, must not pass for this one's. A record long past costs the
// next program nothing.
TEST(ChannelTimeline, lateAnswerToTheProgramBefore_isNotThisOnesAnswer) {
  struct Case {
    const char* name;
    std::int64_t ageMs;  // of the record as this program opens the port
    std::int64_t firstWriteAt;
  };
  // The program before timed out at 40 with a quiet of 40 ms; its answer comes at 60.
  const Case cases[] = {
      {"a record just made", 0, 60 + 400},
      {"a record long past", 5000, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline line;
    line.port->now = 40;
    line.port->recorded = LineRecord{true, c.ageMs, 40};
    if (c.ageMs == 0) line.port->Arrive(60, kFrame12345);
    line.Answers(kCounters, kFrame5, 30);
    line.Install();
    line.channel->SetTimeout(400);
    RecordingSink sink;
    line.channel->Log().SetTerminalLines(&sink);
    std::string error, answer;
    ASSERT_TRUE(line.channel->Open(error)) << error;
    EXPECT_EQ(line.channel->Exchange(kCounters, answer), ResultCode::Ok);
    EXPECT_EQ(answer, kFrame5);
    ASSERT_EQ(line.writtenAt.size(), 1u);
    EXPECT_GE(line.writtenAt[0], c.firstWriteAt);
    EXPECT_LE(line.writtenAt[0], std::max<std::int64_t>(c.firstWriteAt, 40 + 2 * 400));
    const std::vector<std::string> lines = WithoutTime(sink.lines);
    const bool dropped = lines.size() > 2 && cp1251::ToUtf8(lines[2]).find("отброшен") == 3;
    EXPECT_EQ(dropped, c.ageMs == 0);
  }
}

TEST(ChannelFuzzCorpus, everySeedKeepsTheInvariants) {
  // Hands the fuzzer's entry function to the corpus replay, so the seeds are checked as an
  // ordinary test, without running a fuzzer.
  ExpectEverySeedKeepsTheInvariants(PARMIT_CHANNEL_CORPUS, FuzzChannelOnce);
}
