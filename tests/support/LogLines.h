// A line sink that keeps the exchange log's lines, and those lines without their time stamps.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "link/ExchangeLog.h"

struct RecordingSink : LineSink {
  std::vector<std::string> lines;
  ExchangeCounts counts;
  void AppendLine(const std::string& line) override { lines.push_back(line); }
  void AddCounts(const ExchangeCounts& c) override { counts += c; }
};

// The log lines with their time stamps checked and cut off.
inline std::vector<std::string> WithoutTime(const std::vector<std::string>& lines) {
  static const std::regex stamp(R"(^\d\d:\d\d:\d\d:\d\d\d )");
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.empty()) {
      out.push_back(l);
      continue;
    }
    EXPECT_TRUE(std::regex_search(l, stamp)) << l;
    out.push_back(l.substr(13));
  }
  return out;
}

// WithoutTime, and an answer line's times ("   +23/+61 мс") checked and cut off too, for a line
// whose times follow a real clock.
inline std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
  static const std::regex times("   \\+\\d+/\\+\\d+ \xEC\xF1$");  // "мс" in Windows-1251
  std::vector<std::string> out = WithoutTime(lines);
  for (std::string& l : out) {
    std::smatch m;
    if (!std::regex_search(l, m, times)) continue;
    EXPECT_EQ(l.rfind("<< ", 0), 0u) << l;
    l.erase(static_cast<std::size_t>(m.position(0)));
  }
  return out;
}

// The counts without the answer times, for exchanges on a real clock.
inline ExchangeCounts Outcomes(ExchangeCounts c) {
  c.TimedAnswers = c.AnswerMsMin = c.AnswerMsMax = c.AnswerMsSum = 0;
  return c;
}
