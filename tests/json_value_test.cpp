// The strict JSON reader and the writer of the configuration files.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

#include "common/JsonValue.h"

namespace {

// A refusal comes back as text too, so in a table of expected outputs it shows up as a mismatch
// with its reason.
std::string Compact(const std::string& text) {
  JsonValue v;
  JsonError e;
  if (!ParseJson(text, v, e)) return "error: " + e.Message;
  return WriteJsonCompact(v);
}

// EXPECT lets the function go on to its return even if the text was accepted; the caller then
// compares an error that was not filled in, and its own checks fail as well.
JsonError ErrorOf(const std::string& text) {
  JsonValue v;
  JsonError e;
  EXPECT_FALSE(ParseJson(text, v, e)) << text;
  return e;
}

}  // namespace

TEST(JsonReader, validDocuments_keepNumbersAsWrittenAndMembersInOrder) {
  struct Case {
    std::string text, compact;
  };
  const Case cases[] = {
      {R"( {"b": 1, "a": [true, false, null]} )", R"({"b":1,"a":[true,false,null]})"},
      {"4294967296", "4294967296"},
      {"-0.5e+10", "-0.5e+10"},
      {"[1E3, 0, -0, 12.25]", "[1E3,0,-0,12.25]"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\u0008\u000C\n\r\t")"},
      {R"("\u0410\u0431 \ud83d\ude00")", "\"Аб \xF0\x9F\x98\x80\""},
      {"\"Количество\"", "\"Количество\""},
      {"{}", "{}"},
      {"[]", "[]"},
      {"\t\r\n[ ]\n", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compact(c.text), c.compact) << c.text;
}

TEST(JsonReader, malformedDocuments_areRefusedWithTheirPlace) {
  struct Case {
    std::string text, message;
    std::size_t offset;
  };
  const Case cases[] = {
      {"", "ожидается значение", 0},
      {R"({"id": 12345, "hoses": [)", "ожидается значение", 24},
      {"[1,]", "ожидается значение", 3},
      {"{\"a\" 1}", "ожидается \":\"", 5},
      {"{a: 1}", "ожидается имя поля в кавычках", 1},
      {"[1 2]", "ожидается \",\" или \"]\"", 3},
      {"{\"a\":1 \"b\":2}", "ожидается \",\" или \"}\"", 7},
      {"01", "лишние символы после JSON", 1},
      {"1.", "ожидается цифра", 2},
      {"1e", "ожидается цифра", 2},
      {"+1", "ожидается значение", 0},
      {"tru", "ожидается значение", 0},
      {"\"abc", "незавершенная строка", 4},
      {"\"a\nb\"", "управляющий символ в строке", 2},
      {R"("\x")", "неверная escape-последовательность", 2},
      {R"("\u12G4")", "неверная escape-последовательность", 5},
      {R"("\udc00")", "неверная escape-последовательность", 7},
      {R"("\ud800x")", "неверная escape-последовательность", 7},
      {"\"\xC0\xAF\"", "недопустимый UTF-8", 1},      // overlong "/"
      {"\"\xED\xA0\x80\"", "недопустимый UTF-8", 1},  // a surrogate
      {"\"\xE0\xA4\"", "недопустимый UTF-8", 1},      // cut short
      {"\"\xFF\"", "недопустимый UTF-8", 1},
      {"[] []", "лишние символы после JSON", 3},
  };
  for (const Case& c : cases) {
    const JsonError e = ErrorOf(c.text);
    EXPECT_EQ(e.Message, c.message) << c.text;
    EXPECT_EQ(e.Offset, c.offset) << c.text;
    EXPECT_EQ(e.Path, "") << c.text;
  }
}

TEST(JsonReader, aKeyGivenTwice_isRefusedAtAnyLevelWithItsPath) {
  struct Case {
    std::string text, path;
  };
  // Array positions in a path count from 0. An empty key adds nothing after its dot, which is why
  // the last path ends in one.
  const Case cases[] = {
      {R"({"id": 1, "id": 2})", "id"},
      {R"({"hoses": [{"addr": 1, "mode": 1, "mode": 0}]})", "hoses[0].mode"},
      {R"({"hoses": [{}, {"params": [{"code": 64}, {"code": 64, "code": 65}]}]})",
       "hoses[1].params[1].code"},
      {R"({"a": {"b": {"": 1, "": 2}}})", "a.b."},
  };
  for (const Case& c : cases) {
    const JsonError e = ErrorOf(c.text);
    EXPECT_EQ(e.Path, c.path) << c.text;
    EXPECT_EQ(e.Message, "поле указано повторно") << c.text;
  }
  // The same key in two objects is no repetition.
  EXPECT_EQ(Compact(R"([{"a": 1}, {"a": 2}])"), R"([{"a":1},{"a":2}])");
}

TEST(JsonReader, nestingStopsAtTheLimit_evenForHugeInput) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The outermost array does not count towards the limit, so one level more than kMaxJsonDepth
  // passes and two more are refused.
  EXPECT_EQ(Compact(nested(kMaxJsonDepth + 1)), nested(kMaxJsonDepth + 1));
  EXPECT_EQ(ErrorOf(nested(kMaxJsonDepth + 2)).Message, "слишком глубокая вложенность");
  // A reader that recursed for each bracket without a limit could exhaust the stack here. The
  // brackets are also never closed, so the depth has to be reported before the missing value is
  // reached.
  EXPECT_EQ(ErrorOf(std::string(1000000, '[')).Message, "слишком глубокая вложенность");
}

