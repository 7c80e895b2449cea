// The station file: its JSON form, its checks, the backups' names and the address plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "model/StationFile.h"

namespace {

// Labels are held in Windows-1251, so a UTF-8 literal goes through this before it is put into a
// station or compared with a parsed label.
std::string W(const std::string& utf8) { return cp1251::FromUtf8(utf8); }

// Returns the parser's message converted to UTF-8, empty when the text was accepted. The name
// "station.json" is passed only so that it can appear in messages about the text as a whole.
std::string Parse(const std::string& json, StationFile& station) {
  return cp1251::ToUtf8(ParseStation(json, "station.json", station));
}

// One device's entry, label as JSON text.
std::string Entry(const std::string& label, const std::string& id, const std::string& addrs) {
  // The three arguments are pasted in as they are, so a caller supplies the quotes of a label
  // itself. That is what lets a case pass a number as the label or an array of one address.
  return R"({"label": )" + label + R"(, "id": )" + id + R"(, "addrs": )" + addrs + "}";
}

}  // namespace

TEST(StationFile, whatTheToolWrites_parsesBackToTheSameStation) {
  StationFile station;
  station.Port = "/dev/ttyUSB0";
  // The second device sits on the limits: 4294967294 is the highest ID accepted and 255 the
  // highest address. Address 2 is in both devices on purpose, because parsing accepts an address
  // shared between devices and leaves it to PlanClashes.
  station.Devices = {{W("ТРК 1"), 12345, {1, 2}}, {W("ТРК «2»"), 4294967294u, {2, 255}}};
  const std::string json = StationToJson(station);
  // The label went in as Windows-1251, and finding the plain UTF-8 literal here shows that the
  // JSON is written in UTF-8.
  EXPECT_NE(json.find("\"label\": \"ТРК 1\""), std::string::npos) << json;

  StationFile back;
  ASSERT_EQ(Parse(json, back), "");
  EXPECT_EQ(back.Port, station.Port);
  ASSERT_EQ(back.Devices.size(), 2u);
  for (std::size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(back.Devices[d].Label, station.Devices[d].Label);
    EXPECT_EQ(back.Devices[d].Id, station.Devices[d].Id);
    EXPECT_EQ(back.Devices[d].Addrs, station.Devices[d].Addrs);
  }
  // Writing the parsed station again has to give the same text, which also covers anything the
  // field comparisons above leave out.
  EXPECT_EQ(StationToJson(back), json);

  // By hand: no port, numbers as texts, as the configuration files take them.
  ASSERT_EQ(Parse(R"({"devices": [{"label": "A", "id": "7", "addrs": ["3", 4]}]})", back), "");
  // The station still held "/dev/ttyUSB0" from the parse before, so an empty port shows that a
  // successful parse replaces old contents instead of merging into them.
  EXPECT_EQ(back.Port, "");
  EXPECT_EQ(back.Devices.at(0).Id, 7u);
  EXPECT_EQ(back.Devices.at(0).Addrs, (std::array<std::uint8_t, 2>{3, 4}));
}

