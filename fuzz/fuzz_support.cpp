#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "app/app.h"
#include "app/machine.h"
#include "app/saved_state.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "hosts/headless.h"
#include "platform/null_host.h"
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

std::optional<Key> KeyQueue::readKey(Pc&, bool) {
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
FUZZ_CHECK_FUNCTION bool untouchedPast(const Pc& pc, std::uint16_t segment, std::size_t used) {
  const auto block = pc.blocks.find(segment);
  if (block == pc.blocks.end()) return true;
  const std::vector<std::uint8_t>& bytes = block->second;
  const std::size_t from = std::min(used, bytes.size());
  return allBytesAre(bytes.data() + from, bytes.size() - from, 0);
}

}  // namespace

std::string windowTableFault(const Pc& pc, const WindowLibrary& l) {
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
    const auto block = pc.blocks.find(w.virtualScreen);
    if (block == pc.blocks.end() || block->second.size() < 2u * w.virtualRows * w.virtualCols) {
      return "handle " + std::to_string(h) + " without a block for its virtual screen";
    }
    if (w.cursorRow >= w.virtualRows || w.cursorCol >= w.virtualCols) {
      return "handle " + std::to_string(h) + " has its cursor outside its virtual screen";
    }
    if (!untouchedPast(pc, w.virtualScreen, 2u * w.virtualRows * w.virtualCols)) {
      return "handle " + std::to_string(h) + ": written past its virtual screen";
    }
    if (w.titleLength > kTitleCapacity || w.borderType > kBorderSets) {
      return "handle " + std::to_string(h) + " title length or border type out of range";
    }
  }
  if (l.open[0] == 1 && l.stacking[0] != 0) return "the screen is not first in the stacking list";
  const std::size_t screenCells = 2u * l.windows[0].virtualRows * l.windows[0].virtualCols;
  if (l.open[0] == 1 && !untouchedPast(pc, l.compositionBuffer, screenCells)) {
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

bool allPixelsOfTheSixteenColours(const Pc& pc) {
  // Checked at every key of thousands of runs: eight pixels at a time, their high bits or'ed.
  // Nothing from a library is called in the loop: an unsanitised function inlines none of the
  // sanitised ones.
  const auto& fb = pc.frameBuffer;
  static_assert(FrameBuffer::kPixels % sizeof(std::uint64_t) == 0);
  const std::uint8_t* pixels = fb.data();
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < FrameBuffer::kPixels; i += sizeof high) {
    std::uint64_t eight;
    __builtin_memcpy(&eight, pixels + i, sizeof eight);
    high |= eight;
  }
  return (high & 0xF0F0F0F0F0F0F0F0ull) == 0;
}

std::string programStateFault(const Machine& m, bool withPixels) {
  const AppState& a = m.app;
  const bool dateSound =
      a.birthDate.size() <= 10 && a.birthDate.find_first_not_of("0123456789/") == std::string::npos;
  if (!dateSound) return "birth date \"" + a.birthDate + "\"";
  const bool monthSound =
      a.monthText.size() <= 2 && a.monthText.find_first_not_of("0123456789") == std::string::npos;
  if (!monthSound) return "month text \"" + a.monthText + "\"";
  if (withPixels && !allPixelsOfTheSixteenColours(m.pc)) return "a pixel outside the 16 colours";
  return windowTableFault(m.pc, m.windows);
}

