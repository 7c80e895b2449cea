// The window's device commands on a thread of their own, one at a time: each is a session
// operation with its values given by value, so that what runs there can reach the session and
// nothing else. The window's thread fetches the progress and the log's lines at a steady pace and
// gets the result back by value.
#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "session/Session.h"
#include "ui/LineRelay.h"

class CommandWorker;

class CommandRunner : public QObject {
  Q_OBJECT

 public:
  // The thread that makes it is the window's. The session outlives the runner.
  explicit CommandRunner(Session& session, QObject* parent = nullptr);
  ~CommandRunner() override;

  bool IsBusy() const { return FBusy; }
  // The session's log lines, handed on to a reader on the window's thread.
  LineRelay& Lines() { return FLines; }

  // Runs (session.*op)(args...) on the worker's thread, planned the exchanges expected; done gets
  // the result on this thread, then finished follows. False, and nothing run, while a command runs.
  template <typename Result, typename... Params, typename... Args>
  bool Run(int planned, Result (Session::*op)(Params...),
           std::type_identity_t<std::function<void(const Result&)>> done, Args... args) {
    auto result = std::make_shared<Result>();
    return Start(
        planned,
        [session = &FSession, op, result, args...] {
          try {
            *result = (session->*op)(args...);
          } catch (const std::exception& e) {
            result->Code = ResultCode::Exception;
            result->Message = e.what();
          }
        },
        [result, done = std::move(done)] { done(*result); });
  }
  // The same for op(session, args...): several of the session's operations in a row (a
  // station's). What it raises refuses the result with its text.
  template <typename Result, typename... Params, typename... Args>
  bool Run(int planned, Result (*op)(Session&, Params...),
           std::type_identity_t<std::function<void(const Result&)>> done, Args... args) {
    auto result = std::make_shared<Result>();
    return Start(
        planned,
        [session = &FSession, op, result, args...] {
          try {
            *result = op(*session, args...);
          } catch (const std::exception& e) {
            *result = Result{};
            result->Refused = true;
            result->Message = e.what();
          }
        },
        [result, done = std::move(done)] { done(*result); });
  }
  // From this thread: the command under way ends within 0.1 s and sends nothing more.
  void Stop();
  // Stops the command under way and ends the thread; the lines it logged are handed on, its
  // result is not. Before the session goes.
  void Shutdown();

 signals:
  // The exchanges done of those expected, as they change while a command runs (0 at its start).
  void progressed(int done, int planned);
  // After done, once the command is over.
  void finished();

 private:
  bool Start(int planned, std::function<void()> job, std::function<void()> done);
  void Poll();
  void Finish();

  Session& FSession;
  LineRelay FLines;
  LogFanOut::Subscription FSubscription = 0;
  QThread FThread;
  CommandWorker* FWorker = nullptr;  // lives on FThread
  QTimer FPoll;
  bool FBusy = false;
  std::function<void()> FDone;
  Progress FShown;
};
