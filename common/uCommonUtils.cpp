/*
 * Turns result numbers, clock readings and raw bytes into the text of operator messages and log
 * lines. ResultText looks a code up in MessageTable and falls back to a text with the number when
 * there is no entry. A time from LocalTimeNow fits TimeStamp, which pads each field through
 * ZeroPad; HexDump and DirectionMark work on their arguments alone. The message table is the one
 * thing built at run time and kept between calls, so the functions need no order of calls.
 */
#include "uCommonUtils.h"

#include <chrono>
#include <ctime>
#include <map>

#include "Cp1251.h"

namespace {

// Messages as the operator reads them; kept in UTF-8 here and served in Windows-1251.
const std::map<int, std::string>& MessageTable() {
  // The lambda runs on the first call only; the reference returned below stays valid for later
  // callers, since a static lives until the program ends.
  static const std::map<int, std::string> table = [] {
    const std::map<int, const char*> utf8 = {
        {-1, "Неопределенный результат операции"},
        {0, ""},
        {1, "Ошибка CRC"},
        {2, "Устройство не отвечает"},
        {3, "Некорректный ответ"},
        {4, "Ошибка записи в COM-порт"},
        {5, "Исключительная ситуация"},
        {6, "Команда принята"},
        {7, "Ошибка при разборе ответа"},
        {8, "Нет модуля расширения с запрошенным номером"},
        // Earlier builds misspelt this one as "рсаширения"; operators get the word right now.
        {9, "Нет параметра модуля расширения с запрошенным кодом"},
        {10, "Внутренняя ошибка устройства"},
        {11, "Параметр не записан"},
        {12, "Прервано пользователем"},
        {13, "Ошибка открытия лог-файла"},
        {21, "Невозможно выполнить команду"},
        {24, "Данные не приняты"},
        {101, "Неизвестный (зарезервированный) код символа или некорректный формат запроса"},
        {102, "Недопустимое значение дозы отпуска"},
        {103, "Недопустимое значение признака \"полного бака\""},
        {104, "Недопустимое значение типа отпуска"},
        {108, "Отпуск по стоимости, пересчитанной в объем, невозможен"},
        {109, "Ни один из запрошенных параметров не поддерживается"},
        {110, "Длина ответа превышает максимально допустимую длину пакета"},
        {111, "Состояние ТРК не позволяет обработать команду"},
        {112, "Запрос имеет лишние (неизвестные) числовые значения, не равные нулю"},
        {113, "Запрос имеет лишние или недопустимые типы связок"},
        {114, "В запросе отсутствуют необходимые связки (данные)"},
        {115, "Запрошенный (или смежный с ним) пост налива занят"},
        {151, "Недопустимое значение параметра"},
        {152, "Параметр только для чтения"},
        {153, "Текущие настройки или состояние ТРК не позволяют изменить параметр"},
        {154, "Отсутствует заданная доза (параметры отпуска в неопределенном состоянии)"},
        {155, "Параметр только для записи"},
        {156, "Пароль отклонен"},
        {157, "Требуется пароль администратора"},
        {158, "Выключен тумблер (провод) \"Настройка\""},
        {201, "Ошибка без указания причины"},
        {202, "Неверный пароль"},
        {203, "Неверное значение показаний мерника или юстировочного коэффициента"},
        {204,
         "Достигнут предел регулирования или большая разница между заданной дозой и "
         "показаниями мерника"},
        {205, "Неверное значение дискретности"},
        {206, "Превышено максимальное количество операций записей суммарника"},
        {207, "Превышено максимальное количество операций юстировки"},
        {208, "Неверное значение количества импульсов датчика расход"},
        {209, "Возможность предустановки суммарников заблокирована с момента первого задания дозы"},
        {210, "Юстировка невозможна при включенной термокомпенсации"},
        {211, "Неверное значение режима термокомпенсации"},
    };
    std::map<int, std::string> cp;
    // A text that skipped this step would reach the message as UTF-8 bytes among Windows-1251
    // ones, so new entries belong in the list above, not in cp.
    for (const auto& [code, text] : utf8) cp.emplace(code, cp1251::FromUtf8(text));
    return cp;
  }();
  return table;
}

}  // namespace

std::string ResultText(int code, const std::string& prefix) {
  const auto& table = MessageTable();
  // An entry with an empty text still counts as found: code 0 returns "" here, whatever the
  // prefix, while 100 has no entry and goes on to the numbered forms.
  if (auto it = table.find(code); it != table.end()) return it->second;
  if (!prefix.empty()) return prefix + cp1251::FromUtf8(" (код ") + std::to_string(code) + ")";
  return cp1251::FromUtf8("Ошибка, код ") + std::to_string(code);
}

void SetPar(TPar& par, std::uint16_t code, const std::string& value) {
  par.Code = code;
  par.Value = value;
}

TLocalTime LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // The remainder by one second leaves 0 to 999: 5250 ms since the epoch gives 250.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
                  std::chrono::seconds(1);
  std::tm tm{};
#ifdef _WIN32
  // The two platform calls take the same pointers in opposite order. Both fill the caller's tm,
  // not the shared buffer that std::localtime uses.
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms.count())};
}

std::string ZeroPad(std::int32_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

std::string TimeStamp(const TLocalTime& t) {
  return ZeroPad(t.Hour, 2) + ":" + ZeroPad(t.Minute, 2) + ":" + ZeroPad(t.Second, 2) + ":" +
         ZeroPad(t.Millisecond, 3);
}

std::string HexDump(const std::string& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 3);
  for (char c : data) {
    // Where char is signed, byte FF would be -1 and the shifted value a negative index; as
    // unsigned char it gives 15 and 15.
    const auto b = static_cast<unsigned char>(c);
    // The blank goes before each byte but the first, so none is left at the end: 02 and 1F give
    // "02 1F".
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string DirectionMark(int direction) { return direction == 0 ? ">>" : "<<"; }
