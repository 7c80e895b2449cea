// Parmit214: configures a two-sided "Велдо 372-4" dispenser controller over a serial line.
#include <QApplication>
#include <QCommandLineParser>

#include "AboutBox.h"
#include "Startup.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(ProgramIcon());

  QCommandLineParser options;
  options.addHelpOption();
  const QCommandLineOption port(
      QStringLiteral("port"),
      QStringLiteral("Порт, которого нет в списке системы (псевдотерминал, путь к устройству)."),
      QStringLiteral("NAME"));
  options.addOption(port);
  options.process(app);

  TApplicationWindows windows = CreateApplicationWindows();
  if (options.isSet(port)) windows.fMain->UsePort(options.value(port));
  windows.fMain->show();
  const int rc = QApplication::exec();
  windows.fMain.reset();  // saves the settings while the application still exists
  return rc;
}
