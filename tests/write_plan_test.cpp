// The plan of a write: its cells in send order with both texts, the device's rules, the choice of
// rows and what a choice sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Cp1251.h"
#include "model/Device.h"
#include "model/EditChecks.h"
#include "model/WritePlan.h"

namespace {

// The plan's texts are Windows-1251 while the literals here are UTF-8: W converts what goes in, U
// what is compared or printed.
std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }
std::string U(const std::string& cp1251) { return cp1251::ToUtf8(cp1251); }

// The device's descriptors: "Количество табло на сторону" (code 64) at index 0.
struct Params {
  // The exchange callback answers nothing, since the tests need the device's descriptors and no
  // traffic.
  Device Dev{[](const std::string&, std::string&) { return ResultCode::NoAnswer; }};
  const ParamDescriptors& Get() const { return Dev.Params(); }
};

Hose On(std::uint8_t addr, const char* boards) { return Hose{addr, 1, {{64, boards}}, "1.00"}; }
// A hose that is off has mode 0 and the "недоступно" text in place of a value; the plan shows that
// text as the cell's old value.
Hose Off(std::uint8_t addr) { return Hose{addr, 0, {{64, W("недоступно")}}, W("недоступно")}; }

// A row as "caption/hose before>after", "!" and the reason when it cannot be written, "needs N"
// for each row it needs.
std::vector<std::string> Rows(const WritePlan& plan) {
  // Hoses are counted from 0 in a cell and from 1 in the text, but the numbers after "needs" stay
  // indexes into plan.Cells, counted from 0.
  std::vector<std::string> rows;
  for (const PlannedCell& c : plan.Cells) {
    std::string row =
        U(c.Caption) + "/" + std::to_string(c.Hose + 1) + " " + U(c.Before) + ">" + U(c.After);
    if (!c.Writable) row += " ! " + U(c.Note);
    for (std::size_t n : c.Needs) row += " needs " + std::to_string(n);
    rows.push_back(row);
  }
  return rows;
}

// A parameter's row in a CellWrite is its descriptor's index, so the board count is row 0;
// addresses, modes and counters have row constants of their own.
constexpr int kBoards = 0;

}  // namespace

// Each case gives what the device holds, what is wanted and the cells to write. A cell is judged
// by the state the whole write leads to: a mode or an address changed in the same write can make
// another cell refused, or make it need that row.
TEST(WritePlan, cellsInSendOrder_judgedByTheModeAndAddressesTheyMeet) {
  struct Case {
    const char* name;
    std::array<Hose, 2> before;
    std::array<Hose, 2> after;
    std::vector<CellWrite> cells;
    std::vector<std::string> rows;
  };
  // Addresses show the three outcomes. Hose 1 moves to 2 while hose 2 moves on to 3: row 0 needs
  // row 1. In a swap each row needs the other, so neither can go alone. If hose 2 keeps address 2,
  // the row is refused.
  const Case cases[] = {
      {"given out of order, the counter dropped",
       {On(1, "2"), On(2, "1")},
       {On(5, "1"), On(2, "2")},
       {{kBoards, 1}, {kCounterRow, 0}, {kBoards, 0}, {kAddrRow, 0}},
       {"Сетевой адрес/1 1>5", "Количество табло на сторону/1 2 табло>1 табло",
        "Количество табло на сторону/2 1 табло>2 табло"}},
      {"a value of a hose that is off",
       {On(1, "2"), Off(2)},
       {On(1, "2"), Hose{2, 0, {{64, "2"}}, ""}},
       {{kBoards, 1}},
       {"Количество табло на сторону/2 недоступно>2 табло ! Рукав 2 отключен: устройство не "
        "принимает параметры отключенного рукава"}},
      {"a value of a hose switched off by the same write",
       {On(1, "2"), On(2, "1")},
       {On(1, "2"), Hose{2, 0, {{64, "2"}}, ""}},
       {{kModeRow, 1}, {kBoards, 1}},
       {"Режим работы/2 включен>отключен",
        "Количество табло на сторону/2 1 табло>2 табло ! Рукав 2 отключается этой записью: "
        "устройство не принимает параметры отключенного рукава"}},
      {"a value of a hose switched on by the same write needs its mode",
       {On(1, "2"), Off(2)},
       {On(1, "2"), On(2, "2")},
       {{kBoards, 1}, {kModeRow, 1}},
       {"Режим работы/2 отключен>включен",
        "Количество табло на сторону/2 недоступно>2 табло needs 0"}},
      {"the other hose's address, which it leaves in the same write",
       {On(1, "2"), On(2, "1")},
       {On(2, "2"), On(3, "1")},
       {{kAddrRow, 0}, {kAddrRow, 1}},
       {"Сетевой адрес/1 1>2 needs 1", "Сетевой адрес/2 2>3"}},
      {"two addresses swapped need each other",
       {On(1, "2"), On(2, "1")},
       {On(2, "2"), On(1, "1")},
       {{kAddrRow, 1}, {kAddrRow, 0}},
       {"Сетевой адрес/1 1>2 needs 1", "Сетевой адрес/2 2>1 needs 0"}},
      {"the other hose's address, which it keeps",
       {On(1, "2"), On(2, "1")},
       {On(2, "2"), On(2, "1")},
       {{kAddrRow, 0}},
       {"Сетевой адрес/1 1>2 ! адрес 2 занят рукавом 2"}},
      {"a value that writes nothing",
       {On(1, "2"), On(2, "1")},
       {Hose{1, 1, {{64, ""}}, ""}, On(2, "1")},
       {{kBoards, 0}},
       {"Количество табло на сторону/1 2 табло>--- ! значение не задано"}},
  };
  const Params params;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WritePlan plan = PlanWrite(params.Get(), 12345, c.before, c.after, c.cells);
    EXPECT_EQ(Rows(plan), c.rows);
    EXPECT_EQ(plan.Id, 12345u);
  }
}

