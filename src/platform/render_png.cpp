// The PNG writer, apart from the rendering so that a build without libpng (the browser's) can
// leave it out. libpng writes through an OutputFile and reports its errors to us, never on
// stderr.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "platform/render.h"

namespace {

struct PngSink {
  OutputFile& file;
  std::string libraryError;
};
void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!sink->file.write(data, length)) png_error(png, "write");
}

void flushNothing(png_structp) {}  // the bytes reach the disk when the file is committed

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink->libraryError.empty()) sink->libraryError = message ? message : "";
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// One PNG: the header, then rows from row(y) of bytesPerRow each. With a palette, the colour
// type is PALETTE and the rows hold indices.
template <typename Rows>
void encode(OutputFile& file, int width, int height, int bitDepth, bool palette, Rows row) {
  if (!file.ok()) return;
  PngSink sink{file, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    file.abandon("bellek yetmedi");
    return;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    // A failed write has its reason already; otherwise libpng refused the image.
    if (file.ok()) file.abandon("PNG kodlanamadı (" + sink.libraryError + ")");
    return;
  }
  png_set_write_fn(png, &sink, writeBytes, flushNothing);
  png_set_IHDR(png, info, width, height, bitDepth,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) {
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
      colours[i] = {static_cast<png_byte>(kVgaPalette[i] >> 16),
                    static_cast<png_byte>(kVgaPalette[i] >> 8),
                    static_cast<png_byte>(kVgaPalette[i])};
    }
    png_set_PLTE(png, info, colours, 16);
    // Few colours in long runs: no row filter compresses best, and fastest. Level 3 of zlib
    // is about a third faster than the default 6 for a fifth more bytes (a dump of a whole
    // run: 111 KB against 91 KB of images).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

void encodePng(OutputFile& file, const IndexedImage& image) {
  std::vector<png_byte> packed((image.width + 1) / 2);
  encode(file, image.width, image.height, 4, true, [&](int y) {
    const std::uint8_t* colours = &image.pixels[static_cast<std::size_t>(y) * image.width];
    const int pairs = image.width / 2;
    for (int i = 0; i < pairs; ++i) {
      packed[i] = static_cast<png_byte>((colours[2 * i] & 0x0F) << 4 | (colours[2 * i + 1] & 0x0F));
    }
    if (image.width % 2) packed[pairs] = static_cast<png_byte>((colours[2 * pairs] & 0x0F) << 4);
    return packed.data();
  });
}

void encodePng(OutputFile& file, const RgbaImage& image) {
  encode(file, image.width, image.height, 8, false, [&](int y) {
    return const_cast<png_bytep>(&image.rgba[static_cast<std::size_t>(y) * image.width * 4]);
  });
}

WriteResult writePng(const std::filesystem::path& path, const IndexedImage& image) {
  OutputFile file(path);
  encodePng(file, image);
  return file.commit();
}

WriteResult writePng(const std::filesystem::path& path, const RgbaImage& image) {
  OutputFile file(path);
  encodePng(file, image);
  return file.commit();
}
