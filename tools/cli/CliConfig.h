// The device configuration as JSON and as a text table, for the command line.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <string>

#include "Device.h"

// {"id", "version", "hoses": [{"addr", "mode", "counter", "params": [{"code",
// "caption", "value", "text"}]}, ...]}; texts in Unicode.
QJsonObject ConfigToJson(const TDev& dev);

// The grid as it is shown after a read: rows of settings, one column per hose.
QString ConfigToTable(const TDev& dev);

// Checks every field of a configuration file with the grid's rules and stores
// it into dev. idOverride, when not 0, replaces the file's "id". Returns "" or
// the first fault as "<field>: <message>" (Windows-1251); values stored before
// the fault stay in dev.
std::string ConfigFromJson(const QJsonObject& root, std::uint32_t idOverride, TDev& dev);
