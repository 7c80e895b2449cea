// parmit214-cli station: the station's operations (session/Station) chosen and printed.
#include "tools/cli/CliStation.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/StopSignals.h"
#include "common/TextUtils.h"
#include "common/Utf8.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "session/Station.h"
#include "tools/cli/CliJson.h"
#include "tools/cli/CliTable.h"

namespace {

// Literals here are UTF-8, while labels, tables and most session messages are Windows-1251. W
// takes text into that code page and U brings it back for the report; mixing the two in one string
// garbles it.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

// The session's messages break lines the Windows way.
std::string Lines(std::string utf8) {
  // Erases the CR and keeps the LF, so "a\r\nb" becomes "a\nb". Each turn removes one pair, which
  // ends the loop; a CR without an LF after it stays.
  for (std::size_t pos; (pos = utf8.find("\r\n")) != std::string::npos;) utf8.erase(pos, 1);
  return utf8;
}

// A run's report and its failures as they are met; Status the worst so far.
struct Report {
  StationRun Run;
  // Run.Out is UTF-8 throughout, so text in Windows-1251 has to come through here and text already
  // in UTF-8 through PrintUtf8.
  void Print(const std::string& cp1251Text) { Run.Out += U(cp1251Text); }
  void PrintUtf8(const std::string& utf8) { Run.Out += utf8; }
  // The exit statuses are ordered by weight, so the largest wins: a difference (1) followed by a
  // device failure (3) ends with 3, and a later difference does not lower it.
  void Raise(int status) { Run.Status = std::max(Run.Status, status); }
  // The message comes in UTF-8 but the hint in Windows-1251, as the session gives it. The failure
  // is stored and the status raised together, so a recorded failure cannot leave the run with a
  // lower status than its own.
  void Fail(int status, std::optional<ResultCode> code, std::string utf8Message,
            const std::string& cp1251Hint = std::string()) {
    CliFailure f;
    f.Status = status;
    f.Code = code;
    f.Message = Lines(std::move(utf8Message));
    f.Hint = Lines(U(cp1251Hint));
    // Once set, Stopped stays set through later failures. A failure without a code compares
    // unequal to Aborted.
    Run.Stopped = Run.Stopped || code == ResultCode::Aborted;
    Run.Failures.push_back(std::move(f));
    Raise(status);
  }
};

JsonValue Bool(bool on) {
  JsonValue v;
  v.Kind = JsonKind::Bool;
  v.Text = on ? "true" : "false";
  return v;
}

JsonValue Text(const std::string& cp1251Text) { return JsonValue::String(U(cp1251Text)); }

// "ТРК 3" (ID 12345), as the operator finds a device in the output (Windows-1251).
std::string Name(const StationDevice& device) {
  return "\"" + device.Label + "\" (ID " + std::to_string(device.Id) + ")";
}

// A device's failure, named: told beside the report, with what the operator can do about it.
void FailDevice(Report& out, int status, const StationDevice& device, const CommandResult& r,
                const std::string& cp1251Message) {
  out.Fail(status, r.Code, U(Name(device) + ": " + EscapeControls(cp1251Message)), r.Hint);
  // Fail has just appended this failure, so back() is the one to complete.
  out.Run.Failures.back().SystemError = r.SystemError;
}

// A device's object in JSON: its label, its ID, whether its part succeeded and, when not, why.
JsonValue DeviceJson(const StationDevice& device, bool ok, const std::string& cp1251Error) {
  // The error text is used only when ok is false, so callers may pass the message of a successful
  // result as it is.
  JsonValue o = JsonValue::Object();
  o.Set("label", Text(device.Label)).Set("id", JsonValue::Number(device.Id)).Set("ok", Bool(ok));
  if (!ok) o.Set("error", Text(cp1251Error));
  return o;
}

// Takes the list by value so that the objects can be moved out of it; callers hand theirs over
// with std::move and must not use it afterwards.
JsonValue DevicesJson(std::vector<JsonValue> devices) {
  JsonValue list = JsonValue::Array();
  for (JsonValue& d : devices) list.Add(std::move(d));
  return list;
}

std::string HoseText(const Hose& hose) {
  return std::to_string(hose.Addr) + ", " + ModeName(hose.Mode);
}

// Results are matched to devices by position: r.Devices[d] belongs to station.Devices[d]. The
// other report printers rely on the same order.
void PrintRead(const Options& opt, const StationFile& station, const ParamDescriptors& params,
               const StationRead& r, Report& out) {
  // The heading is the first row, and the cells are Windows-1251 because the finished table goes
  // through Print.
  std::vector<std::vector<std::string>> rows = {
      {W("Устройство"), W("ID-номер"), W("Версия ПО"), W("Рукав 1"), W("Рукав 2"), W("Результат")}};
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    const ReadResult& read = r.Devices[d];
    JsonValue o = DeviceJson(device, read.Ok(), read.Message);
    if (read.Ok()) {
      o.Set("config", ConfigToJsonValue(ConfigOf(read.Config), params));
      rows.push_back({device.Label, std::to_string(device.Id), read.Config.Version,
                      HoseText(read.Config.Hoses[0]), HoseText(read.Config.Hoses[1]),
                      W("считано")});
    } else {
      // A device that failed keeps its row, with blanks for what was not read and the reason in
      // the last column. It is also recorded as a failure, so it raises the status in JSON mode
      // too.
      rows.push_back({device.Label, std::to_string(device.Id), "", "", "", read.Message});
      FailDevice(out, kExitDevice, device, read, read.Message);
    }
    devices.push_back(std::move(o));
  }
  if (opt.Json)
    out.PrintUtf8(WriteJson(JsonValue::Object().Set("devices", DevicesJson(std::move(devices)))));
  else
    out.Print(TextTable(std::move(rows)));
}

