// One fuzzing run over the protocol core; shared by the libFuzzer target and the corpus replay
// test.
#pragma once

#include <cstddef>
#include <cstdint>

// Input layout (every field optional; a missing byte reads as 0):
//   command selector, address, list length, flags,
//   [ReadParams only] list codes, and with flag 1 eight signed widths that replace the width table,
//   then the line's answers to consecutive requests, each one slice:
//     0xFF                   the transport fails (ResultCode::WriteError),
//     0x80 | n, n bytes      a valid data frame carrying those n data bytes,
//     n (< 0x80), n bytes    those bytes as they came off the line.
//   When the slices run out the line stays silent.
// Returns nullptr, or the first broken invariant.
const char* FuzzProtocolOnce(const std::uint8_t* data, std::size_t size);
