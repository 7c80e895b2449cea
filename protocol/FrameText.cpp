// What a frame means, in the operator's words: request and answer frames to text.
#include "protocol/FrameText.h"

#include <cstdint>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"
#include "common/TextUtils.h"
#include "protocol/FrameCodec.h"

namespace {

unsigned char At(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The operator's words, kept in UTF-8 here and served in Windows-1251 as every log line is.
std::string Words(const char* utf8) { return cp1251::FromUtf8(utf8); }

std::string BadChecksum() { return Words("неверная контрольная сумма"); }

bool TailAndChecksumMatch(const std::string& frame) {
  const std::size_t len = frame.size();
  return len >= 3 && At(frame, len - 3) == kEtx && At(frame, len - 2) == kEtx &&
         Checksum(frame, static_cast<int>(len) - 1) == At(frame, len - 1);
}

// Every byte of a request from the third on (the address character, the command) travels with
// its complement, up to the tail.
bool ComplementsMatch(const std::string& frame) {
  for (std::size_t i = 2; i + 4 < frame.size(); i += 2)
    if (At(frame, i + 1) != Complement(At(frame, i))) return false;
  return true;
}

}  // namespace

int RequestAddress(const std::string& frame) {
  if (frame.size() < 4 || At(frame, 0) != kDel) return -1;
  const unsigned char lead = At(frame, 1);
  const unsigned char ch = At(frame, 2);
  // Under STX an address character (21 to 2F) names 1 to 15; commands begin above it.
  if (lead == kStx && (ch < 0x21 || ch > 0x2F)) return 0;
  int addr = 0;
  if (lead == kStx)
    addr = ch - 0x20;
  else if (ch == 0x2F)
    addr = (lead - 5) * 15;
  else
    addr = (lead - 6) * 15 + (ch - 0x20);
  if (addr < 1 || addr > 255) return -1;
  return EncodeAddress(static_cast<std::uint8_t>(addr)) == frame.substr(1, 3) ? addr : -1;
}

namespace {

bool RequestFormed(const std::string& frame, int addr) {
  const std::size_t from = addr == 0 ? 2 : 4;
  return addr >= 0 && frame.size() >= from + 3 && frame.size() % 2 != 0;
}

}  // namespace

bool RequestValid(const std::string& frame) {
  return RequestFormed(frame, RequestAddress(frame)) && TailAndChecksumMatch(frame) &&
         ComplementsMatch(frame);
}

std::string DescribeRequest(const std::string& frame) {
  const int addr = RequestAddress(frame);
  const std::size_t from = addr == 0 ? 2 : 4;
  if (!RequestFormed(frame, addr)) return Words("некорректный запрос");
  if (!TailAndChecksumMatch(frame) || !ComplementsMatch(frame)) return BadChecksum();
  std::string text;
  for (std::size_t i = from; i + 3 < frame.size(); i += 2) text += frame[i];
  return std::to_string(addr) + ": " + EscapeControls(text);
}

std::string DescribeAnswer(const std::string& answer) {
  ResultCode code = ResultCode::BadAnswer;
  if (CheckAnswer(answer, code)) {
    switch (code) {
      case ResultCode::Ack:
        return "ACK";
      case ResultCode::Nak:
        return "NAK";
      case ResultCode::Can:
        return "CAN";
      default:
        return EscapeControls(DecodeData(answer));
    }
  }
  const std::size_t len = answer.size();
  if (len == 0) return std::string();
  if (len >= 3 && At(answer, len - 3) == kEtx && At(answer, len - 2) == kEtx) return BadChecksum();
  // A frame's tail may still be missing, or all after its DEL and lead byte (STX, 07 to 16).
  const auto frameStart = [&] {
    const unsigned char lead = len > 1 ? At(answer, 1) : kStx;
    return At(answer, 0) == kDel && (lead == kStx || (lead >= 0x07 && lead <= 0x16));
  };
  if (BytesToComplete(answer) != kNeverComplete && (len > 2 || frameStart()))
    return Words("ответ неполный");
  return Words("некорректный ответ");
}

bool CommandFrameable(const std::string& text, std::string& why) {
  why.clear();
  if (text.empty()) {
    why = Words("Не введен текст команды");
    return false;
  }
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) {
      why = Words("Символ '") + EscapeControls(std::string(1, c)) +
            Words("' не передается в запросе (допустимы символы с кодами от 32 до 126)");
      return false;
    }
  }
  return true;
}
