// The graphics screen in a terminal: as a sixel, kitty or iTerm2 image of exact VGA colours,
// or as block and sextant symbols drawn through the cell writer.
#include <chafa.h>
#include <png.h>
#include <sixel.h>

#include <algorithm>
#include <array>
#include <climits>

#include "hosts/terminal.h"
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

std::uint8_t nearestVga(std::uint32_t rgb) {
  int best = 0;
  long bestDistance = LONG_MAX;
  for (int c = 0; c < 16; ++c) {
    long distance = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const long d = static_cast<long>((rgb >> shift) & 0xFF) - ((kVgaPalette[c] >> shift) & 0xFF);
      distance += d * d;
    }
    if (distance < bestDistance) {
      bestDistance = distance;
      best = c;
    }
  }
  return static_cast<std::uint8_t>(best);
}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng reports nothing on stderr: an error jumps back to writePng, a warning is dropped.
[[noreturn]] void onPngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// The PNG of the image appended to out; false when libpng failed. Nothing that needs
// destroying is made in this function after setjmp, and out, which changes, lives in the
// caller: an error's jump skips no destructor and leaves no local value indeterminate. The
// rows are written from the image itself.
bool writePng(const IndexedImage& image, std::vector<std::uint8_t>& out) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, appendPngBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 16> palette{};
  for (int c = 0; c < 16; ++c) {
    palette[c] = {static_cast<png_byte>(kVgaPalette[c] >> 16),
                  static_cast<png_byte>(kVgaPalette[c] >> 8),
                  static_cast<png_byte>(kVgaPalette[c])};
  }
  png_set_PLTE(png, info, palette.data(), 16);
  // Fast and small for a picture of few colours: no filters, light compression.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.pixels[static_cast<std::size_t>(y) * image.width]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

int appendSixelBytes(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace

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
  image.width = std::clamp(std::min(maxWidth, maxHeight * 4 / 3), 1, kScreenWidth);
  image.height = std::max(1, image.width * 3 / 4);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  if (image.width == kScreenWidth) {
    std::copy(pc.frameBuffer.begin(), pc.frameBuffer.end(), image.pixels.begin());
    return image;
  }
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
  if (!writePng(image, out)) return {};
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

std::vector<TerminalCell> blockCells(const Pc& pc, int cols, int rows) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 4);
  for (std::size_t i = 0; i < pc.frameBuffer.size(); ++i) {
    const std::uint32_t rgb = kVgaPalette[pc.frameBuffer[i] & 0x0F];
    rgba[i * 4] = static_cast<std::uint8_t>(rgb >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(rgb >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(rgb);
    rgba[i * 4 + 3] = 0xFF;
  }
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(
      symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SEXTANT |
                                            CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, cols, rows);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_symbol_map(config, symbols);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), kScreenWidth,
                               kScreenHeight, kScreenWidth * 4);
  std::vector<TerminalCell> cells(static_cast<std::size_t>(cols) * rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      gint fg = 0, bg = 0;
      chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
      // Chafa mixes colours over a cell; the nearest VGA colour keeps the 16 of the screen.
      cells[static_cast<std::size_t>(y) * cols + x] = {
          static_cast<char32_t>(chafa_canvas_get_char_at(canvas, x, y)),
          nearestVga(static_cast<std::uint32_t>(fg)), nearestVga(static_cast<std::uint32_t>(bg)),
          false, false};
    }
  }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(symbols);
  return cells;
}

// --- The display: text screen or graphics screen ---

void TerminalDisplay::forget() {
  writer_.forget();
  imageShown_.reset();
}

void TerminalDisplay::render(const Pc& pc, const TerminalGeometry& geometry, std::string& out) {
  if (!isTextMode(pc)) {
    renderGraphics(pc, geometry, out);
    return;
  }
  removeImage(out);
  TerminalPicture picture = composeTextScreen(pc, geometry.cols, geometry.rows);
  if (monochrome_) {
    for (TerminalCell& cell : picture.cells) cell = monochromeCell(cell);
  }
  writer_.draw(picture, out);
}

void TerminalDisplay::removeImage(std::string& out) {
  if (!imageShown_) return;
  if (graphics_ == GraphicsProtocol::Kitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  imageShown_.reset();
}

// The image keeps the last row free: the status row, and no scrolling under a sixel.
TerminalDisplay::ImagePlace TerminalDisplay::imagePlaceFor(const TerminalGeometry& g) const {
  ImagePlace place;
  const int rows = std::max(1, g.rows - 1);
  if (graphics_ == GraphicsProtocol::Blocks) {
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
    const int width =
        std::clamp(std::min(g.cols * cellWidth, rows * cellHeight * 4 / 3), 1, kScreenWidth);
    place.width = width;
    place.height = std::max(1, width * 3 / 4);
    place.cols = std::min(g.cols, (place.width + cellWidth - 1) / cellWidth);
    place.rows = std::min(rows, (place.height + cellHeight - 1) / cellHeight);
  }
  place.left = (g.cols - place.cols) / 2;
  place.top = (rows - place.rows) / 2;
  return place;
}

void TerminalDisplay::renderGraphics(const Pc& pc, const TerminalGeometry& geometry,
                                     std::string& out) {
  const ImagePlace place = imagePlaceFor(geometry);
  TerminalPicture picture;
  picture.cols = geometry.cols;
  picture.rows = geometry.rows;
  picture.cells.assign(static_cast<std::size_t>(geometry.cols) * geometry.rows,
                       {U' ', 7, pc.border, false, false});
  if (place.top + place.rows < geometry.rows) {
    drawLockStates(picture, pc, place.top + place.rows, place.left + place.cols);
  }
  if (graphics_ == GraphicsProtocol::Blocks) {
    const std::vector<TerminalCell> cells = blockCells(pc, place.cols, place.rows);
    for (int r = 0; r < place.rows; ++r) {
      for (int c = 0; c < place.cols; ++c) {
        picture.at(place.top + r, place.left + c) =
            cells[static_cast<std::size_t>(r) * place.cols + c];
      }
    }
    writer_.draw(picture, out);
    return;
  }
  for (int r = 0; r < place.rows; ++r) {
    for (int c = 0; c < place.cols; ++c) picture.at(place.top + r, place.left + c).covered = true;
  }
  writer_.draw(picture, out);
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
