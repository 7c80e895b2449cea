// Exchange log: one time-stamped hex line per request and answer.
#pragma once

#include <string>

// Where log lines go (the terminal window's text); appends one line.
class ILineSink {
 public:
  virtual ~ILineSink() = default;
  virtual void AppendLine(const std::string& line) = 0;
};

class TLog {
 public:
  // Not owned; lines are dropped while none is attached.
  void SetTerminalLines(ILineSink* lines) { FTerminalLines = lines; }
  ILineSink* TerminalLines() const { return FTerminalLines; }

  void AddLine(const std::string& text);
  // direction: 0 sent, 1 received.
  void LogData(const std::string& data, int direction);

 private:
  ILineSink* FTerminalLines = nullptr;
};
