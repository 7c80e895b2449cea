// The worker of the window's device commands.
#include "ui/CommandWorker.h"

void CommandWorker::Run(const std::function<void()>& job) {
  job();
  emit finished();
}
