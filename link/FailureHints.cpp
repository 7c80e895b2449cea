// The hints: the failure's kind, told by the system's number on each platform, to the words.
#include "link/FailureHints.h"

#include <cerrno>

#include "common/Cp1251.h"

namespace {

enum class PortTrouble { None, Permission, Busy, Missing, Gone };

PortTrouble Trouble(const PortResult& port) {
  const bool opening = port.Step == PortStep::Open;
#ifdef _WIN32
  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND; ERROR_ACCESS_DENIED and ERROR_SHARING_VIOLATION
  // are what Windows gives for a port another program holds.
  if (opening && (port.Error == 2 || port.Error == 3)) return PortTrouble::Missing;
  if (opening && (port.Error == 5 || port.Error == 32)) return PortTrouble::Busy;
#else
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

const char* PortHint(PortTrouble trouble) {
  switch (trouble) {
    case PortTrouble::Permission:
      return "Нет прав на порт: добавьте пользователя в группу dialout "
             "(sudo usermod -aG dialout \"$USER\") и войдите в систему заново";
    case PortTrouble::Busy:
      return "Порт занят другой программой: закройте ее или дождитесь, пока она освободит "
             "порт, затем повторите";
    case PortTrouble::Missing:
      return "Такого порта нет: проверьте, подключен ли адаптер, и выберите порт из списка";
    case PortTrouble::Gone:
      return "Адаптер отключен или перестал работать: проверьте кабель USB и повторите "
             "команду";
    case PortTrouble::None:
      break;
  }
  return nullptr;
}

const char* LineHint(ResultCode code, LineFault fault) {
  if (code == ResultCode::NoAnswer)
    return "Проверьте ID-номер и сетевой адрес устройства, провода A и B линии (не перепутаны "
           "ли они) и таймаут ожидания ответа";
  if (code != ResultCode::BadAnswer) return nullptr;
  if (fault == LineFault::BytesWhileSending)
    return "Во время передачи запроса на линии были другие байты: проверьте \"Эхоподавление\" "
           "или нет ли на линии второго ведущего (контроллера станции, другой программы)";
  if (fault == LineFault::BadAnswers)
    return "Ответ искажен при каждой попытке: помехи на линии или два устройства с одним "
           "сетевым адресом";
  return nullptr;
}

}  // namespace

std::string FailureHint(ResultCode code, const PortResult& port, LineFault fault) {
  const char* hint = nullptr;
  if (code == ResultCode::Exception)
    hint = port.Ok() ? nullptr : PortHint(Trouble(port));
  else
    hint = LineHint(code, fault);
  return hint ? cp1251::FromUtf8(hint) : std::string();
}
