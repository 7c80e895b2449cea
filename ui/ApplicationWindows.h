// The program's windows, made and tied together in start-up order.
#pragma once

#include <memory>

#include "ui/MainWindow.h"

class TerminalWindow;
class AboutBox;
class GuideWindow;
class SerialPort;

struct ApplicationWindows {
  std::unique_ptr<MainWindow> Main;  // owns the others
  TerminalWindow* Terminal = nullptr;
  // The about box, made the first time "О программе" asks for it; null before.
  AboutBox* About() const;
  // The guide's window, made the first time F1 or a hint's "?" asks for it; null before.
  GuideWindow* Guide() const;
};

// Takes the message-box caption, loads Qt's Russian texts, makes the main window on port (which
// loads the settings), then the hidden terminal, fed by the session's log and the status line's
// messages. Destroying Main saves the settings.
ApplicationWindows CreateApplicationWindows(std::unique_ptr<SerialPort> port);
