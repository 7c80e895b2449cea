// The session against veldo-emu's line in the test's process: each operation's result, message and
// requests, the write's account, the stop, the progress.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Cp1251.h"
#include "fuzz/VirtualLine.h"
#include "link/FailureHints.h"
#include "model/EditChecks.h"
#include "protocol/FrameCodec.h"
#include "session/Session.h"
#include "tests/support/InProcessLine.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

// A session on line, with the time-out short enough for a silent device.
struct OnLine {
  explicit OnLine(const InProcessLine& line) : S(InProcessLine::NewPort()) {
    S.GetChannel().SetPortName(line.Name());
    S.GetChannel().SetTimeout(100);
  }
  Session S;
};

// The requests the devices received, as "<address> <command text>".
std::vector<std::string> Requests(const InProcessLine& line) {
  std::vector<std::string> texts;
  for (const EmuEntry& e : line.Trace())
    if (e.Rx) texts.push_back(std::to_string(e.Addr) + " " + e.Text);
  return texts;
}

const std::vector<std::string> kReadById = {"0 ]12345000", "1 6", "1 N@",
                                            "0 ]12346000", "2 6", "2 N@"};

// The configuration the emulator's default device holds, as a write is given it.
DeviceConfig DefaultValues() {
  DeviceConfig values;
  values.Id = 12345;
  values.Hoses[0] = Hose{1, 1, {{64, "2"}}, ""};
  values.Hoses[1] = Hose{2, 1, {{64, "1"}}, ""};
  return values;
}

}  // namespace

TEST(Session, readId_givesTheIdAndTheVersion_andAFailedVersionOnlyLeavesItUnread) {
  {
    InProcessLine line;
    OnLine on(line);
    const IdResult r = on.S.ReadId();
    EXPECT_EQ(r.Code, ResultCode::Ok);
    EXPECT_EQ(r.Message, "");
    EXPECT_TRUE(r.HasId);
    EXPECT_EQ(r.Id, 12345u);
    EXPECT_EQ(r.VersionCode, ResultCode::Ok);
    EXPECT_EQ(r.Version, "1.23");
    EXPECT_EQ(Requests(line), (std::vector<std::string>{"0 W1?", "0 ]12345000", "1 NC"}));
    EXPECT_FALSE(on.S.GetChannel().IsOpen());
  }
  InProcessLine refusing(emu::Faults{.NakPrefixes = {"N"}});
  OnLine on(refusing);
  const IdResult r = on.S.ReadId();
  EXPECT_EQ(r.Code, ResultCode::Ok);
  EXPECT_EQ(r.Message, "");
  EXPECT_EQ(r.Id, 12345u);
  EXPECT_EQ(r.VersionCode, ResultCode::Nak);
  EXPECT_EQ(r.Version, "");
}

TEST(Session, readAll_byIdOrAskingTheLine_givesTheConfigurationAsAValue) {
  InProcessLine line;
  OnLine on(line);
  const ReadResult asked = on.S.ReadAll(0);
  ASSERT_EQ(asked.Code, ResultCode::Ok) << cp1251::ToUtf8(asked.Message);
  EXPECT_EQ(asked.Config.Id, 12345u);
  EXPECT_EQ(asked.Config.Version, "1.23");
  EXPECT_EQ(asked.Config.Hoses[0].Addr, 1);
  EXPECT_EQ(asked.Config.Hoses[0].Counter, "12345.67");
  EXPECT_EQ(asked.Config.Hoses[1].Values.at(0).Value, "1");
  EXPECT_EQ(on.S.GetProgress().Done, 9);
  EXPECT_EQ(on.S.GetProgress().Planned, 9);

  // With the ID given the version is not asked, and none from before stands for this read.
  const std::size_t before = Requests(line).size();
  const ReadResult byId = on.S.ReadAll(12345);
  ASSERT_EQ(byId.Code, ResultCode::Ok);
  EXPECT_EQ(byId.Config.Version, "");
  EXPECT_EQ(byId.Config.Hoses[1].Counter, "2500.00");
  const std::vector<std::string> requests = Requests(line);
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
            kReadById);
}

