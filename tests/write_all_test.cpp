// The write loop under the files: every byte out, or the system's number and how much went.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "common/WriteAll.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SmallDisk.h"

namespace fs = std::filesystem;

namespace {

// The file at path opened for writing, or only for reading, as the system hands it out.
struct SystemFile {
  SystemFile(const fs::path& path, bool writable) {
#ifdef _WIN32
    FHandle = CreateFileW(path.wstring().c_str(), writable ? GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ, nullptr, writable ? CREATE_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    FHandle = open(path.c_str(), writable ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, 0644);
#endif
  }
  ~SystemFile() {
#ifdef _WIN32
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
#else
    if (FHandle >= 0) close(FHandle);
#endif
  }
  bool IsOpen() const {
#ifdef _WIN32
    return FHandle != INVALID_HANDLE_VALUE;
#else
    return FHandle >= 0;
#endif
  }
  FileHandle FHandle;
};

}  // namespace

// More than one call of the system takes on Windows (a megabyte at a time), every byte in order.
TEST(WriteAll, bytesBeyondOneCall_allGoOutInOrder) {
  ScratchFolder scratch;
  const fs::path path = scratch.Path() / Path("журнал.txt");
  std::string bytes(3 * (1 << 20) + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  {
    SystemFile file(path, true);
    ASSERT_TRUE(file.IsOpen());
    std::size_t done = 1;
    EXPECT_EQ(WriteAll(file.FHandle, bytes, &done), 0);
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(WriteAll(file.FHandle, "", &done), 0);
    EXPECT_EQ(done, 0u);
  }
  EXPECT_EQ(ReadBytes(path), bytes);
}

// A file the system will not write to: its own number, nothing counted as gone out.
TEST(WriteAll, fileOpenOnlyForReading_givesTheSystemsNumber) {
  ScratchFolder scratch;
  const fs::path path = scratch.Path() / "read-only.txt";
  std::ofstream(path, std::ios::binary) << "old";
  SystemFile file(path, false);
  ASSERT_TRUE(file.IsOpen());
  std::size_t done = 1;
#ifdef _WIN32
  EXPECT_EQ(WriteAll(file.FHandle, "new", &done), ERROR_ACCESS_DENIED);
#else
  EXPECT_EQ(WriteAll(file.FHandle, "new", &done), EBADF);
#endif
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(ReadBytes(path), "old");
}

// The disk fills midway: ENOSPC, and done says exactly what reached the file, for a caller that
// cuts it off again; a device that takes nothing gives the same number with nothing gone out.
TEST(WriteAll, diskFullMidway_givesENOSPC_andWhatWentOut) {
#ifdef __linux__
  {
    SystemFile full("/dev/full", true);
    ASSERT_TRUE(full.IsOpen());
    std::size_t done = 1;
    EXPECT_EQ(WriteAll(full.FHandle, "line\r\n", &done), ENOSPC);
    EXPECT_EQ(done, 0u);
  }
#endif
  SmallDisk disk(8);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(disk.Fill(1));
  const std::string path = disk.File("record.txt");
  {
    SystemFile file(path, true);
    ASSERT_TRUE(file.IsOpen());
    std::size_t done = 0;
    EXPECT_EQ(WriteAll(file.FHandle, std::string(3 * SmallDisk::kPage, 'r'), &done), ENOSPC);
    EXPECT_EQ(done, static_cast<std::size_t>(SmallDisk::kPage));
  }
  EXPECT_EQ(ReadBytes(path), std::string(SmallDisk::kPage, 'r'));
}