void PrintBackup(const Options& opt, const StationFile& station, const std::string& folder,
                 const StationBackup& r, Report& out) {
  std::vector<std::vector<std::string>> rows = {
      {W("Устройство"), W("ID-номер"), W("Версия ПО"), W("Резервная копия")}};
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    const DeviceBackup& b = r.Devices[d];
    // A backup needs two successes: the device read and its file written. A device that was read
    // but whose file failed is not ok.
    const bool ok = b.Ok() && b.FileError.empty();
    // FileError is UTF-8 and Message is Windows-1251, so the first is converted to suit
    // DeviceJson.
    JsonValue o = DeviceJson(device, ok, b.Ok() ? W(b.FileError) : b.Message);
    o.Set("file", JsonValue::String(b.File));
    // The version is known as soon as the device was read, so it is given even when its file was
    // not saved.
    if (b.Ok()) o.Set("version", Text(b.Config.Version));
    devices.push_back(std::move(o));
    // A label and an ID name the file in letters Windows-1251 has; the folder may hold any.
    rows.push_back({device.Label, std::to_string(device.Id), b.Ok() ? b.Config.Version : "",
                    ok       ? W(BackupFileName(device))
                    : b.Ok() ? W("не сохранено")
                             : b.Message});
    if (ok) continue;
    // The side that failed picks the status: a file that could not be written gives 4, a device
    // that did not answer properly gives 3. FileError is already UTF-8 and goes to Fail directly,
    // while FailDevice would convert it.
    if (b.Ok())
      out.Fail(kExitOutput, std::nullopt, U(Name(device)) + ": " + b.FileError);
    else
      FailDevice(out, kExitDevice, device, b, b.Message);
  }
  if (opt.Json) {
    out.PrintUtf8(WriteJson(JsonValue::Object()
                                .Set("station", JsonValue::String(r.StationCopy))
                                .Set("devices", DevicesJson(std::move(devices)))));
    return;
  }
  out.Print(TextTable(std::move(rows)));
  // The folder and the copy's path may hold characters Windows-1251 lacks, so they stay in UTF-8
  // and bypass Print.
  out.PrintUtf8("Папка резервных копий: " + folder + "\nФайл станции: " + r.StationCopy + '\n');
}

