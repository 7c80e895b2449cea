// The command line's options: one subcommand per command, each with its own options, every value
// checked with the grid's rules before anything goes on the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Exit statuses; also listed in --help.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDiffers = 1;  // diff: the device and the file differ
inline constexpr int kExitUsage = 2;    // command line or configuration file rejected; nothing sent
inline constexpr int kExitDevice = 3;  // the port, the line or the device failed; send: no data/ACK
inline constexpr int kExitOutput = 4;  // standard output, the log, --output or a backup file failed
inline constexpr int kExitPartly = 5;  // a write stopped after the device took part of it

// The command and its options as given (UTF-8), checked by ReadOptions.
struct Options {
  std::string Command;
  std::string Port;
  std::uint32_t Id = 0;
  int Timeout = 400;
  bool Echo = false;
  bool Log = false;
  bool Json = false;
  bool Verify = true;
  bool JsonErrors = false;
  bool DryRun = false;  // write: the plan printed, nothing written
  std::string From;
  std::string Output;  // read: the file to write in place of standard output
  // send: the address and the command text (UTF-8)
  int Address = -1;
  std::string Text;
  // scan: the addresses asked
  int ScanFrom = 1;
  int ScanTo = 255;
  // monitor: how long it listens, 0 until stopped
  int Seconds = 0;
  // station: what to do (read, backup, diff, restore, check, add), the station file, the backups'
  // folder, the label of a device added (its ID in Id)
  std::string Action;
  std::string Station;
  std::string Dir;
  std::string Label;
};

// Reads the command line into opt, checking each value; a status to end with when the run stops
// here (the help printed, or a usage error, whose message is then in usageError), nothing when the
// command may run.
std::optional<int> ReadOptions(int argc, char** argv, Options& opt, std::string& usageError);
// Whether the words ask for --json-errors, whatever else is wrong with them (the usage error itself
// is told in that form).
bool WantsJsonErrors(int argc, char** argv);
