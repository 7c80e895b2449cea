// The configuration file: its JSON form, its checks and limits, and the comparison with a file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/Cp1251.h"
#include "fuzz/ConfigFuzz.h"
#include "model/ConfigCompare.h"
#include "model/ConfigFile.h"
#include "model/EditChecks.h"
#include "tests/support/CorpusReplay.h"

namespace {

// Takes configurations through JSON, the checks, the merge into a device's values and the
// comparisons, and looks at what comes out. FillAsRead brings a Device built without a transport
// to a known state, ConfigOf and ConfigToJson turn it into text, and Parse reads such text back
// into a ConfigFile. The parser's messages come in Windows-1251, so Parse turns them into UTF-8 to
// match the literals here, while W turns literals the other way for texts kept in Windows-1251.
// The comparison with a file gets the device's side from a callback, so a test must fill the
// Device before it compares.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }

// A device as a read leaves it: hose 1 on with two boards, hose 2 switched off.
void FillAsRead(Device& dev) {
  dev.SetId(12345);
  dev.GetHose(0) = Hose{1, 1, {{64, "2"}}, "12345.67"};
  // The switched-off hose holds the "not available" text both as its value and as its counter, so
  // the tests that start from here also cover a value that was not read.
  dev.GetHose(1) = Hose{2, 0, {{64, NotAvailableText()}}, NotAvailableText()};
}

// Gives an empty string when the file is taken, otherwise the message. The name "conf.json" turns
// up in messages about the JSON text or its outermost value; a fault in a field is named by the
// field's path instead.
std::string Parse(const std::string& json, const ParamDescriptors& params, ConfigFile& config) {
  return cp1251::ToUtf8(ParseConfig(json, "conf.json", params, config));
}

}  // namespace

TEST(ConfigFile, whatAReadWrites_parsesBackToTheSameConfiguration) {
  Device dev(nullptr);
  FillAsRead(dev);
  const std::string json = ConfigToJson(ConfigOf(dev), dev.Params());
  EXPECT_NE(json.find("\"text\": \"недоступно\""), std::string::npos) << json;

  ConfigFile config;
  // ASSERT rather than EXPECT: the comparisons below index into the lists, and after a refused
  // parse those need not hold anything.
  ASSERT_EQ(Parse(json, dev.Params(), config), "");
  EXPECT_EQ(config.Id, 12345u);
  for (int h = 0; h < 2; ++h) {
    const Hose& read = dev.GetHose(h);
    const Hose& loaded = config.Hoses[static_cast<std::size_t>(h)];
    EXPECT_EQ(loaded.Addr, read.Addr);
    EXPECT_EQ(loaded.Mode, read.Mode);
    EXPECT_EQ(loaded.Counter, read.Counter);
    EXPECT_EQ(loaded.Values.at(0).Code, 64);
    EXPECT_EQ(loaded.Values.at(0).Value, read.Values.at(0).Value);
    // Given tells that the file named the parameter. It is true for hose 2 as well, whose value is
    // the "not available" text.
    EXPECT_TRUE(config.Given[static_cast<std::size_t>(h)].at(0));
  }
  // Written back out, it is the same file.
  EXPECT_EQ(ConfigToJson(config, dev.Params()), json);
}

