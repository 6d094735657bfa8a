#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "app/app.h"
#include "app/program_state.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "hosts/headless.h"
#include "vga/vga.h"
#include "windows/windows.h"

void fuzzFailure(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

int FuzzBytes::pick(int low, int high) {
  const unsigned span = static_cast<unsigned>(high - low) + 1;
  unsigned value = byte();
  if (span > 256) value = value << 8 | byte();
  return low + static_cast<int>(value % span);
}

int16 FuzzBytes::interesting() {
  static constexpr int16 kEdges[] = {0,   1,   2,    24,    25,    26,     29,    30,    79, 80,
                                     81,  254, 255,  256,   479,   480,    639,   640,   -1, -2,
                                     -80, 999, 4096, -4096, 32767, -32768, 32766, -32767};
  switch (byte() % 4) {
    case 0: return kEdges[byte() % std::size(kEdges)];
    case 1: return static_cast<int16>(pick(-8, 300));
    case 2: return static_cast<int16>(pick(-50, 700));
    default: return static_cast<int16>(byte() << 8 | byte());
  }
}

std::string FuzzBytes::text(std::size_t maxLength) {
  std::string out(static_cast<std::size_t>(pick(0, static_cast<int>(maxLength))), ' ');
  for (char& c : out) c = static_cast<char>(byte());
  return out;
}

std::optional<Key> KeyQueue::readKey(const Pc&, bool) {
  if (keys.empty()) return Key{13, 28};
  const Key key = keys.front();
  keys.pop_front();
  return key;
}

void KeyQueue::waitUntil(std::uint64_t micros) {
  clock_ = std::max(clock_, micros);
}

namespace {

// The bytes of a block past the first `used`, which nothing may write, are still zero.
FUZZ_CHECK_FUNCTION bool untouchedPast(std::uint16_t segment, std::size_t used) {
  const auto block = pc().blocks.find(segment);
  if (block == pc().blocks.end()) return true;
  const std::vector<std::uint8_t>& bytes = block->second;
  const std::size_t from = std::min(used, bytes.size());
  return allBytesAre(bytes.data() + from, bytes.size() - from, 0);
}

}  // namespace

std::string windowTableFault() {
  const WindowLibrary& l = windowLibrary();
  int listed[kWindowHandles] = {};
  bool ended = false;
  for (int i = 0; i < kWindowHandles; ++i) {
    const int h = l.stacking[i];
    if (h == kEndOfStack) {
      ended = true;
      continue;
    }
    if (ended) return "a handle after 255 at stacking entry " + std::to_string(i);
    if (h >= kWindowHandles) return "stacking entry " + std::to_string(h);
    ++listed[h];
  }
  for (int h = 0; h < kWindowHandles; ++h) {
    if (listed[h] != l.open[h]) {
      return "handle " + std::to_string(h) + " open " + std::to_string(l.open[h]) + ", listed " +
             std::to_string(listed[h]) + " times";
    }
    if (l.open[h] == 0) continue;
    const WindowRecord& w = l.windows[h];
    const auto block = pc().blocks.find(w.virtualScreen);
    if (block == pc().blocks.end() || block->second.size() < 2u * w.virtualRows * w.virtualCols) {
      return "handle " + std::to_string(h) + " without a block for its virtual screen";
    }
    if (w.cursorRow >= w.virtualRows || w.cursorCol >= w.virtualCols) {
      return "handle " + std::to_string(h) + " has its cursor outside its virtual screen";
    }
    if (!untouchedPast(w.virtualScreen, 2u * w.virtualRows * w.virtualCols)) {
      return "handle " + std::to_string(h) + ": written past its virtual screen";
    }
    if (w.titleLength > kTitleCapacity || w.borderType > kBorderSets) {
      return "handle " + std::to_string(h) + " title length or border type out of range";
    }
  }
  if (l.open[0] == 1 && l.stacking[0] != 0) return "the screen is not first in the stacking list";
  const std::size_t screenCells = 2u * l.windows[0].virtualRows * l.windows[0].virtualCols;
  if (l.open[0] == 1 && !untouchedPast(l.compositionBuffer, screenCells)) {
    return "written past the composition buffer";
  }
  return {};
}

bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  // Eight bytes at a time, their differences or'ed: a loop the compiler vectorises.
  std::uint64_t differ = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t x, y;
    __builtin_memcpy(&x, a + i, 8);
    __builtin_memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  for (; i < size; ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

bool allBytesAre(const std::uint8_t* bytes, std::size_t size, std::uint8_t value) {
  // Each byte equal to the next and the first the value.
  return size == 0 || (bytes[0] == value && sameBytes(bytes, bytes + 1, size - 1));
}

bool allPixelsOfTheSixteenColours() {
  // Checked at every key of thousands of runs: eight pixels at a time, their high bits or'ed.
  // Nothing from a library is called in the loop: an unsanitised function inlines none of the
  // sanitised ones.
  const auto& fb = pc().frameBuffer;
  static_assert(sizeof fb % sizeof(std::uint64_t) == 0);
  const std::uint8_t* pixels = fb.data();
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < sizeof fb; i += sizeof high) {
    std::uint64_t eight;
    __builtin_memcpy(&eight, pixels + i, sizeof eight);
    high |= eight;
  }
  return (high & 0xF0F0F0F0F0F0F0F0ull) == 0;
}

std::string programStateFault(bool withPixels) {
  const AppState& a = app();
  const bool dateSound =
      a.birthDate.size() <= 10 && a.birthDate.find_first_not_of("0123456789/") == std::string::npos;
  if (!dateSound) return "birth date \"" + a.birthDate + "\"";
  const bool monthSound =
      a.monthText.size() <= 2 && a.monthText.find_first_not_of("0123456789") == std::string::npos;
  if (!monthSound) return "month text \"" + a.monthText + "\"";
  if (withPixels && !allPixelsOfTheSixteenColours()) return "a pixel outside the 16 colours";
  return windowTableFault();
}

namespace {

// The headless host that checks the invariants each time the program asks for a key after
// the display was updated or the mode, border, flags or speaker changed (what the program
// does shows there), and once more at the end of the run. The frame buffer is looked at in
// the graphics mode only, where the drawing happens, and at the first key after it.
class CheckingHost : public HeadlessHost {
 public:
  explicit CheckingHost(std::vector<Key> keys) : HeadlessHost(std::move(keys), std::nullopt) {}
  void present(const Pc&) override { changed_ = true; }
  void logEvent(std::string_view) override { changed_ = true; }
  std::optional<Key> readKey(const Pc& pc, bool wait) override {
    const bool graphics = pc.bios.videoMode == 0x12;
    if (fault.empty() && (changed_ || graphics || wasGraphics_)) {
      fault = programStateFault(graphics || wasGraphics_);
    }
    changed_ = false;
    wasGraphics_ = graphics;
    ++keysRead;
    return HeadlessHost::readKey(pc, wait);
  }
  std::string fault;
  int keysRead = 0;

 private:
  bool changed_ = true;
  bool wasGraphics_ = false;
};

// The state after the title screen for each adapter, mode, memory and starting moment met
// lately (a restarted run starts when the run before it ended): most inputs then skip the
// start-up and the title's animations, which no key steers. The date is no part of it: until
// then only the year was read, into currentYear, and both are set to the input's. None when
// the run ends or restarts before the title is done.
std::optional<ProgramState> stateAfterTitle(const PcConfig& config, std::uint64_t startMicros) {
  using Settings = std::tuple<int, int, std::uint32_t, std::uint64_t>;
  static std::map<Settings, std::optional<ProgramState>> states;
  const Settings key{static_cast<int>(config.adapter), config.videoMode, config.memoryParagraphs,
                     startMicros};
  auto found = states.find(key);
  if (found == states.end()) {
    if (states.size() >= 64) states.clear();
    HeadlessHost scratch({}, std::nullopt);  // no key: a title screen that asked for one ends
    scratch.waitUntil(startMicros);
    found = states.emplace(key, ProgramStateAfterTitle(config, scratch)).first;
  }
  std::optional<ProgramState> dated = found->second;
  if (dated) {
    dated->pc.config.year = config.year;
    dated->pc.config.month = config.month;
    dated->pc.config.day = config.day;
    dated->sequence.currentYear = static_cast<int16>(config.year);
  }
  return dated;
}

// One run in-process, from the saved state after the title when there is one; a restart is
// answered by a run in video mode 2, as the restarted executable is told.
int runInProcess(PcConfig config, Host& host, bool fromSavedState) {
  for (int runs = 0;; ++runs) {
    if (runs == 2) throw std::logic_error("the restarted run restarted again");
    const std::optional<ProgramState> saved =
        fromSavedState ? stateAfterTitle(config, host.nowMicros()) : std::nullopt;
    const RunOutcome outcome =
        saved ? RunProgramAfterTitle(*saved, host) : RunProgramOnce(config, host);
    if (outcome.exitCode) return *outcome.exitCode;
    config.videoMode = 2;
  }
}

}  // namespace

ProgramRun runProgram(const PcConfig& config, const std::vector<Key>& keys, bool fromSavedState) {
  CheckingHost host(keys);
  ProgramRun result;
  try {
    result.exitCode = runInProcess(config, host, fromSavedState);
  } catch (const std::logic_error& e) {
    result.fault = e.what();
  }
  result.keysRead = host.keysRead;
  result.endMicros = host.nowMicros();
  result.fault = result.fault.empty() ? host.fault : result.fault;
  if (result.fault.empty()) result.fault = programStateFault();
  if (result.fault.empty() && result.exitCode == 0) {
    const bool allClosed = std::all_of(windowLibrary().open.begin(), windowLibrary().open.end(),
                                       [](std::uint8_t o) { return o == 0; });
    if (!allClosed || !pc().blocks.empty()) result.fault = "windows or blocks left at the end";
    if ((pc().bios.keyboardFlags & (kNumLock | kCapsLock | kScrollLock)) != 0) {
      result.fault = "lock flags left on at the end";
    }
  }
  if (result.fault.empty() && result.exitCode != 0 && result.exitCode != 3) {
    result.fault = "exit code " + std::to_string(result.exitCode);
  }
  return result;
}

Key programKey(FuzzBytes& in) {
  static constexpr Key kKeys[] = {
      {'0', 0},        {'1', 0},         {'2', 0},       {'3', 0},        {'5', 0},
      {'9', 0},        {'/', 0},         {'/', 0},       {13, 28},        {13, 28},
      {27, 1},         {'?', 0},         {0, scan::F5},  {0, 13},         {0, 27},
      {8, 14},         {0, scan::Del},   {0, scan::Ins}, {0, scan::Home}, {0, scan::End},
      {0, scan::Left}, {0, scan::Right}, {0, scan::Up},  {0, scan::PgDn}, {4, 0},
      {7, 0},          {19, 0},          {22, 0},        {' ', 0},        {'a', 0},
  };
  const std::uint8_t choice = in.byte();
  return choice < 240 ? kKeys[choice % std::size(kKeys)] : anyKey(in);
}

Key anyKey(FuzzBytes& in) {
  const std::uint8_t character = in.byte();
  if (character != 0) return {character, 0};
  return {0, std::max<std::uint8_t>(in.byte(), 1)};
}
