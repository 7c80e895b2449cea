// Parameter descriptors: device values to operator texts and back.
#include "model/ParamDescriptors.h"

#include <utility>

#include "common/Cp1251.h"
#include "common/TextUtils.h"
#include "protocol/DeviceCommands.h"

// Converts parameter values between the form the device uses and the text the operator reads. A
// plain descriptor strips leading zeros for display and pads with them on the way back; a list
// descriptor maps a position to a name and hands the position to the plain conversion for padding.
// The width comes from the device commands, reached through the owning catalogue, so a descriptor
// must be added to a catalogue that has its commands set before TextToValue can succeed.
const std::string& NotAvailableText() {
  static const std::string text = cp1251::FromUtf8("недоступно");
  return text;
}

const std::string& NoValueText() {
  static const std::string text = "---";
  return text;
}

namespace {

// Lower case of one Windows-1251 character as a code point, Cyrillic included.
char32_t FoldCase(char c) {
  char32_t cp = cp1251::ToUnicode(static_cast<unsigned char>(c));
  if (cp >= U'A' && cp <= U'Z') return cp + 0x20;
  // The main Cyrillic capitals lie 0x20 below their small letters, and the block at 0x0400 lies
  // 0x50 below: Ё, 0x0401, becomes 0x0451. Ґ fits neither rule and has its own line.
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
  if (cp == 0x0490) return 0x0491;
  return cp;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// A signed decimal integer (leading zeros allowed); anything else gives -1.
long long ListPosition(const std::string& value) {
  long long n = -1;
  // A parsed negative number is returned as it is, so callers must test for n >= 0 and not just
  // for -1.
  return ParseDecimal(value, n) ? n : -1;
}

}  // namespace

ParamDescriptor* ParamDescriptor::Init(std::uint16_t code, const std::string& caption) {
  FCode = code;
  FCaption = caption;
  return this;
}

std::string ParamDescriptor::ValueToText(const std::string& value) const {
  if (value.empty()) return NoValueText();
  if (value == NotAvailableText()) return value;
  std::string text = value;
  StripLeadingZeros(text);
  return text;
}

bool ParamDescriptor::TextToValue(const std::string& text, std::string& value) const {
  value.clear();
  // Without the list's protocol there is no width to pad to; refusing beats a
  // value of the wrong width on the wire.
  if (FOwner == nullptr || FOwner->Commands() == nullptr) return false;
  const int width = FOwner->Commands()->ValueWidth(static_cast<std::uint8_t>(FCode & 0xFF));
  // With width 4, "7" gets "000" in front and becomes "0007". Text already as long as the width is
  // passed on unchanged and never cut.
  if (static_cast<int>(text.size()) < width) {
    value.assign(static_cast<std::size_t>(width) - text.size(), '0');
  }
  value += text;
  return true;
}

// Not virtual: calling Init through a ParamDescriptor pointer sets only the code and caption and
// leaves the list of names empty.
ListParamDescriptor* ListParamDescriptor::Init(std::uint16_t code, const std::string& caption,
                                               const std::vector<std::string>& names) {
  ParamDescriptor::Init(code, caption);
  FItems = names;
  return this;
}

std::string ListParamDescriptor::ValueToText(const std::string& value) const {
  if (value.empty()) return NoValueText();
  if (value == NotAvailableText()) return value;
  // IsListed has proved the position in range, so the index needs no further check. Leading zeros
  // do not matter: "02" picks the third name.
  if (IsListed(value)) return FItems[static_cast<std::size_t>(ListPosition(value))];
  return "RAW(" + value + ")";
}

bool ListParamDescriptor::IsListed(const std::string& value) const {
  const long long n = ListPosition(value);
  return n >= 0 && n < static_cast<long long>(FItems.size());
}

bool ListParamDescriptor::RawToValue(const std::string& text, std::string& value) const {
  static const std::string kOpen = "RAW(";
  if (text.size() < kOpen.size() + 1 || text.compare(0, kOpen.size(), kOpen) != 0 ||
      text.back() != ')')
    return false;
  std::string inner = text.substr(kOpen.size(), text.size() - kOpen.size() - 1);
  // Converting back proves the text is one ValueToText would produce. With three names "RAW(1)" is
  // refused, because value 1 shows as its name, while "RAW(7)" gives "7".
  if (inner.empty() || ValueToText(inner) != text) return false;
  value = std::move(inner);
  return true;
}

bool ListParamDescriptor::TextToValue(const std::string& text, std::string& value) const {
  value.clear();
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    // The first matching name wins, so of names differing only in case just the earlier can be
    // chosen.
    if (SameTextIgnoringCase(FItems[i], text))
      return ParamDescriptor::TextToValue(std::to_string(i), value);
  }
  return false;
}

int ParamDescriptors::Add(std::unique_ptr<ParamDescriptor> param) {
  if (!param) return -1;
  // Set before the move, which leaves param null. The pointer is not owning, so the catalogue must
  // stay at the same address while it holds descriptors.
  param->FOwner = this;
  FItems.push_back(std::move(param));
  return static_cast<int>(FItems.size()) - 1;
}
