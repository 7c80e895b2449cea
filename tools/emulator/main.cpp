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
#include <limits>
#include <optional>
#include <string>

#include "tools/emulator/EmuLine.h"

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
                      when the value does not have the code's width; with
                      --unstored CODE, ACK but the old value stays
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
  source   "poll" on the requests the emulator itself sent (--master-poll)
Echoed bytes are not traced. With --pace, rx times are those the bytes would
have on a 4800-baud line.

--master-poll MS: the emulator is the station's controller as well. It asks
each side of each device in turn for its status (]ID000 at address 0) and its
counters (6 at its address), MS after the exchange before has ended, and puts
both the requests and the answers onto the line, with the fault options
applied; a tool on the terminal only listens. It still answers the tool's
requests.)";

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

class Trace {
 public:
  bool Open(const std::string& path) {
    FFile = std::fopen(path.c_str(), "w");
    return FFile != nullptr;
  }
  ~Trace() {
    if (FFile) std::fclose(FFile);
  }
  void Request(std::int64_t t0, std::int64_t t1, const emu::Request& r, bool polled = false) {
    if (!FFile) return;
    std::string line = Head(t0, t1, "rx", r.Bytes, r.Text, r.Addr) + ",\"kind\":" +
                       (r.Ok ? "\"request\"" : "\"bad\",\"error\":" + JsonString(r.Error)) +
                       (polled ? ",\"source\":\"poll\"" : "") + "}\n";
    Put(line);
  }
  void Answer(std::int64_t t0, std::int64_t t1, const emu::Answer& a, int addr) {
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

bool LoadConfig(const QString& path, std::vector<emu::Device>& devices) {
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
    emu::Device dev;
    qint64 n = 0;
    if (!ReadInt(d.value("id"), 0, 4294967294LL, n)) return Fail(path + ": bad \"id\"");
    dev.Id = static_cast<std::uint32_t>(n);
    const QJsonArray hoses = d.value("sides").toArray();
    if (hoses.size() != 2) return Fail(path + ": a device needs two \"sides\"");
    for (int s = 0; s < 2; ++s) {
      const QJsonObject so = hoses[s].toObject();
      emu::Hose& hose = dev.Hoses[static_cast<std::size_t>(s)];
      if (!ReadInt(so.value("address"), 0, 255, n)) return Fail(path + ": bad \"address\"");
      hose.Addr = static_cast<int>(n);
      if (!ReadInt(so.value("mode"), 0, 9, n)) return Fail(path + ": bad \"mode\"");
      hose.Mode = static_cast<int>(n);
      const QJsonArray counters = so.value("counters").toArray();
      for (int c = 0; c < counters.size() && c < 2; ++c) {
        if (!ReadInt(counters[c], 0, 9999999999LL, n)) return Fail(path + ": bad \"counters\"");
        hose.Counters[static_cast<std::size_t>(c)] = n;
      }
      const QJsonObject params = so.value("params").toObject();
      for (auto it = params.begin(); it != params.end(); ++it) {
        bool ok = false;
        const int code = it.key().toInt(&ok);
        if (!ok || code < 0 || code > 65535) return Fail(path + ": bad parameter code " + it.key());
        const QJsonValue v = it.value();
        if (v.isString())
          hose.Params[code] = v.toString().toStdString();
        else if (ReadInt(v, 0, 999999999999999LL, n))
          hose.Params[code] = std::to_string(n);
        else
          return Fail(path + ": bad value of parameter " + it.key());
      }
      if (d.contains("version") && !hose.Params.count(67)) {
        const QJsonValue v = d.value("version");
        if (v.isString())
          hose.Params[67] = v.toString().toStdString();
        else if (ReadInt(v, 0, 999, n))
          hose.Params[67] = std::to_string(n);
        else
          return Fail(path + ": bad \"version\"");
      }
    }
    devices.push_back(dev);
  }
  return true;
}

// Everything the command line asks for, read and checked before the terminal exists.
struct Options {
  std::vector<emu::Device> Devices = emu::DefaultDevices();
  emu::Faults Faults;
  bool Echo = false;
  bool Pace = false;
  std::int64_t LatencyNs = 0;
  emu::LatencyRules Latencies;
  int Batch = 1;
  std::int64_t NoiseNs = 0;       // --noise: a junk byte this often; 0: none
  std::int64_t MasterPollNs = 0;  // --master-poll: the period; 0: the emulator only answers
  std::optional<std::string> LinkPath;
  std::optional<std::string> TracePath;
};

void DeclareOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(kDescription);
  parser.addHelpOption();
  parser.addOptions({
      {"config", "Devices from a JSON file.", "FILE"},
      {"link", "Also make a symlink to the terminal (removed on exit).", "PATH"},
      {"echo", "Echo every received byte, as a half-duplex line does."},
      {"latency", "Wait this long before answering (default 0).", "MS", "0"},
      {"pace", "Send at the real line speed: 4800 baud, 11 bits a character."},
      {"garble", "Send the first N answers with a wrong checksum.", "N", "0"},
      {"partial", "Cut the first N answers short.", "N", "0"},
      {"silent-id", "That device stays silent (repeatable).", "ID"},
      {"nak", "Answer NAK to commands starting with CMD (repeatable).", "CMD"},
      {"can", "Answer CAN to commands starting with CMD (repeatable).", "CMD"},
      {"two-byte-short", "Send ACK, NAK and CAN as 7F 06, 7F 15, 7F 18."},
      {"trace", "Write every request and answer to FILE as JSON lines.", "FILE"},
  });
  parser.addOption({"unstored",
                    "Acknowledge writes of parameter CODE (50: the mode) but keep the old value "
                    "(repeatable).",
                    "CODE"});
}

