// The emulated line: request framing, the devices' answers and injected faults.
#include "tools/emulator/EmuLine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace emu {

namespace {

// Longest command text a request may carry before the frame counts as noise.
constexpr std::size_t kMaxText = 128;

// An empty text passes too, so callers test the length or emptiness themselves.
bool IsDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text shorter than the prefix compares unequal, and an empty prefix matches every text.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Brings a stored value to the wire width: "0"s in front, or its last width characters.
std::string Fit(const std::string& value, int width) {
  const auto w = static_cast<std::size_t>(width);
  // Width 0 comes from a code ValueWidth does not list; such a value goes out as stored. With
  // width 3, "2" becomes "002" and "12345" becomes "345".
  if (width <= 0 || value.size() == w) return value;
  if (value.size() < w) return std::string(w - value.size(), '0') + value;
  return value.substr(value.size() - w);
}

std::string Counter(std::int64_t hundredths) {
  char buf[32];
  // A negative count is sent as zero. 1234567 gives "0001234567"; a count of more than ten digits
  // keeps its last ten, like a counter that has rolled over.
  std::snprintf(buf, sizeof buf, "%010lld",
                static_cast<long long>(std::max<std::int64_t>(hundredths, 0)));
  return Fit(buf, 10);
}

// Looks at the end of the frame alone: two ETX and a matching checksum. The complements are not
// tested.
bool IsValidDataFrame(const std::string& f) {
  const std::size_t n = f.size();
  return n >= 3 && f[n - 3] == kEtx && f[n - 2] == kEtx &&
         static_cast<unsigned char>(f[n - 1]) == Checksum(f, n - 1);
}

// A frame's head followed by text, each byte with its complement, and its end: ETX ETX, checksum.
std::string Closed(std::string head, const std::string& text) {
  for (char c : text) {
    head += c;
    head += static_cast<char>(Complement(static_cast<unsigned char>(c)));
  }
  head += static_cast<char>(kEtx);
  head += static_cast<char>(kEtx);
  // The checksum is taken before it is appended, so it covers everything up to the second ETX.
  // Text "12" gives 7F 02 31 4E 32 4D 03 03, and 31 XOR 32 XOR 03 is 0, so the last byte is 40.
  head += static_cast<char>(Checksum(head, head.size()));
  return head;
}

// Several devices talking at once: a low bit wins on the line, so the bytes AND together.
std::string Collide(const std::vector<Answer>& answers) {
  // Where answers differ in length, the tail of the longer one passes unchanged. ACK (06) against
  // NAK (15) gives 04, which is neither.
  std::string out;
  for (const Answer& a : answers) {
    for (std::size_t i = 0; i < a.Bytes.size(); ++i) {
      if (i < out.size())
        out[i] = static_cast<char>(out[i] & a.Bytes[i]);
      else
        out += a.Bytes[i];
    }
  }
  // A collision that happens to form a valid frame would hide the fault it stands for.
  if (IsValidDataFrame(out)) out.back() = static_cast<char>(out.back() ^ 0x01);
  return out;
}

}  // namespace

// 36 gives 49. Bit 7 is dropped, so B6 gives 49 as well, and 00 gives 7F, the byte that otherwise
// opens a frame.
unsigned char Complement(unsigned char b) { return static_cast<unsigned char>(~b & 0x7F); }

// Byte 3 and every second byte after it are the characters themselves, so the complements and the
// lead byte stay out of the sum. A frame too short to have a third byte gives the bare 40.
unsigned char Checksum(const std::string& frame, std::size_t count) {
  if (frame.size() < 3 || count < 3) return 0x40;
  count = std::min(count, frame.size());
  auto x = static_cast<unsigned char>(frame[2]);
  for (std::size_t pos = 5; pos <= count; pos += 2) x ^= static_cast<unsigned char>(frame[pos - 1]);
  return static_cast<unsigned char>(x | 0x40);
}

std::string DataFrame(const std::string& text) {
  return Closed(std::string{static_cast<char>(kDel), static_cast<char>(kStx)}, text);
}

// The reverse of what RequestParser reads. Address 16 gives lead 07 and character 21, 30 gives 07
// 2F, and 255 gives 16 2F, the last pair the parser accepts; callers must stay at or below 255.
std::string RequestFrame(const std::string& text, int addr) {
  std::string f(1, static_cast<char>(kDel));
  if (addr <= 0) {
    f += static_cast<char>(kStx);
  } else {
    // Fifteen addresses a lead byte: 1-15 under STX, then 07 for 16-30 and so on; a multiple of
    // 15 is the last (2F) of the group below it.
    const int group = (addr - 1) / 15;
    const auto ch = static_cast<char>(0x21 + (addr - 1) % 15);
    f += static_cast<char>(group == 0 ? kStx : group + 6);
    f += ch;
    f += static_cast<char>(Complement(static_cast<unsigned char>(ch)));
  }
  return Closed(std::move(f), text);
}

