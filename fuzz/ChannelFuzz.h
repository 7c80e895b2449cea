// One fuzzing run of the serial channel; shared by the libFuzzer target and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Input layout (a missing byte reads as 0):
//   flags: 1 echo suppression on, 2 the log's line number `throw at` throws, 4 a stop is
//          requested once the clock reaches `stop at`,
//   timeout: (byte - 16) * 4 ms, so -64 .. 956,
//   throw at,
//   [flag 4 only] stop at: byte * 4 ms,
//   request length n (0..63), then n request bytes,
//   then up to three attempt scripts, one per write, each:
//     a header: 1 the purge fails, 2 the write fails, 4 the write is one byte short,
//               8 the read numbered by the next byte (from 1, in this attempt) fails,
//     events until 0xFF or the end, each a tag and a delay in ms after the previous event:
//       0x00 | n  n bytes from the input arrive,
//       0x40 | n  the next n bytes of the request arrive (the line's echo),
//       0x80 set  those bytes came in while the request was still being sent (no delay).
//   Bytes are due on one timeline: what the next attempt's purge finds not yet arrived still comes.
// Returns nullptr, or the first broken invariant.
const char* FuzzChannelOnce(const std::uint8_t* data, std::size_t size);
