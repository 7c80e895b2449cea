// veldo-emu: "Велдо 372-4" devices on a pseudo-terminal, a stand-in for the real line.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/JsonValue.h"
#include "common/StopSignals.h"
#include "common/TextUtils.h"
#include "tools/emulator/EmuFiles.h"
#include "tools/emulator/EmuLine.h"

namespace {

constexpr const char* kDescription =
    "Emulates one serial line with one or more two-sided devices on a pseudo-terminal. The first\n"
    "line of standard output is the path of the terminal to open as the serial port. SIGTERM,\n"
    "SIGINT, SIGHUP, SIGQUIT or SIGPIPE ends it.";

// Shown below the option list in --help. The raw string ends at the first closing parenthesis
// followed by a double quote, so the text must not hold that pair.
constexpr const char* kDetails =
    R"(Requests: 7F, the address field, each command byte followed by its 7-bit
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

Config file (--config, JSON):
  {"devices": [
    {"id": 12345, "version": "123",
     "sides": [
       {"address": 1, "mode": 1, "counters": [1234567, 150],
        "params": {"64": "2"}},
       {"address": 2, "mode": 1, "counters": [250000, 5],
        "params": {"64": "1"}}]}]}
  Side 2 answers to id + 1. "version" fills code 67 on both sides unless a
  side sets it. Parameter values are strings or numbers. A key given twice is
  refused. Without --config and --device: the device above.

Device file (--device, repeatable): one device as parmit214-cli read --json
writes it, {"id", "version", "hoses": [{"addr", "mode", "counter", "params":
[{"code", "value", ...}]}, two]}, so that a backup can be replayed: read
--json of it gives the same file back. "version" ("1.23") fills code 67 of
both sides, "counter" ("12345.67") is a side's first counter (the second is
0); a side switched off and a value not read ("недоступно", "") hold
nothing. The devices of --device come after those of --config.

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

// The monotonic clock does not jump when the system time is set, so waits and trace times stay in
// order. All times in Pump are on this clock.
std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Until Open has succeeded both writing methods do nothing, so callers need not ask whether
// tracing is on.
class Trace {
 public:
  bool Open(const std::string& path) {
    // An existing file is emptied.
    FFile = std::fopen(path.c_str(), "w");
    return FFile != nullptr;
  }
  ~Trace() {
    if (FFile) std::fclose(FFile);
  }
  void Request(std::int64_t t0, std::int64_t t1, const emu::Request& r, bool polled = false) {
    if (!FFile) return;
    // The text and the error go through JsonByteString because a request may hold any byte. The
    // kind and fault words of an answer come from a fixed set and are put in as they are.
    std::string line = Head(t0, t1, "rx", r.Bytes, r.Text, r.Addr) + ",\"kind\":" +
                       (r.Ok ? "\"request\"" : "\"bad\",\"error\":" + JsonByteString(r.Error)) +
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
    // Times come in as nanoseconds and are cut to whole microseconds.
    return "{\"t0\":" + std::to_string(t0 / 1000) + ",\"t1\":" + std::to_string(t1 / 1000) +
           ",\"dir\":\"" + dir + "\",\"addr\":" + std::to_string(addr) +
           ",\"text\":" + JsonByteString(text) + ",\"hex\":\"" + HexDump(bytes) + "\"";
  }
  // Readers follow the file while it grows: every line goes out whole and at once.
  void Put(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), FFile);
    // Without the flush a line would stay in the stdio buffer and a reader would see it late or in
    // pieces.
    std::fflush(FFile);
  }
  std::FILE* FFile = nullptr;
};

// Returns false so that a checking function can report and fail in one statement.
bool Fail(const std::string& message) {
  std::fprintf(stderr, "veldo-emu: %s\n", message.c_str());
  return false;
}

// False when the file cannot be opened or a read error occurs; an empty file is read as an empty
// text.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The line's devices: those of --config (or the default one), then those of --device.
bool LoadDevices(const std::optional<std::string>& config, const std::vector<std::string>& files,
                 std::vector<emu::Device>& devices) {
  // On entry devices holds the default device, which stays when neither option is given.
  std::string text;
  if (config) {
    if (!ReadFile(*config, text)) return Fail("cannot read " + *config);
    if (const std::string m = emu::ParseConfig(text, devices); !m.empty())
      return Fail(*config + ": " + m);
  } else if (!files.empty()) {
    // Files without a configuration replace the default device, so one --device file gives a line
    // with one device.
    devices.clear();
  }
  for (const std::string& path : files) {
    // A fresh Device for each file, so nothing carries over from the one before. The first bad
    // file ends loading.
    emu::Device dev;
    if (!ReadFile(path, text)) return Fail("cannot read " + path);
    if (const std::string m = emu::ParseDevice(text, dev); !m.empty()) return Fail(path + ": " + m);
    devices.push_back(dev);
  }
  return true;
}

