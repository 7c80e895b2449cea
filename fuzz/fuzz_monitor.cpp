// libFuzzer entry point of the line monitor.
#include <cstdio>
#include <cstdlib>

#include "fuzz/MonitorFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const char* broken = FuzzMonitorOnce(data, size)) {
    std::fprintf(stderr, "broken invariant: %s\n", broken);
    std::abort();
  }
  return 0;
}
