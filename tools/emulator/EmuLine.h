// The emulated line: request framing, the devices' answers and injected faults; no I/O.
// Kept free of the tool's own protocol code so that it stays an independent peer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace emu {

inline constexpr unsigned char kDel = 0x7F;
inline constexpr unsigned char kStx = 0x02;
inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kNak = 0x15;
inline constexpr unsigned char kCan = 0x18;

unsigned char Complement(unsigned char b);
// Byte 3 XOR bytes 5, 7, ... up to position count (1-based), OR 0x40.
unsigned char Checksum(const std::string& frame, std::size_t count);
// 7F 02, each data byte followed by its complement, 03 03, checksum.
std::string DataFrame(const std::string& text);
// Characters of a parameter value, by the low byte of its code; 0 for an unlisted code.
int ValueWidth(int code);
// A request as a master frames it: 7F, STX or the address field (addresses 1-255), each command
// byte and its complement, 03 03, checksum.
std::string RequestFrame(const std::string& text, int addr);

struct Hose {
  int Addr = 0;
  int Mode = 0;
  std::array<std::int64_t, 2> Counters{};  // hundredths
  std::map<int, std::string> Params;       // by code, as stored
};

struct Device {
  std::uint32_t Id = 0;  // hose 2 answers to Id + 1
  std::array<Hose, 2> Hoses;
};

// One device, ID 12345, both hoses on.
std::vector<Device> DefaultDevices();

struct Request {
  std::string Bytes;  // as received
  bool Ok = false;
  std::string Error;  // why a bad request was rejected
  int Addr = 0;
  std::string Text;  // command text (good requests)
};

// Splits a byte stream into requests; resynchronises on 7F.
class RequestParser {
 public:
  // Returns the requests, good or bad, that this byte completes (a 7F in the
  // middle of a frame ends the broken one and starts a new one).
  std::vector<Request> Feed(unsigned char b);
  bool InFrame() const { return FState != State::Idle; }
  // Bytes of the frame in progress.
  std::size_t Pending() const { return FFrame.size(); }

 private:
  enum class State { Idle, Lead, AfterStx, AddrChar, AddrCompl, Data, DataCompl, Etx2, Sum };
  // Drops the frame in progress; a 7F passed in opens the next one.
  void Restart(State state, const std::string& frame = {});
  Request Reject(const std::string& why);
  std::optional<Request> Step(unsigned char b);

  State FState = State::Idle;
  std::string FFrame;
  std::string FText;
  int FAddr = 0;
  unsigned char FLead = 0;
  unsigned char FLast = 0;  // the byte whose complement comes next
};

// Every member has its default, so that a test may name only the faults it wants.
struct Faults {
  int Garble = 0;   // answers still to be sent with a wrong checksum
  int Partial = 0;  // answers still to be cut short
  std::set<std::uint32_t> SilentIds = {};
  std::vector<std::string> NakPrefixes = {};
  std::vector<std::string> CanPrefixes = {};
  bool TwoByteShort = false;         // 7F 06 instead of 06
  std::set<int> UnstoredCodes = {};  // "O" of these codes gets ACK, yet the old value stays
};

struct Answer {
  std::string Bytes;
  std::string Kind;   // "data", "ack", "nak", "can", "collision"
  std::string Text;   // data text of a data answer
  std::string Fault;  // "", "garble", "partial"
};

class Line {
 public:
  Line(std::vector<Device> devices, Faults faults);

  // The answer that reaches the line, or nothing when no device answers.
  std::optional<Answer> AnswerTo(const Request& request);

  const std::vector<Device>& Devices() const { return FDevices; }

 private:
  std::optional<Answer> HoseCommand(Hose& hose, const std::string& text);
  std::optional<Answer> ShortAnswer(unsigned char code) const;
  // A device that acknowledges a write of this code but keeps what it had.
  bool KeepsOldValue(int code) const;
  void ApplyFaults(Answer& answer);

  std::vector<Device> FDevices;
  Faults FFaults;
};

// Answer latencies of single requests: "the Nth request with this command text waits MS".
class LatencyRules {
 public:
  // TEXT:N:MS, N counted from 1 or "*" for every such request, MS a number >= 0; the text may
  // itself hold ":". False when the form is wrong.
  bool Add(const std::string& option);
  // Counts the request; its latency in ms when a rule names it.
  std::optional<double> For(const std::string& text);

 private:
  struct Rule {
    std::string Text;
    long Nth = 0;  // 0: every one
    double Ms = 0;
  };
  std::vector<Rule> FRules;
  std::map<std::string, long> FSeen;
};

// The station's controller on the line (--master-poll): it asks every side of every device, in
// turn, for its status (by ID, at address 0) and its counters (at its address), one exchange at a
// time, the next one a period after the one before has ended.
class MasterPoll {
 public:
  explicit MasterPoll(std::int64_t periodNs) : FPeriodNs(periodNs) {}

  // When the next request is due (ns on the caller's clock); -1 while an exchange is under way.
  std::int64_t NextAt() const { return FBusy ? -1 : FNextAt; }
  // The next request of the cycle, for the devices as they are now (a side's address may have
  // changed); the poll waits until Ended.
  Request Start(const std::vector<Device>& devices);
  // The exchange ended at nowNs: its answer sent, or its request when no answer comes.
  void Ended(std::int64_t nowNs);

 private:
  std::int64_t FPeriodNs;
  std::int64_t FNextAt = 0;
  bool FBusy = false;
  std::size_t FStep = 0;
};

}  // namespace emu
