// Appending one log line to a terminal window that already holds 200,000 lines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/WidgetBenchMain.h"
#include "ui/TerminalWindow.h"

namespace {

// A request line of a parameter read, as the log writes it.
const std::string kLine = "09:05:03:007 >> 7F 02 57 28 4E 31 30 40 3F 3F 3F 3F 3F 3F 1C";

// Filling takes long; each variant fills its window once and keeps it.
TerminalWindow& Filled(int held, int variant) {
  static std::map<std::pair<int, int>, std::unique_ptr<TerminalWindow>> terms;
  std::unique_ptr<TerminalWindow>& term = terms[{held, variant}];
  if (!term) {
    term = std::make_unique<TerminalWindow>();
    for (int i = 0; i < held; ++i) term->AppendLine(i % 3 == 0 ? std::string() : kLine);
    if (variant != 0) term->show();
    QApplication::processEvents();
  }
  return *term;
}

// Arguments: the lines already held, then 0 hidden; 1 shown, painted after the
// run (an exchange blocks the window); 2 shown and painted after every line.
// The 1,000-line row is the yardstick: a cost that grew with the lines held
// would show against it.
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
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Args({200000, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
