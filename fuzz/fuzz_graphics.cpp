// Arbitrary calls of the drawing and graphics-text operations, coordinates far off the screen
// and scales of any size included: nothing outside the frame buffer changes (the rest of the
// emulated PC stays as it was, but for the text cursor and the border, which the operations
// own), every pixel stays a colour 0–15, and each drawing changes only the pixels it should.
#include <algorithm>
#include <cstring>
#include <memory>

#include "chart/chart.h"
#include "fuzz_support.h"
#include "vga/vga.h"

namespace {

using Frame = FrameBuffer;

// Everything of the emulated PC that no drawing may touch, compared field by field.
bool sameOutsideTheFrameBuffer(const Pc& a, const Pc& b) {
  const BiosData &x = a.bios, &y = b.bios;
  return a.config == b.config && x.keyboardFlags == y.keyboardFlags && x.videoMode == y.videoMode &&
         x.crtcPort == y.crtcPort && x.charHeight == y.charHeight && x.egaControl == y.egaControl &&
         x.modelByte == y.modelByte && a.textMemory == b.textMemory &&
         a.cursorStart == b.cursorStart && a.cursorEnd == b.cursorEnd &&
         a.cursorHidden == b.cursorHidden && a.graphicsFont == b.graphicsFont && a.host == b.host &&
         a.pendingScanCode == b.pendingScanCode && a.dosFreeParagraphs == b.dosFreeParagraphs &&
         a.farHeapParagraphs == b.farHeapParagraphs && a.nextSegment == b.nextSegment &&
         a.blocks == b.blocks && a.consoleAttribute == b.consoleAttribute;
}

bool onScreen(int x, int y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// Every pixel that differs between the frames lies in the box and has the colour. Rows and
// row parts outside the box are compared whole: the check runs after every call.
FUZZ_FRAME_CHECK bool changedOnlyInside(const Frame& before, const Frame& after, int x1, int y1,
                                        int x2, int y2, std::uint8_t colour) {
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  // The pixels are fetched once: a call of the frame buffer's from this unsanitised function
  // is never inlined.
  const std::uint8_t *beforePixels = before.data(), *afterPixels = after.data();
  const auto same = [&](int y, int from, int to) {  // columns [from, to)
    from = std::clamp(from, 0, kScreenWidth);
    to = std::clamp(to, from, kScreenWidth);
    const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth + from;
    return sameBytes(beforePixels + at, afterPixels + at, to - from);
  };
  for (int y = 0; y < kScreenHeight; ++y) {
    if (y < top || y > bottom) {
      if (!same(y, 0, kScreenWidth)) return false;
      continue;
    }
    if (!same(y, 0, left) || !same(y, right + 1, kScreenWidth)) return false;
    const std::uint8_t* was = beforePixels + static_cast<std::size_t>(y) * kScreenWidth;
    const std::uint8_t* is = afterPixels + static_cast<std::size_t>(y) * kScreenWidth;
    const int from = std::max(left, 0), to = std::min(right, kScreenWidth - 1);
    for (int x = from; x <= to; ++x) {
      if (was[x] != is[x] && is[x] != colour) return false;
    }
  }
  return true;
}

// Every pixel is as it was or has the colour.
FUZZ_FRAME_CHECK bool onlyColourAdded(const Frame& before, const Frame& after,
                                      std::uint8_t colour) {
  // Stretches that did not change are passed over whole; only the others pixel by pixel.
  constexpr std::size_t kStretch = 256;
  const std::uint8_t *was = before.data(), *is = after.data();
  for (std::size_t at = 0; at < FrameBuffer::kPixels; at += kStretch) {
    const std::size_t n = std::min(kStretch, FrameBuffer::kPixels - at);
    if (sameBytes(was + at, is + at, n)) continue;
    for (std::size_t i = at; i < at + n; ++i) {
      if (is[i] != was[i] && is[i] != colour) return false;
    }
  }
  return true;
}

void checkFilledBox(const Graphics& g, const Frame& before, int x1, int y1, int x2, int y2) {
  const Frame& after = g.pc.frameBuffer;
  const std::uint8_t fg = g.state.foreground;
  FUZZ_CHECK(changedOnlyInside(before, after, x1, y1, x2, y2, fg), "a box drew outside itself");
  for (int y = std::max(std::min(y1, y2), 0); y <= std::min(std::max(y1, y2), kScreenHeight - 1);
       ++y) {
    for (int x = std::max(std::min(x1, x2), 0); x <= std::min(std::max(x1, x2), kScreenWidth - 1);
         ++x) {
      FUZZ_CHECK(after[static_cast<std::size_t>(y) * kScreenWidth + x] == fg, "a box has a hole");
    }
  }
}

// A line covers the same pixels whichever end it starts from, within its bounding box, with
// both ends drawn.
void checkLine(const Graphics& g, const Frame& before, int x1, int y1, int x2, int y2) {
  const Frame forwards = g.pc.frameBuffer;
  const std::uint8_t fg = g.state.foreground;
  FUZZ_CHECK(changedOnlyInside(before, forwards, x1, y1, x2, y2, fg), "a line left its box");
  for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
    if (onScreen(x, y)) FUZZ_CHECK(GPOINT(g, x, y) == fg, "a line without its end");
  }
  g.pc.frameBuffer = before;
  GLINE(g, x2, y2, x1, y1);
  FUZZ_CHECK(sameBytes(g.pc.frameBuffer.data(), forwards.data(), forwards.size()),
             "a line differs drawn backwards");
}

class Calls {
 public:
  Calls(const Graphics& on, FuzzBytes& in) : g(on), in_(in) {}

