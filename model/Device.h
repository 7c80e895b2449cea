// The two-sided device: its ID, software version and both sides (hoses), read and written
// as a whole through the protocol object. All texts are Windows-1251 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "DeviceCommands.h"
#include "ParamDescriptors.h"
#include "ParamValue.h"

// One side (hose) of the device.
struct TRk {
  std::uint8_t Addr = 0;
  std::uint8_t Mode = 0;  // 0 switched off, anything else on
  TParList Values;        // one entry per descriptor, same order
  std::string Counter;    // total litre counter, or "недоступно"
};

class TDev {
 public:
  explicit TDev(TExchange exchange);
  ~TDev();
  TDev(const TDev&) = delete;
  TDev& operator=(const TDev&) = delete;

  int ReadId();
  int ReadVersion();
  int ReadAll();
  int WriteAll();

  std::uint32_t Id() const { return FId; }
  void SetId(std::uint32_t id) { FId = id; }
  const std::string& Version() const { return FVersion; }
  TParams& Params() { return *FParams; }
  const TParams& Params() const { return *FParams; }
  T20& Protocol() { return *FProtocol; }
  // 0 side 1, 1 side 2.
  TRk& Hose(int side) { return FHoses.at(static_cast<std::size_t>(side)); }
  const TRk& Hose(int side) const { return FHoses.at(static_cast<std::size_t>(side)); }

 private:
  void RegisterParams();
  void InitHoses();
  void ClearValues();

  std::uint32_t FId = 0;
  std::string FVersion;
  std::unique_ptr<T20> FProtocol;
  std::unique_ptr<TParams> FParams;
  std::array<TRk, 2> FHoses;
};
