// Glyph tables made at build time from the Debian console fonts (tools/fontgen): 256 glyphs
// each, one byte per pixel row, bit 7 the leftmost pixel, glyph n at n × height.
#pragma once

#include <cstdint>

// The platform's graphics and text font: code page 857 with the frame corners of cp857.h.
extern const std::uint8_t kFontCp857_8x16[256 * 16];
extern const std::uint8_t kFontCp437_8x8[256 * 8];  // the three built-in tables
extern const std::uint8_t kFontCp437_8x14[256 * 14];
extern const std::uint8_t kFontCp437_8x16[256 * 16];
