// parmit214-cli station: every device of a station file in one run, each in turn on one opening of
// the port, reported as a table or as JSON; the exit status is the worst device's.
#pragma once

#include <string>
#include <vector>

#include "session/Session.h"
#include "tools/cli/CliFailure.h"
#include "tools/cli/CliOptions.h"

// What a station run came to: its report for standard output, its exit status (the worst
// device's), and every failure to tell, one a device (or the one that refused the run), in the
// station file's order.
struct StationRun {
  int Status = 0;
  std::string Out;                   // UTF-8
  std::vector<CliFailure> Failures;  // each with its own status
  bool Stopped = false;              // a signal stopped it
  bool Partly = false;               // a device was left partly written
};

// Loads opt.Station and runs opt.Action on its devices through session; prints nothing.
StationRun RunStation(const Options& opt, Session& session);
