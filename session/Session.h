// One device on one line under every front end: the channel on a port it is given, the device
// model, the command under way (its progress, a stop) and the exchange log's readers. Each
// operation opens the port, runs its exchanges, closes the port and returns what came of it by
// value; nothing here prints or shows anything. Texts are Windows-1251.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/LineListener.h"
#include "link/PortAdapter.h"
#include "model/CellDiff.h"
#include "model/CellWrite.h"
#include "model/ConfigFile.h"
#include "model/Device.h"
#include "model/WritePlan.h"
#include "session/JournalRecorder.h"
#include "session/LogFanOut.h"

// What an operation came to: Ok, or the code that ended it and the operator's message for it
// (the port's own words for a port that failed, with the system's number), and beside it what the
// operator can do about it (FailureHint).
struct CommandResult {
  ResultCode Code = ResultCode::Undefined;
  std::string Message;  // "" when Ok
  int SystemError = 0;  // the system's number of a port that failed (errno, GetLastError()); 0 none
  std::string Hint;     // "" when there is nothing to add
  // A read in full or a write the device journal did not take: its message with the system's
  // reason, given once (the next failures in a row give ""). It fails nothing.
  std::string JournalFailure;
  bool Ok() const { return Code == ResultCode::Ok; }
};

// The ID of the only device on the line, then its version. Code and Message are the ID's; a stop
// while the version was asked is the operator's, and ends the command with ResultCode::Aborted
// all the same (the ID stays read). Any other failure of the version only leaves it unread.
struct IdResult : CommandResult {
  bool HasId = false;
  std::uint32_t Id = 0;
  ResultCode VersionCode = ResultCode::Undefined;  // Undefined: not asked
  std::string Version;                             // "" unless VersionCode is Ok
};

// The version of a device (asked for its ID first when it was given none); Id is the device's,
// 0 when the line gave none.
struct VersionResult : CommandResult {
  std::uint32_t Id = 0;
  std::string Version;
};

// A whole configuration; Config holds it only when Ok (a read cut short gives nothing, as its
// values could be another device's). Its Version is "" unless the read asked for it.
struct ReadResult : CommandResult {
  DeviceConfig Config;
};

// Both sides' addresses and modes, as the device reports them when Ok.
struct SidesResult : CommandResult {
  std::array<std::uint8_t, 2> Addrs{};
  std::array<std::uint8_t, 2> Modes{};
};

// A read, and the cells where a file differs from it; Warning, when the file names another device
// than the one read (OtherDeviceText), "" otherwise.
struct CompareResult : ReadResult {
  std::vector<CellDiff> Diffs;
  std::string Warning;
};

// A write: every cell it meant to send, in the order sent, with what became of each; Written
// once the device acknowledged them all; with the read-back, Checked once it was done, and
// Unstored the cells the device did not keep (which fails nothing by itself: Code stays Ok).
// A write that stopped before the end says in AccountText what went out (AccountText below); one
// written whole whose read-back did not end says that instead.
struct WriteResult : CommandResult {
  std::vector<CellWrite> Account;
  bool Written = false;
  bool Checked = false;
  std::vector<CellDiff> Unstored;
  std::string AccountText;  // "" once written and, when asked, checked
  // WriteFile: the rows of the file's plan the device's rules keep back (a value given to a hose
  // that is off), each with the plan's note; none of them is in Account, and none went out.
  std::vector<PlannedCell> NotWritten;
  // Stopped after the device acknowledged part of it.
  bool PartlyWritten() const;
};

// A configuration file read for a front end (ReadConfigInput's rules); Config when Ok. Message is
// UTF-8 here, as a file's name may hold any letter.
struct FileResult : CommandResult {
  ConfigFile Config;
};

// A read, and the plan of writing a file over what was read; Plan is empty unless Ok.
struct PlanResult : ReadResult {
  WritePlan Plan;
};

// A request typed by hand: the frame sent, the answer as it came, what it says ("@2", "ACK") and
// when it came.
struct RequestResult : CommandResult {
  std::string Request;
  std::string Answer;
  std::string Text;
  AnswerTimes Times;
};