// Whatever is checked or unchecked, the choice keeps the rules; a row that cannot be written is
// never chosen.
TEST(WritePlan, choosingARow_takesTheRowsItNeedsAlong_andUncheckingDropsThoseThatNeedIt) {
  const Params params;
  // Hose 1 is switched off and takes address 2, which hose 2 leaves for 3; hose 2 is switched on.
  // The cells are given out of order, and the plan puts both addresses first, then each hose's
  // mode ahead of its values.
  const WritePlan plan = PlanWrite(
      params.Get(), 12345, {On(1, "2"), Off(2)},
      {Hose{2, 0, {{64, "1"}}, ""}, Hose{3, 1, {{64, "2"}}, ""}},
      {{kAddrRow, 0}, {kAddrRow, 1}, {kModeRow, 0}, {kModeRow, 1}, {kBoards, 1}, {kBoards, 0}});
  ASSERT_EQ(plan.Cells.size(), 6u);
  const std::vector<bool> all = WritableRows(plan);
  // address 1 (needs address 2), address 2, mode 1, boards 1 (switched off), mode 2, boards 2
  // (needs mode 2)
  EXPECT_EQ(all, (std::vector<bool>{true, true, true, false, true, true}));

  // Unchecking address 2 also drops row 0, since hose 1 would otherwise move to an address still
  // in use. The modes and values stay.
  EXPECT_EQ(ChooseRow(plan, all, 1, false),
            (std::vector<bool>{false, false, true, false, true, true}));
  // Without mode 2 its board count in row 5 goes too, as the hose would still be off.
  EXPECT_EQ(ChooseRow(plan, all, 4, false),
            (std::vector<bool>{true, true, true, false, false, false}));
  const std::vector<bool> none(6, false);
  // Checking works the other way: row 5 brings in row 4, the mode it needs, and below row 0 brings
  // in row 1.
  EXPECT_EQ(ChooseRow(plan, none, 5, true),
            (std::vector<bool>{false, false, false, false, true, true}));
  EXPECT_EQ(ChooseRow(plan, none, 0, true),
            (std::vector<bool>{true, true, false, false, false, false}));
  // Row 3 is a value of the hose being switched off, so checking it changes nothing.
  EXPECT_EQ(ChooseRow(plan, none, 3, true), none);
}

