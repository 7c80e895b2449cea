// Parmit214: configures a two-sided "Велдо 372-4" dispenser controller over a serial line.
#include <QApplication>
#include <QCommandLineParser>

#include <memory>

#include "app/FirstPaintProbe.h"
#include "link/NativeSerialPort.h"
#include "ui/AboutBox.h"
#include "ui/ApplicationWindows.h"
#include "ui/StopOnSignal.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);

  QCommandLineParser options;
  options.addHelpOption();
  const QCommandLineOption port(
      QStringLiteral("port"),
      QStringLiteral("Порт, которого нет в списке системы (псевдотерминал, путь к устройству)."),
      QStringLiteral("NAME"));
  options.addOption(port);
  // bench/first_paint: the time of the first paint on standard output, then quit.
  QCommandLineOption firstPaint(QStringLiteral("first-paint"));
  firstPaint.setFlags(QCommandLineOption::HiddenFromHelp);
  options.addOption(firstPaint);
  options.process(app);

  // The system's own port; the window's session owns it.
  ApplicationWindows windows = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
  // Handing the icon to the window system takes some milliseconds: after the first paint.
  QObject::connect(windows.Main.get(), &MainWindow::firstPainted,
                   [] { QApplication::setWindowIcon(ProgramIcon()); });
  // A signal asks nobody: quit() would close the windows, and the window asks about edits.
  StopOnSignal(*windows.Main, [](int status) { QApplication::exit(status); });
  if (options.isSet(port)) windows.Main->UsePort(options.value(port));
  if (options.isSet(firstPaint)) new FirstPaintProbe(windows.Main.get());
  windows.Main->show();
  const int rc = QApplication::exec();
  windows.Main.reset();  // saves the settings while the application still exists
  return rc;
}
