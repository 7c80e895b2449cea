// parmit214-cli station: every device of a station file in one run, each in turn on one opening of
// the port, printed as a table or as JSON; the exit status is the worst device's.
#pragma once

#include "session/Session.h"
#include "tools/cli/CliOptions.h"

// Loads opt.Station, runs opt.Action on its devices through session and prints what came of each;
// the exit status.
int RunStation(const Options& opt, Session& session);
