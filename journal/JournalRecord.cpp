// A journal record, its time and its one-line JSON form.
#include "journal/JournalRecord.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/LocalTime.h"
#include "common/TextUtils.h"
#include "journal/UserEnvironment.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"

#ifndef PARMIT_VERSION
#define PARMIT_VERSION ""
#endif

namespace {

// Converts journal records to one line of JSON and back, and prepares their times and changed
// cells for display. RecordToLine goes through RecordToJsonValue; ParseRecordLine goes the other
// way through TakeHeader, TakeConfig and TakeCells, stopping at the first fault. Writer and parser
// share the name tables and the calendar arithmetic, so a change to one side needs the same change
// on the other. Texts in a record are Windows-1251 and texts in JSON UTF-8, with W and U
// converting between them. The parsing helpers return an empty string for success or a message
// ready to show.
constexpr std::int64_t kMsPerDay = 86400000;

std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end of the year. January and
  // February therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself y is 1969,
  // era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, setting the date fields alone; CivilTimeOf fills in the time of
// day. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which is January 1, 1970.
void CivilFromDays(std::int64_t z, CivilTime& t) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of a
  // 400-year era: doe 146096 gives 145999 / 365 = 399, where without it the result would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  t.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.Year = static_cast<int>(yoe + era * 400 + (t.Month <= 2 ? 1 : 0));
}

// Rounds down where C++ division rounds towards zero, so instants before 1970 land in the right
// day or second: FloorDiv(-1, 1000) is -1. b must be positive.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

std::string TimeText(std::int64_t utcMs) {
  const CivilTime t = CivilTimeOf(utcMs, 0);
  char buf[40];
  // For years 0 to 9999 this gives exactly the 24 characters ParseTime insists on.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, t.Millisecond);
  return buf;
}

