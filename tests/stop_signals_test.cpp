// The stop signals, each in a process of its own: the handlers are installed once per process,
// and a second signal ends it.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/StopSignals.h"

namespace {

// Exits with a number naming the first check that failed; says so once the first signal has asked
// it to stop, and the second should end it.
void StopThenDefault(int sig) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action would leave a core behind
  stopsignals::Install();
  raise(sig);
  if (stopsignals::Received() != sig) _exit(10);
  pollfd woken{stopsignals::WakeFd(), POLLIN, 0};
  if (poll(&woken, 1, 0) != 1) _exit(11);
  std::fprintf(stderr, "asked to stop by %d\n", sig);
  raise(sig);
  _exit(12);
}

void ClosedPipeThenInterrupt() {
  stopsignals::Install();
  raise(SIGPIPE);
  raise(SIGPIPE);
  int fds[2];
  if (pipe(fds) != 0) _exit(20);
  close(fds[0]);
  // A write to the closed pipe raises SIGPIPE once more and fails; the program goes on.
  if (write(fds[1], "x", 1) != -1 || errno != EPIPE) _exit(21);
  if (stopsignals::Received() != SIGPIPE) _exit(22);
  raise(SIGINT);  // the operator asks after all
  _exit(23);
}

}  // namespace

TEST(StopSignalsDeathTest, theFirstSignalAsksToStop_aSecondEndsTheProcessAsItWould) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    EXPECT_EXIT(StopThenDefault(sig), testing::KilledBySignal(sig),
                "asked to stop by " + std::to_string(sig))
        << strsignal(sig);
}

TEST(StopSignalsDeathTest, aClosedPipeAsksToStopOnce_andItsEchoesEndNothing) {
  EXPECT_EXIT(ClosedPipeThenInterrupt(), testing::KilledBySignal(SIGINT), "");
}
