// Glyph tables made at build time from the Debian console fonts (tools/fontgen): 256 glyphs
// each, one byte per pixel row, bit 7 the leftmost pixel, glyph n at n × height.
#pragma once

#include <cstdint>

extern const std::uint8_t kFontCp857_8x16[256 * 16];  // the platform's graphics and text font
extern const std::uint8_t kFontCp437_8x8[256 * 8];    // the three built-in tables
extern const std::uint8_t kFontCp437_8x14[256 * 14];
extern const std::uint8_t kFontCp437_8x16[256 * 16];