TEST(JsonWriter, everyCharacterSurvivesAndNoControlIsWrittenRaw) {
  std::string all;
  for (int b = 1; b < 0x80; ++b) all += static_cast<char>(b);
  // The length is given because a plain "\0" literal would end at its first character and add
  // nothing.
  all += std::string("\0", 1);
  all += "\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0Жж\xF0\x9F\x98\x80";  // C1 controls, NBSP, letters
  JsonValue doc = JsonValue::Object();
  doc.Set("s", JsonValue::String(all));
  doc.Set("n", JsonValue::Number(-12));
  for (const std::string& text : {WriteJson(doc), WriteJsonCompact(doc)}) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      // Newlines are let through because the indented form uses them between members. One written
      // raw inside a string is still caught, as ParseJson below refuses control characters there.
      EXPECT_FALSE(b < 0x20 && b != '\n') << "raw control " << int(b);
      EXPECT_NE(b, 0x7F);
      // In UTF-8 the C1 controls are C2 followed by 80 to 9F. C2 A0, the no-break space, lies just
      // past them and may be written as it is.
      if (b == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "raw C1 control";
      }
    }
    JsonValue back;
    JsonError e;
    ASSERT_TRUE(ParseJson(text, back, e)) << e.Message << " at " << e.Offset;
    ASSERT_NE(back.Find("s"), nullptr);
    EXPECT_EQ(back.Find("s")->Text, all);
    EXPECT_EQ(back.Find("n")->Text, "-12");
  }
}

TEST(JsonWriter, indentsByFourBlanks) {
  JsonValue doc = JsonValue::Object();
  doc.Set("a", JsonValue::Array().Add(JsonValue::Number(1)).Add(JsonValue::String("x")));
  doc.Set("b", JsonValue::Object());
  // An empty object stays on one line as {}, and the document ends with a newline.
  EXPECT_EQ(WriteJson(doc),
            "{\n    \"a\": [\n        1,\n        \"x\"\n    ],\n    \"b\": {}\n}\n");
}

TEST(JsonReader, aRepeatedKeyAmongHundredsOfThousands_isFoundInOnePass) {
  // Checked against every key before it, the last key alone would cost 300 000 comparisons.
  constexpr int kKeys = 300000;
  std::string text = "{\"hoses\": [{}, {";
  for (int i = 0; i < kKeys; ++i) text += "\"k" + std::to_string(i) + "\":0,";
  const std::size_t repeatedAt = text.size();
  text += "\"k0\":1}]}";
  // Parsing on another thread lets the wait below fail after 30 seconds. The future from
  // std::async still joins its thread when destroyed, and it is destroyed before text, so the
  // captured reference stays valid even then.
  auto parse = std::async(std::launch::async, [&text] {
    JsonValue v;
    JsonError e;
    const bool ok = ParseJson(text, v, e);
    return std::make_pair(ok, e);
  });
  ASSERT_EQ(parse.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto [ok, e] = parse.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(e.Path, "hoses[1].k0");
  EXPECT_EQ(e.Message, "поле указано повторно");
  // The offset is that of the opening quote of the second "k0", not of the end of the key or of
  // its value.
  EXPECT_EQ(e.Offset, repeatedAt);

  // The 4 characters replaced are "k0" with its quotes. No other key is k-1, so the same large
  // object now has to parse. get() above has already waited for the thread, so text may be
  // changed.
  text.replace(repeatedAt, 4, "\"k-1\"");
  JsonValue v;
  JsonError e2;
  ASSERT_TRUE(ParseJson(text, v, e2)) << e2.Message;
  const auto& members = v.Find("hoses")->Items.at(1).Members;
  ASSERT_EQ(members.size(), static_cast<std::size_t>(kKeys) + 1);
  EXPECT_EQ(members[12345].Key, "k12345");
  EXPECT_EQ(members.back().Key, "k-1");
}

TEST(JsonWriter, byteStrings_stayAsciiAndReadBackAsTheirBytesCodePoints) {
  EXPECT_EQ(JsonByteString(std::string("a\"\\\n\x7F\xE9\0", 7)),
            R"("a\"\\\u000A\u007F\u00E9\u0000")");
  std::string all;
  std::string codePoints;  // U+0000..U+00FF in UTF-8
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    if (b < 0x80) {
      codePoints += static_cast<char>(b);
    } else {
      // Code points from 80 to FF take two bytes in UTF-8: E9 gives C0 | 3 = C3 and 80 | 29 = A9.
      codePoints += static_cast<char>(0xC0 | (b >> 6));
      codePoints += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  const std::string text = JsonByteString(all);
  for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(static_cast<unsigned char>(c));
  JsonValue back;
  JsonError e;
  ASSERT_TRUE(ParseJson(text, back, e)) << e.Message;
  EXPECT_EQ(back.Text, codePoints);
}
