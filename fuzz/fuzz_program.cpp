// Whole runs of the program from key scripts, in-process on the headless host, on any adapter,
// video mode, date and amount of memory: every run ends (by Esc or when the keys run out) with
// the invariants kept at every key.
#include <algorithm>
#include <iterator>

#include "app/app.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMostKeys = 400;  // an input's keys at most

PcConfig configFrom(FuzzBytes& in) {
  static constexpr Adapter kAdapters[] = {Adapter::Vga,  Adapter::Vga,      Adapter::VgaMono,
                                          Adapter::Mcga, Adapter::McgaMono, Adapter::Ega,
                                          Adapter::Cga,  Adapter::Hercules, Adapter::Mda};
  static constexpr std::uint8_t kModes[] = {3, 3, 3, 2, 7, 0x12};
  PcConfig config;
  const std::uint8_t options = in.byte();
  if (options & 1) config.adapter = kAdapters[in.byte() % std::size(kAdapters)];
  if (options & 2) config.videoMode = kModes[in.byte() % std::size(kModes)];
  if (options & 4) {
    config.year = in.pick(1, 9999);
    config.month = in.pick(1, 12);
    config.day = in.pick(1, 28);
  }
  // Too little memory makes the windows fail to open; the program checks no status.
  if (options & 8) config.memoryParagraphs = static_cast<std::uint32_t>(in.pick(0, 4000));
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const PcConfig config = configFrom(in);
  std::vector<Key> keys;
  keys.reserve(std::min<std::size_t>(size, kMostKeys));
  while (!in.empty() && keys.size() < kMostKeys) keys.push_back(programKey(in));
  const ProgramRun run = runProgram(config, keys);
  FUZZ_CHECK(run.fault.empty(), run.fault);
  // Each key is read once; the script's end is one read more.
  FUZZ_CHECK(run.keysRead <= static_cast<int>(keys.size()) + 1, "keys read more than once");
  // What the run allocated goes with it: libFuzzer looks for leaks, at a cost, in an input
  // whose allocations and frees do not match.
  forgetLastRun();
  return 0;
}
