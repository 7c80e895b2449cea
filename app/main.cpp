// Parmit214: configures a two-sided "Велдо 372-4" dispenser controller over a serial line.
#include <QApplication>
#include <QCommandLineParser>

#include "uMain.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);

  QCommandLineParser options;
  options.addHelpOption();
  const QCommandLineOption port(
      QStringLiteral("port"),
      QStringLiteral("Порт, которого нет в списке системы (псевдотерминал, путь к устройству)."),
      QStringLiteral("NAME"));
  options.addOption(port);
  options.process(app);

  TfMain fMain;
  if (options.isSet(port)) fMain.UsePort(options.value(port));
  fMain.show();
  return QApplication::exec();
}
