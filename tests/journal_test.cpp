// The device journal: records appended and loaded back, a torn or killed append, records of a newer
// format, the folder by each system's rules, a full disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "journal/Journal.h"
#include "journal/JournalFile.h"
#include "journal/UserEnvironment.h"
#include "model/EditChecks.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Literals in this file are UTF-8, while records and messages carry their text in CP1251. W
// prepares text that goes into a record, and U turns messages and record text back before they are
// compared with a literal or printed.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

// The bytes are copied one by one because u8string() gives char8_t, which does not convert to
// std::string. On Windows path::string() would use the system's code page instead, and the
// Cyrillic folder name could be lost.
std::string Utf8Path(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A folder of its own for each test, removed afterwards; its name has Cyrillic letters, as a
// user's folder on a Russian system has.
class JournalTest : public ::testing::Test {
 protected:
  // The folder is named here but not created: the first append has to make it, together with the
  // two levels below. Tests that need FRoot earlier create it themselves. The counter is static
  // because gtest builds a new fixture object for each test.
  void SetUp() override {
    static int counter = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    FRoot =
        fs::temp_directory_path() / (fs::path(u8"журнал-") += std::string(test->name()) + "-" +
                                                              std::to_string(std::time(nullptr)) +
                                                              "-" + std::to_string(counter++));
    // The time in the name counts whole seconds, so a quick second run can arrive at the same
    // name. Records left there would spoil the counts and line numbers the tests expect.
    fs::remove_all(FRoot);
    FFolder = Utf8Path(FRoot / "Parmit214" / "journal");
    FillAsRead(FDev);
  }
  // The error_code overload reports a failed removal instead of throwing, so a file still held
  // open does not turn a passed test into a failed one.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FRoot, ec);
  }

  // As a read leaves it: hose 1 on with two boards, hose 2 switched off.
  static void FillAsRead(Device& dev) {
    dev.SetId(12345);
    // The fields are the address, the mode, the values by parameter code, and the counter. The
    // value "2" of code 64 is what the change list later shows as "2 табло".
    dev.GetHose(0) = Hose{1, 1, {{64, "2"}}, "12345.67"};
    dev.GetHose(1) = Hose{2, 0, {{64, NotAvailableText()}}, NotAvailableText()};
  }

  const ParamDescriptors& Params() const { return FDev.Params(); }

  // Before stays unset, as a read has no earlier state to compare with; that is why such a record
  // loads with an empty change list.
  JournalRecord ReadRecord() const {
    JournalRecord r = NewJournalRecord(JournalAction::Read, 12345, "/dev/ttyUSB0");
    r.After = ConfigOf(FDev);
    return r;
  }
  // Hose 2 switched on at address 3 with one board; the device kept all but the boards.
  JournalRecord WriteRecord() const {
    JournalRecord r = NewJournalRecord(JournalAction::Write, 12345, "/dev/ttyUSB0");
    r.Before = ConfigOf(FDev);
    ConfigFile after = *r.Before;
    after.Hoses[1].Addr = 3;
    after.Hoses[1].Mode = 1;
    // After describes what the device ended up with, so it has the two boards the device reports
    // and not the one asked for. The last Written entry below keeps both: "1 табло" as sent and "2
    // табло" as held.
    after.Hoses[1].Values[0].Value = "2";
    r.After = after;
    // The hose index counts from 0 here and from 1 in the written line, so index 1 becomes
    // "hose":2. The first number is a parameter's position in the descriptors, or one of the
    // constants for the address and mode rows.
    r.Written = {{kAddrRow, 1, "3", CellCheck::Confirmed, ""},
                 {kModeRow, 1, W("включен"), CellCheck::Confirmed, ""},
                 {0, 1, W("1 табло"), CellCheck::NotStored, W("2 табло")}};
    return r;
  }
  // The caller passes the state the write started from, usually the After of the write before it,
  // so the records follow on from each other. The one difference, hose 1 going from address 1 to
  // 5, stays NotChecked because the device stopped answering.
  JournalRecord FailedWriteRecord(const ConfigFile& before) const {
    JournalRecord r = NewJournalRecord(JournalAction::FailedWrite, 12345, "/dev/ttyUSB0");
    r.Before = before;
    r.After = before;
    r.After->Hoses[0].Addr = 5;
    r.Written = {{kAddrRow, 0, "5", CellCheck::NotChecked, ""}};
    r.Failure = W("Устройство не отвечает");
    return r;
  }

  // Going through char8_t makes the path read the bytes as UTF-8 on each system. Binary mode keeps
  // line ends as they are on disk, which the comparisons rely on. A file that cannot be opened
  // gives an empty string.
  std::string FileText(std::uint32_t id) const {
    std::ifstream in(fs::path(std::u8string(
                         reinterpret_cast<const char8_t*>(Journal(FFolder).FileOf(id).c_str()))),
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Writes past the Journal class to imitate damage or another program version. No newline is
  // added, so the caller decides whether the line is finished. The stream does not create folders,
  // so a normal append has to come first.
  void AppendRaw(std::uint32_t id, const std::string& bytes) const {
    std::ofstream out(fs::path(std::u8string(
                          reinterpret_cast<const char8_t*>(Journal(FFolder).FileOf(id).c_str()))),
                      std::ios::binary | std::ios::app);
    out << bytes;
  }

  fs::path FRoot;
  std::string FFolder;
  Device FDev{nullptr};
};

}  // namespace

TEST_F(JournalTest, appendedRecords_loadBackNewestFirst_withTheirChanges) {
  const Journal journal(FFolder);
  const JournalRecord read = ReadRecord();
  const JournalRecord write = WriteRecord();
  const JournalRecord failed = FailedWriteRecord(*write.After);
  // Append returns an empty string on success and a message otherwise; comparing with "" makes
  // gtest print the reason when it fails.
  for (const JournalRecord* r : {&read, &write, &failed})
    ASSERT_EQ(U(journal.Append(*r, Params())), "");

  // JSON Lines: one record a line, each line a JSON object of the current format.
  const std::string text = FileText(12345);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    JsonValue v;
    JsonError e;
    ASSERT_TRUE(ParseJson(line, v, e)) << e.Message << ": " << line;
    EXPECT_EQ(v.Find("format")->Text, "1");
    ++count;
  }
  EXPECT_EQ(count, 3);
  // getline also returns a last line that lacks its newline, so the count above would not notice a
  // missing one. Without it the last record would count as torn.
  EXPECT_EQ(text.back(), '\n');

  JournalLoad load;
  ASSERT_EQ(U(journal.Load(12345, Params(), load)), "");
  EXPECT_TRUE(load.Skipped.empty());
  ASSERT_EQ(load.Entries.size(), 3u);
  const JournalRecord* expected[] = {&failed, &write, &read};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const JournalRecord& got = load.Entries[i].Record;
    EXPECT_EQ(load.Entries[i].Line, 3 - i);
    // Comparing the serialized lines covers the whole content of the record, including the
    // configurations and written cells that are not compared field by field below.
    EXPECT_EQ(RecordToLine(got, Params()), RecordToLine(*expected[i], Params()));
    EXPECT_EQ(got.Action, expected[i]->Action);
    EXPECT_EQ(got.Time.UtcMs, expected[i]->Time.UtcMs);
    EXPECT_EQ(got.Time.OffsetMinutes, expected[i]->Time.OffsetMinutes);
    EXPECT_EQ(got.User, W(UserName()));
    EXPECT_EQ(got.ToolVersion, PARMIT_VERSION);
    EXPECT_EQ(got.Port, "/dev/ttyUSB0");
  }

  const JournalEntry& w = load.Entries[1];
  ASSERT_FALSE(w.Record.After->Hoses.empty());
  EXPECT_EQ(w.Record.After->Hoses[0].Counter, "12345.67");
  ASSERT_EQ(w.Record.Written.size(), 3u);
  EXPECT_EQ(w.Record.Written[2].Index, 0);
  EXPECT_EQ(w.Record.Written[2].Hose, 1);
  EXPECT_EQ(w.Record.Written[2].Check, CellCheck::NotStored);
  EXPECT_EQ(U(w.Record.Written[2].Held), "2 табло");
  // The changes are what the device holds afterwards against before: the boards it did not keep
  // are no change.
  ASSERT_EQ(w.Changes.size(), 3u);
  // Each pair is a row and a hose index from 0. In a change, Shown holds the text before the write
  // and Other the text after it. Hose 2 had no board count while switched off, so its old text is
  // "недоступно" and "2 табло" is a real change.
  const std::pair<int, int> where[] = {{kAddrRow, 1}, {kModeRow, 1}, {0, 1}};
  const char* was[] = {"2", "отключен", "недоступно"};
  const char* now[] = {"3", "включен", "2 табло"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w.Changes[i].Index, where[i].first) << i;
    EXPECT_EQ(w.Changes[i].Hose, where[i].second) << i;
    EXPECT_EQ(U(w.Changes[i].Shown), was[i]) << i;
    EXPECT_EQ(U(w.Changes[i].Other), now[i]) << i;
  }
  EXPECT_EQ(U(load.Entries[0].Record.Failure), "Устройство не отвечает");
  // Only the address of hose 1 differs, 1 before and 5 after. The change is listed although the
  // cell was not checked.
  EXPECT_EQ(load.Entries[0].Changes.size(), 1u);
  EXPECT_TRUE(load.Entries[2].Changes.empty());  // a read changes nothing

  // Another device's journal is a file of its own; a device never journaled has none.
  JournalRecord other = ReadRecord();
  other.Id = 67890;
  ASSERT_EQ(journal.Append(other, Params()), "");
  // The same load object is passed again with the earlier entries still in it: Load replaces its
  // contents and does not add to them, hence one entry after three. A device without a file is no
  // error and gives two empty lists.
  ASSERT_EQ(journal.Load(12345, Params(), load), "");
  EXPECT_EQ(load.Entries.size(), 3u);
  ASSERT_EQ(journal.Load(67890, Params(), load), "");
  EXPECT_EQ(load.Entries.size(), 1u);
  ASSERT_EQ(journal.Load(11111, Params(), load), "");
  EXPECT_TRUE(load.Entries.empty());
  EXPECT_TRUE(load.Skipped.empty());
}

