// A write looked at before anything goes out: the cells it would send in the order they go, each
// with the device's value as last read and the new one, and the device's rules for each (a hose
// that is off takes no parameters; a row that can only go with another names it). The window's
// review and the command line's dry run show it; the session writes the rows chosen from it.
// Texts are Windows-1251.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/CellWrite.h"
#include "model/Device.h"

// One cell a write would send, by grid row index (kAddrRow, kModeRow, descriptor k) and hose.
struct PlannedCell {
  int Index = 0;
  int Hose = 0;         // 0 hose 1, 1 hose 2
  std::string Caption;  // the row's caption
  std::string Before;   // the device's text as last read
  std::string After;    // the text written
  bool Writable = true;
  // Why the cell cannot be written, or why it can go only with the rows in Needs; "" for neither.
  std::string Note;
  std::vector<std::size_t> Needs;  // rows of the plan that must be written with it
};

struct WritePlan {
  std::uint32_t Id = 0;      // the device written to
  std::uint32_t FileId = 0;  // the ID of the file the new values came from; 0: none named
  std::array<Hose, 2> Before;
  std::array<Hose, 2> After;       // Before with the planned cells' new values
  std::vector<PlannedCell> Cells;  // in the order they would be sent
};

// The plan of writing cells of after over before (the device as last read) to device id: the cells
// in the order the device takes them (both addresses, then per hose its mode and its values), each
// judged by the device's rules against the mode and addresses the hose has when it goes out.
WritePlan PlanWrite(const ParamDescriptors& params, std::uint32_t id,
                    const std::array<Hose, 2>& before, const std::array<Hose, 2>& after,
                    std::vector<CellWrite> cells);
// The cells a write of a whole configuration sends (the addresses, the modes and every value
// given), with the values given to a hose that is switched off, which the plan lists as not
// writable.
std::vector<CellWrite> AllCellsOf(const std::array<Hose, 2>& hoses);

// One flag per row of the plan: every row that can be written.
std::vector<bool> WritableRows(const WritePlan& plan);
// The choice after row was checked (on) or unchecked: checking a row checks the rows it needs,
// unchecking one unchecks the rows that need it, so that a choice never breaks a rule. A row that
// cannot be written stays unchecked.
std::vector<bool> ChooseRow(const WritePlan& plan, std::vector<bool> chosen, std::size_t row,
                            bool on);
// The chosen rows as a write: values holds the chosen rows' new values over the device's (its
// addresses and modes as the write leaves them, no value but those chosen), cells the rows in send
// order. Returns "" or, when a chosen row cannot be written or lacks a row it needs, why.
std::string ChosenWrite(const WritePlan& plan, const std::vector<bool>& chosen,
                        DeviceConfig& values, std::vector<CellWrite>& cells);

// "Значения взяты из файла устройства с ID-номером N" when the values came from a file of another
// device; "" otherwise.
std::string FileIdWarning(const WritePlan& plan);
// What a review says of a row beside its values: the rule's note, "не записывается: " before the
// reason of a row that cannot be written, "без изменений" for a value the device already holds.
std::string ReviewNote(const PlannedCell& cell);
// "Рукав N".
std::string HoseCaption(int hose);
// A row a write kept back, as the operator is told after it: "Не записано: \"<row>\" рукава N — "
// and the rule's note.
std::string NotWrittenText(const PlannedCell& cell);
