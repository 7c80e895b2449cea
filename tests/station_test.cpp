// A station's devices against veldo-emu's line in the test's process: read, backed up, compared,
// restored and checked, each in turn on one opening of the port; what went on the line, and what
// came of each device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "journal/Journal.h"
#include "model/EditChecks.h"
#include "model/WritePlan.h"
#include "session/Station.h"
#include "tests/support/InProcessLine.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Labels and cell texts are held in Windows-1251, so expected values written as UTF-8 literals
// pass through this before they are compared.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }

// A port that counts how often it is opened.
class CountedPort : public SerialPort {
 public:
  // The counter belongs to the caller and is held by reference, so it has to outlive the port. The
  // port itself is owned here.
  CountedPort(std::unique_ptr<SerialPort> port, int& opens)
      : FPort(std::move(port)), FOpens(opens) {}
  PortResult Open(const std::string& name) override {
    // Counted before the inner port answers, so an opening that fails counts too.
    ++FOpens;
    return FPort->Open(name);
  }
  void Close() override { FPort->Close(); }
  bool IsOpen() const override { return FPort->IsOpen(); }
  PortResult Purge() override { return FPort->Purge(); }
  PortResult Write(const std::string& data, int timeoutMs, std::size_t& sent,
                   std::string& received) override {
    return FPort->Write(data, timeoutMs, sent, received);
  }
  PortResult Read(std::string& out, int maxBytes) override { return FPort->Read(out, maxBytes); }
  PortResult WaitForBytes(int ms, std::size_t count) override {
    return FPort->WaitForBytes(ms, count);
  }
  std::string ErrorText(int error) const override { return FPort->ErrorText(error); }

 private:
  std::unique_ptr<SerialPort> FPort;
  int& FOpens;
};

// Eight devices of two sides take addresses 1 to 16, so tests that need a free address use 17 or
// higher. The versions and their checks append d as a single digit, which holds for up to ten
// devices.
constexpr std::size_t kDevices = 8;

// Each device uses two IDs, its own and the next one for side 2, so steps of 10 keep them apart:
// device 2 has 20020 and 20021.
std::uint32_t IdOf(std::size_t d) { return 20000 + 10 * static_cast<std::uint32_t>(d); }

// Device d: sides at 2d + 1 and 2d + 2, both on, version 2.0d.
std::string LineConfig() {
  std::string json = R"({"devices": [)";
  for (std::size_t d = 0; d < kDevices; ++d) {
    // For d = 2 this gives ID 20020, version "202", which a read reports as "2.02", and sides at 5
    // and 6. Parameter 64 starts as "2" on side 1 and "1" on side 2, and the tests below count on
    // those values when they name the writes they expect.
    json += (d ? ", " : "") + std::string(R"({"id": )") + std::to_string(IdOf(d)) +
            R"(, "version": ")" + std::to_string(200 + d) + R"(", "sides": [{"address": )" +
            std::to_string(2 * d + 1) + R"(, "mode": 1, "params": {"64": "2"}}, {"address": )" +
            std::to_string(2 * d + 2) + R"(, "mode": 1, "params": {"64": "1"}}]})";
  }
  return json + "]}";
}

// Matches LineConfig in IDs and addresses, so an untouched line agrees with its plan. Labels count
// from one while d counts from zero: device 5 in the loops is "ТРК 6" with sides at 11 and 12.
StationFile EightDevices() {
  StationFile station;
  for (std::size_t d = 0; d < kDevices; ++d)
    station.Devices.push_back(StationDevice{
        W("ТРК ") + std::to_string(d + 1),
        IdOf(d),
        {static_cast<std::uint8_t>(2 * d + 1), static_cast<std::uint8_t>(2 * d + 2)}});
  return station;
}

// Ties a session to one emulated line through a counted port. A test gets the number of openings
// from Opens and does everything else through S.
struct OnStation {
  explicit OnStation(const InProcessLine& line)
      : S(std::make_unique<CountedPort>(InProcessLine::NewPort(), Opens)) {
    S.GetChannel().SetPortName(line.Name());
    S.GetChannel().SetTimeout(100);
  }
  // Has to stay declared before S: members are built in this order, and S's port takes a reference
  // to this counter. The same order makes the counter outlive the port on destruction.
  int Opens = 0;
  Session S;
};

// The requests the devices received from index from on, as "<address> <command text>".
std::vector<std::string> Requests(const InProcessLine& line, std::size_t from = 0) {
  // The trace holds more than the requests, so only entries marked Rx are taken. The index from
  // counts trace entries, not requests, which is why tests take it from Trace().size() just before
  // the step they look at.
  std::vector<std::string> texts;
  const std::vector<EmuEntry> trace = line.Trace();
  for (std::size_t i = from; i < trace.size(); ++i)
    if (trace[i].Rx) texts.push_back(std::to_string(trace[i].Addr) + " " + trace[i].Text);
  return texts;
}

