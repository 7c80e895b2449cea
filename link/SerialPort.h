// The port operations the channel needs, and the fixed settings of the line.
#pragma once

#include <string>

// The line runs at 4800 baud, 7 data bits, even parity, 2 stop bits.
namespace line {
inline constexpr int kBaudRate = 4800;
inline constexpr int kDataBits = 7;
inline constexpr bool kParity = true;  // even
inline constexpr double kStopBits = 2;
// A write may take the line time of its bytes plus this many milliseconds.
inline constexpr int kWriteTimeoutConstant = 400;
// Bits one character takes: start, data, parity, stop.
inline constexpr double kCharBits = 1 + kDataBits + (kParity ? 1 : 0) + kStopBits;
inline constexpr double CharTimeUs() { return kCharBits * 1e6 / kBaudRate; }
}  // namespace line

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens with the fixed line settings. On failure, error holds the operator's
  // message (Windows-1251) and the port stays closed.
  virtual bool Open(const std::string& name, std::string& error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Discards both queues; false when the port is not usable.
  virtual bool Purge() = 0;
  // Writes and waits at most timeoutMs for the bytes to leave the port; returns the count that
  // left, or -1 on a port error. received gets what came in while they were on their way (within
  // the request's own line time), when no answer to them can have arrived yet.
  virtual int Write(const std::string& data, int timeoutMs, std::string& received) = 0;
  // Appends to out what has arrived since, at most maxBytes, without waiting;
  // false on a port error.
  virtual bool Read(std::string& out, int maxBytes) = 0;
  // Waits at most ms for new bytes; returns as soon as some arrive.
  virtual void WaitForBytes(int ms) = 0;
};
