// The configuration and its differences as text tables, for the command line. Windows-1251.
#pragma once

#include <string>
#include <vector>

#include "model/ConfigCompare.h"
#include "model/Device.h"
#include "model/WritePlan.h"

// Rows as columns padded to their widest cell, two blanks apart, every cell escaped as a device
// text is (EscapeControls).
std::string TextTable(std::vector<std::vector<std::string>> rows);

// The grid as it is shown after a read: rows of settings, one column per hose.
std::string ConfigToTable(const ParamDescriptors& params, const DeviceConfig& config);

// The cells that differ, one per line: row, hose, the device's text and the file's.
std::string DiffToTable(const ParamDescriptors& params, const std::vector<CellDiff>& diffs);

// The plan of a write, one row a cell in the order it would be sent: row, hose, the device's text,
// the text written and the review's note.
std::string PlanToTable(const WritePlan& plan);
