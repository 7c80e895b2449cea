// Hints for port and line failures: the kind of failure, by the system's number, to the words.
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <utility>

#include "common/Cp1251.h"
#include "link/FailureHints.h"

namespace {

const std::string kPermission =
    "Нет прав на порт: добавьте пользователя в группу dialout (sudo usermod -aG dialout "
    "\"$USER\") и войдите в систему заново";
const std::string kBusy =
    "Порт занят другой программой: закройте ее или дождитесь, пока она освободит порт, затем "
    "повторите";
const std::string kMissing =
    "Такого порта нет: проверьте, подключен ли адаптер, и выберите порт из списка";
const std::string kGone =
    "Адаптер отключен или перестал работать: проверьте кабель USB и повторите команду";
const std::string kSilence =
    "Проверьте ID-номер и сетевой адрес устройства, провода A и B линии (не перепутаны ли они) и "
    "таймаут ожидания ответа";
const std::string kWhileSending =
    "Во время передачи запроса на линии были другие байты: проверьте \"Эхоподавление\" или нет "
    "ли на линии второго ведущего (контроллера станции, другой программы)";
const std::string kGarbled =
    "Ответ искажен при каждой попытке: помехи на линии или два устройства с одним сетевым "
    "адресом";

}  // namespace

TEST(FailureHint, eachFailure_itsHintOrNone) {
  struct Case {
    const char* name;
    ResultCode code;
    PortResult port;
    LineFault fault;
    std::string hint;  // UTF-8
  };
  const Case cases[] = {
#ifdef _WIN32
      {"missing", ResultCode::Exception, PortResult::Failed(PortStep::Open, 2), {}, kMissing},
      // Windows refuses a port another program holds with "access denied".
      {"held", ResultCode::Exception, PortResult::Failed(PortStep::Open, 5), {}, kBusy},
      {"sharing", ResultCode::Exception, PortResult::Failed(PortStep::Open, 32), {}, kBusy},
      {"readFails", ResultCode::Exception, PortResult::Failed(PortStep::Read, 5), {}, ""},
#else
      {"permission",
       ResultCode::Exception,
       PortResult::Failed(PortStep::Open, EACCES),
       {},
       kPermission},
      {"busy", ResultCode::Exception, PortResult::Failed(PortStep::Open, EBUSY), {}, kBusy},
      {"missing", ResultCode::Exception, PortResult::Failed(PortStep::Open, ENOENT), {}, kMissing},
      {"notATerminal", ResultCode::Exception, PortResult::Failed(PortStep::Open, ENOTTY), {}, ""},
      {"unplugged", ResultCode::Exception, PortResult::Failed(PortStep::Read, EIO), {}, kGone},
      {"unpluggedWhileWriting",
       ResultCode::Exception,
       PortResult::Failed(PortStep::Write, EIO),
       {},
       kGone},
      // A setting a port refuses is no missing port, whatever its number.
      {"settingRefused",
       ResultCode::Exception,
       PortResult::Failed(PortStep::BaudRate, ENOENT),
       {},
       ""},
#endif
      {"exceptionNotThePort", ResultCode::Exception, PortResult(), LineFault::None, ""},
      {"silence", ResultCode::NoAnswer, PortResult(), LineFault::Silence, kSilence},
      {"whileSending", ResultCode::BadAnswer, PortResult(), LineFault::BytesWhileSending,
       kWhileSending},
      {"garbledThrice", ResultCode::BadAnswer, PortResult(), LineFault::BadAnswers, kGarbled},
      // A whole frame the command finds wrong: nothing on the line to blame.
      {"wrongContent", ResultCode::BadAnswer, PortResult(), LineFault::None, ""},
      {"refused", ResultCode::Nak, PortResult(), LineFault::None, ""},
      {"ok", ResultCode::Ok, PortResult(), LineFault::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp1251::ToUtf8(FailureHint(c.code, c.port, c.fault)), c.hint);
  }
}

// Each hint leads to a section of the guide of its own; any other text to none.
TEST(FailureHint, eachHint_anAnchorOfItsOwn) {
  const std::pair<std::string, std::string> expected[] = {
      {"hint-permission", kPermission}, {"hint-busy", kBusy},
      {"hint-missing", kMissing},       {"hint-gone", kGone},
      {"hint-no-answer", kSilence},     {"hint-bytes-while-sending", kWhileSending},
      {"hint-garbled", kGarbled},
  };
  const auto table = FailureHintTable();
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(table[i].first, expected[i].first);
    EXPECT_EQ(cp1251::ToUtf8(table[i].second), expected[i].second);
    EXPECT_EQ(FailureHintAnchor(cp1251::FromUtf8(expected[i].second)), expected[i].first);
  }
  EXPECT_EQ(FailureHintAnchor(cp1251::FromUtf8("Устройство не отвечает")), "");
  EXPECT_EQ(FailureHintAnchor(""), "");
  // The words alone, not the UTF-8 bytes of them: the window hands over Windows-1251.
  EXPECT_EQ(FailureHintAnchor(kBusy), "");
}
