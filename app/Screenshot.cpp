// Takes the picture of the main window after a read, for the documentation.
//   parmit-screenshot --port PATH --out FILE
#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "link/NativeSerialPort.h"
#include "ui/MainWindow.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCommandLineParser options;
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Device port."),
                                QStringLiteral("NAME"));
  const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("PNG file to write."),
                               QStringLiteral("FILE"));
  options.addOption(port);
  options.addOption(out);
  options.process(app);
  if (!options.isSet(port) || !options.isSet(out)) {
    std::fprintf(stderr, "usage: parmit-screenshot --port PATH --out FILE\n");
    return 2;
  }

  MainWindow Main(std::make_unique<NativeSerialPort>());
  Main.UsePort(options.value(port));
  Main.show();
  QApplication::processEvents();
  // The read runs off the window's thread: its end is waited for in the event loop.
  QEventLoop loop;
  QObject::connect(&Main, &MainWindow::commandFinished, &loop, &QEventLoop::quit);
  Main.findChild<QPushButton*>(QStringLiteral("readAllButton"))->click();
  if (Main.IsBusy()) loop.exec();
  QApplication::processEvents();
  const QString status = Main.StatusText();
  std::printf("%s\n", status.toUtf8().constData());
  if (!Main.grab().save(options.value(out))) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(options.value(out)));
    return 1;
  }
  return status == QStringLiteral("Конфигурация считана") ? 0 : 1;
}
