// The graphics screen in a terminal: as a sixel, kitty or iTerm2 image of exact VGA colours,
// or as block and sextant symbols drawn through the cell writer.
#include <sixel.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "hosts/terminal.h"
#include "platform/cp857.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Of the colours in a box, the one that is rarest in the whole picture wins: lines and text
// over the field they are drawn on, so that thin lines survive the shrinking.
std::uint8_t boxColour(const Pc& pc, const std::array<int, 16>& frequency, int x0, int x1, int y0,
                       int y1) {
  int best = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const int c = pc.frameBuffer[y * kScreenWidth + x] & 0x0F;
      if (best < 0 || frequency[c] < frequency[best]) best = c;
    }
  }
  return static_cast<std::uint8_t>(best);
}

int appendSixelBytes(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace

BlockSymbols blockSymbolsFor(const TerminalFacts& facts) {
  if (facts.term.rfind("linux", 0) == 0) return BlockSymbols::Halves;
  const bool drawsSextants = facts.kittyWindow || facts.term == "xterm-kitty" ||
                             facts.term.rfind("foot", 0) == 0 || facts.termProgram == "WezTerm";
  // Through a multiplexer the terminal beyond is not known.
  return drawsSextants && !facts.multiplexer ? BlockSymbols::Sextants : BlockSymbols::Quadrants;
}

GraphicsProtocol chooseGraphics(std::string_view option, const TerminalFacts& facts) {
  if (option == "sixel") return GraphicsProtocol::Sixel;
  if (option == "kitty") return GraphicsProtocol::Kitty;
  if (option == "iterm") return GraphicsProtocol::Iterm;
  if (option == "blocks") return GraphicsProtocol::Blocks;
  if (facts.multiplexer) return GraphicsProtocol::Blocks;
  if (facts.kittyGraphics || facts.term == "xterm-kitty" || facts.kittyWindow) {
    return GraphicsProtocol::Kitty;
  }
  if (facts.termProgram == "iTerm.app" || facts.termProgram == "WezTerm" ||
      facts.lcTerminal == "iTerm2") {
    return GraphicsProtocol::Iterm;
  }
  if (facts.sixel) return GraphicsProtocol::Sixel;
  return GraphicsProtocol::Blocks;
}

IndexedImage fitFrameBuffer(const Pc& pc, int maxWidth, int maxHeight) {
  IndexedImage image;
  const int fit = std::min(maxWidth, maxHeight * 4 / 3);
  if (const int scale = fit / kScreenWidth; scale >= 1) {
    // Each dot a square of scale × scale pixels: every line stays as even as on the VGA.
    image.width = kScreenWidth * scale;
    image.height = kScreenHeight * scale;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
      const std::uint8_t* from = pc.frameBuffer.data() + (y / scale) * kScreenWidth;
      std::uint8_t* to = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
      for (int x = 0; x < image.width; ++x) to[x] = from[x / scale];
    }
    return image;
  }
  image.width = std::max(1, fit);
  image.height = std::max(1, image.width * 3 / 4);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  std::array<int, 16> frequency{};
  for (std::uint8_t c : pc.frameBuffer) ++frequency[c & 0x0F];
  for (int y = 0; y < image.height; ++y) {
    const int y0 = y * kScreenHeight / image.height;
    const int y1 = std::max(y0 + 1, (y + 1) * kScreenHeight / image.height);
    for (int x = 0; x < image.width; ++x) {
      const int x0 = x * kScreenWidth / image.width;
      const int x1 = std::max(x0 + 1, (x + 1) * kScreenWidth / image.width);
      image.pixels[static_cast<std::size_t>(y) * image.width + x] =
          boxColour(pc, frequency, x0, x1, y0, y1);
    }
  }
  return image;
}

