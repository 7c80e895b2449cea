// The handler only marks the signal and wakes a pipe; the event loop does the rest.
#include "ui/StopOnSignal.h"

#include <QSocketNotifier>
#include <QTimer>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/StopSignals.h"
#include "ui/MainWindow.h"

void StopOnSignal(MainWindow& window, std::function<void(int status)> quit) {
  stopsignals::Install();
  // The command runs off the window's thread, which is free to hear the signal at once; the
  // program ends once the command has, so that nothing it logged is lost.
  auto stop = [&window, quit = std::move(quit)] {
    const int status = 128 + stopsignals::Received().load();
    if (!window.IsBusy()) return quit(status);
    auto* ended = new QObject(&window);
    QObject::connect(&window, &MainWindow::commandFinished, ended, [ended, quit, status] {
      ended->deleteLater();
      quit(status);
    });
    window.StopCommand();
  };
  const int fd = stopsignals::WakeFd();
  if (fd < 0) {
    // No pipe to wake the loop (Windows): the flag is looked at often enough.
    auto* poll = new QTimer(&window);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, stop] {
      if (stopsignals::Received() == 0) return;
      poll->stop();
      stop();
    });
    poll->start();
    return;
  }
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [fd, stop] {
#ifndef _WIN32
    char byte = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &byte, 1);
#endif
    stop();
  });
}