TEST(ConfigFile, faults_nameTheirFieldAndLeaveTheConfigurationAlone) {
  struct Case {
    std::string json, message;
  };
  // Hoses without a fault, for the cases whose fault lies in the top-level object.
  const std::string hoses = R"("hoses": [{"addr": 1, "mode": 1}, {"addr": 2, "mode": "включен"}])";
  // Indices in the paths count from 0. A repeated field is refused even when both values agree, as
  // with the second "id": 12345. Address 7 and address "7" count as the same, and the clash is
  // reported at the later hose, while mode 1.0 is refused although it equals 1. The position in a
  // syntax message also counts from 0: in {"id": 1,} offset 9 is the closing brace, found where a
  // field name had to follow the comma.
  const Case cases[] = {
      {R"({"id": 12345, "hoses": [{"addr": 1, "mode": 1, "mode": 0}, {"addr": 2, "mode": 1}]})",
       "hoses[0].mode: поле указано повторно"},
      {R"({"id": 12345, "id": 12345, )" + hoses + "}", "id: поле указано повторно"},
      {R"({"id": 12345, "hoses": [{"addr": 1, "mode": 1}, {"addr": 2, "mode": 1,
          "params": [{"code": 64, "value": "1", "value": "2"}]}]})",
       "hoses[1].params[0].value: поле указано повторно"},
      {R"({"id": 12345, "comment": "", )" + hoses + "}", "comment: неизвестное поле"},
      {R"({"id": 12345, "hoses": [{"addr": 1, "mode": 1, "parms": []}, {"addr": 2, "mode": 1}]})",
       "hoses[0].parms: неизвестное поле"},
      {R"({"id": 12345, "hoses": [{"addr": 1, "mode": 1}, {"addr": 2, "mode": 1,
          "params": [{"code": 64, "valeu": "1"}]}]})",
       "hoses[1].params[0].valeu: неизвестное поле"},
      {R"({"id": 12345, "hoses": [{"addr": 7, "mode": 1}, {"addr": "7", "mode": 1}]})",
       "hoses[1].addr: Введен некорректный сетевой адрес (совпадает с адресом другого рукава)"},
      {R"({"id": 12345, "hoses": [{"addr": 1, "mode": 1}, {"addr": 2, "mode": 1.0}]})",
       "hoses[1].mode: Не введен режим работы рукава"},
      {R"({"id": "12x", )" + hoses + "}", "id: Введен некорректный ID-номер"},
      {R"({"id": 12345, "hoses": [{"addr": 1, "mode": 1}, {"addr": 2, "mode": 1,
          "params": {"code": 64}}]})",
       "hoses[1].params: ожидается массив параметров"},
      {R"([1, 2])", "Ошибка в файле \"conf.json\": ожидается объект JSON"},
      {R"({"id": 1,})", "Ошибка в файле \"conf.json\": ожидается имя поля в кавычках (позиция 9)"},
  };
  Device dev(nullptr);
  for (const Case& c : cases) {
    ConfigFile config;
    // A marker that no case contains. Many of the cases give a valid 12345 ahead of their fault,
    // so a parser that stored fields as it went would overwrite it.
    config.Id = 777;
    EXPECT_EQ(Parse(c.json, dev.Params(), config), c.message) << c.json;
    EXPECT_EQ(config.Id, 777u) << c.json;
  }
}

TEST(ConfigFile, notWrittenTexts_showAsTheyStand_butWriteNothing) {
  Device dev(nullptr);
  ConfigFile config;
  ASSERT_EQ(Parse(R"({"hoses": [
      {"addr": 3, "mode": 1, "params": [{"code": 64, "value": "недоступно"}]},
      {"addr": 4, "mode": 0, "params": [{"code": 64, "value": "", "text": "---"}]}]})",
                  dev.Params(), config),
            "");
  EXPECT_EQ(config.Id, 0u);  // a template may leave the ID to the device it is applied to
  EXPECT_EQ(config.Hoses[0].Values[0].Value, NotAvailableText());
  EXPECT_EQ(CellText(dev.Params(), config.Hoses[0], 0), NotAvailableText());
  // A value of "недоступно" counts as given and is kept for display, while an empty value with the
  // text "---" counts as not given. Applying the file treats both alike, as the end of this test
  // shows.
  EXPECT_TRUE(config.Given[0][0]);
  EXPECT_FALSE(config.Given[1][0]);

  FillAsRead(dev);
  // The merge starts from what the device reported: ID 12345, "2" for hose 1 and the "not
  // available" text for hose 2.
  DeviceConfig values = dev.Config();
  ApplyConfig(config, values);
  // The file's ID is 0, so the device's own ID stays.
  EXPECT_EQ(values.Id, 12345u);
  EXPECT_EQ(values.Hoses[0].Addr, 3);
  EXPECT_EQ(values.Hoses[1].Addr, 4);
  EXPECT_EQ(values.Hoses[1].Mode, 0);
  // The "2" read from the device does not survive here: a parameter without a writable text ends
  // up empty, and an empty value is what WriteParams skips.
  EXPECT_EQ(values.Hoses[0].Values[0].Value, "");
  EXPECT_EQ(values.Hoses[1].Values[0].Value, "");
  // The counter stays the device's own; the file gave none.
  EXPECT_EQ(values.Hoses[0].Counter, "12345.67");
}

