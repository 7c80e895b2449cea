// A station's devices on one line: read, backed up, compared, restored and checked, each in turn.
#include "session/Station.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/AtomicFile.h"
#include "common/Cp1251.h"
#include "common/SystemError.h"
#include "common/TextUtils.h"
#include "common/Utf8.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "model/WritePlan.h"
#include "session/ConfigInput.h"

namespace {

// C++20 gives u8string as char8_t, so its bytes are copied one by one into the plain std::string
// that carries UTF-8 everywhere else here.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The session's messages and the device labels are Windows-1251, while a station's refusals and
// file errors are UTF-8: a text passes through U on its way out. A second pass would garble it.
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }
// The other way, for a text of this file put into a CommandResult's Message, which stays
// Windows-1251 like the session's own.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }

// Order counts, and lists of different length are unequal. Both the device's value and the
// backup's are compared, so a cell that still differs but now shows another value is a change too.
bool SameCells(const std::vector<CellDiff>& a, const std::vector<CellDiff>& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const CellDiff& x, const CellDiff& y) {
        return x.Index == y.Index && x.Hose == y.Hose && x.Shown == y.Shown && x.Other == y.Other;
      });
}

// The message must be UTF-8 already; nothing is converted here.
void Refuse(StationRefusal& refusal, std::string message) {
  refusal.Refused = true;
  refusal.Message = std::move(message);
}

// The station's run on one opening of the port; refused when it does not open.
bool OpenLine(Session& session, int planned, StationRefusal& refusal) {
  // Planned must count the exchanges of the operations that follow, as the progress runs on across
  // the whole batch.
  const CommandResult opened = session.BeginBatch(planned);
  if (opened.Ok()) return true;
  Refuse(refusal, U(opened.Message));
  refusal.PortFailed = true;
  refusal.Hint = opened.Hint;
  return false;
}

// Closes the batch on every way out of the scope. It is declared only after OpenLine returned
// true, so a port that did not open gets no EndBatch.
struct BatchEnd {
  Session& Owner;
  ~BatchEnd() { Owner.EndBatch(); }
};

std::string DevicePrefix(const StationDevice& device) {
  return "Резервная копия устройства \"" + U(device.Label) + "\": ";
}

// A device's backup: the file of its label and ID; failing that, for a replaced unit that answers
// to another ID, the one file of its label and some other ID.
std::string FindBackup(const std::string& folder, const StationDevice& device) {
  const std::string path = Station::BackupPath(folder, device);
  std::error_code error;
  // The exact name wins, so the folder is searched only when that file is missing.
  if (std::filesystem::exists(utf8::ToPath(path), error)) return path;
  const std::string head = U(device.Label) + " - ";
  std::vector<std::string> found;
  // Stepped with an error code: a folder that fails midway ends the search, it throws nothing.
  for (std::filesystem::directory_iterator it(utf8::ToPath(folder), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = Utf8(it->path().filename());
    // The 5 is the length of ".json". A name must be longer than head and extension together, so
    // at least one character is left for the ID. For label "A" the head "A - " takes 4 bytes: "A -
    // .json" (9) is passed over, "A - 7.json" (10) goes on.
    if (name.size() <= head.size() + 5 || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - 5, 5, ".json") != 0)
      continue;
    const std::string id = name.substr(head.size(), name.size() - head.size() - 5);
    // Only digits make an ID. Without this, label "A" would also take "A - B - 7.json", the backup
    // of a device labelled "A - B", since the rest there is "B - 7".
    if (id.find_first_not_of("0123456789") == std::string::npos) found.push_back(Utf8(it->path()));
  }
  // With several candidates none is picked, as nothing tells which one is the replaced unit's. The
  // expected path is returned then, and also when there is none, so that the caller finds it
  // missing and can name it.
  return found.size() == 1 ? found.front() : path;
}