// What the operator reads for each way a command fails, with what to do about it and the guide's
// section of that, and that a failed read hands out nothing.
TEST(Session, failures_giveTheOperatorsMessageAndHint_andNoData) {
  struct Case {
    const char* name;
    emu::Faults faults;
    const char* port;  // nullptr: the line's
    ResultCode code;
    std::string message;
    std::string hint;
    std::string anchor;  // the hint's section in the guide, "" for none
  };
#ifdef _WIN32
  const char* const missingCode = "win error code";
#else
  const char* const missingCode = "код ошибки";
#endif
  const Case cases[] = {
      {"port missing",
       {},
       "/nonexistent/ttyParmit",
       ResultCode::Exception,
       "Не могу открыть COM порт /nonexistent/ttyParmit (" + std::string(missingCode) + ": 2)",
       "Такого порта нет: проверьте, подключен ли адаптер, и выберите порт из списка",
       "hint-missing"},
      {"silent device", emu::Faults{.SilentIds = {12345}}, nullptr, ResultCode::NoAnswer,
       "Устройство не отвечает",
       "Проверьте ID-номер и сетевой адрес устройства, провода A и B линии (не перепутаны ли "
       "они) и таймаут ожидания ответа",
       "hint-no-answer"},
      {"NAK to the status", emu::Faults{.NakPrefixes = {"]"}}, nullptr, ResultCode::Nak,
       "Невозможно выполнить команду", "", ""},
      {"garbled thrice", emu::Faults{.Garble = 3}, nullptr, ResultCode::BadAnswer,
       "Некорректный ответ",
       "Ответ искажен при каждой попытке: помехи на линии или два устройства с одним сетевым "
       "адресом",
       "hint-garbled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessLine line(c.faults);
    OnLine on(line);
    if (c.port) on.S.GetChannel().SetPortName(c.port);
    const ReadResult r = on.S.ReadAll(12345);
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(cp1251::ToUtf8(r.Message), c.message);
    EXPECT_EQ(cp1251::ToUtf8(r.Hint), c.hint);
    EXPECT_EQ(FailureHintAnchor(r.Hint), c.anchor);
    EXPECT_EQ(r.Config.Id, 0u);
    EXPECT_TRUE(r.Config.Hoses[0].Values.empty());
    EXPECT_FALSE(on.S.GetChannel().IsOpen());
  }
}

TEST(Session, readVersion_asksTheIdFirstOnlyWhenNoneIsGiven) {
  InProcessLine line;
  OnLine on(line);
  const VersionResult asked = on.S.ReadVersion(0);
  EXPECT_EQ(asked.Code, ResultCode::Ok);
  EXPECT_EQ(asked.Id, 12345u);
  EXPECT_EQ(asked.Version, "1.23");
  const VersionResult byId = on.S.ReadVersion(12345);
  EXPECT_EQ(byId.Version, "1.23");
  EXPECT_EQ(Requests(line),
            (std::vector<std::string>{"0 W1?", "0 ]12345000", "1 NC", "0 ]12345000", "1 NC"}));

  InProcessLine silent(emu::Faults{.SilentIds = {12345}});
  OnLine none(silent);
  const VersionResult failed = none.S.ReadVersion(0);
  EXPECT_EQ(failed.Code, ResultCode::NoAnswer);
  EXPECT_EQ(failed.Id, 0u);
  EXPECT_EQ(failed.Version, "");
}

TEST(Session, write_sendsTheValuesGiven_accountsForEachCell_andChecksWhenAsked) {
  InProcessLine line;
  OnLine on(line);
  DeviceConfig values = DefaultValues();
  values.Hoses[0].Addr = 7;
  values.Hoses[1].Values[0].Value = "2";
  values.Hoses[0].Counter = "not written";
  values.Version = "not written";
  EXPECT_EQ(on.S.WriteExchanges(values, true), 12);

  const WriteResult r = on.S.Write(values, true);

  EXPECT_EQ(r.Code, ResultCode::Ok) << cp1251::ToUtf8(r.Message);
  EXPECT_TRUE(r.Written);
  EXPECT_TRUE(r.Checked);
  EXPECT_TRUE(r.Unstored.empty());
  EXPECT_FALSE(r.PartlyWritten());
  EXPECT_EQ(r.AccountText, "");
  const std::vector<CellWrite> sent = {
      {kAddrRow, 0, WriteState::Acknowledged}, {kAddrRow, 1, WriteState::Acknowledged},
      {kModeRow, 0, WriteState::Acknowledged}, {0, 0, WriteState::Acknowledged},
      {kModeRow, 1, WriteState::Acknowledged}, {0, 1, WriteState::Acknowledged}};
  EXPECT_EQ(r.Account, sent);
  // The sides' addresses first, and the one hose 1 moves to, where nobody answers.
  EXPECT_EQ(Requests(line),
            (std::vector<std::string>{"0 ]12345000", "0 ]12346000", "7 6", "0 ]12345007",
                                      "0 ]12346002", "7 O21", "7 O@2", "2 O21", "2 O@2",
                                      "0 ]12345000", "7 N@", "0 ]12346000", "2 N@"}));
  EXPECT_EQ(on.S.GetProgress().Done, 13);
  EXPECT_EQ(on.S.GetProgress().Planned, 13);
}

TEST(Session, writeTheDeviceDoesNotKeep_listsTheCell_yetFailsNothingByItself) {
  InProcessLine line(emu::Faults{.UnstoredCodes = {64}});
  OnLine on(line);
  DeviceConfig values = DefaultValues();
  values.Hoses[1].Values[0].Value = "2";
  const WriteResult r = on.S.Write(values, true);
  EXPECT_EQ(r.Code, ResultCode::Ok);
  EXPECT_TRUE(r.Checked);
  ASSERT_EQ(r.Unstored.size(), 1u);
  EXPECT_EQ(r.Unstored[0].Index, 0);
  EXPECT_EQ(r.Unstored[0].Hose, 1);
  EXPECT_EQ(cp1251::ToUtf8(r.Unstored[0].Shown), "2 табло");
  EXPECT_EQ(cp1251::ToUtf8(r.Unstored[0].Other), "1 табло");
}

// A write the device refuses part-way says exactly what went out: acknowledged, the one it did not
// acknowledge, and what was never sent.
TEST(Session, writeFailingMidWay_accountsForEveryCellInSendOrder) {
  InProcessLine line(emu::Faults{.NakPrefixes = {"O@"}});
  OnLine on(line);
  const WriteResult r = on.S.Write(DefaultValues(), true);
  EXPECT_EQ(r.Code, ResultCode::Nak);
  EXPECT_EQ(cp1251::ToUtf8(r.Message), "Невозможно выполнить команду");
  EXPECT_FALSE(r.Written);
  EXPECT_FALSE(r.Checked);
  const std::vector<CellWrite> account = {
      {kAddrRow, 0, WriteState::Acknowledged}, {kAddrRow, 1, WriteState::Acknowledged},
      {kModeRow, 0, WriteState::Acknowledged}, {0, 0, WriteState::Unconfirmed},
      {kModeRow, 1, WriteState::NotSent},      {0, 1, WriteState::NotSent}};
  EXPECT_EQ(r.Account, account);
  EXPECT_TRUE(r.PartlyWritten());
  EXPECT_EQ(cp1251::ToUtf8(r.AccountText),
            "Записано: адрес рукава 1, адрес рукава 2, режим рукава 1; отправлено без "
            "подтверждения: \"Количество табло на сторону\" рукава 1; не записано: режим рукава 2, "
            "\"Количество табло на сторону\" рукава 2");
  // The two statuses, then nothing after the refused one, no read-back.
  EXPECT_EQ(Requests(line).size(), 6u);
  EXPECT_FALSE(on.S.GetChannel().IsOpen());

  // A port that does not open sent nothing, and the account says so.
  on.S.GetChannel().SetPortName("/nonexistent/ttyParmit");
  const WriteResult none = on.S.Write(DefaultValues(), true);
  EXPECT_EQ(none.Code, ResultCode::Exception);
  EXPECT_EQ(none.SystemError, ENOENT);
  ASSERT_EQ(none.Account.size(), 6u);
  for (const CellWrite& cell : none.Account) EXPECT_EQ(cell.State, WriteState::NotSent);
  EXPECT_FALSE(none.PartlyWritten());
  EXPECT_EQ(cp1251::ToUtf8(none.AccountText), "Ничего не записано");
}

// The first cell gets no answer: nothing is known to be written, and the account says which went
// out unanswered.
TEST(Session, writeUnansweredAtOnce_namesTheCellThatWentOut) {
  InProcessLine line(emu::Faults{.NakPrefixes = {"]12345001"}});
  OnLine on(line);
  const WriteResult r = on.S.Write(DefaultValues(), false);
  EXPECT_EQ(r.Code, ResultCode::Nak);
  EXPECT_FALSE(r.PartlyWritten());
  EXPECT_EQ(cp1251::ToUtf8(r.AccountText),
            "Записано: ничего; отправлено без подтверждения: адрес рукава 1; не записано: адрес "
            "рукава 2, режим рукава 1, \"Количество табло на сторону\" рукава 1, режим рукава 2, "
            "\"Количество табло на сторону\" рукава 2");
}

// A template of one device written to a second one on the same line: before a side moves, its new
// address is asked, and anything that answers there (another device, or two that collide) refuses
// the whole write with nothing written. The device's own addresses are no obstacle.
TEST(Session, writeMovingASideOntoAnAddressAnotherDeviceAnswers_isRefusedWithNothingWritten) {
  const std::string config = R"({"devices": [
      {"id": 12345, "sides": [{"address": 1, "mode": 1}, {"address": 2, "mode": 1}]},
      {"id": 67890, "sides": [{"address": 3, "mode": 1}, {"address": 4, "mode": 1}]},
      {"id": 11111, "sides": [{"address": 5, "mode": 1}, {"address": 6, "mode": 1}]},
      {"id": 22222, "sides": [{"address": 5, "mode": 1}, {"address": 7, "mode": 1}]}]})";
  struct Case {
    const char* name;
    std::uint8_t first, second;
    const char* message;  // nullptr: written
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"the other device's addresses",
       1,
       2,
       "Сетевой адрес 1 (рукав 1) занят другим устройством в линии",
       {"0 ]67890000", "0 ]67891000", "1 6"}},
      {"hose 2 onto a collision",
       4,
       5,
       "Сетевой адрес 5 (рукав 2) занят другим устройством в линии",
       {"0 ]67890000", "0 ]67891000", "5 6"}},
      {"its own addresses swapped",
       4,
       3,
       nullptr,
       {"0 ]67890000", "0 ]67891000", "0 ]67890004", "0 ]67891003", "4 O21", "3 O21"}},
      {"a free address",
       9,
       4,
       nullptr,
       {"0 ]67890000", "0 ]67891000", "9 6", "0 ]67890009", "0 ]67891004", "9 O21", "4 O21"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessLine line({}, config);
    ASSERT_TRUE(line.Running()) << line.Error();
    OnLine on(line);
    DeviceConfig values;
    values.Id = 67890;
    values.Hoses[0] = Hose{c.first, 1, {}, ""};
    values.Hoses[1] = Hose{c.second, 1, {}, ""};
    const WriteResult r = on.S.Write(values, false);
    EXPECT_EQ(Requests(line), c.requests);
    if (c.message == nullptr) {
      EXPECT_EQ(r.Code, ResultCode::Ok) << cp1251::ToUtf8(r.Message);
      continue;
    }
    EXPECT_EQ(r.Code, ResultCode::AddressTaken);
    EXPECT_EQ(cp1251::ToUtf8(r.Message), c.message);
    EXPECT_EQ(cp1251::ToUtf8(r.AccountText), "Ничего не записано");
    EXPECT_FALSE(r.PartlyWritten());
  }
}