void PrintDiff(const Options& opt, const StationFile& station, const ParamDescriptors& params,
               const StationDiff& r, Report& out) {
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    const DeviceDiff& diff = r.Devices[d];
    JsonValue o = DeviceJson(device, diff.Ok(), diff.Message);
    o.Set("file", JsonValue::String(diff.File));
    // A device that could not be compared gets no "cells", which keeps it apart from one with an
    // empty list, where nothing differs.
    if (!diff.Ok()) {
      FailDevice(out, kExitDevice, device, diff, diff.Message);
      if (!opt.Json) out.Print(Name(device) + ": " + EscapeControls(diff.Message) + "\n");
    } else {
      o.Set("cells", DiffToJsonValue(diff.Diffs, params, diff.Config, diff.Backup));
      // Differences are a result and not a failure: they raise the status to 1 without adding to
      // Failures. If another device fails, the run ends with 3, whichever came first.
      if (!diff.Diffs.empty()) out.Raise(kExitDiffers);
      if (!opt.Json && diff.Diffs.empty()) out.Print(Name(device) + W(": отличий нет\n"));
      if (!opt.Json && !diff.Diffs.empty())
        out.Print(Name(device) + W(": отличий: ") + std::to_string(diff.Diffs.size()) + "\n" +
                  DiffToTable(params, diff.Diffs));
    }
    devices.push_back(std::move(o));
  }
  if (opt.Json)
    out.PrintUtf8(WriteJson(JsonValue::Object().Set("devices", DevicesJson(std::move(devices)))));
}

// What became of one cell of a restore, as the operator reads it, and its JSON form's words.
struct CellOutcome {
  std::string Text;  // Windows-1251
  const char* State;
  const char* Check;
  std::string Held;
};

// The order of the tests matters. What was sent is settled first, then whether the write was
// checked at all, and only then is the cell looked for in Unstored; "confirmed" is what remains
// after all of these.
CellOutcome OutcomeOf(const CellWrite& cell, const WriteResult& w) {
  if (cell.State == WriteState::NotSent) return {W("не отправлено"), "not-sent", "not-checked", ""};
  if (cell.State == WriteState::Unconfirmed)
    return {W("отправлено, подтверждения записи нет"), "unconfirmed", "not-checked", ""};
  if (!w.Checked) return {W("записано, не проверено"), "acknowledged", "not-checked", ""};
  // Both the row and the hose must match, since the same row exists for each hose.
  for (const CellDiff& u : w.Unstored)
    if (u.Index == cell.Index && u.Hose == cell.Hose)
      return {W("не сохранено (в устройстве: ") + u.Other + ")", "acknowledged", "not-stored",
              u.Other};
  return {W("подтверждено"), "acknowledged", "confirmed", ""};
}

// The device's line of a restore's report: how it ended.
std::string RestoreHeadline(const DeviceRestore& r) {
  // Runs from the earliest stop to the latest: nothing written, nothing to write, confirmed,
  // partly written, write failed. The last line is left for a write that went through without
  // being confirmed. Testing Diffs before Confirmed keeps a device that already matched from being
  // reported as restored.
  if (!r.Ok()) return EscapeControls(r.Message) + W("; ничего не записано");
  if (r.Diffs.empty()) return W("совпадает с резервной копией");
  if (r.Confirmed) return W("восстановлено, подтверждено");
  if (r.Partial()) return W("записано не полностью: ") + EscapeControls(r.Write.Message);
  if (!r.Write.Ok()) return EscapeControls(r.Write.Message);
  return W("устройство не сохранило записанное");
}

// A device the restore did not leave holding its backup, told as a stopped write is: its failure,
// then what went out, what the device took and what it never got.
void FailRestore(Report& out, const Session& session, const StationDevice& device,
                 const DeviceRestore& r) {
  if (!r.Ok()) return FailDevice(out, kExitDevice, device, r, RestoreHeadline(r));
  // A partial write has its own status, 5, because the device now holds a mix of old and new
  // values; a write that failed otherwise counts as a device failure, 3.
  const int status = r.Partial() ? kExitPartly : kExitDevice;
  FailDevice(out, status, device, r.Write, RestoreHeadline(r));
  out.Run.Partly = out.Run.Partly || status == kExitPartly;
  // A write that went through but was not kept has no stopped point to describe, so its failure
  // carries the headline alone.
  if (r.Write.Ok()) return;
  CliFailure& failure = out.Run.Failures.back();
  failure.Message += '\n' + Lines(U(session.AccountText(r.Write.Account)));
  if (!r.Write.Written) failure.Account = r.Write.Account;
}

