// Fuzzing body: the answer tests on arbitrary bytes and every command against a line that answers
// with them.
#include "fuzz/ProtocolFuzz.h"

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "fuzz/FuzzInput.h"
#include "protocol/DeviceCommands.h"
#include "protocol/FrameText.h"

namespace {

bool OneOf(ResultCode code, std::initializer_list<ResultCode> codes) {
  for (ResultCode c : codes)
    if (c == code) return true;
  return false;
}

// The checksum covers everything before it, so both trailer bytes must be in place before it is
// computed and appended.
std::string ValidFrame(const std::string& text) {
  std::string f("\x7F\x02", 2);
  f += EncodeData(text);
  f += "\x03\x03";
  f += static_cast<char>(Checksum(f));
  return f;
}

// The answer tests must agree with each other on any bytes.
const char* CheckCodec(const std::string& s) {
  // The start value is a bare number rather than a named code, so a test that never sets its
  // output shows up as a wrong code.
  ResultCode check = ResultCode{-100};
  const bool valid = CheckAnswer(s, check);
  FUZZ_CHECK(valid
                 ? OneOf(check, {ResultCode::Ok, ResultCode::Ack, ResultCode::Nak, ResultCode::Can})
                 : OneOf(check, {ResultCode::NoAnswer, ResultCode::BadAnswer}),
             "CheckAnswer code");
  ResultCode complete = ResultCode{-100};
  const bool done = AnswerComplete(s, complete);
  // A finished answer must carry the same verdict from both tests; an unfinished one may only
  // report silence or a bad checksum.
  FUZZ_CHECK(
      done ? complete == check : OneOf(complete, {ResultCode::NoAnswer, ResultCode::CrcError}),
      "AnswerComplete code");
  FUZZ_CHECK(!done || valid, "AnswerComplete accepts what CheckAnswer rejects");
  // AnswerCollector::Needed hands this bound to the port's wait, so zero has to mean complete, and
  // a value too high could let a wait sleep past a finished answer.
  FUZZ_CHECK((BytesToComplete(s) == 0) == done, "BytesToComplete disagrees with AnswerComplete");
  // A bound from below: no prefix of a complete answer claims to need more than the rest of it.
  if (done && s.size() <= 256)
    for (std::size_t n = 0; n < s.size(); ++n)
      FUZZ_CHECK(BytesToComplete(s.substr(0, n)) <= s.size() - n, "BytesToComplete above the rest");

  // ParseAnswer rewrites its argument in place, hence the copy. The text may change only on Ok;
  // with any other code the bytes must come back untouched.
  std::string parsed = s;
  FUZZ_CHECK(ParseAnswer(parsed) == check, "ParseAnswer code");
  FUZZ_CHECK(check == ResultCode::Ok ? parsed == DecodeData(s) : parsed == s, "ParseAnswer text");

  const std::string decoded = DecodeData(s);
  // Under 3 bytes the length stays as it is; from there on it is one byte plus one for each full
  // pair beyond six. So 2 bytes give 2, 5 give 1, and 11 give 1 + 5 / 2 = 3. The test for 6 keeps
  // the unsigned subtraction from wrapping.
  const std::size_t expected =
      s.size() < 3 ? s.size() : 1 + (s.size() >= 6 ? (s.size() - 6) / 2 : 0);
  FUZZ_CHECK(decoded.size() == expected, "DecodeData length");

  // The counts include negative ones, zero, one short of the end, past the end and both int
  // limits; for an empty string size - 1 is itself -1.
  for (int count : {-1, 0, 2, 3, static_cast<int>(s.size()) - 1, static_cast<int>(s.size()) + 5,
                    INT_MAX, INT_MIN})
    FUZZ_CHECK((Checksum(s, count) & 0x40) != 0, "Checksum without bit 6");

  std::string stripped = s;
  const int removed = StripLeadingZeros(stripped);
  // The sign is tested before the cast, and the sum bounds removed by the length, so the compare
  // below cannot start past the end and throw.
  FUZZ_CHECK(removed >= 0 && static_cast<std::size_t>(removed) + stripped.size() == s.size(),
             "StripLeadingZeros count");
  FUZZ_CHECK(s.compare(static_cast<std::size_t>(removed), std::string::npos, stripped) == 0,
             "StripLeadingZeros suffix");
  // A string of zeros must keep at least one character: "000" may lose two at most.
  FUZZ_CHECK(s.empty() == stripped.empty(), "StripLeadingZeros emptied");

  // The log's decoding: something to say about any bytes, and a request built from a printable
  // command read back as its address and command.
  FUZZ_CHECK(DescribeAnswer(s).empty() == s.empty(), "DescribeAnswer");
  FUZZ_CHECK(!DescribeRequest(s).empty(), "DescribeRequest");
  const int addr = RequestAddress(s);
  FUZZ_CHECK(addr >= -1 && addr <= 255, "RequestAddress range");
  if (addr > 0)
    FUZZ_CHECK(s.compare(1, 3, EncodeAddress(static_cast<std::uint8_t>(addr))) == 0,
               "RequestAddress field");
  std::string command;
  for (char c : s)
    if (c >= 0x20 && c <= 0x7E) command += c;
  std::string why;
  // Only printable characters were kept, so an empty command is the one case that may be refused.
  FUZZ_CHECK(CommandFrameable(command, why) == !command.empty(), "CommandFrameable");
  // Gives 1 to 255 and never 0: 254 bytes give 255, 255 bytes give 1.
  const int to = static_cast<int>(s.size() % 255) + 1;
  FUZZ_CHECK(DescribeRequest(BuildFrame(command, static_cast<std::uint8_t>(to))) ==
                 std::to_string(to) + ": " + EscapeControls(command),
             "DescribeRequest of a built frame");
  return nullptr;
}

// A line that answers each request with the next slice of the input.
struct Line {
  FuzzReader* input;
  std::vector<std::string> requests;
  std::vector<std::string> answers;
  std::size_t limit = 0;

