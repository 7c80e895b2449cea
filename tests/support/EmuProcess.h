// Runs veldo-emu on a pseudo-terminal for a test and reads back what crossed the line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/EmuEntry.h"

class EmuProcess {
 public:
  // Starts the emulator with args (see veldo-emu --help) plus a trace file, and
  // waits up to startMs for it to name its terminal. A non-empty configJson is
  // written to a file and passed as --config. The emulator ends with the thread
  // that started it, so that a crashed test leaves none behind.
  explicit EmuProcess(const std::vector<std::string>& args = {}, const std::string& configJson = {},
                      int startMs = 10000);
  ~EmuProcess();  // stops the emulator, removes the temporary directory
  EmuProcess(const EmuProcess&) = delete;
  EmuProcess& operator=(const EmuProcess&) = delete;

  // True once the emulator is up; otherwise Error() says why.
  bool Running() const { return FPid > 0 && !FSlavePath.empty(); }
  const std::string& Error() const { return FError; }
  // The terminal to open as the serial port.
  const std::string& SlavePath() const { return FSlavePath; }
  // A temporary directory that lives as long as this object.
  const std::string& Dir() const { return FDir; }

  // The trace as written so far.
  std::vector<EmuEntry> Trace() const;
  // Waits up to timeoutMs until the trace holds at least count entries.
  bool WaitForTrace(std::size_t count, int timeoutMs = 5000) const;

  // SIGTERM, then waits; returns the exit status, or -1 when it had to be killed or was not
  // running.
  int Stop();

 private:
  pid_t FPid = -1;
  int FOut = -1;
  std::string FDir;
  std::string FTracePath;
  std::string FSlavePath;
  std::string FError;
};
