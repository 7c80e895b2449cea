// parmit214-cli station: the station's operations (session/Station) chosen and printed.
#include "tools/cli/CliStation.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/StopSignals.h"
#include "common/TextUtils.h"
#include "model/ConfigCompare.h"
#include "model/EditChecks.h"
#include "session/Station.h"
#include "tools/cli/CliJson.h"
#include "tools/cli/CliTable.h"

namespace {

std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

void PrintOut(const std::string& cp1251Text) { std::cout << U(cp1251Text); }

// The session's messages break lines the Windows way.
void PrintErrorUtf8(std::string text) {
  for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
  std::cerr << text << '\n';
}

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

// A device's failure on standard error, beside the report on standard output, and on the next
// line what the operator can do about it.
void PrintFailure(const StationDevice& device, const std::string& cp1251Message,
                  const std::string& cp1251Hint) {
  PrintErrorUtf8(U(Name(device) + ": " + EscapeControls(cp1251Message)));
  if (!cp1251Hint.empty()) PrintErrorUtf8(U(cp1251Hint));
}

// A device's object in JSON: its label, its ID, whether its part succeeded and, when not, why.
JsonValue DeviceJson(const StationDevice& device, bool ok, const std::string& cp1251Error) {
  JsonValue o = JsonValue::Object();
  o.Set("label", Text(device.Label)).Set("id", JsonValue::Number(device.Id)).Set("ok", Bool(ok));
  if (!ok) o.Set("error", Text(cp1251Error));
  return o;
}

void PrintJson(JsonValue root) { std::cout << WriteJson(root); }

JsonValue DevicesJson(std::vector<JsonValue> devices) {
  JsonValue list = JsonValue::Array();
  for (JsonValue& d : devices) list.Add(std::move(d));
  return list;
}

std::string HoseText(const Hose& hose) {
  return std::to_string(hose.Addr) + ", " + ModeName(hose.Mode);
}

int PrintRead(const Options& opt, const StationFile& station, const ParamDescriptors& params,
              const StationRead& r) {
  int status = kExitOk;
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
      rows.push_back({device.Label, std::to_string(device.Id), "", "", "", read.Message});
      PrintFailure(device, read.Message, read.Hint);
      status = std::max(status, kExitDevice);
    }
    devices.push_back(std::move(o));
  }
  if (opt.Json)
    PrintJson(JsonValue::Object().Set("devices", DevicesJson(std::move(devices))));
  else
    PrintOut(TextTable(std::move(rows)));
  return status;
}

int PrintBackup(const Options& opt, const StationFile& station, const std::string& folder,
                const StationBackup& r) {
  int status = kExitOk;
  std::vector<std::vector<std::string>> rows = {
      {W("Устройство"), W("ID-номер"), W("Версия ПО"), W("Резервная копия")}};
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    const DeviceBackup& b = r.Devices[d];
    const bool ok = b.Ok() && b.FileError.empty();
    JsonValue o = DeviceJson(device, ok, b.Ok() ? W(b.FileError) : b.Message);
    o.Set("file", JsonValue::String(b.File));
    if (b.Ok()) o.Set("version", Text(b.Config.Version));
    devices.push_back(std::move(o));
    // A label and an ID name the file in letters Windows-1251 has; the folder may hold any.
    rows.push_back({device.Label, std::to_string(device.Id), b.Ok() ? b.Config.Version : "",
                    ok       ? W(BackupFileName(device))
                    : b.Ok() ? W("не сохранено")
                             : b.Message});
    if (ok) continue;
    if (b.Ok())
      PrintErrorUtf8(U(Name(device)) + ": " + b.FileError);
    else
      PrintFailure(device, b.Message, b.Hint);
    status = std::max(status, b.Ok() ? kExitOutput : kExitDevice);
  }
  if (opt.Json) {
    PrintJson(JsonValue::Object()
                  .Set("station", JsonValue::String(r.StationCopy))
                  .Set("devices", DevicesJson(std::move(devices))));
    return status;
  }
  PrintOut(TextTable(std::move(rows)));
  std::cout << "Папка резервных копий: " << folder << "\nФайл станции: " << r.StationCopy << '\n';
  return status;
}

