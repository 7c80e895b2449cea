// SerialPort on QSerialPort: fixed line settings, RS-485 direction, polling without an event loop.
#include "link/QtSerialPort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSerialPort>
#include <QString>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "common/Cp1251.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>

namespace {

// How QSerialPort spells the line's settings.
static_assert(line::kDataBits == 7 && line::kParity && line::kStopBits == 2);
constexpr QSerialPort::DataBits kDataBits = QSerialPort::Data7;
constexpr QSerialPort::Parity kParity = QSerialPort::EvenParity;
constexpr QSerialPort::StopBits kStopBits = QSerialPort::TwoStop;

void ResetSystemError() {
#ifdef _WIN32
  SetLastError(0);
#else
  errno = 0;
#endif
}

int LastSystemError() {
#ifdef _WIN32
  return static_cast<int>(GetLastError());
#else
  return errno;
#endif
}

// The system's error code behind a failure of the port. Qt gives it only as text, and by then
// the error variable may hold another call's code (the lock file's, for instance).
int FailureCode(const QSerialPort& port, [[maybe_unused]] int lastSystemError) {
#ifdef _WIN32
  return lastSystemError;
#else
  const QString text = port.errorString();
  // Qt words these four itself; the rest are the C library's texts in the process's locale.
  static const std::pair<const char*, int> kQtTexts[] = {{"Permission denied", EACCES},
                                                         {"No such file or directory", ENOENT},
                                                         {"Too many open files", EMFILE},
                                                         {"No space left on device", ENOSPC}};
  for (const auto& [qtText, code] : kQtTexts)
    if (text == QLatin1String(qtText)) return code;
  for (int code = 1; code < 256; ++code)
    if (text == QString::fromLocal8Bit(std::strerror(code))) return code;
  switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
      return ENOENT;
    case QSerialPort::PermissionError:  // Qt's own text: another program holds the lock file
    case QSerialPort::OpenError:        // or the port itself
      return EBUSY;
    default:
      return EIO;
  }
#endif
}

// The operator's message for a failed step; the number is the system's own error code.
std::string Failure(const char* utf8Text, const QSerialPort& port, int lastSystemError) {
  return cp1251::FromUtf8(utf8Text) +
         " (win error code: " + std::to_string(FailureCode(port, lastSystemError)) + ")";
}

// A pseudo-terminal (an emulator or a test peer) refuses 7 bits, parity and the
// modem lines, yet carries the bytes; such refusals must not stop the tool.
bool IsPseudoTerminal([[maybe_unused]] int fd) {
#ifdef _WIN32
  return false;
#else
  char path[256] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof(path) - 1);
  if (n > 0 && std::string(path, static_cast<std::size_t>(n)).rfind("/dev/pts/", 0) == 0)
    return true;
  int lines = 0;
  return ioctl(fd, TIOCMGET, &lines) == -1 && errno == ENOTTY;
#endif
}

bool IsPseudoTerminal(QSerialPort& port) {
  return IsPseudoTerminal(static_cast<int>(port.handle()));
}

// A user killed mid-command leaves a pseudo-terminal as near the line's settings as it can carry
// (8 bits, no parity, 2 stop bits): asking for them again then changes nothing, which QSerialPort
// takes for a refusal (EINVAL). One stop bit set here makes the next request a change again.
// Real ports carry the settings and are left alone. True when the terminal was changed.
bool LoosenPseudoTerminal([[maybe_unused]] const QString& portName) {
#ifdef _WIN32
  return false;
#else
  // Where QSerialPort looks for a port by name.
  const QString path = portName.startsWith('/') || portName.startsWith(QLatin1String("./")) ||
                               portName.startsWith(QLatin1String("../"))
                           ? portName
                           : QLatin1String("/dev/") + portName;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  termios tio{};
  bool changed = false;
  if (IsPseudoTerminal(fd) && tcgetattr(fd, &tio) == 0 && (tio.c_cflag & CSTOPB)) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    changed = tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  ::close(fd);
  return changed;
#endif
}