TEST_F(JournalTest, timeOfARecord_isUtcWithTheLocalOffset_toTheMillisecond) {
  struct Case {
    std::int64_t utcMs;
    int offset;
    const char* time;
    const char* offsetText;
    CivilTime local;
  };
  // The time text stays in UTC and the offset moves just the civil time: 09:34:56 with 180 minutes
  // is 12:34:56 local. The other rows cross day and month borders: 23:59:59 less 5:30 is 18:29:59,
  // midnight on 29 February 2000 less an hour falls on the 28th, and 2100 has no 29 February.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000Z", "+00:00", {1970, 1, 1, 0, 0, 0, 0}},
      {1740821696123, 180, "2025-03-01T09:34:56.123Z", "+03:00", {2025, 3, 1, 12, 34, 56, 123}},
      {1709251199999, -330, "2024-02-29T23:59:59.999Z", "-05:30", {2024, 2, 29, 18, 29, 59, 999}},
      {951782400000, -60, "2000-02-29T00:00:00.000Z", "-01:00", {2000, 2, 28, 23, 0, 0, 0}},
      {4107542400000, 840, "2100-03-01T00:00:00.000Z", "+14:00", {2100, 3, 1, 14, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    JournalRecord r = ReadRecord();
    r.Time = JournalTime{c.utcMs, c.offset};
    const std::string line = RecordToLine(r, Params());
    EXPECT_NE(line.find(std::string("\"time\":\"") + c.time + "\""), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("\"offset\":\"") + c.offsetText + "\""), std::string::npos);
    JournalRecord back;
    // Reading the line back must give the same milliseconds and offset, so neither the text form
    // nor a negative offset such as -05:30 may lose anything.
    ASSERT_EQ(U(ParseRecordLine(line, Params(), back)), "");
    EXPECT_EQ(back.Time.UtcMs, c.utcMs);
    EXPECT_EQ(back.Time.OffsetMinutes, c.offset);
    const CivilTime t = CivilTimeOf(c.utcMs, c.offset);
    EXPECT_EQ(std::vector<int>({t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond}),
              std::vector<int>({c.local.Year, c.local.Month, c.local.Day, c.local.Hour,
                                c.local.Minute, c.local.Second, c.local.Millisecond}));
  }
}

