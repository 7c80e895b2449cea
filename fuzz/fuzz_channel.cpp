// libFuzzer entry point of the serial channel.
#include <cstdio>
#include <cstdlib>

#include "fuzz/ChannelFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const char* broken = FuzzChannelOnce(data, size)) {
    std::fprintf(stderr, "broken invariant: %s\n", broken);
    std::abort();
  }
  return 0;
}
