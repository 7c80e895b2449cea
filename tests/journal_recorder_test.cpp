// The session's device journal: a record of each read in full and each write, with what the device
// held before and after, the cells written and what became of them, against veldo-emu's line in
// the test's process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "session/Session.h"
#include "tests/support/InProcessLine.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

// A session on line keeping its journal in a scratch folder.
struct Journaled {
  explicit Journaled(const InProcessLine& line) : S(InProcessLine::NewPort()) {
    S.GetChannel().SetPortName(line.Name());
    S.GetChannel().SetTimeout(100);
    S.SetJournalFolder(Utf8(Folder.Path() / "journal"));
  }
  JournalLoad Load(std::uint32_t id = 12345) {
    JournalLoad load;
    EXPECT_EQ(S.DeviceJournal()->Load(id, S.Params(), load), "");
    EXPECT_TRUE(load.Skipped.empty());
    return load;
  }
  ScratchFolder Folder;
  Session S;
};

std::vector<std::string> Requests(const InProcessLine& line) {
  std::vector<std::string> texts;
  for (const EmuEntry& e : line.Trace())
    if (e.Rx) texts.push_back(std::to_string(e.Addr) + " " + e.Text);
  return texts;
}

DeviceConfig DefaultValues() {
  DeviceConfig values;
  values.Id = 12345;
  values.Hoses[0] = Hose{1, 1, {{64, "2"}}, ""};
  values.Hoses[1] = Hose{2, 1, {{64, "1"}}, ""};
  return values;
}

// A cell as "<hose> <row> <text> <check>", the row by its caption.
std::string CellLine(const ParamDescriptors& params, const WrittenCell& c, bool withCheck = true) {
  static const char* const kChecks[] = {"не проверено", "подтверждено", "не сохранено"};
  std::string line =
      std::to_string(c.Hose + 1) + " " + U(RowCaption(params, c.Index)) + " " + U(c.Text);
  if (withCheck) line += std::string(" ") + kChecks[static_cast<int>(c.Check)];
  if (c.Check == CellCheck::NotStored) line += " " + U(c.Held);
  return line;
}

std::vector<std::string> CellLines(const ParamDescriptors& params,
                                   const std::vector<WrittenCell>& cells, bool withCheck = true) {
  std::vector<std::string> lines;
  for (const WrittenCell& c : cells) lines.push_back(CellLine(params, c, withCheck));
  return lines;
}

// The changes as "<hose> <row>: <before> -> <after>".
std::vector<std::string> ChangeLines(const ParamDescriptors& params,
                                     const std::vector<CellDiff>& changes) {
  std::vector<std::string> lines;
  for (const CellDiff& d : changes)
    lines.push_back(std::to_string(d.Hose + 1) + " " + U(RowCaption(params, d.Index)) + ": " +
                    U(d.Shown) + " -> " + U(d.Other));
  return lines;
}

const std::vector<std::string> kReadById = {"0 ]12345000", "1 6", "1 N@",
                                            "0 ]12346000", "2 6", "2 N@"};

}  // namespace

