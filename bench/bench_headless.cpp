// A whole headless run of the program (a birth date, the month, the three charts, the exit) on
// the virtual clock, with its dump written and without: both in the same loop, the "ratio"
// counter is the run with --dump over the run without.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "hosts/headless.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kScript = "05/03/1970{Enter}{Enter}abc{Esc}x";

PcConfig march1995() {
  PcConfig config;
  config.year = 1995;
  config.month = 3;
  config.day = 7;
  return config;
}

int runOnce(const std::optional<fs::path>& dump) {
  HeadlessHost host(parseKeyScript(kScript), dump);
  return RunProgramOnce(march1995(), host).exitCode.value_or(-1);
}

void BM_WholeRunWithAndWithoutDump(benchmark::State& state) {
  const fs::path dump = fs::temp_directory_path() / ("zamancark-bench-" + std::to_string(getpid()));
  using Clock = std::chrono::steady_clock;
  Clock::duration plain{}, dumped{};
  std::size_t files = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (runOnce(std::nullopt) != 0) state.SkipWithError("the run without a dump failed");
    const auto between = Clock::now();
    if (runOnce(dump) != 0) state.SkipWithError("the run with a dump failed");
    dumped += Clock::now() - between;
    plain += between - start;
    state.PauseTiming();
    files = static_cast<std::size_t>(std::distance(fs::directory_iterator(dump), {}));
    fs::remove_all(dump);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["plain_ms"] =
      std::chrono::duration<double, std::milli>(plain).count() / state.iterations();
  state.counters["ratio"] =
      static_cast<double>(dumped.count()) / static_cast<double>(plain.count());
}
BENCHMARK(BM_WholeRunWithAndWithoutDump)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
