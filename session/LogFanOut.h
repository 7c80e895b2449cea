// The exchange log handed on to every reader that wants it (the terminal, a log file, the command
// line's --log); readers come and go from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/ExchangeLog.h"

class LogFanOut : public LineSink {
 public:
  using Subscription = std::uint64_t;

  // From now on reader gets every line and count, on the thread that logs them (during a command,
  // the command's). Not owned: the reader unsubscribes before it goes away.
  Subscription Subscribe(LineSink& reader);
  // Once this returns, the reader is not called again: a line being handed to it on another thread
  // is waited for. Called by the reader from its own AppendLine, that call is its last. An unknown
  // subscription is ignored.
  void Unsubscribe(Subscription subscription);
  std::size_t Readers() const;

  // Each reader in the order it subscribed; a reader that throws ends the handing of that line.
  void AppendLine(const std::string& line) override;
  void AddCounts(const ExchangeCounts& counts) override;
  void MonitorCountsChanged(const std::map<int, MonitorCounts>& counts) override;

 private:
  template <typename Call>
  void Hand(const Call& call);

  // Held while a line is handed on, so that Unsubscribe can wait for it; recursive, so that a
  // reader may subscribe or unsubscribe from within its call.
  mutable std::recursive_mutex FLock;
  std::vector<std::pair<Subscription, LineSink*>> FReaders;
  Subscription FNext = 1;
};
