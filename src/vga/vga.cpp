#include "vga/vga.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/fonts.h"

namespace {

VgaState theState;

constexpr int kLastTextRow = 29;
constexpr int kTextColumns = 80;

constexpr std::array<const std::uint8_t*, 3> kGlyphTables = {kFontCp437_8x8, kFontCp437_8x14,
                                                             kFontCp437_8x16};
constexpr std::array<int16, 3> kGlyphHeights = {8, 14, 16};

// The frame buffer, looked up once for each primitive.
std::uint8_t* frame() {
  return pc().frameBuffer.data();
}

std::uint8_t& pixel(int x, int y) {
  return frame()[y * kScreenWidth + x];
}

bool onScreen(int x, int y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

void plot(int x, int y) {
  if (onScreen(x, y)) pixel(x, y) = theState.foreground;
}

// Straight runs are clipped to the screen once and written straight into the frame buffer, so
// that a run of any length costs at most one screen width or height.
void verticalRun(int x, int yTop, int yBottom) {
  if (x < 0 || x >= kScreenWidth) return;
  const int top = std::max(yTop, 0), bottom = std::min(yBottom, kScreenHeight - 1);
  std::uint8_t* p = frame() + top * kScreenWidth + x;
  for (int y = top; y <= bottom; ++y, p += kScreenWidth) *p = theState.foreground;
}

void horizontalRun(std::uint8_t* buffer, int y, int xLeft, int xRight) {
  if (y < 0 || y >= kScreenHeight) return;
  const int left = std::max(xLeft, 0), right = std::min(xRight, kScreenWidth - 1);
  if (left <= right) {
    std::fill_n(buffer + y * kScreenWidth + left, right - left + 1, theState.foreground);
  }
}

void horizontalRun(int y, int xLeft, int xRight) {
  horizontalRun(frame(), y, xLeft, xRight);
}

// Bresenham along the major axis, always from the end with the smaller major coordinate, so
// that a line covers the same pixels whichever way round it is given. Ties step the minor axis.
void steppedLine(int x1, int y1, int x2, int y2) {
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
  std::uint8_t* buffer = frame();
  const auto dot = [&](int px, int py) {
    if (onScreen(px, py)) buffer[py * kScreenWidth + px] = theState.foreground;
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

void line(int x1, int y1, int x2, int y2) {
  if (x1 == x2) {
    verticalRun(x1, std::min(y1, y2), std::max(y1, y2));
  } else if (y1 == y2) {
    horizontalRun(y1, std::min(x1, x2), std::max(x1, x2));
  } else {
    steppedLine(x1, y1, x2, y2);
  }
}

void filledBox(int x1, int y1, int x2, int y2) {
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Row by row: the same pixels as column by column, a row in one go.
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  std::uint8_t* buffer = frame();
  for (int y = std::max(top, 0); y <= std::min(bottom, kScreenHeight - 1); ++y) {
    horizontalRun(buffer, y, x1, x2);
  }
}

std::uint8_t& cursorRow() {
  return pc().bios.cursorRow;
}
std::uint8_t& cursorCol() {
  return pc().bios.cursorCol;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// The eight pixels of a glyph row as bytes in frame-buffer order, 0xFF where bit 7 − i is set.
std::uint64_t glyphRowMask(std::uint8_t bits) {
  static const std::array<std::uint64_t, 256> masks = [] {
    std::array<std::uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
      std::array<std::uint8_t, 8> bytes{};
      for (int i = 0; i < 8; ++i) bytes[i] = (b & (0x80 >> i)) ? 0xFF : 0x00;
      std::memcpy(&table[b], bytes.data(), bytes.size());
    }
    return table;
  }();
  return masks[bits];
}

// One character cell, foreground where the glyph has a bit and background elsewhere.
void drawCell(std::uint8_t code) {
  const int height = pc().bios.charHeight;
  const std::uint8_t* font = pc().graphicsFont;
  const int col = cursorCol();
  if (!font || col >= kTextColumns) return;
  if (cursorRow() * height < kScreenHeight) {
    noteGraphicsGlyph({col * 8, cursorRow() * height, 8, height, code, theState.foreground});
  }
  const std::uint64_t foreground = kEveryByte * theState.foreground;
  const std::uint64_t background = kEveryByte * theState.background;
  const int top = cursorRow() * height;
  std::uint8_t* p = frame() + top * kScreenWidth + col * 8;
  for (int line = 0; line < height && top + line < kScreenHeight; ++line, p += kScreenWidth) {
    const std::uint64_t mask = glyphRowMask(font[code * height + line]);
    const std::uint64_t row = (foreground & mask) | (background & ~mask);
    std::memcpy(p, &row, sizeof row);
  }
}

void tab() {
  if (cursorCol() == kTextColumns - 1) {
    GNEWLINE();
    return;
  }
  for (int blanks = 8 - cursorCol() % 8; blanks > 0; --blanks) GPUTCHAR(' ');
}

void putText(std::string_view text) {
  for (char c : text) GPUTCHAR(static_cast<std::uint8_t>(c));
}

}  // namespace

VgaState& vga() {
  return theState;
}
void vgaReset() {
  theState = VgaState{};
}

void GSCREEN(int16 flag) {
  biosSetMode(flag != 0 ? 0x12 : 0x03);
}

void GCLS() {
  pc().frameBuffer.fill(theState.background);
  pc().graphicsText.clear();
  cursorRow() = 0;
  cursorCol() = 0;
}

void GCOLOR(int16 foreground, int16 background) {
  theState.foreground = static_cast<std::uint8_t>(foreground & 15);
  theState.background = static_cast<std::uint8_t>(background & 15);
}

void GGETCOLOR(int16& foreground, int16& background) {
  foreground = theState.foreground;
  background = theState.background;
}

void GPSET(int16 x, int16 y) {
  plot(x, y);
}

int16 GPOINT(int16 x, int16 y) {
  return onScreen(x, y) ? pixel(x, y) & 15 : 0;
}

void GLINE(int16 x1, int16 y1, int16 x2, int16 y2) {
  line(x1, y1, x2, y2);
}

void GBOX(int16 x1, int16 y1, int16 x2, int16 y2, int16 fill) {
  if (fill != 0) {
    filledBox(x1, y1, x2, y2);
    return;
  }
  line(x1, y1, x2, y1);
  line(x1, y1, x1, y2);
  line(x1, y2, x2, y2);
  line(x2, y1, x2, y2);
}

void fillMaskedRows(const std::array<std::uint8_t, kScreenWidth>& mask, int left, int right,
                    long long top, long long bottom) {
  left = std::max(left, 0);
  right = std::min(right, kScreenWidth - 1);
  const int first = static_cast<int>(std::max(top, 0LL));
  const int last = static_cast<int>(std::min<long long>(bottom, kScreenHeight - 1));
  std::uint8_t* buffer = frame();
  const std::uint8_t colour = theState.foreground;
  const std::uint64_t colours = kEveryByte * colour;
  for (int y = first; y <= last; ++y) {
    std::uint8_t* row = buffer + y * kScreenWidth;
    int x = left;
    for (; x + 8 <= right + 1; x += 8) {  // eight pixels at a time
      std::uint64_t pixels, set;
      std::memcpy(&pixels, row + x, 8);
      std::memcpy(&set, mask.data() + x, 8);
      pixels = (pixels & ~set) | (colours & set);
      std::memcpy(row + x, &pixels, 8);
    }
    for (; x <= right; ++x) row[x] = (colour & mask[x]) | (row[x] & ~mask[x]);
  }
}

void GBORDER(int16 colour) {
  biosSetBorder(static_cast<std::uint8_t>(colour & 0xFF));
}

void GLOCATE(int16 row, int16 col) {
  if (row < 1 || row > kLastTextRow + 1 || col < 1 || col > kTextColumns) return;
  cursorRow() = static_cast<std::uint8_t>(row - 1);
  cursorCol() = static_cast<std::uint8_t>(col - 1);
}

void GPRINT(std::string_view text) {
  putText(text);
}

void GPRINTLN(std::string_view text) {
  putText(text);
  GNEWLINE();
}

void GPUTCHAR(int16 code) {
  const auto character = static_cast<std::uint8_t>(code);
  switch (character) {
    case 10: {
      const std::uint8_t col = cursorCol();
      GNEWLINE();
      cursorCol() = col;
      return;
    }
    case 13: cursorCol() = 0; return;
    case 8:
      if (cursorCol() > 0) --cursorCol();
      return;
    case 9: tab(); return;
    case 12: GCLS(); return;
    case 7:
    case 11: biosTeletype(character, 0); return;
    default:
      drawCell(character);
      if (++cursorCol() >= kTextColumns) GNEWLINE();
  }
}

void GNEWLINE() {
  cursorCol() = 0;
  if (cursorRow() < kLastTextRow) {
    ++cursorRow();
  } else {
    biosScrollUp(1, theState.background, 0, 0, kLastTextRow, kTextColumns - 1);
  }
}

void GFONT(int16 table) {
  const int n = table & 0xFF;
  theState.glyphTable = static_cast<std::uint8_t>(n > 2 ? 0 : n);
}

int16 GGETFONT() {
  return theState.glyphTable;
}

int16 GFONTHEIGHT() {
  return kGlyphHeights[theState.glyphTable];
}

int16 GGLYPH(std::string_view ch, int16 row) {
  const int16 height = GFONTHEIGHT();
  if (ch.empty() || row < 0 || row >= height) return 0;
  return kGlyphTables[theState.glyphTable][static_cast<std::uint8_t>(ch[0]) * height + row];
}