// When answers go out: one request's own latency, and bytes handed over in groups.
void DeclareTimingOptions(QCommandLineParser& parser) {
  parser.addOption({"latency-for",
                    "The Nth request (from 1; * for every one) whose command text is TEXT is "
                    "answered MS after its last byte instead of after --latency (repeatable), "
                    "e.g. ]12346000:1:600.",
                    "TEXT:N:MS"});
  parser.addOption({"batch",
                    "With --pace: hand the bytes over N at a time, each group once its last byte "
                    "has crossed the line, as a UART FIFO or a USB adapter does (default 1).",
                    "N", "1"});
  parser.addOption({"master-poll",
                    "Be the station's controller too: poll every side (status, counters) MS after "
                    "each exchange, requests and answers onto the line.",
                    "MS"});
  parser.addOption({"noise",
                    "Send a junk byte (55) every MS milliseconds, from the start to the end: a "
                    "line that never falls quiet. Not traced.",
                    "MS"});
}

bool ReadTiming(const QCommandLineParser& parser, Options& options) {
  for (const QString& s : parser.values("latency-for"))
    if (!options.Latencies.Add(s.toStdString())) return Fail("bad --latency-for " + s);
  bool ok = false;
  options.Batch = parser.value("batch").toInt(&ok);
  if (!ok || options.Batch < 1) return Fail("bad --batch " + parser.value("batch"));
  if (parser.isSet("noise")) {
    const double ms = parser.value("noise").toDouble(&ok);
    if (!ok || ms <= 0) return Fail("bad --noise " + parser.value("noise"));
    options.NoiseNs = static_cast<std::int64_t>(ms * 1e6);
  }
  if (parser.isSet("master-poll")) {
    const double ms = parser.value("master-poll").toDouble(&ok);
    if (!ok || ms < 0) return Fail("bad --master-poll " + parser.value("master-poll"));
    options.MasterPollNs = std::max<std::int64_t>(static_cast<std::int64_t>(ms * 1e6), 1);
  }
  return true;
}

bool ReadUnstored(const QCommandLineParser& parser, emu::Faults& faults) {
  for (const QString& s : parser.values("unstored")) {
    bool ok = false;
    const int code = s.toInt(&ok);
    if (!ok || code < 0 || code > 65535) return Fail("bad --unstored " + s);
    faults.UnstoredCodes.insert(code);
  }
  return true;
}

constexpr const char* kBadNumber = "bad number in --garble, --partial or --latency";

