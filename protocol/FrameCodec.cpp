// Frame codec of the "Велдо 372-4" line: bytes to bytes, no I/O.
#include "protocol/FrameCodec.h"

#include <algorithm>
#include <cstddef>

#include "common/ResultCodes.h"

namespace {

// Builds request frames and tests, measures and unpacks answers, keeping no state between calls.
// BuildFrame joins the address field, the encoded command, the tail and the checksum.
// AnswerComplete and BytesToComplete judge an answer that may still be arriving; ParseAnswer runs
// CheckAnswer and reduces a data frame to its data. Data bytes sit at odd 1-based positions with
// their complements between them, and both Checksum and DecodeData rely on that layout.
bool IsShortAnswerByte(unsigned char b) { return b == kAck || b == kNak || b == kCan; }

unsigned char At(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The first two answer forms; L is 1 or 2.
bool CheckShortAnswer(const std::string& answer, ResultCode& code) {
  const unsigned char last = At(answer, answer.size() - 1);
  // A lone byte only has to be ACK, NAK or CAN, while a pair must also start with DEL. On false,
  // code keeps the failure set by the caller.
  if (answer.size() == 2 && At(answer, 0) != kDel) return false;
  if (!IsShortAnswerByte(last)) return false;
  code = static_cast<ResultCode>(last);  // ACK, NAK and CAN are their own codes
  return true;
}

bool ChecksumMatches(const std::string& answer) {
  const int count = static_cast<int>(answer.size()) - 1;
  return Checksum(answer, count) == At(answer, answer.size() - 1);
}

}  // namespace

bool AnswerComplete(const std::string& answer, ResultCode& code) {
  code = ResultCode::CrcError;
  const std::size_t len = answer.size();
  if (len == 0) {
    code = ResultCode::NoAnswer;
    return false;
  }
  if (len < 3) return CheckShortAnswer(answer, code);
  // A pair before the end means the bytes so far are not one frame.
  static const std::string kTail("\x03\x03", 2);
  // Without any pair find gives npos, which differs from len - 3 as well.
  if (answer.find(kTail) != len - 3) return false;
  if (!ChecksumMatches(answer)) return false;
  code = ResultCode::Ok;
  return true;
}

std::size_t BytesToComplete(const std::string& answer) {
  ResultCode code = ResultCode::NoAnswer;
  if (AnswerComplete(answer, code)) return 0;
  const std::size_t len = answer.size();
  // Nothing yet, or DEL: a short answer byte may complete it.
  if (len == 0 || (len == 1 && At(answer, 0) == kDel)) return 1;
  // A frame ends with the answer's first 03 03 pair and one checksum byte after it.
  static const std::string kTail("\x03\x03", 2);
  const std::size_t pair = answer.find(kTail);
  if (pair == len - 2) return 1;
  // A pair at the third-to-last byte with a wrong checksum also ends here, since more bytes cannot
  // mend it.
  if (pair != std::string::npos) return kNeverComplete;
  return At(answer, len - 1) == kEtx ? 2 : 3;
}

std::size_t ExpectedAnswerLength(const std::string& request) {
  if (request.size() < 6 || At(request, 0) != kDel) return 0;
  // An addressed frame's first data character is the address (0x20 to 0x2F); commands begin
  // above it.
  std::string command = DecodeData(request);
  if (!command.empty() && command[0] >= 0x20 && command[0] <= 0x2F) command.erase(0, 1);
  const auto frame = [](std::size_t data) { return 2 + 2 * data + 3; };
  if (command == "6") return frame(20);
  if (command.size() > 4 && command[0] == ']' && command.compare(command.size() - 3, 3, "000") == 0)
    return frame(4);
  return 0;
}

std::size_t LongestAnswerLength(const std::string& request) {
  if (const std::size_t fixed = ExpectedAnswerLength(request); fixed > 0) return fixed;
  // Every character of a request but the frame's five travels with its complement.
  const std::size_t characters = request.size() > 5 ? (request.size() - 5) / 2 : 0;
  constexpr std::size_t kPerCharacter = 16;
  constexpr std::size_t kLeast = 32;
  return 2 + 2 * std::max(kLeast, kPerCharacter * characters) + 3;
}

std::string DecodeData(const std::string& frame) {
  const std::size_t len = frame.size();
  if (len < 3) return frame;
  // 7F 02 31 4E 32 4D 03 03 and a checksum give "12": the loop adds byte 5 and stops before the
  // first 03.
  std::string data(1, frame[2]);
  // Positions 5, 7, ... (1-based) below L-2.
  for (std::size_t i = 4; i + 3 < len; i += 2) data += frame[i];
  return data;
}

int StripLeadingZeros(std::string& s) {
  if (s.empty()) return 0;
  std::size_t n = 0;
  while (n + 1 < s.size() && s[n] == '0') ++n;
  // "000123.45" loses three zeros, but "0.50" loses none, because the zero before the point is
  // given back.
  if (n > 0 && s[n] == '.') --n;
  s.erase(0, n);
  return static_cast<int>(n);
}

std::uint8_t Complement(std::uint8_t b) { return static_cast<std::uint8_t>(~b & 0x7F); }

std::uint8_t Checksum(const std::string& frame, int count) {
  const int len = static_cast<int>(frame.size());
  int last = count == -1 ? len : count;
  if (last > len) last = len;
  std::uint8_t cs = 0;
  // Positions 3, 5, 7, ... (1-based) up to last; with none covered the sum is just bit 6.
  for (int pos = 3; pos <= last; pos += 2) cs ^= At(frame, static_cast<std::size_t>(pos - 1));
  // Bit 6 keeps the checksum at 40 hex or above, so it cannot be mistaken for an 03 of the tail.
  return static_cast<std::uint8_t>(cs | 0x40);
}

// Above 15, each lead byte covers fifteen addresses: 16 gives 07 21, 30 gives 07 2F, 31 gives 08
// 21 and 255 gives 16 2F. A multiple of 15 closes its group instead of opening the next, hence its
// own branch. RequestAddress reverses this mapping and must change with it.
std::string EncodeAddress(std::uint8_t addr) {
  std::uint8_t lead;
  std::uint8_t ch;
  if (addr <= 15) {
    lead = kStx;
    ch = static_cast<std::uint8_t>(0x20 + addr);
  } else if (addr % 15 != 0) {
    lead = static_cast<std::uint8_t>(addr / 15 + 6);
    ch = static_cast<std::uint8_t>(0x20 + addr % 15);
  } else {
    lead = static_cast<std::uint8_t>(addr / 15 + 5);
    ch = 0x2F;
  }
  std::string s;
  s += static_cast<char>(lead);
  s += static_cast<char>(ch);
  s += static_cast<char>(Complement(ch));
  return s;
}

std::string EncodeData(const std::string& text) {
  std::string s;
  s.reserve(text.size() * 2);
  for (char c : text) {
    s += c;
    s += static_cast<char>(Complement(static_cast<std::uint8_t>(c)));
  }
  return s;
}

// "W1?" for address 0 becomes 7F 02 57 28 31 4E 3F 40 03 03 5A. The checksum is computed after the
// tail is added because it covers the first 03.
std::string BuildFrame(const std::string& command, std::uint8_t addr) {
  std::string frame(1, static_cast<char>(kDel));
  if (addr == 0)
    frame += static_cast<char>(kStx);
  else
    frame += EncodeAddress(addr);
  frame += EncodeData(command);
  frame += static_cast<char>(kEtx);
  frame += static_cast<char>(kEtx);
  frame += static_cast<char>(Checksum(frame));
  return frame;
}

bool CheckAnswer(const std::string& answer, ResultCode& code) {
  code = ResultCode::BadAnswer;
  const std::size_t len = answer.size();
  if (len == 0) {
    code = ResultCode::NoAnswer;
    return false;
  }
  if (len < 3) return CheckShortAnswer(answer, code);
  if (At(answer, len - 3) != kEtx || At(answer, len - 2) != kEtx) return false;
  if (!ChecksumMatches(answer)) return false;
  code = ResultCode::Ok;
  return true;
}

// Only a data frame yields Ok and is replaced. A short answer returns its control code, and its
// bytes stay as received, as they do on failure.
ResultCode ParseAnswer(std::string& answer) {
  ResultCode code = ResultCode::BadAnswer;
  if (CheckAnswer(answer, code) && !IsShortAnswerByte(static_cast<unsigned char>(code)))
    answer = DecodeData(answer);
  return code;
}
