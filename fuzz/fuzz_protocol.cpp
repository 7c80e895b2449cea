// libFuzzer entry point of the protocol core.
#include <cstdio>
#include <cstdlib>

#include "fuzz/ProtocolFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const char* broken = FuzzProtocolOnce(data, size)) {
    std::fprintf(stderr, "broken invariant: %s\n", broken);
    std::abort();
  }
  return 0;
}