// Fit and the "O" command both depend on this table: a listed code has its value padded or cut
// when read and checked for exact length when written, while 0 turns both off. Only the low byte
// counts, so 320 is looked up as 64.
int ValueWidth(int code) {
  struct Range {
    int From, To, Width;
  };
  static constexpr Range kTable[] = {
      {48, 51, 1},   {52, 53, 3},   {54, 54, 1},    {55, 55, 2},    {56, 56, 1},    {57, 59, 3},
      {60, 61, 2},   {62, 62, 1},   {63, 63, 2},    {64, 64, 1},    {66, 66, 5},    {67, 68, 3},
      {69, 69, 2},   {70, 70, 1},   {71, 71, 3},    {72, 72, 6},    {73, 73, 8},    {74, 74, 4},
      {75, 77, 5},   {78, 79, 1},   {80, 80, 3},    {81, 81, 2},    {82, 82, 3},    {83, 83, 1},
      {84, 86, 3},   {87, 87, 2},   {88, 89, 3},    {90, 91, 2},    {92, 92, 8},    {93, 95, 1},
      {96, 97, 2},   {98, 99, 1},   {100, 100, 13}, {101, 101, 5},  {102, 102, 2},  {118, 118, 1},
      {119, 119, 2}, {120, 120, 1}, {121, 122, 5},  {123, 123, 12}, {124, 124, 15}, {125, 125, 14},
      {126, 126, 4}, {127, 127, 7}, {128, 128, 6},  {129, 130, 7},  {131, 131, 6},  {132, 132, 1},
      {133, 133, 3}, {134, 136, 1}, {137, 137, 2},  {138, 138, 1},  {139, 139, 2},
  };
  code &= 0xFF;
  for (const Range& r : kTable)
    if (code >= r.From && code <= r.To) return r.Width;
  return 0;
}

std::vector<Device> DefaultDevices() {
  Device d;
  d.Id = 12345;
  d.Hoses[0].Addr = 1;
  d.Hoses[0].Mode = 1;
  d.Hoses[0].Counters = {1234567, 150};
  d.Hoses[0].Params = {{64, "2"}, {67, "123"}};
  d.Hoses[1].Addr = 2;
  d.Hoses[1].Mode = 1;
  d.Hoses[1].Counters = {250000, 5};
  d.Hoses[1].Params = {{64, "1"}, {67, "123"}};
  return {d};
}

// --- request framing

void RequestParser::Restart(State state, const std::string& frame) {
  FState = state;
  FFrame = frame;
  FText.clear();
  FAddr = 0;
}

// The bytes and the address are copied before Restart clears them. The parser is then idle, so the
// rest of the broken frame is ignored up to the next 7F.
Request RequestParser::Reject(const std::string& why) {
  Request r;
  r.Bytes = FFrame;
  r.Error = why;
  r.Addr = FAddr;
  Restart(State::Idle);
  return r;
}

std::vector<Request> RequestParser::Feed(unsigned char b) {
  std::vector<Request> out;
  // The complement of a 00 byte is 7F, so while that complement is due a 7F belongs to the frame
  // and must not open a new one.
  const bool awaitsComplement = FState == State::AddrCompl || FState == State::DataCompl;
  // 7F never occurs inside a request except as its checksum, so it starts a new frame.
  if (b == kDel && FState != State::Sum && !(awaitsComplement && b == Complement(FLast))) {
    // The broken frame has to be reported before Restart replaces its bytes. Two 7F in a row give
    // one bad request holding the first 7F, and a new frame that starts with the second.
    if (FState != State::Idle) out.push_back(Reject("interrupted by 7F"));
    Restart(State::Lead, std::string(1, static_cast<char>(b)));
    return out;
  }
  if (FState == State::Idle) return out;  // noise between frames
  if (auto r = Step(b)) out.push_back(std::move(*r));
  return out;
}

