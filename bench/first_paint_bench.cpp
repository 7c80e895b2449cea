// Start-up: process start to the first painted frame, the program against a minimal Qt window.
//   bench_first_paint [runs]   (default 20 runs of each, taken in turns)
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Starts each of three programs in turn, times each from launch to its first paint, and prints
// median, least and greatest times with two ratios. main collects the samples per subject and
// TimeToFirstPaint runs one child process and reads the paint time from its standard output. One
// failed start ends the whole run with exit code 1, before the table is printed. Median sorts its
// own copy, so the samples keep their order, and needs at least one value, which main ensures by
// doing at least one run.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds from just before the program is started to the end of its first
// paint, as the program itself reports it ("first-paint <steady_clock µs>"); -1 on failure.
double TimeToFirstPaint(const QString& program, const QStringList& args,
                        const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  // Keeps standard error out of the text searched below, so warnings can't mix with the reported
  // line.
  p.setProcessChannelMode(QProcess::SeparateChannels);
  const auto start = std::chrono::steady_clock::now();
  p.start(program, args);
  // Also false when the program could not be started, not just after 30 seconds. The child is then
  // killed and waited for before p is destroyed.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  const QByteArray out = p.readAllStandardOutput();
  const qsizetype at = out.indexOf("first-paint ");
  if (at < 0) return -1;
  bool ok = false;
  // 12 is the length of "first-paint " with its blank; the number ends at the line break.
  const long long paintUs = out.mid(at + 12).trimmed().split('\n').value(0).toLongLong(&ok);
  if (!ok) return -1;
  // The subtraction needs both processes to read one clock with the same epoch, as steady_clock
  // gives on Linux within one boot.
  const auto startUs =
      std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
  return static_cast<double>(paintUs - startUs) / 1000.0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  // atoi gives 0 for text that is no number, so such an argument, like a negative one, means one
  // run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  // Settings of the run stay in a scratch folder; no display: offscreen.
  QTemporaryDir config;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

  struct Subject {
    const char* name;
    QString program;
    QStringList args;
    std::vector<double> ms;
  };
  // The order matters: the ratios at the end pick subjects by index. The paths are macros that
  // must expand to string literals.
  Subject subjects[] = {
      {"empty Qt window", QStringLiteral(PARMIT_BASELINE_PATH), {}, {}},
      {"Qt window, one label",
       QStringLiteral(PARMIT_BASELINE_PATH),
       {QStringLiteral("--label")},
       {}},
      {"Parmit214", QStringLiteral(PARMIT_APP_PATH), {QStringLiteral("--first-paint")}, {}},
  };
  for (int i = 0; i < runs; ++i) {
    // One start of each subject per round, so a change in the machine's load touches all three
    // alike.
    for (Subject& s : subjects) {
      const double ms = TimeToFirstPaint(s.program, s.args, env);
      if (ms < 0) {
        std::fprintf(stderr, "%s: no first paint reported\n", s.name);
        return 1;
      }
      s.ms.push_back(ms);
    }
  }

  std::printf("platform %s, %d runs each\n",
              qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"))),
              runs);
  std::printf("%-22s %10s %10s %10s\n", "start to first paint", "median ms", "min ms", "max ms");
  for (const Subject& s : subjects) {
    std::printf("%-22s %10.1f %10.1f %10.1f\n", s.name, Median(s.ms),
                *std::min_element(s.ms.begin(), s.ms.end()),
                *std::max_element(s.ms.begin(), s.ms.end()));
  }
  const double program = Median(subjects[2].ms);
  std::printf("Parmit214 / window with one label: %.2f (target at most 1.30)\n",
              program / Median(subjects[1].ms));
  std::printf("Parmit214 / empty window: %.2f\n", program / Median(subjects[0].ms));
  return 0;
}
