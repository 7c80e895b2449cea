// The exchanges of the window's device commands, run off the window's thread: a worker object moved
// to a thread of its own, its results back by queued signals.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <string>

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

  // On the worker's thread: opens the port, runs work, closes the port, then finished. planned is
  // how many exchanges the command is expected to make.
  void Run(int planned, const Work& work);
  // The device's transport: the channel's exchange, counted for progress (the worker's thread).
  ResultCode Exchange(const std::string& request, std::string& answer);

  // From any thread: the command under way ends within a wait slice of the channel with
  // ResultCode::Aborted and sends nothing more.
  void RequestStop() { FStop.store(1); }
  // Before a command is handed over: no stop asked for yet.
  void ClearStop() { FStop.store(0); }

  // A sink for the channel's log while a command runs: every line leaves as lineLogged, in order
  // with progress and finished.
  LineSink& LogRelay() { return *this; }

 signals:
  void progress(int done, int planned);
  void lineLogged(const QByteArray& line);
  void finished(const QString& message);

 private:
  void AppendLine(const std::string& line) override;

  Channel& FChannel;
  std::atomic<int> FStop{0};
  int FDone = 0;
  int FPlanned = 0;
};