std::string encodeSixel(const IndexedImage& image) {
  std::string out;
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, appendSixelBytes, &out, nullptr))) return {};
  if (SIXEL_FAILED(sixel_dither_new(&dither, 16, nullptr))) {
    sixel_output_unref(output);
    return {};
  }
  std::array<unsigned char, 16 * 3> palette{};
  for (int c = 0; c < 16; ++c) {
    palette[c * 3] = static_cast<unsigned char>(kVgaPalette[c] >> 16);
    palette[c * 3 + 1] = static_cast<unsigned char>(kVgaPalette[c] >> 8);
    palette[c * 3 + 2] = static_cast<unsigned char>(kVgaPalette[c]);
  }
  sixel_dither_set_palette(dither, palette.data());
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);  // the pixels are the indices
  std::vector<unsigned char> pixels(image.pixels.begin(), image.pixels.end());
  sixel_encode(pixels.data(), image.width, image.height, 8, dither, output);
  sixel_dither_unref(dither);
  sixel_output_unref(output);
  return out;
}

std::vector<std::uint8_t> encodePng(const IndexedImage& image) {
  std::vector<std::uint8_t> out;
  if (!::encodePng(image, out)) return {};
  return out;
}

std::string encodeKitty(const IndexedImage& image, int imageId) {
  constexpr std::size_t kChunk = 4096;
  const std::string payload = base64(encodePng(image));
  std::string out;
  for (std::size_t at = 0; at < payload.size() || at == 0; at += kChunk) {
    const bool more = at + kChunk < payload.size();
    out += "\x1b_G";
    if (at == 0) out += "a=T,f=100,q=2,C=1,i=" + std::to_string(imageId) + ",";
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, kChunk);
    out += "\x1b\\";
  }
  return out;
}

std::string encodeIterm(const IndexedImage& image) {
  const std::vector<std::uint8_t> png = encodePng(image);
  return "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
         ";width=" + std::to_string(image.width) + "px;height=" + std::to_string(image.height) +
         "px;preserveAspectRatio=0:" + base64(png) + "\a";
}

namespace {

// Of the colours in a box, the one that is rarest in the whole picture wins: lines and text
// over the field they are drawn on, so that thin lines survive the shrinking.
std::vector<std::uint8_t> shrink(const std::vector<std::uint8_t>& frame, int width, int height) {
  std::array<int, 16> frequency{};
  for (std::uint8_t c : frame) ++frequency[c & 0x0F];
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int y0 = y * kScreenHeight / height;
    const int y1 = std::max(y0 + 1, (y + 1) * kScreenHeight / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * kScreenWidth / width;
      const int x1 = std::max(x0 + 1, (x + 1) * kScreenWidth / width);
      int best = -1;
      for (int yy = y0; yy < y1; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
          const int c = frame[static_cast<std::size_t>(yy) * kScreenWidth + xx] & 0x0F;
          if (best < 0 || frequency[c] < frequency[best]) best = c;
        }
      }
      out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(best);
    }
  }
  return out;
}

struct BlockShape {
  int across, down;  // dots of one cell
};

BlockShape blockShape(BlockSymbols symbols) {
  switch (symbols) {
    case BlockSymbols::Halves: return {1, 2};
    case BlockSymbols::Quadrants: return {2, 2};
    case BlockSymbols::Sextants: return {2, 3};
  }
  return {2, 2};
}

// The symbol whose dots are set in mask (bit row × across + column, from the top left).
char32_t blockSymbol(BlockSymbols symbols, unsigned mask) {
  static constexpr char32_t kHalves[4] = {U' ', U'▀', U'▄', U'█'};
  static constexpr char32_t kQuadrants[16] = {U' ', U'▘', U'▝', U'▀', U'▖', U'▌', U'▞', U'▛',
                                              U'▗', U'▚', U'▐', U'▜', U'▄', U'▙', U'▟', U'█'};
  switch (symbols) {
    case BlockSymbols::Halves: return kHalves[mask & 3];
    case BlockSymbols::Quadrants: return kQuadrants[mask & 15];
    case BlockSymbols::Sextants:
      // U+1FB00 on count the masks 1–62 in order, leaving out the two halves, which are ▌ ▐.
      if (mask == 0) return U' ';
      if (mask == 63) return U'█';
      if (mask == 21) return U'▌';
      if (mask == 42) return U'▐';
      return static_cast<char32_t>(0x1FB00 + mask - 1 - (mask > 21 ? 1 : 0) - (mask > 42 ? 1 : 0));
  }
  return U' ';
}

// A run of glyphs drawn one after the other on one line.
struct TextRun {
  int x, y, height;
  std::vector<const GraphicsGlyph*> glyphs;
};

