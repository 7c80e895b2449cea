// The command line's JSON for scripts: diff's cells as data.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "tools/cli/CliJson.h"
#include "tools/cli/CliTable.h"

namespace {

// Flattens a member to a string so the row checks below can use plain string comparisons. An
// absent key and a JSON null give different results, so a cell without its code member cannot pass
// for one whose code is null.
std::string Field(const JsonValue& cell, const char* key) {
  const JsonValue* v = cell.Find(key);
  if (v == nullptr) return "<missing>";
  return v->Kind == JsonKind::Null ? "null" : v->Text;
}

}  // namespace

// Each cell diff prints is one object, in diff's order, with both texts and both wire values.
TEST(DiffJson, parsesAndMatchesDiffsLines_withBothTextsAndValues) {
  Device dev(nullptr);
  dev.SetId(12345);
  // Hose 1 already has the file's address and mode, so only its parameter differs; hose 2 differs
  // in address, mode and parameter. That makes four cells. The value 7 has no display text of its
  // own, which brings out the RAW(7) form.
  dev.GetHose(0) = Hose{1, 1, {{64, "7"}}, "12345.67"};
  dev.GetHose(1) = Hose{2, 0, {{64, NotAvailableText()}}, NotAvailableText()};
  ConfigFile file;
  // The two hoses give parameter 64 in different forms, "value" and "text", and both must end up
  // with a text and a wire value: "1 табло" has to come out as 1.
  ASSERT_EQ(ParseConfig(R"({"hoses": [
      {"addr": 1, "mode": 1, "params": [{"code": 64, "value": "2"}]},
      {"addr": 9, "mode": 1, "params": [{"code": 64, "text": "1 табло"}]}]})",
                        "conf.json", dev.Params(), file),
            "");
  const auto diffs = CompareWithFile(file, dev.Params(), [&](int index, int hose) {
    return CellText(dev.Params(), dev.GetHose(hose), index);
  });

  JsonValue parsed;
  JsonError error;
  ASSERT_TRUE(ParseJson(DiffToJson(diffs, dev.Params(), dev.Config(), file), parsed, error))
      << error.Message;
  ASSERT_EQ(parsed.Kind, JsonKind::Array);

  struct Row {
    const char *row, *hose, *code, *deviceText, *deviceValue, *fileText, *fileValue;
  };
  // Cells go row by row and then by hose, so both hoses of parameter 64 stand together at the end.
  // Address and mode are not parameters and have a null code.
  const Row rows[] = {
      {"Сетевой адрес", "2", "null", "2", "2", "9", "9"},
      {"Режим работы", "2", "null", "отключен", "0", "включен", "1"},
      {"Количество табло на сторону", "1", "64", "RAW(7)", "7", "2 табло", "2"},
      {"Количество табло на сторону", "2", "64", "недоступно", "недоступно", "1 табло", "1"},
  };
  // diff's table: a heading, then one line a cell in the same order.
  std::istringstream table(cp1251::ToUtf8(DiffToTable(dev.Params(), diffs)));
  std::string line;
  std::getline(table, line);
  // Stops the test on a wrong count, since the loop indexes Items by the expected rows.
  ASSERT_EQ(parsed.Items.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const JsonValue& cell = parsed.Items[i];
    const Row& r = rows[i];
    EXPECT_EQ(Field(cell, "row"), r.row);
    EXPECT_EQ(Field(cell, "hose"), r.hose);
    EXPECT_EQ(Field(cell, "code"), r.code);
    EXPECT_EQ(Field(cell, "device_text"), r.deviceText);
    EXPECT_EQ(Field(cell, "device_value"), r.deviceValue);
    EXPECT_EQ(Field(cell, "file_text"), r.fileText);
    EXPECT_EQ(Field(cell, "file_value"), r.fileValue);
    ASSERT_TRUE(std::getline(table, line));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind(r.row, 0), 0u) << line;
    // The spaces on both sides make the text fill its column; a bare "2" could match inside
    // another cell.
    EXPECT_NE(line.find(std::string("  ") + r.deviceText + "  "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - std::string(r.fileText).size()), r.fileText) << line;
  }
  EXPECT_FALSE(std::getline(table, line));
}

// No cell differs: an empty array, still JSON. A device text reaches a script escaped.
TEST(DiffJson, noDifference_isAnEmptyArray_andControlBytesAreEscaped) {
  Device dev(nullptr);
  ConfigFile file;
  JsonValue parsed;
  JsonError error;
  const std::string empty = DiffToJson({}, dev.Params(), dev.Config(), file);
  ASSERT_TRUE(ParseJson(empty, parsed, error));
  EXPECT_EQ(parsed.Kind, JsonKind::Array);
  EXPECT_TRUE(parsed.Items.empty());

  dev.GetHose(0).Values[0].Value = "\x1b[2J";
  // The diff is built by hand with an ESC byte in the device text, while the raw value is set on
  // the device itself, so both members have something to escape.
  const std::string json =
      DiffToJson({CellDiff{0, 0, "RAW(\x1b[2J)", "2 табло"}}, dev.Params(), dev.Config(), file);
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
  EXPECT_NE(json.find("\\u001B[2J"), std::string::npos) << json;
  ASSERT_TRUE(ParseJson(json, parsed, error));
  // Parsing must give the original bytes back: escaping changes only how they are written.
  EXPECT_EQ(Field(parsed.Items.at(0), "device_value"), "\x1b[2J");
}