// A line another master drives, as it was heard: the frames (unanswered requests among them) and
// the counts per address (-1: what belongs to no exchange).
struct MonitorResult : CommandResult {
  std::int64_t Frames = 0;
  std::map<int, MonitorCounts> Counts;
};
// Each frame the monitor hears, on the thread that runs it.
using FrameHandler = std::function<void(const HeardFrame&)>;

// What an address of a scan answered: its counters (a device there), a refusal (a device there
// that does not give them), or bytes that make no answer, which on a quiet line most likely are
// two devices answering at once.
enum class ScanFinding { Answered, Refused, Garbled };
struct ScanHit {
  int Address = 0;
  ScanFinding Finding = ScanFinding::Answered;
  std::string Text;  // the answer as the terminal decodes it
  AnswerTimes Times;
  bool operator==(const ScanHit&) const = default;
};
// The addresses that answered, in the order asked; Asked counts the addresses asked (fewer than
// planned when a stop or a failure ended the scan, which keeps what it found).
struct ScanResult : CommandResult {
  int From = 0;  // the addresses planned; 0 when the port never opened
  int To = 0;
  std::vector<ScanHit> Found;
  int Asked = 0;
};

// The adapter behind a port, as the system tells it (DescribeAdapter), for the terminal's line at
// each open.
using AdapterSource = std::function<PortAdapter(const std::string& port)>;

// The command under way: exchanges done of expected (a command that takes more counts on).
struct Progress {
  int Done = 0;
  int Planned = 0;
};