  ResultCode Exchange(const std::string& request, std::string& answer) {
    // Recorded before the limit is tested, so one request too many shows in the count that the
    // caller checks.
    requests.push_back(request);
    if (requests.size() > limit) return ResultCode::Exception;  // reported by the caller
    if (input->AtEnd()) return ResultCode::Ok;
    const std::uint8_t h = input->Byte();
    if (h == 0xFF) return ResultCode::WriteError;
    // 0xFF was taken above as a failure, so a framed slice holds at most 126 bytes, or fewer when
    // the input runs out.
    answer = (h & 0x80) ? ValidFrame(input->Bytes(h & 0x7F)) : input->Bytes(h);
    answers.push_back(answer);
    return ResultCode::Ok;
  }
};

class FuzzCommands : public DeviceCommands {
 public:
  using DeviceCommands::DeviceCommands;
  bool ownWidths = false;
  int widths[8] = {};
  int ValueWidth(std::uint8_t code) override {
    // Only the low three bits pick a replacement width, so codes 1 and 9 share one.
    return ownWidths ? widths[code & 7] : DeviceCommands::ValueWidth(code);
  }
};

// The two ends of the signed byte stand for the int limits, so a single input byte can reach
// overflow cases in the width arithmetic; -127 to 126 pass unchanged.
int WidthOf(std::int8_t v) {
  if (v == 127) return INT_MAX;
  if (v == -128) return INT_MIN;
  return v;
}

}  // namespace

