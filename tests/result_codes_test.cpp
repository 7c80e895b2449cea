// Result codes and the operator's message for each.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "common/Cp1251.h"
#include "common/ResultCodes.h"

namespace {

// The operator's messages, written out independently of the code's table.
const std::map<int, std::string> kMessages = {
    {-1, "Неопределенный результат операции"},
    {1, "Ошибка CRC"},
    {2, "Устройство не отвечает"},
    {3, "Некорректный ответ"},
    {4, "Ошибка записи в COM-порт"},
    {5, "Исключительная ситуация"},
    {6, "Команда принята"},
    {7, "Ошибка при разборе ответа"},
    {8, "Нет модуля расширения с запрошенным номером"},
    {9, "Нет параметра модуля расширения с запрошенным кодом"},
    {10, "Внутренняя ошибка устройства"},
    {11, "Параметр не записан"},
    {12, "Прервано пользователем"},
    {13, "Ошибка открытия лог-файла"},
    {14, "Сетевой адрес занят другим устройством в линии"},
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
     "Достигнут предел регулирования или большая разница между заданной дозой и показаниями "
     "мерника"},
    {205, "Неверное значение дискретности"},
    {206, "Превышено максимальное количество операций записей суммарника"},
    {207, "Превышено максимальное количество операций юстировки"},
    {208, "Неверное значение количества импульсов датчика расход"},
    {209, "Возможность предустановки суммарников заблокирована с момента первого задания дозы"},
    {210, "Юстировка невозможна при включенной термокомпенсации"},
    {211, "Неверное значение режима термокомпенсации"},
};

// Written in UTF-8 like the expected messages; Text converts it before use. No message in
// kMessages contains it, so a prefix that slipped into a table code's result would show up as a
// mismatch.
const char* const kPrefix = "Ошибка при чтении конфигурации";

// Lets the tests compare in UTF-8 although ResultText takes its prefix and gives its result in
// CP1251: the prefix is converted on the way in, the result on the way out. The code is a plain
// int so that numbers without a named ResultCode, such as 15 or 1000, can be asked for too.
std::string Text(int code, const std::string& utf8Prefix = "") {
  return cp1251::ToUtf8(ResultText(static_cast<ResultCode>(code), cp1251::FromUtf8(utf8Prefix)));
}

}  // namespace

// A code in the table has a message that stands by itself, so the caller's prefix is dropped, not
// put in front: code 1 gives "Ошибка CRC" in both calls.
TEST(ResultText, tableCodes_giveTheirMessageWithOrWithoutPrefix) {
  for (const auto& [code, message] : kMessages) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Text(code), message);
    EXPECT_EQ(Text(code, kPrefix), message);
  }
}

// The numbers behind the names are what the operator reads in "(код N)" and what the device's
// short answers are; they must not move.
TEST(ResultCode, namedCodes_keepTheirNumbers) {
  // The numbers are literals, not taken from the enumeration, so renumbering a name there fails
  // here.
  const std::pair<ResultCode, int> cases[] = {
      {ResultCode::Undefined, -1},    {ResultCode::Ok, 0},
      {ResultCode::CrcError, 1},      {ResultCode::NoAnswer, 2},
      {ResultCode::BadAnswer, 3},     {ResultCode::WriteError, 4},
      {ResultCode::Exception, 5},     {ResultCode::Ack, 6},
      {ResultCode::ParseError, 7},    {ResultCode::NoModule, 8},
      {ResultCode::NoModuleParam, 9}, {ResultCode::DeviceError, 10},
      {ResultCode::NotWritten, 11},   {ResultCode::Aborted, 12},
      {ResultCode::LogOpenError, 13}, {ResultCode::AddressTaken, 14},
      {ResultCode::Nak, 21},          {ResultCode::Can, 24},
  };
  for (const auto& [code, number] : cases) EXPECT_EQ(CodeNumber(code), number);
}

// Scripts read the names (the command line's --json-errors): they must not move either.
TEST(ResultCode, names_forScripts) {
  // Every device status tried here shares one name, so a script needs the number to tell 101 from
  // 211. 15 and -2 lie just outside the named run from -1 to 14 and give "Unknown".
  const std::pair<int, const char*> cases[] = {
      {-1, "Undefined"},     {0, "Ok"},       {2, "NoAnswer"},
      {5, "Exception"},      {12, "Aborted"}, {14, "AddressTaken"},
      {21, "Nak"},           {24, "Can"},     {101, "DeviceStatus"},
      {211, "DeviceStatus"}, {15, "Unknown"}, {-2, "Unknown"},
  };
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  for (const auto& [number, name] : cases)
    EXPECT_STREQ(ResultCodeName(static_cast<ResultCode>(number)), name) << number;
}

// Success has no text, and a prefix must not turn it into something that reads like an error, such
// as the composed form with "(код 0)".
TEST(ResultText, zero_isEmptyWhateverThePrefix) {
  EXPECT_EQ(Text(0), "");
  EXPECT_EQ(Text(0, kPrefix), "");
}

// Without a message of its own a code is shown by number: after the prefix as "(код N)", or as
// "Ошибка, код N" when the prefix is empty.
TEST(ResultText, codesOutsideTable_takeComposedForm) {
  const std::string prefix = kPrefix;
  EXPECT_EQ(Text(15, kPrefix), prefix + " (код 15)");
  EXPECT_EQ(Text(15), "Ошибка, код 15");
  EXPECT_EQ(Text(-2, kPrefix), prefix + " (код -2)");
  EXPECT_EQ(Text(-2), "Ошибка, код -2");
  // A gap inside the table (between 104 and 108), the first number past its end at 211, and one
  // far beyond.
  for (int code : {105, 212, 1000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Text(code, kPrefix), prefix + " (код " + std::to_string(code) + ")");
    EXPECT_EQ(Text(code), "Ошибка, код " + std::to_string(code));
  }
}

// Walking kMessages alone can't notice a message that the code has and the list lacks. This sweep
// does: 16, for one, must come out as "X (код 16)", so a new message has to be added to kMessages
// as well.
TEST(ResultText, everyCodeInRange_isTableOrComposed) {
  // The range takes in the whole table, -1 to 211, with a margin on both sides.
  for (int code = -20; code <= 300; ++code) {
    SCOPED_TRACE(code);
    const auto it = kMessages.find(code);
    // Zero is tested first because kMessages has no entry for it; otherwise it would fall to the
    // last branch, which expects "X (код 0)".
    if (code == 0)
      EXPECT_EQ(Text(code, "X"), "");
    else if (it != kMessages.end())
      EXPECT_EQ(Text(code, "X"), it->second);
    else
      EXPECT_EQ(Text(code, "X"), "X (код " + std::to_string(code) + ")");
  }
}
