// SerialPort on termios and poll; the numbers in its results are errno as the system set it.
#include "link/PosixSerialPort.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "common/Cp1251.h"
#include "common/TextUtils.h"

namespace {

static_assert(line::kBaudRate == 4800 && line::kDataBits == 7 && line::kParity &&
              line::kStopBits == 2);
constexpr speed_t kSpeed = B4800;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int RemainingMs(long long deadlineMs) {
  return static_cast<int>(std::clamp<long long>(deadlineMs - NowMs(), 0, INT_MAX));
}

// Where a port is found by its name: a path as it stands, a bare name under /dev.
std::string SystemLocation(const std::string& name) {
  if (name.rfind('/', 0) == 0 || name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0) return name;
  return "/dev/" + name;
}

// A pseudo-terminal (an emulator or a test peer) refuses 7 bits, parity and the modem lines, yet
// carries the bytes; such refusals must not stop the tool. So does a port without modem lines.
bool IsPseudoTerminal(int fd) {
  char path[256] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof(path) - 1);
  if (n > 0 && std::string(path, static_cast<std::size_t>(n)).rfind("/dev/pts/", 0) == 0)
    return true;
  int lines = 0;
  return ioctl(fd, TIOCMGET, &lines) == -1 && errno == ENOTTY;
}

// Serial ports are locked by a file in /var/lock named after the device, as UUCP, minicom and
// Qt do: "LCK.." and the path below /dev with "/" as "_".
constexpr const char* kLockFolder = "/var/lock";

std::string LockName(const std::string& devicePath) {
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

std::string LockPath(const std::string& devicePath) {
  return std::string(kLockFolder) + "/LCK.." + LockName(devicePath);
}

// Where the record of a line left unsettled is kept: beside the locks, or, for a user who may
// not write there, in the temporary folder.
std::vector<std::string> RecordFolders() {
  const char* tmp = std::getenv("TMPDIR");
  return {kLockFolder, tmp && *tmp == '/' ? tmp : "/tmp"};
}

std::int64_t ModifiedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// What a lock file tells of its holder. Qt keeps a lock on the file while it holds the port;
// other programs leave their process number in its first line (UUCP tools in ten digits).
struct LockHolder {
  enum class State { None, Living, Gone } Is = State::None;
  long Pid = 0;      // a living process the file names, 0 when none
  std::string Name;  // that process's program (UTF-8), "" when not known
  int Fd = -1;       // open on the file, for the caller to lock or close
  struct stat File {};
};

// The holder of the lock file at path; Fd stays open unless the state is None.
LockHolder InspectLock(const std::string& path) {
  LockHolder h;
  h.Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (h.Fd < 0) {
    // A lock this user may not read cannot be told to be left over.
    if (errno != ENOENT) h.Is = LockHolder::State::Living;
    return h;
  }
  fstat(h.Fd, &h.File);
  const bool locked = flock(h.Fd, LOCK_SH | LOCK_NB) == -1 && errno == EWOULDBLOCK;
  if (!locked) flock(h.Fd, LOCK_UN);
  char text[256] = {};
  const ssize_t n = pread(h.Fd, text, sizeof(text) - 1, 0);
  const std::string content(text, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  char* end = nullptr;
  const long pid = std::strtol(content.c_str(), &end, 10);  // leading blanks skipped
  const bool named = end != content.c_str() && pid > 0 && pid <= INT_MAX;
  const bool alive = named && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
  h.Is = locked || alive ? LockHolder::State::Living : LockHolder::State::Gone;
  if (!alive) return h;
  h.Pid = pid;
  // The system's name of the process; the file's second line (Qt's form) where /proc has none.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  if (!std::getline(comm, h.Name)) {
    const std::size_t from = content.find('\n');
    if (from != std::string::npos)
      h.Name = content.substr(from + 1, content.find('\n', from + 1) - from - 1);
  }
  return h;
}

// The refusal of a port another program holds, naming it where the lock file does.
PortResult Busy(const LockHolder& holder) {
  PortResult busy = PortResult::Failed(PortStep::Open, EBUSY);
  const std::string pid = std::to_string(holder.Pid);
  if (holder.Pid > 0 && !holder.Name.empty())
    busy.Holder = cp1251::FromUtf8("программой ") + EscapeControls(cp1251::FromUtf8(holder.Name)) +
                  " (PID " + pid + ")";
  else if (holder.Pid > 0)
    busy.Holder = cp1251::FromUtf8("процессом ") + pid;
  return busy;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// This program's lock file, whole before anyone can see it: the process number, the program's
// name and the host's, one a line (Qt's form), with a lock on the file. -1 when the folder may
// not be written.
int MakeLockFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && errno == EEXIST) {
    unlink(path.c_str());  // left by an earlier process of this number
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  }
  if (fd < 0) return -1;
  flock(fd, LOCK_EX | LOCK_NB);
  fchmod(fd, 0644);  // others must read the holder, whatever the umask
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  const std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "";
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  const std::string text =
      std::to_string(getpid()) + "\n" + program.substr(program.rfind('/') + 1) + "\n" + host + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
  return fd;
}

