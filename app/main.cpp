// Parmit214: configures a two-sided "Велдо 372-4" dispenser controller over a serial line.
#include <QApplication>
#include <QCommandLineParser>

#include "AboutBox.h"
#include "FirstPaint.h"
#include "Startup.h"
#include "StopOnSignal.h"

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

  TApplicationWindows windows = CreateApplicationWindows();
  // Handing the icon to the window system takes some milliseconds: after the first paint.
  QObject::connect(windows.fMain.get(), &TfMain::firstPainted,
                   [] { QApplication::setWindowIcon(ProgramIcon()); });
  StopOnSignal(*windows.fMain, [] { QApplication::quit(); });
  if (options.isSet(port)) windows.fMain->UsePort(options.value(port));
  if (options.isSet(firstPaint)) new TFirstPaintProbe(windows.fMain.get());
  windows.fMain->show();
  const int rc = QApplication::exec();
  windows.fMain.reset();  // saves the settings while the application still exists
  return rc;
}
