// The monitor of a line another master drives: the bytes heard, in both directions, turned into
// frames by the protocol's own framing, each answer paired with the request before it, counted per
// address. Bytes and times in, frames out: no I/O, no clock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/JsonValue.h"
#include "common/LocalTime.h"

enum class HeardKind {
  Request,   // a request frame that passes the protocol's checks
  Answer,    // a short answer (ACK, NAK, CAN, alone or after DEL) or an answer frame that checks
  Bad,       // a frame that fails its checks, or one cut off
  Noise,     // bytes that fit no frame
  NoAnswer,  // no bytes: the request before went unanswered
};

// One frame as heard. Times are microseconds on the clock of the bytes given to the monitor.
struct HeardFrame {
  HeardKind Kind = HeardKind::Noise;
  std::string Bytes;
  std::int64_t FirstUs = 0;  // its first byte heard; for NoAnswer, when that became known
  std::int64_t LastUs = 0;
  std::int64_t SincePreviousUs = -1;  // from the last byte of the frame before; -1 for the first
  LocalTime TimeOfDay;                // of its first byte
  // A request's address; for an answer, a bad frame or noise that came in the answer time of a
  // request (Paired), that request's; for a bad frame that names one, its own; -1 otherwise.
  int Address = -1;
  std::string Meaning;  // as the terminal decodes it (Windows-1251); "" for NoAnswer
  bool Paired = false;
  std::int64_t BeganUs = -1;  // a paired frame's first and last byte after its request's last
  std::int64_t EndedUs = -1;
};

// Per address (-1: frames that belong to none): requests, their answers, the requests no answer
// followed, bad frames and noise in their answer time, and the time to an answer's first byte.
struct MonitorCounts {
  std::int64_t Requests = 0;
  std::int64_t Answers = 0;
  std::int64_t NoAnswer = 0;
  std::int64_t BadFrames = 0;
  std::int64_t TimedAnswers = 0;
  std::int64_t AnswerUsMin = 0;
  std::int64_t AnswerUsMax = 0;
  std::int64_t AnswerUsSum = 0;

  void AddAnswerTime(std::int64_t us);
  bool operator==(const MonitorCounts&) const = default;
};

class LineMonitor {
 public:
  // A frame that begins within answerWindowMs of a request's last byte may be its answer; after
  // that the request had none. Bytes of one frame come no further apart than byteGapMs.
  static constexpr int kAnswerWindowMs = 1000;
  static constexpr int kByteGapMs = 50;
  explicit LineMonitor(int answerWindowMs = kAnswerWindowMs, int byteGapMs = kByteGapMs);

  // Bytes heard at atUs (not before the last call's time), at timeOfDay; the frames they end.
  std::vector<HeardFrame> Hear(const std::string& bytes, std::int64_t atUs,
                               const LocalTime& timeOfDay);
  // Nothing heard until nowUs: a frame whose bytes stopped longer ago than the gap is cut off, a
  // request unanswered longer than the window had no answer.
  std::vector<HeardFrame> Idle(std::int64_t nowUs, const LocalTime& timeOfDay);
  // Listening ends: what is under way ends as Idle would end it, and a frame still open is cut.
  // A request whose answer time has not run out is counted as a request only.
  std::vector<HeardFrame> Finish(std::int64_t nowUs, const LocalTime& timeOfDay);

  const std::map<int, MonitorCounts>& Counts() const { return FCounts; }

 private:
  enum class State { Idle, Lead, AfterStx, AddrChar, AddrCompl, Data, DataCompl, Etx2, Sum };
  struct Pending {
    bool Active = false;
    int Address = -1;
    std::int64_t LastUs = 0;
    bool Answered = false;
    bool SawBad = false;
  };
  struct Run {  // bytes being gathered into one frame, or a run of noise
    std::string Bytes;
    std::int64_t FirstUs = 0;
    std::int64_t LastUs = 0;
    LocalTime TimeOfDay;
    bool ForPending = false;  // began within the answer time of the pending request
  };

  void Feed(unsigned char b, std::int64_t atUs, const LocalTime& timeOfDay);
  void Step(unsigned char b);
  void Begin(Run& run, std::int64_t atUs, const LocalTime& timeOfDay);
  // A byte that cannot continue the frame: a DEL opens the next one, anything else ends this one.
  void Break(unsigned char b, std::int64_t atUs, const LocalTime& timeOfDay);
  void Complete();
  // Ends the frame under way as a bad one: a request's when it has an address field.
  void Cut();
  void EmitBad(const Run& run, bool asRequest);
  void EmitNoise();
  // mayPair: the frame may be the pending request's answer (not a request itself).
  void Emit(HeardFrame frame, const Run& run, bool mayPair);
  // The pending request's outcome, when it had none: NoAnswer, told at atUs.
  void Conclude(std::int64_t atUs, const LocalTime& timeOfDay);
  void Expire(std::int64_t nowUs, const LocalTime& timeOfDay);
  void CutStale(std::int64_t nowUs);
  bool InAnswerTime(std::int64_t atUs) const;
  std::vector<HeardFrame> Take();

  const std::int64_t FWindowUs;
  const std::int64_t FGapUs;
  State FState = State::Idle;
  unsigned char FLast = 0;  // the byte whose complement comes next
  Run FFrame;
  Run FNoise;
  Pending FPending;
  std::int64_t FPreviousLastUs = -1;
  std::map<int, MonitorCounts> FCounts;
  std::vector<HeardFrame> FOut;
};

// "Адрес 1: запросов 10, ответов 9, нет ответа 1, искаженных 0, время ответа мин/сред/макс:
// 12/15/30 мс" (Windows-1251); the address -1 is "Вне обмена"; the times once an answer was timed.
std::string MonitorCountsText(int address, const MonitorCounts& counts);

// One frame as a JSON object: its time of day, kind ("request", "answer", "bad", "noise", "none"),
// hex, address, meaning (UTF-8), the time since the previous frame and a paired frame's times in
// milliseconds, null where they do not apply.
JsonValue HeardFrameJson(const HeardFrame& frame);
