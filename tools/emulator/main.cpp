// veldo-emu: "Велдо 372-4" devices on a pseudo-terminal, a stand-in for the real line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "EmuLine.h"

namespace {

constexpr const char* kDescription =
    R"(Emulates one serial line with one or more two-sided devices on a
pseudo-terminal. The first line of standard output is the path of the
terminal to open as the serial port. SIGTERM or SIGINT ends it.

Requests: 7F, the address field, each command byte followed by its 7-bit
complement, 03 03, checksum. A request with a wrong complement, lead byte or
checksum gets no answer; a 7F starts a new frame. Answered commands:
  W1? (address 0)     the ID of the only device; several devices collide
  ]IIIIINNN[TTTTT]    (address 0) the side with that ID: NNN 000 reads
                      3 address digits + mode digit, otherwise sets the
                      address (ACK; CAN above 255)
  6                   two counters, 10 digits each (hundredths)
  N<codes>, N^<codes> each code character followed by its value at the
                      code's width; "^" shifts the codes by 46. NAK when
                      the side has no value for a code
  O<code><value>      stores the value, ACK (code 50 sets the mode); CAN
                      when the value does not have the code's width
Other commands at a side's address get NAK; requests to an address no side
has get no answer.

Config file (JSON):
  {"devices": [
    {"id": 12345, "version": "123",
     "sides": [
       {"address": 1, "mode": 1, "counters": [1234567, 150],
        "params": {"64": "2"}},
       {"address": 2, "mode": 1, "counters": [250000, 5],
        "params": {"64": "1"}}]}]}
  Side 2 answers to id + 1. "version" fills code 67 on both sides unless a
  side sets it. Parameter values are strings or numbers. Without --config:
  the device above.

Trace (--trace): one JSON object per line, written as each request is
received ("dir": "rx") and each answer has been sent ("dir": "tx"):
  t0, t1   CLOCK_MONOTONIC microseconds of the first and last byte
  hex      the bytes, e.g. "7F 02 36 49 03 03 76"
  text     command text (rx) or data text (tx), bytes as U+0000..U+00FF
  addr     the request's address
  kind     rx: "request" or "bad" (then "error"); tx: "data", "ack", "nak",
           "can" or "collision"
  fault    tx only: "", "garble" or "partial"
Echoed bytes are not traced. With --pace, rx times are those the bytes would
have on a 4800-baud line.)";

volatile sig_atomic_t gSignalled = 0;
int gWakeFd = -1;

void OnSignal(int) {
  gSignalled = 1;
  const char c = 0;
  [[maybe_unused]] const auto n = write(gWakeFd, &c, 1);
}

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Bytes as code points U+0000..U+00FF, so that any byte survives the JSON text.
std::string JsonString(const std::string& bytes) {
  std::string s = "\"";
  for (unsigned char b : bytes) {
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b < 0x20 || b >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", b);
      s += buf;
    } else {
      s += static_cast<char>(b);
    }
  }
  return s + "\"";
}

class TTrace {
 public:
  bool Open(const std::string& path) {
    FFile = std::fopen(path.c_str(), "w");
    return FFile != nullptr;
  }
  ~TTrace() {
    if (FFile) std::fclose(FFile);
  }
  void Request(std::int64_t t0, std::int64_t t1, const emu::TRequest& r) {
    if (!FFile) return;
    std::string line = Head(t0, t1, "rx", r.Bytes, r.Text, r.Addr) + ",\"kind\":" +
                       (r.Ok ? "\"request\"" : "\"bad\",\"error\":" + JsonString(r.Error)) + "}\n";
    Put(line);
  }
  void Answer(std::int64_t t0, std::int64_t t1, const emu::TAnswer& a, int addr) {
    if (!FFile) return;
    Put(Head(t0, t1, "tx", a.Bytes, a.Text, addr) + ",\"kind\":\"" + a.Kind + "\",\"fault\":\"" +
        a.Fault + "\"}\n");
  }