#ifndef _WIN32
// The offset is the one the C library applies now, in a zone with and one without summer time.
TEST_F(JournalTest, timeNow_takesTheZonesOffset) {
  // The value is copied because setenv may invalidate the pointer getenv returned; afterwards the
  // pointer serves just to tell whether TZ was set at all.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // POSIX TZ strings count hours west of Greenwich, so the sign is the reverse of the usual one:
  // "MSK-3" is UTC+3, or 180 minutes, and "IST-5:30" is 330.
  for (const auto& [zone, minutes] : {std::pair{"MSK-3", 180}, {"IST-5:30", 330}, {"UTC0", 0}}) {
    setenv("TZ", zone, 1);
    // The C library keeps the zone it has already read, so a changed TZ takes effect reliably
    // after tzset. The same holds for the restored value at the end.
    tzset();
    const JournalTime now = JournalTimeNow();
    EXPECT_EQ(now.OffsetMinutes, minutes) << zone;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    EXPECT_NEAR(
        static_cast<double>(now.UtcMs),
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()),
        60000.0);
  }
  // An unset TZ means the system's zone and an empty one means UTC, so the two are restored
  // differently. The checks above are EXPECT and not ASSERT, so a failed one still reaches this
  // point and later tests keep their zone.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
#endif

// A line cut short by a crash is skipped, and the next record starts a line of its own.
TEST_F(JournalTest, tornLastLine_isSkipped_andTheNextAppendStartsAFreshLine) {
  const Journal journal(FFolder);
  ASSERT_EQ(journal.Append(ReadRecord(), Params()), "");
  ASSERT_EQ(journal.Append(WriteRecord(), Params()), "");
  const std::string whole = RecordToLine(ReadRecord(), Params());
  AppendRaw(12345, whole.substr(0, whole.size() / 2));

  JournalLoad load;
  ASSERT_EQ(journal.Load(12345, Params(), load), "");
  ASSERT_EQ(load.Entries.size(), 2u);
  EXPECT_EQ(load.Entries[0].Record.Action, JournalAction::Write);
  ASSERT_EQ(load.Skipped.size(), 1u);
  EXPECT_EQ(load.Skipped[0].Line, 3u);
  EXPECT_EQ(U(load.Skipped[0].Reason), "запись оборвана (строка не дописана до конца)");

  const JournalRecord failed = FailedWriteRecord(*WriteRecord().After);
  ASSERT_EQ(journal.Append(failed, Params()), "");
  const std::string text = FileText(12345);
  EXPECT_NE(
      text.find(whole.substr(0, whole.size() / 2) + "\n" + RecordToLine(failed, Params()) + "\n"),
      std::string::npos);
  ASSERT_EQ(journal.Load(12345, Params(), load), "");
  ASSERT_EQ(load.Entries.size(), 3u);
  EXPECT_EQ(load.Entries[0].Record.Action, JournalAction::FailedWrite);
  EXPECT_EQ(load.Entries[0].Line, 4u);
  ASSERT_EQ(load.Skipped.size(), 1u);
  EXPECT_EQ(load.Skipped[0].Line, 3u);
  // rfind with position 0 tests for a prefix; what follows it is the JSON reader's own message.
  // The fragment now ends in a newline, so it is reported as bad JSON and no longer as a line cut
  // short.
  EXPECT_EQ(U(load.Skipped[0].Reason).rfind("не JSON: ", 0), 0u) << U(load.Skipped[0].Reason);
}

