// SerialPort on termios: the line settings, exclusive use, RS-485 direction, waits by poll.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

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
  std::string ErrorText(int error) const override;

 private:
  // Takes the lock file of the device; EBUSY when a live program holds it.
  PortResult Lock(const std::string& path, const std::string& asGiven);
  void Unlock();
  // Applies the line settings to the open descriptor and checks what a real port took.
  PortResult Configure();
  // Waits until the driver has sent count bytes or the deadline (ms on the steady clock) passes;
  // see the definition.
  int DrainOutput(std::size_t count, long long deadlineMs, std::string& early);

  int FFd = -1;
  bool FPseudo = false;
  int FLockFd = -1;
  std::string FLockPath;
  // The settings as the terminal took them; waits change only VMIN.
  termios FSettings{};
};

// The ports under sysClassTty (/sys/class/tty) that have a device behind them, but for serial
// ports the driver reserves without a UART, with the first name under byIdDir (/dev/serial/by-id)
// that leads to each; sorted as SystemPorts.
std::vector<SystemPort> ListTtyPorts(const std::string& sysClassTty, const std::string& byIdDir);