// Builds both forms in one pass: the JSON object is returned and the text lines, in Windows-1251,
// are appended to report. Both take a cell's words from the same OutcomeOf result, so they agree.
JsonValue RestoreJson(const StationDevice& device, const ParamDescriptors& params,
                      const DeviceRestore& r, std::string& report) {
  JsonValue o = DeviceJson(device, r.Confirmed, RestoreHeadline(r));
  o.Set("confirmed", Bool(r.Confirmed)).Set("file", JsonValue::String(r.File));
  report += Name(device) + ": " + RestoreHeadline(r) + "\n";
  JsonValue written = JsonValue::Array();
  for (const CellWrite& cell : r.Write.Account) {
    // The text shown is the backup's, that is, the value meant for the device. at() throws if the
    // cell's hose is outside the backup.
    const Hose& hose = r.Backup.Hoses.at(static_cast<std::size_t>(cell.Hose));
    const std::string text = CellText(params, hose, cell.Index);
    const CellOutcome outcome = OutcomeOf(cell, r.Write);
    // Hoses count from 0 in the code and from 1 for the reader, here and in the JSON below.
    report += "  " + W("рукав ") + std::to_string(cell.Hose + 1) + ", " +
              RowCaption(params, cell.Index) + ": \"" + EscapeControls(text) + "\" - " +
              outcome.Text + "\n";
    JsonValue c = JsonValue::Object();
    c.Set("hose", JsonValue::Number(cell.Hose + 1));
    // An index of 0 or more is a parameter and is told by its code. The address and mode rows have
    // negative indexes and no descriptor, so they are told by name; params.Param must not be asked
    // for them.
    if (cell.Index >= 0)
      c.Set("code", JsonValue::Number(params.Param(cell.Index).Code()));
    else
      c.Set("row", JsonValue::String(cell.Index == kAddrRow ? "addr" : "mode"));
    c.Set("text", Text(text)).Set("state", JsonValue::String(outcome.State));
    c.Set("check", JsonValue::String(outcome.Check));
    // Only the "not-stored" outcome fills Held, with the value found in the device.
    if (!outcome.Held.empty()) c.Set("held", Text(outcome.Held));
    written.Add(std::move(c));
  }
  o.Set("written", std::move(written));
  return o;
}

void PrintRestore(const Options& opt, const StationFile& station, const Session& session,
                  const StationRestore& r, Report& out) {
  std::size_t confirmed = 0;
  std::string report;
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const DeviceRestore& device = r.Devices[d];
    // The text report is gathered in JSON mode as well and then left unprinted. FailRestore below
    // runs in either mode, so the status does not depend on the output's form.
    devices.push_back(RestoreJson(station.Devices[d], session.Params(), device, report));
    if (device.Confirmed)
      ++confirmed;
    else
      FailRestore(out, session, station.Devices[d], device);
  }
  if (opt.Json) {
    out.PrintUtf8(WriteJson(JsonValue::Object().Set("devices", DevicesJson(std::move(devices)))));
    return;
  }
  out.Print(report);
  out.PrintUtf8("Подтверждено устройств: " + std::to_string(confirmed) + " из " +
                std::to_string(r.Devices.size()) + '\n');
}

// Shows the address found and adds the planned one when they differ: with 5 on the device and 3 in
// the file, the text starts with 5 and ends with "(в файле станции: 3)". h is 0 or 1.
std::string SideText(const SidesResult& sides, const StationDevice& device, std::size_t h) {
  std::string text = std::to_string(sides.Addrs[h]) + ", " + ModeName(sides.Modes[h]);
  if (sides.Addrs[h] != device.Addrs[h])
    text += W(" (в файле станции: ") + std::to_string(device.Addrs[h]) + ")";
  return text;
}

// A side of a clash holds its device's index in the station file, so station must be the one that
// was checked; at() throws on an index beyond it.
JsonValue ClashesJson(const std::vector<AddressClash>& clashes, const StationFile& station) {
  JsonValue list = JsonValue::Array();
  for (const AddressClash& clash : clashes) {
    JsonValue sides = JsonValue::Array();
    for (const SideAddress& side : clash.Sides) {
      const StationDevice& device = station.Devices.at(side.Device);
      sides.Add(JsonValue::Object()
                    .Set("label", Text(device.Label))
                    .Set("id", JsonValue::Number(device.Id))
                    .Set("hose", JsonValue::Number(side.Hose + 1)));
    }
    list.Add(JsonValue::Object()
                 .Set("addr", JsonValue::Number(clash.Addr))
                 .Set("sides", std::move(sides)));
  }
  return list;
}

