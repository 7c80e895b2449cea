// The native port: what the system says when a port cannot be opened or fails mid-exchange, the
// lock that keeps a port to one program, the line settings on a pseudo-terminal, the port list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "tests/support/EmuProcess.h"

namespace {

// "W1?" to address 0.
const std::string kRequest = "\x7F\x02\x57\x28\x31\x4E\x3F\x40\x03\x03\x5A";

// A scratch folder that others may enter, removed at the end.
struct ScratchDir {
  std::string Path;
  ScratchDir() {
    char name[] = "/tmp/parmit-port-XXXXXX";
    Path = mkdtemp(name);
    chmod(Path.c_str(), 0755);
  }
  ~ScratchDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string File(const std::string& name, const std::string& content, mode_t mode = 0644) {
    const std::string path = Path + "/" + name;
    std::ofstream(path) << content;
    chmod(path.c_str(), mode);
    return path;
  }
};

// The lock file of a device as programs that share serial ports name it.
std::string LockFileOf(const std::string& device) {
  std::string name = device.substr(std::strlen("/dev/"));
  for (char& c : name)
    if (c == '/') c = '_';
  return "/var/lock/LCK.." + name;
}

std::string DeviceOf(const std::string& path) {
  char device[4096] = {};
  return realpath(path.c_str(), device) ? device : path;
}

// The record, beside the lock, of a line that may still carry an answer.
std::string RecordFileOf(const std::string& device) {
  const std::string lock = LockFileOf(device);
  return "/var/lock/parmit214-late.." + lock.substr(std::strlen("/var/lock/LCK.."));
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : "<none>";
}

// How the system names process pid.
std::string ProgramOf(long pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name;
}

// Holds a port's Open at one step of taking the lock until the test lets it go on; no sleeps.
struct LockGate {
  PosixSerialPort::LockStep At;
  std::mutex M;
  std::condition_variable Changed;
  bool Reached = false, Go = false;