BackupCompare CompareWithBackup(const Session& session, const std::string& folder,
                                const StationDevice& device, const ReadResult& read) {
  BackupCompare compare;
  const std::string path = FindBackup(folder, device);
  std::error_code error;
  // A device that was not read, or one without a backup, leaves Found false. That is no error: a
  // plain read may well come before the first backup.
  if (!read.Ok() || !std::filesystem::exists(utf8::ToPath(path), error)) return compare;
  compare.Found = true;
  const ConfigInput input = LoadConfigInput(path, session.Params());
  // A backup that exists but cannot be used has Found true and Error set, so it is not taken for
  // one without differences.
  if (!input.Ok()) {
    compare.Error = input.Error;
    return compare;
  }
  // The callback supplies the device's side of each cell from the read just made, so the
  // comparison sends nothing on the line.
  compare.Diffs = CompareWithFile(input.Config, session.Params(), [&](int index, int hose) {
    return CellText(session.Params(), read.Config.Hoses.at(static_cast<std::size_t>(hose)), index);
  });
  return compare;
}

// Every device's backup from folder, checked as a configuration file; the first fault refuses all.
bool LoadBackups(const Session& session, const StationFile& station, const std::string& folder,
                 std::vector<DeviceDiff>& backups, StationRefusal& refusal) {
  // Exactly one entry is added per device, in the station's order. The callers rely on it:
  // backups[d] belongs to station.Devices[d].
  for (const StationDevice& device : station.Devices) {
    DeviceDiff backup;
    backup.File = FindBackup(folder, device);
    const ConfigInput input = LoadConfigInput(backup.File, session.Params());
    if (!input.Ok()) {
      Refuse(refusal, DevicePrefix(device) + input.Error);
      return false;
    }
    backup.Backup = input.Config;
    backups.push_back(std::move(backup));
  }
  return true;
}

// The values a restore writes to device: the backup's settings under the station's ID, so that a
// replaced unit takes its predecessor's.
DeviceConfig RestoreValues(const StationDevice& device, const ConfigFile& backup) {
  DeviceConfig values;
  values.Id = device.Id;
  ApplyConfig(backup, values);
  return values;
}

// The cells of diffs: which 0 all of them, 1 the addresses, 2 the rest.
std::vector<CellWrite> CellsOf(const std::vector<CellDiff>& diffs, int which) {
  std::vector<CellWrite> cells;
  // For 1 a cell is kept when it is an address, for 2 when it is not, so the two together give
  // every cell of 0 once, each in the order of diffs.
  for (const CellDiff& d : diffs)
    if (which == 0 || (d.Index == kAddrRow) == (which == 1))
      cells.push_back(CellWrite{d.Index, d.Hose});
  return cells;
}

// The plan of restoring the cells of d.Diffs that which names over before, the device as it
// stands.
WritePlan RestorePlan(const Session& session, const StationDevice& device, const DeviceDiff& d,
                      const std::array<Hose, 2>& before, int which) {
  const DeviceConfig values = RestoreValues(device, d.Backup);
  // The ID is the station's, not the one in the backup, and before decides which addresses the
  // plan starts from. Phase two passes addresses already changed.
  return PlanWrite(session.Params(), device.Id, before, values.Hoses, CellsOf(d.Diffs, which));
}

// False for an empty plan too, so the callers need no separate check for nothing to do.
bool AnyWritable(const WritePlan& plan) {
  return std::any_of(plan.Cells.begin(), plan.Cells.end(),
                     [](const PlannedCell& c) { return c.Writable; });
}

// Every row of plan a write can send, read back.
WriteResult WritePhase(Session& session, const WritePlan& plan) {
  const std::vector<bool> chosen = WritableRows(plan);
  // The batch was opened with the comparing reads alone counted, because what must be written is
  // known only after them. The write's exchanges are added before it starts, so that the progress
  // does not run past its plan.
  session.PlanMore(session.WritePlannedExchanges(plan, chosen, true));
  return session.WritePlanned(plan, chosen, true);
}

// The second part of a write after the first: its account follows, its outcome stands.
void Continue(WriteResult& first, WriteResult then) {
  then.Account.insert(then.Account.begin(), first.Account.begin(), first.Account.end());
  first = std::move(then);
}

// The addresses the backups would give the station's sides.
std::vector<SideAddress> RestoredAddresses(const std::vector<DeviceDiff>& backups) {
  // Device here is the index into backups, which is the index into station.Devices as well;
  // ClashText needs that to name the device.
  std::vector<SideAddress> sides;
  for (std::size_t d = 0; d < backups.size(); ++d)
    for (int h = 0; h < 2; ++h)
      sides.push_back(SideAddress{d, h, backups[d].Backup.Hoses[static_cast<std::size_t>(h)].Addr});
  return sides;
}

