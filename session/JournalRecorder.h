// What the session keeps in the device journal: a record of each read in full and each write, made
// from what they came to, and the configuration last known of each device, which is the next
// write's "before". Texts are Windows-1251.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/Journal.h"
#include "model/CellDiff.h"
#include "model/CellWrite.h"
#include "model/Device.h"

// A write as it went: the values given, what the device held before it (none when unknown), what
// became of each cell, and what the read-back found.
struct WriteOutcome {
  DeviceConfig Values;
  std::optional<DeviceConfig> Before;
  std::vector<CellWrite> Account;
  bool Checked = false;
  std::vector<CellDiff> Unstored;
  std::array<Hose, 2> Held;  // Checked: the hoses as written, with what was read back in place
  std::string Failure;       // "" when the write succeeded
};

class JournalRecorder {
 public:
  // params outlives the recorder.
  explicit JournalRecorder(const ParamDescriptors& params);

  // From now on a journal is kept in folder (UTF-8); "" is a folder that was not found, where every
  // record fails with that reason. Until then none is kept.
  void SetFolder(std::string folder);
  // The journal to read; null when none is kept or its folder was not found.
  const Journal* GetJournal() const {
    return FJournal && !FJournal->Folder().empty() ? &*FJournal : nullptr;
  }
  bool Keeping() const { return FJournal.has_value(); }

  // What device id on port holds as far as this session knows: its last read in full with the
  // writes since, while every cell of those is known. None after a write with a cell unconfirmed.
  std::optional<DeviceConfig> Known(std::uint32_t id, const std::string& port) const;

  // Each appends its record (a write only when something went out) and returns "", or the message
  // when the journal does not take it and took the one before (a failure is told once).
  std::string Read(const std::string& port, const DeviceConfig& read);
  // A read in full that is a write's before: known as Read makes it, with no record of its own.
  void Saw(const std::string& port, const DeviceConfig& read) { FKnown[{port, read.Id}] = read; }
  std::string Wrote(const std::string& port, const WriteOutcome& write);

 private:
  std::string Append(const JournalRecord& record);

  const ParamDescriptors& FParams;
  std::optional<Journal> FJournal;
  std::map<std::pair<std::string, std::uint32_t>, DeviceConfig> FKnown;
  bool FFailing = false;  // the last append failed, and said so
};
