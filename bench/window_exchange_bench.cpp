// The window's "Считать все" on a real-speed line: what the window adds between two exchanges.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/ProcessCpu.h"
#include "bench/TraceGaps.h"
#include "bench/WidgetBenchMain.h"
#include "link/Channel.h"
#include "link/NativeSerialPort.h"
#include "tests/support/EmuProcess.h"
#include "ui/ApplicationWindows.h"
#include "ui/MainWindow.h"
#include "ui/Settings.h"
#include "ui/TerminalWindow.h"

namespace {

// ID known, both hoses on: per hose the status, the counters and the parameter values.
constexpr std::size_t kEntriesPerRead = 2 * 6;

// Argument: 1 with the terminal window shown, 0 hidden (as at start-up).
void WindowReadAll(benchmark::State& state) {
  const bool terminalShown = state.range(0) != 0;
  EmuProcess emu({"--pace", "--latency", "5"});
  if (!emu.Running()) {
    state.SkipWithError(emu.Error().c_str());
    return;
  }
  QTemporaryDir settings;
  SetSettingsStoreFile(settings.filePath(QStringLiteral("bench.conf")));
  ApplicationWindows w = CreateApplicationWindows(std::make_unique<NativeSerialPort>());
  w.Main->UsePort(QString::fromStdString(emu.SlavePath()));
  w.Main->GetChannel().SetTimeout(1000);
  w.Main->findChild<QLineEdit*>(QStringLiteral("idEdit"))->setText(QStringLiteral("12345"));
  w.Main->show();
  if (terminalShown) w.Terminal->Present();
  QApplication::processEvents();
  auto* readAll = w.Main->findChild<QPushButton*>(QStringLiteral("readAllButton"));

  std::size_t reads = 0;
  const double cpu0 = ProcessCpuUs();
  for (auto _ : state) {
    w.Main->ShowStatus(QString());
    // The exchanges run on the window's worker thread; this one waits as the window would, in
    // its event loop.
    QEventLoop loop;
    QObject::connect(w.Main.get(), &MainWindow::commandFinished, &loop, &QEventLoop::quit);
    readAll->click();
    if (w.Main->IsBusy()) loop.exec();
    if (w.Main->StatusText() != QStringLiteral("Конфигурация считана")) {
      state.SkipWithError(("the read failed: " + w.Main->StatusText().toStdString()).c_str());
      break;
    }
    ++reads;
    QApplication::processEvents();  // what the window does between commands: paint
  }
  const double cpu = ProcessCpuUs() - cpu0;
  SetSettingsStoreFile(QString());

  if (!emu.WaitForTrace(kEntriesPerRead * reads)) {
    state.SkipWithError("the trace is short");
    return;
  }
  const std::vector<EmuEntry> trace = emu.Trace();
  if (trace.size() != kEntriesPerRead * reads) {
    state.SkipWithError("a read took more exchanges than expected (repeated requests?)");
    return;
  }
  const std::vector<double> gaps = GapsWithinReads(trace, kEntriesPerRead);
  state.counters["gap_median_us"] = Median(gaps);
  state.counters["gap_p95_us"] = Percentile(gaps, 95);
  state.counters["gap_worst_us"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
  // Both threads: the window's and its worker's, against bench_exchange's cpu_per_read_us.
  state.counters["cpu_per_read_us"] = reads > 0 ? cpu / static_cast<double>(reads) : 0;
  state.counters["reads"] = static_cast<double>(reads);
}

// At real speed a read takes about half a second.
BENCHMARK(WindowReadAll)
    ->ArgNames({"terminal_shown"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
