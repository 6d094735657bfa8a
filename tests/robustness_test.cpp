// Thousands of random key scripts through the whole program, in-process on the headless host,
// from a fixed seed: on any adapter, in any start mode, on any date, with plenty or too little
// memory, every run ends by Esc or when its keys run out, and at every key the birth-date text,
// the month text, the window table and the frame buffer keep their invariants.
#include <gtest/gtest.h>

#include <random>

#include "calc/calc.h"
#include "fuzz_support.h"

namespace {

struct RandomRun {
  PcConfig config;
  std::vector<Key> keys;
};

RandomRun randomRun(std::mt19937& random) {
  std::vector<std::uint8_t> bytes(std::uniform_int_distribution<std::size_t>(1, 300)(random));
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  FuzzBytes in(bytes.data(), bytes.size());
  RandomRun run;
  const std::uint8_t kind = in.byte();
  if (kind % 8 == 1) run.config.adapter = static_cast<Adapter>(in.pick(0, 8));
  if (kind % 8 == 2) run.config.videoMode = in.byte() % 2 ? 7 : 2;
  if (kind % 8 == 3) run.config.memoryParagraphs = static_cast<std::uint32_t>(in.pick(0, 3000));
  run.config.year = in.pick(1, 9999);
  run.config.month = in.pick(1, 12);
  run.config.day = in.pick(1, 28);
  // A script that begins with a date the field accepts reaches the month field and the charts.
  if (kind & 0x10) {
    for (const char c : std::string("05/03/1970"))
      run.keys.push_back({static_cast<std::uint8_t>(c), 0});
    run.keys.push_back({13, 28});
  }
  while (!in.empty()) run.keys.push_back(programKey(in));
  return run;
}

std::string describe(const RandomRun& run) {
  const PcConfig& c = run.config;
  std::string out = "adapter " + std::to_string(static_cast<int>(c.adapter)) + ", mode " +
                    std::to_string(c.videoMode) + ", date " + std::to_string(c.year) + "-" +
                    std::to_string(c.month) + "-" + std::to_string(c.day) + ", memory " +
                    std::to_string(c.memoryParagraphs) + ", keys";
  for (const Key& k : run.keys) {
    out += k.extended() ? " {0," + std::to_string(k.scanCode) + "}"
                        : " " + std::to_string(k.character);
  }
  return out;
}

TEST(Robustness, ThousandsOfRandomScriptsKeepTheInvariants) {
  std::mt19937 random(20240611);
  int ended = 0, charted = 0;
#ifdef ZC_SANITIZED_BUILD
  constexpr int kRuns = 1000;  // each run costs several times as much under the sanitizers
#else
  constexpr int kRuns = 3000;
#endif
  for (int i = 0; i < kRuns; ++i) {
    const RandomRun run = randomRun(random);
    const ProgramRun result = runProgram(run.config, run.keys);
    ASSERT_TRUE(result.fault.empty()) << "run " << i << ": " << result.fault << "\n"
                                      << describe(run);
    ASSERT_LE(result.keysRead, static_cast<int>(run.keys.size()) + 1) << "run " << i;
    ended += result.exitCode == 0;
    charted += chartSequence().chartMonthLength > 0;
  }
  // The scripts reach the far screens often enough for the checks to mean something.
  EXPECT_GT(ended, kRuns / 20);
  EXPECT_GT(charted, kRuns / 20);
}

}  // namespace
