// Start-up: the main window, then the hidden terminal and about box, tied to the settings.
#include "Startup.h"

#include "AboutBox.h"
#include "Channel.h"
#include "Dialogs.h"
#include "PortComboBox.h"
#include "Settings.h"
#include "TerminalWindow.h"

TApplicationWindows CreateApplicationWindows() {
  DialogCaption();

  TMainHooks hooks;
  hooks.LoadSettings = [](TfMain& w) {
    LoadSettings(w.PortBox(), w.Canal(), w.EchoAction(), w.VerifyAction());
  };
  // A store that cannot be written is no news for the operator.
  hooks.SaveSettings = [](TfMain& w) { SaveSettings(w.PortBox(), w.Canal(), w.VerifyAction()); };

  TApplicationWindows windows;
  windows.fMain = std::make_unique<TfMain>(std::move(hooks));
  TfMain* fMain = windows.fMain.get();
  // Children of the main window: they outlive its channel, so logging into the
  // terminal can never reach a freed window.
  windows.fTerm = new TfTerm(fMain);
  windows.AboutBox = new TAboutBox(fMain);
  AttachTerminal(fMain->Canal(), *windows.fTerm);

  TfTerm* fTerm = windows.fTerm;
  TAboutBox* AboutBox = windows.AboutBox;
  QObject::connect(fMain, &TfMain::settingsRequested, fMain,
                   [fMain] { QueryResponseTimeout(fMain, fMain->Canal()); });
  QObject::connect(fMain, &TfMain::terminalRequested, fTerm, &TfTerm::Present);
  QObject::connect(fMain, &TfMain::commandStarted, fTerm, &TfTerm::HoldLines);
  QObject::connect(fMain, &TfMain::commandFinished, fTerm, &TfTerm::ReleaseLines);
  QObject::connect(fMain, &TfMain::aboutRequested, AboutBox, [AboutBox] { AboutBox->exec(); });
  return windows;
}