// A hose in an error state and a value outside its list are what the device reported: kept,
// read back and compared as such, but never written.
TEST(ConfigFile, reportedStates_roundTripAndCompareEqual_butAreNotWritable) {
  Device dev(nullptr);
  FillAsRead(dev);
  dev.GetHose(0).Mode = 2;
  dev.GetHose(1) = Hose{2, 1, {{64, "3"}}, "2500.00"};
  const std::string json = ConfigToJson(ConfigOf(dev), dev.Params());
  EXPECT_NE(json.find("\"mode\": 2"), std::string::npos) << json;
  // The raw value is written first and the text "RAW(3)" after it, so a later parse gets both and
  // can check one against the other.
  EXPECT_NE(json.find("\"value\": \"3\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("\"text\": \"RAW(3)\""), std::string::npos) << json;

  ConfigFile config;
  ASSERT_EQ(Parse(json, dev.Params(), config), "");
  EXPECT_EQ(config.Hoses[0].Mode, 2);
  EXPECT_EQ(config.Hoses[1].Values[0].Value, "3");
  EXPECT_EQ(ConfigToJson(config, dev.Params()), json);
  // The callback takes the parameter index first and the hose second; swapping them would still
  // compile, since both are int.
  EXPECT_TRUE(CompareWithFile(config, dev.Params(), [&](int index, int hose) {
                return CellText(dev.Params(), dev.GetHose(hose), index);
              }).empty());

  // CheckWritable reports one fault at a time, hence the repair after each call. The path counts
  // hoses from 0 and the sentence from 1, so hoses[0] and "рукава 1" are the same hose.
  EXPECT_EQ(cp1251::ToUtf8(CheckWritable(config, dev.Params())),
            "hoses[0].mode: Устройство сообщает о состоянии ошибки рукава 1: выберите режим "
            "работы рукава");
  config.Hoses[0].Mode = 1;
  EXPECT_EQ(cp1251::ToUtf8(CheckWritable(config, dev.Params())),
            "hoses[1].params[0]: Введено некорректное значение параметра\r\nКоличество табло на "
            "сторону");
  config.Hoses[1].Values[0].Value = "1";
  EXPECT_EQ(CheckWritable(config, dev.Params()), "");
}

TEST(ConfigFile, reportedStates_areTheOnlyValuesOutsideTheRulesTaken) {
  struct Case {
    std::string hose2, message;  // message empty: taken; then value is the value kept
    std::string value;
  };
  // Error modes are taken as bare numbers up to 9: 10, -1 and the string "2" are refused. RAW(3)
  // is taken because 3 is not in the parameter's list, RAW(2) is refused because 2 is and has the
  // text "2 табло". The literals with RAW need the x delimiter, since the characters )" inside
  // them would end a plain R"( literal.
  const Case cases[] = {
      {R"("mode": 9)", "", ""},
      {R"("mode": 10)", "hoses[1].mode: Не введен режим работы рукава", ""},
      {R"("mode": -1)", "hoses[1].mode: Не введен режим работы рукава", ""},
      {R"("mode": "2")", "hoses[1].mode: Не введен режим работы рукава", ""},
      {R"("mode": "Ошибка")", "hoses[1].mode: Не введен режим работы рукава", ""},
      {R"x("mode": 1, "params": [{"code": 64, "text": "RAW(3)"}])x", "", "3"},
      {R"x("mode": 1, "params": [{"code": 64, "value": "x", "text": "RAW(x)"}])x", "", "x"},
      {R"x("mode": 1, "params": [{"code": 64, "text": "RAW(2)"}])x",
       "hoses[1].params[0].text: Введено некорректное значение параметра\r\nКоличество табло на "
       "сторону",
       ""},
      {R"("mode": 1, "params": [{"code": 64, "value": "3", "text": "2 табло"}])",
       "hoses[1].params[0]: значения \"value\" и \"text\" не совпадают", ""},
  };
  Device dev(nullptr);
  for (const Case& c : cases) {
    // Hose 1 is fixed and valid, so the result depends on the fields each case adds to hose 2.
    const std::string json = R"({"hoses": [{"addr": 1, "mode": 1}, {"addr": 2, )" + c.hose2 + "}]}";
    ConfigFile config;
    EXPECT_EQ(Parse(json, dev.Params(), config), c.message) << json;
    if (c.message.empty()) {
      // Values has an element for the parameter even when the file names no "params": the mode 9
      // case finds an empty string there.
      EXPECT_EQ(config.Hoses[1].Values[0].Value, c.value) << json;
    }
  }
}