// Restore's checks before anything goes out: each backup writable, the addresses without a clash.
bool CheckRestore(const Session& session, const StationFile& station,
                  const std::vector<DeviceDiff>& backups, StationRestore& r) {
  for (std::size_t d = 0; d < backups.size(); ++d) {
    if (const std::string error = CheckWritable(backups[d].Backup, session.Params());
        !error.empty()) {
      Refuse(r, DevicePrefix(station.Devices[d]) + U(error));
      return false;
    }
  }
  // The clashes are looked for across the whole station, not per device, since all its devices
  // share one line.
  r.Clashes = FindClashes(RestoredAddresses(backups));
  if (r.Clashes.empty()) return true;
  std::string message =
      "Восстановление отменено: после него несколько рукавов отвечали бы на "
      "один сетевой адрес";
  for (const AddressClash& clash : r.Clashes) message += "\n" + U(ClashText(clash, station));
  Refuse(r, message);
  return false;
}

// The order in which the devices read take their new addresses: one whose new address another
// device still holds goes once that one has moved away, so that a write that asks its new address
// first finds it free; devices that wait on each other in a ring go last, in the file's order.
std::vector<std::size_t> AddressOrder(const std::vector<DeviceRestore>& devices) {
  using Pair = std::array<std::uint8_t, 2>;
  // A device that was not read keeps {0, 0}: it holds no address as far as the ordering knows, and
  // blocks nobody.
  std::vector<Pair> now(devices.size(), Pair{});  // {0, 0}: not known
  std::vector<Pair> to(devices.size(), Pair{});   // 0: that side stays
  std::vector<std::size_t> waiting;
  for (std::size_t d = 0; d < devices.size(); ++d) {
    if (!devices[d].Ok()) continue;
    for (std::size_t h = 0; h < 2; ++h) now[d][h] = devices[d].Config.Hoses[h].Addr;
    for (const CellDiff& diff : devices[d].Diffs)
      if (diff.Index == kAddrRow)
        to[d][static_cast<std::size_t>(diff.Hose)] =
            devices[d].Backup.Hoses[static_cast<std::size_t>(diff.Hose)].Addr;
    // Only devices that change an address are ordered; those with other differences alone have no
    // part in phase one.
    if (to[d][0] != 0 || to[d][1] != 0) waiting.push_back(d);
  }
  // A device's own sides do not count, so one that swaps its two addresses is not held up by
  // itself. Address 0 marks a side that stays and is never held.
  const auto heldByOther = [&](std::size_t d, std::uint8_t addr) {
    for (std::size_t e = 0; e < now.size(); ++e)
      if (e != d && addr != 0 && (now[e][0] == addr || now[e][1] == addr)) return true;
    return false;
  };
  std::vector<std::size_t> order;
  // Passes repeat while one of them moved something, and each such pass shortens waiting, so the
  // loop ends. Say device 0 goes from 1, 2 to 3, 4 and device 1 from 3, 4 to 5, 6. In the first
  // pass device 0 waits, as device 1 holds 3, and device 1 goes. In the second, 3 and 4 are free
  // and device 0 goes: the order is 1, 0.
  for (bool moved = true; moved && !waiting.empty();) {
    moved = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      const std::size_t d = *it;
      if (heldByOther(d, to[d][0]) || heldByOther(d, to[d][1])) {
        ++it;
        continue;
      }
      // The move is noted at once, so that devices later in the same pass already see the old
      // addresses free and the new ones taken.
      for (std::size_t h = 0; h < 2; ++h)
        if (to[d][h] != 0) now[d][h] = to[d][h];
      order.push_back(d);
      it = waiting.erase(it);
      moved = true;
    }
  }
  // What is left waits in a ring, or behind one: with device 0 going from 1 to 3 and device 1 from
  // 3 to 1, neither can be first. They are still listed, so each gets its attempt and its own
  // outcome.
  order.insert(order.end(), waiting.begin(), waiting.end());
  return order;
}