// RTS high while sending, low otherwise, for the RS-485 transceiver. A port
// whose driver lacks the mode is left as it is: such adapters switch by themselves.
void RequestRtsOnSend([[maybe_unused]] QSerialPort& port) {
#if defined(_WIN32)
  // Qt rewrites the DCB at open(), so this must come after it and after every setter.
  HANDLE h = reinterpret_cast<HANDLE>(port.handle());
  DCB dcb;
  ZeroMemory(&dcb, sizeof(dcb));
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(h, &dcb)) return;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;  // SetCommState would otherwise drop DTR again
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  SetCommState(h, &dcb);
#elif defined(__linux__) && defined(TIOCSRS485)
  const int fd = static_cast<int>(port.handle());
  serial_rs485 conf{};
  if (ioctl(fd, TIOCGRS485, &conf) == -1) conf = serial_rs485{};
  conf.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  conf.flags &= ~static_cast<decltype(conf.flags)>(SER_RS485_RTS_AFTER_SEND);
  ioctl(fd, TIOCSRS485, &conf);
#endif
}

#if defined(__linux__)
// Takes into Qt's buffer and out of it what the descriptor holds now.
QByteArray TakeArrived(QSerialPort& port) {
  if (port.bytesAvailable() == 0 && !port.waitForReadyRead(0) &&
      port.error() == QSerialPort::TimeoutError)
    port.clearError();
  return port.readAll();
}
#endif

// Waits until the driver has sent what it was given, or the deadline; returns -1 when it was sent
// at once or the driver cannot tell (a pseudo-terminal), 0 when it was sent after a wait, and the
// bytes still queued at the deadline otherwise. Without this wait the answer's time would count
// from the moment the request reached the driver, some 25 ms before it has left the port.
// early gets what came in during the request's own line time: its echo, or bytes that cannot be
// the answer, since an answer byte takes a character time to arrive after the request has ended.
// Bytes that come while the end is still being checked stay for the answer.
int DrainOutput([[maybe_unused]] QSerialPort& port, [[maybe_unused]] std::size_t count,
                [[maybe_unused]] const QDeadlineTimer& deadline,
                [[maybe_unused]] QByteArray& early) {
#if defined(__linux__)
  const int fd = static_cast<int>(port.handle());
  const auto onTheWay = [fd] {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) return queued;
    // The driver's queue may be empty while the UART still shifts out its FIFO.
    int lsr = 0;
    if (ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT)) return 1;
    return 0;
  };
  int left = onTheWay();
  if (left == 0) return -1;
  // The request went to an idle line, so it needs about its own line time.
  const auto charUs = static_cast<long>(line::CharTimeUs());
  long pauseUs = static_cast<long>(count) * charUs;
  bool first = true;
  while (left > 0) {
    const qint64 remainingMs = deadline.remainingTime();
    if (remainingMs <= 0) return left;
    usleep(static_cast<useconds_t>(std::min<long>(pauseUs, remainingMs * 1000)));
    if (first) early = TakeArrived(port);
    first = false;
    pauseUs = charUs;
    left = onTheWay();
  }
  return 0;
#else
  return -1;
#endif
}

bool IsPortError(QSerialPort::SerialPortError e) {
  return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

}  // namespace

QtSerialPort::QtSerialPort() : FPort(std::make_unique<QSerialPort>()) {
  FPort->setObjectName(QStringLiteral("ComPort"));
}

QtSerialPort::~QtSerialPort() { Close(); }

bool QtSerialPort::OpenWith() {
  // Set while closed, open() applies them in one go; a pseudo-terminal accepts
  // them this way and would refuse them one by one on an open port.
  FPort->setBaudRate(line::kBaudRate);
  FPort->setDataBits(kDataBits);
  FPort->setParity(kParity);
  FPort->setStopBits(kStopBits);
  FPort->setFlowControl(QSerialPort::NoFlowControl);
  ResetSystemError();
  return FPort->open(QIODevice::ReadWrite);
}

