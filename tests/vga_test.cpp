/*
 * Draws lines, boxes, points, text and glyphs on an emulated PC and checks the result in its frame
 * buffer, cursor and mode fields. The fixture enters graphics mode before each of its tests; a
 * test then sets colours, font or cursor, draws, and compares the buffer by pixel or by text cell.
 * The buffer keeps what earlier calls drew, so the table-driven drawing tests repaint it before
 * each case. Copies of the PC's remaining bytes show whether a clipped drawing wrote outside the
 * buffer.
 */
#include "vga/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/fonts.h"
#include "recording_host.h"
#include "test_machine.h"

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Sets are compared as text so that a failed check prints its coordinates. A set is ordered, so
// equal sets give equal strings.
std::string describe(const PixelSet& pixels) {
  std::ostringstream out;
  for (const auto& [x, y] : pixels) out << '(' << x << ',' << y << ')';
  return out.str();
}

// Every pixel that is not colour 0.
PixelSet litPixels(const Pc& pc) {
  PixelSet lit;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (pc.frameBuffer[y * kScreenWidth + x] != 0) lit.insert({x, y});
    }
  }
  return lit;
}

// A glyph as rows of '#' and '.', to show what a table holds when a check fails.
std::string asciiArt(const std::uint8_t* table, int height, int code) {
  std::string art;
  for (int row = 0; row < height; ++row) {
    for (int bit = 0; bit < 8; ++bit)
      art += (table[code * height + row] & (0x80 >> bit)) ? '#' : '.';
    art += '\n';
  }
  return art;
}

// Whether text cell (row, col) shows the platform font's glyph in the two colours.
bool cellShows(const Pc& pc, int row, int col, std::uint8_t code, std::uint8_t fg,
               std::uint8_t bg) {
  // A text cell is 8 pixels wide and 16 high, and rows and columns count from 0: cell (28, 4)
  // starts at x 32, y 448. Both colours are compared, so a glyph drawn without its background
  // fails too.
  for (int line = 0; line < 16; ++line) {
    const std::uint8_t bits = kFontCp857_8x16[code * 16 + line];
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint8_t want = (bits & (0x80 >> bit)) ? fg : bg;
      if (pc.frameBuffer[(row * 16 + line) * kScreenWidth + col * 8 + bit] != want) return false;
    }
  }
  return true;
}

bool cellIsColour(const Pc& pc, int row, int col, std::uint8_t colour) {
  for (int line = 0; line < 16; ++line) {
    for (int bit = 0; bit < 8; ++bit) {
      if (pc.frameBuffer[(row * 16 + line) * kScreenWidth + col * 8 + bit] != colour) return false;
    }
  }
  return true;
}

// Starts each test in graphics mode with an empty event list, so a test can compare the whole list
// with what its own calls caused. The cursor helpers use the BIOS fields directly and do not
// depend on GLOCATE.
class VgaTest : public MachineTest<> {
 protected:
  void SetUp() override {
    GSCREEN(graphics(), 1);
    host.events.clear();
  }
  // Counts from 0 and checks no range, unlike GLOCATE, which counts from 1 and ignores positions
  // off the grid. A test can therefore put the cursor outside the screen.
  void at(int row, int col) {
    pc().bios.cursorRow = static_cast<std::uint8_t>(row);
    pc().bios.cursorCol = static_cast<std::uint8_t>(col);
  }
  Pixel cursor() const { return {pc().bios.cursorRow, pc().bios.cursorCol}; }
};

TEST_F(VgaTest, ModeSwitchGoesThroughThePlatform) {
  EXPECT_EQ(pc().bios.videoMode, 0x12);
  GSCREEN(graphics(), 0);
  EXPECT_EQ(pc().bios.videoMode, 0x03);
  GSCREEN(graphics(), -5);
  EXPECT_EQ(pc().bios.videoMode, 0x12);
  // The argument has bits 0 and 8 set, and only bit 0 may reach the border colour.
  GBORDER(graphics(), 0x0101);
  EXPECT_EQ(pc().border, 1);
}