TEST(WritePlan, aChoice_sendsItsRowsOverTheDevicesValues_orSaysWhichRuleItBreaks) {
  const Params params;
  // One plan serves several choices: hose 1 moves from address 1 to 4 and gets one board, hose 2
  // is switched on and gets two.
  WritePlan plan = PlanWrite(params.Get(), 12345, {On(1, "2"), Off(2)}, {On(4, "1"), On(2, "2")},
                             {{kAddrRow, 0}, {kBoards, 0}, {kModeRow, 1}, {kBoards, 1}});
  // address 1, boards 1, mode 2, boards 2 (needs mode 2)
  ASSERT_EQ(plan.Cells.size(), 4u);
  DeviceConfig values;
  std::vector<CellWrite> cells;

  // The address left out: the value goes to the address the hose still has.
  ASSERT_EQ(ChosenWrite(plan, {false, true, true, true}, values, cells), "");
  EXPECT_EQ(values.Id, 12345u);
  EXPECT_EQ(values.Hoses[0].Addr, 1);
  EXPECT_EQ(values.Hoses[0].Values[0].Value, "1");
  EXPECT_EQ(values.Hoses[1].Mode, 1);
  EXPECT_EQ(values.Hoses[1].Values[0].Value, "2");
  EXPECT_EQ(cells, (std::vector<CellWrite>{{kBoards, 0}, {kModeRow, 1}, {kBoards, 1}}));

  // Only what is chosen carries a value: the rest is not written.
  ASSERT_EQ(ChosenWrite(plan, {true, false, false, false}, values, cells), "");
  // The same values and cells are passed again, so the "1" and mode 1 of the previous choice have
  // to be gone: hose 1 has an empty value and hose 2 its old mode 0.
  EXPECT_EQ(values.Hoses[0].Addr, 4);
  EXPECT_EQ(values.Hoses[0].Values[0].Value, "");
  EXPECT_EQ(values.Hoses[1].Mode, 0);
  EXPECT_EQ(cells, (std::vector<CellWrite>{{kAddrRow, 0}}));

  // The accepted choices left the ID at 12345. Clearing it first lets the zero below show that a
  // refused choice fills nothing in.
  values = DeviceConfig{};
  // Row 3 is chosen without row 2, the mode it needs; the message names both rows by caption and
  // hose.
  EXPECT_EQ(U(ChosenWrite(plan, {false, false, false, true}, values, cells)),
            "\"Количество табло на сторону\" рукава 2 записывается только вместе со строкой "
            "\"Режим работы\" рукава 2");
  EXPECT_EQ(values.Id, 0u);  // nothing given for a write

  plan = PlanWrite(params.Get(), 12345, {On(1, "2"), Off(2)},
                   {On(1, "2"), Hose{2, 0, {{64, "2"}}, ""}}, {{kBoards, 1}});
  // A row that cannot be written is refused even when chosen directly, with the cell's own note
  // after the colon.
  EXPECT_EQ(U(ChosenWrite(plan, {true}, values, cells)),
            "\"Количество табло на сторону\" рукава 2 не записывается: Рукав 2 отключен: "
            "устройство не принимает параметры отключенного рукава");
}

TEST(WritePlan, notesAndTheFilesWarning) {
  const Params params;
  // Hose 1's address is 1 both before and after: the row stays in the plan and is noted as
  // unchanged. The changed rows that need nothing get an empty note.
  WritePlan plan = PlanWrite(params.Get(), 12345, {On(1, "2"), Off(2)}, {On(1, "1"), On(2, "2")},
                             {{kAddrRow, 0}, {kBoards, 0}, {kModeRow, 1}, {kBoards, 1}});
  std::vector<std::string> notes;
  for (const PlannedCell& c : plan.Cells) notes.push_back(U(ReviewNote(c)));
  EXPECT_EQ(notes, (std::vector<std::string>{"без изменений", "", "",
                                             "Рукав 2 включается этой записью: значение "
                                             "записывается только вместе со строкой \"Режим "
                                             "работы\" рукава 2"}));
  // No warning comes while the plan has no file ID set, nor when that ID equals the device's; a
  // different one is named beside the device's.
  EXPECT_EQ(FileIdWarning(plan), "");
  plan.FileId = 12345;
  EXPECT_EQ(FileIdWarning(plan), "");
  plan.FileId = 55555;
  EXPECT_EQ(U(FileIdWarning(plan)),
            "Внимание: значения взяты из файла устройства с ID-номером 55555, а записываются в "
            "устройство с ID-номером 12345");
}

// What a whole file's write sends, with the values of a hose that is off listed to be refused.
TEST(WritePlan, allCellsOfAConfiguration) {
  // Hose 1 has an empty value, which gives no cell, while the value of hose 2 is listed although
  // its mode is 0. The list runs hose by hose, so address 2 follows mode 1 here, unlike the send
  // order PlanWrite makes.
  const std::array<Hose, 2> hoses{Hose{1, 1, {{64, ""}}, ""}, Hose{2, 0, {{64, "2"}}, ""}};
  EXPECT_EQ(AllCellsOf(hoses),
            (std::vector<CellWrite>{
                {kAddrRow, 0}, {kModeRow, 0}, {kAddrRow, 1}, {kModeRow, 1}, {kBoards, 1}}));
  // The caption counts hoses from 1, the argument from 0.
  EXPECT_EQ(U(HoseCaption(1)), "Рукав 2");
}
