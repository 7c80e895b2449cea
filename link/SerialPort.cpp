// The operator's words for a port that failed, and the order of port names.
#include "link/SerialPort.h"

#include <cctype>

#include "common/Cp1251.h"

// Builds the operator's message for a failed port operation and decides which of two port names
// sorts first. The two functions share no state. The message takes its wording from the failed
// step, and the kind of step fixes its layout. The name order comes from one walk along both
// strings, where the first difference decides.
std::string PortFailureText(const PortResult& result, const std::string& systemText,
                            const std::string& portName) {
  const char* setting = nullptr;   // a step of the open: "... (win error code: N)"
  const char* exchange = nullptr;  // a step of an exchange: "...: <text> (N)"
  // Each case but None sets exactly one of the two pointers; a new step needs a case here, or a
  // null exchange reaches the last return.
  switch (result.Step) {
    case PortStep::None:
      return std::string();
    case PortStep::Open:
      setting = "Не могу открыть COM порт";
      break;
    case PortStep::BaudRate:
      setting = "Не могу установить скорость COM порта";
      break;
    case PortStep::DataBits:
      setting = "Не могу установить число бит данных";
      break;
    case PortStep::Parity:
      setting = "Не могу установить контроль чётности";
      break;
    case PortStep::StopBits:
      setting = "Не могу установить число стоповых бит";
      break;
    case PortStep::FlowControl:
      setting = "Не могу отключить управление потоком";
      break;
    case PortStep::Dtr:
      setting = "Не могу включить сигнал DTR";
      break;
    case PortStep::Purge:
      exchange = "Ошибка очистки COM порта";
      break;
    case PortStep::Write:
      exchange = "Ошибка записи в COM порт";
      break;
    case PortStep::Read:
      exchange = "Ошибка чтения COM порта";
      break;
    case PortStep::Wait:
      exchange = "Ошибка ожидания данных COM порта";
      break;
  }
  const std::string number = std::to_string(result.Error);
  // Which port would not open, when several are at hand or a link leads elsewhere.
  const std::string port =
      result.Step == PortStep::Open && !portName.empty() ? " " + portName : std::string();
  // Holder is already Windows-1251, so only the literal is converted.
  const std::string holder =
      result.Holder.empty() ? std::string() : cp1251::FromUtf8(": порт занят ") + result.Holder;
  if (setting)
    return cp1251::FromUtf8(setting) + port + " (win error code: " + number + ")" + holder;
  return cp1251::FromUtf8(exchange) + ": " + systemText + " (" + number + ")";
}

bool PortNameBefore(const std::string& a, const std::string& b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      while (i + 1 < a.size() && a[i] == '0' && digit(a[i + 1])) ++i;
      while (j + 1 < b.size() && b[j] == '0' && digit(b[j + 1])) ++j;
      std::size_t iEnd = i, jEnd = j;
      while (iEnd < a.size() && digit(a[iEnd])) ++iEnd;
      while (jEnd < b.size() && digit(b[jEnd])) ++jEnd;
      // With leading zeros gone, the longer run is the larger number: COM9 precedes COM12 because
      // 1 < 2. Nothing is converted to an integer, so no run can overflow.
      if (iEnd - i != jEnd - j) return iEnd - i < jEnd - j;
      if (const int c = a.compare(i, iEnd - i, b, j, jEnd - j); c != 0) return c < 0;
      i = iEnd;
      j = jEnd;
      continue;
    }
    // tolower is undefined for negative values, which a plain char above 127 may give.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[j]));
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  // At least one name has ended here; the one with nothing left goes first, COM before COM1.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Names equal so far, such as COM01 and COM1, fall back to byte order, so only identical names
  // tie.
  return a < b;
}
