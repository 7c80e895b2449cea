// Device commands of the "Велдо 372-4" controller, on an injected transport.
#pragma once

#include <cstdint>
#include <string>

#include "common/ParamValue.h"
#include "common/ResultCodes.h"
#include "protocol/FrameCodec.h"
#include "protocol/ProtocolBase.h"

class DeviceCommands : public ProtocolBase {
 public:
  using ProtocolBase::ProtocolBase;

  ResultCode RequestId(std::uint32_t& id) override;
  // Characters of a parameter value on the wire, by the low byte of its code; 0 if unknown.
  virtual int ValueWidth(std::uint8_t code);

  // Identification commands.
  std::string IdRequest();
  std::string HoseRequest(std::uint32_t id, std::uint8_t number);
  static std::string FixWidth(const std::string& s, int width);
  ResultCode ReadHose(std::uint32_t id, std::uint8_t& addr, std::uint8_t& mode);
  ResultCode WriteHoseAddr(std::uint32_t id, std::uint8_t addr);

  // Counters and parameter values, addressed by network address.
  std::string CounterRequest(std::uint8_t addr);
  ResultCode ReadCounters(std::uint8_t addr, std::string& first, std::string& second);
  std::string ReadParamRequest(std::uint8_t addr, std::uint8_t code);
  ResultCode ReadParam(std::uint8_t addr, std::uint16_t code, std::string& value);
  ResultCode ReadParams(std::uint8_t addr, ParamValues& values);
  std::string WriteParamRequest(std::uint8_t addr, std::uint8_t code, const std::string& value);
  ResultCode WriteParam(std::uint8_t addr, std::uint16_t code, const std::string& value);
  ResultCode WriteParams(std::uint8_t addr, const ParamValues& values);
};
