// The handler only marks the signal and wakes a pipe; the event loop does the rest.
#include "ui/StopOnSignal.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "link/Channel.h"
#include "link/StopSignals.h"
#include "ui/MainWindow.h"

void StopOnSignal(MainWindow& window, std::function<void()> quit) {
  stopsignals::Install();
  window.GetChannel().SetStopRequest(&stopsignals::Received());
  const int fd = stopsignals::WakeFd();
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [fd, quit = std::move(quit)] {
#ifndef _WIN32
    char byte = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &byte, 1);
#endif
    quit();
  });
}
