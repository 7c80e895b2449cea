// The handlers do no more than a handler may: store a number, write one byte.
#include "common/StopSignals.h"

#include <csignal>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace stopsignals {
namespace {

std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);
int gWakeRead = -1;
#ifndef _WIN32
int gWakeWrite = -1;
// A dropped ssh session, a reader of the output gone, Ctrl+\ end a run as Ctrl+C does.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM};
#endif

extern "C" void OnStopSignal(int sig) {
  int none = 0;
  if (!gReceived.compare_exchange_strong(none, sig)) {
#ifndef _WIN32
    if (sig == SIGPIPE) return;
#endif
    // Asked twice: the program did not stop in time, so the signal does what it does by default.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
#ifndef _WIN32
  if (gWakeWrite >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(gWakeWrite, &byte, 1);
  }
#endif
}

}  // namespace

void Install() {
  static const bool installed = [] {
#ifndef _WIN32
    int fds[2];
    if (pipe(fds) == 0) {
      for (int fd : fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
      gWakeRead = fds[0];
      gWakeWrite = fds[1];
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
#else
    for (int sig : kSignals) std::signal(sig, OnStopSignal);
#endif
    return true;
  }();
  (void)installed;
}

const std::atomic<int>& Received() { return gReceived; }

int WakeFd() { return gWakeRead; }

}  // namespace stopsignals