// Phase one of a restore: the addresses that differ, by ID; true when any went out.
bool RestoreAddresses(Session& session, const StationDevice& device, DeviceRestore& r) {
  // Planned against the addresses just read, which the device still answers to.
  const WritePlan plan = RestorePlan(session, device, r, r.Config.Hoses, 1);
  if (!AnyWritable(plan)) return false;
  // True is returned even when this write failed. RestoreRest needs to know that it was tried, and
  // finds the outcome in r.Write.
  r.Write = WritePhase(session, plan);
  return true;
}

// Phase two: the rest, to the addresses the device answers to after phase one.
void RestoreRest(Session& session, const StationDevice& device, bool addressed, DeviceRestore& r) {
  std::array<Hose, 2> now = r.Config.Hoses;
  // Only an acknowledged address counts as moved. If side 0 was read at 1 and acknowledged 3,
  // phase two plans for it at 3; writing to 1 would find nobody there. When phase one was not run,
  // the account is empty and the addresses stay as read.
  for (const CellWrite& cell : r.Write.Account)
    if (cell.Index == kAddrRow && cell.State == WriteState::Acknowledged)
      now[static_cast<std::size_t>(cell.Hose)].Addr =
          r.Backup.Hoses[static_cast<std::size_t>(cell.Hose)].Addr;
  const WritePlan plan = RestorePlan(session, device, r, now, 2);
  if (addressed && !r.Write.Ok()) {
    // The addresses failed: nothing more goes to this device.
    for (const PlannedCell& cell : plan.Cells)
      if (cell.Writable) r.Write.Account.push_back(CellWrite{cell.Index, cell.Hose});
    return;
  }
  // With no write tried and differences left, r.Write would hold no reason for the device staying
  // unrestored, so the note of the first cell serves as one. An empty plan leaves it as it is.
  if (!AnyWritable(plan)) {
    if (!addressed && !plan.Cells.empty()) {
      r.Write.Code = ResultCode::Undefined;
      r.Write.Message = W("отличие не записывается: ") + ReviewNote(plan.Cells.front());
    }
    return;
  }
  // The session plans and counts this as a write of its own, with its own read-back.
  WriteResult rest = WritePhase(session, plan);
  if (addressed)
    Continue(r.Write, std::move(rest));
  else
    r.Write = std::move(rest);
}

}  // namespace

// A cell sent but not acknowledged counts as well, since the device may have taken it. The account
// spans both phases, so addresses that went out before a failed second phase make the restore
// partial.
bool DeviceRestore::Partial() const {
  if (Write.Written) return false;
  for (const CellWrite& cell : Write.Account)
    if (cell.State != WriteState::NotSent) return true;
  return false;
}

StationInput Station::Load(const std::string& from, const std::atomic<int>* stop, int wakeFd) {
  StationInput input;
  const ConfigInput read = ReadConfigInput(from, stop, wakeFd);
  input.Stopped = read.Stopped;
  input.Error = read.Error;
  if (!read.Ok()) return input;
  // As with configuration files, the name goes in afterwards, as it was given.
  static const std::string kNameMark = "\x1A";
  // The parser's message is Windows-1251 and goes through U, which would garble a UTF-8 file name
  // inside it. The one-byte mark passes unchanged and is exchanged for the name afterwards.
  input.Error = U(ParseStation(read.Text, kNameMark, input.Station));
  // The search takes in the quotes around the mark, and the replacement covers all three
  // characters, as QuotedName brings the name in its own form.
  if (const std::size_t at = input.Error.find("\"" + kNameMark + "\""); at != std::string::npos)
    input.Error.replace(at, kNameMark.size() + 2, QuotedName(from));
  // Whatever was parsed before the fault is dropped, so a failed load never hands on half a
  // station.
  if (!input.Error.empty()) input.Station = StationFile{};
  return input;
}

std::string Station::FolderOf(const std::string& stationPath) {
  const std::filesystem::path folder = utf8::ToPath(stationPath).parent_path();
  // A bare "station.json" has no parent; "." then keeps the folder from being "", which Read takes
  // as no folder to compare with.
  return folder.empty() ? std::string(".") : Utf8(folder);
}