// Requests that change something: a side's address ("]" with a number) or a value ("O").
std::vector<std::string> Writes(const std::vector<std::string>& requests) {
  std::vector<std::string> writes;
  for (const std::string& r : requests) {
    // Everything after the first space is the command, so the address in front does not matter.
    // For "]", the last three digits are the address: "]20000000" asks for the address of 20000,
    // while "]20051012" gives 20051 address 12. Valid addresses start at 1, so 000 cannot be a
    // change.
    const std::string text = r.substr(r.find(' ') + 1);
    if (text[0] == 'O' || (text[0] == ']' && text.substr(text.size() - 3) != "000"))
      writes.push_back(r);
  }
  return writes;
}

std::string FileText(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on disk for exact comparison. A file that does not
  // open gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names the folder without making it. Backup makes it itself, and a test that puts its own files
// there creates it first.
std::string Folder(const ScratchFolder& scratch) { return Utf8(scratch.Path() / "backup"); }

}  // namespace

TEST(Station, read_asksEveryDeviceInTurnWithItsVersion_onOneOpeningOfThePort) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  const StationFile station = EightDevices();
  const StationRead r = Station::Read(on.S, station, std::string());
  ASSERT_FALSE(r.Refused) << r.Message;
  ASSERT_EQ(r.Devices.size(), kDevices);
  for (std::size_t d = 0; d < kDevices; ++d) {
    EXPECT_EQ(r.Devices[d].Code, ResultCode::Ok) << d;
    EXPECT_EQ(r.Devices[d].Config.Id, IdOf(d));
    EXPECT_EQ(r.Devices[d].Config.Version, "2.0" + std::to_string(d));
    // Side 2 of device d answers at 2d + 2, so the last device has to report 16.
    EXPECT_EQ(r.Devices[d].Config.Hoses[1].Addr, 2 * d + 2);
  }
  EXPECT_EQ(on.Opens, 1);
  // The session opened the port for the whole station and has to leave it closed when the read
  // returns.
  EXPECT_FALSE(on.S.GetChannel().IsOpen());
  EXPECT_EQ(Requests(line).size(), 7 * kDevices);
  // The last of the first device's seven requests goes to its side 1 at address 1, so one device
  // is finished before the next is begun.
  EXPECT_EQ(Requests(line)[6], "1 NC");
  // The number announced beforehand has to match what went out, 7 for each device and 56 in all.
  // Otherwise the progress would stop short of its end or run past it.
  EXPECT_EQ(Station::ReadExchanges(on.S, station), 7 * static_cast<int>(kDevices));
  EXPECT_EQ(on.S.GetProgress().Done, 7 * static_cast<int>(kDevices));
  EXPECT_EQ(on.S.GetProgress().Planned, 7 * static_cast<int>(kDevices));
}

