// Parameter descriptors: wire values to operator texts and back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Cp1251.h"
#include "model/ParamDescriptors.h"
#include "protocol/DeviceCommands.h"

namespace {

// The descriptors take and return CP1251 bytes, so a Cyrillic literal has to go through here
// before it is compared. ASCII literals are the same bytes in both encodings and stay bare.
std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

}  // namespace

// Only leading zeros go, and the digit before the end or the point stays: "000" gives "0", "00.5"
// gives "0.5", "0100" gives "100".
TEST(Param, plainValueToText_showsDashesUnavailableAndStripsZeros) {
  ParamDescriptor p;
  p.Init(67, "x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "---"},     {W("недоступно"), W("недоступно")},
      {"0005", "5"},   {"000", "0"},
      {"00.5", "0.5"}, {"0100", "100"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(p.ValueToText(value), text);
  }
}

// Zeros are added on the left up to the width. Longer text is neither cut nor stripped, and digits
// are not checked, hence "0ab". Code 0x143 has low byte 0x43, which is 67, so "7" becomes "007".
TEST(Param, plainTextToValue_padsToTheCodeWidthOnly) {
  DeviceCommands protocol(nullptr);
  ParamDescriptors params;
  params.SetCommands(&protocol);
  struct Case {
    std::uint16_t code;  // 67 has width 3, 64 width 1, 65 width 0
    std::string text;
    std::string value;
  };
  const std::vector<Case> cases = {
      {67, "7", "007"}, {67, "1234", "1234"},     {67, "ab", "0ab"},   {64, "1", "1"},
      {65, "7", "7"},   {65, "000123", "000123"}, {0x143, "7", "007"},  // only the low byte names
                                                                        // the width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
    auto p = std::make_unique<ParamDescriptor>();
    p->Init(c.code, "x");
    // Add takes ownership, so from here the descriptor is reached through the list by the returned
    // index.
    ParamDescriptor& added = params.Param(params.Add(std::move(p)));
    std::string value = "stale";
    EXPECT_TRUE(added.TextToValue(c.text, value));
    EXPECT_EQ(value, c.value);
  }
}

// Without Add there is no owner to lead to a width, so even a plain "7" fails, and the output is
// emptied instead of keeping its old content.
TEST(Param, textToValueWithoutOwningList_failsWithEmptyValue) {
  ParamDescriptor p;
  p.Init(67, "x");
  std::string value = "stale";
  EXPECT_FALSE(p.TextToValue("7", value));
  EXPECT_EQ(value, "");
}

TEST(Params, add_returnsIndexAndSetsOwner) {
  ParamDescriptors params;
  EXPECT_EQ(params.Add(std::make_unique<ParamDescriptor>()), 0);
  EXPECT_EQ(params.Add(std::make_unique<ListParamDescriptor>()), 1);
  EXPECT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Param(1).Owner(), &params);
}

// The value is read as an index into the names, so "02" finds the third one. An index past the
// end, a sign, stray characters or a number too big to parse give RAW() around the text exactly as
// stored.
TEST(LstParam, valueToText_namesOrRawWithTheStoredText) {
  ListParamDescriptor p;
  p.Init(64, "x", {W("отключено"), W("1 табло"), W("2 табло")});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "---"},
      {W("недоступно"), W("недоступно")},
      {"0", W("отключено")},
      {"2", W("2 табло")},
      {"02", W("2 табло")},
      {"3", "RAW(3)"},
      {"003", "RAW(003)"},
      {"-1", "RAW(-1)"},
      {"x1", "RAW(x1)"},
      {"1 ", "RAW(1 )"},
      {"99999999999999999999", "RAW(99999999999999999999)"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(p.ValueToText(value), text);
  }
}

TEST(LstParam, textToValue_matchesNamesInAnyCaseAndPadsToWidth) {
  DeviceCommands protocol(nullptr);
  ParamDescriptors params;
  params.SetCommands(&protocol);
  const std::vector<std::string> names = {W("отключено"), W("1 табло"), W("2 табло")};
  // This reference is still used after the second Add, so growing the list must not move
  // descriptors already in it.
  auto& boards = params.Param(params.Add(std::make_unique<ListParamDescriptor>()));
  static_cast<ListParamDescriptor&>(boards).Init(64, "x", names);
  auto& wide = params.Param(params.Add(std::make_unique<ListParamDescriptor>()));
  static_cast<ListParamDescriptor&>(wide).Init(67, "x", names);  // width 3

  struct Case {
    const ParamDescriptor* param;
    std::string text;
    bool ok;
    std::string value;
  };
  const std::vector<Case> cases = {
      {&boards, W("1 табло"), true, "1"},
      {&boards, W("1 ТАБЛО"), true, "1"},
      {&boards, W("ОТКЛЮЧЕНО"), true, "0"},
      {&boards, W("2 ТаБлО"), true, "2"},
      {&wide, W("2 табло"), true, "002"},
      {&boards, W("3 табло"), false, ""},
      {&boards, "RAW(3)", false, ""},
      {&boards, "1", false, ""},
      {&boards, "", false, ""},
  };
  for (const auto& c : cases) {
    // The text is CP1251, so it is converted back to keep failure output readable.
    SCOPED_TRACE(cp1251::ToUtf8(c.text));
    std::string value = "stale";
    EXPECT_EQ(c.param->TextToValue(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}