int PrintDiff(const Options& opt, const StationFile& station, const ParamDescriptors& params,
              const StationDiff& r) {
  int status = kExitOk;
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    const DeviceDiff& diff = r.Devices[d];
    JsonValue o = DeviceJson(device, diff.Ok(), diff.Message);
    o.Set("file", JsonValue::String(diff.File));
    if (!diff.Ok()) {
      PrintFailure(device, diff.Message, diff.Hint);
      status = std::max(status, kExitDevice);
      if (!opt.Json) PrintOut(Name(device) + ": " + EscapeControls(diff.Message) + "\n");
    } else {
      o.Set("cells", DiffToJsonValue(diff.Diffs, params, diff.Config, diff.Backup));
      if (!diff.Diffs.empty()) status = std::max(status, kExitDiffers);
      if (!opt.Json && diff.Diffs.empty()) PrintOut(Name(device) + W(": отличий нет\n"));
      if (!opt.Json && !diff.Diffs.empty())
        PrintOut(Name(device) + W(": отличий: ") + std::to_string(diff.Diffs.size()) + "\n" +
                 DiffToTable(params, diff.Diffs));
    }
    devices.push_back(std::move(o));
  }
  if (opt.Json) PrintJson(JsonValue::Object().Set("devices", DevicesJson(std::move(devices))));
  return status;
}

// What became of one cell of a restore, as the operator reads it, and its JSON form's words.
struct CellOutcome {
  std::string Text;  // Windows-1251
  const char* State;
  const char* Check;
  std::string Held;
};

CellOutcome OutcomeOf(const CellWrite& cell, const WriteResult& w) {
  if (cell.State == WriteState::NotSent) return {W("не отправлено"), "not-sent", "not-checked", ""};
  if (cell.State == WriteState::Unconfirmed)
    return {W("отправлено, подтверждения записи нет"), "unconfirmed", "not-checked", ""};
  if (!w.Checked) return {W("записано, не проверено"), "acknowledged", "not-checked", ""};
  for (const CellDiff& u : w.Unstored)
    if (u.Index == cell.Index && u.Hose == cell.Hose)
      return {W("не сохранено (в устройстве: ") + u.Other + ")", "acknowledged", "not-stored",
              u.Other};
  return {W("подтверждено"), "acknowledged", "confirmed", ""};
}

// The device's line of a restore's report: how it ended.
std::string RestoreHeadline(const DeviceRestore& r) {
  if (!r.Ok()) return EscapeControls(r.Message) + W("; ничего не записано");
  if (r.Diffs.empty()) return W("совпадает с резервной копией");
  if (r.Confirmed) return W("восстановлено, подтверждено");
  if (r.Partial()) return W("записано не полностью: ") + EscapeControls(r.Write.Message);
  if (!r.Write.Ok()) return EscapeControls(r.Write.Message);
  return W("устройство не сохранило записанное");
}

int RestoreStatus(const DeviceRestore& r) {
  if (r.Confirmed) return kExitOk;
  return r.Partial() ? kExitPartial : kExitDevice;
}

JsonValue RestoreJson(const StationDevice& device, const ParamDescriptors& params,
                      const DeviceRestore& r, std::string& report) {
  JsonValue o = DeviceJson(device, r.Confirmed, RestoreHeadline(r));
  o.Set("confirmed", Bool(r.Confirmed)).Set("file", JsonValue::String(r.File));
  report += Name(device) + ": " + RestoreHeadline(r) + "\n";
  JsonValue written = JsonValue::Array();
  for (const CellWrite& cell : r.Write.Account) {
    const Hose& hose = r.Backup.Hoses.at(static_cast<std::size_t>(cell.Hose));
    const std::string text = CellText(params, hose, cell.Index);
    const CellOutcome outcome = OutcomeOf(cell, r.Write);
    report += "  " + W("рукав ") + std::to_string(cell.Hose + 1) + ", " +
              RowCaption(params, cell.Index) + ": \"" + EscapeControls(text) + "\" - " +
              outcome.Text + "\n";
    JsonValue c = JsonValue::Object();
    c.Set("hose", JsonValue::Number(cell.Hose + 1));
    if (cell.Index >= 0)
      c.Set("code", JsonValue::Number(params.Param(cell.Index).Code()));
    else
      c.Set("row", JsonValue::String(cell.Index == kAddrRow ? "addr" : "mode"));
    c.Set("text", Text(text)).Set("state", JsonValue::String(outcome.State));
    c.Set("check", JsonValue::String(outcome.Check));
    if (!outcome.Held.empty()) c.Set("held", Text(outcome.Held));
    written.Add(std::move(c));
  }
  o.Set("written", std::move(written));
  return o;
}