// Takes one byte of an open frame. It returns a request when the byte completes or breaks the
// frame, and nothing while more bytes are needed.
std::optional<Request> RequestParser::Step(unsigned char b) {
  FFrame += static_cast<char>(b);
  const bool addrChar = b >= 0x21 && b <= 0x2F;
  switch (FState) {
    case State::Idle:
      break;
    case State::Lead:
      if (b == kStx) {
        // STX serves both address 0 and addresses 1 to 15; the next byte tells which.
        FState = State::AfterStx;
      } else if (b >= 0x07 && b <= 0x16) {
        // Leads 07 to 16 are the groups of fifteen from address 16 up to 255.
        FLead = b;
        FState = State::AddrChar;
      } else {
        return Reject("bad lead byte");
      }
      break;
    case State::AfterStx:
      // No command text starts with 21..2F, so such a byte is an address character.
      if (addrChar) {
        FAddr = b - 0x20;
        FLast = b;
        FState = State::AddrCompl;
      } else if (b == kEtx) {
        // An ETX straight after STX makes a good request with an empty text at address 0.
        FState = State::Etx2;
      } else {
        FText += static_cast<char>(b);
        FLast = b;
        FState = State::DataCompl;
      }
      break;
    case State::AddrChar:
      if (!addrChar) return Reject("bad address character");
      // Lead 08 with character 23 is (8 - 6) * 15 + 3 = 33.
      FAddr = (FLead - 6) * 15 + (b - 0x20);
      FLast = b;
      FState = State::AddrCompl;
      break;
    case State::AddrCompl:
    case State::DataCompl:
      // The address character and the command bytes share this check, and both go on to Data,
      // where a further byte or ETX may follow.
      if (b != Complement(FLast)) return Reject("bad complement");
      FState = State::Data;
      break;
    case State::Data:
      if (b == kEtx) {
        FState = State::Etx2;
      } else if (FText.size() >= kMaxText) {
        // ETX is tested first, so a text of exactly kMaxText bytes still ends normally; the next
        // byte after it is refused.
        return Reject("too long");
      } else {
        FText += static_cast<char>(b);
        FLast = b;
        FState = State::DataCompl;
      }
      break;
    case State::Etx2:
      if (b != kEtx) return Reject("no second ETX");
      FState = State::Sum;
      break;
    case State::Sum: {
      // FFrame already holds the checksum byte, so taking off two also leaves out the second ETX.
      // That byte sits at an even position, which Checksum skips, so the sum equals the one Closed
      // makes.
      if (b != Checksum(FFrame, FFrame.size() - 2)) return Reject("bad checksum");
      Request r;
      r.Bytes = FFrame;
      r.Ok = true;
      r.Addr = FAddr;
      r.Text = FText;
      Restart(State::Idle);
      return r;
    }
  }
  return std::nullopt;
}

// --- answers

Line::Line(std::vector<Device> devices, Faults faults)
    : FDevices(std::move(devices)), FFaults(std::move(faults)) {}

// There is always an answer here; the optional type lets HoseCommand and the refusal check return
// it directly. Kind follows the code, not the number of bytes sent.
std::optional<Answer> Line::ShortAnswer(unsigned char code) const {
  Answer a;
  if (FFaults.TwoByteShort) a.Bytes += static_cast<char>(kDel);
  a.Bytes += static_cast<char>(code);
  a.Kind = code == kAck ? "ack" : code == kNak ? "nak" : "can";
  return a;
}

bool Line::KeepsOldValue(int code) const { return FFaults.UnstoredCodes.count(code) != 0; }

// AnswerTo has already matched the address and applied the forced refusals. A command other than
// "6", "N" or "O", an empty one included, falls through to NAK.
std::optional<Answer> Line::HoseCommand(Hose& hose, const std::string& text) {
  if (text == "6") {
    const std::string data = Counter(hose.Counters[0]) + Counter(hose.Counters[1]);
    return Answer{DataFrame(data), "data", data, ""};
  }
  if (!text.empty() && (text[0] == 'N' || text[0] == 'O')) {
    // "^" moves the codes from 94 up into the printable range.
    std::size_t pos = 1;
    int shift = 0;
    // "^0" means 48 + 46 = 94. The mark is looked for right after the letter and shifts all codes
    // that follow.
    if (text.size() > 1 && text[1] == '^') {
      shift = 46;
      pos = 2;
    }
    if (text[0] == 'N') {
      std::string data = shift ? "^" : "";
      // For the first default side "N@C" asks for codes 64 and 67 and gives "@2C123". The
      // characters are echoed unshifted. One code without a value turns the whole answer into NAK,
      // and a bare "N" gives an empty data frame.
      for (; pos < text.size(); ++pos) {
        const int code = static_cast<unsigned char>(text[pos]) + shift;
        std::string value;
        if (code == 50) {
          // The mode is kept in its own field, not in Params, and must fit the single digit that
          // code 50 has.
          value = std::to_string(hose.Mode % 10);
        } else {
          const auto it = hose.Params.find(code);
          if (it == hose.Params.end()) return ShortAnswer(kNak);  // a parameter this hose lacks
          value = it->second;
        }
        data += text[pos];
        data += Fit(value, ValueWidth(code));
      }
      return Answer{DataFrame(data), "data", data, ""};
    }
    // "O" or "O^" with no code after it.
    if (pos >= text.size()) return ShortAnswer(kNak);
    const int code = static_cast<unsigned char>(text[pos]) + shift;
    const std::string value = text.substr(pos + 1);
    const int width = ValueWidth(code);
    // A code of width 0 takes any text that is not empty. Code 64 has width 1, so "O@2" is stored
    // and "O@12" gets CAN.
    if (value.empty() ||
        (width > 0 && (value.size() != static_cast<std::size_t>(width) || !IsDigits(value))))
      return ShortAnswer(kCan);
    // Comes after the width check, so a malformed value gets CAN even for a code that is not
    // stored.
    if (KeepsOldValue(code)) return ShortAnswer(kAck);
    if (code == 50)
      hose.Mode = value[0] - '0';
    else
      hose.Params[code] = value;
    return ShortAnswer(kAck);
  }
  return ShortAnswer(kNak);
}