// The whole round: backed up, compared, two devices changed, compared, restored.
TEST(Station, backupDiffRestore_findsExactlyTheCellsChanged_andWritesExactlyThoseBack) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  const StationFile station = EightDevices();

  const StationBackup backup =
      Station::Backup(on.S, station, Folder(scratch), "station.json", std::string());
  ASSERT_FALSE(backup.Refused) << backup.Message;
  ASSERT_EQ(backup.Devices.size(), kDevices);
  for (std::size_t d = 0; d < kDevices; ++d) {
    EXPECT_TRUE(backup.Devices[d].Ok()) << d;
    EXPECT_EQ(backup.Devices[d].FileError, "");
    const std::filesystem::path file =
        scratch.Path() / "backup" /
        Path("ТРК " + std::to_string(d + 1) + " - " + std::to_string(IdOf(d)) + ".json");
    // The path is reported in UTF-8, and it is built from the label and the ID, such as "ТРК 1 -
    // 20000.json".
    EXPECT_EQ(Utf8(file), backup.Devices[d].File);
    EXPECT_NE(FileText(file).find("\"version\": \"2.0" + std::to_string(d) + "\""),
              std::string::npos)
        << FileText(file);
  }
  StationFile copy;
  // The station file is saved beside the backups under the name that was passed, and that copy has
  // to parse like any other station file.
  ASSERT_EQ(ParseStation(FileText(scratch.Path() / "backup" / "station.json"), "s", copy), "");
  EXPECT_EQ(copy.Devices.size(), kDevices);

  // Compared before anything changes: a difference here would mean that the backup and the reading
  // disagree by themselves, and the differences found later would prove nothing.
  StationDiff same = Station::Diff(on.S, station, Folder(scratch));
  ASSERT_FALSE(same.Refused) << same.Message;
  for (const DeviceDiff& d : same.Devices) {
    EXPECT_TRUE(d.Ok());
    EXPECT_TRUE(d.Diffs.empty());
  }

  // Device 3's side 1 shows one board, device 6's side 2 moves to address 77.
  DeviceConfig three = backup.Devices[2].Config;
  // Side 1's only value was "2", so this changes exactly one cell.
  three.Hoses[0].Values[0].Value = "1";
  ASSERT_TRUE(on.S.Write(three, false).Ok());
  DeviceConfig six = backup.Devices[5].Config;
  // Address 77 lies outside the 1 to 16 in use, so the move meets no other side.
  six.Hoses[1].Addr = 77;
  ASSERT_TRUE(on.S.Write(six, false).Ok());

  const StationDiff changed = Station::Diff(on.S, station, Folder(scratch));
  ASSERT_FALSE(changed.Refused) << changed.Message;
  for (std::size_t d = 0; d < kDevices; ++d) {
    const std::vector<CellDiff>& diffs = changed.Devices[d].Diffs;
    if (d == 2) {
      ASSERT_EQ(diffs.size(), 1u);
      EXPECT_EQ(diffs[0].Index, 0);
      EXPECT_EQ(diffs[0].Hose, 0);
      // Shown is what the device holds now and Other what the backup holds, so the change from "2"
      // to "1" reads with the new value first.
      EXPECT_EQ(diffs[0].Shown, W("1 табло"));
      EXPECT_EQ(diffs[0].Other, W("2 табло"));
    } else if (d == 5) {
      ASSERT_EQ(diffs.size(), 1u);
      // An address has no value row of its own, so its difference carries kAddrRow as the index.
      // Hose counts from zero, and 1 is side 2.
      EXPECT_EQ(diffs[0].Index, kAddrRow);
      EXPECT_EQ(diffs[0].Hose, 1);
      EXPECT_EQ(diffs[0].Shown, "77");
    } else {
      EXPECT_TRUE(diffs.empty()) << d;
    }
  }

  // A read beside the backups says which devices differ from theirs.
  const StationRead read = Station::Read(on.S, station, Folder(scratch));
  ASSERT_EQ(read.Backups.size(), kDevices);
  for (std::size_t d = 0; d < kDevices; ++d) {
    EXPECT_TRUE(read.Backups[d].Found);
    // The condition takes both comparisons before the choice: one difference for devices 2 and 5,
    // none for the rest.
    EXPECT_EQ(read.Backups[d].Diffs.size(), d == 2 || d == 5 ? 1u : 0u) << d;
  }

  // The trace and the counter both run on from the start of the test. The mark and the reset below
  // separate the restore from the backup, the compares and the two direct writes.
  const std::size_t mark = line.Trace().size();
  on.Opens = 0;
  const StationRestore restored = Station::Restore(on.S, station, Folder(scratch), {});
  ASSERT_FALSE(restored.Refused) << restored.Message;
  EXPECT_EQ(on.Opens, 1);
  // The addresses first, then the values; each changed device read back.
  EXPECT_EQ(Writes(Requests(line, mark)), (std::vector<std::string>{"0 ]20051012", "5 O@2"}));
  ASSERT_EQ(restored.Devices.size(), kDevices);
  for (std::size_t d = 0; d < kDevices; ++d) {
    const DeviceRestore& device = restored.Devices[d];
    EXPECT_TRUE(device.Confirmed) << d;
    EXPECT_FALSE(device.Partial()) << d;
    // The account has an entry for each cell written, so untouched devices have none and still
    // count as confirmed.
    EXPECT_EQ(device.Write.Account.size(), d == 2 || d == 5 ? 1u : 0u) << d;
  }
  EXPECT_TRUE(restored.Devices[5].Write.Checked);
  const StationDiff after = Station::Diff(on.S, station, Folder(scratch));
  for (const DeviceDiff& d : after.Devices) EXPECT_TRUE(d.Diffs.empty());
}

// What the operator reviewed is what goes out: a device that differs otherwise by the time it is
// read again is left alone.
TEST(Station, restoreOfWhatWasReviewed_leavesADeviceThatChangedSinceAlone) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  StationFile station = EightDevices();
  station.Devices.resize(2);
  const StationBackup backup =
      Station::Backup(on.S, station, Folder(scratch), "station.json", std::string());
  ASSERT_FALSE(backup.Refused) << backup.Message;
  for (std::size_t d = 0; d < 2; ++d) {
    DeviceConfig changed = backup.Devices[d].Config;
    // Side 2 of both devices goes from "1" to "0", so the review below finds one difference on
    // each.
    changed.Hoses[1].Values[0].Value = "0";
    ASSERT_TRUE(on.S.Write(changed, false).Ok());
  }
  const StationDiff review = Station::Diff(on.S, station, Folder(scratch));
  std::vector<std::vector<CellDiff>> reviewed;
  // The lists follow the order of the station's devices, and Restore matches them to the devices
  // by that position.
  for (const DeviceDiff& d : review.Devices) reviewed.push_back(d.Diffs);
  // Starts from the backup, not from what the device now holds, so it has side 1 at "1" and side 2
  // at its old "1". Side 1 now differs from the backup, which the review did not show.
  DeviceConfig again = backup.Devices[1].Config;
  again.Hoses[0].Values[0].Value = "1";
  ASSERT_TRUE(on.S.Write(again, false).Ok());

  const std::size_t mark = line.Trace().size();
  const StationRestore r = Station::Restore(on.S, station, Folder(scratch), reviewed);
  ASSERT_FALSE(r.Refused) << r.Message;
  EXPECT_TRUE(r.Devices[0].Confirmed);
  EXPECT_FALSE(r.Devices[1].Confirmed);
  // A device left alone has nothing written, so it must not be reported as partly restored, though
  // it is not confirmed either.
  EXPECT_FALSE(r.Devices[1].Partial());
  EXPECT_EQ(cp1251::ToUtf8(r.Devices[1].Message),
            "Устройство изменилось после просмотра изменений: ничего не записано");
  // Address 2 is the first device's side 2, taken back from 0 to 1. Nothing goes to 3 or 4, where
  // the second device answers.
  EXPECT_EQ(Writes(Requests(line, mark)), (std::vector<std::string>{"2 O@1"}));
}