int PrintRestore(const Options& opt, const StationFile& station, const ParamDescriptors& params,
                 const StationRestore& r) {
  int status = kExitOk;
  std::size_t confirmed = 0;
  std::string report;
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const DeviceRestore& device = r.Devices[d];
    devices.push_back(RestoreJson(station.Devices[d], params, device, report));
    if (!device.Confirmed)
      PrintFailure(station.Devices[d], RestoreHeadline(device),
                   device.Ok() ? device.Write.Hint : device.Hint);
    if (device.Confirmed) ++confirmed;
    status = std::max(status, RestoreStatus(device));
  }
  if (opt.Json) {
    PrintJson(JsonValue::Object().Set("devices", DevicesJson(std::move(devices))));
  } else {
    PrintOut(report);
    std::cout << "Подтверждено устройств: " << confirmed << " из " << r.Devices.size() << '\n';
  }
  return status;
}

std::string SideText(const SidesResult& sides, const StationDevice& device, std::size_t h) {
  std::string text = std::to_string(sides.Addrs[h]) + ", " + ModeName(sides.Modes[h]);
  if (sides.Addrs[h] != device.Addrs[h])
    text += W(" (в файле станции: ") + std::to_string(device.Addrs[h]) + ")";
  return text;
}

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

JsonValue AddrsJson(const std::array<std::uint8_t, 2>& values) {
  return JsonValue::Array().Add(JsonValue::Number(values[0])).Add(JsonValue::Number(values[1]));
}

int PrintCheck(const Options& opt, const StationFile& station, const StationCheck& r) {
  int status = r.Flagged() ? kExitDiffers : kExitOk;
  std::vector<std::vector<std::string>> rows = {
      {W("Устройство"), W("ID-номер"), W("Рукав 1"), W("Рукав 2"), W("Результат")}};
  std::vector<JsonValue> devices;
  for (std::size_t d = 0; d < r.Devices.size(); ++d) {
    const StationDevice& device = station.Devices[d];
    const SidesResult& sides = r.Devices[d];
    JsonValue o = DeviceJson(device, sides.Ok(), sides.Message);
    o.Set("planned", AddrsJson(device.Addrs));
    if (sides.Ok()) {
      o.Set("found", AddrsJson(sides.Addrs)).Set("modes", AddrsJson(sides.Modes));
      rows.push_back({device.Label, std::to_string(device.Id), SideText(sides, device, 0),
                      SideText(sides, device, 1), W("считано")});
    } else {
      rows.push_back({device.Label, std::to_string(device.Id), "", "", sides.Message});
      PrintFailure(device, sides.Message, sides.Hint);
      status = std::max(status, kExitDevice);
    }
    devices.push_back(std::move(o));
  }
  if (opt.Json) {
    PrintJson(JsonValue::Object()
                  .Set("plan_clashes", ClashesJson(r.PlanClashes, station))
                  .Set("line_clashes", ClashesJson(r.LineClashes, station))
                  .Set("devices", DevicesJson(std::move(devices))));
    return status;
  }
  PrintOut(TextTable(std::move(rows)));
  for (const AddressClash& c : r.PlanClashes)
    PrintOut(W("В файле станции: ") + ClashText(c, station) + "\n");
  for (const AddressClash& c : r.LineClashes)
    PrintOut(W("На линии: ") + ClashText(c, station) + "\n");
  if (!r.Flagged()) std::cout << "Совпадений сетевых адресов нет\n";
  return status;
}

// A station operation that sent nothing: the line's fault (status 3), a folder that cannot be
// written (backup: 4), a file or a plan refused (2).
int PrintRefusal(const StationRefusal& r, int fileStatus) {
  PrintErrorUtf8(r.Message);
  if (!r.Hint.empty()) PrintErrorUtf8(U(r.Hint));
  return r.PortFailed ? kExitDevice : fileStatus;
}