bool ReadFaults(const QCommandLineParser& parser, emu::Faults& faults) {
  bool ok1 = true, ok2 = true;
  faults.Garble = parser.value("garble").toInt(&ok1);
  faults.Partial = parser.value("partial").toInt(&ok2);
  if (!ok1 || !ok2 || faults.Garble < 0 || faults.Partial < 0) return Fail(kBadNumber);
  for (const QString& s : parser.values("silent-id")) {
    bool ok = false;
    const qulonglong id = s.toULongLong(&ok);
    if (!ok || id > 0xFFFFFFFFULL) return Fail("bad --silent-id " + s);
    faults.SilentIds.insert(static_cast<std::uint32_t>(id));
  }
  for (const QString& s : parser.values("nak")) faults.NakPrefixes.push_back(s.toStdString());
  for (const QString& s : parser.values("can")) faults.CanPrefixes.push_back(s.toStdString());
  faults.TwoByteShort = parser.isSet("two-byte-short");
  return true;
}

// Empty when the emulator should run; otherwise the exit status (help shown or a bad option).
std::optional<int> ReadOptions(const QStringList& arguments, Options& options) {
  QCommandLineParser parser;
  DeclareOptions(parser);
  DeclareTimingOptions(parser);
  if (!parser.parse(arguments)) {
    Fail(parser.errorText());
    return 2;
  }
  if (parser.isSet("help")) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet("config") && !LoadConfig(parser.value("config"), options.Devices)) return 2;
  if (!ReadFaults(parser, options.Faults) || !ReadUnstored(parser, options.Faults)) return 2;
  if (!ReadTiming(parser, options)) return 2;
  bool ok = true;
  const double latencyMs = parser.value("latency").toDouble(&ok);
  if (!ok || latencyMs < 0) {
    Fail(kBadNumber);
    return 2;
  }
  options.LatencyNs = static_cast<std::int64_t>(latencyMs * 1e6);
  options.Echo = parser.isSet("echo");
  options.Pace = parser.isSet("pace");
  if (parser.isSet("link")) options.LinkPath = parser.value("link").toStdString();
  if (parser.isSet("trace")) options.TracePath = parser.value("trace").toStdString();
  return std::nullopt;
}

// The pseudo-terminal and the optional link to it; closed and removed on destruction.
class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    if (!FLinkPath.empty()) unlink(FLinkPath.c_str());
    if (FSlave >= 0) close(FSlave);
    if (FMaster >= 0) close(FMaster);
  }

  bool Open(const std::optional<std::string>& linkPath) {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0 || !ptsname(FMaster))
      return Fail(QString("no pseudo-terminal: ") + std::strerror(errno));
    FSlavePath = ptsname(FMaster);
    // Our own copy of the slave keeps the line up while the tool closes and reopens its port.
    FSlave = open(FSlavePath.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (FSlave < 0 || tcgetattr(FSlave, &tio) != 0)
      return Fail(QString("cannot open ") + FSlavePath.c_str() + ": " + std::strerror(errno));
    cfmakeraw(&tio);  // without it the terminal would echo our own answers back to us
    cfsetispeed(&tio, B4800);
    cfsetospeed(&tio, B4800);
    tcsetattr(FSlave, TCSANOW, &tio);
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    if (!linkPath) return true;
    const char* link = linkPath->c_str();
    struct stat st {};
    if (lstat(link, &st) == 0 && S_ISLNK(st.st_mode)) unlink(link);
    if (symlink(FSlavePath.c_str(), link) != 0)
      return Fail(QString("cannot make link ") + link + ": " + std::strerror(errno));
    FLinkPath = *linkPath;
    return true;
  }

  int Master() const { return FMaster; }
  const std::string& SlavePath() const { return FSlavePath; }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FSlavePath;
  std::string FLinkPath;
};