// Restored through the write's plan: a side switched on takes its values after its mode, one
// switched off takes none, and nothing else goes out.
TEST(Station, restore_keepsTheDevicesRules_sideBySide) {
  std::string config = LineConfig();
  const std::string on = R"("address": 1, "mode": 1)";
  // The text searched for includes the comma after the address, so it matches address 1 and not 10
  // to 16. Device 0 starts with side 1 switched off.
  config.replace(config.find(on), on.size(), R"("address": 1, "mode": 0)");
  InProcessLine line({}, config);
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation at(line);
  ScratchFolder scratch;
  StationFile station = EightDevices();
  station.Devices.resize(1);
  const std::filesystem::path folder = scratch.Path() / "backup";
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the compare opens it. Side 2 is off in this backup and has a text in place of a value.
  std::ofstream(folder / Path(BackupFileName(station.Devices[0])), std::ios::binary)
      << R"({"id": 20000, "hoses": [
             {"addr": 1, "mode": 1, "params": [{"code": 64, "value": "1"}]},
             {"addr": 2, "mode": 0, "params": [{"code": 64, "text": "недоступно"}]}]})";
  const StationDiff diff = Station::Diff(at.S, station, Folder(scratch));
  ASSERT_FALSE(diff.Refused) << diff.Message;
  const WritePlan& plan = diff.Devices.at(0).Plan;
  // Each side gives two cells, its mode and then its value: cells 0 and 1 for side 1, cells 2 and
  // 3 for side 2.
  ASSERT_EQ(plan.Cells.size(), 4u);
  EXPECT_EQ(plan.Cells[1].Needs, (std::vector<std::size_t>{0}));  // side 1's value after its mode
  EXPECT_FALSE(plan.Cells[3].Writable);                           // side 2 goes off

  const std::string journal = Utf8(scratch.Path() / "journal");
  // Set only after the compare, so the journal holds what the restore did and nothing earlier.
  at.S.SetJournalFolder(journal);
  const std::size_t mark = line.Trace().size();
  const StationRestore r = Station::Restore(at.S, station, Folder(scratch), {});
  ASSERT_FALSE(r.Refused) << r.Message;
  EXPECT_TRUE(r.Devices.at(0).Confirmed) << cp1251::ToUtf8(r.Devices[0].Write.Message);
  // Side 1 is switched on with O21 and then gets its value. Side 2 is switched off with O20, and
  // its value is left out because the plan marks that cell as not writable.
  EXPECT_EQ(Writes(Requests(line, mark)), (std::vector<std::string>{"1 O21", "1 O@1", "2 O20"}));
  // Journaled as every write is: the read it began with, then the write over what that found.
  JournalLoad load;
  ASSERT_EQ(Journal(journal).Load(IdOf(0), at.S.Params(), load), "");
  // Entries come newest first: the write is entry 0 although the read came before it. Its three
  // written cells are the three requests above.
  ASSERT_EQ(load.Entries.size(), 2u);
  EXPECT_EQ(load.Entries[0].Record.Action, JournalAction::Write);
  EXPECT_EQ(load.Entries[0].Record.Written.size(), 3u);
  EXPECT_EQ(load.Entries[1].Record.Action, JournalAction::Read);
}