int PrintAdd(const Options& opt, const StationAdd& r) {
  if (r.Refused) return PrintRefusal(r, kExitUsage);
  if (!r.Line.Ok()) {
    PrintErrorUtf8(U(r.Line.Message));
    if (!r.Line.Hint.empty()) PrintErrorUtf8(U(r.Line.Hint));
    return kExitDevice;
  }
  if (!r.FileError.empty()) {
    PrintErrorUtf8(r.FileError);
    return r.RuleBroken ? kExitUsage : kExitOutput;
  }
  const StationDevice& d = r.Device;
  if (opt.Json) {
    PrintJson(JsonValue::Object()
                  .Set("label", Text(d.Label))
                  .Set("id", JsonValue::Number(d.Id))
                  .Set("addrs", AddrsJson(d.Addrs)));
  } else {
    PrintOut(W("Добавлено в станцию: ") + Name(d) + W(", рукав 1: адрес ") +
             std::to_string(d.Addrs[0]) + W(", рукав 2: адрес ") + std::to_string(d.Addrs[1]) +
             "\n");
  }
  return kExitOk;
}

std::string CopyName(const std::string& stationPath) {
  if (stationPath == "-") return "station.json";
  const std::u8string name =
      std::filesystem::path(std::u8string(stationPath.begin(), stationPath.end()))
          .filename()
          .u8string();
  return std::string(name.begin(), name.end());
}

int RunAction(const Options& opt, Session& session, const StationFile& station) {
  const ParamDescriptors& params = session.Params();
  const std::string folder = opt.Dir.empty() ? Station::FolderOf(opt.Station) : opt.Dir;
  if (opt.Action == "read") {
    const StationRead r = Station::Read(session, station, std::string());
    return r.Refused ? PrintRefusal(r, kExitUsage) : PrintRead(opt, station, params, r);
  }
  if (opt.Action == "backup") {
    const StationBackup r =
        Station::Backup(session, station, folder, CopyName(opt.Station), opt.Station);
    return r.Refused ? PrintRefusal(r, kExitOutput) : PrintBackup(opt, station, folder, r);
  }
  if (opt.Action == "diff") {
    const StationDiff r = Station::Diff(session, station, folder);
    return r.Refused ? PrintRefusal(r, kExitUsage) : PrintDiff(opt, station, params, r);
  }
  if (opt.Action == "restore") {
    const StationRestore r = Station::Restore(session, station, folder, {});
    return r.Refused ? PrintRefusal(r, kExitUsage) : PrintRestore(opt, station, params, r);
  }
  const StationCheck r = Station::Check(session, station);
  if (!r.Refused) return PrintCheck(opt, station, r);
  // The plan is the file's, whether the line answers or not.
  for (const AddressClash& c : r.PlanClashes)
    PrintErrorUtf8(U(W("В файле станции: ") + ClashText(c, station)));
  return PrintRefusal(r, kExitUsage);
}

}  // namespace

int RunStation(const Options& opt, Session& session) {
  // A station grows from nothing: add makes its file.
  std::error_code missing;
  const bool fresh =
      opt.Action == "add" &&
      !std::filesystem::exists(
          std::filesystem::path(std::u8string(opt.Station.begin(), opt.Station.end())), missing);
  StationInput input;
  if (!fresh) input = Station::Load(opt.Station, &stopsignals::Received(), stopsignals::WakeFd());
  if (input.Stopped) {
    PrintErrorUtf8(U(ResultText(ResultCode::Aborted)));
    return 128 + stopsignals::Received();
  }
  if (!input.Ok()) {
    PrintErrorUtf8(input.Error);
    return kExitUsage;
  }
  // The channel takes Windows-1251, as the station file's port is kept.
  const std::string port = opt.Port.empty() ? input.Station.Port : W(opt.Port);
  if (port.empty()) {
    PrintErrorUtf8("Не указан COM-порт (--port или \"port\" в файле станции)");
    return kExitUsage;
  }
  session.GetChannel().SetPortName(port);
  if (opt.Action != "add") return RunAction(opt, session, input.Station);
  StationFile station = input.Station;
  if (fresh) station.Port = port;
  return PrintAdd(opt, Station::Add(session, station, opt.Station, opt.Label, opt.Id));
}
