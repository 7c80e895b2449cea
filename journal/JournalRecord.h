// One record of a device's journal: what was done to the device, when, where and by whom, and what
// it held before and after; and its form as one line of JSON. Texts are Windows-1251 bytes; the
// line is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/JsonValue.h"
#include "model/CellDiff.h"
#include "model/ConfigFile.h"

// The record form this version writes. A field may be added without raising it (a reader passes
// over keys it does not know); a change an older version would misread raises it, and an older
// version then skips such records with a reason instead of misreading them.
inline constexpr int kJournalFormat = 1;

enum class JournalAction { Read, Write, FailedWrite };

// What the read-back after a write found for a cell.
enum class CellCheck { NotChecked, Confirmed, NotStored };

// One cell a write sent and the device acknowledged.
struct WrittenCell {
  int Index = 0;     // grid row: kAddrRow, kModeRow or descriptor k
  int Hose = 0;      // 0 hose 1, 1 hose 2
  std::string Text;  // the text written, as the grid shows it
  CellCheck Check = CellCheck::NotChecked;
  std::string Held;  // NotStored: the text the device holds instead
};

// An instant as the clock gave it: UTC, and the local offset then and there.
struct JournalTime {
  std::int64_t UtcMs = 0;  // milliseconds since 1970-01-01 00:00 UTC
  int OffsetMinutes = 0;   // local time minus UTC
};

// A date and time of day on the calendar.
struct CivilTime {
  int Year = 1970;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

struct JournalRecord {
  JournalTime Time;
  std::string Port;
  std::string User;
  std::string ToolVersion;
  JournalAction Action = JournalAction::Read;
  std::uint32_t Id = 0;
  // A write: the configuration as last read before it. A read: none.
  std::optional<ConfigFile> Before;
  // A read: the configuration read. A write: what the device holds afterwards, as far as known.
  std::optional<ConfigFile> After;
  std::vector<WrittenCell> Written;  // in the order they went out
  // A failed write: the cell whose request went out, or may have, and got no acknowledgement; the
  // device may hold either value. Its Check says nothing.
  std::vector<WrittenCell> Unconfirmed;
  std::string Failure;  // a failed write: the operator's message
};

// Now, with this moment's local offset.
JournalTime JournalTimeNow();
// The calendar date and time of t: UTC with offsetMinutes added (t.OffsetMinutes for its local
// time).
CivilTime CivilTimeOf(std::int64_t utcMs, int offsetMinutes);

// A record of action on device id at port, stamped with the time, the user's name and this tool's
// version.
JournalRecord NewJournalRecord(JournalAction action, std::uint32_t id, const std::string& port);

// The settings that differ from Before to After (model/ConfigCompare.h); none unless both are
// there.
std::vector<CellDiff> RecordChanges(const JournalRecord& record, const ParamDescriptors& params);

// What a write did to one cell, as the journal's readers show it.
struct CellChange {
  int Index = 0;
  int Hose = 0;
  std::optional<std::string> Before;  // none: the record does not say
  std::string Text;                   // the text written
  CellCheck Check = CellCheck::NotChecked;
  bool Unconfirmed = false;  // its request went out, or may have, and was not acknowledged
  std::string Held;          // NotStored: the text the device holds
};
// The cells a write changed or meant to: each written cell whose text differs from Before (each
// one when Before is unknown) or that the device did not keep, then each unconfirmed one that
// differs; in the order they went out. A write sends every cell of the grid, most of them as they
// were: those are no change. A read gives none.
std::vector<CellChange> WriteChanges(const JournalRecord& record, const ParamDescriptors& params);
// What became of a change: "подтверждено", "не сохранено (в устройстве: X)", "не проверялось",
// "нет подтверждения от устройства".
std::string ChangeCheckText(const CellChange& change);
// "Чтение", "Запись", "Запись не завершена".
std::string ActionText(JournalAction action);

// The record as a JSON object, as its line holds it.
JsonValue RecordToJsonValue(const JournalRecord& record, const ParamDescriptors& params);
// The record as one line of JSON, without the line break.
std::string RecordToLine(const JournalRecord& record, const ParamDescriptors& params);
// A line back into a record. Returns "" or why it is not taken: not JSON, a newer format, a field
// missing or wrong. record changes only on success.
std::string ParseRecordLine(const std::string& line, const ParamDescriptors& params,
                            JournalRecord& record);
