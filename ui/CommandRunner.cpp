// The window's device commands on a thread of their own.
#include "ui/CommandRunner.h"

#include <QMetaObject>

#include "ui/CommandWorker.h"

namespace {

// How often a running command's progress and log lines are fetched: often enough for the eye, and
// apart from the moments the worker sends its requests. A queued signal per line and per exchange
// woke the window's thread just as the next request was due.
constexpr int kPollMs = 40;

}  // namespace

CommandRunner::CommandRunner(Session& session, QObject* parent)
    : QObject(parent), FSession(session) {
  FSubscription = FSession.Log().Subscribe(FLines);
  FThread.setObjectName(QStringLiteral("commandThread"));
  FWorker = new CommandWorker;
  FWorker->moveToThread(&FThread);
  connect(&FThread, &QThread::finished, FWorker, &QObject::deleteLater);
  connect(FWorker, &CommandWorker::finished, this, &CommandRunner::Finish);
  FPoll.setObjectName(QStringLiteral("reportTimer"));
  FPoll.setInterval(kPollMs);
  connect(&FPoll, &QTimer::timeout, this, &CommandRunner::Poll);
  FThread.start();
}

CommandRunner::~CommandRunner() {
  Shutdown();
  FSession.Log().Unsubscribe(FSubscription);
}

bool CommandRunner::Start(int planned, std::function<void()> job, std::function<void()> done) {
  if (FBusy) return false;
  FBusy = true;
  FDone = std::move(done);
  FSession.Expect(planned);
  FShown = Progress{0, planned};
  emit progressed(0, planned);
  FPoll.start();
  QMetaObject::invokeMethod(
      FWorker, [worker = FWorker, job = std::move(job)] { worker->Run(job); },
      Qt::QueuedConnection);
  return true;
}

void CommandRunner::Stop() {
  if (FBusy) FSession.RequestStop();
}

void CommandRunner::Shutdown() {
  if (!FThread.isRunning()) return;
  // The result is nobody's any more.
  disconnect(FWorker, nullptr, this, nullptr);
  FSession.RequestStop();
  FThread.quit();
  FThread.wait();
  FPoll.stop();
  FBusy = false;
  FDone = nullptr;
  FLines.Deliver();
}

void CommandRunner::Poll() {
  FLines.Deliver();
  const Progress now = FSession.GetProgress();
  if (now.Done == FShown.Done && now.Planned == FShown.Planned) return;
  FShown = now;
  emit progressed(now.Done, now.Planned);
}

void CommandRunner::Finish() {
  FPoll.stop();
  Poll();  // the last lines and count, before the outcome
  FBusy = false;
  const std::function<void()> done = std::move(FDone);
  FDone = nullptr;
  if (done) done();
  emit finished();
}
