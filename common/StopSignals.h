// The signals that end a run (SIGINT, SIGTERM; on POSIX also SIGHUP, SIGPIPE, SIGQUIT) taken as a
// request to stop: the exchange under way ends, the port is closed, the program ends its own way.
#pragma once

#include <atomic>

namespace stopsignals {

// Installs the handlers, once per process. The first signal sets Received() and wakes WakeFd();
// a second one ends the process at once, as the signal would have without them. A second SIGPIPE
// does not: every write to a closed pipe raises it again, and the write's own error says the rest.
void Install();
// 0, or the number of the first signal received.
const std::atomic<int>& Received();
// The read end of a pipe written at the first signal, for an event loop to watch; -1 where there
// is none (before Install, or on Windows).
int WakeFd();

}  // namespace stopsignals
