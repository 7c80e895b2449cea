// SIGINT and SIGTERM (and SIGHUP) end the program as its own "Выход" would, with the port closed
// first.
#pragma once

#include <functional>

class MainWindow;

// Installs the handlers. A signal stops the command that runs (its exchange ends within 0.1 s,
// the port is closed, "Прервано пользователем"); once its outcome is shown, and its lines with it
// are in the terminal and the log file, quit is called from the event loop with the status the
// program ends with: 128 + the signal's number.
void StopOnSignal(MainWindow& window, std::function<void(int status)> quit);