// Addresses that move along a chain: a device whose new address another still holds goes once
// that one has moved away, whatever the file's order.
TEST(Station, restore_movesAnAddressOnlyOnceItsHolderHasMovedAway) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  StationFile station = EightDevices();
  station.Devices.resize(2);
  const std::filesystem::path folder = scratch.Path() / "backup";
  std::filesystem::create_directories(folder);
  // ТРК 1's side 1 takes 3, which ТРК 2's side 1 holds until it takes 17.
  std::ofstream(folder / Path(BackupFileName(station.Devices[0])), std::ios::binary)
      << R"({"hoses": [{"addr": 3, "mode": 1}, {"addr": 2, "mode": 1}]})";
  // Neither backup lists any parameters, so only addresses and modes can differ. Address 17 is
  // free because the eight devices end at 16.
  std::ofstream(folder / Path(BackupFileName(station.Devices[1])), std::ios::binary)
      << R"({"hoses": [{"addr": 17, "mode": 1}, {"addr": 4, "mode": 1}]})";
  const std::size_t mark = line.Trace().size();
  const StationRestore r = Station::Restore(on.S, station, Folder(scratch), {});
  ASSERT_FALSE(r.Refused) << r.Message;
  EXPECT_TRUE(r.Devices[0].Confirmed);
  EXPECT_TRUE(r.Devices[1].Confirmed);
  // The second device (20010) moves to 17 first, and only then does the first (20000) take 3. In
  // the file's order both would have answered at 3 for a time.
  EXPECT_EQ(Writes(Requests(line, mark)), (std::vector<std::string>{"0 ]20010017", "0 ]20000003"}));
}

TEST(Station, silentDevice_isReportedAsSuch_andTheOthersAreStillDone) {
  InProcessLine line(emu::Faults{.SilentIds = {IdOf(3)}}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  const StationFile station = EightDevices();
  const std::filesystem::path silentFile =
      scratch.Path() / "backup" / Path(BackupFileName(station.Devices[3]));
  std::filesystem::create_directories(silentFile.parent_path());
  // Puts an earlier backup in place of the silent device's file, so the test can tell a kept file
  // from one that was overwritten.
  std::ofstream(silentFile) << "the old backup";

  const StationBackup backup =
      Station::Backup(on.S, station, Folder(scratch), "station.json", std::string());
  ASSERT_FALSE(backup.Refused) << backup.Message;
  for (std::size_t d = 0; d < kDevices; ++d) {
    EXPECT_EQ(backup.Devices[d].Ok(), d != 3) << d;
    // The path is reported for the silent device as well, and its file exists only because the
    // earlier one was put there.
    EXPECT_TRUE(std::filesystem::exists(Path(backup.Devices[d].File))) << d;
  }
  EXPECT_EQ(backup.Devices[3].Code, ResultCode::NoAnswer);
  EXPECT_EQ(cp1251::ToUtf8(backup.Devices[3].Message), "Устройство не отвечает");
  // A device that could not be read must not cost the operator the last backup of it.
  EXPECT_EQ(FileText(silentFile), "the old backup");
  EXPECT_EQ(on.Opens, 1);
}

TEST(Station, restore_thatWouldPutTwoSidesOnOneAddress_isRefusedWithNothingSent) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  const StationFile station = EightDevices();
  ASSERT_FALSE(
      Station::Backup(on.S, station, Folder(scratch), "station.json", std::string()).Refused);
  // Device 2's backup moved by hand onto device 1's side 2.
  const std::filesystem::path file =
      scratch.Path() / "backup" / Path(BackupFileName(station.Devices[1]));
  std::string text = FileText(file);
  // The text replaced and its replacement are both 9 characters long, so the rest of the file
  // keeps its place. The first match is side 1, moved from 3 to 2.
  text.replace(text.find("\"addr\": 3"), 9, "\"addr\": 2");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  const std::size_t mark = line.Trace().size();
  // The backup above opened the port once, so the count starts again for the restore.
  on.Opens = 0;
  const StationRestore r = Station::Restore(on.S, station, Folder(scratch), {});
  EXPECT_TRUE(r.Refused);
  EXPECT_FALSE(r.PortFailed);
  // This message is already UTF-8 and is compared directly, unlike a single device's message,
  // which needs converting from Windows-1251. The reason comes first, then a line for the clash.
  EXPECT_EQ(r.Message,
            "Восстановление отменено: после него несколько рукавов отвечали бы на один сетевой "
            "адрес\nСетевой адрес 2 у нескольких рукавов: \"ТРК 1\" рукав 2, \"ТРК 2\" рукав 1");
  ASSERT_EQ(r.Clashes.size(), 1u);
  EXPECT_TRUE(r.Devices.empty());
  EXPECT_EQ(on.Opens, 0);
  EXPECT_EQ(line.Trace().size(), mark);
  // The view's compare before its review refuses them alike.
  const StationDiff review = Station::DiffForRestore(on.S, station, Folder(scratch));
  EXPECT_TRUE(review.Refused);
  EXPECT_EQ(review.Message, r.Message);
  EXPECT_EQ(line.Trace().size(), mark);

  // A backup missing, or one a write would refuse, likewise.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << R"({"hoses": [{"addr": 3, "mode": 2}, {"addr": 4, "mode": 1}]})";
  // A backup is held to the same rules as a write. Mode 2 is a state the device reports, not one
  // that can be set, and the message names the device's label and the field in its file.
  const StationRestore error = Station::Restore(on.S, station, Folder(scratch), {});
  EXPECT_EQ(error.Message,
            "Резервная копия устройства \"ТРК 2\": hoses[0].mode: Устройство сообщает о состоянии "
            "ошибки рукава 1: выберите режим работы рукава");
  std::filesystem::remove(file);
  const StationDiff missing = Station::Diff(on.S, station, Folder(scratch));
  EXPECT_TRUE(missing.Refused);
  // Finding the text at position 0 means that the message begins with it. What follows the prefix
  // is not compared.
  EXPECT_EQ(
      missing.Message.rfind("Резервная копия устройства \"ТРК 2\": Не удается открыть файл ", 0),
      0u)
      << missing.Message;
  // None of the refusals needs the line: the backups are checked before the port is opened, so the
  // count is still zero.
  EXPECT_EQ(on.Opens, 0);
  EXPECT_EQ(line.Trace().size(), mark);
}