// A pair in hose order, hose 1 first; used for addresses and for modes.
JsonValue AddrsJson(const std::array<std::uint8_t, 2>& values) {
  return JsonValue::Array().Add(JsonValue::Number(values[0])).Add(JsonValue::Number(values[1]));
}

void PrintCheck(const Options& opt, const StationFile& station, const StationCheck& r,
                Report& out) {
  // Flagged findings give status 1, and a device that fails in the loop below still lifts it to 3.
  if (r.Flagged()) out.Raise(kExitDiffers);
  std::vector<std::vector<std::string>> rows = {
      {W("Устройство"), W("ID-номер"), W("Рукав 1"), W("Рукав 2"), W("Результат")}};
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    const SidesResult& sides = r.Devices[d];
    JsonValue o = DeviceJson(device, sides.Ok(), sides.Message);
    // The planned addresses come from the file, so they are given even for a device that did not
    // answer; "found" and "modes" need a successful read.
    o.Set("planned", AddrsJson(device.Addrs));
    if (sides.Ok()) {
      o.Set("found", AddrsJson(sides.Addrs)).Set("modes", AddrsJson(sides.Modes));
      rows.push_back({device.Label, std::to_string(device.Id), SideText(sides, device, 0),
                      SideText(sides, device, 1), W("считано")});
    } else {
      rows.push_back({device.Label, std::to_string(device.Id), "", "", sides.Message});
      FailDevice(out, kExitDevice, device, sides, sides.Message);
    }
    devices.push_back(std::move(o));
  }
  if (opt.Json) {
    out.PrintUtf8(WriteJson(JsonValue::Object()
                                .Set("plan_clashes", ClashesJson(r.PlanClashes, station))
                                .Set("line_clashes", ClashesJson(r.LineClashes, station))
                                .Set("devices", DevicesJson(std::move(devices)))));
    return;
  }
  out.Print(TextTable(std::move(rows)));
  for (const AddressClash& c : r.PlanClashes)
    out.Print(W("В файле станции: ") + ClashText(c, station) + "\n");
  for (const AddressClash& c : r.LineClashes)
    out.Print(W("На линии: ") + ClashText(c, station) + "\n");
  // Said only when nothing is flagged, so it cannot follow a list of clashes.
  if (!r.Flagged()) out.PrintUtf8("Совпадений сетевых адресов нет\n");
}

// A station operation that sent nothing: the line's fault (status 3), a folder that cannot be
// written (backup: 4), a file or a plan refused (2).
void PrintRefusal(const StationRefusal& r, int fileStatus, Report& out) {
  // A port failure gives 3 whatever the caller passed; otherwise fileStatus applies, for example 4
  // from backup and 2 from read. Only the port failure carries a result code.
  out.Fail(r.PortFailed ? kExitDevice : fileStatus,
           r.PortFailed ? std::optional(ResultCode::Exception) : std::nullopt, r.Message, r.Hint);
}

void PrintAdd(const Options& opt, const StationAdd& r, Report& out) {
  // The tests follow the operation's stages: refused at the start, failed on the line, failed at
  // the file. Device is reported only after all three have passed.
  if (r.Refused) return PrintRefusal(r, kExitUsage, out);
  if (!r.Line.Ok()) {
    out.Fail(kExitDevice, r.Line.Code, U(r.Line.Message), r.Line.Hint);
    out.Run.Failures.back().SystemError = r.Line.SystemError;
    return;
  }
  // A broken rule is the input's fault and gives 2; any other file error gives 4.
  if (!r.FileError.empty())
    return out.Fail(r.RuleBroken ? kExitUsage : kExitOutput, std::nullopt, r.FileError);
  const StationDevice& d = r.Device;
  if (opt.Json) {
    out.PrintUtf8(WriteJson(JsonValue::Object()
                                .Set("label", Text(d.Label))
                                .Set("id", JsonValue::Number(d.Id))
                                .Set("addrs", AddrsJson(d.Addrs))));
  } else {
    out.Print(W("Добавлено в станцию: ") + Name(d) + W(", рукав 1: адрес ") +
              std::to_string(d.Addrs[0]) + W(", рукав 2: адрес ") + std::to_string(d.Addrs[1]) +
              "\n");
  }
}