// Messages are compared whole. Faults of the text itself name the file, while faults of a field
// start with its path, where devices and addresses count from zero: "devices[0].addrs[1]" is the
// first device's second side.
TEST(StationFile, faults_nameTheirFieldAndLeaveTheStationAlone) {
  struct Case {
    std::string json, message;
  };
  const std::string ok = Entry(R"("ТРК 1")", "12345", "[1, 2]");
  const auto one = [](const std::string& entry) { return R"({"devices": [)" + entry + "]}"; };
  // Some numbers in the messages follow from the input. The cut-off text is 13 characters long, so
  // a value is missing at position 13. A device takes its ID and the next one for its two sides,
  // so 12346 after 12345 collides on 12346 although the two IDs differ. The label of 41 characters
  // is one over the limit.
  const Case cases[] = {
      {"[]", "Ошибка в файле \"station.json\": ожидается объект JSON"},
      {"{\"devices\": [", "Ошибка в файле \"station.json\": ожидается значение (позиция 13)"},
      {R"({"port": "a", "port": "b", "devices": []})", "port: поле указано повторно"},
      {R"({"prot": "/dev/ttyUSB0", "devices": [)" + ok + "]}", "prot: неизвестное поле"},
      {R"({"port": 5, "devices": [)" + ok + "]}", "port: ожидается текст"},
      {R"({"port": "x"})", "devices: ожидается массив устройств"},
      {R"({"devices": []})", "devices: в станции нет ни одного устройства"},
      {one("5"), "devices[0]: ожидается объект устройства"},
      {one(R"({"label": "A", "id": 1, "addrs": [1, 2], "adrs": 1})"),
       "devices[0].adrs: неизвестное поле"},
      {one(R"({"id": 1, "addrs": [1, 2]})"), "devices[0].label: не указано название устройства"},
      {one(Entry(R"("   ")", "1", "[1, 2]")), "devices[0].label: не указано название устройства"},
      {one(Entry("3", "1", "[1, 2]")), "devices[0].label: ожидается текст"},
      {one(Entry(R"("ТРК 3/4")", "1", "[1, 2]")),
       "devices[0].label: недопустимый символ \"/\" (название входит в имя файла копии)"},
      {one(Entry(R"("a\u001Bb")", "1", "[1, 2]")),
       "devices[0].label: недопустимый символ \"\\x1B\" (название входит в имя файла копии)"},
      {one(Entry(R"("ТРК 日")", "1", "[1, 2]")),
       "devices[0].label: символа U+65E5 нет в кодировке Windows-1251"},
      {one(Entry("\"" + std::string(41, 'x') + "\"", "1", "[1, 2]")),
       "devices[0].label: название длиннее 40 символов"},
      {one(Entry(R"("A")", "0", "[1, 2]")),
       "devices[0].id: Введен некорректный ID-номер (допустимо от 1 до 4294967294)"},
      {one(Entry(R"("A")", "4294967295", "[1, 2]")),
       "devices[0].id: Введен некорректный ID-номер (допустимо от 1 до 4294967294)"},
      {one(R"({"label": "A", "addrs": [1, 2]})"),
       "devices[0].id: Введен некорректный ID-номер (допустимо от 1 до 4294967294)"},
      {R"({"devices": [)" + ok + ", " + Entry(R"("ТРК 2")", "12346", "[3, 4]") + "]}",
       "devices[1].id: ID-номера рукавов (12346, 12347) пересекаются с ID-номерами устройства "
       "\"ТРК 1\" (12345, 12346)"},
      {R"({"devices": [)" + ok + ", " + Entry(R"("ТРК 2")", "12345", "[3, 4]") + "]}",
       "devices[1].id: ID-номера рукавов (12345, 12346) пересекаются с ID-номерами устройства "
       "\"ТРК 1\" (12345, 12346)"},
      {one(Entry(R"("A")", "1", "[1]")),
       "devices[0].addrs: ожидается массив из двух сетевых адресов (рукав 1, рукав 2)"},
      {one(Entry(R"("A")", "1", "[1, 256]")),
       "devices[0].addrs[1]: Введен некорректный сетевой адрес (допустимо от 1 до 255)"},
      {one(Entry(R"("A")", "1", "[7, 7]")),
       "devices[0].addrs[1]: Введен некорректный сетевой адрес (совпадает с адресом другого "
       "рукава)"},
  };
  for (const Case& c : cases) {
    StationFile station;
    // A port set beforehand exposes a parser that fills the station as it goes: the case with port
    // "x" and no devices has a good port and fails only afterwards.
    station.Port = "kept";
    EXPECT_EQ(Parse(c.json, station), c.message) << c.json;
    EXPECT_EQ(station.Port, "kept") << c.json;
    EXPECT_TRUE(station.Devices.empty()) << c.json;
  }
}

TEST(StationFile, backupNames_holdTheLabelAndTheId) {
  // The label goes in as Windows-1251 and the name comes out as UTF-8, so the expected literal
  // needs no conversion.
  EXPECT_EQ(BackupFileName(StationDevice{W("ТРК 3"), 12345, {5, 6}}), "ТРК 3 - 12345.json");
}

TEST(StationFile, addressPlan_flagsEveryAddressHeldTwice_acrossDevices) {
  StationFile station;
  ASSERT_EQ(
      Parse(R"({"devices": [)" + Entry(R"("ТРК 1")", "100", "[1, 3]") + ", " +
                Entry(R"("ТРК 2")", "200", "[3, 4]") + ", " + Entry(R"("ТРК 3")", "300", "[4, 1]") +
                ", " + Entry(R"("ТРК 4")", "400", "[9, 8]") + "]}",
            station),
      "");
  const std::vector<AddressClash> clashes = PlanClashes(station);
  // There is one clash for each shared address, not one for each side: six sides share 1, 3 and 4,
  // which makes three. The fourth device's 9 and 8 are held once and do not appear.
  ASSERT_EQ(clashes.size(), 3u);
  std::vector<std::string> texts;
  for (const AddressClash& c : clashes) texts.push_back(cp1251::ToUtf8(ClashText(c, station)));
  // Clashes are expected by rising address, and within each the sides in the order of the file's
  // devices.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Сетевой адрес 1 у нескольких рукавов: \"ТРК 1\" рукав 1, \"ТРК 3\" рукав 2",
                       "Сетевой адрес 3 у нескольких рукавов: \"ТРК 1\" рукав 2, \"ТРК 2\" рукав 1",
                       "Сетевой адрес 4 у нескольких рукавов: \"ТРК 2\" рукав 2, \"ТРК 3\" рукав 1",
                   }));
  // The first device alone holds 1 and 3 once each, so the clashes go with the devices that caused
  // them.
  station.Devices.resize(1);
  EXPECT_TRUE(PlanClashes(station).empty());
}