// A device on the line the station file does not name still holds its address: a restore that
// would move a side onto it finds it there and writes nothing to that device.
TEST(Station, restore_ontoAnAddressADeviceOutsideTheStationAnswers_writesNothingThere) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  StationFile station = EightDevices();
  station.Devices.resize(2);
  ASSERT_FALSE(
      Station::Backup(on.S, station, Folder(scratch), "station.json", std::string()).Refused);
  // ТРК 1's side 1 moved by hand onto 5, where ТРК 3 (not in this file) answers.
  const std::filesystem::path file =
      scratch.Path() / "backup" / Path(BackupFileName(station.Devices[0]));
  std::string text = FileText(file);
  // The first match is side 1 of device 0. Its side 2 stays at 2, so within the two backups no
  // address is shared.
  text.replace(text.find("\"addr\": 1"), 9, "\"addr\": 5");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  const std::size_t mark = line.Trace().size();
  const StationRestore r = Station::Restore(on.S, station, Folder(scratch), {});
  // The check made beforehand sees only the station's own devices, so it lets this through. The
  // holder of address 5 is found once the restore is under way, and the result is a failure of one
  // device, not of the station.
  ASSERT_FALSE(r.Refused) << r.Message;
  const DeviceRestore& first = r.Devices.at(0);
  EXPECT_FALSE(first.Confirmed);
  EXPECT_EQ(first.Write.Code, ResultCode::AddressTaken);
  EXPECT_FALSE(first.Partial());
  // The other device matched its backup already, and the trouble with the first does not stop it
  // from being confirmed.
  EXPECT_TRUE(r.Devices.at(1).Confirmed);
  EXPECT_EQ(Writes(Requests(line, mark)), std::vector<std::string>());
}

// A replaced unit answers to another ID: the station file names it, and it takes its
// predecessor's backup, found under the label and the old ID.
TEST(Station, restore_writesTheBackupUnderTheStationsId) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  StationFile station = EightDevices();
  station.Devices.resize(1);
  ASSERT_FALSE(
      Station::Backup(on.S, station, Folder(scratch), "station.json", std::string()).Refused);
  const std::filesystem::path folder = scratch.Path() / "backup";
  // The unit taken away: its addresses are free for the one that replaces it.
  DeviceConfig away;
  // Moves the old unit from 1 and 2 to 31 and 32. It stays on the line, and without this its
  // addresses would be taken when the new unit asks for them.
  away.Id = IdOf(0);
  away.Hoses[0] = Hose{31, 1, {}, ""};
  away.Hoses[1] = Hose{32, 1, {}, ""};
  ASSERT_TRUE(on.S.Write(away, false).Ok());
  StationFile replaced = station;
  // Only the ID changes, to 20010. No file is named "ТРК 1 - 20010.json", so the backup has to be
  // found by its label.
  replaced.Devices[0].Id = IdOf(1);
  DeviceConfig other;
  other.Id = IdOf(1);
  // Side 1's value "0" differs from the backup's "2", while side 2's "1" already matches. One
  // value is therefore left to write besides the two addresses.
  other.Hoses[0] = Hose{3, 1, {{64, "0"}}, ""};
  other.Hoses[1] = Hose{4, 1, {{64, "1"}}, ""};
  ASSERT_TRUE(on.S.Write(other, false).Ok());
  const std::size_t mark = line.Trace().size();
  const StationRestore r = Station::Restore(on.S, replaced, Folder(scratch), {});
  ASSERT_FALSE(r.Refused) << r.Message;
  EXPECT_TRUE(r.Devices.at(0).Confirmed);
  EXPECT_EQ(r.Devices.at(0).File, Utf8(folder / Path(BackupFileName(station.Devices[0]))));
  // The backup keeps the ID it was made under. The ID written to is the station file's.
  EXPECT_EQ(r.Devices.at(0).Backup.Id, IdOf(0));
  // The new unit's sides, 20010 and 20011, take addresses 1 and 2. The value then goes to address
  // 1, which works only because the addresses were changed first.
  EXPECT_EQ(Writes(Requests(line, mark)),
            (std::vector<std::string>{"0 ]20010001", "0 ]20011002", "1 O@2"}));

  // Two backups of that label leave no choice to make.
  std::filesystem::copy_file(folder / Path(BackupFileName(station.Devices[0])),
                             folder / Path("ТРК 1 - 5.json"));
  // Neither file has the station's ID 20010 in its name, so nothing ranks one above the other, and
  // the restore is refused instead of picking one.
  EXPECT_TRUE(Station::Restore(on.S, replaced, Folder(scratch), {}).Refused);
}

