// What the fuzzing bodies share: the input read as a stream of fields, and the invariant check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#define FUZZ_CHECK(cond, what) \
  do {                         \
    if (!(cond)) return what;  \
  } while (0)

// A missing byte reads as 0, missing bytes as nothing.
class FuzzReader {
 public:
  FuzzReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  bool AtEnd() const { return FPos >= FSize; }
  std::uint8_t Byte() { return AtEnd() ? 0 : FData[FPos++]; }
  std::string Bytes(std::size_t n) {
    n = std::min(n, FSize - FPos);
    std::string s(reinterpret_cast<const char*>(FData + FPos), n);
    FPos += n;
    return s;
  }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};
