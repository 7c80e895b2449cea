// A configuration file read for a front end: from a path or standard input, never blocking beyond a
// stop, at most kMaxConfigFileSize bytes, then checked with the grid's rules. Messages are UTF-8
// and name the file as it was given, whatever its letters, control bytes escaped.
#pragma once

#include <atomic>
#include <string>

#include "model/ConfigFile.h"
#include "model/ParamDescriptors.h"

// What reading (and, with LoadConfigInput, checking) a file came to.
struct ConfigInput {
  std::string Text;      // the file's bytes (ReadConfigInput)
  ConfigFile Config;     // the checked configuration (LoadConfigInput)
  std::string Error;     // "" or the message
  int SystemError = 0;   // the system's number behind Error, where there is one
  bool Stopped = false;  // the stop came before the file was whole; nothing else holds
  bool Ok() const { return Error.empty() && !Stopped; }
};

// from: a UTF-8 path, or "-" for standard input. A FIFO nobody writes is opened at once and waited
// on until stop (may be null) turns non-zero; wakeFd, when not -1, becomes readable at that moment
// (a signal's pipe), so the wait ends at once. On Windows neither is watched. regularOnly refuses
// anything but a regular file (a FIFO, a device, a folder, standard input) before reading a byte:
// "Файл \"<name>\" не является обычным файлом".
ConfigInput ReadConfigInput(const std::string& from, const std::atomic<int>* stop = nullptr,
                            int wakeFd = -1, bool regularOnly = false);
// ReadConfigInput, then ParseConfig; a message of the check names the file as from gives it.
ConfigInput LoadConfigInput(const std::string& from, const ParamDescriptors& params,
                            const std::atomic<int>* stop = nullptr, int wakeFd = -1,
                            bool regularOnly = false);
