// The record, kept in a file between programs, that an answer may still come on a port's line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/SerialPort.h"

class LineRecordFile {
 public:
  LineRecordFile() = default;
  // name: the port's name as its lock names it ("pts_3", "ttyUSB0", "COM5"); folders: where the
  // record may be kept, the first that takes it keeping it (the lock folder first: every program
  // that shares serial ports can write there).
  LineRecordFile(std::vector<std::string> folders, const std::string& name);

  // What the newest record of the folders says; a line left unsettled longer ago than the clock
  // has run (a record from before a restart) counts as settled. With no record and no folder
  // that could keep one, nothing can tell that the line is settled: unsettled, age 0. writtenNs:
  // when the newest record was written (the file's time, ns of the wall clock), 0 for none.
  LineRecord Read(std::int64_t* writtenNs = nullptr) const;
  // Keeps an unsettled line, or a settled one when keepSettled, in the first folder that takes
  // it; otherwise removes the records, where the system lets this user.
  void Write(const LineRecord& line, bool keepSettled);
  // Whether a record was there to read at the last Read, or has been written since.
  bool Kept() const { return FKept; }

 private:
  std::vector<std::string> FPaths;
  std::vector<std::string> FFolders;
  mutable bool FKept = false;
};

// The clock the records' times are taken on: milliseconds of the system's steady clock, the same
// in every process of the machine.
std::int64_t RecordClockMs();
