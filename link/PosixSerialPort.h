// SerialPort on termios: the line settings, exclusive use, RS-485 direction, waits by poll.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/LineRecordFile.h"
#include "link/SerialPort.h"

class PosixSerialPort : public SerialPort {
 public:
  PosixSerialPort() = default;
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  PortResult Open(const std::string& name) override;
  void Close() override;
  bool IsOpen() const override { return FFd >= 0; }
  PortResult Purge() override;
  PortResult Write(const std::string& data, int timeoutMs, std::size_t& sent,
                   std::string& received) override;
  PortResult Read(std::string& out, int maxBytes) override;
  PortResult WaitForBytes(int ms, std::size_t count) override;
  PortResult WaitForAnswer(int ms, std::size_t count, std::size_t likely) override;
  std::string ErrorText(int error) const override;
  LineRecord RecordedLine() const override { return FRecorded; }
  void RecordLine(const LineRecord& line) override;

  // The moments of taking the lock file at which a test may hold the program, to show that the
  // lock holds whatever another program does meanwhile.
  enum class LockStep {
    Ready,  // this program's lock file is whole, not yet in its place
    Stale,  // a lock file of a program that is gone was found, not yet removed
  };
  void SetLockHook(std::function<void(LockStep)> hook) { FLockHook = std::move(hook); }

 private:
  // Takes the lock file of the device; EBUSY, with the holder, when a live program holds it.
  PortResult Lock(const std::string& path, const std::string& asGiven);
  void Unlock();
  // The line as its record and a lock left by a program that is gone tell, once the port is open.
  void ReadRecord();
  // Applies the line settings to the open descriptor and checks what a real port took.
  PortResult Configure();
  // Waits until the driver has sent count bytes or the deadline (ms on the steady clock) passes;
  // see the definition.
  int DrainOutput(std::size_t count, long long deadlineMs, std::string& early);

  int FFd = -1;
  bool FPseudo = false;
  int FLockFd = -1;
  std::string FLockPath;
  // A lock file of this program's own, removed with the lock; one left by a program that is gone,
  // which this user may not remove, is only locked.
  bool FLockOwned = false;
  // When the lock file of a program that was gone had been made (ns of the wall clock), 0 none.
  std::int64_t FStaleLockNs = 0;
  std::function<void(LockStep)> FLockHook;
  LineRecordFile FRecord;
  LineRecord FRecorded;
  // The settings as the terminal took them; waits change only VMIN.
  termios FSettings{};
};

// The ports under sysClassTty (/sys/class/tty) that have a device behind them, but for serial
// ports the driver reserves without a UART, with the first name under byIdDir (/dev/serial/by-id)
// that leads to each; sorted as SystemPorts.
std::vector<SystemPort> ListTtyPorts(const std::string& sysClassTty, const std::string& byIdDir);
