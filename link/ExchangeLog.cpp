// Exchange log: builds the time-stamped hex lines and hands them to the terminal.
#include "ExchangeLog.h"

#include "TextUtils.h"

void TLog::AddLine(const std::string& text) {
  if (FTerminalLines) FTerminalLines->AppendLine(text);
}

void TLog::LogData(const std::string& data, int direction) {
  AddLine(TimeStamp(LocalTimeNow()) + " " + DirectionMark(direction) + " " + HexDump(data));
}
