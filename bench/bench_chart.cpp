// One whole chart (clear, labels, title, curve, footer) against clearing the screen alone,
// both measured in the same run: the "ratio" counter is chart time over GCLS time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "calc/calc.h"
#include "chart/chart.h"
#include "vga/vga.h"

namespace {

void prepareChartScreen() {
  pcReset(PcConfig{}, nullptr);
  vgaReset();
  chartReset();
  GSCREEN(graphics(), 1);
  GCOLOR(graphics(), 14, 0);
  GFONT(graphics(), 1);
  PrepareChartSequence(chartSequence(), "05/03/1970", 1995, 3);
  SampleCycle(chartSequence(), kEmotionalPeriod);
  SelectChart(chartScreen(), ChartStep::Emotional);
}

// A pixel is drawn before each clear: a clear of a screen already black writes nothing.
void BM_Gcls(benchmark::State& state) {
  prepareChartScreen();
  for (auto _ : state) {
    GPSET(graphics(), 0, 0);
    GCLS(graphics());
    benchmark::DoNotOptimize(pc().frameBuffer.data());
  }
}
BENCHMARK(BM_Gcls)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_DrawChart(benchmark::State& state) {
  prepareChartScreen();
  using Clock = std::chrono::steady_clock;
  Clock::duration clear{}, chart{};
  for (auto _ : state) {
    const auto start = Clock::now();
    GCLS(graphics());
    benchmark::DoNotOptimize(pc().frameBuffer.data());
    const auto cleared = Clock::now();
    DrawChart(chartScreen(), "05/03/1970");
    benchmark::DoNotOptimize(pc().frameBuffer.data());
    chart += Clock::now() - cleared;
    clear += cleared - start;
  }
  state.counters["ratio"] = static_cast<double>(chart.count()) / static_cast<double>(clear.count());
}
BENCHMARK(BM_DrawChart)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