  explicit LockGate(PosixSerialPort::LockStep at) : At(at) {}
  void Hook(PosixSerialPort::LockStep step) {
    if (step != At) return;
    std::unique_lock<std::mutex> lock(M);
    Reached = true;
    Changed.notify_all();
    Changed.wait_for(lock, std::chrono::seconds(20), [this] { return Go; });
  }
  bool WaitReached() {
    std::unique_lock<std::mutex> lock(M);
    return Changed.wait_for(lock, std::chrono::seconds(20), [this] { return Reached; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(M);
    Go = true;
    Changed.notify_all();
  }
};

}  // namespace

TEST(NativeSerialPort, openFailures_carryTheSystemsNumber) {
  ScratchDir dir;
  const std::string plain = dir.File("plain", "not a terminal");
  const std::string secret = dir.File("secret", "", 0600);
  struct Case {
    const char* name;
    std::string path;
    int error;
    bool asOtherUser = false;
  };
  const Case cases[] = {
      {"missing", dir.Path + "/ttyNone", ENOENT},
      {"not a terminal", plain, ENOTTY},
      {"a directory", dir.Path, EISDIR},
      {"no permission", secret, EACCES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asOtherUser && geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root to act as another user\n";
      continue;
    }
    // The files are root's; as another user (effective only, so that root comes back) the mode
    // shuts the port.
    if (c.asOtherUser) {
      ASSERT_EQ(seteuid(65534), 0);
    }
    Channel channel(std::make_unique<NativeSerialPort>());
    channel.SetPortName(c.path);
    std::string error;
    const bool opened = channel.Open(error);
    if (c.asOtherUser) {
      ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_FALSE(opened);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.PortFailure().Step, PortStep::Open);
    EXPECT_EQ(channel.PortFailure().Error, c.error);
    EXPECT_EQ(cp1251::ToUtf8(error), "Не могу открыть COM порт " + c.path +
                                         " (win error code: " + std::to_string(c.error) + ")");
  }
}

// Another program's port: by its lock on the terminal and its lock file, whose first line names a
// living process; a lock file left by a process that is gone does not count.
TEST(NativeSerialPort, portHeldByAnotherProgram_isRefusedWithEbusy) {
  EmuProcess emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const std::string lockFile = LockFileOf(DeviceOf(emu.SlavePath()));
  {
    NativeSerialPort holder;
    ASSERT_TRUE(holder.Open(emu.SlavePath()).Ok());
    NativeSerialPort second;
    const PortResult refused = second.Open(emu.SlavePath());
    EXPECT_EQ(refused.Step, PortStep::Open);
    EXPECT_EQ(refused.Error, EBUSY);
    EXPECT_FALSE(second.IsOpen());
  }
  struct Case {
    const char* name;
    std::string pid;
    int error;
  };
  const Case cases[] = {
      {"a living process, ten-digit form", "%10d\n", EBUSY},
      {"a process that is gone", "999999999\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char text[32];
    std::snprintf(text, sizeof(text), c.pid.c_str(), getppid());
    std::ofstream(lockFile) << text;
    NativeSerialPort port;
    const PortResult result = port.Open(emu.SlavePath());
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(port.IsOpen(), c.error == 0);
    // A living holder is named as the system names it; one that is gone may have gone in the
    // middle of an exchange, so its answer may still come.
    if (c.error != 0) {
      EXPECT_EQ(cp1251::ToUtf8(result.Holder),
                "программой " + ProgramOf(getppid()) + " (PID " + std::to_string(getppid()) + ")");
    } else {
      EXPECT_TRUE(port.RecordedLine().Unsettled);
      EXPECT_EQ(port.RecordedLine().AgeMs, 0);
    }
    port.Close();
    if (c.error != 0) unlink(lockFile.c_str());
    // Closed, the port leaves no lock file behind.
    EXPECT_NE(access(lockFile.c_str(), F_OK), 0);
  }
}

// Taking the lock is one step for every other program: held after its lock file is made and before
// it is in place, the first program has no lock yet, so a second one takes the port and the first
// is refused; nobody ever meets a half-made lock and takes it for one left over.
TEST(NativeSerialPort, lockBeingMade_isNeverTakenForOneLeftOver) {
  EmuProcess emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const std::string lockFile = LockFileOf(DeviceOf(emu.SlavePath()));
  LockGate gate(PosixSerialPort::LockStep::Ready);
  NativeSerialPort first, second;
  first.SetLockHook([&gate](PosixSerialPort::LockStep step) { gate.Hook(step); });
  PortResult firstResult;
  std::thread opening([&] { firstResult = first.Open(emu.SlavePath()); });
  ASSERT_TRUE(gate.WaitReached());
  EXPECT_TRUE(second.Open(emu.SlavePath()).Ok());
  gate.Release();
  opening.join();
  EXPECT_EQ(firstResult.Error, EBUSY);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(FileText(lockFile).rfind(std::to_string(getpid()) + "\n", 0), 0u) << "the second's";
  second.Close();
  EXPECT_NE(access(lockFile.c_str(), F_OK), 0);
}

// Two programs find the same lock left by a program that is gone: held after finding it, the
// first must not remove the lock the second has put in its place meanwhile.
TEST(NativeSerialPort, lockLeftOver_isTakenOverByOneProgramOnly) {
  EmuProcess emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const std::string lockFile = LockFileOf(DeviceOf(emu.SlavePath()));
  std::ofstream(lockFile) << "999999999\n";
  LockGate gate(PosixSerialPort::LockStep::Stale);
  NativeSerialPort first, second;
  first.SetLockHook([&gate](PosixSerialPort::LockStep step) { gate.Hook(step); });
  PortResult firstResult;
  std::thread opening([&] { firstResult = first.Open(emu.SlavePath()); });
  ASSERT_TRUE(gate.WaitReached());
  ASSERT_TRUE(second.Open(emu.SlavePath()).Ok());
  const std::string secondsLock = FileText(lockFile);
  gate.Release();
  opening.join();
  EXPECT_EQ(firstResult.Error, EBUSY);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(FileText(lockFile), secondsLock) << "the second program's lock stays";
  second.Close();
  EXPECT_NE(access(lockFile.c_str(), F_OK), 0);
}

// A root run killed outright leaves its lock in /run/lock, which is sticky: an ordinary user may
// not remove it. The port is used all the same, under the lock's own file lock and the terminal's
// exclusive mode, and a second program is still refused meanwhile.
TEST(NativeSerialPort, lockLeftByAGoneProgramOfAnotherUser_doesNotRefuseThePort) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a lock as one user and open as another";
  EmuProcess emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const std::string device = DeviceOf(emu.SlavePath());
  const std::string lockFile = LockFileOf(device);
  ASSERT_EQ(chmod(device.c_str(), 0666), 0);
  std::ofstream(lockFile) << "999999999\nparmit214-cli\nhost\n";
  ASSERT_EQ(seteuid(65534), 0);
  NativeSerialPort port, second;
  const PortResult result = port.Open(emu.SlavePath());
  const PortResult refused = second.Open(emu.SlavePath());
  const bool removable = unlink(lockFile.c_str()) == 0;
  port.Close();
  ASSERT_EQ(seteuid(0), 0);
  ASSERT_FALSE(removable) << "the lock folder is not sticky here";
  EXPECT_TRUE(result.Ok()) << "error " << result.Error;
  EXPECT_EQ(refused.Error, EBUSY);
  EXPECT_EQ(FileText(lockFile), "999999999\nparmit214-cli\nhost\n");
  unlink(lockFile.c_str());
}

// A line left unsettled is recorded beside the lock for the next program, which waits for it;
// once a program leaves the line settled, the record goes.
TEST(NativeSerialPort, unsettledLine_isRecordedForTheNextProgram_untilOneSettlesIt) {
  EmuProcess emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  const std::string record = RecordFileOf(DeviceOf(emu.SlavePath()));
  unlink(record.c_str());
  {
    NativeSerialPort port;
    ASSERT_TRUE(port.Open(emu.SlavePath()).Ok());
    EXPECT_FALSE(port.RecordedLine().Unsettled);
    port.RecordLine(LineRecord{true, 20, 250});
    port.Close();
  }
  EXPECT_EQ(access(record.c_str(), F_OK), 0);
  {
    NativeSerialPort port;
    ASSERT_TRUE(port.Open(emu.SlavePath()).Ok());
    const LineRecord line = port.RecordedLine();
    EXPECT_TRUE(line.Unsettled);
    EXPECT_GE(line.AgeMs, 20);
    EXPECT_LT(line.AgeMs, 20000);
    EXPECT_EQ(line.QuietMs, 250);
    port.RecordLine(LineRecord{});
    port.Close();
  }
  EXPECT_NE(access(record.c_str(), F_OK), 0);
  NativeSerialPort port;
  ASSERT_TRUE(port.Open(emu.SlavePath()).Ok());
  EXPECT_FALSE(port.RecordedLine().Unsettled);
}

// A pseudo-terminal carries neither 7 bits nor parity; the rest of the settings hold, and a
// terminal left in them by an earlier user opens again.
TEST(NativeSerialPort, pseudoTerminal_takesTheLineSettingsItCan_andOpensAgain) {
  EmuProcess emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  NativeSerialPort port;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(port.Open(emu.SlavePath()).Ok());
    const int fd = open(emu.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B4800));
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_FALSE(tio.c_iflag & (IXON | ICRNL | INPCK));
    port.Close();
  }
}