// Backup writes to this path and FindBackup looks there first, so both must keep getting it from
// here.
std::string Station::BackupPath(const std::string& folder, const StationDevice& device) {
  return Utf8(utf8::ToPath(folder) / utf8::ToPath(BackupFileName(device)));
}

// Must match the operations Read and Backup run, the version's exchange included; otherwise the
// progress would end early or overrun.
int Station::ReadExchanges(const Session& session, const StationFile& station) {
  int count = 0;
  for (const StationDevice& device : station.Devices)
    count += session.ReadAllWithVersionExchanges(device.Id);
  return count;
}

StationRead Station::Read(Session& session, StationFile station, std::string folder) {
  StationRead r;
  if (!OpenLine(session, ReadExchanges(session, station), r)) return r;
  const BatchEnd end{session};
  // A device that fails does not end the run. After a stop the remaining operations end as
  // Aborted, so each device still has its entry, in the station's order.
  for (const StationDevice& device : station.Devices) {
    r.Devices.push_back(session.ReadAllWithVersion(device.Id));
    if (!folder.empty())
      r.Backups.push_back(CompareWithBackup(session, folder, device, r.Devices.back()));
  }
  return r;
}

StationBackup Station::Backup(Session& session, StationFile station, std::string folder,
                              std::string copyName, std::string source) {
  StationBackup r;
  std::error_code error;
  // The folder and the station's copy come before the port is opened, so a disk that refuses them
  // costs no time on the line. An existing folder is no error.
  std::filesystem::create_directories(utf8::ToPath(folder), error);
  if (error) {
    Refuse(r, "Не удается создать папку " + QuotedName(folder) + ": " +
                  SystemErrorText(error.value()));
    return r;
  }
  r.StationCopy = Utf8(utf8::ToPath(folder) / utf8::ToPath(copyName));
  std::error_code ignored;
  // When the station file already is the copy in that folder, it is not written over itself. If
  // the copy does not exist yet, equivalent reports an error and gives false, and the copy is
  // written.
  const bool same =
      !source.empty() && source != "-" &&
      std::filesystem::equivalent(utf8::ToPath(source), utf8::ToPath(r.StationCopy), ignored);
  std::string failure;
  if (!same && !WriteAtomicFile(r.StationCopy, StationToJson(station), failure)) {
    Refuse(r, "Не удалось сохранить файл станции " + QuotedName(r.StationCopy) + ": " + failure);
    return r;
  }
  if (!OpenLine(session, ReadExchanges(session, station), r)) return r;
  const BatchEnd end{session};
  for (const StationDevice& device : station.Devices) {
    DeviceBackup backup;
    // Only the ReadResult part is assigned; the backup's own fields, File and FileError, are
    // filled below.
    static_cast<ReadResult&>(backup) = session.ReadAllWithVersion(device.Id);
    backup.File = BackupPath(folder, device);
    // A failed read writes nothing, so an earlier backup of the device stays as it was. A file
    // that cannot be saved is noted for this device alone, and the others go on.
    if (backup.Ok() &&
        !WriteAtomicFile(backup.File, ConfigToJson(ConfigOf(backup.Config), session.Params()),
                         failure))
      backup.FileError = "Не удалось сохранить " + QuotedName(backup.File) + ": " + failure;
    r.Devices.push_back(std::move(backup));
  }
  return r;
}

// Counts reads without the version, as Compare makes them; ReadExchanges would plan one exchange
// too many for a device named by its ID.
int Station::DiffExchanges(const Session& session, const StationFile& station) {
  int count = 0;
  for (const StationDevice& device : station.Devices) count += session.ReadAllExchanges(device.Id);
  return count;
}

namespace {

// Each device read and compared with its backup, on one opening of the port.
StationDiff CompareAll(Session& session, const StationFile& station,
                       std::vector<DeviceDiff> backups, StationDiff r) {
  if (!OpenLine(session, Station::DiffExchanges(session, station), r)) return r;
  const BatchEnd end{session};
  for (std::size_t d = 0; d < station.Devices.size(); ++d) {
    DeviceDiff diff = std::move(backups[d]);
    // Assigning the CompareResult part alone keeps File and Backup, moved in just before, which
    // the plan below needs.
    static_cast<CompareResult&>(diff) = session.Compare(station.Devices[d].Id, diff.Backup);
    // The plan shows addresses and the rest together, though Restore sends them in two phases.
    // Without a good read there is nothing to plan over.
    if (diff.Ok()) diff.Plan = RestorePlan(session, station.Devices[d], diff, diff.Config.Hoses, 0);
    r.Devices.push_back(std::move(diff));
  }
  return r;
}

}  // namespace

