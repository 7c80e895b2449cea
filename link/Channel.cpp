// The serial channel: writes a request, collects and judges the answer, logs both directions.
#include "link/Channel.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "protocol/FrameCodec.h"
#include "protocol/FrameText.h"

namespace {

constexpr int kAttempts = 3;
constexpr int kMaxRead = 100;
// The longest single wait for bytes, so that a stop request is seen soon.
constexpr int kMaxIdleWaitMs = 50;
// Bytes of a discarded run shown in its log line; the rest only counted.
constexpr std::size_t kMaxShownBytes = 32;

// The log's words, kept in UTF-8 here and served in Windows-1251 as every log line is.
std::string Words(const char* utf8) { return cp1251::FromUtf8(utf8); }

std::string AttemptOf(int attempt) {
  return Words(", попытка ") + std::to_string(attempt) + Words(" из ") + std::to_string(kAttempts);
}

// "1 байт", "3 байта", "11 байт".
std::string ByteCount(std::size_t n) {
  const std::size_t last = n % 10;
  const bool teen = n % 100 >= 11 && n % 100 <= 14;
  return std::to_string(n) + Words(!teen && last >= 2 && last <= 4 ? " байта" : " байт");
}

std::string ShownBytes(const std::string& bytes) {
  return ByteCount(bytes.size()) + ": " + HexDump(bytes.substr(0, kMaxShownBytes)) +
         (bytes.size() > kMaxShownBytes ? " ..." : "");
}

// One attempt's answer as its bytes come: the echo dropped, completeness judged.
class AnswerCollector {
 public:
  AnswerCollector(const std::string& request, bool suppression, std::string& answer)
      : FRequest(request),
        FAnswer(answer),
        FEcho(suppression ? request.size() : 0),
        FCopyPossible(!suppression && !request.empty()) {}

  // Appends bytes; true once the answer is complete. repeat: the bytes so far make no answer by
  // the deadline (garbled, cut short, a part of a copy), so another attempt may do better.
  bool Take(const std::string& bytes, bool& repeat) {
    FAnswer += bytes;
    // The echo is spent on the first bytes to arrive, however the reads split them.
    if (FEcho > 0) {
      const std::size_t k = std::min(FAnswer.size(), FEcho);
      FAnswer.erase(0, k);
      FEcho -= k;
      FDropped += k;
    }
    while (FCopyPossible && !FAnswer.empty()) {
      const std::size_t n = std::min(FAnswer.size(), FRequest.size());
      if (FAnswer.compare(0, n, FRequest, 0, n) != 0) {
        FCopyPossible = false;
      } else if (n == FRequest.size()) {
        FAnswer.erase(0, n);
        FDropped += n;
      } else {
        repeat = true;  // a part of a copy, not yet an answer
        return false;
      }
    }
    // Bytes that make no answer by the deadline are worth another attempt; silence is not.
    ResultCode verdict = ResultCode::NoAnswer;
    const bool complete = AnswerComplete(FAnswer, verdict);
    repeat = !complete && verdict != ResultCode::NoAnswer;
    return complete;
  }

  // How many more bytes the request's form leads one to expect, once the answer can only be a
  // frame (no short answer is possible any more); 0 when not known. Given once an attempt: after
  // one rest the bytes may come in groups whose last is already on its way, so the waits that
  // follow wake on the bytes themselves.
  std::size_t Likely() {
    const std::size_t expected = ExpectedAnswerLength(FRequest);
    if (FHinted || FEcho > 0 || BytesToComplete(FAnswer) < 2 || expected <= FAnswer.size())
      return 0;
    FHinted = true;
    return expected - FAnswer.size();
  }

  // The echo's bytes dropped so far.
  std::size_t Dropped() const { return FDropped; }

  // The fewest bytes before the answer can be complete: a wait need not wake before them.
  std::size_t Needed() const {
    if (FEcho > 0) return FEcho + 1;
    const std::size_t n = BytesToComplete(FAnswer);
    return FCopyPossible ? std::min(n, FRequest.size() - FAnswer.size() + 1) : n;
  }

 private:
  const std::string& FRequest;
  std::string& FAnswer;
  std::size_t FEcho;
  // Without suppression an exact copy of the request at the head is the line's echo: a device
  // never answers with the very bytes it was sent. Until the bytes part from the request they
  // may still be such a copy.
  bool FCopyPossible;
  bool FHinted = false;
  std::size_t FDropped = 0;
};

}  // namespace

std::int64_t SteadyClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Channel::Channel(std::unique_ptr<SerialPort> port, ClockFunction clock)
    : FPort(std::move(port)), FClock(clock ? std::move(clock) : ClockFunction(SteadyClockMs)) {
  assert(FPort);
}

Channel::~Channel() { Close(); }

int Channel::CharTime() const {
  return static_cast<int>(std::ceil(line::kCharBits * 1000.0 / line::kBaudRate));
}