TEST(Station, check_flagsAnAddressHeldTwice_inTheFileAndOnTheLine_andSidesOffThePlan) {
  // On the line device 2's side 1 answers at 2, where device 1's side 2 does; the file plans it at
  // 3 and gives device 3's side 1 address 4, device 2's side 2.
  std::string config = LineConfig();
  // The first match is device 1's side 1, so on the line it now shares address 2 with device 0's
  // side 2.
  config.replace(config.find(R"("address": 3)"), 12, R"("address": 2)");
  InProcessLine line({}, config);
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  StationFile station = EightDevices();
  station.Devices.resize(3);
  // Device 1's side 2 is planned at 4 too, so the file has a clash that the line does not: there
  // this side still answers at 5.
  station.Devices[2].Addrs[0] = 4;

  const StationCheck r = Station::Check(on.S, station);
  ASSERT_FALSE(r.Refused) << r.Message;
  EXPECT_TRUE(r.Flagged());
  ASSERT_EQ(r.PlanClashes.size(), 1u);
  EXPECT_EQ(r.PlanClashes[0].Addr, 4);
  ASSERT_EQ(r.LineClashes.size(), 1u);
  EXPECT_EQ(cp1251::ToUtf8(ClashText(r.LineClashes[0], station)),
            "Сетевой адрес 2 у нескольких рукавов: \"ТРК 1\" рукав 2, \"ТРК 2\" рукав 1");
  // Device 1 answers at 2 where 3 is planned, and device 2 at 5 where 4 is planned. Addr is the
  // address found, not the one planned.
  ASSERT_EQ(r.OffPlan.size(), 2u);
  EXPECT_EQ(r.OffPlan[0].Device, 1u);
  EXPECT_EQ(r.OffPlan[0].Addr, 2);
  EXPECT_EQ(r.OffPlan[1].Device, 2u);
  EXPECT_EQ(r.OffPlan[1].Addr, 5);
  // A check asks only for addresses, two requests for each of the three devices, and changes
  // nothing.
  EXPECT_EQ(Requests(line),
            (std::vector<std::string>{"0 ]20000000", "0 ]20001000", "0 ]20010000", "0 ]20011000",
                                      "0 ]20020000", "0 ]20021000"}));

  // The plan now agrees with the line for devices 1 and 2, and device 0's side 2 is planned at 9.
  // No address is planned twice, yet the line still has two sides at 2, so line clashes have to
  // come from the answers and not from the plan.
  station.Devices[2].Addrs[0] = 5;
  station.Devices[1].Addrs[0] = 2;
  station.Devices[0].Addrs[1] = 9;
  const StationCheck planned = Station::Check(on.S, station);
  EXPECT_TRUE(planned.PlanClashes.empty());
  EXPECT_EQ(planned.LineClashes.size(), 1u);
}

