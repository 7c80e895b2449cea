// Files written whole or not at all: on a real tmpfs filled to the brim, in a removed folder, over
// a folder; what a replaced file keeps.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/AtomicFile.h"
#include "common/SystemError.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SmallDisk.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(Utf8(entry.path().filename()));
  return names;
}

}  // namespace

// Whatever byte the disk runs out at, the good backup stays as it was, nothing is left beside it,
// and the system's reason is given.
TEST(AtomicFile, fullDisk_leavesTheOldFileWhole_withTheSystemsReason) {
  const std::string backup = "{\"id\": 12345, \"version\": \"1.23\"}\n";
  const std::string bigger(5 * SmallDisk::kPage + 100, 'n');
  for (const int freePages : {0, 1, 3}) {
    SCOPED_TRACE(freePages);
    SmallDisk disk(16);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.File("12345.json");
    Put(path, backup);
    ASSERT_TRUE(disk.Fill(freePages));
    std::string error;
    EXPECT_FALSE(WriteAtomicFile(path, bigger, error));
    EXPECT_EQ(error, SystemErrorText(ENOSPC));
    EXPECT_EQ(error, std::string(std::strerror(ENOSPC)) + " (28)");
    EXPECT_EQ(ReadBytes(path), backup);
    EXPECT_EQ(Names(disk.Path()), (std::set<std::string>{"12345.json", "filler"}));
    EXPECT_EQ(disk.FreeBytes(), freePages * SmallDisk::kPage) << "the temporary's pages stay taken";
  }
}

TEST(AtomicFile, folderGoneOrAFolderInTheWay_failsWithTheSystemsReason) {
  ScratchFolder scratch;
  const fs::path gone = scratch.Path() / "gone";
  fs::create_directory(gone);
  fs::remove(gone);
  const fs::path inTheWay = scratch.Path() / "conf.json";
  fs::create_directory(inTheWay);
  struct Case {
    const char* name;
    fs::path path;
    int error;
  };
#ifdef _WIN32
  const int kGone = 3, kInTheWay = 5;  // ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED
#else
  const int kGone = ENOENT, kInTheWay = EISDIR;
#endif
  const Case cases[] = {
      {"a removed folder", gone / "conf.json", kGone},
      {"a folder where the file should be", inTheWay, kInTheWay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(WriteAtomicFile(Utf8(c.path), "{}", error));
    EXPECT_EQ(error, SystemErrorText(c.error));
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"conf.json"}) << "nothing left beside";
    EXPECT_TRUE(fs::is_directory(inTheWay));
  }
}

// A backup its owner made read-only is not replaced behind the owner's back.
TEST(AtomicFile, fileTheUserMayNotWrite_staysAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "the POSIX permissions of another user";
#else
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (root may write it)";
  ScratchFolder scratch;
  const fs::path path = scratch.Path() / "12345.json";
  Put(path, "backup");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chown(scratch.Path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(seteuid(65534), 0);
  std::string error;
  const bool written = WriteAtomicFile(Utf8(path), "new", error);
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, SystemErrorText(EACCES));
  EXPECT_EQ(ReadBytes(path), "backup");
  EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"12345.json"});
#endif
}

TEST(AtomicFile, replacedFile_hasTheNewBytesAndTheOldPermissions) {
  ScratchFolder scratch;
  const fs::path path = scratch.Path() / Path("конфиг.json");
  Put(path, std::string(3000, 'o'));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(WriteAtomicFile(Utf8(path), "new\r\n", error)) << error;
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_TRUE(error.empty());
#ifndef _WIN32
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A link stays a link; the file it leads to is the one replaced.
  const fs::path link = scratch.Path() / "latest.json";
  fs::create_symlink(path.filename(), link);
  ASSERT_TRUE(WriteAtomicFile(Utf8(link), "newer", error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(path), "newer");
#endif
  EXPECT_EQ(Names(scratch.Path()).count("конфиг.json"), 1u);
}
