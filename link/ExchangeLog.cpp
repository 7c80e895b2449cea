// Exchange log: builds the time-stamped lines and hands them and the counts to the terminal.
#include "link/ExchangeLog.h"

#include "common/TextUtils.h"
#include "protocol/FrameText.h"

ExchangeCounts& ExchangeCounts::operator+=(const ExchangeCounts& other) {
  Requests += other.Requests;
  Answers += other.Answers;
  NoAnswer += other.NoAnswer;
  BadAnswers += other.BadAnswers;
  Repeats += other.Repeats;
  return *this;
}

void ExchangeLog::AddLine(const std::string& text) {
  if (FTerminalLines) FTerminalLines->AppendLine(text);
}

void ExchangeLog::LogData(const std::string& data, int direction) {
  if (!FTerminalLines) return;  // nothing to decode for
  std::string line =
      TimeStamp(LocalTimeNow()) + " " + DirectionMark(direction) + " " + HexDump(data);
  // Windows-1251 has no arrows; these read as one on every terminal.
  const std::string meaning = direction == 0 ? DescribeRequest(data) : DescribeAnswer(data);
  if (!meaning.empty()) line += (direction == 0 ? "   -> " : "   <- ") + meaning;
  AddLine(line);
}

void ExchangeLog::LogEvent(const std::string& text) {
  if (FTerminalLines) AddLine(TimeStamp(LocalTimeNow()) + " -- " + text);
}

void ExchangeLog::Count(const ExchangeCounts& counts) {
  if (FTerminalLines) FTerminalLines->AddCounts(counts);
}
