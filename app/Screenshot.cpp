// Takes the documentation's pictures of the program's windows after a read, drawn by the windows
// the operator sees, with settings of their own (the operator's are not touched).
//   parmit-screenshot --port PATH --out FILE [--terminal FILE] [--review FILE]
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "link/NativeSerialPort.h"
#include "ui/ApplicationWindows.h"
#include "ui/ParamModel.h"
#include "ui/Settings.h"
#include "ui/TerminalWindow.h"
#include "ui/WriteReviewDialog.h"

namespace {

bool Save(QWidget& window, const QString& file) {
  if (window.grab().save(file)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  return false;
}

// The review of a write, for two edits made as an operator would: hose 2's address and its tablo
// count. Saved and cancelled, so nothing is written.
bool SaveReview(MainWindow& window, const QString& file) {
  ParamModel& model = window.Model();
  int edited = 0;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QString caption = model.index(row, 0).data().toString();
    if (caption == QStringLiteral("Сетевой адрес"))
      edited += model.setData(model.index(row, 2), QStringLiteral("3"));
    if (caption == QStringLiteral("Количество табло на сторону"))
      edited += model.setData(model.index(row, 2), QStringLiteral("2 табло"));
  }
  if (edited != 2) {
    std::fprintf(stderr, "cannot edit the grid for the review\n");
    return false;
  }
  bool saved = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<WriteReviewDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    QApplication::processEvents();
    saved = Save(*dialog, file);
    dialog->reject();
  });
  poll.start();
  window.findChild<QPushButton*>(QStringLiteral("writeAllButton"))->click();
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCommandLineParser options;
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Device port."),
                                QStringLiteral("NAME"));
  const QCommandLineOption out(QStringLiteral("out"),
                               QStringLiteral("PNG file of the main window to write."),
                               QStringLiteral("FILE"));
  const QCommandLineOption terminal(QStringLiteral("terminal"),
                                    QStringLiteral("PNG file of the terminal to write."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption review(QStringLiteral("review"),
                                  QStringLiteral("PNG file of the review before a write to write."),
                                  QStringLiteral("FILE"));
  options.addOption(port);
  options.addOption(out);
  options.addOption(terminal);
  options.addOption(review);
  options.process(app);
  if (!options.isSet(port) || !options.isSet(out)) {
    std::fprintf(stderr,
                 "usage: parmit-screenshot --port PATH --out FILE [--terminal FILE] [--review "
                 "FILE]\n");
    return 2;
  }

  QTemporaryDir store;
  SetSettingsStoreFile(store.filePath(QStringLiteral("Parmit214.ini")));
  // Nor the operator's data folder, where a device's journal would go.
  qputenv("XDG_DATA_HOME", store.path().toLocal8Bit());
  qputenv("APPDATA", QDir::toNativeSeparators(store.path()).toLocal8Bit());
  ApplicationWindows windows = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
  MainWindow& Main = *windows.Main;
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
  if (!Save(Main, options.value(out))) return 1;
  if (options.isSet(terminal)) {
    windows.Terminal->Present();
    windows.Terminal->resize(760, 330);
    QApplication::processEvents();
    if (!Save(*windows.Terminal, options.value(terminal))) return 1;
  }
  if (options.isSet(review) && !SaveReview(Main, options.value(review))) return 1;
  return status == QStringLiteral("Конфигурация считана") ? 0 : 1;
}
