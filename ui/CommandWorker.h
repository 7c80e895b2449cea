// The exchanges of the window's device commands, run off the window's thread: a worker object moved
// to a thread of its own, its results back by queued signals.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "link/ExchangeLog.h"

class Channel;

class CommandWorker : public QObject, private LineSink {
  Q_OBJECT

 public:
  // The exchanges of one command with the port open (nothing that touches a widget): "" or the
  // operator's message.
  using Work = std::function<QString()>;

  // The channel watches this worker's stop flag from now on.
  explicit CommandWorker(Channel& channel);

  // Before a command is handed over: an empty report, planned the exchanges it is expected to
  // make, and no stop asked for yet.
  void Prepare(int planned);
  // On the worker's thread: opens the port, runs work, closes the port, then finished.
  void Run(const Work& work);
  // The device's transport: the channel's exchange, counted for progress (the worker's thread).
  ResultCode Exchange(const std::string& request, std::string& answer);

  // From any thread: the command under way ends within a wait slice of the channel with
  // ResultCode::Aborted and sends nothing more.
  void RequestStop() { FStop.store(1); }

  // A sink for the channel's log while a command runs (any thread): the lines wait in the report.
  LineSink& LogRelay() { return *this; }

  // What a running command has to show, for the window's thread to take when it likes: the log's
  // lines since the last take, and the exchanges done so far of how many. Nothing is sent for it,
  // so that the window's thread is not woken just as the next request is due.
  struct Report {
    std::vector<std::string> Lines;
    int Done = 0;
    int Planned = 0;
    ExchangeCounts Counts;  // of the exchanges that ended since the last take
  };
  Report TakeReport();

 signals:
  // After Run, queued to the window: "" or the operator's message.
  void finished(const QString& message);

 private:
  void AppendLine(const std::string& line) override;
  void AddCounts(const ExchangeCounts& counts) override;

  Channel& FChannel;
  std::atomic<int> FStop{0};
  std::mutex FReportLock;
  Report FReport;  // under FReportLock
};