// A station grown as devices are read: by ID, or the only device on the line asked for its ID.
TEST(Station, add_readsTheDevicesSides_andWritesTheStationFileWithIt) {
  InProcessLine line({}, LineConfig());
  ASSERT_TRUE(line.Running()) << line.Error();
  OnStation on(line);
  ScratchFolder scratch;
  const std::string path = Utf8(scratch.Path() / "station.json");
  StationFile station = EightDevices();
  station.Devices.resize(2);
  // With the ID given, two requests are enough, one for each side's address. The label is passed
  // as UTF-8 and reads back from the file as Windows-1251.
  const StationAdd added = Station::Add(on.S, station, path, "ТРК «3»", IdOf(2));
  ASSERT_TRUE(added.Ok()) << added.Message << added.FileError;
  EXPECT_EQ(Requests(line), (std::vector<std::string>{"0 ]20020000", "0 ]20021000"}));
  StationFile saved;
  ASSERT_EQ(ParseStation(FileText(scratch.Path() / "station.json"), "s", saved), "");
  ASSERT_EQ(saved.Devices.size(), 3u);
  EXPECT_EQ(saved.Devices[2].Label, W("ТРК «3»"));
  // Device 2's sides answer at 5 and 6, and those addresses are what the file records.
  EXPECT_EQ(saved.Devices[2].Addrs, (std::array<std::uint8_t, 2>{5, 6}));
  EXPECT_EQ(added.Station.Devices.size(), 3u);

  // A label the file would refuse sends nothing; a device whose IDs meet another's, or one that
  // does not answer, leaves the file as it was.
  const std::size_t sent = line.Trace().size();
  // The message starts with "label" and no device index, since the label is checked by itself
  // before the device has a place in the station.
  const StationAdd badLabel = Station::Add(on.S, saved, path, "ТРК 3/4", IdOf(3));
  EXPECT_TRUE(badLabel.Refused);
  EXPECT_EQ(badLabel.Message,
            "label: недопустимый символ \"/\" (название входит в имя файла копии)");
  EXPECT_EQ(line.Trace().size(), sent);
  const std::string before = FileText(scratch.Path() / "station.json");
  // The ID is known beforehand and already in the station, so the clash is found without asking
  // the line. The message speaks of devices[3], the place the new device would have taken.
  const StationAdd twice = Station::Add(on.S, saved, path, "Снова", IdOf(2));
  EXPECT_TRUE(twice.Refused);
  EXPECT_EQ(line.Trace().size(), sent);
  EXPECT_EQ(twice.Message,
            "devices[3].id: ID-номера рукавов (20020, 20021) пересекаются с ID-номерами устройства "
            "\"ТРК «3»\" (20020, 20021)");
  on.S.GetChannel().SetTimeout(50);
  // No device on the line has ID 99990. The failure is one of the line, reported through
  // Line.Code, and the file must come through it unchanged.
  const StationAdd silent = Station::Add(on.S, saved, path, "Нет", 99990);
  EXPECT_EQ(silent.Line.Code, ResultCode::NoAnswer);
  EXPECT_EQ(FileText(scratch.Path() / "station.json"), before);

  InProcessLine one;
  OnStation single(one);
  // An ID of 0 means that the device is to be asked for its own, which is the first request in the
  // trace below.
  const StationAdd asked = Station::Add(single.S, StationFile{}, path, "Первая", 0);
  ASSERT_TRUE(asked.Ok()) << asked.FileError;
  EXPECT_EQ(asked.Device.Id, 12345u);
  // The ID is asked for first. The last two requests ask for the addresses of the two sides, 12345
  // and 12345 + 1.
  EXPECT_EQ(Requests(one), (std::vector<std::string>{"0 W1?", "0 ]12345000", "1 NC", "0 ]12345000",
                                                     "0 ]12346000"}));
  ASSERT_EQ(ParseStation(FileText(scratch.Path() / "station.json"), "s", saved), "");
  // The file held three devices before. Add writes the station it was given plus the new device
  // and does not merge with what is on disk, so one is left.
  EXPECT_EQ(saved.Devices.size(), 1u);
  // The same device again, its ID known only once asked: the file stays as it was.
  const StationAdd same = Station::Add(single.S, asked.Station, path, "Вторая", 0);
  // Here the clash shows only after the device has given its ID, so it is reported as a broken
  // rule with a file error, not as a refusal made before sending.
  EXPECT_TRUE(same.RuleBroken);
  EXPECT_EQ(same.FileError.rfind("devices[1].id: ID-номера рукавов (12345, 12346) пересекаются", 0),
            0u)
      << same.FileError;
  ASSERT_EQ(ParseStation(FileText(scratch.Path() / "station.json"), "s", saved), "");
  EXPECT_EQ(saved.Devices.size(), 1u);
}

TEST(Station, portThatDoesNotOpen_refusesTheStation_andAFolderThatCannotBeMadeSendsNothing) {
  InProcessLine line({}, LineConfig());
  OnStation on(line);
  on.S.GetChannel().SetPortName("no-such-line");
  const StationRead r = Station::Read(on.S, EightDevices(), std::string());
  // Refused says that nothing was done for the station, and PortFailed gives the cause. The folder
  // case below is refused too, but with PortFailed false.
  EXPECT_TRUE(r.Refused);
  EXPECT_TRUE(r.PortFailed);
  EXPECT_TRUE(r.Devices.empty());

  on.S.GetChannel().SetPortName(line.Name());
  ScratchFolder scratch;
  // An ordinary file stands where the backup's path needs a folder, so "file/b" cannot be created.
  std::ofstream(scratch.Path() / "file") << "x";
  const StationBackup b = Station::Backup(on.S, EightDevices(), Utf8(scratch.Path() / "file" / "b"),
                                          "station.json", std::string());
  EXPECT_TRUE(b.Refused);
  EXPECT_FALSE(b.PortFailed);
  EXPECT_EQ(b.Message.rfind("Не удается создать папку ", 0), 0u) << b.Message;
  // Covers both halves of the test: neither the wrong port name nor the impossible folder let a
  // request reach the devices.
  EXPECT_TRUE(line.Trace().empty());
}
