// A shown main window on a line with veldo-emu's devices, for the window's tests against a device:
// the emulator on a pseudo-terminal through the system's port (WindowBench), or its line in the
// test's own process (InProcessBench).
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "tests/support/EmuProcess.h"
#include "tests/support/InProcessLine.h"
#include "tests/support/ModalDriver.h"
#include "ui/MainWindow.h"
#include "ui/ParamModel.h"
#include "ui/ParamView.h"
#include "ui/WriteReviewDialog.h"

enum GridRow { rAddr = 0, rMode = 1, rCounter = 2, rTablo = 3 };

// The emulator's default device: ID 12345, version 123, both hoses on.
inline const QStringList kHose1{"1", "включен", "12345.67", "2 табло"};
inline const QStringList kHose2{"2", "включен", "2500.00", "1 табло"};

// A port that reaches the line, and the name it opens.
inline std::unique_ptr<SerialPort> PortTo(const EmuProcess&) {
  return std::make_unique<NativeSerialPort>();
}
inline std::string NameOf(const EmuProcess& emu) { return emu.SlavePath(); }
inline std::unique_ptr<SerialPort> PortTo(const InProcessLine&) { return InProcessLine::NewPort(); }
inline std::string NameOf(const InProcessLine& line) { return line.Name(); }

template <class Line>
struct WindowBenchOn {
  Line Emu;
  MainWindow Main;

  template <class... LineArgs>
  explicit WindowBenchOn(LineArgs&&... lineArgs)
      : Emu(std::forward<LineArgs>(lineArgs)...), Main(PortTo(Emu)) {
    Main.UsePort(QString::fromStdString(NameOf(Emu)));
    // Failures need a silent line; no reason to wait long for it.
    Main.GetChannel().SetTimeout(150);
    Main.show();
  }
  template <class T>
  T* Get(const char* name) {
    T* w = Main.findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  QLineEdit* Id() { return Get<QLineEdit>("idEdit"); }
  QLineEdit* Version() { return Get<QLineEdit>("versionEdit"); }
  // Presses a command's button and waits for the command's outcome to be shown, as the operator
  // would (the exchanges run off the window's thread).
  void Click(const char* button) {
    Get<QPushButton>(button)->click();
    WaitForCommand();
  }
  // "Записать все" with its review answered as the operator would: act gets the dialog (by default
  // "Записать" is pressed, every row offered left checked); then the wait for the write.
  void WriteAll(std::function<void(WriteReviewDialog*)> act = PressWrite) {
    QPointer<ModalDriver> review = ModalDriver::When<WriteReviewDialog>(std::move(act));
    Click("writeAllButton");
    ModalDriver::Cancel(review);
  }
  // A button of the review pressed through its accessible action.
  static void Press(WriteReviewDialog* review, const char* button) {
    auto* b = review->findChild<QPushButton*>(QString::fromLatin1(button));
    if (!b) qFatal("no button %s", button);
    QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
  }
  static void PressWrite(WriteReviewDialog* review) { Press(review, "writeButton"); }
  // A double click on "Версия ПО", and the wait for its command.
  void DoubleClickVersion() {
    QTest::mouseDClick(Version(), Qt::LeftButton);
    WaitForCommand();
  }
  // Until the command under way has ended and its outcome is shown; false after the deadline.
  bool WaitForCommand(int deadlineMs = 30000) {
    if (!Main.IsBusy()) return true;
    QSignalSpy finished(&Main, &MainWindow::commandFinished);
    return finished.wait(deadlineMs) || !Main.IsBusy();
  }
  QString Cell(int row, int column) { return Main.Model().index(row, column).data().toString(); }
  QStringList Column(int column) {
    QStringList texts;
    for (int row = 0; row < Main.Model().rowCount(); ++row) texts << Cell(row, column);
    return texts;
  }
  // The requests the device received, as "<address> <command text>".
  QStringList RequestTexts() {
    QStringList texts;
    for (const EmuEntry& e : Emu.Trace())
      if (e.Rx) texts << QString::fromStdString(std::to_string(e.Addr) + " " + e.Text);
    return texts;
  }
  std::size_t Requests() { return static_cast<std::size_t>(RequestTexts().size()); }
};

// veldo-emu on a pseudo-terminal: args and config as veldo-emu takes them.
struct WindowBench : WindowBenchOn<EmuProcess> {
  explicit WindowBench(const std::vector<std::string>& emuArgs = {},
                       const std::string& emuConfig = {})
      : WindowBenchOn(emuArgs, emuConfig) {}
};

// veldo-emu's line in the test's process: its faults, and its config as veldo-emu takes it.
struct InProcessBench : WindowBenchOn<InProcessLine> {
  explicit InProcessBench(emu::Faults faults = {}, const std::string& emuConfig = {})
      : WindowBenchOn(std::move(faults), emuConfig) {}
};
