// The two-sided device: its ID, software version and both hoses, read and written
// as a whole through the protocol object. All texts are Windows-1251 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ParamValue.h"
#include "model/CellWrite.h"
#include "model/ParamDescriptors.h"
#include "protocol/DeviceCommands.h"

// One hose of the device (one per hose of the dispenser).
struct Hose {
  std::uint8_t Addr = 0;
  std::uint8_t Mode = 0;  // 0 switched off, anything else on
  ParamValues Values;     // one entry per descriptor, same order
  std::string Counter;    // total litre counter, or "недоступно"
};

// A configuration as a value, apart from any device object: what a read gives and a write is
// given.
struct DeviceConfig {
  std::uint32_t Id = 0;
  std::string Version;  // "" when it was not read
  std::array<Hose, 2> Hoses;
};

class Device {
 public:
  explicit Device(ExchangeFunction exchange);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  ResultCode ReadId();
  ResultCode ReadVersion();
  // withVersion: with the ID known, the version too, from the side "Версия ПО" asks, once both
  // sides are read (with ID 0 it is read after the ID in any case). A version that cannot be read
  // fails nothing but a stop.
  ResultCode ReadAll(bool withVersion = false);
  // Both sides' addresses and modes alone.
  ResultCode ReadSides();
  // account, when given, gets every cell WriteOrder lists with what became of it.
  ResultCode WriteAll(std::vector<CellWrite>* account = nullptr);
  // Writes the cells listed, in their order, from the hoses as they stand (a hose's requests go to
  // its address as it stands); account as for WriteAll, of these cells.
  ResultCode WriteCells(std::vector<CellWrite> cells, std::vector<CellWrite>* account = nullptr);

  // How many exchanges a command makes, for its progress: ReadAll with both hoses on (asking the
  // ID and the version first when the ID is 0), ReadVersion with hose 1 on (askId: and the ID asked
  // first, as ReadId and ReadVersion do in turn), WriteAll as the hoses stand now. A hose found off
  // takes fewer. They read nothing a command changes.
  int ReadAllExchanges() const { return ReadAllExchanges(FId); }
  int ReadAllExchanges(std::uint32_t id, bool withVersion = false) const;
  static int ReadSidesExchanges() { return 2; }
  static int ReadVersionExchanges(bool askId);
  int WriteAllExchanges() const { return static_cast<int>(WriteOrder(FHoses).size()); }
  // The cells a write of hoses sends, in the order they go out, none sent yet: the address of hose
  // 1 and of hose 2, then per hose its mode and, when it is on, each value that is given.
  static std::vector<CellWrite> WriteOrder(const std::array<Hose, 2>& hoses);

  std::uint32_t Id() const { return FId; }
  void SetId(std::uint32_t id) { FId = id; }
  const std::string& Version() const { return FVersion; }
  ParamDescriptors& Params() { return *FParams; }
  const ParamDescriptors& Params() const { return *FParams; }
  DeviceCommands& Commands() { return *FCommands; }
  // 0 hose 1, 1 hose 2.
  Hose& GetHose(int hose) { return FHoses.at(static_cast<std::size_t>(hose)); }
  const Hose& GetHose(int hose) const { return FHoses.at(static_cast<std::size_t>(hose)); }
  const std::array<Hose, 2>& Hoses() const { return FHoses; }
  DeviceConfig Config() const { return DeviceConfig{FId, FVersion, FHoses}; }

 private:
  void RegisterParams();
  void InitHoses();
  void ClearValues();
  // The version from side h, whose address is known.
  ResultCode ReadVersionOf(std::size_t h);

  std::uint32_t FId = 0;
  std::string FVersion;
  std::unique_ptr<DeviceCommands> FCommands;
  std::unique_ptr<ParamDescriptors> FParams;
  std::array<Hose, 2> FHoses;
};