// Records of a format this version does not know are skipped with their reason, the rest load;
// a field added within the format is passed over.
TEST_F(JournalTest, newerFormat_isSkippedWithItsReason_addedFieldsArePassedOver) {
  const Journal journal(FFolder);
  ASSERT_EQ(journal.Append(ReadRecord(), Params()), "");
  std::string line = RecordToLine(WriteRecord(), Params());
  std::string newer = line;
  // 10 is the length of "format":1 with its quotes, so just the version digit changes and the rest
  // of the record stays valid.
  newer.replace(newer.find("\"format\":1"), 10, "\"format\":2");
  std::string added = line;
  // The line ends in the closing brace without a newline, so size() - 1 inserts the field just
  // inside the object. Its value is an object too, so the reader has to pass over nested content.
  added.insert(added.size() - 1, ",\"note\":{\"by\":\"a later version\"}");
  AppendRaw(12345, newer + "\n" + added + "\n" + "\n" + "[1,2]\n");
  ASSERT_EQ(journal.Append(FailedWriteRecord(*WriteRecord().After), Params()), "");

  JournalLoad load;
  ASSERT_EQ(journal.Load(12345, Params(), load), "");
  ASSERT_EQ(load.Entries.size(), 3u);
  EXPECT_EQ(load.Entries[0].Line, 6u);
  EXPECT_EQ(load.Entries[1].Line, 3u);
  EXPECT_EQ(load.Entries[1].Record.Action, JournalAction::Write);
  EXPECT_EQ(load.Entries[1].Changes.size(), 3u);
  EXPECT_EQ(load.Entries[2].Line, 1u);
  // Skipped lines come in file order, unlike the entries, which come newest first.
  ASSERT_EQ(load.Skipped.size(), 2u);
  EXPECT_EQ(load.Skipped[0].Line, 2u);
  EXPECT_EQ(U(load.Skipped[0].Reason),
            "запись формата 2, эта версия программы читает записи формата 1");
  EXPECT_EQ(load.Skipped[1].Line, 5u);
  EXPECT_EQ(U(load.Skipped[1].Reason), "ожидается объект JSON");
}