// The name the station file's copy gets in the backup folder: "st/azs.json" gives "azs.json". "-"
// names no file, so a fixed name stands in.
std::string CopyName(const std::string& stationPath) {
  if (stationPath == "-") return "station.json";
  // u8string holds char8_t in C++20 and does not convert to std::string, so the bytes are copied
  // one by one.
  const std::u8string name = utf8::ToPath(stationPath).filename().u8string();
  return std::string(name.begin(), name.end());
}

// Each branch runs one operation and returns, and whatever matches none of them is run as a check.
// A new action therefore needs its branch above that last part; "add" is handled by RunStation and
// must not get here.
void RunAction(const Options& opt, Session& session, const StationFile& station, Report& out) {
  const ParamDescriptors& params = session.Params();
  const std::string folder = opt.Dir.empty() ? Station::FolderOf(opt.Station) : opt.Dir;
  if (opt.Action == "read") {
    const StationRead r = Station::Read(session, station, std::string());
    return r.Refused ? PrintRefusal(r, kExitUsage, out) : PrintRead(opt, station, params, r, out);
  }
  if (opt.Action == "backup") {
    const StationBackup r =
        Station::Backup(session, station, folder, CopyName(opt.Station), opt.Station);
    // Backup is refused with the output status, since its folder is written to; the other actions
    // pass the usage status.
    return r.Refused ? PrintRefusal(r, kExitOutput, out)
                     : PrintBackup(opt, station, folder, r, out);
  }
  if (opt.Action == "diff") {
    const StationDiff r = Station::Diff(session, station, folder);
    return r.Refused ? PrintRefusal(r, kExitUsage, out) : PrintDiff(opt, station, params, r, out);
  }
  if (opt.Action == "restore") {
    const StationRestore r = Station::Restore(session, station, folder, {});
    return r.Refused ? PrintRefusal(r, kExitUsage, out)
                     : PrintRestore(opt, station, session, r, out);
  }
  const StationCheck r = Station::Check(session, station);
  if (!r.Refused) return PrintCheck(opt, station, r, out);
  // The plan is the file's, whether the line answers or not.
  std::string message = r.Message;
  for (const AddressClash& c : r.PlanClashes)
    message = U(W("В файле станции: ") + ClashText(c, station)) + '\n' + message;
  // r is const, so its refusal part is copied to take the longer message. Each clash was put in
  // front, so the reason for the refusal comes last.
  StationRefusal refusal = r;
  refusal.Message = message;
  PrintRefusal(refusal, kExitUsage, out);
}

}  // namespace

// The order is fixed: the station is loaded, the port chosen and set on the channel, and only then
// does an operation use the session. Each early return leaves the channel untouched, with the
// reason in the report.
StationRun RunStation(const Options& opt, Session& session) {
  Report out;
  // A station grows from nothing: add makes its file.
  std::error_code missing;
  // The error_code form of exists reports trouble with the path through its argument instead of
  // throwing.
  const bool fresh =
      opt.Action == "add" && !std::filesystem::exists(utf8::ToPath(opt.Station), missing);
  StationInput input;
  if (!fresh) input = Station::Load(opt.Station, &stopsignals::Received(), stopsignals::WakeFd());
  // Tested before Ok so that an interrupted load is reported as Aborted, which also sets
  // Run.Stopped, and not as a faulty file.
  if (input.Stopped) {
    out.Fail(kExitUsage, ResultCode::Aborted, U(ResultText(ResultCode::Aborted)));
    return out.Run;
  }
  if (!input.Ok()) {
    out.Fail(kExitUsage, std::nullopt, input.Error);
    return out.Run;
  }
  // The channel takes Windows-1251, as the station file's port is kept.
  const std::string port = opt.Port.empty() ? input.Station.Port : W(opt.Port);
  if (port.empty()) {
    out.Fail(kExitUsage, std::nullopt, "Не указан COM-порт (--port или \"port\" в файле станции)");
    return out.Run;
  }
  session.GetChannel().SetPortName(port);
  if (opt.Action != "add") {
    RunAction(opt, session, input.Station, out);
    return out.Run;
  }
  StationFile station = input.Station;
  // Only a new station takes the port of this run. An existing one keeps the port from its file,
  // even when --port overrides it for the run.
  if (fresh) station.Port = port;
  PrintAdd(opt, Station::Add(session, station, opt.Station, opt.Label, opt.Id), out);
  return out.Run;
}
