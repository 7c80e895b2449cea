// A log file that takes whole lines only: a line goes out whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class LineAppender {
 public:
  LineAppender() = default;
  ~LineAppender();
  LineAppender(const LineAppender&) = delete;
  LineAppender& operator=(const LineAppender&) = delete;

  // Opens path (UTF-8) to append to, made when missing; false with the system's reason and its
  // number (SystemErrorText) when it cannot be. An appender already open is closed first.
  bool Open(const std::string& path, std::string& error);
  void Close();
  bool IsOpen() const;
  // The file last opened ("" before any).
  const std::string& Path() const { return FPath; }

  // Appends one line (line holds its own line break) and hands it to the system, so that the
  // line outlives the program. When the system takes only a part of it (a full disk) or refuses
  // it, the file is cut back to where it ended before, the appender closes, and false comes with
  // the system's reason: a log keeps whole lines only, and names the reason once. False with no
  // reason when the appender is not open.
  bool Append(std::string_view line, std::string& error);

 private:
#ifdef _WIN32
  void* FHandle = nullptr;
#else
  int FFd = -1;
#endif
  std::string FPath;
};
