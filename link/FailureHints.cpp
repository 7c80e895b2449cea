// The hints: the failure's kind, told by the system's number on each platform, to the words and
// the guide's section.
#include "link/FailureHints.h"

#include <cerrno>

#include "common/Cp1251.h"

namespace {

// None also covers a failure whose number has no hint. Permission and Gone are found only in the
// build for systems other than Windows.
enum class PortTrouble { None, Permission, Busy, Missing, Gone };

// Step and number are judged together because one number can mean two things: ENXIO while opening
// is Missing, but during an exchange it is Gone. Whatever matches no test, such as an exchange
// failure on Windows, ends as None and so gives no hint.
PortTrouble Trouble(const PortResult& port) {
  const bool opening = port.Step == PortStep::Open;
#ifdef _WIN32
  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND; ERROR_ACCESS_DENIED and ERROR_SHARING_VIOLATION
  // are what Windows gives for a port another program holds.
  if (opening && (port.Error == 2 || port.Error == 3)) return PortTrouble::Missing;
  if (opening && (port.Error == 5 || port.Error == 32)) return PortTrouble::Busy;
#else
  // Lack of rights is a case of its own here, while on Windows the access-denied number counts as
  // Busy.
  if (opening && (port.Error == EACCES || port.Error == EPERM)) return PortTrouble::Permission;
  if (opening && port.Error == EBUSY) return PortTrouble::Busy;
  if (opening && (port.Error == ENOENT || port.Error == ENODEV || port.Error == ENXIO))
    return PortTrouble::Missing;
  // An adapter pulled out (or the far end of a pseudo-terminal gone) fails every step of an
  // exchange with these.
  const bool exchanging = port.Step == PortStep::Purge || port.Step == PortStep::Write ||
                          port.Step == PortStep::Read || port.Step == PortStep::Wait;
  if (exchanging && (port.Error == EIO || port.Error == ENXIO || port.Error == ENODEV))
    return PortTrouble::Gone;
#endif
  return PortTrouble::None;
}

// Every hint the window can point to a section of the guide for, by its kind.
enum class HintKind { Permission, Busy, Missing, Gone, NoAnswer, BytesWhileSending, Garbled };

// Both pointers refer to string literals, so they stay valid for the whole run. Anchor is the
// fixed key into the guide; Text may be reworded without touching it.
struct HintEntry {
  HintKind Kind;
  const char* Anchor;
  const char* Text;  // UTF-8
};

// Each HintKind needs one entry here, or Entry finds nothing and the operator silently gets no
// hint. The texts must differ from each other, since FailureHintAnchor tells hints apart by their
// text. Neighbouring literals are joined as they are, so the space that ends a piece is needed to
// keep two words apart.
constexpr HintEntry kHints[] = {
    {HintKind::Permission, "hint-permission",
     "Нет прав на порт: добавьте пользователя в группу dialout "
     "(sudo usermod -aG dialout \"$USER\") и войдите в систему заново"},
    {HintKind::Busy, "hint-busy",
     "Порт занят другой программой: закройте ее или дождитесь, пока она освободит "
     "порт, затем повторите"},
    {HintKind::Missing, "hint-missing",
     "Такого порта нет: проверьте, подключен ли адаптер, и выберите порт из списка"},
    {HintKind::Gone, "hint-gone",
     "Адаптер отключен или перестал работать: проверьте кабель USB и повторите команду"},
    {HintKind::NoAnswer, "hint-no-answer",
     "Проверьте ID-номер и сетевой адрес устройства, провода A и B линии (не перепутаны "
     "ли они) и таймаут ожидания ответа"},
    {HintKind::BytesWhileSending, "hint-bytes-while-sending",
     "Во время передачи запроса на линии были другие байты: проверьте \"Эхоподавление\" "
     "или нет ли на линии второго ведущего (контроллера станции, другой программы)"},
    {HintKind::Garbled, "hint-garbled",
     "Ответ искажен при каждой попытке: помехи на линии или два устройства с одним "
     "сетевым адресом"},
};

// The pointer leads into the constant table, so callers neither free it nor need to copy the
// entry.
const HintEntry* Entry(HintKind kind) {
  for (const HintEntry& e : kHints)
    if (e.Kind == kind) return &e;
  return nullptr;
}

const HintEntry* PortHint(PortTrouble trouble) {
  // There is no default label, so a compiler can warn when a new PortTrouble value has no case
  // here.
  switch (trouble) {
    case PortTrouble::Permission:
      return Entry(HintKind::Permission);
    case PortTrouble::Busy:
      return Entry(HintKind::Busy);
    case PortTrouble::Missing:
      return Entry(HintKind::Missing);
    case PortTrouble::Gone:
      return Entry(HintKind::Gone);
    case PortTrouble::None:
      break;
  }
  return nullptr;
}

// NoAnswer is settled by the code alone, whatever the fault. Only BadAnswer looks at the fault,
// and with None or Silence it still gives no hint. Any other code gives none either.
const HintEntry* LineHint(ResultCode code, LineFault fault) {
  if (code == ResultCode::NoAnswer) return Entry(HintKind::NoAnswer);
  if (code != ResultCode::BadAnswer) return nullptr;
  if (fault == LineFault::BytesWhileSending) return Entry(HintKind::BytesWhileSending);
  if (fault == LineFault::BadAnswers) return Entry(HintKind::Garbled);
  return nullptr;
}

}  // namespace

// Only one source is consulted: the port's failure for Exception, the line's fault for every other
// code. An Exception with an Ok port result did not come from the port, so it gets no hint, and an
// old line fault is not used in its place.
std::string FailureHint(ResultCode code, const PortResult& port, LineFault fault) {
  const HintEntry* hint = nullptr;
  if (code == ResultCode::Exception)
    hint = port.Ok() ? nullptr : PortHint(Trouble(port));
  else
    hint = LineHint(code, fault);
  return hint ? cp1251::FromUtf8(hint->Text) : std::string();
}

// The hint is compared whole with each text after the same conversion FailureHint makes. A hint
// with a prefix or a line break added to it no longer matches and gives "".
std::string FailureHintAnchor(const std::string& hint) {
  for (const HintEntry& e : kHints)
    if (!hint.empty() && hint == cp1251::FromUtf8(e.Text)) return e.Anchor;
  return std::string();
}

// The texts are converted just as in FailureHint, so any text from this table finds its own anchor
// through FailureHintAnchor. The order is that of kHints.
std::vector<std::pair<std::string, std::string>> FailureHintTable() {
  std::vector<std::pair<std::string, std::string>> table;
  for (const HintEntry& e : kHints) table.emplace_back(e.Anchor, cp1251::FromUtf8(e.Text));
  return table;
}
