// Exchange log: builds the time-stamped lines and hands them and the counts to the terminal.
#include "link/ExchangeLog.h"

#include <algorithm>

#include "common/Cp1251.h"
#include "common/TextUtils.h"
#include "protocol/FrameText.h"

namespace {

// Windows-1251 has no arrows; these read as one on every terminal.
std::string DataLine(const std::string& data, int direction) {
  std::string line =
      TimeStamp(LocalTimeNow()) + " " + DirectionMark(direction) + " " + HexDump(data);
  // Direction 0 is decoded as a request and any other value as an answer; the arrow on the next
  // line follows the same test, so the two must change together.
  const std::string meaning = direction == 0 ? DescribeRequest(data) : DescribeAnswer(data);
  if (!meaning.empty()) line += (direction == 0 ? "   -> " : "   <- ") + meaning;
  return line;
}

// The frame's line, as LogHeard describes it.
std::string HeardLine(const HeardFrame& f) {
  // The stamp is the frame's own time of day, while DataLine stamps with the moment the line is
  // built: a heard frame may be told some time after it came.
  const std::string stamp = TimeStamp(f.TimeOfDay) + " ";
  // This kind carries no bytes to dump, so it leaves before the gap, mark and hex are built.
  if (f.Kind == HeardKind::NoAnswer)
    return stamp + cp1251::FromUtf8("-- нет ответа на запрос к адресу ") +
           std::to_string(f.Address);
  // Adding 500 before the division rounds to the nearest millisecond: 1499 us gives 1, 1500 us
  // gives 2.
  const auto ms = [](std::int64_t us) { return std::to_string((us + 500) / 1000); };
  // A column of its own, right-aligned, so that the marks and the hex stay in line.
  std::string gap =
      f.SincePreviousUs < 0 ? std::string() : "+" + ms(f.SincePreviousUs) + cp1251::FromUtf8(" мс");
  // Windows-1251 takes one byte per character, so size() is the width on screen: "+12 мс" is 6
  // wide and gets 4 spaces, and an unknown gap becomes 10 spaces. Up to six digits fit; a longer
  // gap pushes the mark to the right.
  if (gap.size() < 10) gap.insert(0, 10 - gap.size(), ' ');
  const bool request = f.Kind == HeardKind::Request;
  const char* mark = request ? ">>" : f.Paired || f.Kind == HeardKind::Answer ? "<<" : "??";
  std::string line = stamp + gap + " " + mark + " " + HexDump(f.Bytes) +
                     (request ? "   -> " : "   <- ") + f.Meaning;
  // BeganUs and EndedUs count from the request only for a paired frame. Each is rounded on its
  // own: 12400 and 15600 us read "+12/+16 мс".
  if (f.Paired)
    line +=
        "   " + AnswerTimesText(AnswerTimes{(f.BeganUs + 500) / 1000, (f.EndedUs + 500) / 1000});
  return line;
}

}  // namespace

std::string AnswerTimesText(const AnswerTimes& times) {
  // Known looks at FirstMs alone, so whoever sets it has to set LastMs too, or the text shows -1
  // for it.
  if (!times.Known()) return std::string();
  return "+" + std::to_string(times.FirstMs) + "/+" + std::to_string(times.LastMs) +
         cp1251::FromUtf8(" мс");
}

// Minimum and maximum start at 0, which is no measured time, so the first answer replaces them
// instead of being compared: min(0, 12) would stay 0 for good. Times 12 and then 30 leave minimum
// 12, maximum 30, sum 42 and count 2. TimedAnswers goes up last because both tests above it need
// the old count.
void ExchangeCounts::AddAnswerTime(std::int64_t ms) {
  AnswerMsMin = TimedAnswers == 0 ? ms : std::min(AnswerMsMin, ms);
  AnswerMsMax = TimedAnswers == 0 ? ms : std::max(AnswerMsMax, ms);
  AnswerMsSum += ms;
  ++TimedAnswers;
}

ExchangeCounts& ExchangeCounts::operator+=(const ExchangeCounts& other) {
  Requests += other.Requests;
  Answers += other.Answers;
  NoAnswer += other.NoAnswer;
  BadAnswers += other.BadAnswers;
  Repeats += other.Repeats;
  // An operand without timed answers holds zeros that would pull the minimum down to 0, so its
  // times are skipped. TimedAnswers is again added last, after the tests that read it.
  if (other.TimedAnswers > 0) {
    AnswerMsMin = TimedAnswers == 0 ? other.AnswerMsMin : std::min(AnswerMsMin, other.AnswerMsMin);
    AnswerMsMax = TimedAnswers == 0 ? other.AnswerMsMax : std::max(AnswerMsMax, other.AnswerMsMax);
    AnswerMsSum += other.AnswerMsSum;
    TimedAnswers += other.TimedAnswers;
  }
  return *this;
}

std::string CountsText(const ExchangeCounts& c) {
  std::string text = cp1251::FromUtf8("Запросов: ") + std::to_string(c.Requests) +
                     cp1251::FromUtf8(", ответов: ") + std::to_string(c.Answers) +
                     cp1251::FromUtf8(", нет ответа: ") + std::to_string(c.NoAnswer) +
                     cp1251::FromUtf8(", некорректных: ") + std::to_string(c.BadAnswers) +
                     cp1251::FromUtf8(", повторов: ") + std::to_string(c.Repeats);
  // The test also keeps the divisor below from being zero. Half the divisor is added for rounding:
  // a sum of 42 over 4 answers gives (42 + 2) / 4 = 11, where plain division would give 10.
  if (c.TimedAnswers > 0) {
    // Rounded to the nearest millisecond, as the times themselves are.
    const std::int64_t average = (c.AnswerMsSum + c.TimedAnswers / 2) / c.TimedAnswers;
    text += cp1251::FromUtf8("; время ответа мин/сред/макс: ") + std::to_string(c.AnswerMsMin) +
            "/" + std::to_string(average) + "/" + std::to_string(c.AnswerMsMax) +
            cp1251::FromUtf8(" мс");
  }
  return text;
}

// The text goes out as it stands, without a time stamp; the Log methods put theirs in before
// calling this.
void ExchangeLog::AddLine(const std::string& text) {
  if (FTerminalLines) FTerminalLines->AppendLine(text);
}

void ExchangeLog::LogData(const std::string& data, int direction) {
  if (!FTerminalLines) return;  // nothing to decode for
  AddLine(DataLine(data, direction));
}

// The times come after the meaning, at the very end of the line. Without a sink it returns before
// the hex and the meaning are built.
void ExchangeLog::LogAnswer(const std::string& data, const AnswerTimes& times) {
  if (!FTerminalLines) return;
  std::string line = DataLine(data, 1);
  if (times.Known()) line += "   " + AnswerTimesText(times);
  AddLine(line);
}

void ExchangeLog::LogEvent(const std::string& text) {
  if (FTerminalLines) AddLine(TimeStamp(LocalTimeNow()) + " -- " + text);
}

void ExchangeLog::LogHeard(const HeardFrame& frame) {
  if (FTerminalLines) AddLine(HeardLine(frame));
}

// These are totals as they stand, which a sink has to put in place of the earlier ones, while
// Count hands over increments to be added.
void ExchangeLog::CountHeard(const std::map<int, MonitorCounts>& counts) {
  if (FTerminalLines) FTerminalLines->MonitorCountsChanged(counts);
}

// The log keeps no sum of its own, so counts given while no sink is attached are lost.
void ExchangeLog::Count(const ExchangeCounts& counts) {
  if (FTerminalLines) FTerminalLines->AddCounts(counts);
}