// Each device that is addressed adds its answer, and what reaches the line is made from all of
// them. A write to an address shared by several sides changes every one of them.
std::optional<Answer> Line::AnswerTo(const Request& request) {
  if (!request.Ok) return std::nullopt;
  const std::string& text = request.Text;

  // Called once a device or side has matched, so that a forced refusal comes from an addressed
  // one. A text on both lists gets NAK, and a refused write changes nothing.
  auto refused = [&]() -> std::optional<Answer> {
    for (const std::string& p : FFaults.NakPrefixes)
      if (StartsWith(text, p)) return ShortAnswer(kNak);
    for (const std::string& p : FFaults.CanPrefixes)
      if (StartsWith(text, p)) return ShortAnswer(kCan);
    return std::nullopt;
  };

  std::vector<Answer> answers;
  auto add = [&](std::optional<Answer> a) {
    if (a) answers.push_back(std::move(*a));
  };

  for (Device& dev : FDevices) {
    // A silent device is skipped before its state is touched, so writes do not reach it either.
    if (FFaults.SilentIds.count(dev.Id)) continue;
    if (request.Addr == 0 && text == "W1?") {
      if (auto r = refused())
        add(r);
      else
        add(Answer{DataFrame(std::to_string(dev.Id)), "data", std::to_string(dev.Id), ""});
    } else if (request.Addr == 0 && !text.empty() && text[0] == ']') {
      // ]IIIIINNN, or ]IIIIINNNTTTTT for an ID above 99999 (first and last five of ten digits).
      const std::string digits = text.substr(1);
      // A malformed ID command gets silence, not NAK.
      if ((digits.size() != 8 && digits.size() != 13) || !IsDigits(digits)) continue;
      std::uint64_t id = std::stoull(digits.substr(0, 5));
      // "0012300045678" splits into 00123, 000 and 45678, so the ID is 123 * 100000 + 45678 =
      // 12345678 and the number is 0.
      if (digits.size() == 13) id = id * 100000 + std::stoull(digits.substr(8));
      const int number = std::stoi(digits.substr(5, 3));
      for (int s = 0; s < 2; ++s) {
        // The sum is made in 64 bits, so the second side of a device with the highest 32-bit ID
        // does not wrap to 0.
        if (id != static_cast<std::uint64_t>(dev.Id) + static_cast<std::uint64_t>(s)) continue;
        Hose& hose = dev.Hoses[static_cast<std::size_t>(s)];
        if (auto r = refused()) {
          add(r);
        } else if (number == 0) {
          char data[8];
          // Address 1 in mode 1 gives "0011". The remainders keep the text within the buffer.
          std::snprintf(data, sizeof data, "%03d%d", hose.Addr % 1000, hose.Mode % 10);
          add(Answer{DataFrame(data), "data", data, ""});
        } else if (number > 255) {
          add(ShortAnswer(kCan));
        } else {
          // The new address holds from the next request on. Nothing stops two sides from sharing
          // one, and then both answer.
          hose.Addr = number;
          add(ShortAnswer(kAck));
        }
      }
    } else if (request.Addr != 0) {
      for (Hose& hose : dev.Hoses) {
        if (hose.Addr != request.Addr) continue;
        if (auto r = refused())
          add(r);
        else
          add(HoseCommand(hose, text));
      }
    }
  }
  // Returning here leaves the garble and partial counts alone: they count answers, not requests.
  if (answers.empty()) return std::nullopt;

  Answer answer = answers.front();
  // Equal answers overlap without harm, so they stay one normal answer with its kind and text.
  const bool same = std::all_of(answers.begin(), answers.end(),
                                [&](const Answer& a) { return a.Bytes == answer.Bytes; });
  if (!same) answer = Answer{Collide(answers), "collision", "", ""};
  ApplyFaults(answer);
  return answer;
}