// The rows chosen go out and no other; the read-back asks only the hoses written to and compares
// only what was written.
TEST(Session, plannedWrite_sendsTheChosenRowsOnly_andReadsBackThoseCells) {
  InProcessLine line;
  OnLine on(line);
  const DeviceConfig device = DefaultValues();
  DeviceConfig wanted = device;
  wanted.Hoses[0].Addr = 7;
  wanted.Hoses[0].Values[0].Value = "1";
  wanted.Hoses[1].Values[0].Value = "2";
  const WritePlan plan =
      PlanWrite(on.S.Params(), 12345, device.Hoses, wanted.Hoses, {{kAddrRow, 0}, {0, 0}, {0, 1}});
  ASSERT_EQ(plan.Cells.size(), 3u);
  // The address is left out: hose 1's value goes to the address it has.
  const std::vector<bool> chosen{false, true, true};
  EXPECT_EQ(on.S.WritePlannedExchanges(plan, chosen, true), 6);

  const WriteResult r = on.S.WritePlanned(plan, chosen, true);

  ASSERT_EQ(r.Code, ResultCode::Ok) << cp1251::ToUtf8(r.Message);
  EXPECT_TRUE(r.Checked);
  EXPECT_TRUE(r.Unstored.empty());
  EXPECT_EQ(r.Account, (std::vector<CellWrite>{{0, 0, WriteState::Acknowledged},
                                               {0, 1, WriteState::Acknowledged}}));
  EXPECT_EQ(Requests(line), (std::vector<std::string>{"1 O@1", "2 O@2", "0 ]12345000", "1 N@",
                                                      "0 ]12346000", "2 N@"}));
  EXPECT_EQ(on.S.GetProgress().Done, 6);

  // Only hose 2 written: hose 1 is not asked.
  const std::size_t before = Requests(line).size();
  const WriteResult one = on.S.WritePlanned(plan, {false, false, true}, true);
  ASSERT_EQ(one.Code, ResultCode::Ok);
  const std::vector<std::string> requests = Requests(line);
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
            (std::vector<std::string>{"2 O@2", "0 ]12346000", "2 N@"}));
}

