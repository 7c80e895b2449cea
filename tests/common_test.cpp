// Result messages, log text pieces and the Windows-1251 conversion.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include "Cp1251.h"
#include "uCommonUtils.h"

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

// Held in UTF-8 like the other literals here. Text() converts it before ResultText sees it.
const char* const kPrefix = "Ошибка при чтении конфигурации";

// ResultText takes its prefix and returns its message in Windows-1251, so both are converted here
// and the tests can compare plain UTF-8 literals. Leaving the prefix out passes an empty one,
// which selects the other composed form for codes outside the table.
std::string Text(int code, const std::string& utf8Prefix = "") {
  return cp1251::ToUtf8(ResultText(code, cp1251::FromUtf8(utf8Prefix)));
}

}  // namespace

// A table message replaces the prefix instead of following it: code 1 gives "Ошибка CRC" with
// kPrefix and without it.
TEST(ResultText, tableCodes_giveTheirMessageWithOrWithoutPrefix) {
  for (const auto& [code, message] : kMessages) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Text(code), message);
    EXPECT_EQ(Text(code, kPrefix), message);
  }
}

// Code 0 yields no text at all, so even a prefix passed by the caller is dropped.
TEST(ResultText, zero_isEmptyWhateverThePrefix) {
  EXPECT_EQ(Text(0), "");
  EXPECT_EQ(Text(0, kPrefix), "");
}

// A code without a table entry still reaches the operator as a number, after the prefix in
// brackets or, with no prefix, after a general word for an error.
TEST(ResultText, codesOutsideTable_takeComposedForm) {
  const std::string prefix = kPrefix;
  EXPECT_EQ(Text(14, kPrefix), prefix + " (код 14)");
  EXPECT_EQ(Text(14), "Ошибка, код 14");
  EXPECT_EQ(Text(-2, kPrefix), prefix + " (код -2)");
  EXPECT_EQ(Text(-2), "Ошибка, код -2");
  // These probe the table's edges: 105 falls in the gap between 104 and 108, 212 is one past the
  // last entry, and 1000 is far beyond it.
  for (int code : {105, 212, 1000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Text(code, kPrefix), prefix + " (код " + std::to_string(code) + ")");
    EXPECT_EQ(Text(code), "Ошибка, код " + std::to_string(code));
  }
}

// The table test visits only codes listed in kMessages. This sweep also catches a code that
// ResultText knows but kMessages lacks, since such a code would not take the composed form.
TEST(ResultText, everyCodeInRange_isTableOrComposed) {
  for (int code = -20; code <= 300; ++code) {
    SCOPED_TRACE(code);
    const auto it = kMessages.find(code);
    // Zero has to be tested first: it is not in kMessages, so the last branch would expect "X (код
    // 0)" for it.
    if (code == 0)
      EXPECT_EQ(Text(code, "X"), "");
    else if (it != kMessages.end())
      EXPECT_EQ(Text(code, "X"), it->second);
    else
      EXPECT_EQ(Text(code, "X"), "X (код " + std::to_string(code) + ")");
  }
}

TEST(LogText, zeroPad_padsShortTextsOnly) {
  struct Case {
    int value, width;
    const char* text;
  };
  // The width is a minimum, not a limit: 123 at width 2 keeps all three digits, and width 0 adds
  // nothing to 5.
  const Case cases[] = {{7, 3, "007"},   {0, 2, "00"}, {12, 2, "12"},
                        {123, 2, "123"}, {5, 0, "5"},  {999, 3, "999"}};
  for (const auto& c : cases)
    EXPECT_EQ(ZeroPad(c.value, c.width), c.text) << c.value << "/" << c.width;
}

// The fields run from hours to milliseconds. A colon also separates the milliseconds, which take
// three digits, so 7 becomes "007".
TEST(LogText, timeStamp_hasTwoDigitFieldsAndThreeDigitMilliseconds) {
  EXPECT_EQ(TimeStamp({9, 5, 3, 7}), "09:05:03:007");
  EXPECT_EQ(TimeStamp({0, 0, 0, 0}), "00:00:00:000");
  EXPECT_EQ(TimeStamp({23, 59, 59, 999}), "23:59:59:999");
  EXPECT_EQ(TimeStamp({12, 34, 56, 78}), "12:34:56:078");
}

TEST(LogText, hexDump_everyByteAsTwoUpperDigits) {
  EXPECT_EQ(HexDump(""), "");
  EXPECT_EQ(HexDump("\x06"), "06");
  // The explicit length 5 is needed because the literal starts with a zero byte: built from the
  // pointer alone, the string would be empty.
  EXPECT_EQ(HexDump(std::string("\x00\x1F\x7F\x80\xFF", 5)), "00 1F 7F 80 FF");
  EXPECT_EQ(HexDump("\x7F\x02\x57\x28"), "7F 02 57 28");
  std::string all;
  // Where char is signed, values from 128 up become negative here. A dump that widened them
  // without going through unsigned char would print sign-extended digits, so the full range is
  // checked.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string dump = HexDump(all);
  // Each byte takes two digits and a space, except that no space follows the last one: 256 * 3 - 1
  // = 767. The check is fatal because the offsets below rely on this length, and substr throws
  // when it starts past the end.
  ASSERT_EQ(dump.size(), 256u * 3 - 1);
  for (int b = 0; b < 256; ++b) {
    // Two digits and the terminating zero.
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", b);
    // Byte b starts at offset 3 * b, so 255 occupies offsets 765 and 766, the end of the dump.
    EXPECT_EQ(dump.substr(static_cast<std::size_t>(b) * 3, 2), expected);
  }
}

