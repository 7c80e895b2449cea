// Exchange log: builds the time-stamped hex lines and hands them to the terminal.
#include "link/ExchangeLog.h"

#include "common/TextUtils.h"

void ExchangeLog::AddLine(const std::string& text) {
  if (FTerminalLines) FTerminalLines->AppendLine(text);
}

void ExchangeLog::LogData(const std::string& data, int direction) {
  AddLine(TimeStamp(LocalTimeNow()) + " " + DirectionMark(direction) + " " + HexDump(data));
}
