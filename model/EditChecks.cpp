// Checks of the operator's texts before a write, mode names and command prefixes.
#include "model/EditChecks.h"

#include "common/Cp1251.h"
#include "common/TextUtils.h"

// Turns the texts typed in the grid and the ID and timeout fields into device values, and device
// values back into cell texts. CheckCell picks the rule by row index and stores the result in a
// hose; KeepCell first compares the text with what CellText shows for the reported hose and falls
// back to CheckCell when they differ. Number fields go through ReadNumber. Checks that return a
// string use "" for accepted. Fixed texts are function-local statics, converted to Windows-1251
// once and returned by reference.
const std::string& ModeName(int mode) {
  static const std::string off = cp1251::FromUtf8("отключен");
  static const std::string on = cp1251::FromUtf8("включен");
  if (mode == 0) return off;
  if (mode == 1) return on;
  return ModeErrorText();
}

const std::string& ModeErrorText() {
  static const std::string text = cp1251::FromUtf8("Ошибка");
  return text;
}

const std::string& ReadAllPrefix() {
  static const std::string text = cp1251::FromUtf8("Ошибка при чтении конфигурации");
  return text;
}

const std::string& ReadIdPrefix() {
  static const std::string text = cp1251::FromUtf8("Ошибка при чтении ID-номера");
  return text;
}

const std::string& ReadVersionPrefix() {
  static const std::string text = cp1251::FromUtf8("Ошибка при чтении версии ПО");
  return text;
}

const std::string& WriteAllPrefix() {
  static const std::string text = cp1251::FromUtf8("Ошибка при записи конфигурации");
  return text;
}

// ReadNumber leaves id alone unless it returns Ok, so the initial 0 is the answer for any refused
// text: "12a" and "4294967296" both give 0.
std::uint32_t IdFromText(const std::string& text) {
  std::uint32_t id = 0;
  ReadNumber<std::uint32_t>(text, 0, std::numeric_limits<std::uint32_t>::max(), id);
  return id;
}

bool TimeoutFromText(const std::string& text, int& ms) {
  // Read as a signed number, so that a "+" stays allowed as it always was; then the range.
  int n = 0;
  // The lower limit is tested apart because ReadNumber refuses a "+" once its min is 0 or more. So
  // "0" reads as Ok here and the second test turns it down.
  if (ReadNumber<int>(text, std::numeric_limits<int>::min(), kMaxTimeoutMs, n) != NumberRead::Ok ||
      n < kMinTimeoutMs)
    return false;
  ms = n;
  return true;
}

std::string TimeoutRangeText() {
  return cp1251::FromUtf8("Введено некорректное значение (допустимо от ") +
         std::to_string(kMinTimeoutMs) + cp1251::FromUtf8(" до ") + std::to_string(kMaxTimeoutMs) +
         ")";
}

// A typed 0 and an unreadable text both arrive as 0 and share one message.
std::string CheckId(const std::string& text, std::uint32_t& id) {
  const std::uint32_t n = IdFromText(text);
  if (n == 0) return cp1251::FromUtf8("Введен некорректный ID-номер");
  id = n;
  return std::string();
}

std::string CheckIdForRead(const std::string& text, std::uint32_t& id) {
  // The same blanks ReadNumber skips. Without this branch an empty field would come back as
  // NotNumber and be refused.
  if (text.find_first_not_of(" \t") == std::string::npos) {
    id = 0;
    return std::string();
  }
  std::uint32_t n = 0;
  if (ReadNumber<std::uint32_t>(text, 0, std::numeric_limits<std::uint32_t>::max(), n) !=
      NumberRead::Ok)
    return cp1251::FromUtf8("Введен некорректный ID-номер");
  id = n;
  return std::string();
}

std::string CheckAddr(const std::string& text, std::uint8_t& addr) {
  // Wider than the address itself, so that 300 or -5 can still be read as numbers and get the
  // range message; "+5" gets the one below.
  std::int32_t n = 0;
  // Only the low byte goes on the wire: 300 would become 44, and 0 would turn
  // the address write into a read that reports success.
  switch (ReadNumber<std::int32_t>(text, 1, 255, n)) {
    case NumberRead::Ok:
      addr = static_cast<std::uint8_t>(n);
      return std::string();
    case NumberRead::OutOfRange:
      return cp1251::FromUtf8("Введен некорректный сетевой адрес (допустимо от 1 до 255)");
    case NumberRead::NotNumber:
      break;
  }
  return "'" + QuotedText(text) + "' is not a valid integer value";
}

