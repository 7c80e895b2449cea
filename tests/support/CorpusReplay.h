// Replays every seed of a fuzzing corpus through its fuzzing body, so ctest checks the seeds.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Reads each directory entry whole, as raw bytes, and hands it to the body, which returns null
// when its invariants hold or a message to print. A failed seed is reported with its path and the
// loop goes on to the next.
inline void ExpectEverySeedKeepsTheInvariants(const char* dir,
                                              const char* (*body)(const std::uint8_t*,
                                                                  std::size_t)) {
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* broken = body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(broken == nullptr) << entry.path() << ": " << broken;
    ++seeds;
  }
  // Without this check an empty directory would pass with nothing replayed.
  EXPECT_GT(seeds, 0u) << "no seeds in " << dir;
}