  void one() {
    const Frame before = g.pc.frameBuffer;
    const int16 x1 = in_.interesting(), y1 = in_.interesting(), x2 = in_.interesting(),
                y2 = in_.interesting();
    switch (in_.byte() % 14) {
      case 0:
        GCLS(g);
        checkCleared();
        break;
      case 1: colour(); break;
      case 2:
        GPSET(g, x1, y1);
        FUZZ_CHECK(changedOnlyInside(before, g.pc.frameBuffer, x1, y1, x1, y1, g.state.foreground),
                   "GPSET drew elsewhere");
        break;
      case 3:
        FUZZ_CHECK(GPOINT(g, x1, y1) == (onScreen(x1, y1) ? before[y1 * kScreenWidth + x1] : 0),
                   "GPOINT");
        break;
      case 4:
        GLINE(g, x1, y1, x2, y2);
        checkLine(g, before, x1, y1, x2, y2);
        break;
      case 5:
        GBOX(g, x1, y1, x2, y2, 1);
        checkFilledBox(g, before, x1, y1, x2, y2);
        break;
      case 6:
        GBOX(g, x1, y1, x2, y2, 0);
        FUZZ_CHECK(changedOnlyInside(before, g.pc.frameBuffer, x1, y1, x2, y2, g.state.foreground),
                   "an outline left its box");
        break;
      case 7:
        GBORDER(g, x1);
        border_ = static_cast<std::uint8_t>(x1 & 0xFF);
        break;
      case 8: GLOCATE(g, x1, y1); break;
      case 9: GPRINT(g, in_.text(100)); break;
      case 10: GPUTCHAR(g, x1); break;
      case 11: GNEWLINE(g); break;
      case 12:
        GFONT(g, x1);
        FUZZ_CHECK(GGETFONT(g) >= 0 && GGETFONT(g) <= 2, "GFONT");
        break;
      case 13: {
        // Few characters: each glyph pixel may be a box as large as the screen.
        G12BANNE(g, in_.text(6), x1, y1, static_cast<int16>(in_.pick(-3, 40)), in_.interesting());
        FUZZ_CHECK(onlyColourAdded(before, g.pc.frameBuffer, g.state.foreground),
                   "the banner drew in another colour");
        break;
      }
    }
    GGLYPH(g, in_.text(1), in_.interesting());
    FUZZ_CHECK(g.pc.bios.cursorRow < 30 && g.pc.bios.cursorCol < 80,
               "the text cursor left the grid");
    // The border lies right after the frame buffer: a write past its end would land there.
    FUZZ_CHECK(g.pc.border == border_, "the border is not the one GBORDER set");
  }

 private:
  void colour() {
    const int16 fg = in_.interesting(), bg = in_.interesting();
    GCOLOR(g, fg, bg);
    int16 f = -1, b = -1;
    GGETCOLOR(g, f, b);
    FUZZ_CHECK(f == (fg & 15) && b == (bg & 15), "GCOLOR");
  }
  void checkCleared() {
    const auto& fb = g.pc.frameBuffer;
    FUZZ_CHECK(allBytesAre(fb.data(), fb.size(), g.state.background), "GCLS left pixels");
    FUZZ_CHECK(g.pc.bios.cursorRow == 0 && g.pc.bios.cursorCol == 0, "GCLS cursor");
  }

  Graphics g;  // what the calls draw on
  FuzzBytes& in_;
  std::uint8_t border_ = 0;  // the last colour GBORDER was given
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  KeyQueue host;
  const auto pc = std::make_unique<Pc>(PcConfig{}, host);  // on the heap: the frame is large
  VgaState vga;
  const Graphics g{*pc, vga};
  GSCREEN(g, 1);
  const Pc untouched = g.pc;
  Calls calls(g, in);
  for (int n = 0; !in.empty() && n < 200; ++n) {
    calls.one();
    FUZZ_CHECK(sameOutsideTheFrameBuffer(untouched, g.pc),
               "call " + std::to_string(n) + " changed the PC outside the frame buffer");
    FUZZ_CHECK(allPixelsOfTheSixteenColours(g.pc), "a pixel outside the 16 colours");
  }
  return 0;
}