// The options as given, every value a text checked once the command line has been read.
struct RawOptions {
  // Numbers stay texts here, so that a bad one is reported by the emulator's own checks with its
  // own message. The defaults "0" and "1" pass through the same checks.
  std::string Config, Link, Trace, Noise, MasterPoll;
  std::vector<std::string> DeviceFiles, SilentIds, Nak, Can, Unstored, LatencyFor;
  std::string Latency = "0", Garble = "0", Partial = "0", Batch = "1";
  bool Echo = false, Pace = false, TwoByteShort = false;
};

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

// An option given twice counts once, its last value.
CLI::Option* Single(CLI::Option* option) {
  return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// One value per occurrence, as many occurrences as given.
CLI::Option* Repeatable(CLI::Option* option) { return option->allow_extra_args(false); }

// CLI11 keeps references to the members of raw and fills them in parse, so raw must outlive that
// call.
void DeclareOptions(CLI::App& app, RawOptions& raw) {
  Single(app.add_option("--config", raw.Config, "Devices from a JSON file (the form below)."))
      ->type_name("FILE");
  // Without Repeatable an option bound to a vector would also take the words that follow its first
  // value.
  Repeatable(app.add_option("--device", raw.DeviceFiles,
                            "One more device, from a file of parmit214-cli read --json "
                            "(repeatable)."))
      ->type_name("FILE");
  Single(
      app.add_option("--link", raw.Link, "Also make a symlink to the terminal (removed on exit)."))
      ->type_name("PATH");
  Single(app.add_flag("--echo", raw.Echo, "Echo every received byte, as a half-duplex line does."));
  Single(app.add_option("--latency", raw.Latency, "Wait this long before answering (default 0)."))
      ->type_name("MS");
  Single(app.add_flag("--pace", raw.Pace,
                      "Send at the real line speed: 4800 baud, 11 bits a character."));
  Single(app.add_option("--garble", raw.Garble, "Send the first N answers with a wrong checksum."))
      ->type_name("N");
  Single(app.add_option("--partial", raw.Partial, "Cut the first N answers short."))
      ->type_name("N");
  Repeatable(app.add_option("--silent-id", raw.SilentIds, "That device stays silent (repeatable)."))
      ->type_name("ID");
  Repeatable(
      app.add_option("--nak", raw.Nak, "Answer NAK to commands starting with CMD (repeatable)."))
      ->type_name("CMD");
  Repeatable(
      app.add_option("--can", raw.Can, "Answer CAN to commands starting with CMD (repeatable)."))
      ->type_name("CMD");
  Single(app.add_flag("--two-byte-short", raw.TwoByteShort,
                      "Send ACK, NAK and CAN as 7F 06, 7F 15, 7F 18."));
  Single(
      app.add_option("--trace", raw.Trace, "Write every request and answer to FILE as JSON lines."))
      ->type_name("FILE");
  Repeatable(app.add_option("--unstored", raw.Unstored,
                            "Acknowledge writes of parameter CODE (50: the mode) but keep the old "
                            "value (repeatable)."))
      ->type_name("CODE");
}

// When answers go out: one request's own latency, and bytes handed over in groups.
void DeclareTimingOptions(CLI::App& app, RawOptions& raw) {
  Repeatable(app.add_option("--latency-for", raw.LatencyFor,
                            "The Nth request (from 1; * for every one) whose command text is TEXT "
                            "is answered MS after its last byte instead of after --latency "
                            "(repeatable), e.g. ]12346000:1:600."))
      ->type_name("TEXT:N:MS");
  Single(app.add_option("--batch", raw.Batch,
                        "With --pace: hand the bytes over N at a time, each group once its last "
                        "byte has crossed the line, as a UART FIFO or a USB adapter does "
                        "(default 1)."))
      ->type_name("N");
  Single(app.add_option("--noise", raw.Noise,
                        "Send a junk byte (55) every MS milliseconds, from the start to the end: "
                        "a line that never falls quiet. Not traced."))
      ->type_name("MS");
  Single(app.add_option("--master-poll", raw.MasterPoll,
                        "Be the station's controller too: poll every side (status, counters) MS "
                        "after each exchange, requests and answers onto the line."))
      ->type_name("MS");
}

// A finite number of milliseconds, the whole text.
bool ReadMs(const std::string& text, double& ms) {
  // from_chars ignores the locale and does not skip leading blanks. It stops at the first
  // character it cannot use, so the end is compared to refuse "5x"; it also reads "inf" and "nan",
  // which isfinite turns away.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(ms);
}

bool ReadTiming(const CLI::App& app, const RawOptions& raw, Options& options) {
  for (const std::string& s : raw.LatencyFor)
    if (!options.Latencies.Add(s)) return Fail("bad --latency-for " + s);
  // A group of zero bytes would never move an answer forward.
  if (!ParseDecimal(raw.Batch, options.Batch) || options.Batch < 1)
    return Fail("bad --batch " + raw.Batch);
  // The count tells an absent option from an empty value: the first leaves noise off, the second
  // is an error.
  if (app.count("--noise") > 0) {
    double ms = 0;
    if (!ReadMs(raw.Noise, ms) || ms <= 0) return Fail("bad --noise " + raw.Noise);
    options.NoiseNs = static_cast<std::int64_t>(ms * 1e6);
  }
  if (app.count("--master-poll") > 0) {
    double ms = 0;
    if (!ReadMs(raw.MasterPoll, ms) || ms < 0) return Fail("bad --master-poll " + raw.MasterPoll);
    // A period of 0 ms is allowed, but 0 ns stands for no polling, so it is raised to 1 ns: the
    // next poll follows at once.
    options.MasterPollNs = std::max<std::int64_t>(static_cast<std::int64_t>(ms * 1e6), 1);
  }
  return true;
}

constexpr const char* kBadNumber = "bad number in --garble, --partial or --latency";

bool ReadFaults(const RawOptions& raw, emu::Faults& faults) {
  if (!ParseDecimal(raw.Garble, faults.Garble) || !ParseDecimal(raw.Partial, faults.Partial) ||
      faults.Garble < 0 || faults.Partial < 0)
    return Fail(kBadNumber);
  for (const std::string& s : raw.SilentIds) {
    std::uint32_t id = 0;
    // AnswerTo compares these with the device's own ID, so 12345 silences both sides of the
    // default device, while 12346, its second side, matches nothing.
    if (!ParseDecimal(s, id)) return Fail("bad --silent-id " + s);
    faults.SilentIds.insert(id);
  }
  for (const std::string& s : raw.Unstored) {
    int code = 0;
    if (!ParseDecimal(s, code) || code < 0 || code > 65535) return Fail("bad --unstored " + s);
    faults.UnstoredCodes.insert(code);
  }
  faults.NakPrefixes = raw.Nak;
  faults.CanPrefixes = raw.Can;
  faults.TwoByteShort = raw.TwoByteShort;
  return true;
}

// Empty when the emulator should run; otherwise the exit status (help shown or a bad option).
std::optional<int> ReadOptions(int argc, char** argv, Options& options) {
  // The order is parse, load the devices, then check faults and timing. Any failure gives status 2
  // before a terminal or link has been made.
  CLI::App app(kDescription, "veldo-emu");
  app.footer(kDetails);
  app.get_formatter()->column_width(30);
  app.set_version_flag("--version", "veldo-emu " PARMIT_VERSION, "Print the version and exit.");
  RawOptions raw;
  DeclareOptions(app, raw);
  DeclareTimingOptions(app, raw);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Fail(e.what());
    return 2;
  }
  const std::optional<std::string> config =
      app.count("--config") > 0 ? std::optional(raw.Config) : std::nullopt;
  if (!LoadDevices(config, raw.DeviceFiles, options.Devices)) return 2;
  if (!ReadFaults(raw, options.Faults) || !ReadTiming(app, raw, options)) return 2;
  double latencyMs = 0;
  if (!ReadMs(raw.Latency, latencyMs) || latencyMs < 0) {
    Fail(kBadNumber);
    return 2;
  }
  options.LatencyNs = static_cast<std::int64_t>(latencyMs * 1e6);
  options.Echo = raw.Echo;
  options.Pace = raw.Pace;
  if (app.count("--link") > 0) options.LinkPath = raw.Link;
  if (app.count("--trace") > 0) options.TracePath = raw.Trace;
  return std::nullopt;
}

