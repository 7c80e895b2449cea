// The line monitor: what another master's line carries, heard in pieces, as frames, pairs and
// counts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "fuzz/MonitorFuzz.h"
#include "protocol/LineMonitor.h"
#include "tests/support/CorpusReplay.h"
#include "tests/support/RefFrames.h"

namespace {

// Bytes heard at a moment, in milliseconds from the start.
struct Heard {
  // Listen turns this into microseconds for the monitor's clock, but only its remainder by 1000
  // goes into the time of day: 1500 is heard at 1500000 us and stamped 10:00:00:500.
  int atMs;
  std::string bytes;
};

// A frame in a few words: its kind, address, meaning (UTF-8) and, paired, its times in ms.
std::string Words(const HeardFrame& f) {
  // Indexed by the numeric value of HeardKind, so the order here must follow the enum; a kind
  // added there needs a word here, or the lookup reads past the array.
  static const char* const kKinds[] = {"request", "answer", "bad", "noise", "none"};
  std::string s = std::string(kKinds[static_cast<int>(f.Kind)]) + " " + std::to_string(f.Address);
  if (!f.Meaning.empty()) s += " '" + cp1251::ToUtf8(f.Meaning) + "'";
  // The two numbers are the answer's first and last byte, counted from the request and cut to
  // whole milliseconds: 30000 and 41000 us give "+30/+41". An unpaired frame gets no times, which
  // is how the expected lists tell the two apart.
  if (f.Paired)
    s += " +" + std::to_string(f.BeganUs / 1000) + "/+" + std::to_string(f.EndedUs / 1000);
  return s;
}

// Feeds the script, then lets the line be quiet until finishAtMs and ends listening.
std::vector<HeardFrame> Listen(LineMonitor& monitor, const std::vector<Heard>& script,
                               int finishAtMs) {
  std::vector<HeardFrame> frames;
  const auto add = [&frames](std::vector<HeardFrame> more) {
    frames.insert(frames.end(), more.begin(), more.end());
  };
  for (const Heard& h : script)
    add(monitor.Hear(h.bytes, std::int64_t{1000} * h.atMs, LocalTime{10, 0, 0, h.atMs % 1000}));
  // Finish can still add frames, so its result goes in last. With one request at 0, finishing at
  // 5000 adds the missing answer, while finishing at 300 adds nothing.
  add(monitor.Finish(std::int64_t{1000} * finishAtMs, LocalTime{}));
  return frames;
}

std::vector<std::string> WordsOf(const std::vector<HeardFrame>& frames) {
  std::vector<std::string> out;
  for (const HeardFrame& f : frames) out.push_back(Words(f));
  return out;
}

const std::string kCounters1 = RefFrame("6", 1);
// Data frames carry no address, so the monitor gives an answer the address of the request it is
// paired with. The same bytes are therefore "answer 1", "answer 2" or "answer 200" in the cases
// below, and "answer -1" when no request is waiting.
const std::string kCountersAnswer = DataFrame("00012345670000000150");
const std::string kStatus = RefFrame("]12345000", 0);
const std::string kStatusAnswer = DataFrame("0011");
const std::string kId = RefFrame("W1?", 0);
const std::string kIdAnswer = DataFrame("12345");

// Flips the lowest bit of the last byte, so a frame ending in 54 ends in 55. Length and address
// stay as they were, and the monitor reports a wrong checksum rather than a cut frame. The frame
// must not be empty.
std::string Garbled(std::string frame) {
  frame.back() = static_cast<char>(frame.back() ^ 0x01);
  return frame;
}

}  // namespace

