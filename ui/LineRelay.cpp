// The session's log handed on to the window's thread.
#include "ui/LineRelay.h"

#include <utility>

LineRelay::LineRelay() : FHome(std::this_thread::get_id()) {}

void LineRelay::AppendLine(const std::string& line) {
  if (OnHome()) {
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
  FCounts += counts;
}

void LineRelay::Deliver() {
  std::vector<std::string> lines;
  ExchangeCounts counts;
  {
    const std::lock_guard<std::mutex> lock(FLock);
    lines.swap(FLines);
    std::swap(counts, FCounts);
  }
  if (!FTarget) return;
  for (const std::string& line : lines) FTarget->AppendLine(line);
  if (counts != ExchangeCounts()) FTarget->AddCounts(counts);
}