// A choice against the device's rules sends nothing and says which rule.
TEST(Session, plannedWriteAgainstARule_isRefused_andNothingGoesOut) {
  InProcessLine line;
  OnLine on(line);
  DeviceConfig device = DefaultValues();
  device.Hoses[1] = Hose{2, 0, {{64, W("недоступно")}}, ""};
  DeviceConfig wanted = device;
  wanted.Hoses[1].Mode = 1;
  wanted.Hoses[1].Values[0].Value = "2";
  const WritePlan plan =
      PlanWrite(on.S.Params(), 12345, device.Hoses, wanted.Hoses, {{kModeRow, 1}, {0, 1}});
  ASSERT_EQ(plan.Cells.size(), 2u);
  EXPECT_EQ(on.S.WritePlannedExchanges(plan, {false, true}, true), 0);

  const WriteResult r = on.S.WritePlanned(plan, {false, true}, true);

  EXPECT_EQ(r.Code, ResultCode::Undefined);
  EXPECT_EQ(cp1251::ToUtf8(r.Message),
            "\"Количество табло на сторону\" рукава 2 записывается только вместе со строкой "
            "\"Режим работы\" рукава 2");
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.Account, (std::vector<CellWrite>{{0, 1, WriteState::NotSent}}));
  EXPECT_TRUE(line.Trace().empty());
}