TEST(LineMonitor, linesAsHeard_framesPairsAndMeanings) {
  struct Case {
    const char* name;
    std::vector<Heard> script;
    std::vector<std::string> frames;
  };
  // A good answer ends the exchange, so a second one is unpaired. A bad frame or noise leaves it
  // open for a good answer, but after a bad frame no "none" is told for that request. In the noise
  // case the request comes at 1, so the byte at 5 is +4 and the answer at 100 is +99.
  const Case cases[] = {
      {"requestAndAnswer_paired",
       {{0, kCounters1}, {30, kCountersAnswer}},
       {"request 1 '1: 6'", "answer 1 '00012345670000000150' +30/+30"}},
      {"addressZeroRequests_answeredByDataWithoutAddress",
       {{0, kId}, {5, kIdAnswer}, {100, kStatus}, {120, kStatusAnswer}},
       {"request 0 '0: W1?'", "answer 0 '12345' +5/+5", "request 0 '0: ]12345000'",
        "answer 0 '0011' +20/+20"}},
      {"silentDevice_noAnswerToldAtTheNextRequest",
       {{0, kCounters1}, {400, RefFrame("6", 2)}, {420, kCountersAnswer}},
       {"request 1 '1: 6'", "none 1", "request 2 '2: 6'",
        "answer 2 '00012345670000000150' +20/+20"}},
      {"silentDevice_noAnswerOnceTheWindowHasPassed",
       {{0, kCounters1}},
       {"request 1 '1: 6'", "none 1"}},
      {"garbledAnswer_badAndPaired_noNoAnswer",
       {{0, kCounters1}, {30, Garbled(kCountersAnswer)}, {200, kCounters1}},
       {"request 1 '1: 6'", "bad 1 'неверная контрольная сумма' +30/+30", "request 1 '1: 6'",
        "none 1"}},
      {"partialAnswer_cutByTheNextRequest",
       {{0, kStatus}, {10, kStatusAnswer.substr(0, 6)}, {15, kStatus}, {30, kStatusAnswer}},
       {"request 0 '0: ]12345000'", "bad 0 'ответ неполный' +10/+10", "request 0 '0: ]12345000'",
        "answer 0 '0011' +15/+15"}},
      // A bad frame does not end the request's answer time: a whole answer may still follow.
      {"partialAnswerCutByTheGap_thenAWholeOne",
       {{0, kStatus}, {10, kStatusAnswer.substr(0, 6)}, {100, kStatusAnswer}},
       {"request 0 '0: ]12345000'", "bad 0 'ответ неполный' +10/+10", "answer 0 '0011' +100/+100"}},
      {"shortAnswers_aloneOrAfterDel",
       {{0, RefFrame("O@2", 1)},
        {8, Raw({0x06})},
        {50, RefFrame("O@2", 2)},
        {60, Raw({0x7F, 0x15})},
        {100, RefFrame("O@2", 3)},
        {101, Raw({0x18})}},
       {"request 1 '1: O@2'", "answer 1 'ACK' +8/+8", "request 2 '2: O@2'",
        "answer 2 'NAK' +10/+10", "request 3 '3: O@2'", "answer 3 'CAN' +1/+1"}},
      {"addressesAboveFifteen_byTheirLeadByte",
       {{0, RefFrame("6", 200)}, {3, kCountersAnswer}},
       {"request 200 '200: 6'", "answer 200 '00012345670000000150' +3/+3"}},
      {"bytesBetweenFrames_noise",
       {{0, Raw({0x55, 0x55})}, {1, kCounters1}, {5, Raw({0x55})}, {100, kCountersAnswer}},
       {"noise -1 'байты вне кадра'", "request 1 '1: 6'", "noise 1 'байты вне кадра' +4/+4",
        "answer 1 '00012345670000000150' +99/+99"}},
      {"garbledRequest_badWithItsAddress_endsTheExchangeBefore",
       {{0, kCounters1}, {300, Garbled(RefFrame("6", 2))}},
       {"request 1 '1: 6'", "none 1", "bad 2 'неверная контрольная сумма'"}},
      {"answerAfterTheWindow_unpaired",
       {{0, kCounters1}, {1500, kCountersAnswer}},
       {"request 1 '1: 6'", "none 1", "answer -1 '00012345670000000150'"}},
      {"secondAnswer_unpaired",
       {{0, kCounters1}, {10, kCountersAnswer}, {20, kCountersAnswer}},
       {"request 1 '1: 6'", "answer 1 '00012345670000000150' +10/+10",
        "answer -1 '00012345670000000150'"}},
      {"loneDel_badAndTheFrameAfterIt",
       {{0, kCounters1}, {5, Raw({0x7F})}, {6, kCountersAnswer}},
       {"request 1 '1: 6'", "bad 1 'ответ неполный' +5/+5",
        "answer 1 '00012345670000000150' +6/+6"}},
  };
  // Each case gets a fresh monitor, so no waiting request leaks into the next one. Finishing at
  // 5000 is past the answer time of every script, so a last request left unanswered ends in
  // "none".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineMonitor monitor;
    EXPECT_EQ(WordsOf(Listen(monitor, c.script, 5000)), c.frames);
  }
}

// However the bytes are split as they come, the frames are the same, and each byte is in one.
TEST(LineMonitor, bytesHeardOneByOne_sameFramesAsWhole) {
  // One stretch with good and garbled answers, a stray byte, an address above fifteen and a short
  // answer after DEL, so each way of ending a frame is met at least once.
  const std::string line = kStatus + kStatusAnswer + kCounters1 + Garbled(kCountersAnswer) +
                           Raw({0x55}) + RefFrame("O@2", 200) + Raw({0x7F, 0x06});
  LineMonitor whole;
  const std::vector<HeardFrame> expected = Listen(whole, {{0, line}}, 5000);
  std::vector<Heard> bytes;
  // All pieces share moment 0, so no pause can cut a frame and only the splitting differs. The
  // closing 7F 06 arrives in two calls: the 7F has to be held until the next byte shows what it
  // begins.
  for (std::size_t i = 0; i < line.size(); ++i) bytes.push_back({0, line.substr(i, 1)});
  LineMonitor split;
  const std::vector<HeardFrame> got = Listen(split, bytes, 5000);
  EXPECT_EQ(WordsOf(got), WordsOf(expected));
  std::string joined;
  for (const HeardFrame& f : got) joined += f.Bytes;
  // Equal words could still hide a byte lost or told twice; joining the frames' bytes back into
  // the line rules that out.
  EXPECT_EQ(joined, line);
}