// The pseudo-terminal and the optional link to it; closed and removed on destruction.
class Terminal {
 public:
  Terminal() = default;
  // The destructor closes the descriptors and removes the link, so a copy would do both twice.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    // FLinkPath is set once this run has made the link, so a failed Open leaves whatever sits at
    // that path alone. The link goes first, so that it never points to a terminal already closed.
    if (!FLinkPath.empty()) unlink(FLinkPath.c_str());
    if (FSlave >= 0) close(FSlave);
    if (FMaster >= 0) close(FMaster);
  }

  bool Open(const std::optional<std::string>& linkPath) {
    // O_NOCTTY keeps the new terminal from becoming the controlling one of this process.
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0 || !ptsname(FMaster))
      return Fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    // ptsname returns a buffer that a later call may overwrite, so the path is copied.
    FSlavePath = ptsname(FMaster);
    // Our own copy of the slave keeps the line up while the tool closes and reopens its port.
    FSlave = open(FSlavePath.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (FSlave < 0 || tcgetattr(FSlave, &tio) != 0)
      return Fail("cannot open " + FSlavePath + ": " + std::strerror(errno));
    cfmakeraw(&tio);  // without it the terminal would echo our own answers back to us
    cfsetispeed(&tio, B4800);
    cfsetospeed(&tio, B4800);
    tcsetattr(FSlave, TCSANOW, &tio);
    // Writes must not block: when the tool does not read, SendDue has to get an error back so that
    // Run can go on receiving and watching for a stop. The other flags are kept.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    if (!linkPath) return true;
    const char* link = linkPath->c_str();
    struct stat st {};
    // A link left by an earlier run is replaced. lstat looks at the link itself, not at its
    // target, so an ordinary file at that path is kept and symlink then fails with a message.
    if (lstat(link, &st) == 0 && S_ISLNK(st.st_mode)) unlink(link);
    if (symlink(FSlavePath.c_str(), link) != 0)
      return Fail(std::string("cannot make link ") + link + ": " + std::strerror(errno));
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

// One entry of the send queue: an answer, echoed bytes or a poll request. Sent grows as the
// terminal takes bytes, and the entry leaves the queue when all have gone.
struct Out {
  std::string Bytes;
  // In nanoseconds on the NowNs clock; the entry may go later, when those before it are still
  // being sent.
  std::int64_t NotBefore = 0;
  bool Traced = false;  // an answer, not echo
  emu::Answer Answer;
  int Addr = 0;
  std::size_t Sent = 0;
  // When the first bytes were written; -1 until then.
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
    // The members are built by moving from options, so its devices, faults and latency rules must
    // not be used after this.
    if (options.MasterPollNs > 0) FPoll.emplace(options.MasterPollNs);
  }

  // Runs until a stop signal wakes wakeFd; returns the exit status.
  int Run(int master, int wakeFd) {
    // Each turn queues a due poll, sends what is due, sleeps until the next known time or event,
    // then reads. Everything runs on this one thread, so the queue needs no lock.
    while (stopsignals::Received() == 0) {
      // Before SendDue, so that a poll due now goes out in the same turn.
      StartPoll();
      const bool blocked = !SendDue(master);
      SendNoise(master);
      timespec timeout{};
      const bool polling = FPoll && FPoll->NextAt() >= 0;
      // While the terminal is full the queue sets no time: its due time has passed, and a wait of
      // zero would make the loop spin. POLLOUT wakes it instead. With nothing timed at all, ppoll
      // sleeps until a byte or a stop signal comes.
      const bool timed = (!FOut.empty() && !blocked) || FNoiseNs > 0 || polling;
      if (timed) {
        // Starts from the far end of time, so that each min below can lower it to the earliest of
        // noise, poll and queue.
        std::int64_t due = FNoiseNs > 0 ? FNextNoise : std::numeric_limits<std::int64_t>::max();
        if (polling) due = std::min(due, FPoll->NextAt());
        if (!FOut.empty() && !blocked) due = std::min(due, Due(FOut.front()));
        // A time already past gives a zero wait, not a negative one, which ppoll would refuse.
        const std::int64_t wait = std::max<std::int64_t>(due - NowNs(), 0);
        timeout.tv_sec = static_cast<time_t>(wait / 1000000000);
        timeout.tv_nsec = static_cast<long>(wait % 1000000000);
      }
      pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                       {wakeFd, POLLIN, 0}};
      if (ppoll(fds, 2, timed ? &timeout : nullptr, nullptr) < 0) {
        // A signal broke the sleep; going round again tests for a stop at the top of the loop.
        if (errno == EINTR) continue;
        Fail(std::string("poll: ") + std::strerror(errno));
        return 1;
      }
      if (fds[1].revents) break;
      if (!(fds[0].revents & POLLIN)) continue;
      unsigned char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      // No data on the non-blocking master, or a read error, is no reason to stop.
      if (n <= 0) continue;
      // All bytes of one read share this time; with --pace Receive spreads them out.
      const std::int64_t t = NowNs();
      for (ssize_t i = 0; i < n; ++i) Receive(buf[i], t);
    }
    return 0;
  }

 private:
  // 11 bits at 4800 baud take 2291666 ns, the fraction dropped.
  static constexpr std::int64_t kCharNs = 11LL * 1000000000 / 4800;

  // Bytes that go out together next: all at once, or with --pace one group of --batch.
  std::size_t GroupSize(const Out& o) const {
    // With --batch 16 a frame of 45 bytes goes out as 16, 16 and 13.
    const std::size_t left = o.Bytes.size() - o.Sent;
    return FPace ? std::min(left, FBatch) : left;
  }

  // A paced group goes when its last byte has crossed the line.
  std::int64_t Due(const Out& o) const {
    if (!FPace) return o.NotBefore;
    // The group starts at the later of its own time and the next free place on the line, and then
    // waits for its other bytes: one byte adds nothing, 16 add 15 * 2291666 = 34374990 ns.
    return std::max(o.NotBefore, FNextByteAt) +
           static_cast<std::int64_t>(GroupSize(o) - 1) * kCharNs;
  }

  std::int64_t LatencyNs(const emu::Request& r) {
    // For counts the request, so this must be called once for each. Bad requests are not counted
    // and get the general latency.
    const std::optional<double> ms = r.Ok ? FLatencies.For(r.Text) : std::nullopt;
    return ms ? static_cast<std::int64_t>(*ms * 1e6) : FLatencyNs;
  }

  // Sends what is due; false when the tool's input queue is full and sending must wait.
  bool SendDue(int master) {
    // Only the head of the queue is looked at. An entry that is not yet due holds back those
    // behind it, even ones with an earlier time, so bytes leave in the order they were queued.
    std::int64_t now = NowNs();
    while (!FOut.empty()) {
      Out& o = FOut.front();
      const std::int64_t due = Due(o);
      if (now < due) break;
      const std::size_t count = GroupSize(o);
      const ssize_t n = write(master, o.Bytes.data() + o.Sent, count);
      // Nothing was taken. The entry stays at the head with its progress kept, and Run waits for
      // room.
      if (n <= 0) return false;
      if (o.T0 < 0) o.T0 = now;
      // The terminal may take less than was offered; the next round goes on from here.
      o.Sent += static_cast<std::size_t>(n);
      // Keep the schedule rather than the wake-up times, so that the rate stays exact.
      if (FPace) FNextByteAt = (now - due < kCharNs ? due : now) + kCharNs;
      if (o.Sent == o.Bytes.size()) {
        if (o.Traced) FTrace.Answer(o.T0, now, o.Answer, o.Addr);
        // o refers to the head of the queue, so the entry is moved out before the pop. Polled
        // below may append the answer, which this same loop then sends if it is due.
        Out done = std::move(o);
        FOut.pop_front();
        if (done.Polled) Polled(*done.Polled, done.T0, now);
        if (done.EndsPoll) FPoll->Ended(now);
      }
      // Read again, because the writes took time and the next entry is measured against the
      // current moment.
      now = NowNs();
    }
    return true;
  }

  // --master-poll: the next request when it is due and no exchange is under way.
  void StartPoll() {
    // NextAt is negative from Start until Ended, which keeps polls from piling up in the queue.
    if (!FPoll || FPoll->NextAt() < 0 || NowNs() < FPoll->NextAt()) return;
    const emu::Request r = FPoll->Start(FLine.Devices());
    Out o{r.Bytes, NowNs(), false, {}, r.Addr, 0, -1, std::nullopt, false};
    // The request travels with its bytes, so it is answered when the last of them has been sent
    // and not when it is queued. It is not marked as traced, since Polled records it as received.
    o.Polled = r;
    FOut.push_back(std::move(o));
  }

  // The emulator's own request has gone out: the device hears it and answers as it would the tool.
  void Polled(const emu::Request& r, std::int64_t t0, std::int64_t t1) {
    // The request skips the parser, being well formed by construction. It shares the latency
    // rules, their counts and the faults with the tool's requests.
    FTrace.Request(t0, t1, r, true);
    const std::int64_t latency = LatencyNs(r);
    if (auto a = FLine.AnswerTo(r)) {
      // The latency runs from the last byte of the request.
      Out o{a->Bytes, t1 + latency, true, *a, r.Addr, 0, -1, std::nullopt, false};
      o.EndsPoll = true;
      FOut.push_back(std::move(o));
    } else {
      // With no answer to wait for, the exchange ends here; otherwise SendDue ends it after the
      // answer. One of the two must happen, or polling stops for good.
      FPoll->Ended(t1);
    }
  }

  // --noise: a junk byte whenever one is due, whatever else goes on.
  void SendNoise(int master) {
    // The byte goes straight to the terminal, past the queue, so it can land in the middle of an
    // answer.
    if (FNoiseNs <= 0) return;
    const std::int64_t now = NowNs();
    if (now < FNextNoise) return;
    const char junk = 0x55;
    // A full terminal loses the byte, and it is not sent again.
    [[maybe_unused]] const ssize_t n = write(master, &junk, 1);
    // Counted from now, so missed bytes are not made up in a burst.
    FNextNoise = now + FNoiseNs;
  }

  void Receive(unsigned char b, std::int64_t t) {
    // With --pace a byte counts as received no sooner than one character after the one before. Ten
    // bytes read together after a pause get times t to t + 9 characters, about 20.6 ms, so the
    // answer waits for a request the terminal delivered in one piece.
    const std::int64_t lt = FPace ? std::max(t, FLastIn + kCharNs) : t;
    FLastIn = lt;
    if (FEcho) {
      // Echoed bytes of the same time join the last entry if it has not begun to go out. With
      // --pace every byte has its own time and so its own entry.
      if (!FOut.empty() && !FOut.back().Traced && FOut.back().Sent == 0 &&
          FOut.back().NotBefore == lt)
        FOut.back().Bytes += static_cast<char>(b);
      else
        FOut.push_back(Out{
            std::string(1, static_cast<char>(b)), lt, false, {}, 0, 0, -1, std::nullopt, false});
    }
    // Kept before it is overwritten below: a frame broken by a 7F ended with the byte before that
    // one.
    const std::int64_t previous = FFrameLast;
    std::vector<emu::Request> done = FRequests.Feed(b);
    // A frame in progress holds a single byte just after its opening 7F, and an idle parser holds
    // none.
    const bool started = FRequests.Pending() == 1;  // this byte opened a new frame
    for (const emu::Request& r : done) {
      // Finished and started together means that the 7F interrupted a frame. In all other cases
      // this byte is the request's last.
      const std::int64_t t1 = started ? previous : lt;
      FTrace.Request(FFrameT0, t1, r);
      const std::int64_t latency = LatencyNs(r);  // counts every good request, answered or not
      if (auto a = FLine.AnswerTo(r))
        FOut.push_back(Out{a->Bytes, t1 + latency, true, *a, r.Addr, 0, -1, std::nullopt, false});
    }
    // Set after the loop, which still needs the start of the finished frame for the trace.
    if (started) FFrameT0 = lt;
    FFrameLast = lt;
  }

  emu::Line FLine;
  emu::RequestParser FRequests;
  // A reference, so the trace must outlive the pump.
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
  // Starts at 0, which is long past, so the first junk byte goes out in the first turn.
  std::int64_t FNextNoise = 0;
  // Empty without --master-poll; the calls on it are reached when it is set.
  std::optional<emu::MasterPoll> FPoll;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto status = ReadOptions(argc, argv, options)) return *status;

  // Opened before the terminal, so a bad path fails without leaving a link behind. It is also
  // destroyed after the terminal.
  Trace trace;
  if (options.TracePath && !trace.Open(*options.TracePath)) {
    Fail("cannot write " + *options.TracePath);
    return 2;
  }
  Terminal terminal;
  if (!terminal.Open(options.LinkPath)) return 1;
  // Installed before the path is printed, since a reader may send a stop signal as soon as it has
  // the path. A signal that killed the process outright would skip the destructors and leave the
  // link.
  stopsignals::Install();
  const int wakeFd = stopsignals::WakeFd();
  if (wakeFd < 0) return 1;

  std::printf("%s\n", terminal.SlavePath().c_str());
  // Standard output is often a pipe, which is buffered in blocks; without the flush the reader
  // would wait for the path while the loop below runs.
  std::fflush(stdout);
  return Pump(options, trace).Run(terminal.Master(), wakeFd);
}
