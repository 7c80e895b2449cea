// The message table of the result codes.
#include "common/ResultCodes.h"

#include <map>
#include <ostream>

#include "common/Cp1251.h"

namespace {

// Messages as the operator reads them; kept in UTF-8 here and served in Windows-1251.
const std::map<ResultCode, std::string>& MessageTable() {
  static const std::map<ResultCode, std::string> table = [] {
    const std::map<ResultCode, const char*> utf8 = {
        {ResultCode::Undefined, "Неопределенный результат операции"},
        {ResultCode::Ok, ""},
        {ResultCode::CrcError, "Ошибка CRC"},
        {ResultCode::NoAnswer, "Устройство не отвечает"},
        {ResultCode::BadAnswer, "Некорректный ответ"},
        {ResultCode::WriteError, "Ошибка записи в COM-порт"},
        {ResultCode::Exception, "Исключительная ситуация"},
        {ResultCode::Ack, "Команда принята"},
        {ResultCode::ParseError, "Ошибка при разборе ответа"},
        {ResultCode::NoModule, "Нет модуля расширения с запрошенным номером"},
        // Earlier builds misspelt this one as "рсаширения"; operators get the word right now.
        {ResultCode::NoModuleParam, "Нет параметра модуля расширения с запрошенным кодом"},
        {ResultCode::DeviceError, "Внутренняя ошибка устройства"},
        {ResultCode::NotWritten, "Параметр не записан"},
        {ResultCode::Aborted, "Прервано пользователем"},
        {ResultCode::LogOpenError, "Ошибка открытия лог-файла"},
        {ResultCode::AddressTaken, "Сетевой адрес занят другим устройством в линии"},
        {ResultCode::Nak, "Невозможно выполнить команду"},
        {ResultCode::Can, "Данные не приняты"},
        {ResultCode{101},
         "Неизвестный (зарезервированный) код символа или некорректный формат запроса"},
        {ResultCode{102}, "Недопустимое значение дозы отпуска"},
        {ResultCode{103}, "Недопустимое значение признака \"полного бака\""},
        {ResultCode{104}, "Недопустимое значение типа отпуска"},
        {ResultCode{108}, "Отпуск по стоимости, пересчитанной в объем, невозможен"},
        {ResultCode{109}, "Ни один из запрошенных параметров не поддерживается"},
        {ResultCode{110}, "Длина ответа превышает максимально допустимую длину пакета"},
        {ResultCode{111}, "Состояние ТРК не позволяет обработать команду"},
        {ResultCode{112}, "Запрос имеет лишние (неизвестные) числовые значения, не равные нулю"},
        {ResultCode{113}, "Запрос имеет лишние или недопустимые типы связок"},
        {ResultCode{114}, "В запросе отсутствуют необходимые связки (данные)"},
        {ResultCode{115}, "Запрошенный (или смежный с ним) пост налива занят"},
        {ResultCode{151}, "Недопустимое значение параметра"},
        {ResultCode{152}, "Параметр только для чтения"},
        {ResultCode{153}, "Текущие настройки или состояние ТРК не позволяют изменить параметр"},
        {ResultCode{154},
         "Отсутствует заданная доза (параметры отпуска в неопределенном состоянии)"},
        {ResultCode{155}, "Параметр только для записи"},
        {ResultCode{156}, "Пароль отклонен"},
        {ResultCode{157}, "Требуется пароль администратора"},
        {ResultCode{158}, "Выключен тумблер (провод) \"Настройка\""},
        {ResultCode{201}, "Ошибка без указания причины"},
        {ResultCode{202}, "Неверный пароль"},
        {ResultCode{203}, "Неверное значение показаний мерника или юстировочного коэффициента"},
        {ResultCode{204},
         "Достигнут предел регулирования или большая разница между заданной дозой и "
         "показаниями мерника"},
        {ResultCode{205}, "Неверное значение дискретности"},
        {ResultCode{206}, "Превышено максимальное количество операций записей суммарника"},
        {ResultCode{207}, "Превышено максимальное количество операций юстировки"},
        {ResultCode{208}, "Неверное значение количества импульсов датчика расход"},
        {ResultCode{209},
         "Возможность предустановки суммарников заблокирована с момента первого задания дозы"},
        {ResultCode{210}, "Юстировка невозможна при включенной термокомпенсации"},
        {ResultCode{211}, "Неверное значение режима термокомпенсации"},
    };
    std::map<ResultCode, std::string> cp;
    for (const auto& [code, text] : utf8) cp.emplace(code, cp1251::FromUtf8(text));
    return cp;
  }();
  return table;
}

}  // namespace

// A code in the table wins over prefix, which is then ignored. Code 105 is not in it: with the
// prefix "X" the result is "X (код 105)", with an empty one "Ошибка, код 105".
std::string ResultText(ResultCode code, const std::string& prefix) {
  const auto& table = MessageTable();
  // Ok is found here too, with its empty message, so success never comes out as an error with the
  // number 0.
  if (auto it = table.find(code); it != table.end()) return it->second;
  // prefix is joined as it stands, so it must already be Windows-1251; only the literal needs
  // converting, and digits and the bracket are the same bytes in both encodings.
  if (!prefix.empty())
    return prefix + cp1251::FromUtf8(" (код ") + std::to_string(CodeNumber(code)) + ")";
  return cp1251::FromUtf8("Ошибка, код ") + std::to_string(CodeNumber(code));
}

const char* ResultCodeName(ResultCode code) {
  switch (code) {
    case ResultCode::Undefined:
      return "Undefined";
    case ResultCode::Ok:
      return "Ok";
    case ResultCode::CrcError:
      return "CrcError";
    case ResultCode::NoAnswer:
      return "NoAnswer";
    case ResultCode::BadAnswer:
      return "BadAnswer";
    case ResultCode::WriteError:
      return "WriteError";
    case ResultCode::Exception:
      return "Exception";
    case ResultCode::Ack:
      return "Ack";
    case ResultCode::ParseError:
      return "ParseError";
    case ResultCode::NoModule:
      return "NoModule";
    case ResultCode::NoModuleParam:
      return "NoModuleParam";
    case ResultCode::DeviceError:
      return "DeviceError";
    case ResultCode::NotWritten:
      return "NotWritten";
    case ResultCode::Aborted:
      return "Aborted";
    case ResultCode::LogOpenError:
      return "LogOpenError";
    case ResultCode::AddressTaken:
      return "AddressTaken";
    case ResultCode::Nak:
      return "Nak";
    case ResultCode::Can:
      return "Can";
  }
  return CodeNumber(code) > 100 ? "DeviceStatus" : "Unknown";
}

// A scoped enum does not convert to int by itself, so streaming a code needs this overload;
// NoAnswer prints as 2.
std::ostream& operator<<(std::ostream& out, ResultCode code) { return out << CodeNumber(code); }