void Channel::SetTimeout(int ms) {
  if (ms != FResponseTimeout) FResponseTimeout = ms;
}

bool Channel::Open(std::string& error) {
  error.clear();
  FPortFailure = FPort->Open(FPortName);
  if (!FPortFailure.Ok()) {
    error = PortFailureText(FPortFailure, FPort->ErrorText(FPortFailure.Error), FPortName);
    return false;
  }
  // A late answer to a request of the program before must not pass for this one's either; a
  // record older than the quiet it asks for asks for nothing.
  const LineRecord recorded = FPort->RecordedLine();
  if (recorded.Unsettled && recorded.AgeMs < std::max(QuietInterval(), recorded.QuietMs)) {
    const std::int64_t at = FClock() - std::max<std::int64_t>(recorded.AgeMs, 0);
    FUnsettledAt = FLineUnsettled ? std::max(FUnsettledAt, at) : at;
    FLineUnsettled = true;
    FRecordedQuietMs = std::max(FRecordedQuietMs, recorded.QuietMs);
  }
  return true;
}

LineRecord Channel::LeftLine() const {
  if (!FLineUnsettled) return {};
  return LineRecord{true, FClock() - FUnsettledAt, std::max(QuietInterval(), FRecordedQuietMs)};
}

ResultCode Channel::PortFailed(const PortResult& result) {
  FPortFailure = result;
  return ResultCode::Exception;
}

std::string Channel::FailureText(ResultCode code, const std::string& prefix) const {
  if (code == ResultCode::Exception && !FPortFailure.Ok())
    return PortFailureText(FPortFailure, FPort->ErrorText(FPortFailure.Error), FPortName);
  return ResultText(code, prefix);
}

void Channel::Close() {
  if (!FPort->IsOpen()) return;
  FPort->RecordLine(LeftLine());
  FPort->Close();
}

bool Channel::IsOpen() const { return FPort->IsOpen(); }

void Channel::ClearRx() { FRxBuffer.clear(); }

int Channel::QuietInterval() const {
  return std::clamp(FResponseTimeout, kMinQuietMs, kMaxQuietMs);
}

PortResult Channel::WaitUntil(std::int64_t deadline, std::size_t count, std::size_t likely) {
  // Past the last poll the loop ends; a long wait is cut into slices so that it stays responsive.
  const std::int64_t left = deadline - FClock() + 1;
  const int ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, kMaxIdleWaitMs));
  count = std::clamp<std::size_t>(count, 1, kMaxRead);
  return likely > count ? FPort->WaitForAnswer(ms, count, likely) : FPort->WaitForBytes(ms, count);
}

ResultCode Channel::SettleLine() {
  const int quiet = std::max(QuietInterval(), FRecordedQuietMs);
  const std::int64_t start = FClock();
  std::int64_t lastByte = std::max(FUnsettledAt, start - quiet);
  std::string dropped;
  const auto settle = [&]() -> ResultCode {
    for (std::int64_t now = start; now - lastByte < quiet && now - start < 2 * quiet;
         now = FClock()) {
      FRxBuffer.clear();
      if (const PortResult read = FPort->Read(FRxBuffer, kMaxRead); !read.Ok())
        return PortFailed(read);
      if (!FRxBuffer.empty()) {
        lastByte = FClock();
        dropped += FRxBuffer;
      } else {
        if (StopRequested()) return ResultCode::Aborted;
        if (const PortResult wait = WaitUntil(std::min(lastByte + quiet, start + 2 * quiet) - 1, 1);
            !wait.Ok())
          return PortFailed(wait);
      }
    }
    FLineUnsettled = false;
    FRecordedQuietMs = 0;
    return ResultCode::Ok;
  };
  const ResultCode result = settle();
  // What was dropped is told however the wait ended.
  if (!dropped.empty()) FLog.LogEvent(Words("отброшен запоздавший ответ, ") + ShownBytes(dropped));
  return result;
}

