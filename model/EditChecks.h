// The operator's texts checked and turned into device values, and the command
// messages; shared by the window and the command line. Texts are Windows-1251.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/TextUtils.h"
#include "model/Device.h"

// Grid rows by index: the three fixed rows, then descriptor k at index k.
inline constexpr int kAddrRow = -3;
inline constexpr int kModeRow = -2;
inline constexpr int kCounterRow = -1;

// Mode names by mode value: 0 "отключен", 1 "включен".
const std::string& ModeName(int mode);
// "Ошибка": a mode the device reports outside 0 and 1.
const std::string& ModeErrorText();

// Prefixes that name a failed command in its message (ResultText).
const std::string& ReadAllPrefix();  // "Ошибка при чтении конфигурации"
const std::string& ReadIdPrefix();   // "Ошибка при чтении ID-номера"
const std::string& ReadVersionPrefix();  // "Ошибка при чтении версии ПО"
const std::string& WriteAllPrefix();  // "Ошибка при записи конфигурации"

enum class NumberRead { Ok, NotNumber, OutOfRange };

// The one reader of the operator's number fields. Blanks around the number are
// ignored; the rest must be a decimal whole number of type T. Where the field
// takes no negative value (min >= 0) a "+" makes the text no number, and a
// negative number is out of range (no number, where T is unsigned).
// out changes only on Ok.
template <typename T>
NumberRead ReadNumber(std::string_view text, T min, T max, T& out) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return NumberRead::NotNumber;
  text = text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
  if (min >= 0 && text.front() == '+') return NumberRead::NotNumber;
  T n{};
  if (!ParseDecimal(text, n)) return NumberRead::NotNumber;
  if (n < min || n > max) return NumberRead::OutOfRange;
  out = n;
  return NumberRead::Ok;
}

// The ID field: an unsigned 32-bit decimal number; anything else counts as 0.
std::uint32_t IdFromText(const std::string& text);
// The ID field before a read: an empty field (blanks alone count as empty) or 0 sets id to 0,
// which asks the line for the only device's ID; a whole number 1..4294967295 names the device.
// Any other text is refused with "Введен некорректный ID-номер" and id is left alone: a typing
// slip ("1234S") must not read whichever device answers.
std::string CheckIdForRead(const std::string& text, std::uint32_t& id);

// The longest answer timeout the operator may set: a silent device holds the
// window for the whole timeout of every attempt.
constexpr int kMaxTimeoutMs = 60000;
// The shortest: with no time to answer, every command would fail as if the device were silent.
constexpr int kMinTimeoutMs = 1;
// The answer timeout typed in the window: a whole number from kMinTimeoutMs to kMaxTimeoutMs.
bool TimeoutFromText(const std::string& text, int& ms);
// "Введено некорректное значение (допустимо от 1 до 60000)".
std::string TimeoutRangeText();

// Each check returns "" and sets its out value on success, or the operator's
// message and leaves the out value alone.
// ID for a write: "Введен некорректный ID-номер" unless a non-zero number.
std::string CheckId(const std::string& text, std::uint32_t& id);
// Address: "'<text>' is not a valid integer value" for a non-integer,
// "Введен некорректный сетевой адрес (допустимо от 1 до 255)" outside 1..255.
std::string CheckAddr(const std::string& text, std::uint8_t& addr);
// Mode: exactly a mode name, else "Не введен режим работы рукава".
std::string CheckMode(const std::string& text, std::uint8_t& mode);
// Status answers carry the mode as one digit; 2 to 9 are error states the device reports.
inline constexpr int kMaxReportedMode = 9;
// A hose (0 or 1) whose device reports an error state has no mode to write back: "Устройство
// сообщает о состоянии ошибки рукава N: выберите режим работы рукава".
std::string ModeErrorStateText(int hose);
// "---", "" and "недоступно": a parameter text that writes nothing.
bool IsNotWrittenText(const std::string& text);
// Parameter: a not-written text gives an empty value; otherwise the
// descriptor's TextToValue, failing with
// "Введено некорректное значение параметра\r\n" + caption.
std::string CheckParamText(const ParamDescriptor& param, const std::string& text,
                           std::string& value);
// Both hoses at one address would answer every request together and collide:
// "Введен некорректный сетевой адрес (совпадает с адресом другого рукава)".
std::string CheckAddrPair(std::uint8_t first, std::uint8_t second);

// A row's caption: "Сетевой адрес", "Режим работы", "Суммарный литровый счетчик" or the
// descriptor's.
std::string RowCaption(const ParamDescriptors& params, int index);
// What a cell shows for a hose's record: the address's digits, the mode name (or "Ошибка"),
// the counter, the descriptor's ValueToText.
std::string CellText(const ParamDescriptors& params, const Hose& hose, int index);
// One cell's text of hose number hoseIndex (0 or 1) checked by its row's rule and stored into
// hose; the counter row stores nothing. A mode cell showing "Ошибка" fails with
// ModeErrorStateText.
std::string CheckCell(const ParamDescriptors& params, int index, const std::string& text,
                      Hose& hose, int hoseIndex);
// The same for keeping a configuration rather than writing it: a mode or parameter text that shows
// what reported holds (a mode in error, a value outside its list, any other) takes reported's own
// value; any other text is checked as CheckCell checks it.
std::string KeepCell(const ParamDescriptors& params, int index, const std::string& text,
                     const Hose& reported, Hose& hose, int hoseIndex);
