// A log file that takes whole lines only: after what it held, and on a disk that fills up.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/LineAppender.h"
#include "common/SystemError.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SmallDisk.h"

namespace fs = std::filesystem;

TEST(LineAppender, linesFollowWhatTheFileHeld_andAMissingFolderIsRefused) {
  ScratchFolder scratch;
  const fs::path& folder = scratch.Path();
  const fs::path path = folder / Path("обмен.txt");
  std::ofstream(path, std::ios::binary) << "old\r\n";
  LineAppender log;
  std::string error;
  ASSERT_TRUE(log.Open(Utf8(path), error)) << error;
  EXPECT_TRUE(log.Append("one\r\n", error)) << error;
  EXPECT_TRUE(log.Append("\r\n", error)) << error;
  // Handed to the system at once: read while the file is still open, as after a crash.
  EXPECT_EQ(ReadBytes(path), "old\r\none\r\n\r\n");
  log.Close();
  EXPECT_FALSE(log.Append("closed\r\n", error));
  EXPECT_TRUE(error.empty());

#ifdef _WIN32
  const int kNoFolder = 3;  // ERROR_PATH_NOT_FOUND
#else
  const int kNoFolder = ENOENT;
#endif
  EXPECT_FALSE(log.Open(Utf8(folder / "missing" / "log.txt"), error));
  EXPECT_EQ(error, SystemErrorText(kNoFolder));
  EXPECT_FALSE(log.IsOpen());
}

// The disk fills while a line is being written: the part that went out is cut off again, the
// reason is told once, and what the file held before stays as it was.
TEST(LineAppender, fullDisk_cutsBackToTheLastWholeLine_andSaysWhyOnce) {
  SmallDisk disk(8);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = disk.File("exchange.txt");
  LineAppender log;
  std::string error;
  ASSERT_TRUE(log.Open(path, error)) << error;
  ASSERT_TRUE(log.Append("18:00:58:829 >> 7F 02\r\n", error)) << error;
  ASSERT_TRUE(disk.Fill());
  // The file's last page still has room for a short line, not for a long one.
  EXPECT_TRUE(log.Append("18:00:58:930 << 06\r\n", error)) << error;
  const std::string before = ReadBytes(path);
  const std::string longLine = std::string(2 * SmallDisk::kPage, 'x') + "\r\n";
  EXPECT_FALSE(log.Append(longLine, error));
  EXPECT_EQ(error, SystemErrorText(ENOSPC));
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(before, "18:00:58:829 >> 7F 02\r\n18:00:58:930 << 06\r\n");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(log.Append("18:00:59:000 >> 7F\r\n", error));
  EXPECT_TRUE(error.empty()) << "the reason is told once";
}

TEST(LineAppender, deviceThatTakesNothing_refusesTheLineWithTheSystemsReason) {
#ifdef __linux__
  LineAppender log;
  std::string error;
  ASSERT_TRUE(log.Open("/dev/full", error)) << error;
  EXPECT_FALSE(log.Append("line\r\n", error));
  EXPECT_EQ(error, SystemErrorText(ENOSPC));
#else
  GTEST_SKIP() << "/dev/full is Linux's";
#endif
}
