// The tool's own time between exchanges, taken from the emulator's trace.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "tests/support/EmuProcess.h"

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value below which pct percent of v lie (the smallest for an empty v: 0).
inline double Percentile(std::vector<double> v, int pct) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() * static_cast<std::size_t>(pct) / 100];
}

// Microseconds from an answer's last byte to the next request's first byte,
// within each read of perRead trace entries (requests and answers); the time
// between two reads is not the tool's exchange path and is left out.
inline std::vector<double> GapsWithinReads(const std::vector<EmuEntry>& trace,
                                           std::size_t perRead) {
  std::vector<double> gaps;
  for (std::size_t start = 0; start + perRead <= trace.size(); start += perRead) {
    for (std::size_t i = start; i + 1 < start + perRead; ++i)
      if (!trace[i].Rx && trace[i + 1].Rx)
        gaps.push_back(static_cast<double>(trace[i + 1].T0 - trace[i].T1));
  }
  return gaps;
}
