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
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "common/Cp1251.h"
#include "link/PortAdapter.h"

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
std::string LockPath(const std::string& devicePath) {
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  std::replace(name.begin(), name.end(), '/', '_');
  return "/var/lock/LCK.." + name;
}

// Whether the lock file at path belongs to a live program. Qt keeps a lock on the file while it
// holds the port; other programs leave their process number in its first line.
bool LockHeld(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  if (flock(fd, LOCK_SH | LOCK_NB) == -1 && errno == EWOULDBLOCK) {
    close(fd);
    return true;
  }
  char text[64] = {};
  const ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return false;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);  // leading blanks of the ten-digit form skipped
  if (end == text || pid <= 0 || pid > INT_MAX) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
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
  if (asGiven != path && LockHeld(LockPath(asGiven)))
    return PortResult::Failed(PortStep::Open, EBUSY);
  const std::string lockPath = LockPath(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd =
        open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      // Qt's form: the process number, the program's name and the host's, one a line; the lock
      // on the file tells Qt the holder is alive.
      flock(fd, LOCK_EX | LOCK_NB);
      char exe[PATH_MAX] = {};
      const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
      const std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "";
      char host[256] = {};
      gethostname(host, sizeof(host) - 1);
      const std::string text = std::to_string(getpid()) + "\n" +
                               program.substr(program.rfind('/') + 1) + "\n" + host + "\n";
      [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
      FLockFd = fd;
      FLockPath = lockPath;
      return {};
    }
    // A folder this user cannot write: the terminal's own exclusive mode must do.
    if (errno != EEXIST) return {};
    if (LockHeld(lockPath)) return PortResult::Failed(PortStep::Open, EBUSY);
    unlink(lockPath.c_str());  // left by a program that is gone
  }
  return PortResult::Failed(PortStep::Open, EBUSY);
}

void PosixSerialPort::Unlock() {
  if (FLockFd < 0) return;
  unlink(FLockPath.c_str());
  close(FLockFd);
  FLockFd = -1;
  FLockPath.clear();
}

PortResult PosixSerialPort::Open(const std::string& name) {
  Close();
  const std::string path = SystemLocation(cp1251::ToUtf8(name));
  // The lock is named after the device the name leads to, so that its other names share it; a
  // name that leads nowhere fails at the open below.
  char device[PATH_MAX] = {};
  if (realpath(path.c_str(), device)) {
    if (const PortResult locked = Lock(device, path); !locked.Ok()) return locked;
  }
  // Not blocking: a port whose modem has no carrier would hold the open until it had one.
  FFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FFd < 0) {
    const int error = errno;
    Unlock();
    return PortResult::Failed(PortStep::Open, error);
  }
  const PortResult configured = Configure();
  if (!configured.Ok()) Close();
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

PortAdapter DescribeAdapter(const std::string& port) {
  // A link (/dev/serial/by-id/...) names the adapter of the device it leads to.
  const std::string path = SystemLocation(cp1251::ToUtf8(port));
  char device[PATH_MAX] = {};
  const std::string node = realpath(path.c_str(), device) ? std::string(device) : path;
  return ReadSysAdapter(node.rfind("/dev/", 0) == 0 ? node.substr(5) : node, "/sys");
}