// A read, a write and a write that got no answer: three records, newest first, each with what the
// device held before and after it and what became of each cell.
TEST(JournalRecorder, readWriteAndFailedWrite_leaveThreeRecordsWithBeforeAfterAndOutcome) {
  InProcessLine line;
  Journaled on(line);
  const ParamDescriptors& params = on.S.Params();

  const ReadResult read = on.S.ReadAll(12345);
  ASSERT_TRUE(read.Ok()) << U(read.Message);
  EXPECT_EQ(read.JournalFailure, "");

  DeviceConfig boards = DefaultValues();
  boards.Hoses[1].Values[0].Value = "2";
  const WriteResult write = on.S.Write(boards, true);
  ASSERT_TRUE(write.Ok()) << U(write.Message);
  EXPECT_EQ(write.JournalFailure, "");

  // The device takes the new address at once but answers too late: the write cannot say.
  ASSERT_TRUE(line.AddLatencyRule("]12345004:1:1000"));
  DeviceConfig moved = boards;
  moved.Hoses[0].Addr = 4;
  const WriteResult failed = on.S.Write(moved, true);
  ASSERT_EQ(failed.Code, ResultCode::NoAnswer);
  // The session had read the device and knew each write's outcome: no read before either write,
  // only the address check's status of both sides (and, for the move, the new address asked).
  const std::vector<std::string> requests = Requests(line);
  ASSERT_EQ(requests.size(), 6u + (2u + 10u) + (3u + 1u));
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 6), kReadById);
  EXPECT_EQ(std::vector<std::string>(requests.begin() + 6, requests.begin() + 9),
            (std::vector<std::string>{"0 ]12345000", "0 ]12346000", "0 ]12345001"}));
  EXPECT_EQ(std::vector<std::string>(requests.end() - 4, requests.end()),
            (std::vector<std::string>{"0 ]12345000", "0 ]12346000", "4 6", "0 ]12345004"}));

  const JournalLoad load = on.Load();
  ASSERT_EQ(load.Entries.size(), 3u);
  const JournalRecord& r3 = load.Entries[0].Record;
  const JournalRecord& r2 = load.Entries[1].Record;
  const JournalRecord& r1 = load.Entries[2].Record;
  for (const JournalRecord* r : {&r1, &r2, &r3}) {
    EXPECT_EQ(r->Id, 12345u);
    EXPECT_EQ(r->Port, line.Name());
    EXPECT_EQ(r->ToolVersion, PARMIT_VERSION);
  }

  EXPECT_EQ(r1.Action, JournalAction::Read);
  EXPECT_FALSE(r1.Before);
  ASSERT_TRUE(r1.After);
  EXPECT_EQ(ConfigToJson(*r1.After, params), ConfigToJson(ConfigOf(read.Config), params));

  EXPECT_EQ(r2.Action, JournalAction::Write);
  ASSERT_TRUE(r2.Before && r2.After);
  EXPECT_EQ(ConfigToJson(*r2.Before, params), ConfigToJson(ConfigOf(read.Config), params));
  EXPECT_EQ(ChangeLines(params, load.Entries[1].Changes),
            (std::vector<std::string>{"2 Количество табло на сторону: 1 табло -> 2 табло"}));
  EXPECT_EQ(
      CellLines(params, r2.Written),
      (std::vector<std::string>{"1 Сетевой адрес 1 подтверждено", "2 Сетевой адрес 2 подтверждено",
                                "1 Режим работы включен подтверждено",
                                "1 Количество табло на сторону 2 табло подтверждено",
                                "2 Режим работы включен подтверждено",
                                "2 Количество табло на сторону 2 табло подтверждено"}));
  EXPECT_TRUE(r2.Unconfirmed.empty());
  EXPECT_EQ(r2.Failure, "");
  // What it held then is kept with the counters as they were read.
  EXPECT_EQ(r2.After->Hoses[0].Counter, "12345.67");

  EXPECT_EQ(r3.Action, JournalAction::FailedWrite);
  EXPECT_EQ(U(r3.Failure), "Устройство не отвечает");
  ASSERT_TRUE(r3.Before && r3.After);
  EXPECT_EQ(ConfigToJson(*r3.Before, params), ConfigToJson(*r2.After, params));
  // Nothing was acknowledged; the address that went out may or may not have been taken.
  EXPECT_TRUE(r3.Written.empty());
  EXPECT_EQ(CellLines(params, r3.Unconfirmed, false),
            (std::vector<std::string>{"1 Сетевой адрес 4"}));
  EXPECT_TRUE(load.Entries[0].Changes.empty());
}

// A device the session has not read (the command line's write) is read first, so that the record
// holds what the write replaced; that read makes no record of its own. A write that left a cell
// unknown makes the next one read again; without a journal nothing is read first.
TEST(JournalRecorder, writeOfADeviceNotRead_readsItFirst_andTheRecordHoldsWhatItReplaced) {
  InProcessLine line(emu::Faults{.UnstoredCodes = {64}});
  Journaled on(line);
  const ParamDescriptors& params = on.S.Params();
  DeviceConfig boards = DefaultValues();
  boards.Hoses[1].Values[0].Value = "2";
  EXPECT_EQ(on.S.WriteExchanges(boards, true), 6 + 2 + 6 + 4);

  const WriteResult write = on.S.Write(boards, true);
  ASSERT_TRUE(write.Ok()) << U(write.Message);
  ASSERT_EQ(write.Unstored.size(), 1u);
  std::vector<std::string> requests = Requests(line);
  ASSERT_EQ(requests.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 6), kReadById);
  EXPECT_EQ(requests[6], "0 ]12345000");  // the address check
  EXPECT_EQ(requests[8], "0 ]12345001");
  EXPECT_EQ(on.S.GetProgress().Done, 18);

  JournalLoad load = on.Load();
  ASSERT_EQ(load.Entries.size(), 1u);
  const JournalRecord& r = load.Entries[0].Record;
  EXPECT_EQ(r.Action, JournalAction::Write);
  ASSERT_TRUE(r.Before && r.After);
  EXPECT_EQ(U(CellText(params, r.Before->Hoses[1], 0)), "1 табло");
  EXPECT_EQ(CellLine(params, r.Written.back()),
            "2 Количество табло на сторону 2 табло не сохранено 1 табло");
  // The device kept what it had: the record's after says so, and so no change.
  EXPECT_EQ(U(CellText(params, r.After->Hoses[1], 0)), "1 табло");
  EXPECT_TRUE(load.Entries[0].Changes.empty());

  // Known now: the next write goes straight to its cells.
  ASSERT_TRUE(on.S.Write(boards, false).Ok());
  EXPECT_EQ(Requests(line).size(), 18u + 2u + 6u);
  EXPECT_EQ(Requests(line)[18], "0 ]12345000");
  EXPECT_EQ(Requests(line)[20], "0 ]12345001");

  // Without a journal a write sends only its own requests.
  Session plain(InProcessLine::NewPort());
  plain.GetChannel().SetPortName(line.Name());
  EXPECT_EQ(plain.WriteExchanges(boards, false), 2 + 6);
  ASSERT_TRUE(plain.Write(boards, false).Ok());
  EXPECT_EQ(Requests(line).size(), 26u + 2u + 6u);
  EXPECT_EQ(Requests(line)[26], "0 ]12345000");
  EXPECT_EQ(Requests(line)[28], "0 ]12345001");
}

