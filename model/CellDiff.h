// A cell where two configurations differ, by grid row and hose.
#pragma once

#include <string>

// One cell that differs, by its grid row index (kAddrRow ... descriptor k) and hose.
struct CellDiff {
  int Index = 0;
  int Hose = 0;       // 0 hose 1, 1 hose 2
  std::string Shown;  // the grid's or the device's text; for a write, the text written
  std::string Other;  // the file's text; for a write, the text the device holds
};
