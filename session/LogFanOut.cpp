// The exchange log handed on to its readers.
#include "session/LogFanOut.h"

#include <algorithm>

LogFanOut::Subscription LogFanOut::Subscribe(LineSink& reader) {
  const std::lock_guard<std::recursive_mutex> lock(FLock);
  FReaders.emplace_back(FNext, &reader);
  return FNext++;
}

void LogFanOut::Unsubscribe(Subscription subscription) {
  const std::lock_guard<std::recursive_mutex> lock(FLock);
  FReaders.erase(std::remove_if(FReaders.begin(), FReaders.end(),
                                [subscription](const auto& r) { return r.first == subscription; }),
                 FReaders.end());
}

std::size_t LogFanOut::Readers() const {
  const std::lock_guard<std::recursive_mutex> lock(FLock);
  return FReaders.size();
}

template <typename Call>
void LogFanOut::Hand(const Call& call) {
  const std::lock_guard<std::recursive_mutex> lock(FLock);
  // A reader may change the list from within its call: the readers as they stood are handed the
  // line, less any that left meanwhile.
  const auto readers = FReaders;
  for (const auto& [subscription, reader] : readers) {
    const bool still = std::any_of(FReaders.begin(), FReaders.end(),
                                   [id = subscription](const auto& r) { return r.first == id; });
    if (still) call(*reader);
  }
}

void LogFanOut::AppendLine(const std::string& line) {
  Hand([&line](LineSink& reader) { reader.AppendLine(line); });
}

void LogFanOut::AddCounts(const ExchangeCounts& counts) {
  Hand([&counts](LineSink& reader) { reader.AddCounts(counts); });
}

void LogFanOut::MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) {
  Hand([&counts](LineSink& reader) { reader.MonitorCountsChanged(counts); });
}
