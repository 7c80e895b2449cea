// ScratchFolder: a folder of the running test's own under the system's temporary folder, removed
// at the end; portable, for the tests that also run under Wine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

class ScratchFolder {
 public:
  // Named after the test and the process: the suites' tests run side by side.
  ScratchFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const long pid = _getpid();
#else
    const long pid = static_cast<long>(getpid());
#endif
    FPath = std::filesystem::temp_directory_path() /
            ("parmit-" + std::string(test ? test->name() : "test") + "-" + std::to_string(pid));
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};