std::vector<TextRun> textRuns(const Pc& pc) {
  std::vector<TextRun> runs;
  const GraphicsGlyph* last = nullptr;
  for (const GraphicsGlyph& g : pc.graphicsText) {
    const bool continues =
        last && g.y == last->y && g.height == last->height && g.x == last->x + last->width;
    if (!continues) runs.push_back({g.x, g.y, g.height, {}});
    runs.back().glyphs.push_back(&g);
    last = &g;
  }
  return runs;
}

// The frame buffer without the glyphs' boxes: their text is written as characters.
std::vector<std::uint8_t> frameWithoutText(const Pc& pc) {
  std::vector<std::uint8_t> frame(pc.frameBuffer.begin(), pc.frameBuffer.end());
  for (const GraphicsGlyph& g : pc.graphicsText) {
    for (int y = std::max(0, g.y); y < std::min(kScreenHeight, g.y + g.height); ++y) {
      for (int x = std::max(0, g.x); x < std::min(kScreenWidth, g.x + g.width); ++x) {
        frame[static_cast<std::size_t>(y) * kScreenWidth + x] = 0;
      }
    }
  }
  return frame;
}

// The dots of one cell, row by row from the top left, and how many there are of each colour.
struct CellDots {
  std::array<std::uint8_t, 6> colour{};  // at most 2 × 3
  std::array<int, 16> count{};
};

CellDots cellDots(const std::vector<std::uint8_t>& dots, int dotsWide, BlockShape shape, int row,
                  int col) {
  CellDots cell;
  for (int dy = 0; dy < shape.down; ++dy) {
    for (int dx = 0; dx < shape.across; ++dx) {
      const std::uint8_t c = dots[static_cast<std::size_t>(row * shape.down + dy) * dotsWide +
                                  col * shape.across + dx];
      cell.colour[dy * shape.across + dx] = c;
      ++cell.count[c];
    }
  }
  return cell;
}

// Of equally frequent colours, the lowest.
int mostFrequent(const CellDots& cell) {
  int most = 0;
  for (int c = 1; c < 16; ++c) {
    if (cell.count[c] > cell.count[most]) most = c;
  }
  return most;
}

// Of the cell's colours other than background, the one rarest in the picture; -1 where the cell
// has no other.
int rarestOther(const CellDots& cell, int background, const std::array<int, 16>& frequency) {
  int rarest = -1;
  for (int c = 0; c < 16; ++c) {
    if (c == background || cell.count[c] == 0) continue;
    if (rarest < 0 || frequency[c] < frequency[rarest]) rarest = c;
  }
  return rarest;
}

// The dots that are not in the background colour, as blockSymbol takes them.
unsigned maskOf(const CellDots& cell, BlockShape shape, int background) {
  unsigned mask = 0;
  for (int i = 0; i < shape.across * shape.down; ++i) {
    if (cell.colour[i] != background) mask |= 1u << i;
  }
  return mask;
}

}  // namespace

std::vector<TerminalCell> blockCells(const Pc& pc, int cols, int rows, BlockSymbols symbols) {
  const BlockShape shape = blockShape(symbols);
  const std::vector<std::uint8_t> frame = frameWithoutText(pc);
  const std::vector<std::uint8_t> dots = shrink(frame, cols * shape.across, rows * shape.down);
  std::array<int, 16> frequency{};
  for (std::uint8_t c : frame) ++frequency[c & 0x0F];
  std::vector<TerminalCell> cells(static_cast<std::size_t>(cols) * rows);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const CellDots cell = cellDots(dots, cols * shape.across, shape, row, col);
      // The cell's most frequent colour is its background; of the others the rarest in the
      // picture is the symbol's colour, so a line over a field keeps its own.
      const int background = mostFrequent(cell);
      const int foreground = rarestOther(cell, background, frequency);
      cells[static_cast<std::size_t>(row) * cols + col] = {
          blockSymbol(symbols, maskOf(cell, shape, background)),
          static_cast<std::uint8_t>(foreground < 0 ? 7 : foreground),
          static_cast<std::uint8_t>(background), false, false};
    }
  }
  return cells;
}

