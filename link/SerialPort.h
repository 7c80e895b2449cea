// The port operations the channel needs, what they come to, and the fixed settings of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The step of a port operation; each failing step has a message of its own.
enum class PortStep {
  None,
  Open,
  BaudRate,
  DataBits,
  Parity,
  StopBits,
  FlowControl,
  Dtr,
  Purge,
  Write,
  Read,
  Wait,
};

// What a port operation came to: ok, or the step that failed with the system's own error number
// (errno; GetLastError() on Windows).
struct PortResult {
  PortStep Step = PortStep::None;
  int Error = 0;
  // For an open refused because another program holds the port, that program where it is known
  // (Windows-1251): "программой parmit214-cli (PID 1234)", "процессом 1234".
  std::string Holder;
  bool Ok() const { return Step == PortStep::None; }
  static PortResult Failed(PortStep step, int error) { return PortResult{step, error, {}}; }
};

// The operator's message for a failed step (Windows-1251): an open gives "Не могу открыть COM порт
// <portName> (win error code: N)", followed by ": порт занят <holder>" when the holder is known, a
// setting "Не могу установить скорость COM порта (win error code: N)" and the like; a step of an
// exchange names what failed and the system's words for it, "Ошибка чтения COM порта: <text>
// (N)". "" when ok.
std::string PortFailureText(const PortResult& result, const std::string& systemText,
                            const std::string& portName = std::string());

// Whether an answer to a request sent before the port was opened (by this program or another)
// may still come, as the record the port keeps between programs says: an attempt ran out of time,
// met bytes it could not have caused, or was stopped, and no quiet line followed before the port
// closed.
struct LineRecord {
  bool Unsettled = false;
  std::int64_t AgeMs = 0;  // since the line was left so
  int QuietMs = 0;         // the quiet the program that left it would have waited for; 0 unknown
};

// A serial port the system reports: its name as the port list shows it (ttyUSB0, COM3) and a
// name that stays with the device, where the system has one (/dev/serial/by-id/...).
struct SystemPort {
  std::string Name;
  std::string ById;
};

// The system's serial ports, sorted by name with numbers by value (ttyUSB2 before ttyUSB10).
// One function per platform, beside its port.
std::vector<SystemPort> SystemPorts();
// Natural order of port names: digit runs compare as numbers, letters without regard to case.
bool PortNameBefore(const std::string& a, const std::string& b);

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens with the fixed line settings; on failure the port stays closed.
  virtual PortResult Open(const std::string& name) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Discards both queues.
  virtual PortResult Purge() = 0;
  // Writes and waits at most timeoutMs for the bytes to leave the port; sent gets the count that
  // left. received gets what came in while they were on their way (within the request's own line
  // time), when no answer to them can have arrived yet.
  virtual PortResult Write(const std::string& data, int timeoutMs, std::size_t& sent,
                           std::string& received) = 0;
  // Appends to out what has arrived since, at most maxBytes, without waiting.
  virtual PortResult Read(std::string& out, int maxBytes) = 0;
  // Waits at most ms until count bytes (at least 1) wait to be read; returns as soon as they do.
  virtual PortResult WaitForBytes(int ms, std::size_t count) = 0;
  // The same when likely bytes (more than count) are expected to come in a run, as an answer
  // frame's rest does: a port may rest until all but the last of them can have crossed the line,
  // rather than wake at every few bytes, and then wait for count.
  virtual PortResult WaitForAnswer(int ms, std::size_t count, std::size_t likely) {
    (void)likely;
    return WaitForBytes(ms, count);
  }
  // The system's words for one of its error numbers (Windows-1251).
  virtual std::string ErrorText(int error) const = 0;

  // The line as the record kept beside the port says the program before (or this one's last
  // open) left it; known once the port is open. A port that keeps no record has a settled line.
  virtual LineRecord RecordedLine() const { return {}; }
  // Keeps, for whoever opens the port next, how this program leaves the line; called while the
  // port is still open, before Close.
  virtual void RecordLine(const LineRecord& line) { (void)line; }
};