namespace {

// The headless host that checks the invariants each time the program asks for a key after
// the display was updated or the mode, border, flags or speaker changed (what the program
// does shows there), and once more at the end of the run. The frame buffer is looked at in
// the graphics mode only, where the drawing happens, and at the first key after it.
class CheckingHost : public HeadlessHost {
 public:
  // What a run that goes on from a state saved in the birth-date loop takes over.
  struct Progress {
    int keysRead = 0;
    bool changed = true;
    bool wasGraphics = false;
  };
  CheckingHost(std::vector<Key> keys, Progress from)
      : HeadlessHost(std::move(keys), std::nullopt),
        keysRead(from.keysRead),
        changed_(from.changed),
        wasGraphics_(from.wasGraphics) {}
  void present(const Pc&) override { changed_ = true; }
  void logEvent(std::string_view) override { changed_ = true; }
  std::optional<Key> readKey(Pc& pc, bool wait) override {
    const bool graphics = pc.bios.videoMode == 0x12;
    if (fault.empty() && machine && (changed_ || graphics || wasGraphics_)) {
      fault = programStateFault(*machine, graphics || wasGraphics_);
    }
    changed_ = false;
    wasGraphics_ = graphics;
    ++keysRead;
    return HeadlessHost::readKey(pc, wait);
  }
  Progress progress() const { return {keysRead, changed_, wasGraphics_}; }
  std::string fault;
  int keysRead = 0;  // the keys of the whole input read so far, one more at the script's end
  const Machine* machine = nullptr;  // the machine the program runs on, whose state is checked

 private:
  bool changed_ = true;
  bool wasGraphics_ = false;
};

// The state after the title screen for each adapter, mode and memory met lately: most inputs
// then skip the start-up and the title's animations, which no key steers. The date is no part
// of it: until then only the year was read, into currentYear, and both are set to the input's
// in the kept state itself, which the run copies. None when the run ends or restarts before the
// title is done. A restarted run, which starts when the run before it ended, keeps none: its
// moment is hardly ever met again. The last 64 are kept, in storage made once, each new one in
// place of the oldest: a state made then allocates nothing it keeps, or libFuzzer would run the
// input again to look for leaks.
class TitleStates {
 public:
  const ProgramState* find(const PcConfig& config) {
    const Settings key{config.adapter, config.videoMode, config.memoryParagraphs};
    const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(used_);
    auto found = std::find_if(slots_.begin(), end, [&](const Slot& s) { return s.key == key; });
    if (found == end) {
      found = slots_.begin() + static_cast<std::ptrdiff_t>(next_);
      next_ = (next_ + 1) % slots_.size();
      used_ = std::min(used_ + 1, slots_.size());
      HeadlessHost scratch({}, std::nullopt);  // no key: a title screen that asked for one ends
      found->key = key;
      found->reached = ProgramStateAfterTitle(config, scratch, found->state);
    }
    if (!found->reached) return nullptr;
    Machine& dated = *found->state.machine;
    dated.pc.config.year = config.year;
    dated.pc.config.month = config.month;
    dated.pc.config.day = config.day;
    dated.sequence.currentYear = static_cast<int16>(config.year);
    return &found->state;
  }

 private:
  using Settings = std::tuple<Adapter, int, std::uint32_t>;
  struct Slot {
    Settings key;
    bool reached = false;
    ProgramState state;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(64);
  std::size_t used_ = 0, next_ = 0;
};

const ProgramState* stateAfterTitle(const PcConfig& config) {
  static TitleStates states;
  return states.find(config);
}

// --- States saved at the top of the birth-date loop, keyed by the configuration and the keys
// read before them. The fuzzer mutates an input at a few places and runs it again; a run whose
// keys begin as an earlier run's did goes on from the last such state and leaves out all that
// the keys before it made the program do, checked when that run was made. The last few hundred
// are kept, in storage made once: each holds the 300 KB frame buffer, and memory freshly handed
// out costs a page fault for every 4 KB of it. ---

// The configuration and keys before a moment of a run, hashed key by key.
class KeysHash {
 public:
  explicit KeysHash(const PcConfig& c) {
    mix(static_cast<std::uint64_t>(c.adapter) << 56 | std::uint64_t{c.videoMode} << 48 |
        c.memoryParagraphs);
    mix(static_cast<std::uint64_t>(c.year) << 32 | static_cast<std::uint64_t>(c.month) << 8 |
        static_cast<std::uint64_t>(c.day));
  }
  void add(const Key& key) { mix(std::uint64_t{key.character} | std::uint64_t{key.scanCode} << 8); }
  std::uint64_t value() const { return value_; }