// A stop during the read before a write ends it there: nothing written, nothing recorded. A read
// that fails leaves the write to go on without what it replaced.
TEST(JournalRecorder, stopDuringTheReadBefore_sendsNoWrite_aFailedReadLeavesNoBefore) {
  {
    InProcessLine line;
    Journaled on(line);
    on.S.RequestStop();
    const WriteResult r = on.S.Write(DefaultValues(), true);
    EXPECT_EQ(r.Code, ResultCode::Aborted);
    EXPECT_EQ(U(r.Message), "Прервано пользователем");
    ASSERT_EQ(r.Account.size(), 6u);
    for (const CellWrite& cell : r.Account) EXPECT_EQ(cell.State, WriteState::NotSent);
    EXPECT_TRUE(Requests(line).empty());
    EXPECT_TRUE(on.Load().Entries.empty());
  }
  {
    // The device refuses to give its counters, yet takes writes.
    InProcessLine line(emu::Faults{.NakPrefixes = {"6"}});
    Journaled on(line);
    const WriteResult r = on.S.Write(DefaultValues(), false);
    ASSERT_TRUE(r.Ok()) << U(r.Message);
    const JournalLoad load = on.Load();
    ASSERT_EQ(load.Entries.size(), 1u);
    EXPECT_EQ(load.Entries[0].Record.Action, JournalAction::Write);
    EXPECT_FALSE(load.Entries[0].Record.Before);
    EXPECT_FALSE(load.Entries[0].Record.After);
    EXPECT_EQ(load.Entries[0].Record.Written.size(), 6u);
  }
}

// A journal that cannot be written fails no command: the first record it does not take says so
// with the system's reason, the next ones in a row say nothing, and one it takes again ends that.
TEST(JournalRecorder, journalThatCannotBeWritten_isToldOnce_andFailsNothing) {
  InProcessLine line;
  Journaled on(line);
  // Its folder would have to be made inside a file.
  const std::filesystem::path blocker = on.Folder.Path() / "file";
  std::ofstream(blocker) << "x";
  on.S.SetJournalFolder(Utf8(blocker / "journal"));

  const ReadResult first = on.S.ReadAll(12345);
  EXPECT_TRUE(first.Ok());
  EXPECT_EQ(first.Config.Id, 12345u);
  EXPECT_EQ(U(first.JournalFailure).rfind("Не удалось записать журнал устройства", 0), 0u)
      << U(first.JournalFailure);
#ifndef _WIN32
  EXPECT_NE(U(first.JournalFailure).find("(20)"), std::string::npos)  // ENOTDIR
      << U(first.JournalFailure);
#endif
  const WriteResult write = on.S.Write(DefaultValues(), false);
  EXPECT_TRUE(write.Ok());
  EXPECT_EQ(write.JournalFailure, "");

  std::filesystem::remove(blocker);
  EXPECT_EQ(on.S.ReadAll(12345).JournalFailure, "");
  std::filesystem::remove_all(blocker);
  std::ofstream(blocker) << "x";
  EXPECT_NE(on.S.ReadAll(12345).JournalFailure, "");

  // No data folder found at all: said as well, and there is no journal to read.
  on.S.SetJournalFolder("");
  EXPECT_EQ(U(on.S.ReadAll(12345).JournalFailure),
            "Не удалось записать журнал устройства: не найдена папка данных пользователя");
  EXPECT_EQ(on.S.DeviceJournal(), nullptr);
}
