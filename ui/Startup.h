// The program's windows, made and tied together in start-up order.
#pragma once

#include <memory>

#include "MainWindow.h"

class TfTerm;
class TAboutBox;

struct TApplicationWindows {
  std::unique_ptr<TfMain> fMain;  // owns the other two
  TfTerm* fTerm = nullptr;
  TAboutBox* AboutBox = nullptr;
};

// Takes the message-box caption, makes the main window (which loads the
// settings), then the hidden terminal and about box, and attaches the terminal
// to the exchange log. Destroying fMain saves the settings.
TApplicationWindows CreateApplicationWindows();
