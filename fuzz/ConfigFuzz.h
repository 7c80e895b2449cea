// One fuzzing run over the configuration and station file readers; shared by the libFuzzer target
// and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// The input is a configuration file's text, or a station file's. Returns nullptr, or the first
// broken invariant.
const char* FuzzConfigOnce(const std::uint8_t* data, std::size_t size);
