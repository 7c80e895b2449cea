// Start-up: the main window, then the hidden terminal, tied to the settings; the about box and the
// guide on first use.
#include "ui/ApplicationWindows.h"

#include <QAction>

#include "journal/UserEnvironment.h"
#include "link/SerialPort.h"
#include "ui/AboutBox.h"
#include "ui/Dialogs.h"
#include "ui/GuideWindow.h"
#include "ui/LineRelay.h"
#include "ui/PortComboBox.h"
#include "ui/QtTranslations.h"
#include "ui/Settings.h"
#include "ui/TerminalWindow.h"
#include "ui/WideText.h"

#ifndef PARMIT_FILE_VERSION
#define PARMIT_FILE_VERSION ""
#endif

namespace {

// What a technician reading the log file needs to know of the lines after it.
QString LogHeader(MainWindow& main) {
  const Channel& channel = main.GetChannel();
  const QString port =
      channel.PortName().empty() ? QStringLiteral("не выбран") : Wide(channel.PortName());
  const auto onOff = [](bool on) { return on ? QStringLiteral("вкл") : QStringLiteral("выкл"); };
  return QStringLiteral(
             "Parmit214 %1, порт %2, %3 бод %4E%5, таймаут %6 мс, эхоподавление %7, "
             "проверка записи %8")
      .arg(QStringLiteral(PARMIT_FILE_VERSION), port)
      .arg(line::kBaudRate)
      .arg(line::kDataBits)
      .arg(line::kStopBits)
      .arg(channel.ResponseTimeout())
      .arg(onOff(channel.EchoSuppression()), onOff(main.VerifyAction()->isChecked()));
}

// "Записывать обмен в файл...": the stored file is written from the start; the choice is stored
// as soon as it is made, and stays when the file stops taking lines, so that the next start
// tries it again.
void AttachLogFile(MainWindow& main, TerminalWindow& terminal) {
  QAction* action = main.LogFileAction();
  terminal.SetLogHeader([&main] { return LogHeader(main); });
  if (const QString stored = LoadLogFileName(); !stored.isEmpty()) {
    QString error;
    if (terminal.OpenLogFile(stored, error))
      action->setChecked(true);
    else
      main.ShowStatus(QStringLiteral("Не удалось открыть файл для записи обмена: ") + error);
  }
  QObject::connect(action, &QAction::triggered, &terminal,
                   [action, &terminal](bool on) { action->setChecked(terminal.SetLogging(on)); });
  QObject::connect(&terminal, &TerminalWindow::logFileChanged, &main,
                   [action](const QString& path) {
                     action->setChecked(!path.isEmpty());
                     SaveLogFileName(path);
                   });
  QObject::connect(&terminal, &TerminalWindow::logFileFailed, &main,
                   [action] { action->setChecked(false); });
}

}  // namespace

AboutBox* ApplicationWindows::About() const {
  return Main ? Main->findChild<AboutBox*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

GuideWindow* ApplicationWindows::Guide() const {
  return Main ? Main->findChild<GuideWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ApplicationWindows CreateApplicationWindows(std::unique_ptr<SerialPort> port) {
  DialogCaption();
  // Before any window: Qt's dialogs and buttons speak the operator's language too.
  LoadQtTranslations();

  MainHooks hooks;
  hooks.LoadSettings = [](MainWindow& w) {
    LoadSettings(w.PortBox(), w.GetChannel(), w.EchoAction(), w.VerifyAction());
    w.RestoreState(LoadWindowState());
  };
  // A store that cannot be written is no news for the operator.
  hooks.SaveSettings = [](MainWindow& w) {
    SaveSettings(w.PortBox(), w.GetChannel(), w.VerifyAction());
    SaveWindowState(w.State());
  };

  ApplicationWindows windows;
  windows.Main = std::make_unique<MainWindow>(std::move(port), std::move(hooks));
  MainWindow* Main = windows.Main.get();
  // Every read in full and every write goes to the device's journal.
  Main->SetJournalFolder(JournalFolder());
  // A child of the main window: it outlives the session's logging into it.
  windows.Terminal = new TerminalWindow(Main);
  TerminalWindow* Terminal = windows.Terminal;
  Main->LogLines().SetTarget(Terminal);

  QObject::connect(Main, &MainWindow::settingsRequested, Main,
                   [Main] { QueryResponseTimeout(Main, Main->GetChannel()); });
  QObject::connect(Main, &MainWindow::terminalRequested, Terminal, &TerminalWindow::Present);
  QObject::connect(Main, &MainWindow::commandStarted, Terminal, &TerminalWindow::HoldLines);
  QObject::connect(Main, &MainWindow::commandFinished, Terminal, &TerminalWindow::ReleaseLines);
  // The monitor's frames are shown as they are heard.
  QObject::connect(Main, &MainWindow::monitorStarted, Terminal, [Terminal] {
    Terminal->ShowLinesLive();
    Terminal->Present();
  });
  QObject::connect(Terminal, &TerminalWindow::requestTyped, Main, &MainWindow::SendRequest);
  AttachLogFile(*Main, *Terminal);
  // Made when first asked for: few runs ever show it.
  QObject::connect(Main, &MainWindow::aboutRequested, Main, [Main] {
    auto* box = Main->findChild<AboutBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (!box) box = new AboutBox(Main);
    box->exec();
  });
  const auto openGuide = [Main](const QString& anchor) {
    auto* guide = Main->findChild<GuideWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!guide) guide = new GuideWindow(Main);
    guide->OpenAt(anchor);
  };
  QObject::connect(Main, &MainWindow::guideRequested, Main, openGuide);
  // F1 in the terminal: the guide at the terminal's section.
  auto* terminalHelp = new QAction(Terminal);
  terminalHelp->setObjectName(QStringLiteral("terminalGuideAction"));
  terminalHelp->setShortcut(QKeySequence(Qt::Key_F1));
  Terminal->addAction(terminalHelp);
  QObject::connect(terminalHelp, &QAction::triggered, Main,
                   [openGuide] { openGuide(QStringLiteral("terminal")); });
  return windows;
}