// The expected sets fix the rounding, not just the ends. For (0,0)-(3,1) the exact y is 1/3 at x 1
// and 2/3 at x 2, so the step to row 1 comes between them. The mirrored slope, a steep line,
// straight lines drawn backwards and a single point cover the other directions.
TEST_F(VgaTest, LinesPlotTheirPixels) {
  struct Case {
    int x1, y1, x2, y2;
    PixelSet expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // the tie at the first step moves y
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {5, 5, 5, 5, {{5, 5}}},
      {7, 9, 7, 6, {{7, 6}, {7, 7}, {7, 8}, {7, 9}}},
      {9, 2, 6, 2, {{6, 2}, {7, 2}, {8, 2}, {9, 2}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {3, 0, 0, 1, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
  };
  for (const Case& c : cases) {
    pc().frameBuffer.fill(0);
    GCOLOR(graphics(), 9, 0);
    GLINE(graphics(), c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(describe(litPixels(pc())), describe(c.expected))
        << "line (" << c.x1 << ',' << c.y1 << ")-(" << c.x2 << ',' << c.y2 << ')';
    EXPECT_EQ(GPOINT(graphics(), c.x1, c.y1), 9);
  }
}

// A line is the same whichever end it starts from, holds both ends, has one pixel per step
// of its major axis and no gaps.
TEST_F(VgaTest, RandomLinesAreSymmetricConnectedAndComplete) {
  std::mt19937 random(1995);
  std::uniform_int_distribution<int> xs(0, kScreenWidth - 1), ys(0, kScreenHeight - 1);
  GCOLOR(graphics(), 15, 0);
  for (int i = 0; i < 300; ++i) {
    const int x1 = xs(random), y1 = ys(random), x2 = xs(random), y2 = ys(random);
    const std::string name = "line (" + std::to_string(x1) + ',' + std::to_string(y1) + ")-(" +
                             std::to_string(x2) + ',' + std::to_string(y2) + ')';
    pc().frameBuffer.fill(0);
    GLINE(graphics(), x1, y1, x2, y2);
    const PixelSet forward = litPixels(pc());
    pc().frameBuffer.fill(0);
    GLINE(graphics(), x2, y2, x1, y1);
    ASSERT_EQ(describe(litPixels(pc())), describe(forward)) << name;
    // One pixel per step of the longer axis, plus the starting one: (0,0)-(3,1) has max(3, 1) + 1
    // = 4. An extra pixel where the shorter axis steps would make the set larger.
    ASSERT_EQ(forward.size(), std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1u) << name;
    ASSERT_TRUE(forward.count({x1, y1}) && forward.count({x2, y2})) << name;
    for (const auto& [x, y] : forward) {
      // When both ends coincide the line is one pixel, which needs no neighbour.
      bool neighbour = forward.size() == 1;
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) neighbour |= (dx || dy) && forward.count({x + dx, y + dy});
      }
      ASSERT_TRUE(neighbour) << name << ": (" << x << ',' << y << ") stands alone";
    }
  }
}

// The filled box is given by its corners in all four orders, because the result must not depend on
// them. Both edges belong to the box: 7 to 10 by 18 to 20 is 4 x 3 = 12 pixels filled, and 10 as
// an outline, which leaves out (8,19) and (9,19).
TEST_F(VgaTest, BoxesCoverTheirRectangleOrItsEdge) {
  struct Case {
    int x1, y1, x2, y2, fill;
  };
  const std::vector<Case> cases = {
      {10, 20, 7, 18, 1}, {7, 18, 10, 20, 1}, {7, 20, 10, 18, 1}, {10, 18, 7, 20, 1},
      {10, 20, 7, 18, 0}, {7, 18, 10, 20, 0}, {4, 4, 4, 4, 1},    {4, 4, 4, 4, 0},
  };
  for (const Case& c : cases) {
    pc().frameBuffer.fill(0);
    GCOLOR(graphics(), 4, 0);
    GBOX(graphics(), c.x1, c.y1, c.x2, c.y2, c.fill);
    PixelSet expected;
    const int left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
    const int top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
    for (int x = left; x <= right; ++x) {
      for (int y = top; y <= bottom; ++y) {
        const bool edge = x == left || x == right || y == top || y == bottom;
        if (c.fill || edge) expected.insert({x, y});
      }
    }
    EXPECT_EQ(describe(litPixels(pc())), describe(expected))
        << "box (" << c.x1 << ',' << c.y1 << ")-(" << c.x2 << ',' << c.y2 << ") fill " << c.fill;
  }
}

// Colours keep their low four bits: 30 is 16 + 14 and becomes 14, 17 is 16 + 1 and becomes 1. The
// first check fixes the starting pair, 7 on 0.
TEST_F(VgaTest, ColoursAreReducedToFourBits) {
  int16 fg = 0, bg = 0;
  GGETCOLOR(graphics(), fg, bg);
  EXPECT_EQ(fg, 7);
  EXPECT_EQ(bg, 0);
  GCOLOR(graphics(), 30, 17);
  GGETCOLOR(graphics(), fg, bg);
  EXPECT_EQ(fg, 14);
  EXPECT_EQ(bg, 1);
  GPSET(graphics(), 3, 4);
  EXPECT_EQ(GPOINT(graphics(), 3, 4), 14);
  GSCREEN(graphics(), 0);
  GSCREEN(graphics(), 1);
  GGETCOLOR(graphics(), fg, bg);
  EXPECT_EQ(fg, 14) << "colours outlive a mode switch";
}

TEST_F(VgaTest, ClearPaintsTheBackgroundAndHomesTheCursor) {
  GCOLOR(graphics(), 15, 0);
  GLINE(graphics(), 0, 0, 639, 479);
  at(12, 40);
  GCOLOR(graphics(), 2, 5);
  GCLS(graphics());
  for (std::uint8_t colour : pc().frameBuffer) ASSERT_EQ(colour, 5);
  EXPECT_EQ(GPOINT(graphics(), 639, 479), 5);
  EXPECT_EQ(cursor(), Pixel(0, 0));
  at(3, 3);
  GPUTCHAR(graphics(), 12);  // a form feed clears the same way
  EXPECT_EQ(cursor(), Pixel(0, 0));
}

// GLOCATE counts from 1, so (30, 70) is cell (29, 69). Ten characters fill columns 69 to 78 and
// leave the cursor on 79. The screen must not scroll when the cursor merely reaches that last
// cell.
TEST_F(VgaTest, PrintFillsCellsUpToTheLastColumnWithoutScrolling) {
  GCOLOR(graphics(), 15, 1);
  GLOCATE(graphics(), 29, 5);
  GPRINT(graphics(), "x");
  GLOCATE(graphics(), 30, 70);
  GPRINT(graphics(), "0123456789");
  for (int col = 69; col <= 78; ++col) {
    EXPECT_TRUE(cellShows(pc(), 29, col, static_cast<std::uint8_t>('0' + col - 69), 15, 1)) << col;
  }
  // The cells on both sides still hold 0, not the background colour 1, because printing paints
  // only the cells it writes.
  EXPECT_TRUE(cellIsColour(pc(), 29, 79, 0));
  EXPECT_TRUE(cellIsColour(pc(), 29, 68, 0));
  EXPECT_TRUE(cellShows(pc(), 28, 4, 'x', 15, 1)) << "the row above stays where it was";
  EXPECT_EQ(cursor(), Pixel(29, 79));
}

// Writing row 29, column 79 moves the cursor past the end of the grid. The text moves up one row,
// so A and B end on row 28, and the cursor returns to column 0 of a row 29 filled with the
// background.
TEST_F(VgaTest, TheLastCellScrollsTheTextAreaUp) {
  GCOLOR(graphics(), 14, 2);
  GLOCATE(graphics(), 30, 1);
  GPRINT(graphics(), "A");
  GLOCATE(graphics(), 30, 80);
  GPRINT(graphics(), "B");
  EXPECT_EQ(cursor(), Pixel(29, 0));
  EXPECT_TRUE(cellShows(pc(), 28, 0, 'A', 14, 2));
  EXPECT_TRUE(cellShows(pc(), 28, 79, 'B', 14, 2));
  for (int col = 0; col < 80; ++col) ASSERT_TRUE(cellIsColour(pc(), 29, col, 2)) << col;
}

// A tab goes to the next multiple of 8 and paints the cells it passes: from column 3 it blanks 3
// to 7 and stops at 8, from 75 it blanks 75 to 79 and wraps. From column 79 it wraps without
// painting. A line feed keeps the column, and a backspace moves left without erasing and stays put
// at column 0.
TEST_F(VgaTest, ControlCharactersMoveTheCursor) {
  struct Case {
    int row, col;
    std::string text;
    int endRow, endCol;
    int blankFrom, blankTo;  // cells of the start row in the background colour, -1 none
  };
  const std::vector<Case> cases = {
      {4, 12, "\n", 5, 12, -1, -1},  {4, 12, "\n\r", 5, 0, -1, -1},
      {29, 12, "\n", 29, 12, 0, 79},  // the last row scrolls up: a fresh row
      {5, 3, "\t", 5, 8, 3, 7},      {5, 0, "\t", 5, 8, 0, 7},
      {5, 8, "\t", 5, 16, 8, 15},    {5, 79, "\t", 6, 0, -1, -1},
      {5, 75, "\t", 6, 0, 75, 79},   {5, 0, "\b", 5, 0, -1, -1},
      {5, 6, "\b", 5, 5, -1, -1},    {5, 79, "Q", 6, 0, -1, -1},
  };
  for (const Case& c : cases) {
    GCOLOR(graphics(), 15, 3);
    // Colour 9 is neither the foreground 15 nor the background 3, so painted cells can be told
    // from those left alone.
    pc().frameBuffer.fill(9);
    at(c.row, c.col);
    GPRINT(graphics(), c.text);
    EXPECT_EQ(cursor(), Pixel(c.endRow, c.endCol)) << "at " << c.row << '/' << c.col;
    for (int col = 0; col < 80; ++col) {
      const bool blank = col >= c.blankFrom && col <= c.blankTo;
      // The cell holding the Q mixes foreground and background, so it has no single colour to
      // check.
      if (c.text == "Q" && col == 79) continue;
      EXPECT_TRUE(cellIsColour(pc(), c.row, col, blank ? 3 : 9))
          << "at " << c.row << '/' << c.col << ", cell " << col;
    }
  }
}

TEST_F(VgaTest, BellGoesToTheTeletypeAndLeavesTheCursor) {
  at(7, 7);
  GPUTCHAR(graphics(), 7);
  EXPECT_EQ(host.events, std::vector<std::string>{"bell"});
  EXPECT_EQ(cursor(), Pixel(7, 7));
}

// Valid positions run from (1, 1) to (30, 80). A position outside them must leave the cursor at
// (3, 4), not clamp it to the nearest cell.
TEST_F(VgaTest, LocateOffTheGridIsIgnored) {
  at(3, 4);
  for (auto [row, col] : {Pixel(0, 1), Pixel(31, 1), Pixel(1, 0), Pixel(1, 81), Pixel(-1, -1)}) {
    GLOCATE(graphics(), row, col);
    EXPECT_EQ(cursor(), Pixel(3, 4)) << row << '/' << col;
  }
  GLOCATE(graphics(), 1, 1);
  EXPECT_EQ(cursor(), Pixel(0, 0));
}

// The results follow the low byte of the number: 258 is 0x0102 and selects table 2, -255 is 0xFF01
// and selects table 1. A low byte above 2, as in 3 or -1, falls back to table 0.
TEST_F(VgaTest, FontSelectsATableAndItsHeight) {
  struct Case {
    int16 n, table, height;
  };
  for (const Case& c : {Case{0, 0, 8}, Case{1, 1, 14}, Case{2, 2, 16}, Case{3, 0, 8},
                        Case{258, 2, 16}, Case{-255, 1, 14}, Case{-1, 0, 8}}) {
    GFONT(graphics(), c.n);
    EXPECT_EQ(GGETFONT(graphics()), c.table) << "GFONT(graphics(), " << c.n << ')';
    EXPECT_EQ(GFONTHEIGHT(graphics()), c.height) << "GFONT(graphics(), " << c.n << ')';
  }
}

// Only the first character of the string counts, so "%+" gives the row of '%', byte 37 * 14 + 5 =
// 523 of the table. An empty string or a row outside the glyph gives 0. The limit follows the
// font: row 15 exists only once the 16-row table is selected.
TEST_F(VgaTest, GlyphRowsComeFromTheSelectedTable) {
  GFONT(graphics(), 1);
  for (int16 row = 0; row < 14; ++row) EXPECT_EQ(GGLYPH(graphics(), " ", row) & 0xFF, 0) << row;
  EXPECT_EQ(GGLYPH(graphics(), "%+", 5), kFontCp437_8x14['%' * 14 + 5]);
  EXPECT_EQ(GGLYPH(graphics(), "", 5), 0);
  EXPECT_EQ(GGLYPH(graphics(), "A", 14), 0);
  EXPECT_EQ(GGLYPH(graphics(), "A", -1), 0);
  GFONT(graphics(), 2);
  EXPECT_EQ(GGLYPH(graphics(), "\xDB", 15), 0xFF);
}

// The block and half-block characters tell a code page 437 table from a code page 857 one
// (which has other letters at DDh and DEh) and show the glyphs sit at the right height.
TEST(GlyphTables, HaveTheCodePage437Shapes) {
  struct Table {
    const std::uint8_t* glyphs;
    int height;
  };
  for (const Table t :
       {Table{kFontCp437_8x8, 8}, Table{kFontCp437_8x14, 14}, Table{kFontCp437_8x16, 16}}) {
    int upperRows = 0;
    for (int row = 0; row < t.height; ++row) {
      // Code DFh is the upper half block and DCh the lower one, so each row is full in exactly one
      // of them. The XOR states that without fixing the row where they meet.
      const std::uint8_t upper = t.glyphs[0xDF * t.height + row];
      EXPECT_TRUE(upper == 0xFF || upper == 0) << asciiArt(t.glyphs, t.height, 0xDF);
      EXPECT_EQ(t.glyphs[0xDC * t.height + row], upper ^ 0xFF)
          << asciiArt(t.glyphs, t.height, 0xDC);
      upperRows += upper ? 1 : 0;
      EXPECT_EQ(t.glyphs[0xDB * t.height + row], 0xFF) << asciiArt(t.glyphs, t.height, 0xDB);
      EXPECT_EQ(t.glyphs[0xDD * t.height + row], 0xF0) << asciiArt(t.glyphs, t.height, 0xDD);
      EXPECT_EQ(t.glyphs[0xDE * t.height + row], 0x0F) << asciiArt(t.glyphs, t.height, 0xDE);
      EXPECT_EQ(t.glyphs[' ' * t.height + row], 0) << t.height;
    }
    EXPECT_NEAR(upperRows, t.height / 2, 1) << asciiArt(t.glyphs, t.height, 0xDF);
    // Letters have ink, and an underscore sits in the lower half.
    for (int code = '!'; code <= '~'; ++code) {
      int ink = 0;
      for (int row = 0; row < t.height; ++row) ink |= t.glyphs[code * t.height + row];
      EXPECT_NE(ink, 0) << static_cast<char>(code) << " in the 8x" << t.height << " table";
    }
    int underscoreRow = -1;
    for (int row = 0; row < t.height; ++row) {
      // Keeps the lowest row with ink; an empty glyph leaves -1, which fails the check below.
      if (t.glyphs['_' * t.height + row]) underscoreRow = row;
    }
    EXPECT_GE(underscoreRow, t.height * 3 / 4) << asciiArt(t.glyphs, t.height, '_');
  }
}

// The bytes of the emulated PC other than the frame buffer (its pixels and what it notes of
// them).
std::vector<std::uint8_t> bytesBesideTheFrameBuffer(const Pc& pc) {
  // Views the object as raw bytes and copies what lies before and after the frame buffer, so a
  // stray write into a neighbouring member shows against an earlier copy. This needs the buffer to
  // be a direct member of Pc.
  const auto* all = reinterpret_cast<const std::uint8_t*>(&pc);
  const auto* fb = reinterpret_cast<const std::uint8_t*>(&pc.frameBuffer);
  std::vector<std::uint8_t> out(all, fb);
  out.insert(out.end(), fb + sizeof(FrameBuffer), all + sizeof(Pc));
  return out;
}

// Coordinates go up to the limits of a 16-bit integer, where a difference such as 32767 - (-32768)
// = 65535 no longer fits in 16 bits. The counts follow from clipping: the diagonal crosses all 480
// rows, the x-major line all 640 columns, and an outline whose edges lie outside lights nothing.
TEST_F(VgaTest, NothingIsDrawnOffTheScreen) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::size_t lit;  // pixels on the screen afterwards
  };
  const std::vector<Case> cases = {
      {"diagonal from far away", [this] { GLINE(graphics(), -5000, -5000, 5000, 5000); }, 480},
      {"diagonal over the whole range", [this] { GLINE(graphics(), -32768, -32768, 32767, 32767); },
       480},
      {"x-major across the range", [this] { GLINE(graphics(), 32767, 0, -32768, 479); }, 640},
      {"vertical beyond both edges", [this] { GLINE(graphics(), 10, -32768, 10, 32767); }, 480},
      {"horizontal beyond both edges", [this] { GLINE(graphics(), 32767, 7, -32768, 7); }, 640},
      {"line wholly off the screen", [this] { GLINE(graphics(), -100, 500, 700, 900); }, 0},
      {"filled box over the range", [this] { GBOX(graphics(), 32767, 32767, -32768, -32768, 1); },
       640 * 480},
      {"outline around the screen", [this] { GBOX(graphics(), -32768, -32768, 32767, 32767, 0); },
       0},
      {"points past each edge",
       [this] {
         GPSET(graphics(), -1, 0);
         GPSET(graphics(), 640, 0);
         GPSET(graphics(), 0, -1);
         GPSET(graphics(), 0, 480);
         GPSET(graphics(), -32768, 32767);
       },
       0},
  };
  GCOLOR(graphics(), 13, 0);
  const std::vector<std::uint8_t> before = bytesBesideTheFrameBuffer(pc());
  for (const Case& c : cases) {
    pc().frameBuffer.fill(0);
    c.draw();
    EXPECT_EQ(litPixels(pc()).size(), c.lit) << c.name;
    EXPECT_TRUE(bytesBesideTheFrameBuffer(pc()) == before) << c.name;
  }
  EXPECT_EQ(GPOINT(graphics(), -1, 0), 0);
  EXPECT_EQ(GPOINT(graphics(), 0, 480), 0);
}

