// Checks of the operator's texts before a write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "model/EditChecks.h"

namespace {

// The checks take their text in CP1251 while this source is UTF-8, so inputs go through here, and
// results come back through ToUtf8 before they are compared.
std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

const char* const kBadAddr = "Введен некорректный сетевой адрес (допустимо от 1 до 255)";
const char* const kBadMode = "Не введен режим работы рукава";
const char* const kBadId = "Введен некорректный ID-номер";
// The CR LF pair is part of the expected message and is compared like any other character.
const char* const kBadBoards =
    "Введено некорректное значение параметра\r\nКоличество табло на сторону";

// What a refused timeout gives: the window shows its own warning for it.
const char* const kRefused = "<refused>";

// Selects the check in RunCheck. A failure trace prints it as a number, so 0 is Id and 5 is
// Timeout.
enum class Field { Id, IdForRead, Addr, Mode, Param, Timeout };

struct Case {
  Field field;
  std::string text;     // UTF-8
  std::string message;  // UTF-8; empty when the text is accepted
  std::string stored;   // what lands in the out value, as text
};

// Runs one check on a target that starts as "untouched", and returns the
// message and the target's text.
std::pair<std::string, std::string> RunCheck(Device& dev, Field field, const std::string& text) {
  // Each target is set to 7 before its check, so a refused text must leave 7 behind. That is how
  // the tables prove that a failed check does not write its out value.
  switch (field) {
    case Field::Id: {
      std::uint32_t id = 7;
      const std::string msg = CheckId(text, id);
      return {msg, std::to_string(id)};
    }
    case Field::IdForRead: {
      std::uint32_t id = 7;
      const std::string msg = CheckIdForRead(text, id);
      return {msg, std::to_string(id)};
    }
    case Field::Addr: {
      std::uint8_t addr = 7;
      const std::string msg = CheckAddr(text, addr);
      // The uint8_t is promoted to int here, so address 7 becomes the text "7" and not the
      // character with code 7.
      return {msg, std::to_string(addr)};
    }
    case Field::Mode: {
      std::uint8_t mode = 7;
      const std::string msg = CheckMode(text, mode);
      return {msg, std::to_string(mode)};
    }
    case Field::Param: {
      // This target is a text, so an accepted "no value" shows as an empty string, distinct from
      // the untouched "7".
      std::string value = "7";
      const std::string msg = CheckParamText(dev.Params().Param(0), text, value);
      return {msg, value};
    }
    case Field::Timeout: {
      int ms = 7;
      const bool ok = TimeoutFromText(text, ms);
      // TimeoutFromText reports by a bool, so success is mapped to the empty text that the other
      // checks return on success.
      return {ok ? std::string() : std::string(kRefused), std::to_string(ms)};
    }
  }
  // Each enumerator returns above; this only gives the function a value on the path after the
  // switch.
  return {};
}

}  // namespace

TEST(Edits, eachCheck_acceptsValidTextsAndNamesTheFault) {
  // Rows sit on both sides of each limit: 1 and 255 for the address, 4294967295 (the largest
  // 32-bit number) for the ID, 1 and 60000 for the timeout. The address has two refusals: a number
  // out of range, such as 256, gives kBadAddr, while "abc" or 99999999999 is quoted back as no
  // integer. Mode names must match in letter case too.
  const std::vector<Case> cases = {
      {Field::Addr, "1", "", "1"},
      {Field::Addr, "255", "", "255"},
      {Field::Addr, "007", "", "7"},
      {Field::Addr, "0", kBadAddr, "7"},
      {Field::Addr, "256", kBadAddr, "7"},
      {Field::Addr, "300", kBadAddr, "7"},
      {Field::Addr, "-1", kBadAddr, "7"},
      {Field::Addr, "abc", "'abc' is not a valid integer value", "7"},
      {Field::Addr, "", "'' is not a valid integer value", "7"},
      {Field::Addr, "1.5", "'1.5' is not a valid integer value", "7"},
      {Field::Addr, "99999999999", "'99999999999' is not a valid integer value", "7"},
      {Field::Mode, "отключен", "", "0"},
      {Field::Mode, "включен", "", "1"},
      {Field::Mode, "Ошибка", kBadMode, "7"},
      {Field::Mode, "", kBadMode, "7"},
      {Field::Mode, "Включен", kBadMode, "7"},
      {Field::Mode, "1", kBadMode, "7"},
      {Field::Id, "12345", "", "12345"},
      {Field::Id, "4294967295", "", "4294967295"},
      {Field::Id, "4294967296", kBadId, "7"},
      {Field::Id, "0", kBadId, "7"},
      {Field::Id, "", kBadId, "7"},
      {Field::Id, "-1", kBadId, "7"},
      {Field::Id, "+5", kBadId, "7"},
      {Field::Id, "12a", kBadId, "7"},
      // Before a read only an empty field or 0 asks the line; a slip is no request for it.
      {Field::IdForRead, "", "", "0"},
      {Field::IdForRead, "  ", "", "0"},
      {Field::IdForRead, "0", "", "0"},
      {Field::IdForRead, "000", "", "0"},
      {Field::IdForRead, " 12345 ", "", "12345"},
      {Field::IdForRead, "4294967295", "", "4294967295"},
      {Field::IdForRead, "1234S", kBadId, "7"},
      {Field::IdForRead, "S", kBadId, "7"},
      {Field::IdForRead, "4294967296", kBadId, "7"},
      {Field::IdForRead, "-1", kBadId, "7"},
      {Field::IdForRead, "+5", kBadId, "7"},
      {Field::IdForRead, "12 345", kBadId, "7"},
      {Field::Param, "2 табло", "", "2"},
      {Field::Param, "ОТКЛЮЧЕНО", "", "0"},
      {Field::Param, "---", "", ""},
      {Field::Param, "", "", ""},
      {Field::Param, "недоступно", "", ""},
      {Field::Param, "RAW(3)", kBadBoards, "7"},
      {Field::Param, "3 табло", kBadBoards, "7"},
      {Field::Timeout, "250", "", "250"},
      {Field::Timeout, "0", kRefused, "7"},
      {Field::Timeout, "1", "", "1"},
      {Field::Timeout, "-50", kRefused, "7"},
      {Field::Timeout, "60000", "", "60000"},
      {Field::Timeout, "60001", kRefused, "7"},
      {Field::Timeout, "2147483647", kRefused, "7"},
      {Field::Timeout, "4294967296", kRefused, "7"},
      {Field::Timeout, "", kRefused, "7"},
      {Field::Timeout, "25o", kRefused, "7"},
  };
  // Only the Param rows use the device, for the description of its parameter 0, so one object can
  // serve the whole table.
  Device dev(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.field)) + " '" + c.text + "'");
    const auto [message, stored] = RunCheck(dev, c.field, W(c.text.c_str()));
    EXPECT_EQ(cp1251::ToUtf8(message), c.message);
    EXPECT_EQ(cp1251::ToUtf8(stored), c.stored);
  }
}