// A file's plan against the device read: every cell a write of the file sends, both texts, and the
// file's ID beside the device's; nothing is written.
TEST(Session, planOfAFile_readsTheDevice_andListsWhatAWriteWouldSend) {
  InProcessLine line;
  OnLine on(line);
  ConfigFile file;
  ASSERT_EQ(ParseConfig(R"({"id": 55555, "hoses": [{"addr": 1, "mode": 1},
                             {"addr": 9, "mode": 0, "params": [{"code": 64, "value": 2}]}]})",
                        "f.json", on.S.Params(), file),
            "");
  const PlanResult r = on.S.PlanFileWrite(12345, file);
  ASSERT_EQ(r.Code, ResultCode::Ok) << cp1251::ToUtf8(r.Message);
  EXPECT_EQ(Requests(line), kReadById);
  EXPECT_EQ(r.Plan.Id, 12345u);
  EXPECT_EQ(r.Plan.FileId, 55555u);
  std::vector<std::string> rows;
  for (const PlannedCell& c : r.Plan.Cells)
    rows.push_back(std::to_string(c.Index) + "/" + std::to_string(c.Hose) + " " +
                   cp1251::ToUtf8(c.Before) + ">" + cp1251::ToUtf8(c.After) +
                   (c.Writable ? "" : " !"));
  EXPECT_EQ(rows, (std::vector<std::string>{"-3/0 1>1", "-3/1 2>9", "-2/0 включен>включен",
                                            "-2/1 включен>отключен", "0/1 1 табло>2 табло !"}));
}

TEST(Session, compare_readsThenListsTheCellsTheFileGivesOtherwise) {
  InProcessLine line;
  OnLine on(line);
  ConfigFile file;
  ASSERT_EQ(ParseConfig(R"({"hoses": [{"addr": 1, "mode": 1}, {"addr": 9, "mode": 1,
                             "params": [{"code": 64, "text": "2 табло"}]}]})",
                        "f.json", on.S.Params(), file),
            "");
  const CompareResult r = on.S.Compare(12345, file);
  ASSERT_EQ(r.Code, ResultCode::Ok);
  ASSERT_EQ(r.Diffs.size(), 2u);
  EXPECT_EQ(r.Diffs[0].Index, kAddrRow);
  EXPECT_EQ(r.Diffs[0].Shown, "2");
  EXPECT_EQ(r.Diffs[0].Other, "9");
  EXPECT_EQ(r.Diffs[1].Index, 0);
  EXPECT_EQ(r.Config.Id, 12345u);
  EXPECT_EQ(r.Warning, "");  // a template names no device

  // A file of another device says so beside its differences.
  file.Id = 67890;
  const CompareResult other = on.S.Compare(12345, file);
  ASSERT_EQ(other.Code, ResultCode::Ok);
  EXPECT_EQ(other.Diffs.size(), 2u);
  EXPECT_EQ(cp1251::ToUtf8(other.Warning),
            "Файл относится к другому устройству: ID-номер в файле 67890, у устройства 12345");
  file.Id = 12345;
  EXPECT_EQ(on.S.Compare(0, file).Warning, "");
}

// The window's files: read off its thread through the session, a regular file only.
TEST(Session, readConfigFile_takesARegularFile_refusesAnyOther) {
  InProcessLine line;
  OnLine on(line);
  ScratchFolder dir;
  const std::string good = Utf8(dir.Path() / "good.json");
  std::ofstream(dir.Path() / "good.json")
      << R"({"id": 12345, "hoses": [{"addr": 3, "mode": 1}, {"addr": 4, "mode": 0}]})";
  const FileResult read = on.S.ReadConfigFile(good);
  ASSERT_EQ(read.Code, ResultCode::Ok) << read.Message;
  EXPECT_EQ(read.Config.Id, 12345u);
  EXPECT_EQ(read.Config.Hoses[1].Addr, 4);

  std::vector<std::string> others = {Utf8(dir.Path()), "-"};
#ifndef _WIN32
  const std::string fifo = Utf8(dir.Path() / "fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: a read would wait for good
  others.insert(others.end(), {fifo, "/dev/zero"});
#endif
  for (const std::string& path : others) {
    SCOPED_TRACE(path);
    const FileResult refused = on.S.ReadConfigFile(path);
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Message, "Файл \"" + path + "\" не является обычным файлом");
  }
  const FileResult missing = on.S.ReadConfigFile(Utf8(dir.Path() / "missing.json"));
  EXPECT_EQ(missing.SystemError, ENOENT);
  EXPECT_TRUE(Requests(line).empty());
}

TEST(Session, handTypedRequest_framedAndSentOnce_theAnswerDecoded_aBadTextSendsNothing) {
  InProcessLine line(emu::Faults{.NakPrefixes = {"NC"}});
  OnLine on(line);
  const RequestResult ok = on.S.SendRequest(1, "N@");
  EXPECT_EQ(ok.Code, ResultCode::Ok);
  EXPECT_EQ(ok.Text, "@2");
  EXPECT_EQ(ok.Request, BuildFrame("N@", 1));
  EXPECT_EQ(ok.Answer, BuildFrame("@2", 0));
  EXPECT_TRUE(ok.Times.Known());
  const RequestResult refused = on.S.SendRequest(1, "NC");
  EXPECT_EQ(refused.Code, ResultCode::Nak);
  EXPECT_EQ(cp1251::ToUtf8(refused.Message), "Невозможно выполнить команду");
  const RequestResult bad = on.S.SendRequest(1, W("NЖ"));
  EXPECT_EQ(bad.Code, ResultCode::Undefined);
  EXPECT_EQ(cp1251::ToUtf8(bad.Message),
            "Символ 'Ж' не передается в запросе (допустимы символы с кодами от 32 до 126)");
  const std::vector<EmuEntry> trace = line.Trace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0].Bytes, BuildFrame("N@", 1));
  EXPECT_EQ(trace[2].Text, "NC");
}

