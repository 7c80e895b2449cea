// The log's fan-out: every reader gets every line in order; readers come and go across threads and
// are never called once they have left.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "session/LogFanOut.h"
#include "session/Session.h"
#include "tests/support/InProcessLine.h"
#include "tests/support/LogLines.h"

TEST(LogFanOut, everyReaderGetsTheExchangesLines_untilItLeaves) {
  InProcessLine line;
  Session session(InProcessLine::NewPort());
  session.GetChannel().SetPortName(line.Name());
  RecordingSink terminal;
  RecordingSink file;
  const LogFanOut::Subscription t = session.Log().Subscribe(terminal);
  const LogFanOut::Subscription f = session.Log().Subscribe(file);
  EXPECT_EQ(session.Log().Readers(), 2u);

  ASSERT_EQ(session.ReadId().Code, ResultCode::Ok);
  EXPECT_EQ(terminal.lines, file.lines);
  EXPECT_EQ(WithoutTime(terminal.lines).at(1), ">> 7F 02 57 28 31 4E 3F 40 03 03 5A   -> 0: W1?");
  EXPECT_EQ(terminal.counts.Requests, 3);
  EXPECT_EQ(file.counts.Answers, 3);

  session.Log().Unsubscribe(f);
  const std::size_t kept = file.lines.size();
  ASSERT_EQ(session.ReadId().Code, ResultCode::Ok);
  EXPECT_EQ(file.lines.size(), kept);
  EXPECT_EQ(terminal.lines.size(), 2 * kept);
  session.Log().Unsubscribe(t);
  session.Log().Unsubscribe(t);  // once is enough
  EXPECT_EQ(session.Log().Readers(), 0u);
}

namespace {

// A reader that notes a call it should never get: one after it left.
struct LeavingReader : LineSink {
  std::atomic<bool> Left{false};
  std::atomic<int> Late{0};
  std::atomic<int> Lines{0};
  std::string Last;
  bool InOrder = true;
  void AppendLine(const std::string& line) override {
    if (Left.load()) ++Late;
    if (!Last.empty() && line <= Last) InOrder = false;
    Last = line;
    ++Lines;
  }
};

}  // namespace

// One thread logs numbered lines while others subscribe and leave again: no reader is called after
// Unsubscribe returns, and each sees its lines in order.
TEST(LogFanOut, readersComingAndGoingAcrossThreads_areNeverCalledAfterLeaving) {
  LogFanOut log;
  std::atomic<bool> logging{true};
  std::thread logger([&] {
    for (int i = 0; logging.load(); ++i) {
      char line[16];
      std::snprintf(line, sizeof line, "%010d", i);
      log.AppendLine(line);
    }
  });
  std::vector<std::thread> visitors;
  std::atomic<int> late{0};
  std::atomic<int> outOfOrder{0};
  std::atomic<int> heard{0};
  for (int v = 0; v < 4; ++v) {
    visitors.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        LeavingReader reader;
        const LogFanOut::Subscription s = log.Subscribe(reader);
        while (reader.Lines.load() < 3) std::this_thread::yield();
        log.Unsubscribe(s);
        reader.Left.store(true);
        late += reader.Late.load();
        outOfOrder += reader.InOrder ? 0 : 1;
        heard += reader.Lines.load();
      }
    });
  }
  for (std::thread& t : visitors) t.join();
  logging.store(false);
  logger.join();
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_GE(heard.load(), 4 * 200 * 3);
  EXPECT_EQ(log.Readers(), 0u);
}

// A reader may leave from within its own call; the readers after it still get the line.
TEST(LogFanOut, aReaderLeavingInItsOwnCall_getsNoMore_andTheOthersStillDo) {
  LogFanOut log;
  struct Quitter : LineSink {
    LogFanOut* Log = nullptr;
    LogFanOut::Subscription Self = 0;
    int Calls = 0;
    void AppendLine(const std::string&) override {
      ++Calls;
      Log->Unsubscribe(Self);
    }
  } quitter;
  RecordingSink after;
  quitter.Log = &log;
  quitter.Self = log.Subscribe(quitter);
  log.Subscribe(after);
  log.AppendLine("one");
  log.AppendLine("two");
  EXPECT_EQ(quitter.Calls, 1);
  EXPECT_EQ(after.lines, (std::vector<std::string>{"one", "two"}));
}