StationDiff Station::Diff(Session& session, StationFile station, std::string folder) {
  StationDiff r;
  std::vector<DeviceDiff> backups;
  // All backups are loaded before the port is opened: one bad file refuses the whole run with
  // nothing asked on the line.
  if (!LoadBackups(session, station, folder, backups, r)) return r;
  return CompareAll(session, station, std::move(backups), std::move(r));
}

StationDiff Station::DiffForRestore(Session& session, StationFile station, std::string folder) {
  StationDiff r;
  std::vector<DeviceDiff> backups;
  if (!LoadBackups(session, station, folder, backups, r)) return r;
  // Makes the same checks as Restore, so that nobody reviews changes Restore would then refuse.
  // Only the refusal is carried over; the clashes are already spelled out in its message.
  StationRestore refused;
  if (!CheckRestore(session, station, backups, refused)) {
    static_cast<StationRefusal&>(r) = std::move(refused);
    return r;
  }
  return CompareAll(session, station, std::move(backups), std::move(r));
}

StationRestore Station::Restore(Session& session, StationFile station, std::string folder,
                                std::vector<std::vector<CellDiff>> reviewed) {
  StationRestore r;
  std::vector<DeviceDiff> backups;
  if (!LoadBackups(session, station, folder, backups, r) ||
      !CheckRestore(session, station, backups, r))
    return r;
  // Plans the comparing reads only; WritePhase adds each write when it comes.
  if (!OpenLine(session, DiffExchanges(session, station), r)) return r;
  const BatchEnd end{session};
  // Every device is read before the first write, because the order of the address changes depends
  // on the addresses all of them hold now.
  for (std::size_t d = 0; d < station.Devices.size(); ++d) {
    DeviceRestore device;
    static_cast<DeviceDiff&>(device) = std::move(backups[d]);
    static_cast<CompareResult&>(device) = session.Compare(station.Devices[d].Id, device.Backup);
    // The device must differ exactly as it did when the operator agreed. A mismatch makes its Code
    // not Ok, which keeps it out of both phases while the others are still restored. A device
    // beyond the end of reviewed, or any device when the list is empty, is not checked.
    if (device.Ok() && d < reviewed.size() && !SameCells(device.Diffs, reviewed[d])) {
      device.Code = ResultCode::Undefined;
      device.Message = W("Устройство изменилось после просмотра изменений: ничего не записано");
    }
    if (device.Ok())
      device.Plan = RestorePlan(session, station.Devices[d], device, device.Config.Hoses, 0);
    // A device that already matches its backup is confirmed by the read alone, and nothing is
    // written to it.
    device.Confirmed = device.Ok() && device.Diffs.empty();
    r.Devices.push_back(std::move(device));
  }
  // Indexed by device, not by place in the address order, since phase two runs in the file's
  // order.
  std::vector<bool> addressed(r.Devices.size(), false);
  // Phase one runs through all devices before phase two starts, so by then the addresses that
  // could move have done so and the rest is written at the new ones.
  for (std::size_t d : AddressOrder(r.Devices))
    addressed[d] = RestoreAddresses(session, station.Devices[d], r.Devices[d]);
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    DeviceRestore& device = r.Devices[d];
    if (!device.Ok() || device.Confirmed) continue;
    RestoreRest(session, station.Devices[d], addressed[d], device);
    // Code stays Ok when the device did not keep a cell, and the read-back may not have ended, so
    // both are looked at besides it.
    device.Confirmed = device.Write.Ok() && device.Write.Checked && device.Write.Unstored.empty();
  }
  return r;
}

