// The line monitor: bytes framed as the protocol frames them, answers paired, counts kept.
#include "protocol/LineMonitor.h"

#include <algorithm>
#include <utility>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "protocol/FrameCodec.h"
#include "protocol/FrameText.h"

namespace {

// Longer than any frame of the protocol: what grows beyond it is no frame.
constexpr std::size_t kMaxFrameBytes = 1024;
// A run of noise is told in pieces of this many bytes at most.
constexpr std::size_t kMaxNoiseBytes = 256;

bool IsShort(unsigned char b) { return b == kAck || b == kNak || b == kCan; }
bool IsAddressChar(unsigned char b) { return b >= 0x21 && b <= 0x2F; }
bool IsLead(unsigned char b) { return b >= 0x07 && b <= 0x16; }

unsigned char At(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// A frame with an address field is a request: answers carry none, and their data begin with a
// digit or a parameter's code character, never with 21 to 2F.
bool Addressed(const std::string& frame) {
  return frame.size() >= 3 && (IsLead(At(frame, 1)) || IsAddressChar(At(frame, 2)));
}

// The requests to address 0: "W1?" and "]" with the ID's digits and a number (8 or 13 digits).
// Any other frame without an address, heard while a request waits, is its answer.
bool AddressZeroCommand(const std::string& frame) {
  std::string text;
  for (std::size_t i = 2; i + 3 < frame.size(); i += 2) text += frame[i];
  if (text == "W1?") return true;
  const std::string digits = text.empty() || text[0] != ']' ? std::string() : text.substr(1);
  return (digits.size() == 8 || digits.size() == 13) &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t RoundedMs(std::int64_t us) { return (us + 500) / 1000; }

JsonValue MsOrNull(std::int64_t us) {
  return us < 0 ? JsonValue() : JsonValue::Number(RoundedMs(us));
}

JsonValue Flag(bool on) {
  JsonValue value;
  value.Kind = JsonKind::Bool;
  value.Text = on ? "true" : "false";
  return value;
}

}  // namespace

void MonitorCounts::AddAnswerTime(std::int64_t us) {
  AnswerUsMin = TimedAnswers == 0 ? us : std::min(AnswerUsMin, us);
  AnswerUsMax = TimedAnswers == 0 ? us : std::max(AnswerUsMax, us);
  AnswerUsSum += us;
  ++TimedAnswers;
}

LineMonitor::LineMonitor(int answerWindowMs, int byteGapMs)
    : FWindowUs(std::int64_t{1000} * std::max(answerWindowMs, 0)),
      FGapUs(std::int64_t{1000} * std::max(byteGapMs, 0)) {}

std::vector<HeardFrame> LineMonitor::Take() { return std::exchange(FOut, {}); }

bool LineMonitor::InAnswerTime(std::int64_t atUs) const {
  return FPending.Active && !FPending.Answered && atUs - FPending.LastUs <= FWindowUs;
}

void LineMonitor::Begin(Run& run, std::int64_t atUs, const LocalTime& timeOfDay) {
  run.Bytes.clear();
  run.FirstUs = run.LastUs = atUs;
  run.TimeOfDay = timeOfDay;
  run.ForPending = InAnswerTime(atUs);
}

std::vector<HeardFrame> LineMonitor::Hear(const std::string& bytes, std::int64_t atUs,
                                          const LocalTime& timeOfDay) {
  CutStale(atUs);
  Expire(atUs, timeOfDay);
  for (const char c : bytes) Feed(static_cast<unsigned char>(c), atUs, timeOfDay);
  return Take();
}

std::vector<HeardFrame> LineMonitor::Idle(std::int64_t nowUs, const LocalTime& timeOfDay) {
  CutStale(nowUs);
  Expire(nowUs, timeOfDay);
  return Take();
}

std::vector<HeardFrame> LineMonitor::Finish(std::int64_t nowUs, const LocalTime& timeOfDay) {
  CutStale(nowUs);
  if (FState != State::Idle) Cut();
  EmitNoise();
  Expire(nowUs, timeOfDay);
  return Take();
}

void LineMonitor::CutStale(std::int64_t nowUs) {
  if (FState != State::Idle && nowUs - FFrame.LastUs > FGapUs) Cut();
  if (!FNoise.Bytes.empty() && nowUs - FNoise.LastUs > FGapUs) EmitNoise();
}

void LineMonitor::Expire(std::int64_t nowUs, const LocalTime& timeOfDay) {
  // An answer that began in time still counts, however long it takes.
  const bool answerUnderWay =
      (FState != State::Idle && FFrame.ForPending) || (!FNoise.Bytes.empty() && FNoise.ForPending);
  if (FPending.Active && !answerUnderWay && nowUs - FPending.LastUs > FWindowUs)
    Conclude(nowUs, timeOfDay);
}

void LineMonitor::Conclude(std::int64_t atUs, const LocalTime& timeOfDay) {
  if (!FPending.Active) return;
  if (!FPending.Answered && !FPending.SawBad) {
    ++FCounts[FPending.Address].NoAnswer;
    HeardFrame none;
    none.Kind = HeardKind::NoAnswer;
    none.FirstUs = none.LastUs = atUs;
    none.TimeOfDay = timeOfDay;
    none.Address = FPending.Address;
    FOut.push_back(std::move(none));
  }
  FPending = Pending();
}

void LineMonitor::Feed(unsigned char b, std::int64_t atUs, const LocalTime& timeOfDay) {
  if (FState == State::Idle) {
    if (b == kDel || IsShort(b)) {
      EmitNoise();
      Begin(FFrame, atUs, timeOfDay);
      FFrame.Bytes += static_cast<char>(b);
      if (b == kDel) {
        FState = State::Lead;
      } else {
        Complete();
      }
      return;
    }
    if (FNoise.Bytes.empty()) Begin(FNoise, atUs, timeOfDay);
    FNoise.Bytes += static_cast<char>(b);
    FNoise.LastUs = atUs;
    if (FNoise.Bytes.size() >= kMaxNoiseBytes) EmitNoise();
    return;
  }
  const bool interrupts =
      b == kDel &&
      !((FState == State::AddrCompl || FState == State::DataCompl) && Complement(FLast) == kDel) &&
      FState != State::Sum;
  if (interrupts) {
    Break(b, atUs, timeOfDay);
    return;
  }
  FFrame.Bytes += static_cast<char>(b);
  FFrame.LastUs = atUs;
  Step(b);
  if (FState != State::Idle && FFrame.Bytes.size() > kMaxFrameBytes) Cut();
}

void LineMonitor::Step(unsigned char b) {
  switch (FState) {
    case State::Idle:
      break;
    case State::Lead:
      if (IsShort(b)) {
        Complete();
      } else if (b == kStx) {
        FState = State::AfterStx;
      } else if (IsLead(b)) {
        FState = State::AddrChar;
      } else {
        Cut();
      }
      break;
    case State::AfterStx:
      FLast = b;
      FState = b == kEtx ? State::Etx2 : IsAddressChar(b) ? State::AddrCompl : State::DataCompl;
      break;
    case State::AddrChar:
      FLast = b;
      if (IsAddressChar(b))
        FState = State::AddrCompl;
      else
        Cut();
      break;
    case State::AddrCompl:
    case State::DataCompl:
      // A wrong complement is judged with the whole frame.
      FState = State::Data;
      break;
    case State::Data:
      FLast = b;
      FState = b == kEtx ? State::Etx2 : State::DataCompl;
      break;
    case State::Etx2:
      if (b == kEtx)
        FState = State::Sum;
      else
        Cut();
      break;
    case State::Sum:
      Complete();
      break;
  }
}

void LineMonitor::Break(unsigned char b, std::int64_t atUs, const LocalTime& timeOfDay) {
  Cut();
  Feed(b, atUs, timeOfDay);
}

void LineMonitor::Complete() {
  FState = State::Idle;
  const std::string& bytes = FFrame.Bytes;
  const bool shortAnswer = bytes.size() <= 2 && IsShort(At(bytes, bytes.size() - 1));
  // A frame without an address that is none of the requests to address 0 is an answer, the
  // request's before it when it began in that one's answer time.
  const bool request = !shortAnswer && (Addressed(bytes) || AddressZeroCommand(bytes));
  if (!request) {
    ResultCode code = ResultCode::BadAnswer;
    if (!CheckAnswer(bytes, code)) {
      EmitBad(FFrame, false);
      return;
    }
    HeardFrame frame;
    frame.Kind = HeardKind::Answer;
    frame.Meaning = DescribeAnswer(bytes);
    Emit(std::move(frame), FFrame, true);
    return;
  }
  // A request, garbled or not, ends the exchange before it: the master has moved on.
  Conclude(FFrame.FirstUs, FFrame.TimeOfDay);
  if (!RequestValid(bytes)) {
    EmitBad(FFrame, true);
    return;
  }
  Conclude(FFrame.FirstUs, FFrame.TimeOfDay);
  HeardFrame frame;
  frame.Kind = HeardKind::Request;
  frame.Address = RequestAddress(bytes);
  frame.Meaning = DescribeRequest(bytes);
  ++FCounts[frame.Address].Requests;
  FPending = Pending{true, frame.Address, FFrame.LastUs, false, false};
  Emit(std::move(frame), FFrame, false);
}

void LineMonitor::EmitBad(const Run& run, bool asRequest) {
  if (run.Bytes.empty()) return;
  HeardFrame frame;
  frame.Kind = HeardKind::Bad;
  frame.Meaning = asRequest ? DescribeRequest(run.Bytes) : DescribeAnswer(run.Bytes);
  if (asRequest) frame.Address = RequestAddress(run.Bytes);
  Emit(std::move(frame), run, !asRequest);
}

void LineMonitor::Cut() {
  EmitBad(FFrame, Addressed(FFrame.Bytes));
  FState = State::Idle;
}

void LineMonitor::EmitNoise() {
  if (FNoise.Bytes.empty()) return;
  HeardFrame frame;
  frame.Kind = HeardKind::Noise;
  frame.Meaning = cp1251::FromUtf8("байты вне кадра");
  Emit(std::move(frame), FNoise, true);
  FNoise.Bytes.clear();
}

void LineMonitor::Emit(HeardFrame frame, const Run& run, bool mayPair) {
  frame.Bytes = run.Bytes;
  frame.FirstUs = run.FirstUs;
  frame.LastUs = run.LastUs;
  frame.TimeOfDay = run.TimeOfDay;
  frame.SincePreviousUs = FPreviousLastUs < 0 ? -1 : run.FirstUs - FPreviousLastUs;
  FPreviousLastUs = run.LastUs;
  if (mayPair && run.ForPending && FPending.Active) {
    frame.Paired = true;
    frame.Address = FPending.Address;
    frame.BeganUs = run.FirstUs - FPending.LastUs;
    frame.EndedUs = run.LastUs - FPending.LastUs;
  }
  MonitorCounts& counts = FCounts[frame.Address];
  if (frame.Kind == HeardKind::Answer) {
    ++counts.Answers;
    if (frame.Paired) {
      counts.AddAnswerTime(frame.BeganUs);
      FPending.Answered = true;
    }
  } else if (frame.Kind == HeardKind::Bad || frame.Kind == HeardKind::Noise) {
    ++counts.BadFrames;
    if (frame.Paired) FPending.SawBad = true;
  }
  FOut.push_back(std::move(frame));
}

std::string MonitorCountsText(int address, const MonitorCounts& c) {
  std::string text = address < 0 ? cp1251::FromUtf8("Вне обмена")
                                 : cp1251::FromUtf8("Адрес ") + std::to_string(address);
  text += cp1251::FromUtf8(": запросов ") + std::to_string(c.Requests) +
          cp1251::FromUtf8(", ответов ") + std::to_string(c.Answers) +
          cp1251::FromUtf8(", нет ответа ") + std::to_string(c.NoAnswer) +
          cp1251::FromUtf8(", искаженных ") + std::to_string(c.BadFrames);
  if (c.TimedAnswers > 0) {
    const std::int64_t average = (c.AnswerUsSum + c.TimedAnswers / 2) / c.TimedAnswers;
    text += cp1251::FromUtf8(", время ответа мин/сред/макс: ") +
            std::to_string(RoundedMs(c.AnswerUsMin)) + "/" + std::to_string(RoundedMs(average)) +
            "/" + std::to_string(RoundedMs(c.AnswerUsMax)) + cp1251::FromUtf8(" мс");
  }
  return text;
}

JsonValue HeardFrameJson(const HeardFrame& f) {
  static const char* const kKinds[] = {"request", "answer", "bad", "noise", "none"};
  JsonValue json = JsonValue::Object();
  json.Set("time", JsonValue::String(TimeStamp(f.TimeOfDay)));
  json.Set("kind", JsonValue::String(kKinds[static_cast<int>(f.Kind)]));
  json.Set("hex", JsonValue::String(HexDump(f.Bytes)));
  json.Set("addr", f.Address < 0 ? JsonValue() : JsonValue::Number(f.Address));
  json.Set("meaning", JsonValue::String(cp1251::ToUtf8(f.Meaning)));
  json.Set("sincePreviousMs", MsOrNull(f.SincePreviousUs));
  json.Set("paired", Flag(f.Paired));
  json.Set("answerBeganMs", f.Paired ? MsOrNull(f.BeganUs) : JsonValue());
  json.Set("answerEndedMs", f.Paired ? MsOrNull(f.EndedUs) : JsonValue());
  return json;
}