// Garbling goes first, and cutting waits until it is used up: with Garble 2 and Partial 1 the
// first two answers are garbled and the third is cut.
void Line::ApplyFaults(Answer& a) {
  if (FFaults.Garble > 0) {
    --FFaults.Garble;
    a.Fault = "garble";
    if (a.Bytes.size() >= 3) {
      a.Bytes.back() = static_cast<char>(a.Bytes.back() ^ 0x01);  // bit 6 stays set
    } else {
      // A short answer has no checksum: send 7F and a byte that is no ACK, NAK or CAN.
      const char code = a.Bytes.back();
      // ACK becomes 7F 46, NAK 7F 55 and CAN 7F 58, whether the answer had one byte or two.
      a.Bytes = {static_cast<char>(kDel), static_cast<char>(code ^ 0x40)};
    }
    return;
  }
  if (FFaults.Partial > 0) {
    --FFaults.Partial;
    a.Fault = "partial";
    if (a.Bytes.size() >= 3)
      a.Bytes.resize(a.Bytes.size() / 2);
    else
      a.Bytes.assign(1, static_cast<char>(kDel));
  }
}

// The fields are split off from the right, which is what lets the text hold colons. A rule is
// stored after every field has passed.
bool LatencyRules::Add(const std::string& option) {
  const std::size_t msAt = option.rfind(':');
  // With a colon at position 0, msAt - 1 below would wrap round to a huge position.
  if (msAt == std::string::npos || msAt == 0) return false;
  const std::size_t nthAt = option.rfind(':', msAt - 1);
  if (nthAt == std::string::npos || nthAt == 0) return false;
  Rule rule;
  rule.Text = option.substr(0, nthAt);
  const std::string nth = option.substr(nthAt + 1, msAt - nthAt - 1);
  const std::string ms = option.substr(msAt + 1);
  try {
    std::size_t used = 0;
    if (nth != "*") {
      rule.Nth = std::stol(nth, &used);
      // stol stops at the first character it cannot use, so the count of used ones must cover the
      // whole field; "1x" is refused. For "*" Nth keeps its 0.
      if (used != nth.size() || rule.Nth < 1) return false;
    }
    rule.Ms = std::stod(ms, &used);
    // Written as a negation so that NaN is refused as well.
    if (used != ms.size() || !(rule.Ms >= 0)) return false;
  } catch (const std::exception&) {
    return false;
  }
  FRules.push_back(rule);
  return true;
}

std::optional<double> LatencyRules::For(const std::string& text) {
  if (FRules.empty()) return std::nullopt;
  // Counted before the rules are searched, so the Nth request is the Nth with this text, matched
  // or not. The first fitting rule wins: a "*" rule given before one for the 2nd request hides it.
  const long seen = ++FSeen[text];
  for (const Rule& r : FRules)
    if (r.Text == text && (r.Nth == 0 || r.Nth == seen)) return r.Ms;
  return std::nullopt;
}

Request MasterPoll::Start(const std::vector<Device>& devices) {
  FBusy = true;
  Request r;
  r.Ok = true;
  if (devices.empty()) return r;
  // Two requests a side, two sides a device.
  const std::size_t step = FStep++ % (devices.size() * 4);
  const Device& dev = devices[step / 4];
  const std::size_t side = (step / 2) % 2;
  if (step % 2 == 0) {
    char text[32];
    const unsigned long long id = static_cast<unsigned long long>(dev.Id) + side;
    // An ID above 99999 is split as AnswerTo expects: 12345678 gives "]0012300045678". The 000 in
    // the middle asks for the status and changes nothing.
    if (id <= 99999)
      std::snprintf(text, sizeof text, "]%05llu000", id);
    else
      std::snprintf(text, sizeof text, "]%05llu000%05llu", id / 100000, id % 100000);
    r.Text = text;
    r.Addr = 0;
  } else {
    r.Text = "6";
    r.Addr = dev.Hoses[side].Addr;
  }
  r.Bytes = RequestFrame(r.Text, r.Addr);
  return r;
}

// Counting from the end of the exchange means that a slow answer moves the following polls back
// instead of making them overlap.
void MasterPoll::Ended(std::int64_t nowNs) {
  FBusy = false;
  FNextAt = nowNs + FPeriodNs;
}

}  // namespace emu
