// The session's log for a reader on the window's thread (the terminal): lines and counts that come
// on the command's thread wait here and are handed on there only, in the order they came.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ExchangeLog.h"

class LineRelay : public LineSink {
 public:
  // The thread that makes it is the window's.
  LineRelay();

  // The reader on the window's thread; not owned, null for none. Window's thread only.
  LineSink* Target() const { return FTarget; }
  void SetTarget(LineSink* target) { FTarget = target; }

  // From any thread: handed on at once on the window's thread (after what waits), otherwise held
  // for Deliver.
  void AppendLine(const std::string& line) override;
  void AddCounts(const ExchangeCounts& counts) override;
  // From any thread: the latest counts of the monitor are handed on as AddCounts are.
  void MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) override;
  // On the window's thread: what waits goes to the target, the lines first, then their counts.
  void Deliver();

 private:
  bool OnHome() const { return std::this_thread::get_id() == FHome; }

  const std::thread::id FHome;
  LineSink* FTarget = nullptr;
  std::mutex FLock;
  std::vector<std::string> FLines;      // under FLock
  ExchangeCounts FCounts;               // under FLock
  std::map<int, MonitorCounts> FHeard;  // under FLock, the latest when FHeardDue
  bool FHeardDue = false;
};
