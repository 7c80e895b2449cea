// Exchange log: one time-stamped hex line per request and answer with what it means, a line for
// each thing that happened between them, and the exchanges counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "protocol/LineMonitor.h"

// When an answer came, in milliseconds from the end of its request: its first and its last byte.
struct AnswerTimes {
  std::int64_t FirstMs = -1;
  std::int64_t LastMs = -1;
  bool Known() const { return FirstMs >= 0; }
  bool operator==(const AnswerTimes&) const = default;
};

// "+23/+61 мс" (Windows-1251), "" when not known.
std::string AnswerTimesText(const AnswerTimes& times);

// How the exchanges went: each exchange counts one request and one outcome (an answer, none, or
// bytes that make no answer); each attempt after the first counts a repeat. The answer time is
// the wait for an answer to begin (what the answer timeout has to cover), over the answers
// counted with a time.
struct ExchangeCounts {
  std::int64_t Requests = 0;
  std::int64_t Answers = 0;
  std::int64_t NoAnswer = 0;
  std::int64_t BadAnswers = 0;
  std::int64_t Repeats = 0;
  std::int64_t TimedAnswers = 0;
  std::int64_t AnswerMsMin = 0;
  std::int64_t AnswerMsMax = 0;
  std::int64_t AnswerMsSum = 0;

  // Adds one answer's time.
  void AddAnswerTime(std::int64_t ms);
  ExchangeCounts& operator+=(const ExchangeCounts& other);
  bool operator==(const ExchangeCounts&) const = default;
};

// "Запросов: 22, ответов: 21, нет ответа: 1, некорректных: 0, повторов: 1", then, once an answer
// was timed, "; время ответа мин/сред/макс: 12/15/30 мс" (Windows-1251).
std::string CountsText(const ExchangeCounts& counts);

// Where log lines go (the terminal window's text); appends one line.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void AppendLine(const std::string& line) = 0;
  // The counts of exchanges that ended since the last call; a sink that shows none ignores them.
  virtual void AddCounts(const ExchangeCounts& counts) { (void)counts; }
  // The line monitor's counts per address as they stand now; a sink that shows none ignores them.
  virtual void MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) { (void)counts; }
};

class ExchangeLog {
 public:
  // Not owned; lines are dropped while none is attached.
  void SetTerminalLines(LineSink* lines) { FTerminalLines = lines; }
  LineSink* TerminalLines() const { return FTerminalLines; }

  void AddLine(const std::string& text);
  // direction: 0 sent, 1 received. The line ends with what the bytes mean as a request or an
  // answer; an empty answer has no such part.
  void LogData(const std::string& data, int direction);
  // An answer's line as LogData makes it, followed by its times when they are known.
  void LogAnswer(const std::string& data, const AnswerTimes& times);
  // A line of its own for what happened between frames: "HH:MM:SS:mmm -- text" (text in
  // Windows-1251).
  void LogEvent(const std::string& text);
  void Count(const ExchangeCounts& counts);
  // A frame heard on a line another master drives, in the same form: its time of day, the time
  // since the frame before, the mark (">>" a request, "<<" an answer or what came in a request's
  // answer time, "??" what belongs to no exchange), the hex and the meaning, and for a paired
  // frame its times after the request. An unanswered request is told as "-- нет ответа на
  // запрос к адресу N".
  void LogHeard(const HeardFrame& frame);
  // The monitor's counts, to the sink.
  void CountHeard(const std::map<int, MonitorCounts>& counts);

 private:
  LineSink* FTerminalLines = nullptr;
};