// The device's end of the line goes away while the channel waits for an answer.
TEST(NativeSerialPort, farEndGoneMidExchange_readFailsWithTheSystemsNumber) {
  EmuProcess emu({"--silent-id", "12345"});
  ASSERT_TRUE(emu.Running()) << emu.Error();
  Channel channel(std::make_unique<NativeSerialPort>());
  channel.SetPortName(emu.SlavePath());
  channel.SetTimeout(20000);
  std::string error;
  ASSERT_TRUE(channel.Open(error)) << error;
  std::thread stopper([&emu] {
    if (emu.WaitForTrace(1)) emu.Stop();
  });
  std::string answer;
  const ResultCode rc = channel.Exchange(kRequest, answer);
  stopper.join();
  EXPECT_EQ(rc, ResultCode::Exception);
  EXPECT_EQ(channel.PortFailure().Step, PortStep::Read);
  EXPECT_EQ(channel.PortFailure().Error, EIO);
  EXPECT_EQ(cp1251::ToUtf8(channel.FailureText(rc, "")),
            std::string("Ошибка чтения COM порта: ") + std::strerror(EIO) + " (5)");
}

TEST(NativeSerialPort, portList_hasTheSerialDevices_withTheirLastingNames_inNaturalOrder) {
  ScratchDir dir;
  const std::string tty = dir.Path + "/tty", byId = dir.Path + "/by-id";
  mkdir(tty.c_str(), 0755);
  mkdir(byId.c_str(), 0755);
  // name, has a device, the serial core's type ("": none given)
  struct Entry {
    const char* name;
    bool device;
    const char* type;
  };
  for (const Entry& e :
       {Entry{"ttyUSB10", true, ""}, Entry{"ttyS0", true, "4"}, Entry{"ttyS1", true, "0"},
        Entry{"tty0", false, ""}, Entry{"ttyUSB2", true, ""}, Entry{"ttyACM0", true, ""}}) {
    const std::string base = tty + "/" + e.name;
    mkdir(base.c_str(), 0755);
    if (e.device) mkdir((base + "/device").c_str(), 0755);
    if (*e.type) dir.File(std::string("tty/") + e.name + "/type", std::string(e.type) + "\n");
  }
  ASSERT_EQ(symlink("../../ttyUSB2", (byId + "/usb-FTDI_FT232R_A50285BI-if00-port0").c_str()), 0);
  const std::vector<SystemPort> ports = ListTtyPorts(tty, byId);
  std::vector<std::string> names, aliases;
  for (const SystemPort& p : ports) {
    names.push_back(p.Name);
    aliases.push_back(p.ById);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB2", "ttyUSB10"}));
  EXPECT_EQ(aliases,
            (std::vector<std::string>{"", "", byId + "/usb-FTDI_FT232R_A50285BI-if00-port0", ""}));
}
