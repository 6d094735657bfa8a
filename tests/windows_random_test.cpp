// Thousands of calls with arbitrary arguments (sizes up to 300, positions off the screen,
// handles that are closed or out of range): the table's invariants hold after every call, and
// (under AddressSanitizer) nothing is written outside a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/machine.h"
#include "fuzz_support.h"
#include "recording_host.h"
#include "windows/windows.h"

namespace {

// The window table keeps the invariants the fuzz targets check.
::testing::AssertionResult tableIsConsistent(const Machine& m) {
  // An empty string means no fault; otherwise the text becomes the failure message.
  const std::string fault = windowTableFault(m.pc, m.windows);
  if (fault.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fault;
}

// The screen composed the plain way, cell by cell and every shown window bottom to top, onto
// `cells` (the composition buffer as it was before).
void composeCellByCell(Machine& m, std::vector<std::uint8_t>& cells) {
  const WindowLibrary& l = m.windows;
  // Window 0 stands for the whole screen, so its virtual size is the size of the composition
  // buffer.
  const int rows = l.windows[0].virtualRows, cols = l.windows[0].virtualCols;
  // Outside colour mode an attribute is reduced to normal (0x07), reverse (0x70) or 0 by comparing
  // the brightness of its two colours. Bits 0x88 survive in the first two: 0x1E becomes 0x0F if
  // its background is the darker colour, 0x78 if it is the lighter. Borders, shadows and titles
  // pass through here; window cells are copied as stored.
  const auto translate = [&](std::uint8_t a) -> std::uint8_t {
    if (l.colourMode != 0) return a;
    const int back = l.brightness[(a >> 4) & 7], fore = l.brightness[a & 7] | (a & 8);
    return back < fore ? 0x07 | (a & 0x88) : back > fore ? 0x70 | (a & 0x88) : 0;
  };
  // Clips to the screen, as frames and shadows may run over its edge. A negative character changes
  // the attribute alone and keeps the character underneath.
  const auto put = [&](int row, int col, int character, std::uint8_t attribute) {
    if (row < 0 || col < 0 || row >= rows || col >= cols) return;
    if (character >= 0) cells[2 * (row * cols + col)] = static_cast<std::uint8_t>(character);
    cells[2 * (row * cols + col) + 1] = attribute;
  };
  for (const std::uint8_t h : l.stacking) {
    // The list ends at the first entry that is not an open window. The range test comes first
    // because it guards the index into open.
    if (h >= kWindowHandles || l.open[h] != 1) break;
    const WindowRecord& w = l.windows[h];
    if (w.hidden != 0) continue;
    // Counted from zero, unlike the 1-based positions passed to calls such as WLOCATE.
    const int top = w.originRow, left = w.originCol, height = w.visibleRows, width = w.visibleCols;
    if (const std::uint8_t* v = dosBlock(m.pc, w.virtualScreen)) {
      // A view that reaches past the virtual screen draws nothing there, so whatever lies
      // underneath stays visible.
      for (int i = 0; i < height && w.viewRow + i < w.virtualRows; ++i) {
        for (int j = 0; j < width && w.viewCol + j < w.virtualCols; ++j) {
          const std::uint8_t* cell = v + 2 * ((w.viewRow + i) * w.virtualCols + w.viewCol + j);
          put(top + i, left + j, cell[0], cell[1]);
        }
      }
    }
    // A frame needs a spare column on both sides and a spare row above and below. On 80 columns a
    // window 78 wide can have one, a window 79 wide cannot.
    if (w.borderType != 0 && cols - width >= 2 && left >= 1 && rows - height >= 2) {
      // With no row above there is no frame and no shadow either. Skipping the title as well loses
      // nothing, since it needs that row too.
      if (top == 0) continue;
      // Border types count from 1, because 0 means no border.
      const BorderSet& b = l.borders[w.borderType - 1];
      const std::uint8_t a = translate(w.borderAttribute);
      // From -1 to width, so both corners are included. The set is ordered top left, top, top
      // right, left, right, bottom left, bottom, bottom right.
      for (int j = -1; j <= width; ++j) {
        put(top - 1, left + j, j < 0 ? b[0] : j == width ? b[2] : b[1], a);
        put(top + height, left + j, j < 0 ? b[5] : j == width ? b[7] : b[6], a);
      }
      for (int i = 0; i < height; ++i) {
        put(top + i, left - 1, b[3], a);
        put(top + i, left + width, b[4], a);
      }
      // The shadow lies outside the frame and needs one more column and row, so on 80 columns the
      // window can be at most 77 wide. Without a frame there is no shadow.
      if (w.shadowChar != 0 && cols - width >= 3 && rows - height >= 3) {
        const int character = w.shadowChar == kAttributeOnlyShadow ? -1 : w.shadowChar;
        const std::uint8_t s = translate(w.shadowAttribute);
        // The right-hand strip starts one row below the frame's top, and the bottom strip one
        // column in from its left edge. The second loop also fills the corner where they meet.
        for (int i = 0; i <= height; ++i) put(top + i, left + width + 1, character, s);
        for (int j = 0; j <= width + 1; ++j) put(top + height + 1, left + j, character, s);
      }
    }
    // Drawn after the frame so that it replaces part of the top line, but it does not depend on a
    // frame being there. It starts one column in and stops one column short: a width of 10 shows
    // at most 8 characters.
    if (w.titleLength != 0 && top >= 1 && width >= 3) {
      for (int j = 0; j < std::min<int>(w.titleLength, width - 2); ++j) {
        put(top - 1, left + 1 + j, w.title[j], translate(w.titleAttribute));
      }
    }
  }
}

// WUPDATE's composition buffer against the plain composition of the same table.
::testing::AssertionResult compositionIsPlain(Machine& m) {
  WindowLibrary& l = m.windows;
  std::uint8_t* buffer = dosBlock(m.pc, l.compositionBuffer);
  // A stopped library, or one without a buffer, has nothing to compare.
  if (l.open[0] != 1 || !buffer) return ::testing::AssertionSuccess();
  const std::size_t bytes = 2u * l.windows[0].virtualRows * l.windows[0].virtualCols;
  // Copied before WUPDATE runs. Cells that no window covers keep their old contents, so the plain
  // composition has to start from the same bytes.
  std::vector<std::uint8_t> expected(buffer, buffer + bytes);
  composeCellByCell(m, expected);
  // Switched off for this one update and then put back, so the check leaves the setting the random
  // calls chose.
  const std::uint8_t snow = l.snow;
  l.snow = 0;
  WUPDATE(m.textWindows());
  l.snow = snow;
  for (std::size_t i = 0; i < bytes; ++i) {
    if (buffer[i] != expected[i]) {
      // Even bytes are characters and odd ones attributes. Byte 163 is the attribute of cell 81,
      // which on 80 columns is row 1, column 1, counted from zero.
      return ::testing::AssertionFailure()
             << "cell " << i / 2 << (i % 2 ? " attribute " : " character ") << int{buffer[i]}
             << ", composed cell by cell " << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

// A host that, while an animation or a line input runs, checks each frame composed for it
// against the plain composition of the table over the frame before it. A frame that composed
// nothing (a bell that a printed control character rings on the way) is not looked at.
class FrameCheckingHost : public RecordingHost {
 public:
  // Has to be set before the first frame is presented or watched, as the buffer is found through
  // it.
  Machine* machine = nullptr;  // the machine it shows

  void present(const Pc& pc) override {
    RecordingHost::present(pc);
    const std::uint8_t* buffer = compositionBuffer();
    // An empty before_ means that nobody is watching.
    if (!before_ || !buffer || std::equal(before_->begin(), before_->end(), buffer)) return;
    std::vector<std::uint8_t> expected = *before_;
    composeCellByCell(*machine, expected);
    // Stops at the first difference. The fault is never cleared, so later frames cannot replace
    // the first report.
    for (std::size_t i = 0; i < expected.size() && fault.empty(); ++i) {
      if (buffer[i] != expected[i]) {
        fault = "frame " + std::to_string(frame_) + ", cell " + std::to_string(i / 2) +
                (i % 2 ? " attribute " : " character ") + std::to_string(buffer[i]) +
                ", composed cell by cell " + std::to_string(expected[i]);
      }
    }
    // The frame just checked becomes the base for the next one, even if it differed.
    before_->assign(buffer, buffer + expected.size());
    ++frame_;
  }
  // Takes the present buffer as the base for the first frame. With the library stopped there is no
  // buffer, so before_ stays empty and nothing is checked.
  void watchFrames() {
    frame_ = 0;
    if (const std::uint8_t* buffer = compositionBuffer()) {
      before_.emplace(buffer, buffer + bufferBytes());
    }
  }
  // Needed after each watched call: before_ keeps the size the screen had when watching began, and
  // a later WINIT may choose another.
  void stopWatching() { before_.reset(); }
  std::string fault;  // the first frame that differed

 private:
  std::size_t bufferBytes() const {
    const WindowLibrary& l = machine->windows;
    return 2u * l.windows[0].virtualRows * l.windows[0].virtualCols;
  }
  const std::uint8_t* compositionBuffer() const {
    const WindowLibrary& l = machine->windows;
    return l.open[0] == 1 ? dosBlock(machine->pc, l.compositionBuffer) : nullptr;
  }
  std::optional<std::vector<std::uint8_t>> before_;
  int frame_ = 0;
};

// Makes random calls on a machine of its own. A seed fixes the sequence of draws, so adding,
// removing or reordering a draw changes the calls that follow it.
class Fuzzer {
 public:
  explicit Fuzzer(unsigned seed) : random_(seed) { host_.machine = machine_.get(); }

  int16 any(int low, int high) { return static_cast<int16>(pick(low, high)); }
  // Reaches below 1 and well past the screen, for sizes and positions alike.
  int16 size() { return any(-5, 300); }
  int16 handle() { return any(-2, 17); }
  // Any byte may occur, zero and control characters included, and the length may be 0 or more than
  // an 80-column row.
  std::string text() {
    std::string s(static_cast<std::size_t>(pick(0, 90)), ' ');
    for (char& c : s) c = static_cast<char>(pick(0, 255));
    return s;
  }

  // Makes one random choice, which is usually one library call. The values handed back in a, b, c
  // and s are not looked at; the tests judge the table and the buffer afterwards.
  void call() {
    int16 a = 0, b = 0, c = 0;
    std::string s = text();
    // Opening a window has two numbers, 0 and 44, and so comes up twice as often as a case with
    // one.
    switch (pick(0, 44)) {
      case 0:
      case 44: {
        int16 vr = size(), vc = size(), t = size(), l = size(), bt = size(), r = size();
        if (pick(0, 3) > 0) {  // mostly plausible windows, so the table fills up
          vr = any(1, 40), vc = any(1, 120), t = any(1, 30), l = any(1, 90);
          // The -1 puts the bottom edge above the top one or the right edge left of the left one:
          // t 10 with bt 9 is a window of no rows.
          bt = static_cast<int16>(t + pick(-1, 30)), r = static_cast<int16>(l + pick(-1, 100));
        }
        WOPEN(textWindows(), vr, vc, t, l, bt, r, a, b);
        break;
      }
      case 1: {
        int16 vr = any(1, 200), vc = any(1, 255), t = size(), l = size(), bt = size(), r = size();
        WCREATE(textWindows(), vr, vc, t, l, bt, r, a, b);
        break;
      }
      case 2: WCLOSE(textWindows(), handle()); break;
      case 3: WTOP(textWindows(), handle()); break;
      case 4: WHIDE(textWindows(), handle(), any(-1, 1)); break;
      case 5: WUPDATE(textWindows()); break;
      case 6: WSNOW(textWindows(), pick(0, 20) == 0 ? 1 : 0); break;
      case 7: WMONO(textWindows(), any(0, 1)); break;
      case 8: WCOLOR(textWindows(), handle(), any(-40, 40), any(-40, 40)); break;
      case 9: WBORDER(textWindows(), handle(), any(-2, 11), any(0, 31), any(0, 15)); break;
      case 10: WDEFBORDER(textWindows(), any(3, 10), s.substr(0, 8)); break;
      case 11: WSHADOW(textWindows(), handle(), s, any(0, 31), any(0, 15)); break;
      case 12: WTITLE(textWindows(), handle(), s, any(0, 31), any(0, 15)); break;
      case 13: WCLS(textWindows(), handle()); break;
      case 14: WLOCATE(textWindows(), handle(), size(), size()); break;
      case 15: WPRINT(textWindows(), handle(), s); break;
      case 16: WPRINTLN(textWindows(), handle(), s); break;
      case 17: WSCROLL(textWindows(), handle(), any(0, 2)); break;
      case 18: WINSCHAR(textWindows(), handle()); break;
      case 19: WDELCHAR(textWindows(), handle()); break;
      case 20: WINSLINE(textWindows(), handle()); break;
      case 21: WDELLINE(textWindows(), handle()); break;
      case 22: WCOPY(textWindows(), handle(), handle()); break;
      case 23: WCURSOR(textWindows(), handle(), size()); break;
      case 24: WVIEW(textWindows(), handle(), size(), size()); break;
      case 25: WSIZE(textWindows(), handle(), size(), size()); break;
      case 26: WMOVE(textWindows(), handle(), size(), size()); break;
      // This case and the next two repeat WSIZE, WVIEW and WMOVE with values close to the screen's
      // own size, where the three above range over everything.
      case 27: WSIZE(textWindows(), handle(), any(1, 30), any(1, 90)); break;
      case 28: WVIEW(textWindows(), handle(), any(1, 40), any(1, 120)); break;
      case 29: WMOVE(textWindows(), handle(), any(1, 26), any(1, 81)); break;
      case 30: animate(WEXPLODE, handle()); break;
      case 31: animate(WCOLLAPS, handle()); break;
      case 32: WGETTOP(textWindows(), a); break;
      case 33: WGETTITLE(textWindows(), handle(), s, a, b, c); break;
      case 34: WGETSHADOW(textWindows(), handle(), s, a, b); break;
      case 35: WGETBORDER(textWindows(), handle(), a, b, c); break;
      case 36: WGETDEFBORDER(textWindows(), any(3, 10), s); break;
      case 37: {
        std::int32_t bytes = 0;
        WMEMSIZE(size(), size(), bytes, a);
        break;
      }
      case 38:
        // Rare, about one in 31, so that windows have time to pile up between stops.
        if (pick(0, 30) == 0) WDONE(textWindows());
        break;
      case 39:  // a stopped library is started again soon, a started one rarely
        if (machine_->windows.open[0] == 0 || pick(0, 30) == 0) {
          // Two starts in three use the 25 by 80 screen; the others may ask for anything down to
          // no rows or columns.
          const bool usual = pick(0, 2) > 0;
          WINIT(textWindows(), usual ? 25 : any(0, 60), usual ? 80 : any(0, 260), a);
        }
        break;
      case 40:
        // One time in four only 0 to 300 paragraphs of 16 bytes are left, so allocations can fail
        // at any point. The virtual screen of a 25 by 80 window alone takes 4000 bytes, or 250
        // paragraphs. Otherwise 0x8000 paragraphs are free, which is 512 KB.
        pc().dosFreeParagraphs =
            static_cast<std::uint32_t>(pick(0, 3) == 0 ? pick(0, 300) : 0x8000);
        break;
      case 41: {
        WGETPOS(textWindows(), handle(), a, b);
        WGETVIEW(textWindows(), handle(), a, b);
        WGETSIZE(textWindows(), handle(), a, b);
        WGETVSIZE(textWindows(), handle(), a, b);
        WGETORIGIN(textWindows(), handle(), a, b);
        WGETCOLOR(textWindows(), handle(), a, b);
        WGETCURSOR(textWindows(), handle(), a);
        WGETSCROLL(textWindows(), handle(), a);
        WGETHIDE(textWindows(), handle(), a);
        break;
      }
      case 42: {
        // A line-input field in a random window, ended by a random number of keys.
        const std::string keys[] = {"a",
                                    "1",
                                    std::string("\0G", 2),
                                    std::string("\0S", 2),
                                    "\x08",
                                    "\x16",
                                    std::string("\0K", 2),
                                    std::string("\0M", 2),
                                    std::string("\0O", 2),
                                    "\x07"};
        host_.keys.clear();
        for (int i = pick(0, 40); i > 0; --i) {
          const std::string& k = keys[pick(0, 9)];
          // A two-byte entry is an extended key: character 0 and the second byte as its scan code.
          // A one-byte entry is a plain character with scan code 0.
          host_.keys.push_back(k.size() == 2 ? Key{0, static_cast<std::uint8_t>(k[1])}
                                             : Key{static_cast<std::uint8_t>(k[0]), 0});
        }
        // Enter is the only terminator passed below, and none of the random keys is Enter, so this
        // last key is what ends the field.
        host_.keys.push_back(Key{13, 28});
        const int16 h = handle(), maxLength = any(-3, 300);
        std::string edited = s, key;
        host_.watchFrames();
        WINPUT(textWindows(), h, pick(0, 1) ? "" : "a1", "\r", "", maxLength, edited, key);
        host_.stopWatching();
        break;
      }
      case 43: WLOCATE(textWindows(), handle(), any(1, 40), any(1, 255)); break;
    }
  }

  FrameCheckingHost& host() { return host_; }
  Machine& machine() { return *machine_; }
  Pc& pc() { return machine_->pc; }
  TextWindows textWindows() { return machine_->textWindows(); }

  // An explosion or collapse whose every frame the host checks.
  void animate(void (*animation)(const TextWindows&, int16), int16 h) {
    // The base frame has to be taken before the animation draws anything, or its first frame would
    // go unchecked.
    host_.watchFrames();
    animation(textWindows(), h);
    host_.stopWatching();
  }

 private:
  // Both ends are included, so pick(0, 9) can reach all ten keys of the table above.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::mt19937 random_;
  // Declared before the machine, which is built with it: members are constructed in this order and
  // destroyed in reverse, so the host outlives the machine.
  FrameCheckingHost host_;
  std::unique_ptr<Machine> machine_ = std::make_unique<Machine>(PcConfig{}, host_);
};

TEST(WindowsRandom, TheTableStaysConsistentWhateverTheArguments) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    Fuzzer fuzzer(seed);
    int16 status = -9;
    WINIT(fuzzer.textWindows(), 25, 80, status);
    ASSERT_EQ(status, 0);
    for (int i = 0; i < 4000; ++i) {
      fuzzer.call();
      // Checked after each call, so a failure names the call that broke the table rather than a
      // later one that stumbled over it.
      ASSERT_TRUE(tableIsConsistent(fuzzer.machine())) << "seed " << seed << ", call " << i;
    }
    // The last random call may have left the library running or stopped. In both cases no DOS
    // block may remain allocated afterwards.
    WDONE(fuzzer.textWindows());
    EXPECT_TRUE(fuzzer.pc().blocks.empty()) << "seed " << seed;
  }
}

// Windows over, under and beside each other, at the edges and past them: WUPDATE composes
// exactly what composing each shown window cell by cell gives, whichever it leaves out as
// covered.
TEST(WindowsRandom, TheCompositionIsThatOfEveryWindowCellByCell) {
  for (const unsigned seed : {4u, 5u, 6u}) {
    Fuzzer fuzzer(seed);
    int16 status = -9;
    WINIT(fuzzer.textWindows(), 25, 80, status);
    ASSERT_EQ(status, 0);
    // A generator of its own for the layered windows, so these draws do not use up numbers from
    // the fuzzer's sequence.
    std::mt19937 layers(seed);
    const auto any = [&](int low, int high) {
      return static_cast<int16>(std::uniform_int_distribution<int>(low, high)(layers));
    };
    for (int i = 0; i < 3000; ++i) {
      if (any(0, 3) == 0) {
        // A window over whatever is there, often framed and shadowed, or one raised to the top.
        int16 h = 0;
        // Drawn first because the bottom and right edges are drawn from them upwards. The window
        // is therefore never inverted, but may end one row or column past the screen.
        const int16 top = any(1, 25), left = any(1, 80);
        WOPEN(fuzzer.textWindows(), any(1, 30), any(1, 90), top, left, any(top, 26), any(left, 81),
              h, status);
        WBORDER(fuzzer.textWindows(), h, any(0, 4), any(0, 31), any(0, 7));
        if (any(0, 1) == 0)
          WSHADOW(fuzzer.textWindows(), h, any(0, 1) ? "\xFF" : "\xB1", any(0, 15), any(0, 7));
        // One repeated printable character for each window, so a cell taken from the wrong layer
        // is likely to show.
        WPRINT(fuzzer.textWindows(), h,
               std::string(static_cast<std::size_t>(any(0, 300)), static_cast<char>(any(33, 90))));
        // Closing spares window 0, the screen itself, while the raise below may name it.
        if (any(0, 2) == 0) WCLOSE(fuzzer.textWindows(), any(1, 15));
        if (any(0, 2) == 0) WTOP(fuzzer.textWindows(), any(0, 15));
      } else {
        fuzzer.call();
      }
      // Runs WUPDATE itself, so the buffer is current after every step, whatever the step was.
      ASSERT_TRUE(compositionIsPlain(fuzzer.machine())) << "seed " << seed << ", call " << i;
      // Covers the frames in between, which the host compared while an animation or a line input
      // ran.
      ASSERT_EQ(fuzzer.host().fault, "") << "seed " << seed << ", call " << i;
    }
    WDONE(fuzzer.textWindows());
  }
}

}  // namespace