// RTS high while sending, low otherwise, for the RS-485 transceiver. A port whose driver lacks
// the mode is left as it is: such adapters switch by themselves.
void RequestRtsOnSend([[maybe_unused]] int fd) {
#if defined(__linux__) && defined(TIOCSRS485)
  serial_rs485 conf{};
  if (ioctl(fd, TIOCGRS485, &conf) == -1) conf = serial_rs485{};
  conf.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  conf.flags &= ~static_cast<decltype(conf.flags)>(SER_RS485_RTS_AFTER_SEND);
  ioctl(fd, TIOCSRS485, &conf);
#endif
}

// The line settings on top of what the terminal has: raw bytes, 4800 7E2, the receiver on, no
// flow control, the modem's carrier ignored, received parity not checked.
termios LineSettings(termios tio) {
  cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF | IXANY);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARODD | CRTSCTS);
  tio.c_cflag |= CS7 | PARENB | CSTOPB | CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, kSpeed);
  cfsetospeed(&tio, kSpeed);
  return tio;
}

// The first setting a real port did not take; PortStep::None when it took them all.
PortStep SettingNotTaken(const termios& got) {
  if (cfgetospeed(&got) != kSpeed || (cfgetispeed(&got) != kSpeed && cfgetispeed(&got) != B0))
    return PortStep::BaudRate;
  if ((got.c_cflag & CSIZE) != CS7) return PortStep::DataBits;
  if (!(got.c_cflag & PARENB) || (got.c_cflag & PARODD)) return PortStep::Parity;
  if (!(got.c_cflag & CSTOPB)) return PortStep::StopBits;
  if ((got.c_cflag & CRTSCTS) || (got.c_iflag & (IXON | IXOFF))) return PortStep::FlowControl;
  return PortStep::None;
}

// The number behind a read that found the end of the input: a terminal hung up (the far end of a
// pseudo-terminal gone, an adapter unplugged) refuses every request with it.
int HangUpError(int fd) {
  int queued = 0;
  return ioctl(fd, FIONREAD, &queued) == -1 ? errno : EIO;
}

}  // namespace

PosixSerialPort::~PosixSerialPort() { Close(); }

PortResult PosixSerialPort::Lock(const std::string& path, const std::string& asGiven) {
  // A program that opened the port by another of its names locked that name.
  if (asGiven != path) {
    const LockHolder other = InspectLock(LockPath(asGiven));
    if (other.Fd >= 0) close(other.Fd);
    if (other.Is == LockHolder::State::Living) return Busy(other);
  }
  static std::atomic<unsigned> made{0};
  const std::string lockPath = LockPath(path);
  // UUCP's way: the lock is made whole under a name of this process's own, then linked into
  // place, so that no program ever finds it half-made and takes it for one left over.
  const std::string ready =
      std::string(kLockFolder) + "/LTMP." + std::to_string(getpid()) + "." + std::to_string(made++);
  int fd = MakeLockFile(ready);
  // A folder this user cannot write: the terminal's own exclusive mode must do.
  if (fd < 0) return {};
  if (FLockHook) FLockHook(LockStep::Ready);
  PortResult result = PortResult::Failed(PortStep::Open, EBUSY);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (link(ready.c_str(), lockPath.c_str()) == 0) {
      std::swap(FLockFd, fd);
      FLockOwned = true;
      result = {};
      break;
    }
    if (errno != EEXIST) {
      result = {};  // a folder without links: the exclusive mode must do
      break;
    }
    LockHolder holder = InspectLock(lockPath);
    if (holder.Is == LockHolder::State::None) continue;  // gone meanwhile
    if (holder.Is == LockHolder::State::Living) {
      close(holder.Fd);
      result = Busy(holder);
      break;
    }
    FStaleLockNs = ModifiedNs(holder.File);
    if (FLockHook) FLockHook(LockStep::Stale);
    // Locked first, so that of two programs that found the same file left over, only one takes
    // it; and still the file that was found, not one another program has put there since.
    struct stat now {};
    if (flock(holder.Fd, LOCK_EX | LOCK_NB) != 0) {
      close(holder.Fd);
      break;
    }
    if (lstat(lockPath.c_str(), &now) != 0 || !SameFile(now, holder.File)) {
      close(holder.Fd);
      continue;
    }
    if (unlink(lockPath.c_str()) == 0) {
      close(holder.Fd);
      continue;
    }
    // Another user's, in a folder only its owner may remove from (/run/lock is sticky): held
    // locked, as its holder would, beside the terminal's exclusive mode.
    FLockFd = holder.Fd;
    FLockOwned = false;
    result = {};
    break;
  }
  if (FLockFd >= 0) FLockPath = lockPath;
  unlink(ready.c_str());
  if (fd >= 0) close(fd);
  return result;
}

