// SIGINT and SIGTERM end the program as its own "Выход" would, with the port closed first.
#pragma once

#include <functional>

class MainWindow;

// Installs the handlers. A signal ends the exchange that runs (the command closes the port and
// shows "Прервано пользователем"), then, back in the event loop, quit is called.
void StopOnSignal(MainWindow& window, std::function<void()> quit);
