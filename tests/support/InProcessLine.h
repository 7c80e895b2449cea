// veldo-emu's line inside the test's own process: ports that answer through the emulator's own line
// logic (emu::RequestParser, emu::Line, emu::Faults) with no terminal, and a trace of what crossed
// the line as the emulator keeps one. A port finds a line by its name, as one opens a terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "tests/support/EmuEntry.h"
#include "tools/emulator/EmuLine.h"

class InProcessLine {
 public:
  // configJson: the devices as veldo-emu's --config takes them; empty for its default device.
  explicit InProcessLine(emu::Faults faults = {}, const std::string& configJson = {});
  ~InProcessLine();
  InProcessLine(const InProcessLine&) = delete;
  InProcessLine& operator=(const InProcessLine&) = delete;

  // True once the devices are there; otherwise Error() says why the configuration was refused.
  bool Running() const { return FError.empty(); }
  const std::string& Error() const { return FError; }

  // What a port opens to reach this line ("virtual-line-1"): unique in the process.
  const std::string& Name() const;
  // A port that opens any line of the process by its name; another name fails as a missing
  // device does (ENOENT), with the system's words for it.
  static std::unique_ptr<SerialPort> NewPort();

  // Answers go out this long after their request (the emulator's --latency).
  void SetLatency(int ms);
  // The emulator's --latency-for TEXT:N:MS; false when the form is wrong.
  bool AddLatencyRule(const std::string& rule);
  // The emulator's --noise: a junk byte (55) this often from now on, also while a request goes
  // out at the line's speed.
  void SetNoise(int ms);
  // The emulator's --echo: every byte sent comes back, ahead of the answer.
  void SetEcho(bool on);
  // The far end goes away: reads fail as a terminal's do then (EIO), waits end at once.
  void Cut();

  // Requests as they were received; answers once they have gone out.
  std::vector<EmuEntry> Trace() const;
  // Waits up to timeoutMs until the trace holds at least count entries.
  bool WaitForTrace(std::size_t count, int timeoutMs = 5000) const;

  struct State;

 private:
  std::string FError;  // made before the state, which the configuration fills
  std::shared_ptr<State> FState;
};