void PosixSerialPort::Unlock() {
  if (FLockFd < 0) return;
  // Only the file this program put there: not one that another program has put in its place.
  struct stat mine {};
  struct stat there {};
  if (FLockOwned && fstat(FLockFd, &mine) == 0 && lstat(FLockPath.c_str(), &there) == 0 &&
      SameFile(mine, there))
    unlink(FLockPath.c_str());
  close(FLockFd);
  FLockFd = -1;
  FLockOwned = false;
  FLockPath.clear();
}

void PosixSerialPort::ReadRecord() {
  std::int64_t writtenNs = 0;
  FRecorded = FRecord.Read(&writtenNs);
  // A program that is gone may have gone in the middle of an exchange: unless a record written
  // since says otherwise, its answer may still come.
  if (FStaleLockNs != 0 && writtenNs <= FStaleLockNs) FRecorded = LineRecord{true, 0, 0};
}

void PosixSerialPort::RecordLine(const LineRecord& line) {
  if (FFd < 0) return;
  // Beside a lock file that stays, a settled line must be said: the file alone would tell of a
  // program gone in the middle of an exchange.
  FRecord.Write(line, FLockFd >= 0 && !FLockOwned);
}

PortResult PosixSerialPort::Open(const std::string& name) {
  Close();
  const std::string path = SystemLocation(cp1251::ToUtf8(name));
  // The lock is named after the device the name leads to, so that its other names share it; a
  // name that leads nowhere fails at the open below.
  char device[PATH_MAX] = {};
  FStaleLockNs = 0;
  FRecorded = LineRecord();
  if (realpath(path.c_str(), device)) {
    if (const PortResult locked = Lock(device, path); !locked.Ok()) return locked;
    FRecord = LineRecordFile(RecordFolders(), LockName(device));
  } else {
    FRecord = LineRecordFile();
  }
  // Not blocking: a port whose modem has no carrier would hold the open until it had one.
  FFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FFd < 0) {
    const int error = errno;
    Unlock();
    return PortResult::Failed(PortStep::Open, error);
  }
  const PortResult configured = Configure();
  if (!configured.Ok()) {
    Close();
    return configured;
  }
  ReadRecord();
  return configured;
}

PortResult PosixSerialPort::Configure() {
  termios tio{};
  if (tcgetattr(FFd, &tio) == -1) return PortResult::Failed(PortStep::Open, errno);
  // Another program gets EBUSY from here on, root excepted (the lock file stops that one).
  ioctl(FFd, TIOCEXCL);
  FPseudo = IsPseudoTerminal(FFd);
  const termios wanted = LineSettings(tio);
  if (tcsetattr(FFd, TCSANOW, &wanted) == -1) {
    // A user killed mid-command leaves a pseudo-terminal as near the line's settings as it can
    // carry (8 bits, no parity, 2 stop bits): asking for them again changes nothing, which the
    // system refuses (EINVAL). One stop bit set first makes the request a change again.
    const int error = errno;
    termios loose = tio;
    loose.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    if (!FPseudo || error != EINVAL || tcsetattr(FFd, TCSANOW, &loose) == -1 ||
        tcsetattr(FFd, TCSANOW, &wanted) == -1)
      return PortResult::Failed(PortStep::Open, error);
  }
  if (tcgetattr(FFd, &FSettings) == -1) return PortResult::Failed(PortStep::Open, errno);
  if (!FPseudo) {
    // A real port must take every setting; one the driver silently kept is named, as the system
    // names a value it refuses.
    if (const PortStep step = SettingNotTaken(FSettings); step != PortStep::None)
      return PortResult::Failed(step, EINVAL);
    const int dtr = TIOCM_DTR;
    if (ioctl(FFd, TIOCMBIS, &dtr) == -1) return PortResult::Failed(PortStep::Dtr, errno);
  }
  RequestRtsOnSend(FFd);
  return {};
}

