// The program's windows, made and tied together in start-up order.
#pragma once

#include <memory>

#include "ui/MainWindow.h"

class TerminalWindow;
class AboutBox;

struct ApplicationWindows {
  std::unique_ptr<MainWindow> Main;  // owns the other two
  TerminalWindow* Terminal = nullptr;
  AboutBox* About = nullptr;
};

// Takes the message-box caption, loads Qt's Russian texts, makes the main window (which loads the
// settings), then the hidden terminal and about box, and attaches the terminal
// to the exchange log. Destroying Main saves the settings.
ApplicationWindows CreateApplicationWindows();
