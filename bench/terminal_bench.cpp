// The terminal window: appending one log line when the box is full (100,000 lines, the oldest
// dropped at each new one), and the process's memory after 100,000 and 1,000,000 lines logged.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/WidgetBenchMain.h"
#include "ui/TerminalWindow.h"

namespace {

// A request line of a parameter read, as the log writes it.
const std::string kLine = "09:05:03:007 >> 7F 02 21 5E 4E 31 40 3F 03 03 6C   -> 1: N@";

// Filling takes long; each variant fills its window once and keeps it.
TerminalWindow& Filled(int held, int variant) {
  static std::map<std::pair<int, int>, std::unique_ptr<TerminalWindow>> terms;
  std::unique_ptr<TerminalWindow>& term = terms[{held, variant}];
  if (!term) {
    term = std::make_unique<TerminalWindow>();
    term->HoldLines();
    for (int i = 0; i < held; ++i) term->AppendLine(i % 3 == 0 ? std::string() : kLine);
    term->ReleaseLines();
    if (variant != 0) term->show();
    QApplication::processEvents();
  }
  return *term;
}

// Arguments: the lines logged before, then 0 hidden; 1 shown, painted after the run (the lines of
// a command come in one go); 2 shown and painted after every line. The 1,000-line row is the
// yardstick; from 100,000 lines on the box is full and each line drops the oldest.
void BM_AppendToFullTerminal(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(1));
  TerminalWindow& term = Filled(static_cast<int>(state.range(0)), variant);
  for (auto _ : state) {
    term.AppendLine(kLine);
    if (variant == 2) QApplication::processEvents();
  }
  state.counters["lines"] =
      term.findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->document()->blockCount();
  QApplication::processEvents();
}
BENCHMARK(BM_AppendToFullTerminal)
    ->Args({1000, 0})
    ->Args({1000, 2})
    ->Args({TerminalWindow::kMaxLines, 0})
    ->Args({TerminalWindow::kMaxLines, 1})
    ->Args({TerminalWindow::kMaxLines, 2})
    ->Args({2 * TerminalWindow::kMaxLines, 0})
    ->Unit(benchmark::kMicrosecond);

// The process's resident memory in MiB (Linux).
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// A shown terminal fed as commands feed it (30 lines at a time, then painted), measured after
// 100,000 and after 1,000,000 lines: the second should stay near the first.
void BM_MemoryAfterLines(benchmark::State& state) {
  for (auto _ : state) {
    TerminalWindow term;
    term.show();
    QApplication::processEvents();
    double at100k = 0;
    double peak = 0;  // the highest of the readings every 100,000 lines
    for (int i = 1; i <= 1000000; ++i) {
      if (i % 30 == 1) term.HoldLines();
      term.AppendLine(i % 3 == 0 ? std::string() : kLine);
      if (i % 30 == 0) {
        term.ReleaseLines();
        QApplication::processEvents();
      }
      if (i % 100000 == 0) peak = std::max(peak, ResidentMiB());
      if (i == 100000) at100k = ResidentMiB();
    }
    term.ReleaseLines();
    QApplication::processEvents();
    const double at1m = ResidentMiB();
    state.counters["rss_100k_MiB"] = at100k;
    state.counters["rss_1M_MiB"] = at1m;
    state.counters["rss_peak_MiB"] = peak;
    state.counters["ratio"] = at1m / at100k;
  }
}
BENCHMARK(BM_MemoryAfterLines)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
