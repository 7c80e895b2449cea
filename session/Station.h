// A station's devices on one line, each in turn on one opening of the port: read, backed up into a
// folder, compared with their backups, restored from them, their addresses checked. Each
// operation takes the session and its values and returns what came of every device by value, in
// the station file's order; nothing here prints or shows anything. Device messages are
// Windows-1251 as the session's are; paths and the messages about files are UTF-8, as file names
// may hold any letter.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "model/StationFile.h"
#include "model/WritePlan.h"
#include "session/Session.h"

// A station file read for a front end (UTF-8 path, or "-" for standard input) and checked.
struct StationInput {
  StationFile Station;
  std::string Error;  // "" or the message (UTF-8), naming the file as it was given
  bool Stopped = false;
  bool Ok() const { return Error.empty() && !Stopped; }
};

// Why an operation sent nothing at all (a backup missing or refused, an address clash, a folder
// that cannot be written, the port that did not open); Ok when it went on to the devices.
struct StationRefusal {
  bool Refused = false;
  std::string Message;      // UTF-8
  bool PortFailed = false;  // the port did not open: the line, not a file, is at fault
  std::string Hint;         // the port's: what the operator can do about it (Windows-1251)
};

// A device's last backup beside its read: whether there is one, and where the device differs.
struct BackupCompare {
  bool Found = false;
  std::string Error;  // UTF-8: a backup that is there but cannot be taken
  std::vector<CellDiff> Diffs;
};

struct StationRead : StationRefusal {
  std::vector<ReadResult> Devices;     // one per device once not refused; Config with its version
  std::vector<BackupCompare> Backups;  // read with a folder: one per device read
};

struct DeviceBackup : ReadResult {
  std::string File;       // where its backup goes (UTF-8)
  std::string FileError;  // "" or why it could not be written (UTF-8); the old file stays whole
};

struct StationBackup : StationRefusal {
  std::string StationCopy;  // the station file beside the backups (UTF-8)
  std::vector<DeviceBackup> Devices;
};

// A device as found and the cells its backup holds otherwise (Shown the device's text, Other the
// backup's), as diff lists them; Backup is the file's configuration, Plan the write of its cells
// that differ over the device as found, with the device's rules (once read).
struct DeviceDiff : CompareResult {
  std::string File;
  ConfigFile Backup;
  WritePlan Plan;
};

struct StationDiff : StationRefusal {
  std::vector<DeviceDiff> Devices;
};

// A device restored from its backup: Diffs what it held otherwise when read (nothing is written
// when it held nothing otherwise); Write the cells sent of them, in the order they went out, and
// the read-back's finding.
struct DeviceRestore : DeviceDiff {
  WriteResult Write;
  // The device holds its backup: nothing differed, or every cell was written and the read-back
  // agreed.
  bool Confirmed = false;
  // The write stopped after some of its cells went out (or may have): a device left between its
  // old configuration and its backup.
  bool Partial() const;
};

struct StationRestore : StationRefusal {
  std::vector<AddressClash> Clashes;  // refused for these: the backups' addresses
  std::vector<DeviceRestore> Devices;
};

struct StationCheck : StationRefusal {
  std::vector<AddressClash> PlanClashes;  // in the station file
  std::vector<SidesResult> Devices;       // as the line reports them
  std::vector<AddressClash> LineClashes;  // among the addresses the line reported
  // Sides found at another address than the file plans, Addr the one found.
  std::vector<SideAddress> OffPlan;
  bool Flagged() const { return !PlanClashes.empty() || !LineClashes.empty() || !OffPlan.empty(); }
};

// A device read and added to a station, and the station file written with it.
struct StationAdd : StationRefusal {
  CommandResult Line;       // the device's reads: Ok, or the failure that ended them
  StationDevice Device;     // its label, its ID, its sides' addresses as they answered
  std::string FileError;    // "" or why it was not added: the file's rules, or the file not written
  bool RuleBroken = false;  // FileError is the file's rules' (the device's IDs meet another's)
  StationFile Station;      // with the device, once Ok
  bool Ok() const { return !Refused && Line.Ok() && FileError.empty(); }
};

class Station {
 public:
  // from: a UTF-8 path or "-"; the wait for a FIFO as for configuration files (ConfigInput).
  static StationInput Load(const std::string& from, const std::atomic<int>* stop = nullptr,
                           int wakeFd = -1);
  // The folder of a station file (UTF-8): where its backups go unless another is given.
  static std::string FolderOf(const std::string& stationPath);
  // Where a device's backup lies in folder.
  static std::string BackupPath(const std::string& folder, const StationDevice& device);

  // Every device read in turn, with its version; given a folder, each one read compared with its
  // backup there, where it has one.
  static StationRead Read(Session& session, StationFile station, std::string folder);
  static int ReadExchanges(const Session& session, const StationFile& station);

  // Every device read as Read does, and each one read whole written into folder as its backup,
  // atomically; the station file goes there too, as copyName, unless it is the file it came from
  // (source, "" for none). A device that fails leaves its old backup as it was.
  static StationBackup Backup(Session& session, StationFile station, std::string folder,
                              std::string copyName, std::string source);

  // Every device's backup loaded from folder and checked, then each device read and compared
  // with it. A device's backup is the file of its label and ID; where there is none, the one file
  // of its label and another ID, as a replaced unit answering to a new ID finds its predecessor's.
  static StationDiff Diff(Session& session, StationFile station, std::string folder);
  // Diff before a restore: refused, with nothing sent, where Restore would refuse the backups (one
  // a write would refuse, or addresses that would clash), so that no review offers what cannot go.
  static StationDiff DiffForRestore(Session& session, StationFile station, std::string folder);
  static int DiffExchanges(const Session& session, const StationFile& station);

  // Every backup loaded and checked for a write, and the addresses they would give the station
  // checked for a clash, before anything goes out; then each device read, and the cells that
  // differ from its backup written back and read back, those of its plan a write can send: first
  // every device's addresses (by ID, so that no request meets two sides on one address
  // meanwhile), then the rest.
  // reviewed, when not empty, holds per device the cells the operator saw differ (Diff's): a
  // device that differs otherwise when read is not written ("изменилось").
  static StationRestore Restore(Session& session, StationFile station, std::string folder,
                                std::vector<std::vector<CellDiff>> reviewed);

  // Writes station as the file at path (UTF-8), atomically; "" or why not (UTF-8).
  static std::string Save(const std::string& path, const StationFile& station);

  // Grows station as devices are read: the device with that ID (0: the only one on the line, its
  // ID asked first) is asked for its sides' addresses and added under labelUtf8, and the station
  // file at path written with it. A label or an ID the file would refuse (its IDs meet another's)
  // is refused before anything goes out; an ID asked of the line, once it is known; either way
  // the file is left as it was.
  static StationAdd Add(Session& session, StationFile station, std::string path,
                        std::string labelUtf8, std::uint32_t id);
  static int AddExchanges(std::uint32_t id);

  // The station file's address plan, then each device's sides as the line reports them.
  static StationCheck Check(Session& session, StationFile station);
  static int CheckExchanges(const StationFile& station);
};
