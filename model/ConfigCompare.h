// Configurations compared cell by cell: a file against the grid or the device, and a write
// against what the device then holds. Texts are Windows-1251 bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/CellDiff.h"
#include "model/CellWrite.h"
#include "model/ConfigFile.h"
#include "model/Device.h"

// The cells whose file text differs from shown(index, hose), rows in grid order, hose 1 first.
// The counter is no setting and is not compared; nor is a parameter the file gives no value.
std::vector<CellDiff> CompareWithFile(const ConfigFile& file, const ParamDescriptors& params,
                                      const std::function<std::string(int, int)>& shown);

// The settings that differ between two configurations (address, mode and every parameter; the
// counter is no setting), rows in grid order, hose 1 first: Shown is before's text, Other after's.
std::vector<CellDiff> CompareConfigs(const ConfigFile& before, const ConfigFile& after,
                                     const ParamDescriptors& params);

// After a write that succeeded: reads back the address and mode of both hoses and every
// value written to a hose that is on, and lists what the device holds otherwise. Returns the
// first failing command's code; then unstored lists the cells compared so far.
ResultCode ReadBack(Device& dev, std::vector<CellDiff>& unstored);
// The same of the cells written alone: a hose none of them belongs to is not asked, and of a hose
// asked only the cells written are compared. held, when given, gets the hoses as written with
// what was read back in place.
ResultCode ReadBack(Device& dev, const std::vector<CellWrite>& written,
                    std::vector<CellDiff>& unstored, std::array<Hose, 2>* held = nullptr);

// How many exchanges ReadBack makes after hoses were written, when the device holds the modes
// written: per hose its status, and the values written to a hose that is on.
int ReadBackExchanges(const std::array<Hose, 2>& hoses);
int ReadBackExchanges(const std::array<Hose, 2>& hoses, const std::vector<CellWrite>& written);

// "Устройство не сохранило значение \"<row>\" рукава N: записано \"X\", считано \"Y\"".
std::string UnstoredText(const ParamDescriptors& params, const CellDiff& diff);
// A file compared with device deviceId that names another device: "Файл относится к другому
// устройству: ID-номер в файле 12345, у устройства 67890"; "" for a file of that device or a
// template (no ID).
std::string OtherDeviceText(std::uint32_t fileId, std::uint32_t deviceId);
// The prefix of a read-back failure's message: "Ошибка при проверке записи".
const std::string& ReadBackPrefix();