ResultCode Channel::Attempt(const std::string& request, std::string& answer, int writeTimeout,
                            int attempt, bool& repeat) {
  repeat = false;
  if (StopRequested()) return ResultCode::Aborted;  // the stop may have come while the line settled
  std::string early;
  std::size_t written = 0;
  if (const PortResult write = FPort->Write(request, writeTimeout, written, early); !write.Ok())
    return PortFailed(write);
  if (written != request.size()) return ResultCode::WriteError;

  // A device answers only once the request has left the port: what came before, but for the
  // request's own echo, belongs to something else on the line, and so may what follows it.
  std::size_t echoed = 0;
  while (echoed < early.size() && echoed < request.size() && early[echoed] == request[echoed])
    ++echoed;
  if (echoed < early.size()) {
    FLog.LogEvent(Words("посторонние байты при передаче запроса, ") +
                  ShownBytes(early.substr(echoed)) + AttemptOf(attempt));
    FLineUnsettled = true;
    FUnsettledAt = FClock();
    repeat = true;
    return ResultCode::Ok;
  }

  AnswerCollector collector(request, FEchoSuppression, answer);
  // The wait counts from the end of sending. A negative timeout waits as 0 does:
  // polls go on while the millisecond count has not moved past start + timeout.
  const std::int64_t deadline = FClock() + std::max(FResponseTimeout, 0);
  bool complete = !early.empty() && collector.Take(early, repeat);
  while (!complete) {
    FRxBuffer.clear();
    if (const PortResult read = FPort->Read(FRxBuffer, kMaxRead); !read.Ok())
      return PortFailed(read);
    if (!FRxBuffer.empty()) {
      complete = collector.Take(FRxBuffer, repeat);
    } else if (FClock() <= deadline) {
      if (StopRequested()) return ResultCode::Aborted;
      if (const PortResult wait = WaitUntil(deadline, collector.Needed(), collector.Likely());
          !wait.Ok())
        return PortFailed(wait);
    }
    if (FClock() > deadline) break;
  }
  if (collector.Dropped() > 0)
    FLog.LogEvent(Words("эхо отброшено, ") + ByteCount(collector.Dropped()));
  if (!complete) {
    // The last attempt's bytes have a line of their own below; an earlier one's are shown here.
    FLog.LogEvent(answer.empty()
                      ? Words("нет ответа") + AttemptOf(attempt)
                      : DescribeAnswer(answer) + AttemptOf(attempt) + ", " + ShownBytes(answer));
    // What the device still sends now would land in the next attempt or exchange.
    FLineUnsettled = true;
    FUnsettledAt = FClock();
  }
  return ResultCode::Ok;
}

ResultCode Channel::Exchange(const std::string& request, std::string& answer) {
  int attempt = 0;
  const auto attempts = [&]() -> ResultCode {
    const int writeTimeout = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(CharTime()) * static_cast<std::int64_t>(request.size()) +
            line::kWriteTimeoutConstant,
        INT_MAX));
    bool repeat = false;
    do {
      // Nothing more goes on the line once the operator asked to stop.
      if (StopRequested()) return ResultCode::Aborted;
      if (attempt > 0) FLog.LogEvent(Words("повтор запроса"));
      ++attempt;
      FLog.AddLine(std::string());
      FLog.LogData(request, 0);
      // A late answer to an earlier request must not pass for this one's.
      if (FLineUnsettled)
        if (const ResultCode rc = SettleLine(); rc != ResultCode::Ok) return rc;
      // Bytes left over from an earlier exchange must not pass for this one's answer.
      if (const PortResult purge = FPort->Purge(); !purge.Ok()) return PortFailed(purge);
      answer.clear();
      ClearRx();
      if (const ResultCode rc = Attempt(request, answer, writeTimeout, attempt, repeat);
          rc != ResultCode::Ok)
        return rc;
    } while (repeat && attempt < kAttempts);
    // Bytes came during every write and none made an answer: a noisy line, not a silent device.
    if (repeat && answer.empty()) return ResultCode::BadAnswer;
    return ResultCode::Ok;
  };

  answer.clear();
  FPortFailure = PortResult();
  if (StopRequested()) return ResultCode::Aborted;  // not begun: nothing to log
  ResultCode result = ResultCode::Exception;
  try {
    result = attempts();
    // Stopped, or the port failed, with the request perhaps on the line: its answer may come.
    if (attempt > 0 && (result == ResultCode::Aborted || result == ResultCode::Exception)) {
      FLineUnsettled = true;
      FUnsettledAt = FClock();
    }
    if (result == ResultCode::Aborted) FLog.LogEvent(ResultText(ResultCode::Aborted));
    CountExchange(result, answer, attempt);
    if (result == ResultCode::WriteError) return result;
  } catch (...) {
    result = ResultCode::Exception;
  }
  // The answer line is written also after a failure, so the terminal shows how far it got.
  try {
    FLog.LogData(answer, 1);
  } catch (...) {
    result = ResultCode::Exception;
  }
  return result;
}

void Channel::CountExchange(ResultCode result, const std::string& answer, int attempts) {
  if (attempts == 0) return;  // stopped before the first request
  ExchangeCounts counts;
  counts.Requests = 1;
  counts.Repeats = attempts - 1;
  ResultCode code = ResultCode::NoAnswer;
  // Stopped, or the port failed: no outcome of the device's.
  if (result == ResultCode::BadAnswer) {
    counts.BadAnswers = 1;
  } else if (result == ResultCode::Ok) {
    if (answer.empty())
      counts.NoAnswer = 1;
    else if (CheckAnswer(answer, code))
      counts.Answers = 1;
    else
      counts.BadAnswers = 1;
  }
  FLog.Count(counts);
}

ExchangeFunction Channel::Transport() {
  return
      [this](const std::string& request, std::string& answer) { return Exchange(request, answer); };
}