 private:
  void mix(std::uint64_t word) {
    value_ = (value_ ^ word) * 0x100000001B3ull;
    value_ ^= value_ >> 29;
  }
  std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// Hashes to slots of the kept states, in open addressing over storage made once: a state saved
// then allocates nothing it keeps, or libFuzzer would run the input again to look for leaks.
class HashIndex {
 public:
  // Room for `capacity` hashes; kept at most half full, so that a search soon meets a gap.
  explicit HashIndex(std::size_t capacity) : entries_(2 * capacity) {}
  // The slot kept for hash, or none.
  std::optional<std::size_t> find(std::uint64_t hash) const {
    for (std::size_t i = hash % entries_.size(); entries_[i].slotAfter != 0; i = next(i)) {
      if (entries_[i].hash == hash) return entries_[i].slotAfter - 1;
    }
    return std::nullopt;
  }
  void insert(std::uint64_t hash, std::size_t slot) {
    std::size_t i = hash % entries_.size();
    while (entries_[i].slotAfter != 0) i = next(i);
    entries_[i] = {hash, slot + 1};
  }
  void clear() { std::fill(entries_.begin(), entries_.end(), Entry{}); }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    std::size_t slotAfter = 0;  // the slot + 1; 0 for none
  };
  std::size_t next(std::size_t i) const { return (i + 1) % entries_.size(); }
  std::vector<Entry> entries_;
};

struct LoopState {
  PcConfig config;              // the input's
  std::vector<Key> keysBefore;  // the keys read before it
  int run = 0;                  // 1 after a restart
  CheckingHost::Progress progress;
  ProgramState state;
};

class LoopStates {
 public:
  static constexpr std::size_t kKept = 256;

  // The saved state latest in the run of config with these keys, or none.
  const LoopState* latest(const PcConfig& config, const std::vector<Key>& keys) const {
    if (used_ == 0) return nullptr;
    KeysHash hash(config);
    std::vector<std::uint64_t> hashes;
    hashes.reserve(keys.size() + 1);
    hashes.push_back(hash.value());
    for (const Key& key : keys) {
      hash.add(key);
      hashes.push_back(hash.value());
    }
    for (std::size_t n = keys.size() + 1; n-- > 0;) {
      const std::optional<std::size_t> found = index_.find(hashes[n]);
      if (!found) continue;
      const LoopState& s = kept_[*found];
      if (same(s, config, keys, n)) return &s;
    }
    return nullptr;
  }

  // At the top of the loop after the first `read` keys of an input: saved, unless it is.
  void reached(const PcConfig& config, const std::vector<Key>& keys, std::size_t read, int run,
               CheckingHost& host, const Machine& machine) {
    KeysHash hash(config);
    for (std::size_t i = 0; i < read; ++i) hash.add(keys[i]);
    if (index_.find(hash.value())) return;
    if (used_ == kept_.size()) {
      index_.clear();
      used_ = 0;
    }
    LoopState& s = kept_[used_];
    s.config = config;
    s.keysBefore.assign(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(read));
    s.run = run;
    s.progress = host.progress();
    SaveProgramState(s.state, machine);
    index_.insert(hash.value(), used_++);
  }

 private:
  static bool same(const LoopState& s, const PcConfig& config, const std::vector<Key>& keys,
                   std::size_t n) {
    return s.config == config && s.keysBefore.size() == n &&
           std::equal(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n),
                      s.keysBefore.begin());
  }

  std::vector<LoopState> kept_ = std::vector<LoopState>(kKept);
  std::size_t used_ = 0;
  HashIndex index_{kKept};
};

LoopStates& loopStates() {
  static LoopStates states;
  return states;
}

// Saves the loop's states of one run while it lasts.
class LoopObserver {
 public:
  // States closer together than this many keys are not all saved: a state costs the copy of
  // 300 KB, which a few keys' worth of screens left out would not repay.
  static constexpr std::size_t kGap = 8;