TEST(ConfigFile, aFileOfNinetySixThousandKeys_isRefusedByItsFirstUnknownKey) {
  // The fuzzing seed of a file just under the size limit, every key different.
  Device dev(nullptr);
  ConfigFile config;
  std::ifstream in(PARMIT_FUZZ_CONFIG_CORPUS "/many-keys.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Within the limit, so the refusal below comes from the key and not from the size. A corpus file
  // that failed to open would give an empty text and fail the message check instead.
  ASSERT_LE(text.size(), kMaxConfigFileSize);
  EXPECT_EQ(cp1251::ToUtf8(ParseConfig(text, "many-keys.json", dev.Params(), config)),
            "k0: неизвестное поле");
}

TEST(ConfigCompare, fileAgainstShownTexts_skipsTheCounterAndWhatTheFileDoesNotName) {
  Device dev(nullptr);
  ConfigFile file;
  ASSERT_EQ(Parse(R"({"hoses": [
      {"addr": 1, "mode": 1, "counter": "1.00", "params": [{"code": 64, "text": "1 табло"}]},
      {"addr": 9, "mode": 0, "counter": "2.00"}]})",
                  dev.Params(), file),
            "");
  FillAsRead(dev);
  // Hose 2 is switched on here so that its mode differs from the file's 0.
  dev.GetHose(1).Mode = 1;
  const auto diffs = CompareWithFile(file, dev.Params(), [&](int index, int hose) {
    return CellText(dev.Params(), dev.GetHose(hose), index);
  });
  ASSERT_EQ(diffs.size(), 3u);
  // The differences go row by row, address and mode ahead of the parameters, not hose by hose: the
  // parameter of hose 0 comes after both rows of hose 1. The counters differ too but give no
  // entry, and neither does the parameter that the file leaves out for its second hose.
  const std::pair<int, int> where[] = {{kAddrRow, 1}, {kModeRow, 1}, {0, 0}};
  const std::string shown[] = {"2", "включен", "2 табло"};
  const std::string other[] = {"9", "отключен", "1 табло"};
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    EXPECT_EQ(diffs[i].Index, where[i].first) << i;
    EXPECT_EQ(diffs[i].Hose, where[i].second) << i;
    EXPECT_EQ(diffs[i].Shown, W(shown[i])) << i;
    EXPECT_EQ(diffs[i].Other, W(other[i])) << i;
  }
  // Shown is taken as the value written and Other as the value read back, so the order of the
  // sides at the comparison decides what this sentence says.
  EXPECT_EQ(cp1251::ToUtf8(UnstoredText(dev.Params(), diffs[2])),
            "Устройство не сохранило значение \"Количество табло на сторону\" рукава 1: "
            "записано \"2 табло\", считано \"1 табло\"");
}

TEST(ConfigCompare, twoConfigurations_differInSettingsOnly_notInTheCounter) {
  Device dev(nullptr);
  FillAsRead(dev);
  const ConfigFile before = ConfigOf(dev);
  EXPECT_TRUE(CompareConfigs(before, before, dev.Params()).empty());

  ConfigFile after = before;
  // The one change to hose 0, and the expected list has no entry for that hose.
  after.Hoses[0].Counter = "99999.99";
  after.Hoses[1].Addr = 7;
  after.Hoses[1].Mode = 1;
  after.Hoses[1].Values[0].Value = "1";
  const auto diffs = CompareConfigs(before, after, dev.Params());
  ASSERT_EQ(diffs.size(), 3u);
  // The first configuration supplies Shown and the second Other. A value that was not available
  // still counts as different from "1 табло".
  const std::pair<int, int> where[] = {{kAddrRow, 1}, {kModeRow, 1}, {0, 1}};
  const std::string was[] = {"2", "отключен", "недоступно"};
  const std::string now[] = {"7", "включен", "1 табло"};
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    EXPECT_EQ(diffs[i].Index, where[i].first) << i;
    EXPECT_EQ(diffs[i].Hose, where[i].second) << i;
    EXPECT_EQ(diffs[i].Shown, W(was[i])) << i;
    EXPECT_EQ(diffs[i].Other, W(now[i])) << i;
  }
}

TEST(ConfigFuzzCorpus, everySeedKeepsTheInvariants) {
  // The same corpus holds many-keys.json, which is read by its name above.
  ExpectEverySeedKeepsTheInvariants(PARMIT_FUZZ_CONFIG_CORPUS, FuzzConfigOnce);
}