// The text drawn on the graphics screen, as characters over the symbols: each run of glyphs
// from the cell where it begins, one character a cell, whatever the glyphs' size.
void writeGraphicsText(const Pc& pc, int top, int left, int cols, int rows,
                       TerminalPicture& picture) {
  for (const TextRun& run : textRuns(pc)) {
    const int row = top + std::clamp((run.y + run.height / 2) * rows / kScreenHeight, 0, rows - 1);
    // Glyphs that fit their cells start where they are drawn; wider ones (a title in a large
    // font) shrink to a character a cell about their middle, so that centred text stays
    // centred. A run that would reach past the right edge moves left as far as it must.
    const int length = static_cast<int>(run.glyphs.size());
    int pixels = 0;
    for (const GraphicsGlyph* g : run.glyphs) pixels += g->width;
    const bool wider = pixels * cols > length * kScreenWidth;
    const int start = wider ? (2 * run.x + pixels) * cols / (2 * kScreenWidth) - length / 2
                            : run.x * cols / kScreenWidth;
    int col = left + std::max(0, std::min(start, cols - length));
    for (const GraphicsGlyph* g : run.glyphs) {
      if (col >= left + cols) break;
      picture.at(row, col++) = {cp857DisplayChar(g->code),
                                static_cast<std::uint8_t>(g->colour & 15), 0, false, false};
    }
  }
}

// --- The display: text screen or graphics screen ---

void TerminalDisplay::forget() {
  writer_.forget();
  imageShown_.reset();
  textShown_.reset();
  eraseFirst_ = true;
}

// What the terminal showed is unknown after a resize or a resume: an image it keeps in its
// cells, or in a layer of its own that writing cells over does not remove (Konsole), would stay
// beside the new picture. The whole screen is erased first, kitty's images deleted.
void TerminalDisplay::eraseEverything(std::string& out) {
  if (!std::exchange(eraseFirst_, false)) return;
  if (graphics_ == GraphicsProtocol::Kitty) out += kKittyDeleteImages;
  out += kEraseScreen;
}

TerminalDisplay::TextScreenInputs::TextScreenInputs(const Pc& pc, const TerminalGeometry& g)
    : geometry(g),
      videoMode(pc.bios.videoMode),
      border(pc.border),
      keyboardFlags(pc.bios.keyboardFlags),
      cursorRow(pc.bios.cursorRow),
      cursorCol(pc.bios.cursorCol),
      cursorStart(pc.cursorStart),
      cursorEnd(pc.cursorEnd),
      charHeight(pc.bios.charHeight),
      cursorHidden(pc.cursorHidden),
      textMemory(pc.textMemory) {}

bool TerminalDisplay::render(const Pc& pc, const TerminalGeometry& geometry, std::string& out) {
  eraseEverything(out);
  if (!isTextMode(pc)) {
    textShown_.reset();
    renderGraphics(pc, geometry, out);
    return true;
  }
  TextScreenInputs inputs(pc, geometry);
  if (textShown_ == inputs) return false;
  removeImage(out);
  TerminalPicture picture = composeTextScreen(pc, geometry.cols, geometry.rows);
  if (monochrome_) {
    for (TerminalCell& cell : picture.cells) cell = monochromeCell(cell);
  }
  writer_.draw(picture, out);
  textShown_ = inputs;
  return true;
}

void TerminalDisplay::removeImage(std::string& out) {
  if (!imageShown_) return;
  if (graphics_ == GraphicsProtocol::Kitty) out += kKittyDeleteImages;
  imageShown_.reset();
}

// The image keeps the last row free: the status row, and no scrolling under a sixel.
TerminalDisplay::ImagePlace TerminalDisplay::imagePlaceFor(const TerminalGeometry& g,
                                                           bool symbols) const {
  ImagePlace place;
  const int rows = std::max(1, g.rows - 1);
  if (symbols) {
    const double cellAspect =
        g.cellWidth > 0 && g.cellHeight > 0 ? static_cast<double>(g.cellHeight) / g.cellWidth : 2.0;
    place.rows = rows;
    place.cols = static_cast<int>(rows * cellAspect * 4 / 3 + 0.5);
    if (place.cols > g.cols) {
      place.cols = g.cols;
      place.rows = std::max(1, static_cast<int>(g.cols * 3 / (4 * cellAspect) + 0.5));
    }
  } else {
    const int cellWidth = g.cellWidth > 0 ? g.cellWidth : 8;
    const int cellHeight = g.cellHeight > 0 ? g.cellHeight : 16;
    // The largest whole multiple of the picture that fits (see imageFits).
    const int scale =
        std::max(1, std::min(g.cols * cellWidth, rows * cellHeight * 4 / 3) / kScreenWidth);
    place.width = kScreenWidth * scale;
    place.height = kScreenHeight * scale;
    place.cols = std::min(g.cols, (place.width + cellWidth - 1) / cellWidth);
    place.rows = std::min(rows, (place.height + cellHeight - 1) / cellHeight);
  }
  place.left = (g.cols - place.cols) / 2;
  place.top = (rows - place.rows) / 2;
  return place;
}

