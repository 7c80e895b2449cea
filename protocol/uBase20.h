// Frame codec and device commands of the "Велдо 372-4" controller.
#pragma once

#include <cstdint>
#include <string>

#include "uBaseProtocol.h"
#include "uCommonUtils.h"

// Control bytes of the line.
inline constexpr unsigned char kDel = 0x7F;
inline constexpr unsigned char kStx = 0x02;
inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kNak = 0x15;
inline constexpr unsigned char kCan = 0x18;

// The channel's completeness test: like TBase20::CheckAnswer, but every
// failure except the empty answer (rcNoAnswer) carries rcCrcError, and the end
// test is that the first 03 03 pair of the answer begins at its third-to-last byte.
bool AnswerComplete(const std::string& answer, int& code);
// The data bytes of an answer frame (third byte, then every second one before
// the 03 03 checksum tail). Shorter than 3 bytes: returned unchanged.
std::string DecodeData(const std::string& frame);
// Removes leading "0"s, keeping the last character and one "0" before a ".";
// returns how many were removed.
int StripLeadingZeros(std::string& s);

class TBase20 : public TBaseProtocol {
 public:
  using TBaseProtocol::TBaseProtocol;

  int RequestId(std::uint32_t& id) override;
  int AnswerStatus(const std::string& answer) override;
  // Characters of a parameter value on the wire, by the low byte of its code; 0 if unknown.
  virtual int ValueWidth(std::uint8_t code);

  // Frame codec; no I/O.
  static std::uint8_t Complement(std::uint8_t b);
  static std::uint8_t Checksum(const std::string& frame, int count = -1);
  static std::string EncodeAddress(std::uint8_t addr);
  static std::string EncodeData(const std::string& text);
  static std::string BuildFrame(const std::string& command, std::uint8_t addr);
  static bool CheckAnswer(const std::string& answer, int& code);
  static int ParseAnswer(std::string& answer);

  // Identification commands.
  std::string IdRequest();
  std::string SideRequest(std::uint32_t id, std::uint8_t number);
  static std::string FixWidth(const std::string& s, int width);
  int ReadSide(std::uint32_t id, std::uint8_t& addr, std::uint8_t& mode);
  int WriteSideAddr(std::uint32_t id, std::uint8_t addr);

  // Counters and parameter values, addressed by network address.
  std::string CounterRequest(std::uint8_t addr);
  int ReadCounters(std::uint8_t addr, std::string& first, std::string& second);
  std::string ReadParamRequest(std::uint8_t addr, std::uint8_t code);
  int ReadParam(std::uint8_t addr, std::uint16_t code, std::string& value);
  int ReadParams(std::uint8_t addr, TParList& values);
  std::string WriteParamRequest(std::uint8_t addr, std::uint8_t code, const std::string& value);
  int WriteParam(std::uint8_t addr, std::uint16_t code, const std::string& value);
  int WriteParams(std::uint8_t addr, const TParList& values);

  int StripLeadingZeros(std::string& s);
};
