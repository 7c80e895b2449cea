// The station file: its JSON form, its checks, the backups' names and the address plan.
#include "model/StationFile.h"

#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include "common/Cp1251.h"
#include "common/JsonValue.h"
#include "common/TextUtils.h"
#include "common/Utf8.h"
#include "model/EditChecks.h"
#include "model/JsonFileText.h"

namespace {

std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp) { return cp1251::ToUtf8(cp); }

// A character a file name cannot hold, on Windows or anywhere.
bool NotInFileName(long cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ||
         std::u32string_view(U"\\/:*?\"<>|").find(static_cast<char32_t>(cp)) !=
             std::u32string_view::npos;
}

std::string CheckLabelText(const std::string& text, std::string& label) {
  if (text.find_first_not_of(' ') == std::string::npos) return W("не указано название устройства");
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    const std::size_t at = i;
    const long cp = utf8::Next(text, i);  // valid UTF-8, as the reader lets through
    if (NotInFileName(cp))
      return W("недопустимый символ \"") + QuotedText(W(text.substr(at, i - at))) +
             W("\" (название входит в имя файла копии)");
    if (cp1251::FromUnicode(static_cast<char32_t>(cp)) < 0) {
      char code[24];
      std::snprintf(code, sizeof code, "U+%04lX", cp);
      return W("символа ") + code + W(" нет в кодировке Windows-1251");
    }
  }
  if (chars > kMaxStationLabel)
    return W("название длиннее ") + std::to_string(kMaxStationLabel) + W(" символов");
  label = W(text);
  return std::string();
}

std::string CheckLabel(const JsonValue* value, std::string& label) {
  if (value == nullptr) return W("не указано название устройства");
  if (value->Kind != JsonKind::String) return W("ожидается текст");
  return CheckLabelText(value->Text, label);
}

std::string CheckStationId(const JsonValue* value, std::uint32_t& id) {
  std::uint32_t n = 0;
  if (value == nullptr || !CheckId(W(JsonScalarText(value)), n).empty() || n > kMaxStationId)
    return W("Введен некорректный ID-номер (допустимо от 1 до ") + std::to_string(kMaxStationId) +
           ")";
  id = n;
  return std::string();
}

std::string IdPair(std::uint32_t id) {
  return std::to_string(id) + ", " + std::to_string(static_cast<std::uint64_t>(id) + 1);
}

// Side 2 answers to the ID + 1: two devices whose IDs are one apart share an ID.
std::string CheckIdsApart(const StationFile& station, std::uint32_t id) {
  for (const StationDevice& other : station.Devices) {
    const std::uint64_t a = id;
    const std::uint64_t b = other.Id;
    if (a + 1 >= b && b + 1 >= a)
      return W("ID-номера рукавов (" + IdPair(id) + ") пересекаются с ID-номерами устройства ") +
             "\"" + other.Label + "\" (" + IdPair(other.Id) + ")";
  }
  return std::string();
}

std::string CheckAddrs(const JsonValue* value, const std::string& path,
                       std::array<std::uint8_t, 2>& addrs) {
  if (value == nullptr || value->Kind != JsonKind::Array || value->Items.size() != 2)
    return FileFieldError(path, W("ожидается массив из двух сетевых адресов (рукав 1, рукав 2)"));
  for (std::size_t h = 0; h < 2; ++h) {
    if (std::string msg = CheckAddr(W(JsonScalarText(&value->Items[h])), addrs[h]); !msg.empty())
      return FileFieldError(JsonItemPath(path, h), msg);
  }
  if (std::string msg = CheckAddrPair(addrs[0], addrs[1]); !msg.empty())
    return FileFieldError(JsonItemPath(path, 1), msg);
  return std::string();
}

std::string ParseDevice(const JsonValue& entry, const std::string& path, const StationFile& before,
                        StationDevice& device) {
  if (entry.Kind != JsonKind::Object) return FileFieldError(path, W("ожидается объект устройства"));
  if (std::string msg = CheckFileKeys(entry, path, {"label", "id", "addrs"}); !msg.empty())
    return msg;
  if (std::string msg = CheckLabel(entry.Find("label"), device.Label); !msg.empty())
    return FileFieldError(JsonMemberPath(path, "label"), msg);
  const std::string idPath = JsonMemberPath(path, "id");
  if (std::string msg = CheckStationId(entry.Find("id"), device.Id); !msg.empty())
    return FileFieldError(idPath, msg);
  if (std::string msg = CheckIdsApart(before, device.Id); !msg.empty())
    return FileFieldError(idPath, msg);
  return CheckAddrs(entry.Find("addrs"), JsonMemberPath(path, "addrs"), device.Addrs);
}

