// Device commands of the "Велдо 372-4" controller: identification, counters, parameter values.
#include "protocol/DeviceCommands.h"

#include <cstddef>
#include <vector>

#include "common/TextUtils.h"

namespace {

// Turns operations on the controller into command texts, sends them as frames through Exchange and
// unpacks the answers into the caller's variables. Reads share one path: a request builder,
// Exchange, ParseAnswer, then checks of the data's length, digits or leading code. Writes expect
// an ACK instead of data and map it to Ok, while other transport and answer codes go back to the
// caller unchanged. The class adds no state of its own. Hose commands are addressed by device id,
// counters and parameters by network address.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Codes from 94 up travel as "^" and the code less 46, so they stay printable.
constexpr int kHighCodeFrom = 94;
constexpr int kHighCodeShift = 46;

// Code 93 stays one character, while 94 becomes "^0" and 100 becomes "^6". Callers must therefore
// measure the result, as ReadParam does, and not assume one character.
std::string CodeText(std::uint8_t code) {
  std::string s;
  if (code >= kHighCodeFrom) {
    s += '^';
    s += static_cast<char>(code - kHighCodeShift);
  } else {
    s += static_cast<char>(code);
  }
  return s;
}

}  // namespace

// ReadParams cuts a joined answer by these widths, so a wrong entry shifts every value after it.
// Zero keeps a code out of joined requests and has it read alone by ReadParam, which needs no
// width.
int DeviceCommands::ValueWidth(std::uint8_t code) {
  // clang-format off
  switch (code) {
    case 48: case 49: case 50: case 51: case 54: case 56: case 62: case 64: case 70:
    case 78: case 79: case 83: case 93: case 94: case 95: case 98: case 99: case 118:
    case 120: case 132: case 134: case 135: case 136: case 138:
      return 1;
    case 55: case 60: case 61: case 63: case 69: case 81: case 87: case 90: case 91:
    case 96: case 97: case 102: case 119: case 137: case 139:
      return 2;
    case 52: case 53: case 57: case 58: case 59: case 67: case 68: case 71: case 80:
    case 82: case 84: case 85: case 86: case 88: case 89: case 133:
      return 3;
    case 74: case 126:
      return 4;
    case 66: case 75: case 76: case 77: case 101: case 121: case 122:
      return 5;
    case 72: case 128: case 131:
      return 6;
    case 127: case 129: case 130:
      return 7;
    case 73: case 92:
      return 8;
    case 123:
      return 12;
    case 100:
      return 13;
    case 125:
      return 14;
    case 124:
      return 15;
    default:
      return 0;
  }
  // clang-format on
}

// ---------------------------------------------------------------- identification

std::string DeviceCommands::IdRequest() { return BuildFrame("W1?", 0); }

// Keeps the low digits when the text is too long: width 3 turns "7" into "007" and "12345" into
// "345".
std::string DeviceCommands::FixWidth(const std::string& s, int width) {
  if (width <= 0) return std::string();
  const auto w = static_cast<std::size_t>(width);
  if (s.size() < w) return std::string(w - s.size(), '0') + s;
  if (s.size() > w) return s.substr(s.size() - w);
  return s;
}

// Number 0 asks for the hose's address and mode, other numbers assign that address. A long id is
// split around the number: id 1234567 with address 1 is padded to 0001234567 and sent as
// "]0001200134567". Ten digits hold any 32-bit id.
std::string DeviceCommands::HoseRequest(std::uint32_t id, std::uint8_t number) {
  std::string idPart;
  std::string tail;
  if (id <= 99999) {
    idPart = FixWidth(std::to_string(id), 5);
  } else {
    const std::string full = FixWidth(std::to_string(id), 10);
    idPart = full.substr(0, 5);
    tail = full.substr(5);
  }
  return BuildFrame("]" + idPart + FixWidth(std::to_string(number), 3) + tail, 0);
}

ResultCode DeviceCommands::RequestId(std::uint32_t& id) {
  std::string answer;
  if (const ResultCode rc = Exchange(IdRequest(), answer); rc != ResultCode::Ok) return rc;
  if (const ResultCode rc = ParseAnswer(answer); rc != ResultCode::Ok) return rc;
  // A number outside 32 bits names no device; cut to 32 bits it would name another one.
  if (!ParseDecimal(answer, id)) return ResultCode::BadAnswer;
  return ResultCode::Ok;
}

