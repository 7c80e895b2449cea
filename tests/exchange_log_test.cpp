// Exchange log: line layout and where the lines go.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "common/TextUtils.h"
#include "link/ExchangeLog.h"
#include "tests/support/LogLines.h"

namespace {

// Checks the text an ExchangeLog hands to its sink and the counts it passes on. The cases attach a
// sink through SetTerminalLines, make the calls and compare what was recorded. Attaching has to
// come first, since a line logged before that is lost. The clock's part of a line is matched by
// pattern or bracketed between two readings, while heard frames carry a time of their own and can
// be compared whole. The log's text is Windows-1251, so Russian expectations are converted one way
// or the other.
const std::regex kStamp(R"(^\d\d:\d\d:\d\d:\d\d\d )");

}  // namespace

TEST(Log, addLine_passesTextUnchanged_emptyGivesEmptyLine) {
  RecordingSink sink;
  ExchangeLog log;
  log.SetTerminalLines(&sink);
  log.AddLine("");
  log.AddLine("\xCF\xF0\xE8\xE2\xE5\xF2");  // Windows-1251 bytes stay as they are
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"", "\xCF\xF0\xE8\xE2\xE5\xF2"}));
}

TEST(Log, beforeAttaching_linesAreDroppedNotKept) {
  ExchangeLog log;
  log.AddLine("lost");
  log.LogData("\x06", 1);
  RecordingSink sink;
  log.SetTerminalLines(&sink);
  log.AddLine("kept");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"kept"}));
}

// Direction 0 gives the mark >> and the arrow ->, direction 1 gives << and <-. The meaning follows
// the hex after three blanks; with no bytes both are absent.
TEST(Log, logData_timeMarkAndHexOfEveryByte) {
  std::string allBytes;
  std::string allHex;
  for (int b = 0; b < 256; ++b) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    // The blank goes before a byte, not after it, so the dump of 256 bytes is 256 * 3 - 1 = 767
    // characters with none trailing.
    if (b > 0) allHex += ' ';
    allHex += hex;
    allBytes += static_cast<char>(b);
  }
  // The five-byte case states its length because it starts with a zero byte; a plain literal would
  // end there and give an empty string.
  const struct {
    std::string data;
    int direction;
    std::string tail;
  } cases[] = {
      // The hex, then what the frame means (the decoding itself is the frame codec's test's).
      {"\x7F\x02\x21\x5E\x4E\x31\x40\x3F\x03\x03\x6C", 0,
       ">> 7F 02 21 5E 4E 31 40 3F 03 03 6C   -> 1: N@"},
      {"\x06", 1, "<< 06   <- ACK"},
      {"", 1, "<< "},  // no bytes: the mark and one blank
      {std::string("\x00\x1F\x7F\x80\xFF", 5), 1,
       "<< 00 1F 7F 80 FF   <- " + cp1251::FromUtf8("ответ неполный")},
      {allBytes, 0, ">> " + allHex + "   -> " + cp1251::FromUtf8("некорректный запрос")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail.substr(0, 20));
    RecordingSink sink;
    ExchangeLog log;
    log.SetTerminalLines(&sink);
    // Fixed-width fields make string order the same as time order, so two readings can bracket the
    // log's own. Across midnight the first is the larger, as 23:59:59:999 against 00:00:00:001,
    // and the bracket proves nothing.
    const std::string before = TimeStamp(LocalTimeNow());
    log.LogData(c.data, c.direction);
    const std::string after = TimeStamp(LocalTimeNow());
    ASSERT_EQ(sink.lines.size(), 1u);
    const std::string& line = sink.lines[0];
    ASSERT_TRUE(std::regex_search(line, kStamp)) << line;
    // The stamp is 12 characters and a blank, so the rest starts at 13.
    EXPECT_EQ(line.substr(13), c.tail);
    const std::string stamp = line.substr(0, 12);
    if (before <= after) {  // not across midnight
      EXPECT_LE(before, stamp);
      EXPECT_LE(stamp, after);
    }
  }
}

TEST(Log, eventsAndCounts_reachTheSink) {
  struct Sink : RecordingSink {
    ExchangeCounts counts;
    // Adds up what arrives instead of keeping the last, so the final check shows that both Count
    // calls came through.
    void AddCounts(const ExchangeCounts& c) override { counts += c; }
  } sink;
  ExchangeLog log;
  log.LogEvent("lost");  // nothing attached yet
  log.SetTerminalLines(&sink);
  log.LogEvent(cp1251::FromUtf8("повтор запроса"));
  log.Count({1, 1, 0, 0, 2});
  log.Count({1, 0, 1, 0, 0});
  // One line after an event and two Count calls: counts go to AddCounts and write no text.
  ASSERT_EQ(sink.lines.size(), 1u);
  ASSERT_TRUE(std::regex_search(sink.lines[0], kStamp)) << sink.lines[0];
  EXPECT_EQ(sink.lines[0].substr(13), "-- " + cp1251::FromUtf8("повтор запроса"));
  EXPECT_EQ(sink.counts, (ExchangeCounts{2, 1, 1, 0, 2}));
}

