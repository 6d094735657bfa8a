// Composing the help screen's five windows and showing them (WUPDATE, no snow) against the
// floor, one plain copy of the 4,000-byte screen into text memory, both in the same loop: the
// "ratio" counter is WUPDATE's time over the copy's.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "app/machine.h"
#include "platform/cp857.h"
#include "platform/null_host.h"
#include "windows/windows.h"

namespace {

int16 openFilled(Machine& m, int16 rows, int16 cols, int16 top, int16 left, int16 bottom,
                 int16 right, int16 border, char fill) {
  int16 h = 0, status = 0;
  WOPEN(m.textWindows(), rows, cols, top, left, bottom, right, h, status);
  WCOLOR(m.textWindows(), h, 14, 1);
  WBORDER(m.textWindows(), h, border, 15, 1);
  WPRINT(m.textWindows(), h, std::string(static_cast<std::size_t>(rows * cols - 1), fill));
  return h;
}

void prepareHelpScreen(Machine& m) {
  int16 status = 0;
  WINIT(m.textWindows(), 25, 80, status);
  openFilled(m, 25, 79, 2, 2, 24, 79, 1, '\xB0');  // banner
  const int16 date = openFilled(m, 3, 30, 10, 10, 12, 39, 1, 'd');
  WSHADOW(m.textWindows(), date, "\xFF", 8, 0);
  WTITLE(m.textWindows(), date, "Doğum Tarihi"_cp, 0, 7);
  openFilled(m, 4, 28, 10, 45, 13, 72, 1, 'e');  // explanation
  openFilled(m, 1, 24, 23, 51, 23, 74, 4, 'f');  // footer
  openFilled(m, 15, 70, 5, 5, 19, 74, 1, 'h');   // help
}

void BM_WupdateHelpScreen(benchmark::State& state) {
  NullHost none;
  const auto machine = std::make_unique<Machine>(PcConfig{}, none);  // the frame is large
  Machine& m = *machine;
  prepareHelpScreen(m);
  WUPDATE(m.textWindows());
  std::array<std::uint8_t, kTextBytes> composed{};
  std::memcpy(composed.data(), dosBlock(m.pc, m.windows.compositionBuffer), kTextBytes);
  using Clock = std::chrono::steady_clock;
  Clock::duration copying{}, updating{};
  // Batches of each, so that reading the clock costs little against a copy of 65 ns.
  constexpr int kBatch = 64;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(m.pc.textMemory.data(), composed.data(), kTextBytes);
      benchmark::DoNotOptimize(m.pc.textMemory.data());
      benchmark::ClobberMemory();
    }
    const auto copied = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      WUPDATE(m.textWindows());
      benchmark::DoNotOptimize(m.pc.textMemory.data());
      benchmark::ClobberMemory();
    }
    updating += Clock::now() - copied;
    copying += copied - start;
  }
  state.counters["ratio"] =
      static_cast<double>(updating.count()) / static_cast<double>(copying.count());
}
BENCHMARK(BM_WupdateHelpScreen)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
