// What the fuzz targets and the robustness test share: the fuzzer's bytes read as choices, the
// checks of the invariants every part of the program keeps, and a whole program run in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/machine.h"
#include "platform/platform.h"

// The checks below run thousands of times per input: kept out of line, so that the fuzz
// build's coverage ignore list (coverage-ignore.txt) finds them by name.
#define FUZZ_CHECK_FUNCTION [[gnu::noinline]]
// The checks that only read the frame buffer or a copy of it, fixed arrays whose bounds they
// clamp to, run without the sanitizers' checks, which cost them most of their time and keep the
// compiler from vectorising their loops.
#define FUZZ_FRAME_CHECK FUZZ_CHECK_FUNCTION __attribute__((no_sanitize("address", "undefined")))

// Whether the bytes are all the value.
FUZZ_FRAME_CHECK bool allBytesAre(const std::uint8_t* bytes, std::size_t size, std::uint8_t value);

// Whether the two runs of bytes are equal. Not memcmp: the fuzzer's hook on memcmp records
// every unequal comparison as a value to try, a cost paid for each changed run of the frame.
FUZZ_FRAME_CHECK bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

// Reports a broken invariant with what the target was doing and stops the process, so that the
// fuzzer keeps the input and a replay fails.
[[noreturn]] void fuzzFailure(const std::string& what);
#define FUZZ_CHECK(condition, what)      \
  do {                                   \
    if (!(condition)) fuzzFailure(what); \
  } while (false)

// The fuzzer's bytes as a stream of choices; a used-up stream gives zeros.
class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
  // A number in [low, high].
  int pick(int low, int high);
  // Any 16-bit value, mostly the ones near the edges that matter: small, the screen's sizes,
  // the ends of the range.
  int16 interesting();
  std::string text(std::size_t maxLength);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A host whose keys come from a queue and then are Enter, which ends every input field; a
// virtual clock.
class KeyQueue : public Host {
 public:
  std::deque<Key> keys;
  void present(const Pc&) override {}
  std::optional<Key> readKey(Pc&, bool) override;
  std::uint64_t nowMicros() override { return clock_; }
  void waitUntil(std::uint64_t micros) override;
  void tone(int, int) override {}
  void bell() override {}

 private:
  std::uint64_t clock_ = 0;
};

// "" when the window table keeps its invariants: each open handle once in the stacking list
// and nothing else there, no 255 before the last handle, the screen first, every open window
// with a block large enough and its cursor inside, nothing written in a block past the cells
// it holds (the rounding to whole paragraphs); else what is wrong.
FUZZ_CHECK_FUNCTION std::string windowTableFault(const Pc& pc, const WindowLibrary& library);

// Every pixel of the frame buffer is a colour 0–15.
FUZZ_FRAME_CHECK bool allPixelsOfTheSixteenColours(const Pc& pc);

// "" when the run-wide values are sound: the birth-date text at most ten characters of
// "0123456789/", the month text at most two digits; with withPixels every pixel a colour
// 0–15; the window table's invariants.
FUZZ_CHECK_FUNCTION std::string programStateFault(const Machine& m, bool withPixels = true);

// A whole run of the program on the headless host with a key script, restarts included; with
// fromSavedState from the state after the title screen, which the run reaches the same way
// whatever its keys (saved for each configuration the first time it is met), or from the state
// at the top of the birth-date loop that an earlier run with the same configuration and the
// same first keys saved, the latest such one.
struct ProgramRun {
  int exitCode = -1;
  int keysRead = 0;
  std::uint64_t endMicros = 0;       // the virtual clock when the run ended
  std::string fault;                 // the first broken invariant, "" when none
  const Machine* machine = nullptr;  // as the run left it, until the next run
};
ProgramRun runProgram(const PcConfig& config, const std::vector<Key>& keys,
                      bool fromSavedState = true);

// The blocks that the last run's machine still holds given back: what an input allocated goes
// with it.
void forgetLastRun();

// Any key a keyboard buffer can hold: a character, or 0 and a scan code. Never (0, 0), which no
// host delivers: the keyboard services take it for no key at all.
Key anyKey(FuzzBytes& in);

// The keys a whole-program run is made of: the ones the screens act on, and now and then any.
Key programKey(FuzzBytes& in);