TEST_F(VgaTest, TextCursorOffTheGridDrawsNothing) {
  GCOLOR(graphics(), 15, 0);
  const std::vector<std::uint8_t> before = bytesBesideTheFrameBuffer(pc());
  for (auto [row, col] : {Pixel(30, 0), Pixel(200, 200), Pixel(5, 80), Pixel(255, 255)}) {
    pc().frameBuffer.fill(0);
    at(row, col);
    GPUTCHAR(graphics(), 'W');
    EXPECT_TRUE(litPixels(pc()).empty()) << "at " << row << '/' << col;
    // The cursor is part of the compared bytes, so it goes back to where it was when the copy was
    // made.
    at(0, 0);
    EXPECT_TRUE(bytesBesideTheFrameBuffer(pc()) == before) << "at " << row << '/' << col;
  }
}

// A background where every pixel differs from its neighbours, so that a pixel written from the
// wrong place, or written back stale, shows.
std::uint8_t patternAt(int x, int y) {
  // Values run from 1 to 15 and never reach 0, which is kept for the glyph dots. A step right adds
  // 7 and a step down adds 3, modulo 15: (0,0) is 1, (1,0) is 8 and (0,1) is 4.
  return static_cast<std::uint8_t>((x * 7 + y * 3) % 15 + 1);
}