// The picture at 1:1 or larger, above the last row.
bool TerminalDisplay::imageFits(const TerminalGeometry& g) {
  const int cellWidth = g.cellWidth > 0 ? g.cellWidth : 8;
  const int cellHeight = g.cellHeight > 0 ? g.cellHeight : 16;
  return g.cols * cellWidth >= kScreenWidth && (g.rows - 1) * cellHeight >= kScreenHeight;
}

void TerminalDisplay::renderGraphics(const Pc& pc, const TerminalGeometry& geometry,
                                     std::string& out) {
  // Below 80×24 the chart's texts would run into each other, as a text screen's would: the
  // same notice instead.
  if (geometry.cols < kTextCols || geometry.rows < kFewestRows) {
    removeImage(out);
    writer_.draw(tooSmallNotice(geometry.cols, geometry.rows), out);
    return;
  }
  // An image smaller than the picture would lose its letters ("Nart", "Biyorltim"): below 1:1
  // the graphics screen is drawn in symbols, its text as characters.
  const bool asImage = graphics_ != GraphicsProtocol::Blocks && imageFits(geometry);
  if (!asImage && imageShown_) {
    removeImage(out);
    writer_.forget();
    eraseFirst_ = true;
    eraseEverything(out);
  }
  const ImagePlace place = imagePlaceFor(geometry, !asImage);
  TerminalPicture picture;
  picture.cols = geometry.cols;
  picture.rows = geometry.rows;
  picture.cells.assign(static_cast<std::size_t>(geometry.cols) * geometry.rows,
                       {U' ', 7, pc.border, false, false});
  graphicsShown_ = true;
  if (place.top + place.rows < geometry.rows) {
    drawLockStates(picture, pc, place.top + place.rows, place.left + place.cols);
  }
  const bool symbols = !asImage || symbolsUnderImage_;
  if (symbols) {
    const std::vector<TerminalCell> cells = blockCells(pc, place.cols, place.rows, symbols_);
    for (int r = 0; r < place.rows; ++r) {
      for (int c = 0; c < place.cols; ++c) {
        picture.at(place.top + r, place.left + c) =
            cells[static_cast<std::size_t>(r) * place.cols + c];
      }
    }
    writeGraphicsText(pc, place.top, place.left, place.cols, place.rows, picture);
  }
  if (!asImage) {
    writer_.draw(picture, out);
    return;
  }
  // The cells under the image are written first, in the border colour (or in symbols, see
  // drawSymbolsUnderImage): what the image leaves of its last row and column, and of an earlier
  // picture there, shows the border. Cells under an image already shown are not written again
  // where they are unchanged.
  writer_.draw(picture, out, imageShown_.has_value());
  if (imageShown_ == place && std::equal(imageFrame_.begin(), imageFrame_.end(),
                                         pc.frameBuffer.begin(), pc.frameBuffer.end())) {
    return;
  }
  removeImage(out);
  const IndexedImage image = fitFrameBuffer(pc, place.width, place.height);
  writer_.moveCursor(place.top, place.left, out);
  switch (graphics_) {
    case GraphicsProtocol::Sixel: out += encodeSixel(image); break;
    case GraphicsProtocol::Kitty: out += encodeKitty(image, 1); break;
    default: out += encodeIterm(image); break;
  }
  writer_.cursorMoved();
  imageShown_ = place;
  imageFrame_.assign(pc.frameBuffer.begin(), pc.frameBuffer.end());
}
