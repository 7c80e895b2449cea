// Exchange log: one time-stamped hex line per request and answer.
#pragma once

#include <string>

// Where log lines go (the terminal window's text); appends one line.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void AppendLine(const std::string& line) = 0;
};

class ExchangeLog {
 public:
  // Not owned; lines are dropped while none is attached.
  void SetTerminalLines(LineSink* lines) { FTerminalLines = lines; }
  LineSink* TerminalLines() const { return FTerminalLines; }

  void AddLine(const std::string& text);
  // direction: 0 sent, 1 received.
  void LogData(const std::string& data, int direction);

 private:
  LineSink* FTerminalLines = nullptr;
};