  LoopObserver(Machine& machine, const PcConfig& config, const std::vector<Key>& keys,
               CheckingHost& host, const int& run)
      : machine_(machine), lastSaved_(static_cast<std::size_t>(host.keysRead)) {
    machine.mainLoopObserver.call = [this, &config, &keys, &host, &run](const Machine& m) {
      // At the script's end the next read ends the run: nothing to go on from.
      const auto read = static_cast<std::size_t>(host.keysRead);
      if ((read == 0 && run == 0) || read > keys.size()) return;
      if (read != 0 && read < lastSaved_ + kGap) return;
      lastSaved_ = read;
      loopStates().reached(config, keys, read, run, host, m);
    };
  }
  ~LoopObserver() { machine_.mainLoopObserver.call = nullptr; }
  LoopObserver(const LoopObserver&) = delete;
  LoopObserver& operator=(const LoopObserver&) = delete;

 private:
  Machine& machine_;
  std::size_t lastSaved_;  // the keys read at the last state saved or gone on from
};

// The host of the runner between runs.
NullHost& noHost() {
  static NullHost none;
  return none;
}

// The machine every run of the target goes on: a saved state or a fresh machine is copied into
// it, into storage made once, as a state is saved into a kept one. Each run's values are its
// own; only the storage stays.
Machine& runner() {
  static const auto machine = std::make_unique<Machine>(PcConfig{}, noHost());
  return *machine;
}

// One run in-process from `from` on: from the saved state after the title when there is one,
// or from a saved loop state; a restart is answered by a run in video mode 2, as the restarted
// executable is told.
int runInProcess(Machine& machine, PcConfig config, CheckingHost& host, bool fromSavedState,
                 int& run, const LoopState* from) {
  for (;; ++run) {
    if (run == 2) throw std::logic_error("the restarted run restarted again");
    if (run == 1) config.videoMode = 2;
    const ProgramState* saved = from                         ? &from->state
                                : fromSavedState && run == 0 ? stateAfterTitle(config)
                                                             : nullptr;
    from = nullptr;
    if (!saved) machine = Machine(config, host);
    const RunOutcome outcome =
        saved ? RunProgramAfterTitle(*saved, machine, host) : RunProgramToTheEnd(machine);
    if (outcome.exitCode) return *outcome.exitCode;
  }
}

}  // namespace

ProgramRun runProgram(const PcConfig& config, const std::vector<Key>& keys, bool fromSavedState) {
  const LoopState* from = fromSavedState ? loopStates().latest(config, keys) : nullptr;
  const std::size_t skipped = from ? from->keysBefore.size() : 0;
  CheckingHost host(
      std::vector<Key>(keys.begin() + static_cast<std::ptrdiff_t>(skipped), keys.end()),
      from ? from->progress : CheckingHost::Progress{});
  int run = from ? from->run : 0;
  Machine& machine = runner();
  host.machine = &machine;
  ProgramRun result;
  result.machine = &machine;
  try {
    std::optional<LoopObserver> observer;
    if (fromSavedState) observer.emplace(machine, config, keys, host, run);
    result.exitCode = runInProcess(machine, config, host, fromSavedState, run, from);
  } catch (const std::logic_error& e) {
    result.fault = e.what();
  }
  result.keysRead = host.keysRead;
  result.endMicros = host.nowMicros();
  result.fault = result.fault.empty() ? host.fault : result.fault;
  if (result.fault.empty()) result.fault = programStateFault(machine);
  if (result.fault.empty() && result.exitCode == 0) {
    const bool allClosed = std::all_of(machine.windows.open.begin(), machine.windows.open.end(),
                                       [](std::uint8_t o) { return o == 0; });
    if (!allClosed || !machine.pc.blocks.empty())
      result.fault = "windows or blocks left at the end";
    if ((machine.pc.bios.keyboardFlags & (kNumLock | kCapsLock | kScrollLock)) != 0) {
      result.fault = "lock flags left on at the end";
    }
  }
  if (result.fault.empty() && result.exitCode != 0 && result.exitCode != 3) {
    result.fault = "exit code " + std::to_string(result.exitCode);
  }
  return result;
}

void forgetLastRun() {
  // The blocks are all that a run takes from the heap for itself alone: the rest is storage
  // that the next run's values are copied into before it starts.
  Machine& machine = runner();
  machine.pc.blocks.clear();
  machine.pc.host = &noHost();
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