// The session's own stop and one from outside (a signal's flag) end the command with nothing more
// on the line; a stop asked before a write leaves every cell not sent.
TEST(Session, stop_endsTheOperation_andNothingMoreIsSent) {
  InProcessLine line;
  line.AddLatencyRule("6:1:3000");  // hose 1's counters come late
  OnLine on(line);
  on.S.GetChannel().SetTimeout(10000);
  // Once the counters are asked for: the status, its answer, the request.
  std::thread stopper([&] {
    if (line.WaitForTrace(3)) on.S.RequestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  const ReadResult r = on.S.ReadAll(12345);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(r.Code, ResultCode::Aborted);
  EXPECT_EQ(cp1251::ToUtf8(r.Message), "Прервано пользователем");
  EXPECT_EQ(Requests(line), (std::vector<std::string>{"0 ]12345000", "1 6"}));
  EXPECT_FALSE(on.S.GetChannel().IsOpen());

  // Until it is cleared the stop holds: a write sends nothing, and says so cell by cell.
  const WriteResult w = on.S.Write(DefaultValues(), false);
  EXPECT_EQ(w.Code, ResultCode::Aborted);
  ASSERT_EQ(w.Account.size(), 6u);
  for (const CellWrite& cell : w.Account) EXPECT_EQ(cell.State, WriteState::NotSent);
  EXPECT_EQ(Requests(line).size(), 2u);
}

TEST(Session, stopFromOutside_isWatchedAsTheSessionsOwn_andExpectClearsTheSessionsOwn) {
  InProcessLine line;
  OnLine on(line);
  on.S.RequestStop();
  EXPECT_EQ(on.S.ReadId().Code, ResultCode::Aborted);
  on.S.Expect(6);
  EXPECT_EQ(on.S.GetProgress().Planned, 6);
  EXPECT_EQ(on.S.GetProgress().Done, 0);
  std::atomic<int> signal{0};
  on.S.SetOutsideStop(&signal);
  EXPECT_EQ(on.S.ReadAll(12345).Code, ResultCode::Ok);
  signal.store(15);
  EXPECT_EQ(on.S.ReadId().Code, ResultCode::Aborted);
  EXPECT_EQ(Requests(line), kReadById);
}

// Progress is counted where the exchanges are, once each, and read from another thread as it goes.
TEST(Session, progress_countsEachExchangeOnce_asItGoes) {
  InProcessLine line;
  line.SetLatency(20);
  OnLine on(line);
  std::vector<int> seen;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    const auto look = [&] {
      const Progress p = on.S.GetProgress();
      if (p.Planned == 6 && (seen.empty() || seen.back() != p.Done)) seen.push_back(p.Done);
    };
    while (!done.load()) {
      look();
      std::this_thread::yield();
    }
    // The last step may come between a look and the end of the read.
    look();
  });
  ASSERT_EQ(on.S.ReadAll(12345).Code, ResultCode::Ok);
  done.store(true);
  watcher.join();
  EXPECT_EQ(on.S.GetProgress().Done, 6);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 6);
  EXPECT_GE(seen.size(), 3u);  // seen on the way, not only at the end
}

// Each open names the adapter behind the port where the system tells one, with what a slow
// latency timer costs; a port the system tells nothing of gets no line.
TEST(Session, eachOpen_namesTheAdapterBehindThePort) {
  InProcessLine line;
  OnLine on(line);
  RecordingSink log;
  on.S.Log().Subscribe(log);
  std::vector<std::string> asked;
  on.S.SetAdapterSource([&asked](const std::string& port) {
    asked.push_back(port);
    PortAdapter a;
    a.Port = "ttyUSB0";
    a.Usb = true;
    a.VendorId = "0403";
    a.ProductId = "6001";
    a.Driver = "ftdi_sio";
    a.LatencyTimerMs = 16;
    return a;
  });
  ASSERT_TRUE(on.S.ReadId().Ok());
  ASSERT_TRUE(on.S.ReadVersion(12345).Ok());
  EXPECT_EQ(asked, (std::vector<std::string>{line.Name(), line.Name()}));
  const std::vector<std::string> lines = WithoutTimes(log.lines);
  const std::string adapter =
      W("-- порт ") + line.Name() + W(": USB 0403:6001, драйвер ftdi_sio, таймер задержки 16 мс");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(cp1251::ToUtf8(lines[0]), cp1251::ToUtf8(adapter));
  EXPECT_EQ(cp1251::ToUtf8(lines[1]).rfind("-- Таймер задержки адаптера 16 мс: ", 0), 0u)
      << cp1251::ToUtf8(lines[1]);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), adapter), 2);

  on.S.SetAdapterSource([](const std::string& port) {
    PortAdapter none;
    none.Port = port;
    return none;
  });
  log.lines.clear();
  ASSERT_TRUE(on.S.ReadId().Ok());
  EXPECT_EQ(WithoutTimes(log.lines).at(1).rfind(">> ", 0), 0u);  // the first request's line
}

