// Fuzzing body: the line monitor fed bytes and quiet spells from the input; every byte heard must
// come back in exactly one frame, in order, with times, pairs and counts that agree.
#include "fuzz/MonitorFuzz.h"

#include <map>
#include <string>
#include <vector>

#include "common/JsonValue.h"
#include "common/ResultCodes.h"
#include "fuzz/FuzzInput.h"
#include "protocol/FrameCodec.h"
#include "protocol/FrameText.h"
#include "protocol/LineMonitor.h"

namespace {

// Drives a line monitor with timed events decoded from the fuzz input and returns the first broken
// invariant, or nullptr. FuzzMonitorOnce keeps its own copy of the bytes it feeds in and gathers
// the frames from Hear, Idle and Finish into one list. That list must give the same bytes back,
// then pass CheckFrames for times and pairs, then agree with the monitor's own totals in
// CheckCounts. Times are in microseconds on a simulated clock that starts at 0.
const char* CheckFrames(const std::vector<HeardFrame>& frames, std::int64_t windowUs) {
  std::int64_t previousLast = -1;
  std::map<int, std::int64_t> requests;
  for (const HeardFrame& f : frames) {
    if (f.Kind == HeardKind::NoAnswer) {
      FUZZ_CHECK(f.Bytes.empty() && f.Address >= -1, "a frame of no answer with bytes");
      // operator[] yields 0 for an address without an earlier request, so the check fails as
      // wanted. The map is filled in frame order, so the request must come first.
      FUZZ_CHECK(requests[f.Address] > 0, "no answer to a request never heard");
      continue;
    }
    FUZZ_CHECK(!f.Bytes.empty() && !f.Meaning.empty(), "a frame without bytes or meaning");
    FUZZ_CHECK(f.FirstUs <= f.LastUs, "a frame that ends before it begins");
    FUZZ_CHECK(previousLast < 0 || f.FirstUs >= previousLast, "frames out of order");
    // Measured from the last byte of one frame to the first of the next: a frame ending at 3000
    // and one starting at 8000 give 5000. Frames of no answer were skipped above and do not move
    // previousLast.
    FUZZ_CHECK(f.SincePreviousUs == (previousLast < 0 ? -1 : f.FirstUs - previousLast),
               "the time since the previous frame");
    previousLast = f.LastUs;
    ResultCode code = ResultCode::BadAnswer;
    if (f.Kind == HeardKind::Request) {
      FUZZ_CHECK(RequestValid(f.Bytes) && f.Address == RequestAddress(f.Bytes) && !f.Paired,
                 "a request that is none");
      ++requests[f.Address];
    }
    if (f.Kind == HeardKind::Answer)
      FUZZ_CHECK(CheckAnswer(f.Bytes, code), "an answer that does not check");
    FUZZ_CHECK(!f.Paired || (f.Address >= 0 && f.BeganUs >= 0 && f.BeganUs <= windowUs &&
                             f.BeganUs <= f.EndedUs),
               "a pair outside the answer time");
    FUZZ_CHECK(f.Paired || f.BeganUs == -1, "answer times of an unpaired frame");
    JsonValue back;
    JsonError error;
    FUZZ_CHECK(ParseJson(WriteJsonCompact(HeardFrameJson(f)), back, error),
               "a frame's JSON does not read back");
  }
  return nullptr;
}

// Tallies the frames by kind, noise counting as bad, and compares that with the sum over
// addresses. Negative addresses are exempt from the outcome limit but must have no timed answers.
const char* CheckCounts(const std::vector<HeardFrame>& frames,
                        const std::map<int, MonitorCounts>& counts) {
  MonitorCounts told;
  for (const HeardFrame& f : frames) {
    told.Requests += f.Kind == HeardKind::Request;
    told.Answers += f.Kind == HeardKind::Answer;
    told.NoAnswer += f.Kind == HeardKind::NoAnswer;
    told.BadFrames += f.Kind == HeardKind::Bad || f.Kind == HeardKind::Noise;
  }
  MonitorCounts sum;
  for (const auto& [address, c] : counts) {
    sum.Requests += c.Requests;
    sum.Answers += c.Answers;
    sum.NoAnswer += c.NoAnswer;
    sum.BadFrames += c.BadFrames;
    // Each request has one outcome at most, and every answer to one is timed.
    FUZZ_CHECK(address < 0 || c.Answers + c.NoAnswer <= c.Requests, "outcomes beyond requests");
    FUZZ_CHECK(address < 0 ? c.TimedAnswers == 0 : c.TimedAnswers == c.Answers,
               "answers timed other than paired ones");
    // Multiplying avoids a rounded average: answers of 2000 and 5000 give 4000 <= 7000 <= 10000.
    FUZZ_CHECK(c.TimedAnswers == 0 || (c.AnswerUsMin <= c.AnswerUsMax &&
                                       c.AnswerUsMin * c.TimedAnswers <= c.AnswerUsSum &&
                                       c.AnswerUsSum <= c.AnswerUsMax * c.TimedAnswers),
               "answer times min, average and max");
  }
  FUZZ_CHECK(sum.Requests == told.Requests && sum.Answers == told.Answers &&
                 sum.NoAnswer == told.NoAnswer && sum.BadFrames == told.BadFrames,
             "the counts differ from the frames");
  return nullptr;
}

}  // namespace

const char* FuzzMonitorOnce(const std::uint8_t* data, std::size_t size) {
  FuzzReader in(data, size);
  const int windowMs = in.Byte() * 8;
  const int gapMs = in.Byte();
  LineMonitor monitor(windowMs, gapMs);
  std::vector<HeardFrame> frames;
  const auto add = [&frames](std::vector<HeardFrame> more) {
    frames.insert(frames.end(), more.begin(), more.end());
  };
  std::string heard;
  std::int64_t nowUs = 0;
  while (!in.AtEnd()) {
    const std::uint8_t tag = in.Byte();
    // A tag with 0x80 and delay byte 10 moves the clock by 160000 us, without 0x80 by 10000.
    nowUs += std::int64_t{1000} * in.Byte() * ((tag & 0x80) ? 16 : 1);
    if (tag & 0x40) {
      add(monitor.Idle(nowUs, LocalTime{}));
      continue;
    }
    const std::string bytes = in.Bytes(tag & 0x3F);
    heard += bytes;
    add(monitor.Hear(bytes, nowUs, LocalTime{}));
  }
  // The largest window is 2040 ms and the largest gap 255 ms, so 4 s outlasts both.
  add(monitor.Finish(nowUs + 4000000, LocalTime{}));

  std::string told;
  for (const HeardFrame& f : frames) told += f.Bytes;
  FUZZ_CHECK(told == heard, "the frames do not hold every byte heard, once, in order");
  if (const char* broken = CheckFrames(frames, std::int64_t{1000} * windowMs)) return broken;
  return CheckCounts(frames, monitor.Counts());
}
