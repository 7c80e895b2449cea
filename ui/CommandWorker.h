// The worker of the window's device commands: an object on a thread of its own that runs one job
// at a time and says when it is done. What a job may reach is the runner's business
// (CommandRunner).
#pragma once

#include <QObject>
#include <functional>

class CommandWorker : public QObject {
  Q_OBJECT

 public:
  // On the worker's thread: runs job, then finished.
  void Run(const std::function<void()>& job);

 signals:
  // Queued to the window's thread.
  void finished();
};