class Session {
 public:
  // The session owns its port (not null); tests give a clock of their own (milliseconds), which
  // then times the monitor's frames too. Without one the system's steady clock serves, the
  // monitor's to the microsecond.
  explicit Session(std::unique_ptr<SerialPort> port, ClockFunction clock = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The line's settings (port name, answer timeout, echo suppression); not to be changed while an
  // operation runs.
  Channel& GetChannel() { return FChannel; }
  const Channel& GetChannel() const { return FChannel; }
  // Every line of every exchange, to whoever subscribes.
  LogFanOut& Log() { return FLog; }
  // Each open of the port then logs the adapter behind it, where the system names one.
  void SetAdapterSource(AdapterSource source) { FAdapters = std::move(source); }
  const ParamDescriptors& Params() const { return FDevice.Params(); }

  // From now on every read in full and every write goes to the device journal in folder (UTF-8);
  // "" is a folder that was not found, and each record then fails with that reason. Until then no
  // journal is kept. Not while an operation runs.
  void SetJournalFolder(std::string folder) { FJournal.SetFolder(std::move(folder)); }
  // Null when none is kept or its folder was not found. Loading from it is safe while an operation
  // appends.
  const Journal* DeviceJournal() const { return FJournal.GetJournal(); }

  // A stop asked for from outside (a signal's flag), watched as the session's own; not owned.
  void SetOutsideStop(const std::atomic<int>* flag);
  // From any thread: the operation under way ends within a wait slice of the channel with
  // ResultCode::Aborted and sends nothing more; so does the next one, until ClearStop.
  void RequestStop() { FStop.store(1); }
  void ClearStop() { FStop.store(0); }
  // From any thread.
  Progress GetProgress() const;
  // Before an operation is handed to another thread: its progress reads 0 of planned from now on,
  // and no stop of the session's own is asked for.
  void Expect(int planned);

  // Operations in a row on one opening of the port, counted as one command of planned exchanges:
  // until EndBatch each operation finds the port open and leaves it so, and the progress runs on
  // across them. A station's devices in turn pay for one opening. Not Ok: the port did not open
  // (the message says why), and the operations open it themselves as ever.
  CommandResult BeginBatch(int planned);
  void EndBatch();
  // A batch that finds more to do than it planned: so many exchanges more.
  void PlanMore(int exchanges);

  // The operations. Each one's exchanges as its progress expects them: the Exchanges functions
  // read nothing an operation changes, so another thread may ask them while one runs, except
  // WriteExchanges, which asks what the session knows of the device.
  IdResult ReadId();
  static int ReadIdExchanges();
  // id 0: the only device on the line is asked for its ID and version first.
  ReadResult ReadAll(std::uint32_t id);
  int ReadAllExchanges(std::uint32_t id) const;
  // ReadAll of a device named by its ID, with its version as "Версия ПО" reads it (one exchange
  // more), as a backup keeps it; id 0 as ReadAll.
  ReadResult ReadAllWithVersion(std::uint32_t id);
  int ReadAllWithVersionExchanges(std::uint32_t id) const;
  // The addresses and modes of both sides of the device with that ID (not 0).
  SidesResult ReadSides(std::uint32_t id);
  static int ReadSidesExchanges() { return Device::ReadSidesExchanges(); }
  VersionResult ReadVersion(std::uint32_t id);
  static int ReadVersionExchanges(std::uint32_t id);
  // Writes values (their ID, addresses, modes and the values given; the version and counters are
  // no part of it), then with verify reads back what was written. With a journal kept, a device
  // this session has not read (or whose last write left a cell unknown) is read first, so that the
  // record holds what the write replaced; a stop during that read ends the write with nothing
  // sent, any other failure leaves the record without it. Then, before anything is written, the
  // addresses the write gives are checked (CheckNewAddresses): a refusal writes nothing.
  WriteResult Write(const DeviceConfig& values, bool verify);
  int WriteExchanges(const DeviceConfig& values, bool verify) const;
  // Writes the rows of plan that chosen flags (one flag per row), in the plan's order, then with
  // verify reads back those cells; read first and journaled as Write is. A choice that breaks the
  // device's rules (a row that cannot be written, one without a row it needs) is refused with its
  // reason and ResultCode::Undefined, and nothing goes on the line; the account then lists the
  // chosen cells as not sent.
  WriteResult WritePlanned(const WritePlan& plan, const std::vector<bool>& chosen, bool verify);
  int WritePlannedExchanges(const WritePlan& plan, const std::vector<bool>& chosen,
                            bool verify) const;
  // ReadAll, then the plan of writing file (the addresses, the modes and every value the file
  // gives) over what was read; nothing is written. id 0: the file's ID.
  PlanResult PlanFileWrite(std::uint32_t id, const ConfigFile& file);
  // Writes file as its plan (PlanFileWrite's) has it: the device read first (the write's before,
  // which makes no journal record of its own), then every row the device's rules let go out,
  // written and journaled as WritePlanned writes them; the rows they keep back are listed in
  // NotWritten. A read that fails ends it with nothing sent. Its progress counts the read, then
  // the write, each from 0. id 0: the file's ID.
  WriteResult WriteFile(std::uint32_t id, const ConfigFile& file, bool verify);
  // ReadAll, then the cells where file differs from what was read.
  CompareResult Compare(std::uint32_t id, const ConfigFile& file);
  // Reads and checks the configuration file at path (UTF-8); anything but a regular file (a FIFO,
  // a device, a folder) is refused before a byte is read. The session's stop ends the read.
  FileResult ReadConfigFile(const std::string& path);
  // Frames command to address and sends it once (with the channel's repeats of a garbled answer).
  // A text that cannot be framed is refused with its reason and ResultCode::Undefined, and nothing
  // goes on the line.
  RequestResult SendRequest(std::uint8_t address, const std::string& command);
  static int RequestExchanges() { return 1; }
  // Whether command can be framed; otherwise why holds the operator's message.
  static bool RequestFrameable(const std::string& command, std::string& why);

  // What a write that stopped early sent (Windows-1251): "Записано: адрес рукава 1, режим рукава
  // 1; отправлено без подтверждения: "<row>" рукава 1; не записано: ...", each part only when it
  // names a cell; "Ничего не записано" when nothing went out.
  std::string AccountText(const std::vector<CellWrite>& account) const;

  // Listens to the line without ever transmitting: the port opened, its bytes framed by the
  // protocol's framing (LineMonitor), each frame logged as the terminal shows it and handed to
  // onFrame (may be empty), the counts handed to the log's readers as they change; until a stop
  // or, when seconds is above 0, that many seconds. Either ends it Ok; a port that fails ends it
  // with its message. The port is closed at the end. Its progress counts the frames (planned 0).
  MonitorResult Monitor(FrameHandler onFrame, int seconds);

  // Asks each address from..to (1 to 255) for its counters, a read that changes nothing, with
  // waitMs as the answer timeout (the channel's own is kept), and lists each address that
  // answered. A line whose bytes spoil every request ends it with its failure; a stop keeps what
  // was found.
  ScanResult Scan(int from, int to, int waitMs);
  static int ScanExchanges(int from, int to) { return to >= from ? to - from + 1 : 0; }
  static constexpr int kScanWaitMs = 100;

 private:
  // ReadAll's read (with the version asked by ID too, ReadAllWithVersion's), with no journal
  // record.
  ReadResult ReadDevice(std::uint32_t id, bool withVersion = false);
  // The plan of writing file to device id over before, the device as read.
  WritePlan FilePlan(std::uint32_t id, const DeviceConfig& before, const ConfigFile& file) const;
  // The channel's exchange, counted for the progress.
  ResultCode Exchange(const std::string& request, std::string& answer);
  bool StopRequested() const;
  // The write of cells from values, in their order (read first and journaled), and its exchanges.
  WriteResult WriteCells(const DeviceConfig& values, const std::vector<CellWrite>& cells,
                         bool verify);
  int WriteCellsExchanges(const DeviceConfig& values, const std::vector<CellWrite>& cells,
                          bool verify) const;
  void Begin(int planned);
  ReadResult ReadAllOf(std::uint32_t id, bool withVersion);
  // Opens the port, runs steps(result), closes the port (in a batch, only runs steps); a failure
  // gets its hint.
  template <typename Result, typename Steps>
  Result OnLine(int planned, const Steps& steps);
  // Before cells move a side to another address, that address is asked for its counters, and the
  // write is refused (ResultCode::AddressTaken, message naming the address) when anything but this
  // device's own sides answers there. Sends nothing that writes; nothing at all when cells set no
  // address.
  ResultCode CheckNewAddresses(const std::vector<CellWrite>& cells, std::string& message);
  // The exchanges CheckNewAddresses makes before a side's new address is asked.
  static int AddressCheckExchanges(const std::vector<CellWrite>& cells);
  // The device's hoses and ID as values gives them, for a write.
  void LoadValues(const DeviceConfig& values);
  // Whether a write of values reads the device first.
  bool ReadsBefore(const DeviceConfig& values) const;
  // On the write's line: the device's configuration before it, into before (none when the read
  // fails). False, with r ended and every cell of cells not sent, when a stop ended the read.
  bool ReadBefore(const DeviceConfig& values, const std::vector<CellWrite>& cells,
                  std::optional<DeviceConfig>& before, WriteResult& r);
  // The terminal's line naming the adapter behind the port just opened.
  void LogAdapter();
  // The monitor's frames heard so far, handed on.
  void HandHeard(const std::vector<HeardFrame>& frames, const FrameHandler& onFrame,
                 const LineMonitor& monitor, MonitorResult& result);

  LogFanOut FLog;  // outlives the channel that logs into it
  Channel FChannel;
  std::atomic<int> FStop{0};
  const std::atomic<int>* FOutsideStop = nullptr;
  // Done in the low half, planned in the high half, so that both are read as one.
  std::atomic<std::uint64_t> FProgress{0};
  // The last exchange was refused for a stop before anything went out.
  bool FRefused = false;
  bool FBatch = false;  // the port stays open between operations
  Device FDevice;
  JournalRecorder FJournal{FDevice.Params()};
  AdapterSource FAdapters;
  MicrosecondClock FMonitorClock;
};

// What a scan found, in one line for the operator (Windows-1251): the addresses asked, those that
// answered, and those whose answer was garbled as a likely clash.
std::string ScanSummary(const ScanResult& result);