 private:
  static std::string Head(std::int64_t t0, std::int64_t t1, const char* dir,
                          const std::string& bytes, const std::string& text, int addr) {
    return "{\"t0\":" + std::to_string(t0 / 1000) + ",\"t1\":" + std::to_string(t1 / 1000) +
           ",\"dir\":\"" + dir + "\",\"addr\":" + std::to_string(addr) +
           ",\"text\":" + JsonString(text) + ",\"hex\":\"" + Hex(bytes) + "\"";
  }
  // Readers follow the file while it grows: every line goes out whole and at once.
  void Put(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), FFile);
    std::fflush(FFile);
  }
  std::FILE* FFile = nullptr;
};

bool Fail(const QString& message) {
  std::fprintf(stderr, "veldo-emu: %s\n", qPrintable(message));
  return false;
}

bool ReadInt(const QJsonValue& v, qint64 lo, qint64 hi, qint64& out) {
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
      return false;
    out = static_cast<qint64>(d);
    return true;
  }
  if (v.isString()) {
    bool ok = false;
    out = v.toString().toLongLong(&ok);
    return ok && out >= lo && out <= hi;
  }
  return false;
}

bool LoadConfig(const QString& path, std::vector<emu::TDevice>& devices) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Fail("cannot read " + path);
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
  if (err.error != QJsonParseError::NoError)
    return Fail(path + ": " + err.errorString() + " at offset " + QString::number(err.offset));
  const QJsonArray list = doc.object().value("devices").toArray();
  if (list.isEmpty()) return Fail(path + ": no \"devices\"");
  devices.clear();
  for (const QJsonValue& dv : list) {
    const QJsonObject d = dv.toObject();
    emu::TDevice dev;
    qint64 n = 0;
    if (!ReadInt(d.value("id"), 0, 4294967294LL, n)) return Fail(path + ": bad \"id\"");
    dev.Id = static_cast<std::uint32_t>(n);
    const QJsonArray sides = d.value("sides").toArray();
    if (sides.size() != 2) return Fail(path + ": a device needs two \"sides\"");
    for (int s = 0; s < 2; ++s) {
      const QJsonObject so = sides[s].toObject();
      emu::TSide& side = dev.Sides[static_cast<std::size_t>(s)];
      if (!ReadInt(so.value("address"), 0, 255, n)) return Fail(path + ": bad \"address\"");
      side.Addr = static_cast<int>(n);
      if (!ReadInt(so.value("mode"), 0, 9, n)) return Fail(path + ": bad \"mode\"");
      side.Mode = static_cast<int>(n);
      const QJsonArray counters = so.value("counters").toArray();
      for (int c = 0; c < counters.size() && c < 2; ++c) {
        if (!ReadInt(counters[c], 0, 9999999999LL, n)) return Fail(path + ": bad \"counters\"");
        side.Counters[static_cast<std::size_t>(c)] = n;
      }
      const QJsonObject params = so.value("params").toObject();
      for (auto it = params.begin(); it != params.end(); ++it) {
        bool ok = false;
        const int code = it.key().toInt(&ok);
        if (!ok || code < 0 || code > 65535) return Fail(path + ": bad parameter code " + it.key());
        const QJsonValue v = it.value();
        if (v.isString())
          side.Params[code] = v.toString().toStdString();
        else if (ReadInt(v, 0, 999999999999999LL, n))
          side.Params[code] = std::to_string(n);
        else
          return Fail(path + ": bad value of parameter " + it.key());
      }
      if (d.contains("version") && !side.Params.count(67)) {
        const QJsonValue v = d.value("version");
        if (v.isString())
          side.Params[67] = v.toString().toStdString();
        else if (ReadInt(v, 0, 999, n))
          side.Params[67] = std::to_string(n);
        else
          return Fail(path + ": bad \"version\"");
      }
    }
    devices.push_back(dev);
  }
  return true;
}

