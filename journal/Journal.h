// The journal of every device the tool touched: one file of records per device ID in a folder
// (the user's data folder, a portable copy's or a test's), appended after each read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "journal/JournalRecord.h"

// A record as loaded: with the cells its write changed and the line it stands on (from 1).
struct JournalEntry {
  JournalRecord Record;
  std::vector<CellDiff> Changes;
  std::size_t Line = 0;
};

// A line that holds no record this version takes, and why (Windows-1251).
struct SkippedLine {
  std::size_t Line = 0;
  std::string Reason;
};

struct JournalLoad {
  std::vector<JournalEntry> Entries;  // newest first
  std::vector<SkippedLine> Skipped;   // in file order
};

class Journal {
 public:
  // folder: UTF-8, made when the first record is appended.
  explicit Journal(std::string folder);

  const std::string& Folder() const { return FFolder; }
  // The journal file of a device ID: "<folder>/<id>.jsonl".
  std::string FileOf(std::uint32_t id) const;

  // Appends one record to the journal of its ID: one line of JSON, written whole and synced, so a
  // program killed at any moment leaves whole records only. Returns "" or the operator's message
  // with the system's reason.
  std::string Append(const JournalRecord& record, const ParamDescriptors& params) const;

  // The records of id, newest first (the order they were appended, reversed), each with its
  // changes; a device without a journal has none. A line cut short or one this version cannot
  // read is skipped and named in Skipped. Returns "" or the message when the file cannot be read.
  std::string Load(std::uint32_t id, const ParamDescriptors& params, JournalLoad& out) const;

 private:
  std::string FFolder;
};