ResultCode DeviceCommands::ReadHose(std::uint32_t id, std::uint8_t& addr, std::uint8_t& mode) {
  std::string answer;
  if (const ResultCode rc = Exchange(HoseRequest(id, 0), answer); rc != ResultCode::Ok) return rc;
  if (const ResultCode rc = ParseAnswer(answer); rc != ResultCode::Ok) return rc;
  // Three digits of address and one of mode: "0121" gives address 12 and mode 1. Both outputs stay
  // untouched until every check has passed.
  if (answer.size() != 4) return ResultCode::BadAnswer;
  for (std::size_t i = 0; i < 4; ++i)
    if (!IsDigit(answer[i])) return ResultCode::BadAnswer;
  const int number = (answer[0] - '0') * 100 + (answer[1] - '0') * 10 + (answer[2] - '0');
  // Any other number would send the hose's commands to another device, or to no address.
  if (number < 1 || number > 255) return ResultCode::BadAnswer;
  addr = static_cast<std::uint8_t>(number);
  mode = static_cast<std::uint8_t>(answer[3] - '0');
  return ResultCode::Ok;
}

ResultCode DeviceCommands::WriteHoseAddr(std::uint32_t id, std::uint8_t addr) {
  std::string answer;
  if (const ResultCode rc = Exchange(HoseRequest(id, addr), answer); rc != ResultCode::Ok)
    return rc;
  const ResultCode rc = ParseAnswer(answer);
  // ParseAnswer reports an ACK under its own code, which means success for a write; a NAK or CAN
  // reaches the caller as it is.
  return rc == ResultCode::Ack ? ResultCode::Ok : rc;
}

// ---------------------------------------------------------------- counters and parameters

std::string DeviceCommands::CounterRequest(std::uint8_t addr) { return BuildFrame("6", addr); }

ResultCode DeviceCommands::ReadCounters(std::uint8_t addr, std::string& first,
                                        std::string& second) {
  // Cleared before the exchange, so a failed read cannot leave old counters behind.
  first.clear();
  second.clear();
  std::string answer;
  if (const ResultCode rc = Exchange(CounterRequest(addr), answer); rc != ResultCode::Ok) return rc;
  if (const ResultCode rc = ParseAnswer(answer); rc != ResultCode::Ok) return rc;
  // The data is two counters of equal length joined together, so an odd length cannot be split.
  if (answer.size() % 2 != 0) return ResultCode::ParseError;
  for (char c : answer)
    if (!IsDigit(c)) return ResultCode::ParseError;
  const std::size_t half = answer.size() / 2;
  first = answer.substr(0, half);
  second = answer.substr(half);
  for (std::string* s : {&first, &second}) {
    // The last two digits are the fraction: "00012345" becomes "000123.45" and then "123.45", and
    // "000005" ends as "0.05". The size test keeps the unsigned subtraction from wrapping on a
    // one-digit half.
    s->insert(s->size() < 2 ? 0 : s->size() - 2, 1, '.');
    StripLeadingZeros(*s);
  }
  return ResultCode::Ok;
}

std::string DeviceCommands::ReadParamRequest(std::uint8_t addr, std::uint8_t code) {
  return BuildFrame("N" + CodeText(code), addr);
}

ResultCode DeviceCommands::ReadParam(std::uint8_t addr, std::uint16_t code, std::string& value) {
  const auto low = static_cast<std::uint8_t>(code & 0xFF);
  std::string answer;
  if (const ResultCode rc = Exchange(ReadParamRequest(addr, low), answer); rc != ResultCode::Ok)
    return rc;
  if (const ResultCode rc = ParseAnswer(answer); rc != ResultCode::Ok) return rc;
  // The answer names its code first; another code's value is not this one's.
  const std::string named = CodeText(low);
  // The comparison also fails when the answer is shorter than the code text, so substr below
  // starts inside the string.
  if (answer.compare(0, named.size(), named) != 0) return ResultCode::ParseError;
  value = answer.substr(named.size());
  return ResultCode::Ok;
}