std::string CheckMode(const std::string& text, std::uint8_t& mode) {
  // Only 0 and 1 are tried, so the "Ошибка" that ModeName gives for other modes is never accepted
  // as a choice.
  for (std::uint8_t m : {std::uint8_t{0}, std::uint8_t{1}}) {
    if (text == ModeName(m)) {
      mode = m;
      return std::string();
    }
  }
  return cp1251::FromUtf8("Не введен режим работы рукава");
}

std::string ModeErrorStateText(int hose) {
  return cp1251::FromUtf8("Устройство сообщает о состоянии ошибки рукава ") +
         std::to_string(hose + 1) + cp1251::FromUtf8(": выберите режим работы рукава");
}

bool IsNotWrittenText(const std::string& text) {
  return text.empty() || text == NoValueText() || text == NotAvailableText();
}

std::string CheckParamText(const ParamDescriptor& param, const std::string& text,
                           std::string& value) {
  // Tested before the descriptor sees the text. The empty value is what makes Device::WriteOrder
  // leave the parameter out.
  if (IsNotWrittenText(text)) {
    value.clear();
    return std::string();
  }
  std::string converted;
  if (!param.TextToValue(text, converted)) {
    return cp1251::FromUtf8("Введено некорректное значение параметра\r\n") + param.Caption();
  }
  value = converted;
  return std::string();
}

// CheckCell sees one hose at a time, so a clash can only be found here, once both addresses are
// known.
std::string CheckAddrPair(std::uint8_t first, std::uint8_t second) {
  if (first != second) return std::string();
  return cp1251::FromUtf8("Введен некорректный сетевой адрес (совпадает с адресом другого рукава)");
}

std::string RowCaption(const ParamDescriptors& params, int index) {
  switch (index) {
    case kAddrRow:
      return cp1251::FromUtf8("Сетевой адрес");
    case kModeRow:
      return cp1251::FromUtf8("Режим работы");
    case kCounterRow:
      return cp1251::FromUtf8("Суммарный литровый счетчик");
    default:
      return params.Param(index).Caption();
  }
}

std::string CellText(const ParamDescriptors& params, const Hose& hose, int index) {
  switch (index) {
    case kAddrRow:
      return std::to_string(hose.Addr);
    case kModeRow:
      return ModeName(hose.Mode);
    case kCounterRow:
      return hose.Counter;
    default: {
      const auto k = static_cast<std::size_t>(index);
      // A hose with fewer values than descriptors is shown as if the value were empty.
      const std::string value = k < hose.Values.size() ? hose.Values[k].Value : std::string();
      return params.Param(index).ValueToText(value);
    }
  }
}

std::string CheckCell(const ParamDescriptors& params, int index, const std::string& text,
                      Hose& hose, int hoseIndex) {
  switch (index) {
    case kAddrRow:
      return CheckAddr(text, hose.Addr);
    case kModeRow:
      // CheckMode would refuse this text too, but with the message that no mode was entered.
      if (text == ModeErrorText()) return ModeErrorStateText(hoseIndex);
      return CheckMode(text, hose.Mode);
    case kCounterRow:
      return std::string();
    default: {
      const auto k = static_cast<std::size_t>(index);
      if (k >= hose.Values.size()) return std::string();
      // Cleared first, so a refused text leaves this value empty, whereas a refused address or
      // mode keeps the old one.
      hose.Values[k].Value.clear();
      return CheckParamText(params.Param(index), text, hose.Values[k].Value);
    }
  }
}

std::string KeepCell(const ParamDescriptors& params, int index, const std::string& text,
                     const Hose& reported, Hose& hose, int hoseIndex) {
  // An address the device reported is a valid one anyway: only modes and values are states.
  if (index < kModeRow || index == kCounterRow || text != CellText(params, reported, index))
    return CheckCell(params, index, text, hose, hoseIndex);
  if (index == kModeRow) {
    // With a reported mode of 5 the cell shows "Ошибка"; leaving it so keeps 5, where CheckCell
    // would fail.
    hose.Mode = reported.Mode;
    return std::string();
  }
  const auto k = static_cast<std::size_t>(index);
  // The two hoses are separate records, so the index must fit both.
  if (k < hose.Values.size() && k < reported.Values.size())
    hose.Values[k].Value = reported.Values[k].Value;
  return std::string();
}