TEST(LineMonitor, times_ofDaySincePreviousAndTheAnswers) {
  LineMonitor monitor;
  const std::vector<HeardFrame> frames = Listen(
      monitor,
      {{100, kCounters1}, {130, kCountersAnswer.substr(0, 20)}, {141, kCountersAnswer.substr(20)}},
      5000);
  ASSERT_EQ(frames.size(), 2u);
  // -1 means that no frame came before; the JSON form writes it as null.
  EXPECT_EQ(frames[0].SincePreviousUs, -1);
  EXPECT_EQ(frames[0].TimeOfDay.Millisecond, 100);
  EXPECT_EQ(frames[1].FirstUs, 130000);
  EXPECT_EQ(frames[1].LastUs, 141000);
  EXPECT_EQ(frames[1].SincePreviousUs, 30000);
  // From the request at 100 the first piece at 130 is 30 ms away and the second at 141 is 41 ms.
  EXPECT_EQ(frames[1].BeganUs, 30000);
  EXPECT_EQ(frames[1].EndedUs, 41000);
  EXPECT_EQ(frames[1].TimeOfDay.Millisecond, 130);  // its first byte's
}

TEST(LineMonitor, counts_perAddressWithAnswerTimes) {
  LineMonitor monitor;
  Listen(monitor,
         {{0, kCounters1},
          {20, kCountersAnswer},
          {100, kCounters1},
          {140, kCountersAnswer},
          {200, RefFrame("6", 2)},
          {220, Garbled(kCountersAnswer)},
          {300, RefFrame("6", 2)},
          {1400, Raw({0x55})}},
         5000);
  MonitorCounts one;
  one.Requests = 2;
  one.Answers = 2;
  // Times are in microseconds. The 20 and 40 ms answers give the 20/30/40 of minimum, mean and
  // maximum in the text below.
  one.AddAnswerTime(20000);
  one.AddAnswerTime(40000);
  // The request at 200 got a garbled answer, counted as bad and not as missing. The one at 300 got
  // nothing before its time ran out, which makes the single NoAnswer.
  MonitorCounts two;
  two.Requests = 2;
  two.NoAnswer = 1;
  two.BadFrames = 1;
  // The stray byte at 1400 comes 1100 ms after the last request, too late to belong to it. It is
  // counted under address -1, and noise counts as a bad frame.
  MonitorCounts none;
  none.BadFrames = 1;
  EXPECT_EQ(monitor.Counts(), (std::map<int, MonitorCounts>{{-1, none}, {1, one}, {2, two}}));
  EXPECT_EQ(cp1251::ToUtf8(MonitorCountsText(1, one)),
            "Адрес 1: запросов 2, ответов 2, нет ответа 0, искаженных 0, время ответа "
            "мин/сред/макс: 20/30/40 мс");
  // With no timed answer the text leaves out the answer times altogether.
  EXPECT_EQ(cp1251::ToUtf8(MonitorCountsText(2, two)),
            "Адрес 2: запросов 2, ответов 0, нет ответа 1, искаженных 1");
  EXPECT_EQ(cp1251::ToUtf8(MonitorCountsText(-1, none)),
            "Вне обмена: запросов 0, ответов 0, нет ответа 0, искаженных 1");
}

// Listening stopped while a request still waits for its answer: a request, and no verdict.
TEST(LineMonitor, finishWithinTheAnswerTime_requestOnly) {
  LineMonitor monitor;
  // The same script finished at 5000 also yields "none 1"; 300 ms is still within the answer time.
  EXPECT_EQ(WordsOf(Listen(monitor, {{0, kCounters1}}, 300)),
            (std::vector<std::string>{"request 1 '1: 6'"}));
  EXPECT_EQ(monitor.Counts().at(1).NoAnswer, 0);
}

TEST(LineMonitor, json_oneObjectPerFrame) {
  LineMonitor monitor;
  const std::vector<HeardFrame> frames =
      Listen(monitor, {{0, kCounters1}, {30, Raw({0x06})}}, 5000);
  ASSERT_EQ(frames.size(), 2u);
  // The text is compared whole, so the order of the keys is fixed too. A request is never paired
  // here, hence the null answer times.
  EXPECT_EQ(WriteJsonCompact(HeardFrameJson(frames[0])),
            R"({"time":"10:00:00:000","kind":"request","hex":"7F 02 21 5E 36 49 03 03 54",)"
            R"("addr":1,"meaning":"1: 6","sincePreviousMs":null,"paired":false,)"
            R"("answerBeganMs":null,"answerEndedMs":null})");
  EXPECT_EQ(WriteJsonCompact(HeardFrameJson(frames[1])),
            R"({"time":"10:00:00:030","kind":"answer","hex":"06","addr":1,"meaning":"ACK",)"
            R"("sincePreviousMs":30,"paired":true,"answerBeganMs":30,"answerEndedMs":30})");
}

// No check is written here: the replay helper is given the corpus and FuzzMonitorOnce, so the
// invariants are to be changed in that function.
TEST(MonitorFuzzCorpus, everySeedKeepsTheInvariants) {
  ExpectEverySeedKeepsTheInvariants(PARMIT_MONITOR_CORPUS, FuzzMonitorOnce);
}