// Packs as many codes as fit into each request, splits the answer by ValueWidth, then reads codes
// of unknown width one at a time. The first failure ends the call, and values stored before it
// stay. A code absent from the answer raises no error; its element keeps the Value it had.
ResultCode DeviceCommands::ReadParams(std::uint8_t addr, ParamValues& values) {
  if (values.empty()) return ResultCode::Ok;
  // The first element fixes prefix, shift and budget for the whole list, so a list should hold
  // codes from one side of 94 only. The "^" is sent once per request here, not before each code.
  const bool high = (values[0].Code & 0xFF) >= kHighCodeFrom;
  const std::string prefix = high ? "N^" : "N";
  const int shift = high ? kHighCodeShift : 0;
  // Bytes of answer frame a request may ask for: code character and value, complements included.
  const std::int64_t budget0 = high ? 93 : 95;

  auto width = [this](const ParamValue& p) {
    const int w = ValueWidth(static_cast<std::uint8_t>(p.Code & 0xFF));
    // ValueWidth is virtual, so a negative width from an override counts as unknown.
    return w < 0 ? 0 : w;
  };

  std::size_t next = 0;
  std::vector<std::size_t> single;
  do {
    std::string text = prefix;
    std::int64_t budget = budget0;
    bool any = false;
    const std::size_t first = next;  // the elements from here to next are asked in this request
    while (next < values.size()) {
      const int w = width(values[next]);
      if (w == 0) {
        if (next <= 255) single.push_back(next);
        ++next;
        continue;
      }
      // Each character costs two bytes with its complement. An element of width 5 takes 12: seven
      // of them leave 11 of 95, and the eighth makes the budget negative and waits for the next
      // request.
      budget -= 2 * static_cast<std::int64_t>(w) + 2;
      // An element too wide for any request still goes alone, so every request makes progress.
      if (budget < 0 && any) break;
      text += static_cast<char>((values[next].Code - shift) & 0xFF);
      any = true;
      ++next;
      if (budget < 0) break;
    }

    std::string answer;
    if (const ResultCode rc = Exchange(BuildFrame(text, addr), answer); rc != ResultCode::Ok)
      return rc;
    if (const ResultCode rc = ParseAnswer(answer); rc != ResultCode::Ok) return rc;
    // A request that asked for no code takes nothing from its answer.
    if (!any) continue;
    if (high && (answer.empty() || answer[0] != '^')) return ResultCode::ParseError;

    std::size_t pos = high ? 1 : 0;
    // Entries follow each other without separators, in any order: for codes 49 (width 1) and 55
    // (width 2), the data "15742" gives "5" to the first and "42" to the second.
    while (pos < answer.size()) {
      // The cast keeps bytes above 127 from turning negative where char is signed. Adding shift
      // undoes the one made for the request: after "^", character 48 means code 94.
      const int c = static_cast<unsigned char>(answer[pos]) + shift;
      // Only a code this request asked for; the value goes to the first element with it.
      ParamValue* target = nullptr;
      for (std::size_t i = first; i < next; ++i) {
        if (values[i].Code == c && width(values[i]) > 0) {
          target = &values[i];
          break;
        }
      }
      if (target == nullptr) return ResultCode::ParseError;
      const auto w = static_cast<std::size_t>(width(*target));
      // A value cut short by the end of the answer is stored as it came, then refused.
      target->Value = answer.substr(pos + 1, w);
      if (target->Value.size() < w) return ResultCode::ParseError;
      pos += w + 1;
    }
  } while (next < values.size());

  // ReadParam takes everything after the code as the value, so no width is needed. Clearing first
  // leaves the element empty when its read fails.
  for (std::size_t i : single) {
    values[i].Value.clear();
    if (const ResultCode rc = ReadParam(addr, values[i].Code, values[i].Value);
        rc != ResultCode::Ok)
      return rc;
  }
  return ResultCode::Ok;
}

std::string DeviceCommands::WriteParamRequest(std::uint8_t addr, std::uint8_t code,
                                              const std::string& value) {
  return BuildFrame("O" + CodeText(code) + value, addr);
}

ResultCode DeviceCommands::WriteParam(std::uint8_t addr, std::uint16_t code,
                                      const std::string& value) {
  std::string answer;
  const auto low = static_cast<std::uint8_t>(code & 0xFF);
  if (const ResultCode rc = Exchange(WriteParamRequest(addr, low, value), answer);
      rc != ResultCode::Ok)
    return rc;
  const ResultCode rc = ParseAnswer(answer);
  return rc == ResultCode::Ack ? ResultCode::Ok : rc;
}

// Values are written one by one up to the first failure, so those before it are already in the
// device by then. An element with an empty Value is skipped.
ResultCode DeviceCommands::WriteParams(std::uint8_t addr, const ParamValues& values) {
  for (const ParamValue& p : values) {
    if (p.Value.empty()) continue;
    if (const ResultCode rc = WriteParam(addr, p.Code, p.Value); rc != ResultCode::Ok) return rc;
  }
  return ResultCode::Ok;
}
