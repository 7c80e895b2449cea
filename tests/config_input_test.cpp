// Configuration files read for a front end: the size limit while reading, the system's reasons, a
// FIFO nobody writes ended by a stop, the file's name in the messages as it was given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "model/Device.h"
#include "session/ConfigInput.h"

namespace {

// As UTF-8, the form the front ends give; the system's own form differs on Windows.
std::filesystem::path Native(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string TempPath(const std::string& name) {
  const std::u8string path =
      (std::filesystem::temp_directory_path() / Native("parmit-config-input-" + name)).u8string();
  return std::string(reinterpret_cast<const char*>(path.data()), path.size());
}

std::string WriteFile(const std::string& name, const std::string& content) {
  const std::string path = TempPath(name);
  std::ofstream(Native(path), std::ios::binary) << content;
  return path;
}

}  // namespace

TEST(ConfigInput, sizeLimit_isCheckedWhileReading) {
  const std::string atLimit = WriteFile("at-limit", std::string(kMaxConfigFileSize, ' '));
  const ConfigInput whole = ReadConfigInput(atLimit);
  EXPECT_TRUE(whole.Ok()) << whole.Error;
  EXPECT_EQ(whole.Text.size(), kMaxConfigFileSize);

  const std::string over = WriteFile("over", std::string(kMaxConfigFileSize + 1, ' '));
  const ConfigInput refused = ReadConfigInput(over);
  EXPECT_EQ(refused.Error, "Файл \"" + over + "\" слишком велик (больше 1048576 байт)");
  EXPECT_TRUE(refused.Text.empty());
  std::remove(atLimit.c_str());
  std::remove(over.c_str());

#ifndef _WIN32
  EXPECT_NE(ReadConfigInput("/dev/zero").Error.find("слишком велик"), std::string::npos);
#endif
  EXPECT_EQ(ReadConfigInput("/nonexistent/c.json").Error,
            "Не удается открыть файл \"/nonexistent/c.json\": No such file or directory");
}

// The checks' messages name the file as given: letters Windows-1251 lacks stay, control bytes are
// escaped.
TEST(ConfigInput, load_checksTheFile_andNamesItAsGiven) {
  Device dev(nullptr);
  const std::string good = WriteFile("good.json", R"({"hoses": [{"addr": 1, "mode": 1},
                                                    {"addr": 2, "mode": 0}]})");
  const ConfigInput loaded = LoadConfigInput(good, dev.Params());
  EXPECT_TRUE(loaded.Ok()) << loaded.Error;
  EXPECT_EQ(loaded.Config.Hoses[1].Mode, 0);

#ifdef _WIN32
  // A control byte is no part of a name there.
  const std::string bad = WriteFile("日本 конфиг.json", "{");
  const std::string shown = bad;
#else
  const std::string bad = WriteFile("日本\x1b.json", "{");
  const std::string shown = TempPath("日本\\x1B.json");
#endif
  const ConfigInput refused = LoadConfigInput(bad, dev.Params());
  EXPECT_EQ(refused.Error.rfind("Ошибка в файле \"" + shown + "\": ", 0), 0u) << refused.Error;
  std::filesystem::remove(Native(good));
  std::filesystem::remove(Native(bad));
}

#ifndef _WIN32
// Nobody ever writes the FIFO: the read waits for no writer, and a stop ends it.
TEST(ConfigInput, fifoNobodyWrites_endsWithTheStop) {
  const std::string fifo = TempPath("fifo");
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<int> stop{0};
  // Whether the stop comes before the read waits or while it does, it ends the read.
  std::thread stopper([&stop] { stop.store(2); });
  const auto start = std::chrono::steady_clock::now();
  const ConfigInput input = ReadConfigInput(fifo, &stop);
  stopper.join();
  EXPECT_TRUE(input.Stopped);
  EXPECT_FALSE(input.Ok());
  EXPECT_EQ(input.Error, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::remove(fifo.c_str());
}
#endif
