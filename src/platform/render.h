// The emulated display as a picture: text mode as a VGA shows it (720×400, 9-dot cells) and
// the 640×480 graphics mode, both in the standard VGA palette. Shared by the headless dumps,
// the window host and the browser host.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "files/files.h"
#include "platform/platform.h"

// 0xRRGGBB of the 16 colours (brown is AA5500, not dark yellow).
extern const std::array<std::uint32_t, 16> kVgaPalette;
// The palette's colours as RGBA bytes in memory order, one word each, so that a picture can be
// turned into RGBA by storing a word per pixel.
const std::array<std::uint32_t, 16>& paletteRgbaWords();

constexpr int kTextPixelWidth = 720;   // 80 cells of 9 dots
constexpr int kTextPixelHeight = 400;  // 25 cells of 16 lines

// A picture as the VGA holds it: one colour number 0–15 per pixel.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width × height, row by row
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes, row by row
  std::uint32_t rgbAt(int x, int y) const;
};

// Which half of the blink cycles the picture shows: the cursor, and text whose attribute has
// bit 7 set (the VGA blinks it; the background is then one of the eight dark colours).
struct BlinkPhase {
  bool cursorOn = true;
  bool textOn = true;
};

// The phases at a moment of the host's clock, at the VGA's rates: the cursor changes every 8
// refreshes and blinking text every 16 (about 4.4 Hz and 2.2 Hz at 70 Hz).
BlinkPhase blinkPhaseAt(std::uint64_t micros);

// The first moment after micros at which the picture of pc's display changes by itself: the
// next change of a blink phase that something on it shows (the cursor, blinking text). Nothing
// when nothing on it blinks: a host waiting for a key may then sleep until one comes.
std::optional<std::uint64_t> nextBlinkAfter(const Pc& pc, std::uint64_t micros);

// Some character on the text screen has the blink attribute.
bool textBlinks(const Pc& pc);

bool isTextMode(const Pc& pc);
IndexedImage renderDisplayIndexed(const Pc& pc, BlinkPhase phase = {});
// The same into image, reusing its storage.
void renderDisplayIndexed(const Pc& pc, BlinkPhase phase, IndexedImage& image);
RgbaImage renderDisplay(const Pc& pc, BlinkPhase phase = {});
// The colours of an indexed picture, in the VGA palette.
RgbaImage toRgba(const IndexedImage& image);

// Encodes a series of indexed pictures as PNGs (a dump's snapshots), each like encodePng but in
// a fraction of the time, for a quarter more bytes: the picture is cut into bands of 16 lines,
// each compressed with the two bands above as its dictionary, and a band whose rows, and the
// rows of the two above, are unchanged since the last picture of its size, or were an earlier
// band's, keeps the compressed bytes it had. A picture's new bands are compressed on up to four
// threads at once (three of the encoder's own, started with the first picture that needs them),
// each band in a stream of its own: the bytes are the same whichever thread made them.
class PngSequenceEncoder {
 public:
  PngSequenceEncoder();
  ~PngSequenceEncoder();
  PngSequenceEncoder(const PngSequenceEncoder&) = delete;
  PngSequenceEncoder& operator=(const PngSequenceEncoder&) = delete;
  // Writes the PNG into file, which the caller then commits; a failure is the file's error().
  void encode(OutputFile& file, const IndexedImage& image);

 private:
  struct Bands;
  struct DeflatedBand;
  struct Deflater;
  bool deflateBands(const IndexedImage& image, Bands& bands);
  std::vector<Bands> sizes_;  // the text and the graphics pictures
  std::unique_ptr<Deflater> deflater_;
};

// Encodes the image as a PNG into file, which the caller then commits; a failure is the file's
// error(). An indexed picture becomes a 16-colour PNG of 4 bits a pixel in the VGA palette
// (the same pixels as its RGBA form, in a fraction of the time and size), compressed as small as
// zlib makes it: for a picture kept or sent (a chart's file, a terminal's image).
void encodePng(OutputFile& file, const IndexedImage& image);
void encodePng(OutputFile& file, const RgbaImage& image);
// The same PNG of an indexed picture appended to out; false, and out as it was, when it cannot
// be encoded (no pixels, fewer than its size says, more than a million columns or lines).
bool encodePng(const IndexedImage& image, std::vector<std::uint8_t>& out);
// Writes the image as a PNG file, whole or not at all.
WriteResult writePng(const std::filesystem::path& path, const IndexedImage& image);
WriteResult writePng(const std::filesystem::path& path, const RgbaImage& image);
