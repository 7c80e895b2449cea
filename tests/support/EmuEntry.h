// One line of the emulator's trace: a request its devices received or an answer they sent.
#pragma once

#include <cstdint>
#include <string>

// Also what an InProcessLine keeps.
struct EmuEntry {
  std::int64_t T0 = 0;  // first byte, microseconds of CLOCK_MONOTONIC (std::chrono::steady_clock)
  std::int64_t T1 = 0;  // last byte
  bool Rx = false;      // true: a request the device received; false: an answer it sent
  std::string Bytes;    // exactly as on the line
  std::string Text;     // command text of a request, data text of an answer
  int Addr = 0;         // the request's address (for an answer: the request it answers)
  std::string Kind;     // rx: "request" or "bad"; tx: "data", "ack", "nak", "can", "collision"
  std::string Fault;    // tx: "", "garble" or "partial"
  bool Polled = false;  // rx: a request the emulator sent itself (--master-poll)
};
