// The PNG writer, apart from the rendering so that a build without libpng (the browser's) can
// leave it out. libpng writes through an OutputFile and reports its errors to us, never on
// stderr.
#include <png.h>

#include <csetjmp>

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

}  // namespace

void encodePng(OutputFile& file, const RgbaImage& image) {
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
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.rgba[static_cast<std::size_t>(y) * image.width * 4]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

WriteResult writePng(const std::filesystem::path& path, const RgbaImage& image) {
  OutputFile file(path);
  encodePng(file, image);
  return file.commit();
}
