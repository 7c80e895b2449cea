// The station file: the devices on one line as a technician keeps them (a label of their own, the
// ID, the addresses each side should answer to), its strict reader and writer, the backups' file
// names and the address plan. Texts are Windows-1251 bytes except where UTF-8 is said.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Longest label, in characters: it names the device's backup file and a row of the station view.
inline constexpr std::size_t kMaxStationLabel = 40;
// Largest ID a station's device may have: its side 2 answers to the ID + 1.
inline constexpr std::uint32_t kMaxStationId = 4294967294u;

// One device of a station.
struct StationDevice {
  std::string Label;                    // "ТРК 3"
  std::uint32_t Id = 0;                 // side 1's; side 2 answers to Id + 1
  std::array<std::uint8_t, 2> Addrs{};  // what side 1 and side 2 should answer to
};

struct StationFile {
  std::string Port;  // the port it was made on; "" when not said
  std::vector<StationDevice> Devices;
};

// {"port", "devices": [{"label", "id", "addrs": [side 1, side 2]}]} as indented UTF-8 JSON.
std::string StationToJson(const StationFile& station);

// Parses and checks a station file's text. Refuses a key given twice, a key the form does not
// know, a station without devices, a label that is empty, longer than kMaxStationLabel, or holds a
// character a file name cannot (control characters, \ / : * ? " < > |) or Windows-1251 lacks, an
// ID outside 1..kMaxStationId, two devices whose sides' IDs meet (12345 and 12346: the second
// device's side 1 would answer with the first's side 2), and one device's two sides at one
// address. Two devices at one address are the address plan's business (PlanClashes), not the
// reader's. Returns "" or the first fault: "<field>: <message>", or for a text that is not JSON
// "Ошибка в файле \"<name>\": <reason> (позиция N)". station changes only on success.
std::string ParseStation(const std::string& json, const std::string& name, StationFile& station);

// A label as the reader takes it (UTF-8 in, Windows-1251 out): "" and label set, or the message.
std::string CheckStationLabel(const std::string& utf8, std::string& label);

// The name of a device's backup file in a station's folder, UTF-8: "ТРК 3 - 12345.json".
std::string BackupFileName(const StationDevice& device);

// One side of a station's device at an address.
struct SideAddress {
  std::size_t Device = 0;  // index in the station
  int Hose = 0;            // 0 side 1, 1 side 2
  std::uint8_t Addr = 0;
};

// An address that two or more sides would answer to: every request to it would get their answers
// at once.
struct AddressClash {
  std::uint8_t Addr = 0;
  std::vector<SideAddress> Sides;  // in the order given
};

// The addresses given that more than one side holds, lowest address first.
std::vector<AddressClash> FindClashes(const std::vector<SideAddress>& sides);
// Every side's address as the station file plans it, device by device.
std::vector<SideAddress> PlannedAddresses(const StationFile& station);
// FindClashes of the plan.
inline std::vector<AddressClash> PlanClashes(const StationFile& station) {
  return FindClashes(PlannedAddresses(station));
}
// "Сетевой адрес 3 у нескольких рукавов: \"ТРК 1\" рукав 2, \"ТРК 2\" рукав 1".
std::string ClashText(const AddressClash& clash, const StationFile& station);