void PosixSerialPort::Close() {
  if (FFd >= 0) {
    ioctl(FFd, TIOCNXCL);
    close(FFd);
    FFd = -1;
  }
  Unlock();
}

PortResult PosixSerialPort::Purge() {
  if (FFd < 0) return PortResult::Failed(PortStep::Purge, EBADF);
  if (tcflush(FFd, TCIOFLUSH) == -1) return PortResult::Failed(PortStep::Purge, errno);
  return {};
}

// Waits until the driver has sent what it was given, or the deadline; returns -1 when it was sent
// at once or the driver cannot tell (a pseudo-terminal), 0 when it was sent after a wait, and the
// bytes still queued at the deadline otherwise. Without this wait the answer's time would count
// from the moment the request reached the driver, some 25 ms before it has left the port.
// early gets what came in during the request's own line time: its echo, or bytes that cannot be
// the answer, since an answer byte takes a character time to arrive after the request has ended.
// Bytes that come while the end is still being checked stay for the answer.
int PosixSerialPort::DrainOutput([[maybe_unused]] std::size_t count,
                                 [[maybe_unused]] long long deadlineMs,
                                 [[maybe_unused]] std::string& early) {
#if defined(__linux__)
  const auto onTheWay = [this] {
    int queued = 0;
    if (ioctl(FFd, TIOCOUTQ, &queued) == 0 && queued > 0) return queued;
    // The driver's queue may be empty while the UART still shifts out its FIFO.
    int lsr = 0;
    if (ioctl(FFd, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT)) return 1;
    return 0;
  };
  int left = onTheWay();
  if (left == 0) return -1;
  // The request went to an idle line, so it needs about its own line time.
  const auto charUs = static_cast<long>(line::CharTimeUs());
  long pauseUs = static_cast<long>(count) * charUs;
  bool first = true;
  while (left > 0) {
    const int remainingMs = RemainingMs(deadlineMs);
    if (remainingMs <= 0) return left;
    usleep(static_cast<useconds_t>(std::min<long>(pauseUs, remainingMs * 1000L)));
    if (first && !Read(early, INT_MAX).Ok()) early.clear();
    first = false;
    pauseUs = charUs;
    left = onTheWay();
  }
  return 0;
#else
  return -1;
#endif
}

PortResult PosixSerialPort::Write(const std::string& data, int timeoutMs, std::size_t& sent,
                                  std::string& received) {
  sent = 0;
  received.clear();
  if (FFd < 0) return PortResult::Failed(PortStep::Write, EBADF);
  const long long deadline = NowMs() + std::max(timeoutMs, 0);
  std::size_t queued = 0;
  while (queued < data.size()) {
    const ssize_t n = write(FFd, data.data() + queued, data.size() - queued);
    if (n > 0) {
      queued += static_cast<std::size_t>(n);
      continue;
    }
    if (n == -1 && errno == EINTR) continue;
    if (n == -1 && errno != EAGAIN) return PortResult::Failed(PortStep::Write, errno);
    // The driver's queue is full: wait for room until the deadline.
    pollfd room{FFd, POLLOUT, 0};
    const int ready = poll(&room, 1, RemainingMs(deadline));
    if (ready == 0) break;
    if (ready == -1 && errno != EINTR) return PortResult::Failed(PortStep::Write, errno);
  }
  std::size_t left = data.size() - queued;
  if (left == 0) {
    const int onTheWay = DrainOutput(data.size(), deadline, received);
    if (onTheWay > 0) left = std::min<std::size_t>(static_cast<std::size_t>(onTheWay), queued);
  }
  // What did not go out in time must not trail onto the line later.
  if (left > 0) tcflush(FFd, TCOFLUSH);
  sent = data.size() - left;
  return {};
}