struct TOut {
  std::string Bytes;
  std::int64_t NotBefore = 0;
  bool Traced = false;  // an answer, not echo
  emu::TAnswer Answer;
  int Addr = 0;
  std::size_t Sent = 0;
  std::int64_t T0 = -1;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("veldo-emu");
  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  parser.addHelpOption();
  const QCommandLineOption configOpt("config", "Devices from a JSON file.", "FILE");
  const QCommandLineOption linkOpt("link", "Also make a symlink to the terminal (removed on exit).",
                                   "PATH");
  const QCommandLineOption echoOpt("echo", "Echo every received byte, as a half-duplex line does.");
  const QCommandLineOption latencyOpt("latency", "Wait this long before answering (default 0).",
                                      "MS", "0");
  const QCommandLineOption paceOpt("pace",
                                   "Send at the real line speed: 4800 baud, 11 bits a character.");
  const QCommandLineOption garbleOpt("garble", "Send the first N answers with a wrong checksum.",
                                     "N", "0");
  const QCommandLineOption partialOpt("partial", "Cut the first N answers short.", "N", "0");
  const QCommandLineOption silentOpt("silent-id", "That device stays silent (repeatable).", "ID");
  const QCommandLineOption nakOpt("nak", "Answer NAK to commands starting with CMD (repeatable).",
                                  "CMD");
  const QCommandLineOption canOpt("can", "Answer CAN to commands starting with CMD (repeatable).",
                                  "CMD");
  const QCommandLineOption twoByteOpt("two-byte-short",
                                      "Send ACK, NAK and CAN as 7F 06, 7F 15, 7F 18.");
  const QCommandLineOption traceOpt(
      "trace", "Write every request and answer to FILE as JSON lines.", "FILE");
  parser.addOptions({configOpt, linkOpt, echoOpt, latencyOpt, paceOpt, garbleOpt, partialOpt,
                     silentOpt, nakOpt, canOpt, twoByteOpt, traceOpt});
  if (!parser.parse(QCoreApplication::arguments())) {
    Fail(parser.errorText());
    return 2;
  }
  if (parser.isSet("help")) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }

  std::vector<emu::TDevice> devices = emu::DefaultDevices();
  if (parser.isSet(configOpt) && !LoadConfig(parser.value(configOpt), devices)) return 2;

  emu::TFaults faults;
  bool ok1 = true, ok2 = true, ok3 = true;
  faults.Garble = parser.value(garbleOpt).toInt(&ok1);
  faults.Partial = parser.value(partialOpt).toInt(&ok2);
  const double latencyMs = parser.value(latencyOpt).toDouble(&ok3);
  if (!ok1 || !ok2 || !ok3 || faults.Garble < 0 || faults.Partial < 0 || latencyMs < 0) {
    Fail("bad number in --garble, --partial or --latency");
    return 2;
  }
  for (const QString& s : parser.values(silentOpt)) {
    bool ok = false;
    const qulonglong id = s.toULongLong(&ok);
    if (!ok || id > 0xFFFFFFFFULL) {
      Fail("bad --silent-id " + s);
      return 2;
    }
    faults.SilentIds.insert(static_cast<std::uint32_t>(id));
  }
  for (const QString& s : parser.values(nakOpt)) faults.NakPrefixes.push_back(s.toStdString());
  for (const QString& s : parser.values(canOpt)) faults.CanPrefixes.push_back(s.toStdString());
  faults.TwoByteShort = parser.isSet(twoByteOpt);
  const bool echo = parser.isSet(echoOpt);
  const bool pace = parser.isSet(paceOpt);
  const auto latencyNs = static_cast<std::int64_t>(latencyMs * 1e6);
  constexpr std::int64_t kCharNs = 11LL * 1000000000 / 4800;

  TTrace trace;
  if (parser.isSet(traceOpt) && !trace.Open(parser.value(traceOpt).toStdString())) {
    Fail("cannot write " + parser.value(traceOpt));
    return 2;
  }

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
    Fail(QString("no pseudo-terminal: ") + std::strerror(errno));
    return 1;
  }
  const std::string slavePath = ptsname(master);
  // Our own copy of the slave keeps the line up while the tool closes and reopens its port.
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  if (slave < 0 || tcgetattr(slave, &tio) != 0) {
    Fail(QString("cannot open ") + slavePath.c_str() + ": " + std::strerror(errno));
    return 1;
  }
  cfmakeraw(&tio);  // without it the terminal would echo our own answers back to us
  cfsetispeed(&tio, B4800);
  cfsetospeed(&tio, B4800);
  tcsetattr(slave, TCSANOW, &tio);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  std::string linkPath;
  if (parser.isSet(linkOpt)) {
    linkPath = parser.value(linkOpt).toStdString();
    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(linkPath.c_str());
    if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
      Fail(QString("cannot make link ") + linkPath.c_str() + ": " + std::strerror(errno));
      return 1;
    }
  }

  int wake[2];
  if (pipe(wake) != 0) return 1;
  gWakeFd = wake[1];
  fcntl(wake[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  emu::TLine line(std::move(devices), std::move(faults));
  emu::TRequestParser requests;
  std::deque<TOut> out;
  std::int64_t nextByteAt = 0;  // --pace: earliest time of the next byte sent
  std::int64_t lastIn = 0;      // --pace: line time of the last byte received
  std::int64_t frameT0 = 0, frameLast = 0;
  int status = 0;

  while (!gSignalled) {
    std::int64_t now = NowNs();
    bool blocked = false;
    while (!out.empty()) {
      TOut& o = out.front();
      const std::int64_t due = pace ? std::max(o.NotBefore, nextByteAt) : o.NotBefore;
      if (now < due) break;
      const std::size_t count = pace ? 1 : o.Bytes.size() - o.Sent;
      const ssize_t n = write(master, o.Bytes.data() + o.Sent, count);
      if (n <= 0) {
        blocked = true;  // the tool's input queue is full; wait until it drains
        break;
      }
      if (o.T0 < 0) o.T0 = now;
      o.Sent += static_cast<std::size_t>(n);
      // Keep the schedule rather than the wake-up times, so that the rate stays exact.
      if (pace) nextByteAt = (now - due < kCharNs ? due : now) + kCharNs;
      if (o.Sent == o.Bytes.size()) {
        if (o.Traced) trace.Answer(o.T0, now, o.Answer, o.Addr);
        out.pop_front();
      }
      now = NowNs();
    }

    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (!out.empty() && !blocked) {
      const std::int64_t due =
          pace ? std::max(out.front().NotBefore, nextByteAt) : out.front().NotBefore;
      const std::int64_t wait = std::max<std::int64_t>(due - now, 0);
      timeout.tv_sec = static_cast<time_t>(wait / 1000000000);
      timeout.tv_nsec = static_cast<long>(wait % 1000000000);
      timeoutPtr = &timeout;
    }
    pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                     {wake[0], POLLIN, 0}};
    if (ppoll(fds, 2, timeoutPtr, nullptr) < 0) {
      if (errno == EINTR) continue;
      Fail(QString("poll: ") + std::strerror(errno));
      status = 1;
      break;
    }
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;

    unsigned char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) continue;
    const std::int64_t t = NowNs();
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char b = buf[i];
      const std::int64_t lt = pace ? std::max(t, lastIn + kCharNs) : t;
      lastIn = lt;
      if (echo) {
        if (!out.empty() && !out.back().Traced && out.back().Sent == 0 &&
            out.back().NotBefore == lt)
          out.back().Bytes += static_cast<char>(b);
        else
          out.push_back(TOut{std::string(1, static_cast<char>(b)), lt, false, {}, 0, 0, -1});
      }
      const std::int64_t previous = frameLast;
      std::vector<emu::TRequest> done = requests.Feed(b);
      const bool started = requests.Pending() == 1;  // this byte opened a new frame
      for (const emu::TRequest& r : done) {
        const std::int64_t t1 = started ? previous : lt;
        trace.Request(frameT0, t1, r);
        if (auto a = line.Answer(r))
          out.push_back(TOut{a->Bytes, t1 + latencyNs, true, *a, r.Addr, 0, -1});
      }
      if (started) frameT0 = lt;
      frameLast = lt;
    }
  }

  if (!linkPath.empty()) unlink(linkPath.c_str());
  close(slave);
  close(master);
  return status;
}
