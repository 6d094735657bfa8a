// Thousands of random key scripts through the whole program, in-process on the headless host,
// from a fixed seed: on any adapter, in any start mode, on any date, with plenty or too little
// memory, every run ends by Esc or when its keys run out, and at every key the birth-date text,
// the month text, the window table and the frame buffer keep their invariants.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <tuple>

#include "app/app.h"
#include "app/machine.h"
#include "app/saved_state.h"
#include "calc/calc.h"
#include "fuzz_support.h"
#include "hosts/headless.h"
#include "windows/windows.h"

// Every allocation and free of this test program through operator new and delete, counted.
namespace {
std::atomic<long> theAllocations{0}, theFrees{0};
}  // namespace

void* operator new(std::size_t size) {
  ++theAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p) ++theFrees;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  if (p) ++theFrees;
  std::free(p);
}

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
                    std::to_string(c.memoryParagraphs) + ", keys ";
  for (const Key& k : run.keys) out += keyName(k);  // a script that types them again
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
    charted += result.machine->sequence.chartMonthLength > 0;
  }
  // The scripts reach the far screens often enough for the checks to mean something.
  EXPECT_GT(ended, kRuns / 20);
  EXPECT_GT(charted, kRuns / 20);
}

// A run that starts from a saved state is the run from the start: the same end, keys read,
// clock, screens, frame buffer and values, whatever the keys, the adapter (refused ones have no
// saved state), the mode (7 restarts first), date and memory. The states are the one after the
// title screen and those at the top of the birth-date loop: a run saves them, the same script
// run again goes on from its last one, and so does a script that begins as it did and goes on
// with other keys.
TEST(Robustness, RunsFromTheSavedStateAreTheRunsFromTheStart) {
  std::mt19937 random(19700305);
  struct Ending {
    ProgramRun run;
    std::array<std::uint8_t, kTextBytes> text;
    FrameBuffer pixels;
    BiosData bios;
    std::string birthDate, monthText;
  };
  const auto ending = [](const RandomRun& run, bool fromSavedState) {
    const ProgramRun ran = runProgram(run.config, run.keys, fromSavedState);
    const Machine& m = *ran.machine;
    Ending e{ran, m.pc.textMemory, m.pc.frameBuffer, m.pc.bios, m.app.birthDate, m.app.monthText};
    return e;
  };
  const auto otherEnd = [&random](RandomRun run) {
    run.keys.resize(std::uniform_int_distribution<std::size_t>(0, run.keys.size())(random));
    for (int n = std::uniform_int_distribution<int>(0, 40)(random); n > 0; --n) {
      const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(random()),
                                              static_cast<std::uint8_t>(random())};
      FuzzBytes in(bytes.data(), bytes.size());
      run.keys.push_back(programKey(in));
    }
    return run;
  };
  for (int i = 0; i < 300; ++i) {
    const RandomRun first = randomRun(random);
    const RandomRun run = i % 3 == 0 ? first : otherEnd(first);
    if (i % 3 != 0) ending(first, true);  // its loop states saved
    const Ending full = ending(run, false);
    ending(run, true);
    const Ending saved = ending(run, true);
    const std::string what = "run " + std::to_string(i) + ": " + describe(run);
    ASSERT_EQ(saved.run.exitCode, full.run.exitCode) << what;
    ASSERT_EQ(saved.run.keysRead, full.run.keysRead) << what;
    ASSERT_EQ(saved.run.endMicros, full.run.endMicros) << what;
    ASSERT_EQ(saved.run.fault, full.run.fault) << what;
    ASSERT_TRUE(saved.text == full.text) << what;
    ASSERT_TRUE(saved.pixels == full.pixels) << what;
    ASSERT_EQ(saved.bios.keyboardFlags, full.bios.keyboardFlags) << what;
    ASSERT_EQ(saved.bios.videoMode, full.bios.videoMode) << what;
    ASSERT_EQ(std::tie(saved.bios.cursorRow, saved.bios.cursorCol),
              std::tie(full.bios.cursorRow, full.bios.cursorCol))
        << what;
    ASSERT_EQ(saved.birthDate, full.birthDate) << what;
    ASSERT_EQ(saved.monthText, full.monthText) << what;
  }
}

// A state saved again and again into the same storage, as the fuzz target keeps them, allocates
// no more than it frees once it has held as much: libFuzzer runs every input whose allocations
// outnumber its frees a second time, to look for leaks. Here the PC's blocks go from none to
// those the title screen leaves, which the kept state held before.
TEST(Robustness, SavingIntoAKeptStateAgainAllocatesNoMoreThanItFrees) {
  HeadlessHost host({}, std::nullopt);
  const auto kept = std::make_unique<ProgramState>(), title = std::make_unique<ProgramState>();
  ASSERT_TRUE(ProgramStateAfterTitle(PcConfig{}, host, *kept));
  ASSERT_GE(kept->machine->pc.blocks.size(), 2u);  // the title leaves windows open
  const auto fresh = std::make_unique<Machine>(PcConfig{}, host);
  SaveProgramState(*kept, *fresh);
  ASSERT_TRUE(kept->machine->pc.blocks.empty());
  ASSERT_TRUE(ProgramStateAfterTitle(PcConfig{}, host, *title));
  const long allocations = theAllocations, frees = theFrees;
  SaveProgramState(*kept, *title->machine);
  EXPECT_LE(theAllocations - allocations, theFrees - frees);
  EXPECT_EQ(kept->machine->pc.blocks, title->machine->pc.blocks);
}

// A window that explodes, collapses or takes a line over others composes those below it once,
// in storage that the composition keeps for the next one: the help pages', the month windows'
// and the fields' own, many to an input, take nothing from the heap once one has run.
TEST(Robustness, AnimationsAndFieldsOverOtherWindowsTakeNothingFromTheHeap) {
  // Types "1" and Enter over and over, from storage of its own.
  struct TypingHost : KeyQueue {
    std::optional<Key> readKey(Pc&, bool) override {
      return (typed++ % 2 == 0) ? Key{'1', 0} : Key{13, 28};
    }
    int typed = 0;
  } host;
  const auto machine = std::make_unique<Machine>(PcConfig{}, host);
  const TextWindows tw = machine->textWindows();
  int16 status = -1, below = -1, above = -1;
  WINIT(tw, 25, 80, status);
  WOPEN(tw, 10, 40, 3, 5, 12, 44, below, status);
  WOPEN(tw, 6, 30, 8, 20, 13, 49, above, status);
  ASSERT_EQ(status, 0);
  const auto animateAndEdit = [&] {
    WEXPLODE(tw, above);
    std::string text = "05", key;
    WINPUT(tw, above, "0123456789", "\r", "", 2, text, key);
    WEXPLODE(tw, above);
  };
  animateAndEdit();
  const long allocations = theAllocations, frees = theFrees;
  animateAndEdit();
  EXPECT_EQ(theAllocations - allocations, 0);
  EXPECT_EQ(theFrees - frees, 0);
}

}  // namespace
