// Runs veldo-emu on a pseudo-terminal for a test and reads back what crossed the line.
#include "tests/support/EmuProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the emulator as a child process whose standard output is a pipe: the constructor forks it
// and takes the first line it prints as the terminal's path. A constructor that fails returns
// early with FError set and FSlavePath empty, and the destructor still stops a started child and
// removes the directory. Every wait works against a fixed deadline, so repeated wake-ups do not
// extend it.
int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

EmuProcess::EmuProcess(const std::vector<std::string>& args, const std::string& configJson,
                       int startMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(startMs);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veldo-emu-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern holds the real directory name afterwards.
  if (!mkdtemp(pattern.data())) {
    FError = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  FDir = pattern;
  FTracePath = FDir + "/trace.jsonl";

  std::vector<std::string> argv{PARMIT_EMU_PATH, "--trace", FTracePath};
  if (!configJson.empty()) {
    const std::string config = FDir + "/config.json";
    std::ofstream(config) << configJson;
    argv.insert(argv.end(), {"--config", config});
  }
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The pointers refer into argv's strings, so argv must not change from here on. The array is
  // built before the fork because the child may not allocate.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    FError = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const pid_t parent = getpid();
  FPid = fork();
  if (FPid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // no orphan emulator when a test crashes
    // Had the parent died before prctl took effect, no signal would come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  // With the parent's copy of the write end open, read would not report the end of output when the
  // child dies.
  close(out[1]);
  FOut = out[0];
  if (FPid < 0) {
    FError = std::string("fork: ") + std::strerror(errno);
    return;
  }

  std::string line;
  // The line may arrive in pieces, so chunks are gathered until a newline is seen.
  while (line.find('\n') == std::string::npos) {
    pollfd p{FOut, POLLIN, 0};
    const int left = RemainingMs(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) {
      FError = "veldo-emu did not name its terminal in time";
      return;
    }
    char buf[256];
    const ssize_t n = read(FOut, buf, sizeof buf);
    if (n <= 0) {
      FError = "veldo-emu ended before naming its terminal (see its messages above)";
      return;
    }
    line.append(buf, static_cast<std::size_t>(n));
  }
  FSlavePath = line.substr(0, line.find('\n'));
}

EmuProcess::~EmuProcess() {
  Stop();
  if (!FDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
}

int EmuProcess::Stop() {
  if (FPid <= 0) return -1;
  const pid_t pid = FPid;
  // Cleared first, so a second call, such as the destructor's, returns -1 and does not signal a
  // process number that may be reused.
  FPid = -1;
  // A pidfd becomes readable when the process ends, so the wait needs no polling interval.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && RemainingMs(deadline) > 0) {
    pollfd p{pidfd, POLLIN, 0};
    // Without a pidfd, poll gets no descriptors and merely sleeps up to 5 ms between the waitpid
    // checks.
    poll(pidfd >= 0 ? &p : nullptr, pidfd >= 0 ? 1 : 0,
         std::min(RemainingMs(deadline), pidfd >= 0 ? 10000 : 5));
  }
  if (pidfd >= 0) close(pidfd);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    status = -1;
  }
  if (FOut >= 0) close(FOut);
  FOut = -1;
  // An exit with code 3 gives 3; a child ended by a signal, SIGTERM included, gives -1.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool EmuProcess::WaitForTrace(std::size_t count, int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // inotify wakes us when the emulator writes, so the wait needs no polling interval.
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // The watch is set before the first look at the trace, so a write between that look and poll
  // still wakes the wait.
  if (fd >= 0) inotify_add_watch(fd, FTracePath.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
  bool ok = false;
  for (;;) {
    if (Trace().size() >= count) {
      ok = true;
      break;
    }
    const int left = RemainingMs(deadline);
    if (left == 0) break;
    pollfd p{fd, POLLIN, 0};
    if (fd < 0) {
      poll(nullptr, 0, std::min(left, 10));
    } else if (poll(&p, 1, left) > 0) {
      char buf[4096];
      // Empties the queue, so that the next poll sleeps until a new write; the non-blocking
      // descriptor ends the loop.
      while (read(fd, buf, sizeof buf) > 0) {
      }
    }
  }
  if (fd >= 0) close(fd);
  return ok;
}
