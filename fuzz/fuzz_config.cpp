// libFuzzer entry point of the configuration file reader.
#include <cstdio>
#include <cstdlib>

#include "fuzz/ConfigFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const char* broken = FuzzConfigOnce(data, size)) {
    std::fprintf(stderr, "broken invariant: %s\n", broken);
    std::abort();
  }
  return 0;
}
