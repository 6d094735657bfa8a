// Drawing on the 640×480, 16-colour graphics screen (the frame buffer of the emulated PC), text
// in 80×30 character cells on it, and the three built-in glyph tables the banner text reads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// The library's settings, kept over mode switches. The text cursor is not here: it lives in
// the BIOS cursor cells of page 0, which the mode set homes.
struct VgaState {
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  std::uint8_t glyphTable = 0;  // 0 8×8, 1 8×14, 2 8×16
};
// What the drawing operations run on: a PC and the library's settings on it.
struct Graphics {
  Pc& pc;
  VgaState& state;
};

// --- Drawing. Every coordinate is allowed; pixels off the screen are simply not drawn. ---
void GSCREEN(const Graphics& g,
             int16 flag);      // non-zero: mode 12h (640×480, 16 colours); 0: 80×25 colour text
void GCLS(const Graphics& g);  // every pixel the background, text cursor at the top left
void GCOLOR(const Graphics& g, int16 foreground, int16 background);
void GGETCOLOR(const Graphics& g, int16& foreground, int16& background);
void GPSET(const Graphics& g, int16 x, int16 y);
int16 GPOINT(const Graphics& g, int16 x, int16 y);  // 0 off the screen
void GLINE(const Graphics& g, int16 x1, int16 y1, int16 x2, int16 y2);
void GBOX(const Graphics& g, int16 x1, int16 y1, int16 x2, int16 y2, int16 fill);
void GBORDER(const Graphics& g, int16 colour);
// The dots of a text's glyphs in the selected table, each dotWidth × dotHeight pixels (both at
// least 1), the first glyph's top-left dot at (x, y): their pixels take the foreground colour,
// the pixels between them stay as they are, and what is off the screen is left out.
void fillGlyphDots(const Graphics& g, std::string_view text, long long x, long long y, int dotWidth,
                   int dotHeight);

// --- Text in character cells of the platform's graphics font, 80 columns × 30 rows. ---
void GLOCATE(const Graphics& g, int16 row,
             int16 col);  // 1-based; a position off the grid is ignored
void GPRINT(const Graphics& g,
            std::string_view text);  // code page 857 bytes; control characters act
void GPRINTLN(const Graphics& g, std::string_view text);
void GPUTCHAR(const Graphics& g, int16 code);
void GNEWLINE(const Graphics& g);

// --- The built-in glyph tables (code page 437 shapes). ---
void GFONT(const Graphics& g, int16 table);  // taken modulo 256; above 2 selects table 0
int16 GGETFONT(const Graphics& g);
int16 GFONTHEIGHT(const Graphics& g);
// Pixel row `row` of the glyph of ch's first character, bit 7 the leftmost pixel; 0 for an
// empty text or a row outside the glyph.
int16 GGLYPH(const Graphics& g, std::string_view ch, int16 row);
