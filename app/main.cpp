// Parmit214: configures a two-sided "Велдо 372-4" dispenser controller over a serial line.
#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <memory>

#include "app/FirstPaintProbe.h"
#include "link/NativeSerialPort.h"
#include "ui/AboutBox.h"
#include "ui/ApplicationWindows.h"
#include "ui/StopOnSignal.h"

namespace {

struct Options {
  QCommandLineOption Port{
      QStringLiteral("port"),
      QStringLiteral("Порт, которого нет в списке системы (псевдотерминал, путь к устройству)."),
      QStringLiteral("NAME")};
  // bench/first_paint: the time of the first paint on standard output, then quit.
  QCommandLineOption FirstPaint{QStringLiteral("first-paint")};
};

void Declare(QCommandLineParser& parser, Options& options) {
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(options.Port);
  options.FirstPaint.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(options.FirstPaint);
}

// --help and --version print and quit: they need no window, so no display either.
bool OnlyPrints(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray word(argv[i]);
    if (word == "--") break;
    if (word == "-h" || word == "--help" || word == "--help-all" || word == "-?" || word == "-v" ||
        word == "--version")
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationVersion(QStringLiteral(PARMIT_VERSION));
  if (OnlyPrints(argc, argv)) {
    const QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    Options options;
    Declare(parser, options);
    parser.process(core);  // prints and exits
    return 0;
  }
  QApplication app(argc, argv);
  // The desktop entry packaging/parmit214.desktop: Wayland's app id, as X11's class is the
  // program's name.
  QGuiApplication::setDesktopFileName(QStringLiteral("parmit214"));

  QCommandLineParser options;
  Options known;
  Declare(options, known);
  options.process(app);

  // The system's own port; the window's session owns it.
  ApplicationWindows windows = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
  // Handing the icon to the window system takes some milliseconds: after the first paint.
  QObject::connect(windows.Main.get(), &MainWindow::firstPainted,
                   [] { QApplication::setWindowIcon(ProgramIcon()); });
  // A signal asks nobody: quit() would close the windows, and the window asks about edits.
  StopOnSignal(*windows.Main, [](int status) { QApplication::exit(status); });
  if (options.isSet(known.Port)) windows.Main->UsePort(options.value(known.Port));
  if (options.isSet(known.FirstPaint)) new FirstPaintProbe(windows.Main.get());
  windows.Main->show();
  const int rc = QApplication::exec();
  windows.Main.reset();  // saves the settings while the application still exists
  return rc;
}