TEST(LogText, directionMark) {
  EXPECT_EQ(DirectionMark(0), ">>");
  EXPECT_EQ(DirectionMark(1), "<<");
}

namespace {

// glibc's converter as the independent reference; nullopt when it refuses the input.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
  // iconv_open takes the target encoding first and the source second, the same order as this
  // function's parameters.
  iconv_t cd = iconv_open(to, from);
  // Failure is signalled by -1 cast to the handle type, not by a null pointer. The caller gets
  // nullopt here too, so it cannot tell a missing converter from refused input without a probe.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // iconv wants a pointer to non-const input and advances it, so it works on a copy.
  std::string src = in;
  // Enough for the single characters converted here, which need at most three bytes in UTF-8.
  // Longer output would make iconv fail and the result would be nullopt.
  char out[16];
  char* inp = src.data();
  std::size_t inLeft = src.size();
  char* outp = out;
  std::size_t outLeft = sizeof out;
  const std::size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  // Closed before the result is examined, so the handle is released on the failing path as well.
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  // iconv writes no terminator; the distance outp has moved is the length of the result.
  return std::string(out, static_cast<std::size_t>(outp - out));
}

// Covers code points up to U+FFFF only, in one to three bytes. Surrogates are not filtered out, so
// the caller must skip them.
std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+0410 gives 0xC0 | 0x10 = 0xD0 and 0x80 | 0x10 = 0x90.
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // U+4E2D splits into 4, 0x38 and 0x2D, giving E4 B8 AD.
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

TEST(Cp1251, everyByte_roundTripsAndAgreesWithIconv) {
  // Without this probe, a system lacking the converter would show up as a failure for almost every
  // byte instead of one clear message.
  ASSERT_TRUE(Iconv("UTF-8", "CP1251", "A").has_value()) << "iconv lacks CP1251";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp1251::ToUtf8(byte);
    // iconv refuses this byte, while ToUtf8 maps it to U+0098 so that it too survives the round
    // trip.
    if (b == 0x98) {
      EXPECT_FALSE(Iconv("UTF-8", "CP1251", byte).has_value());
      EXPECT_EQ(utf8, "\xC2\x98");
    } else {
      EXPECT_EQ(utf8, Iconv("UTF-8", "CP1251", byte));
    }
    EXPECT_EQ(cp1251::FromUtf8(utf8), byte);
  }
}

TEST(Cp1251, everyBmpCodePoint_encodesAsIconvDoes) {
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const auto ref = Iconv("CP1251", "UTF-8", Utf8Of(cp));
    const int ours = cp1251::FromUnicode(cp);
    // The same exception as in the byte test: iconv has no byte for U+0098, so the last branch
    // would wrongly expect -1.
    if (cp == 0x98) {
      EXPECT_EQ(ours, 0x98);
      continue;
    }
    if (ref) {
      ASSERT_EQ(ref->size(), 1u) << std::hex << static_cast<unsigned>(cp);
      // The cast matters: FromUnicode returns the byte as a non-negative int, and a signed char
      // 0xFF, the byte for "я", would read as -1, the value for "no such byte".
      EXPECT_EQ(ours, static_cast<unsigned char>((*ref)[0]))
          << std::hex << static_cast<unsigned>(cp);
    } else {
      EXPECT_EQ(ours, -1) << std::hex << static_cast<unsigned>(cp);
    }
  }
}

TEST(Cp1251, charactersWithoutByte_becomeReplacement) {
  // One replacement stands for one character, not one byte: "ä" takes two bytes in UTF-8 and "中"
  // three, yet each becomes a single "?".
  EXPECT_EQ(cp1251::FromUtf8("Аä中Я"),
            "\xC0"
            "?"
            "?"
            "\xDF");
  EXPECT_EQ(cp1251::FromUtf8("\xF0\x9F\x98\x80"), "?");  // outside the BMP
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xFF escape. The second argument replaces the default "?".
  EXPECT_EQ(cp1251::FromUtf8("a\xFF"
                             "b",
                             '#'),
            "a#b");                            // not UTF-8 at all
  EXPECT_EQ(cp1251::FromUtf8("a\xD0"), "a?");  // cut short
  EXPECT_EQ(cp1251::FromUtf8("Ошибка"), "\xCE\xF8\xE8\xE1\xEA\xE0");
  // Overlong forms of "A" and "/", an encoded surrogate, a code point above U+10FFFF.
  EXPECT_EQ(cp1251::FromUtf8("\xC1\x81"
                             "\xE0\x80\xAF"
                             "\xED\xA0\x80"
                             "\xF4\x90\x80\x80"),
            "????");
}