// SIGTERM and SIGINT write to a pipe, so that the loop's poll wakes; returns its read end.
int WatchSignals() {
  int wake[2];
  if (pipe(wake) != 0) return -1;
  gWakeFd = wake[1];
  fcntl(wake[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return wake[0];
}

struct Out {
  std::string Bytes;
  std::int64_t NotBefore = 0;
  bool Traced = false;  // an answer, not echo
  emu::Answer Answer;
  int Addr = 0;
  std::size_t Sent = 0;
  std::int64_t T0 = -1;
  std::optional<emu::Request> Polled;  // --master-poll: this is its request
  bool EndsPoll = false;               // the answer to it
};

// The line's timing: what comes in is framed and answered, what goes out waits for its time.
class Pump {
 public:
  Pump(Options& options, Trace& trace)
      : FLine(std::move(options.Devices), std::move(options.Faults)),
        FTrace(trace),
        FEcho(options.Echo),
        FPace(options.Pace),
        FLatencyNs(options.LatencyNs),
        FLatencies(std::move(options.Latencies)),
        FBatch(static_cast<std::size_t>(options.Batch)),
        FNoiseNs(options.NoiseNs) {
    if (options.MasterPollNs > 0) FPoll.emplace(options.MasterPollNs);
  }

  // Runs until a signal arrives on wakeFd; returns the exit status.
  int Run(int master, int wakeFd) {
    while (!gSignalled) {
      StartPoll();
      const bool blocked = !SendDue(master);
      SendNoise(master);
      timespec timeout{};
      const bool polling = FPoll && FPoll->NextAt() >= 0;
      const bool timed = (!FOut.empty() && !blocked) || FNoiseNs > 0 || polling;
      if (timed) {
        std::int64_t due = FNoiseNs > 0 ? FNextNoise : std::numeric_limits<std::int64_t>::max();
        if (polling) due = std::min(due, FPoll->NextAt());
        if (!FOut.empty() && !blocked) due = std::min(due, Due(FOut.front()));
        const std::int64_t wait = std::max<std::int64_t>(due - NowNs(), 0);
        timeout.tv_sec = static_cast<time_t>(wait / 1000000000);
        timeout.tv_nsec = static_cast<long>(wait % 1000000000);
      }
      pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                       {wakeFd, POLLIN, 0}};
      if (ppoll(fds, 2, timed ? &timeout : nullptr, nullptr) < 0) {
        if (errno == EINTR) continue;
        Fail(QString("poll: ") + std::strerror(errno));
        return 1;
      }
      if (fds[1].revents) break;
      if (!(fds[0].revents & POLLIN)) continue;
      unsigned char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) continue;
      const std::int64_t t = NowNs();
      for (ssize_t i = 0; i < n; ++i) Receive(buf[i], t);
    }
    return 0;
  }

 private:
  static constexpr std::int64_t kCharNs = 11LL * 1000000000 / 4800;

  // Bytes that go out together next: all at once, or with --pace one group of --batch.
  std::size_t GroupSize(const Out& o) const {
    const std::size_t left = o.Bytes.size() - o.Sent;
    return FPace ? std::min(left, FBatch) : left;
  }

  // A paced group goes when its last byte has crossed the line.
  std::int64_t Due(const Out& o) const {
    if (!FPace) return o.NotBefore;
    return std::max(o.NotBefore, FNextByteAt) +
           static_cast<std::int64_t>(GroupSize(o) - 1) * kCharNs;
  }

  std::int64_t LatencyNs(const emu::Request& r) {
    const std::optional<double> ms = r.Ok ? FLatencies.For(r.Text) : std::nullopt;
    return ms ? static_cast<std::int64_t>(*ms * 1e6) : FLatencyNs;
  }

  // Sends what is due; false when the tool's input queue is full and sending must wait.
  bool SendDue(int master) {
    std::int64_t now = NowNs();
    while (!FOut.empty()) {
      Out& o = FOut.front();
      const std::int64_t due = Due(o);
      if (now < due) break;
      const std::size_t count = GroupSize(o);
      const ssize_t n = write(master, o.Bytes.data() + o.Sent, count);
      if (n <= 0) return false;
      if (o.T0 < 0) o.T0 = now;
      o.Sent += static_cast<std::size_t>(n);
      // Keep the schedule rather than the wake-up times, so that the rate stays exact.
      if (FPace) FNextByteAt = (now - due < kCharNs ? due : now) + kCharNs;
      if (o.Sent == o.Bytes.size()) {
        if (o.Traced) FTrace.Answer(o.T0, now, o.Answer, o.Addr);
        Out done = std::move(o);
        FOut.pop_front();
        if (done.Polled) Polled(*done.Polled, done.T0, now);
        if (done.EndsPoll) FPoll->Ended(now);
      }
      now = NowNs();
    }
    return true;
  }

  // --master-poll: the next request when it is due and no exchange is under way.
  void StartPoll() {
    if (!FPoll || FPoll->NextAt() < 0 || NowNs() < FPoll->NextAt()) return;
    const emu::Request r = FPoll->Start(FLine.Devices());
    Out o{r.Bytes, NowNs(), false, {}, r.Addr, 0, -1, std::nullopt, false};
    o.Polled = r;
    FOut.push_back(std::move(o));
  }

  // The emulator's own request has gone out: the device hears it and answers as it would the tool.
  void Polled(const emu::Request& r, std::int64_t t0, std::int64_t t1) {
    FTrace.Request(t0, t1, r, true);
    const std::int64_t latency = LatencyNs(r);
    if (auto a = FLine.AnswerTo(r)) {
      Out o{a->Bytes, t1 + latency, true, *a, r.Addr, 0, -1, std::nullopt, false};
      o.EndsPoll = true;
      FOut.push_back(std::move(o));
    } else {
      FPoll->Ended(t1);
    }
  }

  // --noise: a junk byte whenever one is due, whatever else goes on.
  void SendNoise(int master) {
    if (FNoiseNs <= 0) return;
    const std::int64_t now = NowNs();
    if (now < FNextNoise) return;
    const char junk = 0x55;
    [[maybe_unused]] const ssize_t n = write(master, &junk, 1);
    FNextNoise = now + FNoiseNs;
  }

  void Receive(unsigned char b, std::int64_t t) {
    const std::int64_t lt = FPace ? std::max(t, FLastIn + kCharNs) : t;
    FLastIn = lt;
    if (FEcho) {
      if (!FOut.empty() && !FOut.back().Traced && FOut.back().Sent == 0 &&
          FOut.back().NotBefore == lt)
        FOut.back().Bytes += static_cast<char>(b);
      else
        FOut.push_back(Out{
            std::string(1, static_cast<char>(b)), lt, false, {}, 0, 0, -1, std::nullopt, false});
    }
    const std::int64_t previous = FFrameLast;
    std::vector<emu::Request> done = FRequests.Feed(b);
    const bool started = FRequests.Pending() == 1;  // this byte opened a new frame
    for (const emu::Request& r : done) {
      const std::int64_t t1 = started ? previous : lt;
      FTrace.Request(FFrameT0, t1, r);
      const std::int64_t latency = LatencyNs(r);  // counts every good request, answered or not
      if (auto a = FLine.AnswerTo(r))
        FOut.push_back(Out{a->Bytes, t1 + latency, true, *a, r.Addr, 0, -1, std::nullopt, false});
    }
    if (started) FFrameT0 = lt;
    FFrameLast = lt;
  }

  emu::Line FLine;
  emu::RequestParser FRequests;
  Trace& FTrace;
  const bool FEcho;
  const bool FPace;
  const std::int64_t FLatencyNs;
  emu::LatencyRules FLatencies;
  const std::size_t FBatch;
  std::deque<Out> FOut;
  std::int64_t FNextByteAt = 0;  // --pace: earliest time of the next byte sent
  std::int64_t FLastIn = 0;      // --pace: line time of the last byte received
  std::int64_t FFrameT0 = 0, FFrameLast = 0;
  const std::int64_t FNoiseNs;
  std::int64_t FNextNoise = 0;
  std::optional<emu::MasterPoll> FPoll;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("veldo-emu");
  Options options;
  if (const auto status = ReadOptions(QCoreApplication::arguments(), options)) return *status;

  Trace trace;
  if (options.TracePath && !trace.Open(*options.TracePath)) {
    Fail(QString("cannot write ") + options.TracePath->c_str());
    return 2;
  }
  Terminal terminal;
  if (!terminal.Open(options.LinkPath)) return 1;
  const int wakeFd = WatchSignals();
  if (wakeFd < 0) return 1;

  std::printf("%s\n", terminal.SlavePath().c_str());
  std::fflush(stdout);
  return Pump(options, trace).Run(terminal.Master(), wakeFd);
}
