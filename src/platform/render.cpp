#include "platform/render.h"

#include <cstring>

const std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

const std::array<std::uint32_t, 16>& paletteRgbaWords() {
  static const std::array<std::uint32_t, 16> words = [] {
    std::array<std::uint32_t, 16> w;
    for (std::size_t c = 0; c < w.size(); ++c) {
      const std::uint32_t rgb = kVgaPalette[c];
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(rgb >> 16),
                                     static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb), 0xFF};
      std::memcpy(&w[c], bytes, sizeof w[c]);
    }
    return w;
  }();
  return words;
}

namespace {

void put(IndexedImage& image, int x, int y, std::uint8_t colour) {
  image.pixels[static_cast<std::size_t>(y) * image.width + x] = colour;
}

// The picture at the size, in the storage it had (a dump renders dozens): the callers write
// every pixel.
void resize(IndexedImage& image, int width, int height) {
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height);
}

// The 8 dots of each glyph line as 8 bytes, 0xFF where the dot is set: a line becomes its
// colours with one mask instead of a test per dot.
const std::array<std::uint64_t, 256> kDotMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits) {
    std::uint8_t dots[8];
    for (int dot = 0; dot < 8; ++dot) dots[dot] = (bits & (0x80 >> dot)) ? 0xFF : 0x00;
    std::memcpy(&masks[bits], dots, sizeof dots);
  }
  return masks;
}();

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// One text cell: 8 dots of the glyph and a ninth that repeats the eighth for the line-drawing
// codes C0h–DFh and is background otherwise.
void renderCell(IndexedImage& image, const Pc& pc, int row, int col, BlinkPhase phase) {
  const std::uint8_t character = pc.textMemory[(row * kTextCols + col) * 2];
  const std::uint8_t attribute = pc.textMemory[(row * kTextCols + col) * 2 + 1];
  const std::uint8_t background = (attribute >> 4) & 0x07;
  const bool hidden = (attribute & 0x80) && !phase.textOn;
  const std::uint8_t foreground = hidden ? background : attribute & 0x0F;
  const bool lineDrawing = character >= 0xC0 && character <= 0xDF;
  const std::uint8_t* glyph = &pc.graphicsFont[character * 16];
  const std::uint64_t backgrounds = background * kEveryByte;
  const std::uint64_t difference = (foreground ^ background) * kEveryByte;
  const std::size_t stride = static_cast<std::size_t>(image.width);
  std::uint8_t* dots = image.pixels.data() + static_cast<std::size_t>(row * 16) * stride + col * 9;
  const std::uint8_t ninthMask = lineDrawing ? 1 : 0;
  for (int line = 0; line < 16; ++line, dots += stride) {
    const std::uint8_t bits = glyph[line];
    const std::uint64_t colours = backgrounds ^ (difference & kDotMasks[bits]);
    std::memcpy(dots, &colours, sizeof colours);
    dots[8] = (bits & ninthMask) ? foreground : background;
  }
}

void renderCursor(IndexedImage& image, const Pc& pc) {
  const int row = pc.bios.cursorRow, col = pc.bios.cursorCol;
  if (pc.cursorHidden || row >= kTextRows || col >= kTextCols || pc.cursorStart > pc.cursorEnd)
    return;
  const std::uint8_t attribute = pc.textMemory[(row * kTextCols + col) * 2 + 1];
  const std::uint8_t colour = attribute & 0x0F;
  // The picture's cells are 16 lines high; a shorter cell's cursor lines are stretched to them,
  // so a CGA's 6–7 of 8 is the bottom quarter of the cell as on its own display.
  const int cell = pc.bios.charHeight > 0 ? pc.bios.charHeight : 16;
  const int first = pc.cursorStart * 16 / cell, last = (pc.cursorEnd + 1) * 16 / cell - 1;
  for (int line = first; line <= last && line < 16; ++line) {
    for (int dot = 0; dot < 9; ++dot) put(image, col * 9 + dot, row * 16 + line, colour);
  }
}

}  // namespace

std::uint32_t RgbaImage::rgbAt(int x, int y) const {
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  return static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

BlinkPhase blinkPhaseAt(std::uint64_t micros) {
  const std::uint64_t refresh = micros / kRefreshMicros;
  return {(refresh / 8) % 2 == 0, (refresh / 16) % 2 == 0};
}

std::optional<std::uint64_t> nextBlinkAfter(const Pc& pc, std::uint64_t micros) {
  if (!isTextMode(pc)) return std::nullopt;
  const int row = pc.bios.cursorRow, col = pc.bios.cursorCol;
  const bool cursorShown =
      !pc.cursorHidden && row < kTextRows && col < kTextCols && pc.cursorStart <= pc.cursorEnd;
  if (!cursorShown && !textBlinks(pc)) return std::nullopt;
  // The cursor's phase changes every 8 refreshes, blinking text's every 16.
  const std::uint64_t period = (cursorShown ? 8 : 16) * kRefreshMicros;
  return (micros / period + 1) * period;
}

bool textBlinks(const Pc& pc) {
  for (int cell = 0; cell < kTextRows * kTextCols; ++cell) {
    if (pc.textMemory[cell * 2 + 1] & 0x80) return true;
  }
  return false;
}

bool isTextMode(const Pc& pc) {
  return pc.bios.videoMode <= 3 || pc.bios.videoMode == 7;
}

void renderDisplayIndexed(const Pc& pc, BlinkPhase phase, IndexedImage& image) {
  if (!isTextMode(pc)) {
    resize(image, kScreenWidth, kScreenHeight);
    const std::uint8_t* colours = pc.frameBuffer.data();
    std::uint8_t* pixels = image.pixels.data();
    const std::size_t n = image.pixels.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {  // eight pixels at a time
      std::uint64_t eight;
      std::memcpy(&eight, colours + i, sizeof eight);
      eight &= 0x0F * kEveryByte;
      std::memcpy(pixels + i, &eight, sizeof eight);
    }
    for (; i < n; ++i) pixels[i] = colours[i] & 0x0F;
    return;
  }
  resize(image, kTextPixelWidth, kTextPixelHeight);
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) renderCell(image, pc, row, col, phase);
  }
  if (phase.cursorOn) renderCursor(image, pc);
}

IndexedImage renderDisplayIndexed(const Pc& pc, BlinkPhase phase) {
  IndexedImage image;
  renderDisplayIndexed(pc, phase, image);
  return image;
}

RgbaImage toRgba(const IndexedImage& image) {
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(image.pixels.size() * 4);
  // Each colour's four bytes as one word, stored at once: a window host does this at every frame.
  const std::array<std::uint32_t, 16>& words = paletteRgbaWords();
  std::uint8_t* p = out.rgba.data();
  for (const std::uint8_t colour : image.pixels) {
    std::memcpy(p, &words[colour & 0x0F], 4);
    p += 4;
  }
  return out;
}

RgbaImage renderDisplay(const Pc& pc, BlinkPhase phase) {
  return toRgba(renderDisplayIndexed(pc, phase));
}