// A record's faults are named by their field and nothing of the record is taken.
TEST_F(JournalTest, faultyRecord_namesItsField) {
  const std::string line = RecordToLine(WriteRecord(), Params());
  struct Case {
    std::string from, to, reason;
  };
  // Each case changes the first match in a valid line. The "offset" case puts UTC in front of the
  // real offset, so it works in whatever zone the test runs. The last case shows that an unknown
  // field inside a configuration is refused, though one at the top of a record is passed over.
  const Case cases[] = {
      {"\"action\":\"write\"", "\"action\":\"erase\"", "поле \"action\": неизвестное действие"},
      {"\"id\":12345", "\"id\":0", "поле \"id\": ожидается целое число от 1 до 4294967295"},
      {"\"hose\":2", "\"hose\":3", "written[0]: поле \"hose\": ожидается целое число от 1 до 2"},
      {"\"code\":64,\"text\":\"1", "\"code\":65,\"text\":\"1",
       "written[2]: поле \"code\": неизвестный код параметра 65"},
      {"\"offset\":\"", "\"offset\":\"UTC", "поле \"offset\": неверное смещение от UTC"},
      {"\"before\":{\"id\":12345,", "\"before\":{\"id\":12345,\"extra\":1,",
       "before: extra: неизвестное поле"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string bad = line;
    const std::size_t at = bad.find(c.from);
    ASSERT_NE(at, std::string::npos) << line;
    bad.replace(at, c.from.size(), c.to);
    JournalRecord record;
    // The marker would be overwritten if the parser filled the caller's record field by field
    // before finding the fault; it has to survive each refusal.
    record.Port = "untouched";
    EXPECT_EQ(U(ParseRecordLine(bad, Params(), record)), c.reason);
    EXPECT_EQ(record.Port, "untouched");
  }
}

// The path style and the environment are both passed in, so the Windows rules are checked on Linux
// too, and the other way round. An empty folder means that no usable variable was found.
TEST(JournalFolder, followsEachSystemsRules) {
  struct Case {
    PathStyle style;
    std::vector<std::pair<std::string, std::string>> env;
    std::string folder;
  };
  // A separator at the end of a variable must not be doubled: "/data/ivan/" gives
  // "/data/ivan/Parmit214/journal". HOME has to be absolute, and Windows looks at neither HOME nor
  // XDG_DATA_HOME.
  const std::vector<Case> cases = {
      {PathStyle::Posix, {{"HOME", "/home/ivan"}}, "/home/ivan/.local/share/Parmit214/journal"},
      {PathStyle::Posix,
       {{"HOME", "/home/ivan"}, {"XDG_DATA_HOME", "/data/ivan/"}},
       "/data/ivan/Parmit214/journal"},
      // A relative XDG_DATA_HOME is to be ignored, and an empty one is as good as none.
      {PathStyle::Posix,
       {{"HOME", "/home/ivan/"}, {"XDG_DATA_HOME", "data"}},
       "/home/ivan/.local/share/Parmit214/journal"},
      {PathStyle::Posix,
       {{"HOME", "/home/ivan"}, {"XDG_DATA_HOME", ""}},
       "/home/ivan/.local/share/Parmit214/journal"},
      {PathStyle::Posix, {{"HOME", "/"}}, "/.local/share/Parmit214/journal"},
      {PathStyle::Posix, {}, ""},
      {PathStyle::Posix, {{"HOME", "relative"}}, ""},
      {PathStyle::Windows,
       {{"APPDATA", "C:\\Users\\Иван\\AppData\\Roaming"}, {"HOME", "/home/ivan"}},
       "C:\\Users\\Иван\\AppData\\Roaming\\Parmit214\\journal"},
      {PathStyle::Windows,
       {{"APPDATA", "D:\\Profiles\\ivan\\"}},
       "D:\\Profiles\\ivan\\Parmit214\\journal"},
      {PathStyle::Windows,
       {{"APPDATA", "\\\\server\\users\\ivan"}},
       "\\\\server\\users\\ivan\\Parmit214\\journal"},
      {PathStyle::Windows, {{"XDG_DATA_HOME", "/data"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // An unset variable gives nullopt and one set to nothing gives an empty string, so the rules
    // can be tested on both.
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
      for (const auto& [key, value] : c.env)
        if (key == name) return value;
      return std::nullopt;
    };
    EXPECT_EQ(JournalFolderFrom(c.style, env), c.folder);
  }
}

TEST(JournalFolder, ofThisProcess_isTheUsersDataFolder) {
#ifdef _WIN32
  const char* appData = std::getenv("APPDATA");
  ASSERT_NE(appData, nullptr);
  // The suffix sits at the end exactly when its last position equals the difference of the
  // lengths.
  EXPECT_EQ(UserJournalFolder().rfind("\\Parmit214\\journal"),
            UserJournalFolder().size() - std::string("\\Parmit214\\journal").size());
  EXPECT_FALSE(UserName().empty());
#else
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/srv/данные", 1);
  EXPECT_EQ(UserJournalFolder(), "/srv/данные/Parmit214/journal");
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(UserName().empty());
#endif
}

TEST_F(JournalTest, appendThatCannotBeMade_saysWhy_andNothingIsWritten) {
  // A file stands where the folder should be.
  fs::create_directories(FRoot);
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // append. It takes the name of the journal folder's parent, so creating the folder fails with
  // ENOTDIR, 20 on Linux.
  std::ofstream(FRoot / "Parmit214") << "not a folder";
  const std::string message = U(Journal(FFolder).Append(ReadRecord(), Params()));
  const std::string prefix =
      "Не удалось записать журнал устройства: не удалось создать папку \"" + FFolder + "\": ";
#ifdef _WIN32
  // The system's own text differs with the language of Windows, so just the part before it is
  // compared.
  EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
#else
  EXPECT_EQ(message, prefix + "Not a directory (20)");
#endif
  // An empty folder is what the folder rules return when they find no usable variable, and Append
  // has to report it instead of writing to the current directory.
  EXPECT_EQ(U(Journal("").Append(ReadRecord(), Params())),
            "Не удалось записать журнал устройства: не найдена папка данных пользователя");
  JournalRecord noId = ReadRecord();
  noId.Id = 0;
  EXPECT_EQ(U(Journal(Utf8Path(FRoot / "other")).Append(noId, Params())),
            "Не удалось записать журнал устройства: не известен ID-номер устройства");
  // The missing ID must be noticed before the folder is made, so a refused append leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(FRoot / "other"));
}

#ifndef _WIN32
// Programs killed in the middle of their appends, again and again, leave a journal of whole
// records that loads, holding every append that reported success; the next append is read back.
TEST_F(JournalTest, killedWhileAppending_leavesWholeRecordsThatLoad) {
  const Journal journal(FFolder);
  JournalRecord big = FailedWriteRecord(*WriteRecord().After);
  // Several pages long, so that a kill can land inside the kernel's copy of one write.
  big.Failure = W(std::string(20000, 'x'));
  // The port carries the round and sequence number, which lets a loaded record be matched with the
  // append that reported success.
  const auto marked = [&big](int round, int seq) {
    JournalRecord r = big;
    r.Port = "r" + std::to_string(round) + "-" + std::to_string(seq);
    return r;
  };
  const std::string path = journal.FileOf(12345);
  // The first append creates the file, so that file_size has something to measure in the first
  // round; it would throw on a missing file.
  ASSERT_EQ(journal.Append(marked(0, 0), Params()), "");
  std::mt19937 random(12345);
  std::vector<std::string> acknowledged = {"r0-0"};
  const int rounds = 20;
  for (int round = 1; round <= rounds; ++round) {
    const auto before = fs::file_size(path);
    int done[2];
    // The child sends one byte through the pipe after each append that succeeded. Bytes already in
    // the pipe outlive the child, so the parent can count the successes after the kill.
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(done[0]);
      for (int seq = 0;; ++seq) {
        // _exit skips the exit handlers and stream buffers the child inherited from the test
        // program, which exit would run and flush a second time. The status 1 shows up in the
        // parent as a child that was not killed.
        if (!journal.Append(marked(round, seq), Params()).empty()) _exit(1);
        if (write(done[1], "+", 1) != 1) _exit(1);
      }
    }
    // As long as the parent holds its own write end, the read loop below would never see the end
    // of the pipe and would block.
    close(done[1]);
    // Killed once some records, and part of one perhaps, have gone out.
    const auto target =
        before + std::uniform_int_distribution<std::uintmax_t>(1, 5 * 20000)(random);
    // The target lies 1 to 100000 bytes past the old size, about five records at most, so the kill
    // lands at varying places. The deadline ends the wait if the child has stopped and the file no
    // longer grows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::file_size(path) < target && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    kill(child, SIGKILL);
    int status = 0;
    // Waiting until the child is gone ensures that the next round's child is the sole writer and
    // that the pipe holds its final content.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    char buffer[256];
    int seq = 0;
    // The child numbers its records from 0, so the n-th byte stands for sequence n - 1. A record
    // can be whole in the file without its byte, if the kill fell between the append and the write
    // to the pipe.
    for (ssize_t n; (n = read(done[0], buffer, sizeof buffer)) > 0;)
      for (ssize_t i = 0; i < n; ++i) acknowledged.push_back(marked(round, seq++).Port);
    close(done[0]);
  }
  ASSERT_EQ(journal.Append(ReadRecord(), Params()), "");

  JournalLoad load;
  ASSERT_EQ(journal.Load(12345, Params(), load), "");
  ASSERT_FALSE(load.Entries.empty());
  EXPECT_EQ(load.Entries[0].Record.Action, JournalAction::Read);
  std::set<std::string> loaded;
  for (std::size_t i = 1; i < load.Entries.size(); ++i) {
    const JournalRecord& r = load.Entries[i].Record;
    JournalRecord expected = big;
    // Port, time and user are taken from the loaded record itself, so the comparison covers the
    // rest, above all the 20000 letters, where a mixed or damaged write would show.
    expected.Port = r.Port;
    expected.Time = r.Time;
    expected.User = r.User;
    ASSERT_EQ(RecordToLine(r, Params()), RecordToLine(expected, Params())) << load.Entries[i].Line;
    loaded.insert(r.Port);
  }
  for (const std::string& port : acknowledged) EXPECT_EQ(loaded.count(port), 1u) << port;
  // Lines a kill cut short, if any, are named and nothing else is skipped.
  for (const SkippedLine& s : load.Skipped)
    EXPECT_EQ(U(s.Reason).rfind("не JSON: ", 0), 0u) << s.Line << ": " << U(s.Reason);
  std::cout << "records " << loaded.size() << " (" << acknowledged.size()
            << " acknowledged), lines cut short " << load.Skipped.size() << "\n";
}

// A disk that fills during an append: the file goes back to its old length and loads as before.
TEST_F(JournalTest, fullDisk_failsTheAppendWithTheSystemsReason_andLeavesTheJournalAsItWas) {
  fs::create_directories(FRoot);
  // mount is tried just for root, as || stops at the first true condition. FRoot has to exist by
  // then to serve as the mount point.
  if (geteuid() != 0 || mount("tmpfs", FRoot.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "a small tmpfs needs root (mount)";
  struct Unmount {
    fs::path At;
    // The destructor also runs when an ASSERT leaves the test early, and it runs before TearDown,
    // which could not remove a mount point. MNT_DETACH lets the unmount succeed even if a file
    // there is still open.
    ~Unmount() { umount2(At.c_str(), MNT_DETACH); }
  } unmount{FRoot};
  const Journal journal(FFolder);
  ASSERT_EQ(journal.Append(ReadRecord(), Params()), "");
  const std::string old = FileText(12345);
  {
    std::ofstream filler(FRoot / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // flush hands each block to the system at once, so a full disk ends the loop instead of
    // staying hidden in the stream's buffer.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
  }
  JournalRecord big = FailedWriteRecord(*WriteRecord().After);
  // The record is longer than a page. The journal's last page may still have room, so the start of
  // the record can reach the file before the disk refuses the rest; that part has to be taken off
  // again for the file to equal its old text.
  big.Failure = W(std::string(20000, 'x'));
  const std::string message = U(journal.Append(big, Params()));
  EXPECT_EQ(message, "Не удалось записать журнал устройства \"" + journal.FileOf(12345) +
                         "\": No space left on device (28)");
  EXPECT_EQ(FileText(12345), old);
  JournalLoad load;
  ASSERT_EQ(journal.Load(12345, Params(), load), "");
  EXPECT_EQ(load.Entries.size(), 1u);
  EXPECT_TRUE(load.Skipped.empty());
}
#endif
