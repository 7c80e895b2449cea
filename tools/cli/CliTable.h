// The configuration and its differences as text tables, for the command line. Windows-1251.
#pragma once

#include <string>
#include <vector>

#include "ConfigCompare.h"
#include "Device.h"

// The grid as it is shown after a read: rows of settings, one column per hose.
std::string ConfigToTable(const TDev& dev);

// The cells that differ, one per line: row, hose, the device's text and the file's.
std::string DiffToTable(const TParams& params, const std::vector<TCellDiff>& diffs);
