// The session's log handed on to the window's thread.
#include "ui/LineRelay.h"

#include <utility>

LineRelay::LineRelay() : FHome(std::this_thread::get_id()) {}

void LineRelay::AppendLine(const std::string& line) {
  if (OnHome()) {
    // What waits goes first, or this newer line would overtake lines from the other thread.
    Deliver();
    if (FTarget) FTarget->AppendLine(line);
    return;
  }
  const std::lock_guard<std::mutex> lock(FLock);
  FLines.push_back(line);
}

void LineRelay::AddCounts(const ExchangeCounts& counts) {
  if (OnHome()) {
    Deliver();
    if (FTarget) FTarget->AddCounts(counts);
    return;
  }
  const std::lock_guard<std::mutex> lock(FLock);
  // Counts add up while they wait, unlike the monitor's below, where a newer set replaces the one
  // held.
  FCounts += counts;
}

void LineRelay::MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) {
  if (OnHome()) {
    Deliver();
    if (FTarget) FTarget->MonitorCountsChanged(counts);
    return;
  }
  const std::lock_guard<std::mutex> lock(FLock);
  FHeard = counts;
  FHeardDue = true;
}

// Everything is taken out under the lock and handed on after its release, so a slow target does
// not hold up the other thread, and one that logs in turn does not deadlock.
void LineRelay::Deliver() {
  std::vector<std::string> lines;
  ExchangeCounts counts;
  std::map<int, MonitorCounts> heard;
  bool heardDue = false;
  {
    const std::lock_guard<std::mutex> lock(FLock);
    lines.swap(FLines);
    std::swap(counts, FCounts);
    heard.swap(FHeard);
    heardDue = std::exchange(FHeardDue, false);
  }
  // Without a target, what was taken out is dropped.
  if (!FTarget) return;
  for (const std::string& line : lines) FTarget->AppendLine(line);
  if (counts != ExchangeCounts()) FTarget->AddCounts(counts);
  if (heardDue) FTarget->MonitorCountsChanged(heard);
}