TEST(Log, timeStamp_padsEveryFieldWithLeadingZeros) {
  EXPECT_EQ(TimeStamp({9, 5, 3, 7}), "09:05:03:007");
  EXPECT_EQ(TimeStamp({23, 59, 59, 999}), "23:59:59:999");
  EXPECT_EQ(TimeStamp({0, 0, 0, 0}), "00:00:00:000");
}

// A heard frame's line: the time of day of its first byte, the gap since the frame before in a
// column of its own, the mark, the hex, the meaning and a paired frame's times.
TEST(Log, heardFrames_linesInTheTerminalsForm) {
  // A since of -1 leaves the gap's column blank. The column takes 12 characters with its blanks,
  // whether it holds +1 or +1235, so the marks line up.
  const auto frame = [](HeardKind kind, const std::string& bytes, std::int64_t since,
                        const std::string& meaning) {
    HeardFrame f;
    f.Kind = kind;
    f.Bytes = bytes;
    f.SincePreviousUs = since;
    f.TimeOfDay = {18, 0, 59, 32};
    f.Meaning = cp1251::FromUtf8(meaning);
    return f;
  };
  // Microseconds are rounded to the nearest millisecond: 23400 prints as 23, 23600 as 24, and the
  // noise case's 1234567 as 1235.
  HeardFrame answer = frame(HeardKind::Answer, "\x06", 23400, "ACK");
  answer.Paired = true;
  answer.Address = 1;
  answer.BeganUs = 23400;
  answer.EndedUs = 23600;
  HeardFrame garbled = frame(HeardKind::Bad, "\x7F\x46", 1000, "некорректный ответ");
  // A spoilt answer that is paired gets its times too; the noise case, not marked as paired here,
  // ends after its meaning.
  garbled.Paired = true;
  garbled.BeganUs = garbled.EndedUs = 1000;
  HeardFrame none = frame(HeardKind::NoAnswer, "", -1, "");
  none.Address = 7;
  const struct {
    HeardFrame frame;
    std::string line;  // UTF-8
  } cases[] = {
      {frame(HeardKind::Request, "\x7F\x02\x21\x5E\x36\x49\x03\x03\x54", -1, "1: 6"),
       "18:00:59:032            >> 7F 02 21 5E 36 49 03 03 54   -> 1: 6"},
      {answer, "18:00:59:032     +23 мс << 06   <- ACK   +23/+24 мс"},
      {garbled, "18:00:59:032      +1 мс << 7F 46   <- некорректный ответ   +1/+1 мс"},
      {frame(HeardKind::Noise, "\x55", 1234567, "байты вне кадра"),
       "18:00:59:032   +1235 мс ?? 55   <- байты вне кадра"},
      {none, "18:00:59:032 -- нет ответа на запрос к адресу 7"},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    ExchangeLog log;
    log.SetTerminalLines(&sink);
    log.LogHeard(c.frame);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(cp1251::ToUtf8(sink.lines[0]), c.line);
  }
}

// The counts line: the outcomes, then the answers' times once one was timed; counts from several
// commands merge their times.
TEST(Log, countsText_answerTimesMergedAcrossCommands) {
  // The five numbers are requests, answers, missing answers, bad answers and repeats, in the order
  // CountsText prints them.
  ExchangeCounts first{3, 2, 1, 0, 1};
  first.AddAnswerTime(40);
  first.AddAnswerTime(20);
  EXPECT_EQ(cp1251::ToUtf8(CountsText(ExchangeCounts{1, 0, 1, 0, 0})),
            "Запросов: 1, ответов: 0, нет ответа: 1, некорректных: 0, повторов: 0");
  ExchangeCounts total;
  total += first;
  ExchangeCounts second{1, 1, 0, 0, 0};
  second.AddAnswerTime(5);
  total += second;
  total += ExchangeCounts{1, 0, 0, 1, 2};  // no time: min stays
  // The mean is taken over the three timed answers: (40 + 20 + 5) / 3 = 21.67, printed as 22.
  // Averaging the two commands' means, 30 and 5, would give 17.5, so a merge cannot work from
  // means alone.
  EXPECT_EQ(total.AnswerMsMin, 5);
  EXPECT_EQ(total.AnswerMsMax, 40);
  EXPECT_EQ(cp1251::ToUtf8(CountsText(total)),
            "Запросов: 5, ответов: 3, нет ответа: 1, некорректных: 1, повторов: 3; время ответа "
            "мин/сред/макс: 5/22/40 мс");
}

TEST(Log, answerLine_endsWithItsTimesWhenKnown) {
  RecordingSink sink;
  ExchangeLog log;
  log.SetTerminalLines(&sink);
  // These times are already milliseconds, unlike a heard frame's BeganUs and EndedUs. A default
  // AnswerTimes prints none.
  log.LogAnswer("\x06", AnswerTimes{23, 61});
  log.LogAnswer("", AnswerTimes{});
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(cp1251::ToUtf8(sink.lines[0].substr(13)), "<< 06   <- ACK   +23/+61 мс");
  EXPECT_EQ(sink.lines[1].substr(13), "<< ");
}
