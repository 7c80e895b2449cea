// Device commands of the "Велдо 372-4" controller, on an injected transport.
#pragma once

#include <cstdint>
#include <string>

#include "FrameCodec.h"
#include "ParamValue.h"
#include "ProtocolBase.h"
#include "ResultCodes.h"

class TBase20 : public TBaseProtocol {
 public:
  using TBaseProtocol::TBaseProtocol;

  int RequestId(std::uint32_t& id) override;
  int AnswerStatus(const std::string& answer) override;
  // Characters of a parameter value on the wire, by the low byte of its code; 0 if unknown.
  virtual int ValueWidth(std::uint8_t code);

  // The frame codec (FrameCodec.h) as operations of the protocol object.
  static std::uint8_t Complement(std::uint8_t b) { return ::Complement(b); }
  static std::uint8_t Checksum(const std::string& frame, int count = -1) {
    return ::Checksum(frame, count);
  }
  static std::string EncodeAddress(std::uint8_t addr) { return ::EncodeAddress(addr); }
  static std::string EncodeData(const std::string& text) { return ::EncodeData(text); }
  static std::string BuildFrame(const std::string& command, std::uint8_t addr) {
    return ::BuildFrame(command, addr);
  }
  static bool CheckAnswer(const std::string& answer, int& code) {
    return ::CheckAnswer(answer, code);
  }
  static int ParseAnswer(std::string& answer) { return ::ParseAnswer(answer); }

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

  int StripLeadingZeros(std::string& s) { return ::StripLeadingZeros(s); }
};

// The protocol object the device model creates.
class T20 : public TBase20 {
 public:
  using TBase20::TBase20;
};