namespace {

// What a reader of the log gets from the monitor: its lines and the counts as they stood last.
struct MonitorReader : RecordingSink {
  std::map<int, MonitorCounts> heard;
  int updates = 0;
  void MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) override {
    heard = counts;
    ++updates;
  }
};

std::string Garbled(std::string frame) {
  frame.back() = static_cast<char>(frame.back() ^ 0x01);
  return frame;
}

}  // namespace

// Another master's line: every frame logged as the terminal shows it and handed to the caller, the
// counts to the log's readers as they change, the time given runs out; nothing is written or
// purged, and the port is closed at the end.
TEST(Session, monitor_handsEveryFrameAndTheCounts_neverTransmits_andReleasesThePort) {
  auto owned = std::make_unique<VirtualPort>();
  VirtualPort& port = *owned;
  int purges = 0;
  port.purgeFails = [&purges](int) { return ++purges < 0; };
  const std::string counters = BuildFrame("00012345670000000150", 0);
  port.Arrive(10, BuildFrame("6", 1));
  port.Arrive(40, counters);
  port.Arrive(300, BuildFrame("6", 3));  // never answered
  port.Arrive(1500, BuildFrame("6", 1));
  port.Arrive(1530, Garbled(counters));
  Session s(std::move(owned), port.Clock());
  s.GetChannel().SetPortName("ttyV0");
  MonitorReader reader;
  s.Log().Subscribe(reader);
  std::vector<HeardKind> handed;
  const MonitorResult r =
      s.Monitor([&handed](const HeardFrame& f) { handed.push_back(f.Kind); }, 3);

  EXPECT_EQ(r.Code, ResultCode::Ok);
  EXPECT_EQ(r.Message, "");
  EXPECT_EQ(port.writes, 0);
  EXPECT_EQ(purges, 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_GE(port.now, 3000);
  EXPECT_EQ(handed,
            (std::vector<HeardKind>{HeardKind::Request, HeardKind::Answer, HeardKind::Request,
                                    HeardKind::NoAnswer, HeardKind::Request, HeardKind::Bad}));
  EXPECT_EQ(r.Frames, 6);
  EXPECT_EQ(s.GetProgress().Done, 6);
  EXPECT_EQ(s.GetProgress().Planned, 0);
  ASSERT_EQ(r.Counts.size(), 2u);
  EXPECT_EQ(r.Counts.at(1).Requests, 2);
  EXPECT_EQ(r.Counts.at(1).Answers, 1);
  EXPECT_EQ(r.Counts.at(1).BadFrames, 1);
  EXPECT_EQ(r.Counts.at(1).AnswerUsMin, 30000);
  EXPECT_EQ(r.Counts.at(3).NoAnswer, 1);
  EXPECT_EQ(reader.heard, r.Counts);
  EXPECT_GE(reader.updates, 3);

  const std::vector<std::string> lines = WithoutTime(reader.lines);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(cp1251::ToUtf8(lines[1]),
            "-- монитор линии, порт ttyV0: только прием, в линию ничего не передается");
  EXPECT_EQ(cp1251::ToUtf8(lines[2]),
            "           >> " + HexDump(BuildFrame("6", 1)) + "   -> 1: 6");
  EXPECT_EQ(cp1251::ToUtf8(lines[3]),
            "    +30 мс << " + HexDump(counters) + "   <- 00012345670000000150   +30/+30 мс");
  EXPECT_EQ(cp1251::ToUtf8(lines[5]), "-- нет ответа на запрос к адресу 3");
  EXPECT_EQ(cp1251::ToUtf8(lines[8]), cp1251::ToUtf8("-- " + MonitorCountsText(1, r.Counts.at(1))));
  EXPECT_EQ(cp1251::ToUtf8(lines[10]), "-- монитор линии остановлен, кадров: 6");
}

TEST(Session, monitor_portThatFails_endsWithItsMessageAndHint_keepingWhatWasHeard) {
  auto owned = std::make_unique<VirtualPort>();
  VirtualPort& port = *owned;
  port.Arrive(10, BuildFrame("6", 1));
  port.readFails = [&port](int) { return port.now > 100; };
  Session s(std::move(owned), port.Clock());
  s.GetChannel().SetPortName("ttyV0");
  const MonitorResult r = s.Monitor(FrameHandler(), 0);
  EXPECT_EQ(r.Code, ResultCode::Exception);
  EXPECT_EQ(cp1251::ToUtf8(r.Message), "Ошибка чтения COM порта: error 5 (5)");
  EXPECT_EQ(r.SystemError, 5);
#ifndef _WIN32
  EXPECT_EQ(cp1251::ToUtf8(r.Hint),
            "Адаптер отключен или перестал работать: проверьте кабель USB и повторите команду");
#endif
  EXPECT_EQ(r.Counts.at(1).Requests, 1);
  EXPECT_FALSE(port.IsOpen());
}

// The monitor is stopped as any operation is: from another thread, within a wait.
TEST(Session, monitor_endsAtAStop) {
  InProcessLine line;
  OnLine on(line);
  std::thread stopper([&on] {
    while (on.S.GetProgress().Done == 0 && !on.S.GetChannel().IsOpen())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    on.S.RequestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  const MonitorResult r = on.S.Monitor(FrameHandler(), 0);
  stopper.join();
  EXPECT_EQ(r.Code, ResultCode::Ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(on.S.GetChannel().IsOpen());
  EXPECT_TRUE(line.Trace().empty());
}

namespace {

// Two devices (addresses 1, 2 and 5, 6) and a third whose sides share address 7, so that their
// different counters collide.
const char* const kScanLine = R"({"devices": [
  {"id": 12345, "sides": [{"address": 1, "mode": 1, "counters": [1, 2]},
                          {"address": 2, "mode": 1, "counters": [3, 4]}]},
  {"id": 22222, "sides": [{"address": 5, "mode": 1, "counters": [5, 6]},
                          {"address": 6, "mode": 0, "counters": [7, 8]}]},
  {"id": 33333, "sides": [{"address": 7, "mode": 1, "counters": [100, 0]},
                          {"address": 7, "mode": 1, "counters": [200, 0]}]}]})";

std::vector<std::pair<int, ScanFinding>> Findings(const ScanResult& r) {
  std::vector<std::pair<int, ScanFinding>> out;
  for (const ScanHit& h : r.Found) out.emplace_back(h.Address, h.Finding);
  return out;
}

}  // namespace

TEST(Session, scan_listsEachAddressThatAnswers_flagsAClash_andKeepsTheTimeout) {
  InProcessLine line({}, kScanLine);
  ASSERT_TRUE(line.Running()) << line.Error();
  OnLine on(line);
  RecordingSink log;
  on.S.Log().Subscribe(log);
  EXPECT_EQ(Session::ScanExchanges(1, 9), 9);
  const ScanResult r = on.S.Scan(1, 9, 30);
  EXPECT_EQ(r.Code, ResultCode::Ok);
  EXPECT_EQ(r.Asked, 9);
  EXPECT_EQ(Findings(r), (std::vector<std::pair<int, ScanFinding>>{{1, ScanFinding::Answered},
                                                                   {2, ScanFinding::Answered},
                                                                   {5, ScanFinding::Answered},
                                                                   {6, ScanFinding::Answered},
                                                                   {7, ScanFinding::Garbled}}));
  EXPECT_EQ(r.Found[0].Text, "00000000010000000002");
  EXPECT_TRUE(r.Found[0].Times.Known());
  EXPECT_EQ(on.S.GetChannel().ResponseTimeout(), 100);
  EXPECT_EQ(on.S.GetProgress().Done, 9);
  // Every address asked the counters once, the clash as often as the channel repeats.
  std::vector<std::string> expected;
  for (int a = 1; a <= 9; ++a)
    for (int n = 0; n < (a == 7 ? 3 : 1); ++n) expected.push_back(std::to_string(a) + " 6");
  EXPECT_EQ(Requests(line), expected);
  const std::string summary =
      "Опрошены адреса 1–9: ответили 1, 2, 5, 6, 7; ответ искажен по адресу 7: вероятно, два "
      "устройства с одним сетевым адресом";
  EXPECT_EQ(cp1251::ToUtf8(ScanSummary(r)), summary);
  EXPECT_EQ(cp1251::ToUtf8(WithoutTime(log.lines).back()), "-- " + summary);
}

TEST(Session, scan_refusalsCountAsDevices_aStopKeepsWhatWasFound) {
  {
    InProcessLine line(emu::Faults{.NakPrefixes = {"6"}});
    OnLine on(line);
    const ScanResult r = on.S.Scan(1, 3, 30);
    EXPECT_EQ(r.Code, ResultCode::Ok);
    EXPECT_EQ(Findings(r), (std::vector<std::pair<int, ScanFinding>>{{1, ScanFinding::Refused},
                                                                     {2, ScanFinding::Refused}}));
    EXPECT_EQ(r.Found[1].Text, "NAK");
    EXPECT_EQ(cp1251::ToUtf8(ScanSummary(r)), "Опрошены адреса 1–3: ответили 1, 2");
  }
  InProcessLine line({}, kScanLine);
  OnLine on(line);
  std::thread stopper([&] {
    if (line.WaitForTrace(5)) on.S.RequestStop();  // three requests and two answers
  });
  const ScanResult r = on.S.Scan(1, 255, 30);
  stopper.join();
  EXPECT_EQ(r.Code, ResultCode::Aborted);
  EXPECT_LT(r.Asked, 255);
  EXPECT_GE(r.Asked, 3);
  ASSERT_GE(r.Found.size(), 2u);
  EXPECT_EQ(r.Found[1].Address, 2);
  EXPECT_EQ(
      cp1251::ToUtf8(ScanSummary(r))
          .rfind("Опрошены адреса 1–" + std::to_string(r.Asked) + " из 1–255: ответили 1, 2", 0),
      0u)
      << cp1251::ToUtf8(ScanSummary(r));
}
