// How much the tool adds to a whole device read on a real-speed line (veldo-emu --pace), and what
// the record of a line left unsettled costs a run's open and close.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/ProcessCpu.h"
#include "bench/TraceGaps.h"
#include "common/ResultCodes.h"
#include "link/Channel.h"
#include "link/LineRecordFile.h"
#include "link/NativeSerialPort.h"
#include "model/Device.h"
#include "tests/support/EmuProcess.h"

namespace {

// 4800 baud, 11 bits a character (start, 7 data, parity, 2 stop).
constexpr double kCharUs = 11.0 * 1e6 / 4800;
// ID known, both hoses on: per hose the status, the counters and the parameter values.
constexpr int kExchangesPerRead = 6;

// The native port with the time each write begins: the request's first byte seen from the tool,
// on the clock of the emulator's trace, so the emulator's own wake-up is not counted as the tool's.
class TimedPort : public SerialPort {
 public:
  std::vector<std::int64_t> writeUs;
  PortResult Open(const std::string& name) override { return FPort.Open(name); }
  void Close() override { FPort.Close(); }
  bool IsOpen() const override { return FPort.IsOpen(); }
  PortResult Purge() override { return FPort.Purge(); }
  PortResult Write(const std::string& data, int timeoutMs, std::size_t& sent,
                   std::string& received) override {
    writeUs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    return FPort.Write(data, timeoutMs, sent, received);
  }
  PortResult Read(std::string& out, int maxBytes) override { return FPort.Read(out, maxBytes); }
  PortResult WaitForBytes(int ms, std::size_t count) override {
    return FPort.WaitForBytes(ms, count);
  }
  PortResult WaitForAnswer(int ms, std::size_t count, std::size_t likely) override {
    return FPort.WaitForAnswer(ms, count, likely);
  }
  std::string ErrorText(int error) const override { return FPort.ErrorText(error); }

 private:
  NativeSerialPort FPort;
};

// Arguments: the device's answer latency in ms; 1 for a line at real speed (0: the emulator
// answers at once, which leaves the tool's fixed cost per exchange); and how many bytes the line
// hands over at a time (1: each byte alone; more: as a UART FIFO or a USB adapter delivers).
void ReadAll(benchmark::State& state) {
  const auto latencyMs = static_cast<int>(state.range(0));
  const bool pace = state.range(1) != 0;
  std::vector<std::string> args{"--latency", std::to_string(latencyMs)};
  if (pace) args.push_back("--pace");
  if (state.range(2) > 1) {
    args.push_back("--batch");
    args.push_back(std::to_string(state.range(2)));
  }
  EmuProcess emu(args);
  if (!emu.Running()) {
    state.SkipWithError(emu.Error().c_str());
    return;
  }
  auto timed = std::make_unique<TimedPort>();
  const std::vector<std::int64_t>& writeUs = timed->writeUs;
  Channel channel{std::move(timed)};
  channel.SetPortName(emu.SlavePath());
  channel.SetTimeout(1000);
  std::string error;
  if (!channel.Open(error)) {
    state.SkipWithError("cannot open the emulator's terminal");
    return;
  }
  Device dev(channel.Transport());
  dev.SetId(12345);

  std::size_t reads = 0;
  const double cpu0 = ProcessCpuUs();
  for (auto _ : state) {
    if (const ResultCode rc = dev.ReadAll(); rc != ResultCode::Ok) {
      state.SkipWithError(("ReadAll failed with code " + std::to_string(CodeNumber(rc))).c_str());
      break;
    }
    ++reads;
  }
  const double cpu = ProcessCpuUs() - cpu0;
  channel.Close();

  const std::size_t perRead = 2 * kExchangesPerRead;
  if (!emu.WaitForTrace(perRead * reads)) {
    state.SkipWithError("the trace is short");
    return;
  }
  const std::vector<EmuEntry> trace = emu.Trace();
  if (trace.size() != perRead * reads) {
    state.SkipWithError("a read took more exchanges than expected (repeated requests?)");
    return;
  }
  if (writeUs.size() != kExchangesPerRead * reads) {
    state.SkipWithError("a read wrote more requests than expected");
    return;
  }
  std::vector<double> gaps, toolGaps, ratios;
  for (std::size_t r = 0; r < reads; ++r) {
    const EmuEntry* e = &trace[r * perRead];
    // From each answer's last byte to the tool's next write call.
    for (std::size_t x = 1; x < kExchangesPerRead; ++x)
      toolGaps.push_back(
          static_cast<double>(writeUs[r * kExchangesPerRead + x] - e[2 * (x - 1) + 1].T1));
    double lineUs = kExchangesPerRead * latencyMs * 1000.0, toolUs = 0;
    for (std::size_t i = 0; i < perRead; ++i) {
      lineUs += static_cast<double>(e[i].Bytes.size()) * kCharUs;
      // An answer's last byte to the next request's first: the tool's own time.
      if (!e[i].Rx && i + 1 < perRead) {
        const auto gap = static_cast<double>(e[i + 1].T0 - e[i].T1);
        gaps.push_back(gap);
        toolUs += gap;
      }
    }
    ratios.push_back((lineUs + toolUs) / lineUs);
  }
  state.counters["gap_median_us"] = Median(gaps);
  state.counters["gap_worst_us"] = *std::max_element(gaps.begin(), gaps.end());
  state.counters["gap_p95_us"] = Percentile(gaps, 95);
  state.counters["tool_gap_median_us"] = Median(toolGaps);
  state.counters["ratio_median"] = Median(ratios);
  state.counters["ratio_worst"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["cpu_per_exchange_us"] = cpu / static_cast<double>(reads * kExchangesPerRead);
  state.counters["cpu_per_read_us"] = cpu / static_cast<double>(reads);
  state.counters["reads"] = static_cast<double>(reads);
}

// At real speed a read takes about half a second.
BENCHMARK(ReadAll)
    ->ArgNames({"latency_ms", "pace", "batch"})
    ->Args({5, 1, 1})
    ->Args({5, 1, 8})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReadAll)
    ->ArgNames({"latency_ms", "pace", "batch"})
    ->Args({0, 0, 1})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the record of a line left unsettled costs a run: the port's open and close as every run
// does them, with no record to find (argument 0: a normal run), and with a record of a run long
// past whose wait is over (1: it is read at the open and removed at the close).
void OpenAndClose(benchmark::State& state) {
  EmuProcess emu;
  if (!emu.Running()) {
    state.SkipWithError(emu.Error().c_str());
    return;
  }
  const bool oldRecord = state.range(0) != 0;
  Channel channel{std::make_unique<NativeSerialPort>()};
  channel.SetPortName(emu.SlavePath());
  for (auto _ : state) {
    if (oldRecord) {
      state.PauseTiming();
      NativeSerialPort before;
      if (before.Open(emu.SlavePath()).Ok()) before.RecordLine(LineRecord{true, 60000, 400});
      before.Close();
      state.ResumeTiming();
    }
    std::string error;
    if (!channel.Open(error)) {
      state.SkipWithError("cannot open the emulator's terminal");
      break;
    }
    channel.Close();
  }
}
BENCHMARK(OpenAndClose)->ArgName("old_record")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The record's lookup alone, where there is none: what a normal run's open adds.
void RecordLookup(benchmark::State& state) {
  const LineRecordFile record({"/var/lock", "/tmp"}, "parmit-bench-none");
  for (auto _ : state) benchmark::DoNotOptimize(record.Read());
}
BENCHMARK(RecordLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
