#include "vga/vga.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/blocks.h"
#include "platform/fonts.h"

namespace {

constexpr int kLastTextRow = 29;
constexpr int kTextColumns = 80;

constexpr std::array<const std::uint8_t*, 3> kGlyphTables = {kFontCp437_8x8, kFontCp437_8x14,
                                                             kFontCp437_8x16};
constexpr std::array<int16, 3> kGlyphHeights = {8, 14, 16};

// The frame buffer to draw into, looked up once for each primitive.
std::uint8_t* frame(const Graphics& g) {
  return g.pc.frameBuffer.writablePixels();
}

std::uint8_t& pixel(const Graphics& g, int x, int y) {
  return frame(g)[y * kScreenWidth + x];
}

bool onScreen(int x, int y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

void plot(const Graphics& g, int x, int y) {
  if (onScreen(x, y)) pixel(g, x, y) = g.state.foreground;
}

// Straight runs are clipped to the screen once and written straight into the frame buffer, so
// that a run of any length costs at most one screen width or height.
void verticalRun(const Graphics& g, int x, int yTop, int yBottom) {
  if (x < 0 || x >= kScreenWidth) return;
  const int top = std::max(yTop, 0), bottom = std::min(yBottom, kScreenHeight - 1);
  std::uint8_t* p = frame(g) + top * kScreenWidth + x;
  const std::uint8_t colour = g.state.foreground;
  for (int y = top; y <= bottom; ++y, p += kScreenWidth) *p = colour;
}

void horizontalRun(const Graphics& g, std::uint8_t* buffer, int y, int xLeft, int xRight) {
  if (y < 0 || y >= kScreenHeight) return;
  const int left = std::max(xLeft, 0), right = std::min(xRight, kScreenWidth - 1);
  if (left <= right) {
    std::fill_n(buffer + y * kScreenWidth + left, right - left + 1, g.state.foreground);
  }
}

void horizontalRun(const Graphics& g, int y, int xLeft, int xRight) {
  horizontalRun(g, frame(g), y, xLeft, xRight);
}

// Bresenham along the major axis, always from the end with the smaller major coordinate, so
// that a line covers the same pixels whichever way round it is given. Ties step the minor axis.
void steppedLine(const Graphics& g, int x1, int y1, int x2, int y2) {
  const int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
  const bool xMajor = adx > ady;
  if (xMajor ? x1 > x2 : y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const int minorStep = xMajor ? (y2 > y1 ? 1 : -1) : (x2 > x1 ? 1 : -1);
  int d = 2 * minor - major;
  int x = x1, y = y1;
  std::uint8_t* buffer = frame(g);
  const auto dot = [&](int px, int py) {
    if (onScreen(px, py)) buffer[py * kScreenWidth + px] = g.state.foreground;
  };
  dot(x, y);
  for (int i = 0; i < major; ++i) {
    (xMajor ? x : y) += 1;
    if (d >= 0) {
      (xMajor ? y : x) += minorStep;
      d += 2 * (minor - major);
    } else {
      d += 2 * minor;
    }
    dot(x, y);
  }
}

void line(const Graphics& g, int x1, int y1, int x2, int y2) {
  if (x1 == x2) {
    verticalRun(g, x1, std::min(y1, y2), std::max(y1, y2));
  } else if (y1 == y2) {
    horizontalRun(g, y1, std::min(x1, x2), std::max(x1, x2));
  } else {
    steppedLine(g, x1, y1, x2, y2);
  }
}

void filledBox(const Graphics& g, int x1, int y1, int x2, int y2) {
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Row by row: the same pixels as column by column, a row in one go.
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  std::uint8_t* buffer = frame(g);
  for (int y = std::max(top, 0); y <= std::min(bottom, kScreenHeight - 1); ++y) {
    horizontalRun(g, buffer, y, x1, x2);
  }
}

std::uint8_t& cursorRow(const Graphics& g) {
  return g.pc.bios.cursorRow;
}
std::uint8_t& cursorCol(const Graphics& g) {
  return g.pc.bios.cursorCol;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// The widest block of pixels blended as one value: a loop over bytes stays a loop over bytes at
// -O2, and masked banner rows are most of a chart's work.
using PixelBlock = ByteBlock;

template <typename Block>
Block everyPixel(std::uint8_t colour) {
  Block block;
  std::memset(&block, colour, sizeof block);
  return block;
}

// Blocks of pixels lie whole in a screen row, and aligned: a row is a whole number of blocks
// and the frame buffer's pixels begin on a 64-byte boundary. An aligned block is one access
// for the processor and one check for AddressSanitizer, where an unaligned one may be two.
static_assert(kScreenWidth % sizeof(PixelBlock) == 0 && alignof(FrameBuffer) % 16 == 0);

template <typename T>
T* alignedBlock(T* p) {
  return static_cast<T*>(__builtin_assume_aligned(p, sizeof(PixelBlock)));
}

// Its words or'ed, each read into a value of its own: an array would be a stack object that the
// sanitizer fences at every call.
bool anyByteSet(PixelBlock block) {
  static_assert(sizeof block == 8 || sizeof block == 16);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
  std::uint64_t low, high = 0;
  std::memcpy(&low, bytes, 8);
  if constexpr (sizeof block == 16) std::memcpy(&high, bytes + 8, 8);
  return (low | high) != 0;
}

using GlyphRowMasks = std::array<std::uint64_t, 256>;

// For each glyph row, its eight pixels as bytes in frame-buffer order, 0xFF where bit 7 − i is
// set. Made at first use rather than at compile time, as is the banner's table below: as data
// they would add kilobytes to what the browser build downloads. Fetched once for each cell, not
// for each row: the check that it has been made is not free.
const GlyphRowMasks& glyphRowMasks() {
  static const GlyphRowMasks masks = [] {
    GlyphRowMasks table{};
    for (int b = 0; b < 256; ++b) {
      std::array<std::uint8_t, 8> bytes{};
      for (int i = 0; i < 8; ++i) bytes[i] = (b & (0x80 >> i)) ? 0xFF : 0x00;
      std::memcpy(&table[b], bytes.data(), bytes.size());
    }
    return table;
  }();
  return masks;
}

// One character cell, foreground where the glyph has a bit and background elsewhere. The
// cursor and font are read once: a footer line is sixty cells of fourteen rows.
void drawCell(const Graphics& g, std::uint8_t code) {
  Pc& machine = g.pc;
  const int height = machine.bios.charHeight;
  const std::uint8_t* glyph = machine.graphicsFont;
  const int col = machine.bios.cursorCol, top = machine.bios.cursorRow * height;
  if (!glyph || col >= kTextColumns) return;
  glyph += code * height;
  if (top < kScreenHeight)
    noteGraphicsGlyph(g.pc, {col * 8, top, 8, height, code, g.state.foreground});
  const std::uint64_t foreground = kEveryByte * g.state.foreground;
  const std::uint64_t background = kEveryByte * g.state.background;
  const int lines = std::min(height, kScreenHeight - top);
  const GlyphRowMasks& masks = glyphRowMasks();
  std::uint8_t* p = machine.frameBuffer.writablePixels() + top * kScreenWidth + col * 8;
  for (int line = 0; line < lines; ++line, p += kScreenWidth) {
    const std::uint64_t mask = masks[glyph[line]];
    const std::uint64_t row = (foreground & mask) | (background & ~mask);
    std::memcpy(p, &row, sizeof row);
  }
}

// --- Banner dots: a text's glyph rows as masks of the screen columns their dots cover, each
// filled into the dot height's screen rows at once. ---

// Dots up to this many pixels wide are written into a row's mask from a table of the sixteen
// patterns of four dots at that width, a character at a time (a chart's title is 25 characters
// of 14 rows of 8 dots); wider dots are few on a screen row and are written one by one.
constexpr int kTabledDotWidth = 8;
constexpr int kMaxGlyphHeight = 16;

using FourDots = std::array<std::array<std::uint8_t, 4 * kTabledDotWidth>, 16>;

// Each pattern of four dots (bit 3 the leftmost) as mask bytes, dotWidth ≤ kTabledDotWidth
// bytes a dot.
const FourDots& fourDots(int dotWidth) {
  static const std::array<FourDots, kTabledDotWidth + 1> tables = [] {
    std::array<FourDots, kTabledDotWidth + 1> made{};
    for (int width = 1; width <= kTabledDotWidth; ++width) {
      for (int pattern = 0; pattern < 16; ++pattern) {
        for (int dot = 0; dot < 4; ++dot) {
          if (pattern & (8 >> dot)) std::memset(&made[width][pattern][dot * width], 0xFF, width);
        }
      }
    }
    return made;
  }();
  return tables[dotWidth];
}

// One glyph row of a text as a byte for each screen column, 0xFF where a dot covers it. A
// tabled character may stick out of either side of the screen by up to a character, and its
// last pattern copy by up to 12 more bytes: the margins hold them. Not cleared: a row writes
// every byte it reads, for each column of the characters shown, and the fill clears the few it
// adds on either side to make whole blocks.
struct RowMask {
  static constexpr int kMargin = 8 * kTabledDotWidth + 16;  // a whole number of blocks
  alignas(16) std::array<std::uint8_t, kMargin + kScreenWidth + kMargin> bytes;

  std::uint8_t* column(long long x) { return bytes.data() + kMargin + x; }
};
static_assert(RowMask::kMargin % sizeof(PixelBlock) == 0);
using RowMasks = std::array<RowMask, kMaxGlyphHeight>;

// Every row of a glyph into the row masks from `start` on, as eight dots of dotWidth ≤
// kTabledDotWidth bytes. Each four are one pattern, copied as one move of kCopy ≥ 4 × dotWidth
// bytes, a size fixed here (a copy of a size known only at run time is a library call): what
// it carries past the four dots the next four overwrite, or lies past the last character,
// where no row fill reads.
template <int kCopy>
void putTabled(RowMasks& rows, const std::uint8_t* glyph, int height, long long start,
               const FourDots& patterns, int dotWidth) {
  for (int row = 0; row < height; ++row) {
    std::uint8_t* out = rows[row].column(start);
    copyFixed<kCopy>(out, patterns[glyph[row] >> 4].data());
    copyFixed<kCopy>(out + 4 * dotWidth, patterns[glyph[row] & 15].data());
  }
}

// The same for dots wider than the table's, one by one, only the part of each on the screen.
void putWide(RowMasks& rows, const std::uint8_t* glyph, int height, long long start, int dotWidth) {
  for (int row = 0; row < height; ++row) {
    long long left = start;
    for (int dot = 0; dot < 8; ++dot, left += dotWidth) {
      const long long from = std::max(left, 0LL);
      const long long to = std::min<long long>(left + dotWidth, kScreenWidth);
      const std::uint8_t value = (glyph[row] & (0x80 >> dot)) ? 0xFF : 0;
      if (from < to) std::fill(rows[row].column(from), rows[row].column(to), value);
    }
  }
}

// The characters of a text of `count` characters `width` pixels wide from x on that show on
// the screen: [first, end).
std::pair<std::size_t, std::size_t> visibleCharacters(std::size_t count, long long x,
                                                      long long width) {
  const long long first = x >= 0 ? 0 : -x / width;
  const long long end = x >= kScreenWidth ? 0 : (kScreenWidth - 1 - x) / width + 1;
  const auto clamp = [count](long long k) { return std::min<std::size_t>(k, count); };
  return {clamp(first), clamp(std::max(first, end))};
}

// The pixels of columns [left, right] of screen rows [top, bottom] whose mask byte is 0xFF
// take the colour; what is off the screen is left out. The columns are widened to whole blocks,
// the mask cleared over what that adds, and each block of the mask is read once for all the
// rows: one with no dot is passed over.
void fillMaskedRows(const Graphics& g, RowMask& mask, long long left, long long right,
                    long long top, long long bottom, std::uint8_t colour) {
  left = std::max(left, 0LL);
  right = std::min<long long>(right, kScreenWidth - 1);
  const long long first = std::max(top, 0LL);
  const long long last = std::min<long long>(bottom, kScreenHeight - 1);
  if (left > right || first > last) return;
  constexpr long long kBlock = sizeof(PixelBlock);
  const long long from = left / kBlock * kBlock, to = right / kBlock * kBlock + kBlock;
  std::fill(mask.column(from), mask.column(left), std::uint8_t{0});
  std::fill(mask.column(right + 1), mask.column(to), std::uint8_t{0});
  const PixelBlock colours = everyPixel<PixelBlock>(colour);
  std::uint8_t* const pixels = frame(g);
  for (long long x = from; x < to; x += kBlock) {
    PixelBlock set;
    std::memcpy(&set, alignedBlock(mask.column(x)), kBlock);
    if (!anyByteSet(set)) continue;
    std::uint8_t* p = pixels + first * kScreenWidth + x;
    for (long long y = first; y <= last; ++y, p += kScreenWidth) {
      PixelBlock block;
      std::memcpy(&block, alignedBlock(p), kBlock);
      block = (block & ~set) | (colours & set);
      std::memcpy(alignedBlock(p), &block, kBlock);
    }
  }
}

void tab(const Graphics& g) {
  if (cursorCol(g) == kTextColumns - 1) {
    GNEWLINE(g);
    return;
  }
  for (int blanks = 8 - cursorCol(g) % 8; blanks > 0; --blanks) GPUTCHAR(g, ' ');
}

void putText(const Graphics& g, std::string_view text) {
  for (char c : text) GPUTCHAR(g, static_cast<std::uint8_t>(c));
}

}  // namespace

void GSCREEN(const Graphics& g, int16 flag) {
  biosSetMode(g.pc, flag != 0 ? 0x12 : 0x03);
}

void GCLS(const Graphics& g) {
  g.pc.frameBuffer.fill(g.state.background);
  g.pc.graphicsText.clear();
  cursorRow(g) = 0;
  cursorCol(g) = 0;
}

void GCOLOR(const Graphics& g, int16 foreground, int16 background) {
  g.state.foreground = static_cast<std::uint8_t>(foreground & 15);
  g.state.background = static_cast<std::uint8_t>(background & 15);
}

void GGETCOLOR(const Graphics& g, int16& foreground, int16& background) {
  foreground = g.state.foreground;
  background = g.state.background;
}

void GPSET(const Graphics& g, int16 x, int16 y) {
  plot(g, x, y);
}

int16 GPOINT(const Graphics& g, int16 x, int16 y) {
  return onScreen(x, y) ? g.pc.frameBuffer[y * kScreenWidth + x] & 15 : 0;
}

void GLINE(const Graphics& g, int16 x1, int16 y1, int16 x2, int16 y2) {
  line(g, x1, y1, x2, y2);
}

void GBOX(const Graphics& g, int16 x1, int16 y1, int16 x2, int16 y2, int16 fill) {
  if (fill != 0) {
    filledBox(g, x1, y1, x2, y2);
    return;
  }
  line(g, x1, y1, x2, y1);
  line(g, x1, y1, x1, y2);
  line(g, x1, y2, x2, y2);
  line(g, x2, y1, x2, y2);
}

void fillGlyphDots(const Graphics& g, std::string_view text, long long x, long long y, int dotWidth,
                   int dotHeight) {
  if (dotWidth < 1 || dotHeight < 1) return;
  const long long width = 8LL * dotWidth;
  const auto [first, end] = visibleCharacters(text.size(), x, width);
  const int height = std::min<int>(GFONTHEIGHT(g), kMaxGlyphHeight);
  const std::uint8_t* table = kGlyphTables[g.state.glyphTable];
  const FourDots& patterns = fourDots(std::min(dotWidth, kTabledDotWidth));
  // Every row of a character is put at once, and the rows are filled after: the fill then
  // reads mask bytes written long before, not ones still on their way. A row without a dot
  // in any character is passed over.
  RowMasks rows;
  std::array<std::uint8_t, kMaxGlyphHeight> anyDots{};
  for (std::size_t k = first; k < end; ++k) {
    const std::uint8_t* glyph = table + static_cast<std::uint8_t>(text[k]) * height;
    const long long start = x + static_cast<long long>(k) * width;
    if (dotWidth <= 2) {
      putTabled<8>(rows, glyph, height, start, patterns, dotWidth);
    } else if (dotWidth <= 4) {
      putTabled<16>(rows, glyph, height, start, patterns, dotWidth);
    } else if (dotWidth <= kTabledDotWidth) {
      putTabled<32>(rows, glyph, height, start, patterns, dotWidth);
    } else {
      putWide(rows, glyph, height, start, dotWidth);
    }
    for (int row = 0; row < height; ++row) anyDots[row] |= glyph[row];
  }
  const long long left = x + static_cast<long long>(first) * width;
  const long long right = x + static_cast<long long>(end) * width - 1;
  for (int row = 0; row < height; ++row) {
    if (anyDots[row] == 0) continue;
    const long long top = y + static_cast<long long>(row) * dotHeight;
    fillMaskedRows(g, rows[row], left, right, top, top + dotHeight - 1, g.state.foreground);
  }
}

void GBORDER(const Graphics& g, int16 colour) {
  biosSetBorder(g.pc, static_cast<std::uint8_t>(colour & 0xFF));
}

void GLOCATE(const Graphics& g, int16 row, int16 col) {
  if (row < 1 || row > kLastTextRow + 1 || col < 1 || col > kTextColumns) return;
  cursorRow(g) = static_cast<std::uint8_t>(row - 1);
  cursorCol(g) = static_cast<std::uint8_t>(col - 1);
}

void GPRINT(const Graphics& g, std::string_view text) {
  putText(g, text);
}

void GPRINTLN(const Graphics& g, std::string_view text) {
  putText(g, text);
  GNEWLINE(g);
}

void GPUTCHAR(const Graphics& g, int16 code) {
  const auto character = static_cast<std::uint8_t>(code);
  switch (character) {
    case 10: {
      const std::uint8_t col = cursorCol(g);
      GNEWLINE(g);
      cursorCol(g) = col;
      return;
    }
    case 13: cursorCol(g) = 0; return;
    case 8:
      if (cursorCol(g) > 0) --cursorCol(g);
      return;
    case 9: tab(g); return;
    case 12: GCLS(g); return;
    case 7:
    case 11: biosTeletype(g.pc, character, 0); return;
    default:
      drawCell(g, character);
      if (++cursorCol(g) >= kTextColumns) GNEWLINE(g);
  }
}

void GNEWLINE(const Graphics& g) {
  cursorCol(g) = 0;
  if (cursorRow(g) < kLastTextRow) {
    ++cursorRow(g);
  } else {
    biosScrollUp(g.pc, 1, g.state.background, 0, 0, kLastTextRow, kTextColumns - 1);
  }
}

void GFONT(const Graphics& g, int16 table) {
  const int n = table & 0xFF;
  g.state.glyphTable = static_cast<std::uint8_t>(n > 2 ? 0 : n);
}

int16 GGETFONT(const Graphics& g) {
  return g.state.glyphTable;
}

int16 GFONTHEIGHT(const Graphics& g) {
  return kGlyphHeights[g.state.glyphTable];
}

int16 GGLYPH(const Graphics& g, std::string_view ch, int16 row) {
  const int16 height = GFONTHEIGHT(g);
  if (ch.empty() || row < 0 || row >= height) return 0;
  return kGlyphTables[g.state.glyphTable][static_cast<std::uint8_t>(ch[0]) * height + row];
}
