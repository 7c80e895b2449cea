// The serial channel: writes a request, collects and judges the answer, logs both directions.
#include "Channel.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>

#include "FrameCodec.h"
#include "ResultCodes.h"

namespace {

constexpr int kAttempts = 3;
constexpr int kMaxRead = 100;
constexpr int kIdleWaitMs = 5;

}  // namespace

std::int64_t SteadyClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TCanal::TCanal(std::unique_ptr<ISerialPort> port, TClock clock)
    : FPort(std::move(port)), FClock(clock ? std::move(clock) : TClock(SteadyClockMs)) {
  assert(FPort);
}

TCanal::~TCanal() {
  if (FPort->IsOpen()) FPort->Close();
}

int TCanal::CharTime() const {
  double bits = line::kDataBits + 1 + line::kStopBits;
  if (line::kParity) bits += 1;
  return static_cast<int>(std::ceil(bits * 1000.0 / line::kBaudRate));
}

void TCanal::SetTimeout(int ms) {
  if (ms != FResponseTimeout) FResponseTimeout = ms;
}

bool TCanal::Open(std::string& error) {
  error.clear();
  return FPort->Open(FPortName, error);
}

void TCanal::Close() { FPort->Close(); }

bool TCanal::IsOpen() const { return FPort->IsOpen(); }

void TCanal::ClearRx() {
  std::lock_guard<std::mutex> guard(FLock);
  FRxBuffer.clear();
}

int TCanal::Exchange(const std::string& request, std::string& answer) {
  const auto attempts = [&]() -> int {
    const std::int64_t writeTimeout = std::min<std::int64_t>(
        static_cast<std::int64_t>(CharTime()) * static_cast<std::int64_t>(request.size()) +
            line::kWriteTimeoutConstant,
        INT_MAX);
    int attemptsLeft = kAttempts;
    int code = rcNoAnswer;
    do {
      code = rcNoAnswer;
      --attemptsLeft;
      FLog.AddLine(std::string());
      FLog.LogData(request, 0);
      // Bytes left over from an earlier exchange must not pass for this one's answer.
      if (!FPort->Purge()) return rcException;
      answer.clear();
      std::size_t echo = FEchoSuppression ? request.size() : 0;
      ClearRx();

      const int written = FPort->Write(request, static_cast<int>(writeTimeout));
      if (written < 0) return rcException;
      if (static_cast<std::size_t>(written) != request.size()) return rcWriteError;

      // The wait counts from the end of sending. A negative timeout waits as 0 does:
      // polls go on while the millisecond count has not moved past start + timeout.
      const std::int64_t deadline = FClock() + std::max(FResponseTimeout, 0);
      std::size_t previous = 0;
      bool complete = false;
      do {
        FRxBuffer.clear();
        if (!FPort->Read(FRxBuffer, kMaxRead)) return rcException;
        answer += FRxBuffer;
        if (answer.size() == previous) {
          FPort->WaitForBytes(kIdleWaitMs);
        } else {
          // The echo is spent on the first bytes to arrive, however the reads split them.
          if (echo > 0) {
            const std::size_t k = std::min(answer.size(), echo);
            answer.erase(0, k);
            echo -= k;
          }
          previous = answer.size();
          complete = AnswerComplete(answer, code);
        }
      } while (!complete && FClock() <= deadline);
    } while (code == rcCrcError && attemptsLeft > 0);
    return rcOk;
  };

  answer.clear();
  int result = rcException;
  try {
    result = attempts();
    if (result == rcWriteError) return result;
  } catch (...) {
    result = rcException;
  }
  // The answer line is written also after a failure, so the terminal shows how far it got.
  try {
    FLog.LogData(answer, 1);
  } catch (...) {
    result = rcException;
  }
  return result;
}

TExchange TCanal::Transport() {
  return
      [this](const std::string& request, std::string& answer) { return Exchange(request, answer); };
}
