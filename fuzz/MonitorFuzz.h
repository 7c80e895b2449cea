// One fuzzing run of the line monitor; shared by the libFuzzer target and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Input layout (a missing byte reads as 0):
//   answer window: byte * 8 ms, byte gap: byte ms,
//   then events until the end, each a tag and a delay after the previous event:
//     tag & 0x3F  n bytes from the input heard (n = 0: nothing, as a read that brought none),
//     tag & 0x40  the line quiet instead (Idle), the bytes count ignored,
//     tag & 0x80  the delay counts in 16 ms steps rather than in milliseconds.
//   Listening ends at the last event's time plus 4 s.
// Returns nullptr, or the first broken invariant.
const char* FuzzMonitorOnce(const std::uint8_t* data, std::size_t size);
