// Parameter descriptors and the two-sided device.
// All texts are Windows-1251 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "u2_0.h"
#include "uCommonUtils.h"

class TParams;

// Shown for a value of a side that is switched off ("недоступно").
const std::string& NotAvailableText();
// Shown for a value that is not known ("---").
const std::string& NoValueText();

class TParam {
 public:
  virtual ~TParam() = default;

  TParam* Init(std::uint16_t code, const std::string& caption);

  // Stored wire value -> the text the operator reads. Never fails.
  virtual std::string ValueToText(const std::string& value) const;
  // Operator text -> wire value; value is emptied first and stays empty on false.
  virtual bool TextToValue(const std::string& text, std::string& value) const;

  std::uint16_t Code() const { return FCode; }
  const std::string& Caption() const { return FCaption; }
  TParams* Owner() const { return FOwner; }

 private:
  friend class TParams;
  std::uint16_t FCode = 0;
  std::string FCaption;
  TParams* FOwner = nullptr;
};

// A parameter whose values are positions in a list of names.
class TLstParam : public TParam {
 public:
  TLstParam* Init(std::uint16_t code, const std::string& caption,
                  const std::vector<std::string>& names);

  std::string ValueToText(const std::string& value) const override;
  bool TextToValue(const std::string& text, std::string& value) const override;

  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};

// Owning list of descriptors; reaches the protocol's width table.
class TParams {
 public:
  // Appends, sets the descriptor's owner, returns its index.
  int Add(std::unique_ptr<TParam> param);
  TParam& Param(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  void Clear() { FItems.clear(); }

  TBase20* Protocol() const { return FProtocol; }
  void SetProtocol(TBase20* protocol) { FProtocol = protocol; }

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
  TBase20* FProtocol = nullptr;  // not owned
};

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
