// SIGINT and SIGTERM end the program as its own "Выход" would, with the port closed first.
#pragma once

#include <functional>

class MainWindow;

// Installs the handlers. A signal stops the command that runs (its exchange ends within 0.1 s,
// the port is closed, "Прервано пользователем"), and quit is called from the event loop.
void StopOnSignal(MainWindow& window, std::function<void()> quit);