// The ID, the address and the timeout read numbers alike: blanks around them do
// not count, and a sign is refused where the value cannot be negative.
TEST(Edits, numberFields_ignoreBlanks_refuseASignWhereNoNegativeValue) {
  // One text with its result in three checks, so that a difference between the fields shows within
  // a row.
  struct Row {
    std::string text;
    std::string id, addr, timeout;  // the message, or (accepted) "=" and the value stored
  };
  // The tail of the address refusal. Rows put a quote and the raw text before it, because the
  // message repeats the input with its blanks: " +123 " is quoted with both of them.
  const std::string notAddr = "' is not a valid integer value";
  // The timeout takes "+123" as 123, while the ID and the address refuse the plus. "-123" still
  // reads as a number for the address, so it gets the range message and not the "valid integer"
  // one.
  const std::vector<Row> rows = {
      {" 123", "=123", "=123", "=123"},
      {"123 ", "=123", "=123", "=123"},
      {"\t 42\t", "=42", "=42", "=42"},
      {"+123", kBadId, "'+123" + notAddr, "=123"},
      {" +123 ", kBadId, "' +123 " + notAddr, "=123"},
      {"-123", kBadId, kBadAddr, kRefused},
      {" -1", kBadId, kBadAddr, kRefused},
      {"1 23", kBadId, "'1 23" + notAddr, kRefused},
      {"+-5", kBadId, "'+-5" + notAddr, kRefused},
      {"   ", kBadId, "'   " + notAddr, kRefused},
  };
  Device dev(nullptr);
  for (const Row& r : rows) {
    // The first element spells out std::pair because the list's type is deduced from it; the bare
    // braces after it only convert to that type.
    for (const auto& [field, expected] :
         {std::pair{Field::Id, r.id}, {Field::Addr, r.addr}, {Field::Timeout, r.timeout}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(field)) + " '" + r.text + "'");
      const auto [message, stored] = RunCheck(dev, field, W(r.text.c_str()));
      // No expected text may be empty, since front() needs a character. None of the refusal
      // messages begins with "=", so the mark is unambiguous.
      if (expected.front() == '=') {
        EXPECT_EQ(message, "");
        EXPECT_EQ(stored, expected.substr(1));
      } else {
        EXPECT_EQ(cp1251::ToUtf8(message), expected);
        EXPECT_EQ(stored, "7");
      }
    }
  }
}

// IdFromText has no message, so 0 stands both for an empty text and for one it refuses. The
// twenty-digit row is too big even for 64 bits and must still give 0, not a wrapped number. The
// texts are plain ASCII, so they need no conversion.
TEST(Edits, idFromText_isAnUnsigned32BitNumberOrZero) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"12345", 12345u}, {"0012", 12u}, {"4294967295", 4294967295u},
      {"4294967296", 0}, {"-1", 0},     {"", 0},
      {"abc", 0},        {" 12 ", 12u}, {"99999999999999999999", 0},
      {"+12", 0},
  };
  for (const auto& [text, id] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IdFromText(text), id);
  }
}

TEST(Edits, modeNames_andTheErrorTextForOtherModes) {
  EXPECT_EQ(cp1251::ToUtf8(ModeName(0)), "отключен");
  EXPECT_EQ(cp1251::ToUtf8(ModeName(1)), "включен");
  // The name shown for mode 2 is one that CheckMode refuses in the table above, so a displayed
  // error cannot be written back as a mode.
  EXPECT_EQ(cp1251::ToUtf8(ModeName(2)), "Ошибка");
  EXPECT_EQ(cp1251::ToUtf8(ResultText(ResultCode{15}, WriteAllPrefix())),
            "Ошибка при записи конфигурации (код 15)");
}
