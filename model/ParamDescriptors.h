// Parameter descriptors: how each device value becomes the operator's text and back.
// All texts are Windows-1251 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceCommands;
class ParamDescriptors;

// Shown for a value of a hose that is switched off ("недоступно").
const std::string& NotAvailableText();
// Shown for a value that is not known ("---").
const std::string& NoValueText();

// What a parameter is: its code, its caption, and how its wire value reads as the operator's
// text and back. Holds no value (see ParamValue).
class ParamDescriptor {
 public:
  virtual ~ParamDescriptor() = default;

  ParamDescriptor* Init(std::uint16_t code, const std::string& caption);

  // Stored wire value -> the text the operator reads. Never fails.
  virtual std::string ValueToText(const std::string& value) const;
  // Operator text -> wire value; value is emptied first and stays empty on false.
  virtual bool TextToValue(const std::string& text, std::string& value) const;

  std::uint16_t Code() const { return FCode; }
  const std::string& Caption() const { return FCaption; }
  ParamDescriptors* Owner() const { return FOwner; }

 private:
  friend class ParamDescriptors;
  std::uint16_t FCode = 0;
  std::string FCaption;
  ParamDescriptors* FOwner = nullptr;
};

// A descriptor whose values are positions in a list of names.
class ListParamDescriptor : public ParamDescriptor {
 public:
  ListParamDescriptor* Init(std::uint16_t code, const std::string& caption,
                            const std::vector<std::string>& names);

  std::string ValueToText(const std::string& value) const override;
  bool TextToValue(const std::string& text, std::string& value) const override;

  const std::vector<std::string>& Items() const { return FItems; }
  // Whether a wire value names one of the list's entries.
  bool IsListed(const std::string& value) const;
  // The text ValueToText gives a value outside the list, "RAW(<value>)", back to that value:
  // what the device reported, not a choice. False for any other text.
  bool RawToValue(const std::string& text, std::string& value) const;

 private:
  std::vector<std::string> FItems;
};

// The catalogue: every descriptor the tool knows, owned, in grid order; reaches the device
// commands' width table.
class ParamDescriptors {
 public:
  // Appends, sets the descriptor's owner, returns its index.
  int Add(std::unique_ptr<ParamDescriptor> param);
  ParamDescriptor& Param(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  void Clear() { FItems.clear(); }

  DeviceCommands* Commands() const { return FCommands; }
  void SetCommands(DeviceCommands* commands) { FCommands = commands; }

 private:
  std::vector<std::unique_ptr<ParamDescriptor>> FItems;
  DeviceCommands* FCommands = nullptr;  // not owned
};
