// A device's journal for the command line.
#include "tools/cli/CliJournal.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/TextUtils.h"
#include "model/EditChecks.h"

namespace {

// Renders a loaded journal either as an aligned text table in Windows-1251 or as a JSON document
// in UTF-8. Both forms walk the entries in the order they were loaded and take each record's cell
// changes from WriteChanges, then report the skipped lines. The literals here are UTF-8, so W
// converts them for the table, while Text converts stored texts the other way for JSON.
std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

JsonValue Text(const std::string& cp1251Text) {
  return JsonValue::String(cp1251::ToUtf8(cp1251Text));
}

// "2025-03-01 09:21:07": the local time where and when it was recorded.
std::string LocalTimeText(const JournalTime& time) {
  const CivilTime t = CivilTimeOf(time.UtcMs, time.OffsetMinutes);
  char buf[32];
  // A four-digit year gives 19 characters; snprintf cuts anything longer to fit buf and still ends
  // it with a zero.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return buf;
}

// One change a line: "Сетевой адрес, рукав 2: 2 -> 3 (подтверждено)".
std::string ChangeLine(const ParamDescriptors& params, const CellChange& c) {
  return RowCaption(params, c.Index) + W(", рукав ") + std::to_string(c.Hose + 1) + ": " +
         (c.Before ? *c.Before + " -> " : W("записано ")) + c.Text + " (" + ChangeCheckText(c) +
         ")";
}

JsonValue ChangeToJson(const ParamDescriptors& params, const CellChange& c) {
  // Indexed by the numeric value of CellCheck, so the order here must follow the enumeration, and
  // a new enumerator needs its own entry.
  static const char* const kChecks[] = {"not-checked", "confirmed", "not-stored"};
  JsonValue v = JsonValue::Object();
  v.Set("row", Text(RowCaption(params, c.Index)));
  v.Set("hose", JsonValue::Number(c.Hose + 1));
  v.Set("code", c.Index >= 0 ? JsonValue::Number(params.Param(c.Index).Code()) : JsonValue());
  v.Set("before", c.Before ? Text(*c.Before) : JsonValue());
  v.Set("text", Text(c.Text));
  // Unconfirmed takes precedence over Check, whatever Check holds.
  v.Set("check",
        JsonValue::String(c.Unconfirmed ? "unconfirmed" : kChecks[static_cast<int>(c.Check)]));
  if (c.Check == CellCheck::NotStored && !c.Unconfirmed) v.Set("held", Text(c.Held));
  return v;
}

}  // namespace

std::string JournalToTable(const ParamDescriptors& params, std::uint32_t id,
                           const JournalLoad& load) {
  std::string out;
  if (load.Entries.empty()) out += W("Журнал устройства ") + std::to_string(id) + W(" пуст\n");
  // The records' own columns line up across the records; the changes under each are indented.
  std::vector<std::vector<std::string>> rows;
  for (const JournalEntry& e : load.Entries) {
    const JournalRecord& r = e.Record;
    rows.push_back({LocalTimeText(r.Time), ActionText(r.Action), r.Port, r.User, r.ToolVersion});
  }
  // One width for each of the five cells pushed above; a sixth cell would need a sixth width.
  std::vector<std::size_t> widths(5, 0);
  for (auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Escaping can lengthen a text, so it is done in place before measuring. One byte is one
      // character in Windows-1251, so size() is the printed width.
      row[c] = EscapeControls(row[c]);
      widths[c] = std::max(widths[c], row[c].size());
    }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t c = 0; c < rows[i].size(); ++c) {
      out += rows[i][c];
      // Two spaces part the columns: a 5-character cell in a column 8 wide gets 8 - 5 + 2 = 5. The
      // last column is not padded.
      if (c + 1 < rows[i].size()) out += std::string(widths[c] - rows[i][c].size() + 2, ' ');
    }
    out += '\n';
    // Row i belongs to entry i, which holds as long as the first loop pushes one row for each
    // entry.
    const JournalRecord& r = load.Entries[i].Record;
    for (const CellChange& c : WriteChanges(r, params))
      out += "  " + EscapeControls(ChangeLine(params, c)) + '\n';
    if (!r.Failure.empty()) out += W("  Ошибка: ") + EscapeControls(r.Failure) + '\n';
  }
  for (const SkippedLine& s : load.Skipped)
    out += W("Строка ") + std::to_string(s.Line) + W(" журнала пропущена: ") + s.Reason + '\n';
  return out;
}

std::string JournalToJson(const ParamDescriptors& params, std::uint32_t id,
                          const JournalLoad& load) {
  JsonValue records = JsonValue::Array();
  for (const JournalEntry& e : load.Entries) {
    JsonValue record = RecordToJsonValue(e.Record, params);
    record.Set("line", JsonValue::Number(static_cast<long long>(e.Line)));
    JsonValue changes = JsonValue::Array();
    for (const CellChange& c : WriteChanges(e.Record, params)) changes.Add(ChangeToJson(params, c));
    record.Set("changes", std::move(changes));
    records.Add(std::move(record));
  }
  JsonValue skipped = JsonValue::Array();
  for (const SkippedLine& s : load.Skipped) {
    JsonValue line = JsonValue::Object();
    line.Set("line", JsonValue::Number(static_cast<long long>(s.Line)));
    line.Set("reason", Text(s.Reason));
    skipped.Add(std::move(line));
  }
  JsonValue root = JsonValue::Object();
  root.Set("id", JsonValue::Number(id));
  root.Set("records", std::move(records));
  root.Set("skipped", std::move(skipped));
  return WriteJson(root);
}
