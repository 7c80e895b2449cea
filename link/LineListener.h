// A port used only to listen to a line another master drives: opened with the line's settings,
// never written to, and never purged, its bytes handed to a LineMonitor with the time they came.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "protocol/LineMonitor.h"

// Microseconds of a clock that neither wraps nor jumps with the wall time.
using MicrosecondClock = std::function<std::int64_t()>;
std::int64_t SteadyClockUs();

class LineListener {
 public:
  // The listener owns its port (not null). Tests give a clock of their own.
  explicit LineListener(std::unique_ptr<SerialPort> port, MicrosecondClock clock = SteadyClockUs);
  // Listens on a port another owns (a session's channel's), closed when not in use; the port
  // outlives the listener.
  explicit LineListener(SerialPort& port, MicrosecondClock clock = SteadyClockUs);
  ~LineListener();
  LineListener(const LineListener&) = delete;
  LineListener& operator=(const LineListener&) = delete;

  // Opens name; on failure error holds the operator's message (Windows-1251), as a channel's.
  bool Open(const std::string& name, std::string& error);
  void Close();
  bool IsOpen() const;

  // The longest single wait, so that a stop is seen soon.
  static constexpr int kMaxWaitMs = 50;
  // Waits at most waitMs (within kMaxWaitMs) for bytes and hands what came, or the quiet, to
  // monitor; the frames that ends are appended to frames. Not ok when the port failed.
  PortResult Listen(LineMonitor& monitor, int waitMs, std::vector<HeardFrame>& frames);
  // Listening ends: what the monitor still holds is told.
  void Finish(LineMonitor& monitor, std::vector<HeardFrame>& frames);

  // The operator's message for the last failure of Open or Listen (Windows-1251); "" when none.
  std::string FailureText() const;
  const PortResult& PortFailure() const { return FPortFailure; }

 private:
  std::unique_ptr<SerialPort> FOwned;
  SerialPort* FPort;
  MicrosecondClock FClock;
  std::string FPortName;
  PortResult FPortFailure;
};