PortResult PosixSerialPort::Read(std::string& out, int maxBytes) {
  if (FFd < 0) return PortResult::Failed(PortStep::Read, EBADF);
  if (maxBytes <= 0) return {};
  char buffer[512];
  while (maxBytes > 0) {
    const ssize_t n = read(FFd, buffer, std::min<std::size_t>(sizeof(buffer), maxBytes));
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      maxBytes -= static_cast<int>(n);
      if (static_cast<std::size_t>(n) < sizeof(buffer)) return {};
      continue;
    }
    if (n == 0) return PortResult::Failed(PortStep::Read, HangUpError(FFd));
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return {};
    return PortResult::Failed(PortStep::Read, errno);
  }
  return {};
}

PortResult PosixSerialPort::WaitForBytes(int ms, std::size_t count) {
  if (FFd < 0) return PortResult::Failed(PortStep::Wait, EBADF);
  // With VTIME 0 the terminal reports input only once VMIN bytes are there, so the wait wakes
  // when the answer can be complete rather than at each byte.
  const auto wanted = static_cast<cc_t>(std::clamp<std::size_t>(count, 1, 255));
  if (FSettings.c_cc[VMIN] != wanted) {
    termios tio = FSettings;
    tio.c_cc[VMIN] = wanted;
    if (tcsetattr(FFd, TCSANOW, &tio) == -1) return PortResult::Failed(PortStep::Wait, errno);
    FSettings = tio;
  }
  pollfd input{FFd, POLLIN, 0};
  // A signal ends the wait early, so that a stop request is seen at once; an error or a hang-up
  // wakes it too, and the read that follows reports it.
  if (poll(&input, 1, std::max(ms, 0)) == -1 && errno != EINTR)
    return PortResult::Failed(PortStep::Wait, errno);
  if (input.revents & POLLNVAL) return PortResult::Failed(PortStep::Wait, EBADF);
  return {};
}

PortResult PosixSerialPort::WaitForAnswer(int ms, std::size_t count, std::size_t likely) {
  if (FFd < 0) return PortResult::Failed(PortStep::Wait, EBADF);
  int queued = 0;
  if (ioctl(FFd, FIONREAD, &queued) == -1) return WaitForBytes(ms, count);
  const auto waiting = static_cast<std::size_t>(std::max(queued, 0));
  if (waiting + 1 < likely) {
    // Bytes cross the line no faster than a character time each. Resting on a timer, away from
    // the terminal's wait queue, until half a character before the last of them is due saves a
    // wake-up at every byte; the wait for the last one then wakes when it comes.
    const double restUs = (static_cast<double>(likely - waiting) - 0.5) * line::CharTimeUs();
    const auto us = static_cast<long long>(std::min(restUs, static_cast<double>(ms) * 1000));
    const timespec rest{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // A signal ends the rest early, so that a stop request is seen at once.
    nanosleep(&rest, nullptr);
    return {};
  }
  return WaitForBytes(ms, count);
}

std::string PosixSerialPort::ErrorText(int error) const {
  char buffer[256] = {};
  // The GNU strerror_r may return its own text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof(buffer));
  return cp1251::FromUtf8(text ? text : buffer);
}

std::vector<SystemPort> ListTtyPorts(const std::string& sysClassTty, const std::string& byIdDir) {
  std::vector<SystemPort> ports;
  if (DIR* dir = opendir(sysClassTty.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string base = sysClassTty + "/" + name;
      // Consoles and terminals have no device behind them.
      struct stat st {};
      if (stat((base + "/device").c_str(), &st) != 0) continue;
      // The 8250 driver reserves ttyS0..ttyS31 whether a UART is there or not; the serial core
      // calls the type of an absent one 0 (unknown).
      int type = -1;
      if (std::ifstream(base + "/type") >> type && type == 0) continue;
      ports.push_back(SystemPort{name, std::string()});
    }
    closedir(dir);
  }
  std::vector<std::string> aliases;
  if (DIR* dir = opendir(byIdDir.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') aliases.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(aliases.begin(), aliases.end());
  for (const std::string& alias : aliases) {
    // udev makes them relative links to the device node, "../../ttyUSB0".
    const std::string link = byIdDir + "/" + alias;
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    const std::string device(target, static_cast<std::size_t>(n));
    const std::string node = device.substr(device.rfind('/') + 1);
    for (SystemPort& port : ports)
      if (port.ById.empty() && node == port.Name) port.ById = link;
  }
  std::sort(ports.begin(), ports.end(), [](const SystemPort& a, const SystemPort& b) {
    return PortNameBefore(a.Name, b.Name);
  });
  return ports;
}

std::vector<SystemPort> SystemPorts() {
  return ListTtyPorts("/sys/class/tty", "/dev/serial/by-id");
}
