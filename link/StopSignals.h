// SIGINT and SIGTERM taken as a request to stop: the channel ends its exchange, the port is closed.
#pragma once

#include <atomic>

namespace stopsignals {

// Installs the handlers, once per process. The first signal sets Received() and wakes WakeFd();
// a second one ends the process at once, as the signal would have without them.
void Install();
// 0, or the number of the first signal received.
const std::atomic<int>& Received();
// The read end of a pipe written at each signal, for an event loop to watch; -1 where there is
// none (before Install, or on Windows).
int WakeFd();

}  // namespace stopsignals
