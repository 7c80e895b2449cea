// The record of a line left unsettled: what one program writes, the next reads; a record cut
// short or from before a restart; a record nobody can keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "link/LineRecordFile.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

TEST(LineRecordFile, whatOneProgramLeaves_theNextReads_untilOneSettlesTheLine) {
  ScratchFolder scratch;
  const std::string folder = Utf8(scratch.Path());
  LineRecordFile first({folder}, "COM5");
  EXPECT_FALSE(first.Read().Unsettled);
  EXPECT_FALSE(first.Kept());
  first.Write(LineRecord{true, 30, 250}, false);
  EXPECT_TRUE(fs::exists(scratch.Path() / "parmit214-late..COM5"));

  const LineRecordFile next({folder}, "COM5");
  const LineRecord line = next.Read();
  EXPECT_TRUE(line.Unsettled);
  EXPECT_GE(line.AgeMs, 30);
  EXPECT_LT(line.AgeMs, 30 + 60000);
  EXPECT_EQ(line.QuietMs, 250);
  EXPECT_TRUE(next.Kept());
  EXPECT_FALSE(LineRecordFile({folder}, "COM6").Read().Unsettled) << "another port's line";

  LineRecordFile settling({folder}, "COM5");
  settling.Read();
  settling.Write(LineRecord{}, false);
  EXPECT_FALSE(fs::exists(scratch.Path() / "parmit214-late..COM5"));
  // Kept as settled where a record must say so.
  settling.Write(LineRecord{}, true);
  EXPECT_FALSE(LineRecordFile({folder}, "COM5").Read().Unsettled);
  EXPECT_TRUE(fs::exists(scratch.Path() / "parmit214-late..COM5"));
}

TEST(LineRecordFile, recordThatSaysNothingSure_isReadForWhatItCanMean) {
  ScratchFolder scratch;
  const std::string folder = Utf8(scratch.Path());
  const std::string future = std::to_string(RecordClockMs() + 3600000);
  struct Case {
    const char* name;
    std::string text;
    bool unsettled;
  };
  const Case cases[] = {
      {"cut short", "unsettled 12", true},
      {"empty", "", true},
      {"not a record", "\x7F\x02 garbage", true},
      {"from before the machine started again", "unsettled " + future + " 400\n", false},
      {"settled", "settled 5\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(scratch.Path() / "parmit214-late..ttyUSB0", std::ios::binary) << c.text;
    const LineRecord line = LineRecordFile({folder}, "ttyUSB0").Read();
    EXPECT_EQ(line.Unsettled, c.unsettled);
    if (c.unsettled) {
      EXPECT_EQ(line.AgeMs, 0);
    }
  }
  // Where no folder can keep a record, nothing can tell that the line is settled.
  EXPECT_TRUE(LineRecordFile({folder + "/missing"}, "ttyUSB0").Read().Unsettled);
}