// Fields are taken from the front in a fixed order, and the command then draws the line's answers
// from what is left. An added, dropped or moved read shifts the meaning of every byte after it in
// saved inputs.
const char* FuzzProtocolOnce(const std::uint8_t* data, std::size_t size) {
  FuzzReader in(data, size);
  if (const char* broken = CheckCodec(std::string(reinterpret_cast<const char*>(data), size)))
    return broken;

  const int command = in.Byte() % 7;
  const std::uint8_t addr = in.Byte();
  // The extra 200 lets a ReadParams list outgrow 256 elements, up to 455; the address's top bit
  // doubles as the switch.
  const std::size_t n = in.Byte() + ((command == 5 && (addr & 0x80)) ? 200 : 0);
  const std::uint8_t flags = in.Byte();

  Line line{&in, {}, {}, 1};
  // The callback holds line by reference, so line must be declared first and outlive proto.
  FuzzCommands proto(
      [&line](const std::string& rq, std::string& ans) { return line.Exchange(rq, ans); });

  ParamValues list;
  if (command == 5 || command == 6) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint16_t code = in.AtEnd() ? 65 : in.Byte();
      // Every third code moves above 255 but keeps its low byte, and so its parity: 65 becomes
      // 321.
      if ((flags & 2) && i % 3 == 2) code = static_cast<std::uint16_t>(code + 256);
      // For WriteParams odd codes get a value and even ones stay empty; the empty ones are not
      // counted as writes below.
      list.push_back({code, command == 6 && code % 2 ? "1" : ""});
    }
    if (flags & 1) {
      proto.ownWidths = true;
      for (int& w : proto.widths) w = WidthOf(static_cast<std::int8_t>(in.Byte()));
    }
  }

  ResultCode rc = ResultCode::Ok;
  // Exception is not listed, so a command that passes on the line's over-limit result fails its
  // code check as well.
  const std::initializer_list<ResultCode> lineCodes = {
      ResultCode::Ok,         ResultCode::NoAnswer, ResultCode::BadAnswer,
      ResultCode::WriteError, ResultCode::Nak,      ResultCode::Can};
  switch (command) {
    case 0: {
      std::uint32_t id = 0;
      rc = proto.RequestId(id);
      FUZZ_CHECK(OneOf(rc, lineCodes) || rc == ResultCode::Ack, "RequestId code");
      break;
    }
    case 1: {
      std::uint8_t a = 0, mode = 0;
      // Spreads one byte over a wide number without wrapping: 255 gives 4278201045, still below
      // 2^32 with the address added.
      rc = proto.ReadHose(static_cast<std::uint32_t>(flags) * 16777259u + addr, a, mode);
      FUZZ_CHECK(OneOf(rc, lineCodes) || rc == ResultCode::Ack, "ReadHose code");
      FUZZ_CHECK(rc != ResultCode::Ok || mode <= 9, "ReadHose mode");
      FUZZ_CHECK(rc != ResultCode::Ok || a >= 1, "ReadHose address 0");
      break;
    }
    case 2:
      rc = proto.WriteHoseAddr(static_cast<std::uint32_t>(flags) * 16777259u, addr);
      FUZZ_CHECK(OneOf(rc, lineCodes), "WriteHoseAddr code");
      break;
    case 3: {
      std::string first, second;
      rc = proto.ReadCounters(addr, first, second);
      FUZZ_CHECK(OneOf(rc, lineCodes) || rc == ResultCode::Ack || rc == ResultCode::ParseError,
                 "ReadCounters code");
      FUZZ_CHECK(rc != ResultCode::Ok || (!first.empty() && !second.empty()),
                 "ReadCounters empty counter");
      for (const std::string* c : {&first, &second})
        FUZZ_CHECK(
            rc != ResultCode::Ok || (c->find_first_not_of("0123456789.") == std::string::npos &&
                                     c->find('.') == c->rfind('.')),
            "ReadCounters counter that is no number");
      break;
    }
    case 4: {
      std::string value;
      // Here n fits in a byte, so the flags form the code's high byte: flags 1 and n 2 give 258.
      rc = proto.ReadParam(addr, static_cast<std::uint16_t>(flags << 8 | n), value);
      FUZZ_CHECK(OneOf(rc, lineCodes) || rc == ResultCode::Ack || rc == ResultCode::ParseError,
                 "ReadParam code");
      break;
    }
    case 5: {
      // Every group request takes at least one element off the list; at most 256 follow singly.
      line.limit = n + (n < 256 ? n : 256);
      rc = proto.ReadParams(addr, list);
      FUZZ_CHECK(line.requests.size() <= line.limit, "ReadParams does not make progress");
      FUZZ_CHECK(OneOf(rc, lineCodes) || rc == ResultCode::Ack || rc == ResultCode::ParseError,
                 "ReadParams code");
      // Only the value that an answer cut short may be shorter, and the read then fails.
      std::size_t shortValues = 0;
      for (const ParamValue& p : list) {
        // Looked up through proto, so the replacement widths count too, and by low byte because
        // codes may exceed 255.
        const int w = proto.ValueWidth(static_cast<std::uint8_t>(p.Code & 0xFF));
        if (w <= 0 || p.Value.empty() || p.Value.size() == static_cast<std::size_t>(w)) continue;
        FUZZ_CHECK(p.Value.size() < static_cast<std::size_t>(w), "ReadParams stored a long value");
        ++shortValues;
      }
      FUZZ_CHECK(shortValues == 0 || (rc == ResultCode::ParseError && shortValues == 1),
                 "ReadParams stored a short value");
      break;
    }
    case 6: {
      std::size_t writes = 0;
      for (const ParamValue& p : list) writes += p.Value.empty() ? 0 : 1;
      line.limit = writes;
      rc = proto.WriteParams(addr, list);
      FUZZ_CHECK(line.requests.size() <= writes, "WriteParams sent more than the list holds");
      FUZZ_CHECK(OneOf(rc, lineCodes), "WriteParams code");
      break;
    }
  }
  // This holds even when the transport fails, since the line records a request before answering
  // it.
  if (command != 5 && command != 6)
    FUZZ_CHECK(line.requests.size() == 1, "one request per command");

  for (const std::string& rq : line.requests) {
    // Requests must pass the same frame test as data answers.
    ResultCode code = ResultCode{-100};
    FUZZ_CHECK(CheckAnswer(rq, code) && code == ResultCode::Ok,
               "a request frame fails its own test");
  }
  for (const std::string& ans : line.answers)
    if (const char* broken = CheckCodec(ans)) return broken;
  return nullptr;
}