// Returns "" when the file was saved, which Add relies on to tell success.
std::string Station::Save(const std::string& path, const StationFile& station) {
  std::string failure;
  if (WriteAtomicFile(path, StationToJson(station), failure)) return std::string();
  return "Не удалось сохранить файл станции " + QuotedName(path) + ": " + failure;
}

int Station::AddExchanges(std::uint32_t id) {
  return (id == 0 ? Session::ReadIdExchanges() : 0) + Session::ReadSidesExchanges();
}

StationAdd Station::Add(Session& session, StationFile station, std::string path,
                        std::string labelUtf8, std::uint32_t id) {
  StationAdd r;
  // Besides checking the UTF-8 label, this fills r.Device.Label, which the trial below and the new
  // entry use.
  if (const std::string error = CheckStationLabel(labelUtf8, r.Device.Label); !error.empty()) {
    Refuse(r, "label: " + U(error));
    return r;
  }
  if (id != 0) {
    // What the file's rules can judge before the line is asked is judged first.
    StationFile trial = station;
    trial.Devices.push_back(StationDevice{r.Device.Label, id, {1, 2}});
    StationFile ignored;
    // Only the error matters; trial and ignored are dropped and station stays as given. With id 0
    // there is no ID to judge yet, so the rules are applied only after the line has answered.
    if (const std::string error = ParseStation(StationToJson(trial), "", ignored); !error.empty()) {
      Refuse(r, U(error));
      return r;
    }
  }
  if (!OpenLine(session, AddExchanges(id), r)) return r;
  {
    // The scope ends the batch before the file is written, so the port is not held during disk
    // work.
    const BatchEnd end{session};
    // When the line gives no ID, id stays 0, the sides are not asked, and r.Line keeps the failure
    // of the ID. Otherwise the outcome of the sides replaces it.
    if (id == 0) {
      const IdResult asked = session.ReadId();
      r.Line = asked;
      id = asked.Id;
    }
    if (id != 0) {
      const SidesResult sides = session.ReadSides(id);
      r.Line = sides;
      r.Device.Addrs = sides.Addrs;
    }
  }
  // A device whose sides were not read is not added, and the file on disk is left alone.
  if (!r.Line.Ok()) return r;
  r.Device.Id = id;
  station.Devices.push_back(r.Device);
  // The reader's own rules, as a file written by hand meets them.
  StationFile checked;
  // The station goes through its JSON and back, and it is the parsed result that is saved, so the
  // file written is one the reader accepts. RuleBroken tells a broken rule from a file that could
  // not be written.
  if (const std::string error = ParseStation(StationToJson(station), "", checked); !error.empty()) {
    r.FileError = U(error);
    r.RuleBroken = true;
  } else {
    r.FileError = Save(path, checked);
  }
  // Station is filled only once the file is saved, so a caller does not go on with a list the disk
  // lacks. Device keeps what was found either way.
  if (r.FileError.empty()) r.Station = std::move(checked);
  return r;
}

int Station::CheckExchanges(const StationFile& station) {
  return static_cast<int>(station.Devices.size()) * Session::ReadSidesExchanges();
}

StationCheck Station::Check(Session& session, StationFile station) {
  StationCheck r;
  // Worked out from the file alone and before the port is opened, so these clashes are reported
  // even when the port fails.
  r.PlanClashes = PlanClashes(station);
  if (!OpenLine(session, CheckExchanges(station), r)) return r;
  const BatchEnd end{session};
  std::vector<SideAddress> found;
  for (std::size_t d = 0; d < station.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    r.Devices.push_back(session.ReadSides(device.Id));
    // A device that did not answer keeps its entry with the failure but adds no addresses, so
    // LineClashes speaks only of the devices that were read.
    if (!r.Devices.back().Ok()) continue;
    for (std::size_t h = 0; h < 2; ++h) {
      const SideAddress side{d, static_cast<int>(h), r.Devices.back().Addrs[h]};
      found.push_back(side);
      // The address kept is the one the device reported. With 1, 2 in the file and 1, 5 on the
      // line, side 1 is listed with 5.
      if (side.Addr != device.Addrs[h]) r.OffPlan.push_back(side);
    }
  }
  // Searched once all devices are in, as two sides that clash may belong to different devices.
  r.LineClashes = FindClashes(found);
  return r;
}
