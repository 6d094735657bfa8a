// One whole chart (clear, labels, title, curve, footer) against clearing the screen alone,
// both measured in the same run: the "ratio" counter is chart time over GCLS time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/machine.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/null_host.h"
#include "vga/vga.h"

namespace {

void prepareChartScreen(Machine& m) {
  GSCREEN(m.graphics(), 1);
  GCOLOR(m.graphics(), 14, 0);
  GFONT(m.graphics(), 1);
  PrepareChartSequence(m.sequence, "05/03/1970", 1995, 3);
  SampleCycle(m.sequence, kEmotionalPeriod);
  SelectChart(m.chart(), ChartStep::Emotional);
}

// A pixel is drawn before each clear: a clear of a screen already black writes nothing.
void BM_Gcls(benchmark::State& state) {
  NullHost none;
  const auto machine = std::make_unique<Machine>(PcConfig{}, none);  // the frame is large
  Machine& m = *machine;
  prepareChartScreen(m);
  for (auto _ : state) {
    GPSET(m.graphics(), 0, 0);
    GCLS(m.graphics());
    benchmark::DoNotOptimize(m.pc.frameBuffer.data());
  }
}
BENCHMARK(BM_Gcls)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_DrawChart(benchmark::State& state) {
  NullHost none;
  const auto machine = std::make_unique<Machine>(PcConfig{}, none);  // the frame is large
  Machine& m = *machine;
  prepareChartScreen(m);
  using Clock = std::chrono::steady_clock;
  Clock::duration clear{}, chart{};
  for (auto _ : state) {
    const auto start = Clock::now();
    GCLS(m.graphics());
    benchmark::DoNotOptimize(m.pc.frameBuffer.data());
    const auto cleared = Clock::now();
    DrawChart(m.chart(), "05/03/1970");
    benchmark::DoNotOptimize(m.pc.frameBuffer.data());
    chart += Clock::now() - cleared;
    clear += cleared - start;
  }
  state.counters["ratio"] = static_cast<double>(chart.count()) / static_cast<double>(clear.count());
}
BENCHMARK(BM_DrawChart)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