std::string OffsetText(int minutes) {
  // The sign is split off first, since / and % would otherwise both carry it: -210 becomes
  // "-03:30".
  const int a = minutes < 0 ? -minutes : minutes;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

// Digits at text[at, at + n) as a number, or -1.
int Digits(const std::string& text, std::size_t at, std::size_t n) {
  // Callers ask for four digits at most, so value cannot overflow.
  if (at + n > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ", exactly as TimeText writes it.
bool ParseTime(const std::string& text, std::int64_t& utcMs) {
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z')
    return false;
  const int y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  const int ms = Digits(text, 20, 3);
  // Digits gives -1 for anything but digits, which these ranges reject as well. Second 60 is let
  // through for a leap second and counts as the first second of the next minute.
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      s < 0 || s > 60 || ms < 0)
    return false;
  // DaysFromCivil returns 64 bits, which keeps the whole product from overflowing an int.
  utcMs = ((DaysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60000 + s * 1000 + ms;
  return true;
}

bool ParseOffset(const std::string& text, int& minutes) {
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return false;
  const int h = Digits(text, 1, 2), m = Digits(text, 4, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59) return false;
  // The sign covers hours and minutes together: "-03:30" is -210, not -150.
  minutes = (text[0] == '-' ? -1 : 1) * (h * 60 + m);
  return true;
}

struct Name {
  int Value;
  const char* Text;
};
// These words are stored in the journal files. Renaming one makes ParseRecordLine reject the lines
// already written with it.
constexpr Name kActions[] = {{static_cast<int>(JournalAction::Read), "read"},
                             {static_cast<int>(JournalAction::Write), "write"},
                             {static_cast<int>(JournalAction::FailedWrite), "failed-write"}};
constexpr Name kChecks[] = {{static_cast<int>(CellCheck::NotChecked), "not-checked"},
                            {static_cast<int>(CellCheck::Confirmed), "confirmed"},
                            {static_cast<int>(CellCheck::NotStored), "not-stored"}};

// A value missing from the table gives "", which ValueOf does not find again, so a new enumerator
// needs its entry here before records with it can be read back.
template <std::size_t N>
const char* NameOf(const Name (&names)[N], int value) {
  for (const Name& n : names)
    if (n.Value == value) return n.Text;
  return "";
}

template <std::size_t N>
bool ValueOf(const Name (&names)[N], const std::string& text, int& value) {
  for (const Name& n : names) {
    if (text == n.Text) {
      value = n.Value;
      return true;
    }
  }
  return false;
}

// Tells whether a cell can be stored: one of the two fixed rows or an index within the catalogue.
// Callers of CellToJson test this first, because it looks the remaining indexes up in params
// without a check.
bool IsSettingRow(int index, const ParamDescriptors& params) {
  return index == kAddrRow || index == kModeRow || (index >= 0 && index < params.Count());
}

// withCheck: a written cell's read-back finding; an unconfirmed cell has none.
JsonValue CellToJson(const WrittenCell& cell, const ParamDescriptors& params, bool withCheck) {
  JsonValue v = JsonValue::Object();
  // Hoses count from 0 in memory and from 1 in the file; TakeCell subtracts the 1 again.
  v.Set("hose", JsonValue::Number(cell.Hose + 1));
  // A catalogue parameter is stored by its code rather than its index, so old lines still find
  // their row after the catalogue is reordered.
  if (cell.Index == kAddrRow)
    v.Set("row", JsonValue::String("addr"));
  else if (cell.Index == kModeRow)
    v.Set("row", JsonValue::String("mode"));
  else
    v.Set("code", JsonValue::Number(params.Param(cell.Index).Code()));
  v.Set("text", JsonValue::String(U(cell.Text)));
  if (!withCheck) return v;
  v.Set("check", JsonValue::String(NameOf(kChecks, static_cast<int>(cell.Check))));
  if (cell.Check == CellCheck::NotStored) v.Set("held", JsonValue::String(U(cell.Held)));
  return v;
}

// A field's fault: "поле \"key\": <what>".
std::string FieldFault(const std::string& key, const std::string& what) {
  // what is UTF-8 and the result Windows-1251, so callers must not pass the result through W
  // again.
  return W("поле \"") + QuotedText(W(key)) + "\": " + W(what);
}

// A string member; absent gives "" unless required.
std::string TakeString(const JsonValue& object, const char* key, bool required, std::string& out) {
  const JsonValue* v = object.Find(key);
  // An absent optional field leaves out as it was, so the record keeps its default.
  if (v == nullptr) return required ? FieldFault(key, "нет поля") : std::string();
  if (v->Kind != JsonKind::String) return FieldFault(key, "ожидается строка");
  out = W(v->Text);
  return std::string();
}

// Parses the number's text directly as T and sets out only when the value lies within min and max.
// T is deduced from min, max and out together, so they must have one type or the caller must name
// it.
template <typename T>
std::string TakeNumber(const JsonValue& object, const char* key, T min, T max, T& out) {
  const JsonValue* v = object.Find(key);
  if (v == nullptr) return FieldFault(key, "нет поля");
  T n{};
  if (v->Kind != JsonKind::Number || !ParseDecimal(v->Text, n) || n < min || n > max)
    return FieldFault(
        key, "ожидается целое число от " + std::to_string(min) + " до " + std::to_string(max));
  out = n;
  return std::string();
}

std::string TakeConfig(const JsonValue& object, const char* key, const ParamDescriptors& params,
                       std::optional<ConfigFile>& out) {
  const JsonValue* v = object.Find(key);
  // A missing snapshot and an explicit null mean the same; RecordToJsonValue leaves the key out.
  if (v == nullptr || v->Kind == JsonKind::Null) {
    out.reset();
    return std::string();
  }
  if (v->Kind != JsonKind::Object) return FieldFault(key, "ожидается конфигурация");
  ConfigFile config;
  // The nested object is written back to text so that ParseConfig, which takes text, applies its
  // own checks to it. key goes in as the source name.
  if (std::string msg = ParseConfig(WriteJsonCompact(*v), key, params, config); !msg.empty())
    return W(std::string(key) + ": ") + msg;
  out = std::move(config);
  return std::string();
}

// The row of a written cell: "row" names a fixed one, "code" a parameter of the catalogue.
std::string TakeCellRow(const JsonValue& cell, const ParamDescriptors& params, int& index) {
  // When a cell has both "row" and "code", "row" decides and "code" is not looked at.
  if (const JsonValue* row = cell.Find("row")) {
    if (row->Kind == JsonKind::String && row->Text == "addr")
      index = kAddrRow;
    else if (row->Kind == JsonKind::String && row->Text == "mode")
      index = kModeRow;
    else
      return FieldFault("row", "ожидается \"addr\" или \"mode\"");
    return std::string();
  }
  int code = -1;
  if (std::string msg = TakeNumber(cell, "code", 0, 65535, code); !msg.empty()) return msg;
  for (int k = 0; k < params.Count(); ++k)
    if (params.Param(k).Code() == code) index = k;
  // Relies on the caller passing a negative index, which is still there when no parameter had the
  // code.
  if (index < 0) return FieldFault("code", "неизвестный код параметра " + std::to_string(code));
  return std::string();
}

std::string TakeCell(const JsonValue& item, const ParamDescriptors& params, bool withCheck,
                     WrittenCell& cell) {
  if (item.Kind != JsonKind::Object) return W("ожидается объект ячейки");
  int hose = 0;
  if (std::string msg = TakeNumber(item, "hose", 1, 2, hose); !msg.empty()) return msg;
  cell.Hose = hose - 1;
  // Marks the row as not found yet; TakeCellRow reports an unknown code if this is still negative
  // after its search.
  cell.Index = -100;
  if (std::string msg = TakeCellRow(item, params, cell.Index); !msg.empty()) return msg;
  if (std::string msg = TakeString(item, "text", true, cell.Text); !msg.empty()) return msg;
  if (!withCheck) return std::string();
  std::string check;
  if (std::string msg = TakeString(item, "check", true, check); !msg.empty()) return msg;
  int value = 0;
  // TakeString has converted the word to Windows-1251, so it is turned back to UTF-8 to compare
  // with the table.
  if (!ValueOf(kChecks, U(check), value)) return FieldFault("check", "неизвестная проверка");
  cell.Check = static_cast<CellCheck>(value);
  return TakeString(item, "held", false, cell.Held);
}

// The cells under key: "written" with their checks, "unconfirmed" without.
std::string TakeCells(const JsonValue& root, const char* key, const ParamDescriptors& params,
                      std::vector<WrittenCell>& cells) {
  const JsonValue* list = root.Find(key);
  // Records without unconfirmed cells lack that key, so a missing list is no fault.
  if (list == nullptr) return std::string();
  if (list->Kind != JsonKind::Array) return FieldFault(key, "ожидается массив ячеек");
  const bool withCheck = std::string(key) == "written";
  for (std::size_t i = 0; i < list->Items.size(); ++i) {
    WrittenCell cell;
    // One bad cell fails the whole record, with its place in the list put before the message.
    if (std::string msg = TakeCell(list->Items[i], params, withCheck, cell); !msg.empty())
      return W(JsonItemPath(key, i) + ": ") + msg;
    cells.push_back(std::move(cell));
  }
  return std::string();
}

// Fills the record as it goes and may leave it half filled on a fault, so ParseRecordLine passes a
// local one.
std::string TakeHeader(const JsonValue& root, JournalRecord& record) {
  std::string text;
  if (std::string msg = TakeString(root, "time", true, text); !msg.empty()) return msg;
  if (!ParseTime(text, record.Time.UtcMs)) return FieldFault("time", "неверное время");
  if (std::string msg = TakeString(root, "offset", true, text); !msg.empty()) return msg;
  if (!ParseOffset(text, record.Time.OffsetMinutes))
    return FieldFault("offset", "неверное смещение от UTC");
  if (std::string msg = TakeString(root, "action", true, text); !msg.empty()) return msg;
  int action = 0;
  if (!ValueOf(kActions, U(text), action)) return FieldFault("action", "неизвестное действие");
  record.Action = static_cast<JournalAction>(action);
  // The type is named because the two limits are literals of different types and deduction would
  // fail. The lower limit of 1 shuts out the ID that Journal::Append treats as unknown.
  if (std::string msg = TakeNumber<std::uint32_t>(root, "id", 1, 4294967295u, record.Id);
      !msg.empty())
    return msg;
  // These texts are optional: an absent one stays empty, while one of another JSON type fails the
  // record.
  for (auto [key, out] : {std::pair{"port", &record.Port},
                          {"user", &record.User},
                          {"tool", &record.ToolVersion},
                          {"failure", &record.Failure}}) {
    if (std::string msg = TakeString(root, key, false, *out); !msg.empty()) return msg;
  }
  return std::string();
}

}  // namespace

JournalTime JournalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(FloorDiv(ms, 1000));
  const std::tm local = LocalCalendarTime(secs);
  // The local calendar time read as if it were UTC, less the instant, is the offset.
  const std::int64_t localSecs =
      ((DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 24 + local.tm_hour) *
           60 +
       local.tm_min) *
          60 +
      local.tm_sec;
  const std::int64_t offsetSecs = localSecs - static_cast<std::int64_t>(secs);
  // Adding 30 before the floor rounds to the nearest minute, also west of UTC: 10799 s gives 180
  // and -12600 s gives -210.
  return JournalTime{ms, static_cast<int>(FloorDiv(offsetSecs + 30, 60))};
}

// Shifts the instant by the offset first and then splits it as if it were UTC. With offset 0,
// utcMs = -1 falls on day -1 with 86399999 ms left over, which is 1969-12-31 23:59:59.999.
CivilTime CivilTimeOf(std::int64_t utcMs, int offsetMinutes) {
  const std::int64_t ms = utcMs + static_cast<std::int64_t>(offsetMinutes) * 60000;
  CivilTime t;
  CivilFromDays(FloorDiv(ms, kMsPerDay), t);
  std::int64_t rest = ms - FloorDiv(ms, kMsPerDay) * kMsPerDay;
  t.Hour = static_cast<int>(rest / 3600000);
  rest %= 3600000;
  t.Minute = static_cast<int>(rest / 60000);
  rest %= 60000;
  t.Second = static_cast<int>(rest / 1000);
  t.Millisecond = static_cast<int>(rest % 1000);
  return t;
}

// Stamps the moment of this call, not that of the later append. The port must already be
// Windows-1251, as RecordToJsonValue converts it to UTF-8; snapshots, cells and failure are left
// to the caller.
JournalRecord NewJournalRecord(JournalAction action, std::uint32_t id, const std::string& port) {
  JournalRecord record;
  record.Time = JournalTimeNow();
  record.Port = port;
  record.User = W(UserName());
  record.ToolVersion = PARMIT_VERSION;
  record.Action = action;
  record.Id = id;
  return record;
}

std::vector<CellDiff> RecordChanges(const JournalRecord& record, const ParamDescriptors& params) {
  // Without both snapshots there is nothing to compare, so an empty result does not prove that
  // nothing changed.
  if (!record.Before || !record.After) return {};
  return CompareConfigs(*record.Before, *record.After, params);
}

JsonValue RecordToJsonValue(const JournalRecord& record, const ParamDescriptors& params) {
  JsonValue root = JsonValue::Object();
  root.Set("format", JsonValue::Number(kJournalFormat));
  root.Set("time", JsonValue::String(TimeText(record.Time.UtcMs)));
  root.Set("offset", JsonValue::String(OffsetText(record.Time.OffsetMinutes)));
  root.Set("action", JsonValue::String(NameOf(kActions, static_cast<int>(record.Action))));
  root.Set("id", JsonValue::Number(record.Id));
  root.Set("port", JsonValue::String(U(record.Port)));
  root.Set("user", JsonValue::String(U(record.User)));
  root.Set("tool", JsonValue::String(U(record.ToolVersion)));
  if (record.Before) root.Set("before", ConfigToJsonValue(*record.Before, params));
  if (record.After) root.Set("after", ConfigToJsonValue(*record.After, params));
  JsonValue cells = JsonValue::Array();
  // Cells whose index is no setting row are dropped, since they have neither a fixed name nor a
  // code to be stored under.
  for (const WrittenCell& cell : record.Written)
    if (IsSettingRow(cell.Index, params)) cells.Add(CellToJson(cell, params, true));
  root.Set("written", std::move(cells));
  // Added after the first records were written: older versions pass over it.
  if (!record.Unconfirmed.empty()) {
    JsonValue unconfirmed = JsonValue::Array();
    for (const WrittenCell& cell : record.Unconfirmed)
      if (IsSettingRow(cell.Index, params)) unconfirmed.Add(CellToJson(cell, params, false));
    root.Set("unconfirmed", std::move(unconfirmed));
  }
  if (!record.Failure.empty()) root.Set("failure", JsonValue::String(U(record.Failure)));
  return root;
}

// Lists the written cells for display, confirmed or not, the unconfirmed ones last. Unlike
// RecordChanges it works from the cells themselves, so it has entries even when a snapshot is
// missing.
std::vector<CellChange> WriteChanges(const JournalRecord& record, const ParamDescriptors& params) {
  std::vector<CellChange> changes;
  const auto add = [&](const WrittenCell& cell, bool unconfirmed) {
    // Also keeps the hose index valid for Hoses.at below.
    if (!IsSettingRow(cell.Index, params) || cell.Hose < 0 || cell.Hose > 1) return;
    CellChange change{cell.Index, cell.Hose,   std::nullopt, cell.Text,
                      cell.Check, unconfirmed, cell.Held};
    if (record.Before)
      change.Before = CellText(params, record.Before->Hoses.at(static_cast<std::size_t>(cell.Hose)),
                               cell.Index);
    const bool kept = unconfirmed || cell.Check != CellCheck::NotStored;
    // Writing "5" over "5" is no change and is left out, unless the read-back found the value not
    // stored: then the device holds something else and the operator must see it. Without a Before
    // snapshot nothing is left out here.
    if (change.Before && *change.Before == cell.Text && kept) return;
    changes.push_back(std::move(change));
  };
  for (const WrittenCell& cell : record.Written) add(cell, false);
  for (const WrittenCell& cell : record.Unconfirmed) add(cell, true);
  return changes;
}

std::string ChangeCheckText(const CellChange& change) {
  // Comes before the check because an unconfirmed cell has no read-back finding; its Check field
  // says nothing.
  if (change.Unconfirmed) return W("нет подтверждения от устройства");
  switch (change.Check) {
    case CellCheck::Confirmed:
      return W("подтверждено");
    case CellCheck::NotStored:
      // Held is Windows-1251 already, so it is joined outside W.
      return W("не сохранено (в устройстве: ") + change.Held + ")";
    case CellCheck::NotChecked:
      break;
  }
  return W("не проверялось");
}

std::string ActionText(JournalAction action) {
  switch (action) {
    case JournalAction::Read:
      return W("Чтение");
    case JournalAction::Write:
      return W("Запись");
    case JournalAction::FailedWrite:
      break;
  }
  return W("Запись не завершена");
}

// The text has no line break of its own at the end; AppendWholeLine adds it.
std::string RecordToLine(const JournalRecord& record, const ParamDescriptors& params) {
  return WriteJsonCompact(RecordToJsonValue(record, params));
}

std::string ParseRecordLine(const std::string& line, const ParamDescriptors& params,
                            JournalRecord& record) {
  JsonValue root;
  JsonError error;
  if (!ParseJson(line, root, error))
    return W("не JSON: " + error.Message + " (позиция " + std::to_string(error.Offset) + ")");
  if (root.Kind != JsonKind::Object) return W("ожидается объект JSON");
  int format = 0;
  // Read before the other fields, with a generous upper limit, so that a line in a newer format
  // gets the message about versions instead of a complaint about some field.
  if (std::string msg = TakeNumber(root, "format", 1, 1 << 30, format); !msg.empty()) return msg;
  if (format > kJournalFormat)
    return W("запись формата " + std::to_string(format) +
             ", эта версия программы читает записи формата " + std::to_string(kJournalFormat));
  // Parsed into a local record, so the caller's stays untouched unless the whole line is accepted.
  JournalRecord parsed;
  if (std::string msg = TakeHeader(root, parsed); !msg.empty()) return msg;
  if (std::string msg = TakeConfig(root, "before", params, parsed.Before); !msg.empty()) return msg;
  if (std::string msg = TakeConfig(root, "after", params, parsed.After); !msg.empty()) return msg;
  if (std::string msg = TakeCells(root, "written", params, parsed.Written); !msg.empty())
    return msg;
  if (std::string msg = TakeCells(root, "unconfirmed", params, parsed.Unconfirmed); !msg.empty())
    return msg;
  record = std::move(parsed);
  return std::string();
}
