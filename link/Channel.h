// The serial channel: one request/answer exchange at a time on a fixed-setting port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/ExchangeLog.h"
#include "link/SerialPort.h"
#include "protocol/ProtocolBase.h"

// What went wrong on the line in the last exchange beyond its result code, for a hint to the
// operator.
enum class LineFault {
  None,
  Silence,            // nothing came but, perhaps, the request's echo
  BytesWhileSending,  // bytes other than the echo came while the request was sent, every attempt
  BadAnswers,         // the last attempt's bytes, like the ones before, made no answer
};

// Milliseconds of a clock that neither wraps nor jumps with the wall time.
using ClockFunction = std::function<std::int64_t()>;
std::int64_t SteadyClockMs();

class Channel {
 public:
  // The channel owns its port (not null). Tests and the fuzzer give a clock of their own.
  explicit Channel(std::unique_ptr<SerialPort> port, ClockFunction clock = SteadyClockMs);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Milliseconds one character takes on the line, rounded up.
  int CharTime() const;

  int ResponseTimeout() const { return FResponseTimeout; }
  void SetTimeout(int ms);
  bool EchoSuppression() const { return FEchoSuppression; }
  void SetEchoSuppression(bool on) { FEchoSuppression = on; }

  const std::string& PortName() const { return FPortName; }
  void SetPortName(const std::string& name) { FPortName = name; }
  // Opens PortName; on failure error holds the operator's message (Windows-1251), with the
  // number the system gave. When the port's record says that an answer to an earlier request (of
  // another program, or of this one before the port was closed) may still come, the first
  // request waits for a quiet line as after a failed attempt of its own.
  bool Open(std::string& error);
  // Closes the port, leaving for the next program the record of a line that may still carry an
  // answer.
  void Close();
  bool IsOpen() const;

  ExchangeLog& Log() { return FLog; }
  // The port itself, for a listener of the same line while the channel is closed.
  SerialPort& Port() { return *FPort; }

  // Flags that turn non-zero when the operator asks the program to stop ("Прервать", a signal):
  // the exchange then ends within a wait slice with ResultCode::Aborted and sends nothing more.
  // Either may be null. Not owned.
  void SetStopRequest(const std::atomic<int>* flag, const std::atomic<int>* also = nullptr) {
    FStopRequest = flag;
    FStopAlso = also;
  }

  void ClearRx();
  // ResultCode::Ok with what came back (possibly nothing, or bytes that make no answer), or the
  // code that ended it: ResultCode::BadAnswer when bytes that cannot be the answer kept coming
  // while the request was sent, up to the last attempt.
  ResultCode Exchange(const std::string& request, std::string& answer);
  // The port's failure that ended the last open or exchange (its step and the system's number);
  // Ok() when there was none.
  const PortResult& PortFailure() const { return FPortFailure; }
  // What the last exchange met on the line.
  LineFault LastFault() const { return FLastFault; }
  // When the last exchange's answer came; not known when nothing came.
  const AnswerTimes& LastAnswerTimes() const { return FLastTimes; }
  // The operator's hint for a command's result, on what the last open or exchange met (see
  // FailureHint); "" when there is none.
  std::string HintText(ResultCode code) const;
  // The operator's message for a command's result (Windows-1251): for ResultCode::Exception that
  // came from the port, what failed and the system's words ("Ошибка чтения COM порта: ... (5)"),
  // otherwise ResultText(code, prefix).
  std::string FailureText(ResultCode code, const std::string& prefix) const;
  // Exchange bound to this channel, for the protocol object.
  ExchangeFunction Transport();

  // After an attempt ran out of time the device may still be sending: before the next request
  // the line must have been quiet this long (the answer timeout, within these bounds).
  static constexpr int kMinQuietMs = 30;
  static constexpr int kMaxQuietMs = 1000;
  int QuietInterval() const;

  // The answer timeout is the wait for an answer to begin. Once it has, the wait follows it while
  // its bytes keep coming no further apart than this (a USB adapter hands them over in groups,
  // 16 ms apart by default), up to AnswerSpan after its first byte.
  static constexpr int kAnswerGapMs = 50;
  // How long the longest answer to request takes on the line from its first byte, and the gap.
  int AnswerSpan(const std::string& request) const;

 private:
  // One attempt from the write on: collects the answer until it is complete or the time is up.
  // repeat: the attempt met bytes that make no answer (garbled, cut short, or spoilt by bytes
  // that came while the request was still being sent), so another attempt may do better.
  // attempt: its number from 1, for the log.
  ResultCode Attempt(const std::string& request, std::string& answer, int writeTimeout, int attempt,
                     bool& repeat);
  // Counts the exchange that ended with result after attempts attempts, and notes its fault.
  void CountExchange(ResultCode result, const std::string& answer, int attempts);
  // Waits until no byte has come for QuietInterval, or the quiet the port's record asked for when
  // longer (at most twice that in all), dropping what came; ResultCode::Ok, or the code that ended
  // the wait.
  ResultCode SettleLine();
  // The line as this program leaves it, for the port's record.
  LineRecord LeftLine() const;
  // A wait for count bytes (likely: how many are expected in a run, 0 when not known) that ends
  // at the deadline (ms on FClock) at the latest.
  PortResult WaitUntil(std::int64_t deadline, std::size_t count, std::size_t likely = 0);
  // Notes a port failure; ResultCode::Exception.
  ResultCode PortFailed(const PortResult& result);

  int FResponseTimeout = 400;
  std::unique_ptr<SerialPort> FPort;
  ClockFunction FClock;
  std::string FPortName;
  std::string FRxBuffer;
  ExchangeLog FLog;
  bool FEchoSuppression = false;
  // Set when an attempt ran out of time or met bytes it could not have caused; cleared once the
  // line has been quiet.
  bool FLineUnsettled = false;
  std::int64_t FUnsettledAt = 0;
  // The quiet the program that left the line unsettled would have waited for; 0 once settled.
  int FRecordedQuietMs = 0;
  const std::atomic<int>* FStopRequest = nullptr;
  const std::atomic<int>* FStopAlso = nullptr;
  PortResult FPortFailure;
  LineFault FLastFault = LineFault::None;
  AnswerTimes FLastTimes;
  bool StopRequested() const {
    return (FStopRequest && FStopRequest->load() != 0) || (FStopAlso && FStopAlso->load() != 0);
  }
};