std::string ParseRoot(const JsonValue& root, StationFile& station) {
  if (std::string msg = CheckFileKeys(root, std::string(), {"port", "devices"}); !msg.empty())
    return msg;
  if (const JsonValue* port = root.Find("port")) {
    if (port->Kind != JsonKind::String) return FileFieldError("port", W("ожидается текст"));
    station.Port = W(port->Text);
  }
  const JsonValue* devices = root.Find("devices");
  if (devices == nullptr || devices->Kind != JsonKind::Array)
    return FileFieldError("devices", W("ожидается массив устройств"));
  if (devices->Items.empty())
    return FileFieldError("devices", W("в станции нет ни одного устройства"));
  for (std::size_t j = 0; j < devices->Items.size(); ++j) {
    StationDevice device;
    if (std::string msg =
            ParseDevice(devices->Items[j], JsonItemPath("devices", j), station, device);
        !msg.empty())
      return msg;
    station.Devices.push_back(std::move(device));
  }
  return std::string();
}

}  // namespace

std::string StationToJson(const StationFile& station) {
  JsonValue devices = JsonValue::Array();
  for (const StationDevice& device : station.Devices) {
    JsonValue addrs = JsonValue::Array();
    for (std::uint8_t addr : device.Addrs) addrs.Add(JsonValue::Number(addr));
    devices.Add(JsonValue::Object()
                    .Set("label", JsonValue::String(U(device.Label)))
                    .Set("id", JsonValue::Number(device.Id))
                    .Set("addrs", std::move(addrs)));
  }
  JsonValue root = JsonValue::Object();
  root.Set("port", JsonValue::String(U(station.Port)));
  root.Set("devices", std::move(devices));
  return WriteJson(root);
}

std::string ParseStation(const std::string& json, const std::string& name, StationFile& station) {
  JsonValue root;
  if (std::string msg = ParseFileObject(json, name, root); !msg.empty()) return msg;
  StationFile parsed;
  if (std::string msg = ParseRoot(root, parsed); !msg.empty()) return msg;
  station = std::move(parsed);
  return std::string();
}

std::string CheckStationLabel(const std::string& utf8, std::string& label) {
  std::size_t i = 0;
  while (i < utf8.size())
    if (utf8::Next(utf8, i) < 0) return W("название не в UTF-8");
  return CheckLabelText(utf8, label);
}

std::string BackupFileName(const StationDevice& device) {
  return U(device.Label) + " - " + std::to_string(device.Id) + ".json";
}

std::vector<AddressClash> FindClashes(const std::vector<SideAddress>& sides) {
  std::map<std::uint8_t, std::vector<SideAddress>> byAddr;
  for (const SideAddress& side : sides) byAddr[side.Addr].push_back(side);
  std::vector<AddressClash> clashes;
  for (auto& [addr, holders] : byAddr)
    if (holders.size() > 1) clashes.push_back(AddressClash{addr, std::move(holders)});
  return clashes;
}

std::vector<SideAddress> PlannedAddresses(const StationFile& station) {
  std::vector<SideAddress> sides;
  for (std::size_t d = 0; d < station.Devices.size(); ++d)
    for (int h = 0; h < 2; ++h)
      sides.push_back(SideAddress{d, h, station.Devices[d].Addrs[static_cast<std::size_t>(h)]});
  return sides;
}

std::string ClashText(const AddressClash& clash, const StationFile& station) {
  std::string text = W("Сетевой адрес ") + std::to_string(clash.Addr) + W(" у нескольких рукавов:");
  for (std::size_t i = 0; i < clash.Sides.size(); ++i) {
    const SideAddress& side = clash.Sides[i];
    const std::string label =
        side.Device < station.Devices.size() ? station.Devices[side.Device].Label : std::string();
    text += (i == 0 ? " \"" : ", \"") + label + "\" " + W("рукав ") + std::to_string(side.Hose + 1);
  }
  return text;
}