// Glyph dots of every width, from one pixel to wider than a whole glyph, in each table, cut by
// each edge of the screen: each set glyph bit lights exactly its dot, every other pixel keeps
// the background, and nothing beside the frame buffer changes.
TEST_F(VgaTest, GlyphDotsCoverTheirGlyphBitsAtEveryWidthAndEdge) {
  struct Case {
    std::string text;
    int x, y, dotWidth, dotHeight, table;
  };
  const std::vector<Case> cases = {
      {"%-100", 0, 345, 1, 1, 1},
      {"e", 637, 477, 1, 1, 1},  // three columns, three rows left
      {"Wq", -5, 3, 2, 2, 1},    // the first character cut through a dot
      {"* Duygusal Biyoritminiz *", 110, 10, 2, 6, 1},
      {"%M", -13, 440, 3, 5, 2},
      {"Bekleyiniz...", 100, 160, 4, 8, 0},
      {"Ab", 630, -4, 5, 2, 0},
      {"Rj", 20, 300, 5, 1, 0},
      {"k%", 300, 380, 6, 2, 1},
      {"Sw", 100, 250, 7, 1, 2},
      {"Q8", 400, 420, 8, 3, 0},
      {"\xDB\xB1g", 600, 200, 8, 1, 1},
      {"Zx", 100, 100, 9, 2, 1},
      {"Mw", -70, 50, 12, 3, 2},
      {"\xB2y", -16 * 200 + 9, 300, 200, 1, 1},
      {std::string(100, '\xB2') + "Hi", -16 * 100 + 5, 300, 2, 1, 1},  // a hundred not shown
      {std::string(90, '\xB1'), 3, 20, 1, 2, 1},                       // cut at the right
      {"Tt", 700, 10, 1, 1, 1},
      {"Tt", 10, -400, 3, 20, 2},
      {"", 10, 10, 2, 2, 1},
  };
  const std::array<const std::uint8_t*, 3> tables = {kFontCp437_8x8, kFontCp437_8x14,
                                                     kFontCp437_8x16};
  const std::array<int, 3> heights = {8, 14, 16};
  // Foreground 0 is the one colour the pattern lacks, so a lit dot cannot be mistaken for
  // background.
  GCOLOR(graphics(), 0, 0);
  const std::vector<std::uint8_t> before = bytesBesideTheFrameBuffer(pc());
  for (const Case& c : cases) {
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x)
        pc().frameBuffer.writablePixels()[y * kScreenWidth + x] = patternAt(x, y);
    }
    GFONT(graphics(), static_cast<int16>(c.table));
    fillGlyphDots(graphics(), c.text, c.x, c.y, c.dotWidth, c.dotHeight);
    const int height = heights[c.table];
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        // Works out each pixel from the glyph table, independently of the drawing code. dx and dy
        // count from the text's top left corner, which may lie off the screen. For "%M" at x -13
        // with dots 3 wide, pixel x 0 has dx 13: character 13 / 24 = 0, dot 13 / 3 % 8 = 4. Pixel
        // x 11 has dx 24 and is the first dot of 'M'.
        const long long dx = x - c.x, dy = y - c.y;
        bool set = false;
        if (dx >= 0 && dy >= 0 && dy < height * c.dotHeight &&
            dx < 8LL * c.dotWidth * static_cast<long long>(c.text.size())) {
          const auto code = static_cast<std::uint8_t>(c.text[dx / (8 * c.dotWidth)]);
          set = tables[c.table][code * height + dy / c.dotHeight] & (0x80 >> (dx / c.dotWidth % 8));
        }
        ASSERT_EQ(pc().frameBuffer[y * kScreenWidth + x], set ? 0 : patternAt(x, y))
            << '"' << c.text << "\" " << c.dotWidth << "×" << c.dotHeight << " at (" << x << ','
            << y << ')';
      }
    }
    EXPECT_TRUE(bytesBesideTheFrameBuffer(pc()) == before) << c.text;
  }
}

}  // namespace
