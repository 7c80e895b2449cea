// Start-up: the main window, then the hidden terminal and about box, tied to the settings.
#include "ui/ApplicationWindows.h"

#include "link/Channel.h"
#include "ui/AboutBox.h"
#include "ui/Dialogs.h"
#include "ui/PortComboBox.h"
#include "ui/QtTranslations.h"
#include "ui/Settings.h"
#include "ui/TerminalWindow.h"

ApplicationWindows CreateApplicationWindows() {
  DialogCaption();
  // Before any window: Qt's dialogs and buttons speak the operator's language too.
  LoadQtTranslations();

  MainHooks hooks;
  hooks.LoadSettings = [](MainWindow& w) {
    LoadSettings(w.PortBox(), w.GetChannel(), w.EchoAction(), w.VerifyAction());
  };
  // A store that cannot be written is no news for the operator.
  hooks.SaveSettings = [](MainWindow& w) {
    SaveSettings(w.PortBox(), w.GetChannel(), w.VerifyAction());
  };

  ApplicationWindows windows;
  windows.Main = std::make_unique<MainWindow>(std::move(hooks));
  MainWindow* Main = windows.Main.get();
  // Children of the main window: they outlive its channel, so logging into the
  // terminal can never reach a freed window.
  windows.Terminal = new TerminalWindow(Main);
  windows.About = new AboutBox(Main);
  AttachTerminal(Main->GetChannel(), *windows.Terminal);

  TerminalWindow* Terminal = windows.Terminal;
  AboutBox* AboutBox = windows.About;
  QObject::connect(Main, &MainWindow::settingsRequested, Main,
                   [Main] { QueryResponseTimeout(Main, Main->GetChannel()); });
  QObject::connect(Main, &MainWindow::terminalRequested, Terminal, &TerminalWindow::Present);
  QObject::connect(Main, &MainWindow::commandStarted, Terminal, &TerminalWindow::HoldLines);
  QObject::connect(Main, &MainWindow::commandFinished, Terminal, &TerminalWindow::ReleaseLines);
  QObject::connect(Main, &MainWindow::aboutRequested, AboutBox, [AboutBox] { AboutBox->exec(); });
  return windows;
}