bool QtSerialPort::Open(const std::string& name, std::string& error) {
  error.clear();
  Close();
  FPort->setPortName(QString::fromStdString(cp1251::ToUtf8(name)));

  bool opened = OpenWith();
  if (!opened && FailureCode(*FPort, LastSystemError()) == EINVAL &&
      LoosenPseudoTerminal(FPort->portName())) {
    FPort->clearError();
    opened = OpenWith();
  }
  if (!opened) {
    error = Failure("Не могу открыть COM порт", *FPort, LastSystemError());
    FPort->clearError();
    return false;
  }

  if (!IsPseudoTerminal(*FPort)) {
    // A real port must take every setting; applying each again names the one it refuses.
    struct Step {
      const char* text;
      std::function<bool()> apply;
    };
    const Step steps[] = {
        {"Не могу установить скорость COM порта",
         [this] { return FPort->setBaudRate(line::kBaudRate); }},
        {"Не могу установить число бит данных", [this] { return FPort->setDataBits(kDataBits); }},
        {"Не могу установить контроль чётности", [this] { return FPort->setParity(kParity); }},
        {"Не могу установить число стоповых бит", [this] { return FPort->setStopBits(kStopBits); }},
        {"Не могу отключить управление потоком",
         [this] { return FPort->setFlowControl(QSerialPort::NoFlowControl); }},
        {"Не могу включить сигнал DTR", [this] { return FPort->setDataTerminalReady(true); }},
    };
    for (const Step& step : steps) {
      ResetSystemError();
      if (!step.apply()) {
        error = Failure(step.text, *FPort, LastSystemError());
        Close();
        return false;
      }
    }
  }
  RequestRtsOnSend(*FPort);
  FPort->clearError();
  return true;
}

void QtSerialPort::Close() {
  if (FPort->isOpen()) FPort->close();
  FPort->clearError();
}

bool QtSerialPort::IsOpen() const { return FPort->isOpen(); }

bool QtSerialPort::Purge() {
  if (!FPort->isOpen()) return false;
  const bool ok = FPort->clear(QSerialPort::AllDirections);
  // Whatever went wrong before this exchange is not this exchange's fault.
  FPort->clearError();
  return ok;
}

int QtSerialPort::Write(const std::string& data, int timeoutMs, std::string& received) {
  received.clear();
  if (!FPort->isOpen()) return -1;
  if (data.empty()) return 0;
  const qint64 queued = FPort->write(data.data(), static_cast<qint64>(data.size()));
  if (queued < 0) return -1;
  // Without an event loop nothing leaves Qt's buffer until it is waited for.
  const QDeadlineTimer deadline(timeoutMs);
  while (FPort->bytesToWrite() > 0) {
    if (!FPort->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) break;
  }
  if (IsPortError(FPort->error())) return -1;
  FPort->clearError();
  qint64 left = FPort->bytesToWrite();
  QByteArray early;
  const int onTheWay = left == 0 ? DrainOutput(*FPort, data.size(), deadline, early) : -1;
  if (onTheWay > 0) left = std::min<qint64>(onTheWay, queued);
  // Sent at once, or a driver that cannot tell: what Qt took in while writing came before the end.
  if (onTheWay < 0) early = FPort->readAll();
  // What did not go out in time must not trail onto the line later.
  if (left > 0) FPort->clear(QSerialPort::Output);
  received.assign(early.constData(), static_cast<std::size_t>(early.size()));
  return static_cast<int>(queued - left);
}

bool QtSerialPort::Read(std::string& out, int maxBytes) {
  if (!FPort->isOpen()) return false;
  if (maxBytes <= 0) return true;
  const QByteArray bytes = FPort->read(maxBytes);
  if (bytes.isEmpty()) return !IsPortError(FPort->error());
  out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

void QtSerialPort::WaitForBytes(int ms) {
  if (!FPort->isOpen() || FPort->bytesAvailable() > 0) return;
  // Qt takes bytes from the descriptor only inside this wait; it returns as soon as some came.
  if (!FPort->waitForReadyRead(ms) && FPort->error() == QSerialPort::TimeoutError)
    FPort->clearError();
}
