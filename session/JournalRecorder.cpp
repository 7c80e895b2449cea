// The session's records in the device journal, and what it knows each device holds.
#include "session/JournalRecorder.h"

#include <algorithm>

#include "model/ConfigFile.h"
#include "model/EditChecks.h"

namespace {

Hose& HoseOf(DeviceConfig& config, int hose) {
  return config.Hoses.at(static_cast<std::size_t>(hose));
}
const Hose& HoseOf(const DeviceConfig& config, int hose) {
  return config.Hoses.at(static_cast<std::size_t>(hose));
}

// One cell's setting of from into to.
void TakeCell(const Hose& from, int index, Hose& to) {
  if (index == kAddrRow) {
    to.Addr = from.Addr;
  } else if (index == kModeRow) {
    to.Mode = from.Mode;
  } else if (index >= 0 && static_cast<std::size_t>(index) < from.Values.size() &&
             static_cast<std::size_t>(index) < to.Values.size()) {
    to.Values[static_cast<std::size_t>(index)].Value =
        from.Values[static_cast<std::size_t>(index)].Value;
  }
}

// The read-back's finding for a cell the device did not keep; null when it kept it.
const CellDiff* UnstoredOf(const WriteOutcome& w, const CellWrite& cell) {
  const auto found = std::find_if(w.Unstored.begin(), w.Unstored.end(), [&](const CellDiff& d) {
    return d.Index == cell.Index && d.Hose == cell.Hose;
  });
  return found != w.Unstored.end() ? &*found : nullptr;
}

// What the device holds after the write, as far as it is known: before, with each acknowledged
// cell as written, or as read back where the device did not keep it. complete is false when a
// cell is not known: one left unconfirmed, or the values of a hose just switched on (never read).
DeviceConfig AfterWrite(const WriteOutcome& w, bool& complete) {
  DeviceConfig after = *w.Before;
  after.Id = w.Values.Id;
  complete = true;
  for (const CellWrite& cell : w.Account) {
    if (cell.State == WriteState::Unconfirmed) complete = false;
    if (cell.State != WriteState::Acknowledged) continue;
    const bool unstored = w.Checked && UnstoredOf(w, cell) != nullptr;
    const Hose& from =
        unstored ? w.Held.at(static_cast<std::size_t>(cell.Hose)) : HoseOf(w.Values, cell.Hose);
    TakeCell(from, cell.Index, HoseOf(after, cell.Hose));
  }
  for (int h = 0; h < 2; ++h) {
    const Hose& was = HoseOf(*w.Before, h);
    Hose& now = HoseOf(after, h);
    if (now.Mode == 0 && was.Mode != 0) {
      // A hose switched off reports nothing, as a read would show it.
      for (ParamValue& v : now.Values) v.Value = NotAvailableText();
      now.Counter = NotAvailableText();
    } else if (now.Mode != 0 && was.Mode == 0) {
      complete = false;
    }
  }
  return after;
}

JournalRecord WriteRecord(const std::string& port, const WriteOutcome& w,
                          const ParamDescriptors& params) {
  JournalRecord r = NewJournalRecord(
      w.Failure.empty() ? JournalAction::Write : JournalAction::FailedWrite, w.Values.Id, port);
  r.Failure = w.Failure;
  for (const CellWrite& c : w.Account) {
    if (c.State == WriteState::NotSent) continue;
    WrittenCell cell{c.Index, c.Hose, CellText(params, HoseOf(w.Values, c.Hose), c.Index),
                     CellCheck::NotChecked, std::string()};
    if (c.State == WriteState::Unconfirmed) {
      r.Unconfirmed.push_back(std::move(cell));
      continue;
    }
    if (w.Checked) {
      const CellDiff* unstored = UnstoredOf(w, c);
      cell.Check = unstored ? CellCheck::NotStored : CellCheck::Confirmed;
      if (unstored) cell.Held = unstored->Other;
    }
    r.Written.push_back(std::move(cell));
  }
  return r;
}

}  // namespace

JournalRecorder::JournalRecorder(const ParamDescriptors& params) : FParams(params) {}

void JournalRecorder::SetFolder(std::string folder) {
  FJournal.emplace(std::move(folder));
  FFailing = false;
}

std::optional<DeviceConfig> JournalRecorder::Known(std::uint32_t id,
                                                   const std::string& port) const {
  const auto found = FKnown.find({port, id});
  if (found == FKnown.end()) return std::nullopt;
  return found->second;
}

std::string JournalRecorder::Read(const std::string& port, const DeviceConfig& read) {
  FKnown[{port, read.Id}] = read;
  if (!FJournal) return std::string();
  JournalRecord r = NewJournalRecord(JournalAction::Read, read.Id, port);
  r.After = ConfigOf(read);
  return Append(r);
}

std::string JournalRecorder::Wrote(const std::string& port, const WriteOutcome& write) {
  const bool sent = std::any_of(write.Account.begin(), write.Account.end(),
                                [](const CellWrite& c) { return c.State != WriteState::NotSent; });
  // Nothing went out: the device holds what it held.
  if (!sent) return std::string();
  const std::pair<std::string, std::uint32_t> key{port, write.Values.Id};
  JournalRecord r = WriteRecord(port, write, FParams);
  bool complete = false;
  if (write.Before) {
    const DeviceConfig after = AfterWrite(write, complete);
    r.Before = ConfigOf(*write.Before);
    r.After = ConfigOf(after);
    if (complete) FKnown[key] = after;
  }
  // What a cell holds is not known: the next write reads the device first.
  if (!complete) FKnown.erase(key);
  return FJournal ? Append(r) : std::string();
}

std::string JournalRecorder::Append(const JournalRecord& record) {
  const std::string error = FJournal->Append(record, FParams);
  if (error.empty()) {
    FFailing = false;
    return error;
  }
  if (FFailing) return std::string();
  FFailing = true;
  return error;
}
