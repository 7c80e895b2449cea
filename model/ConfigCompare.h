// Configurations compared cell by cell: a file against the grid or the device, and a write
// against what the device then holds. Texts are Windows-1251 bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "Device.h"

// One cell that differs, by its grid row index (kAddrRow ... descriptor k) and side.
struct TCellDiff {
  int Index = 0;
  int Hose = 0;       // 0 side 1, 1 side 2
  std::string Shown;  // the grid's or the device's text; for a write, the text written
  std::string Other;  // the file's text; for a write, the text the device holds
};

// The cells whose file text differs from shown(index, hose), rows in grid order, hose 1 first.
// The counter is no setting and is not compared; nor is a parameter the file gives no value.
std::vector<TCellDiff> CompareWithFile(const TConfigFile& file, const TParams& params,
                                       const std::function<std::string(int, int)>& shown);

// After a write that succeeded: reads back the address and mode of both sides and every
// value written to a side that is on, and lists what the device holds otherwise. Returns the
// first failing command's code; then unstored lists the cells compared so far.
int ReadBack(TDev& dev, std::vector<TCellDiff>& unstored);

// "Устройство не сохранило значение \"<row>\" рукава N: записано \"X\", считано \"Y\"".
std::string UnstoredText(const TParams& params, const TCellDiff& diff);
// The prefix of a read-back failure's message: "Ошибка при проверке записи".
const std::string& ReadBackPrefix();
