// The PNG writers, apart from the rendering so that a build without libpng and zlib (the
// browser's) can leave them out. libpng writes the RGBA pictures through an OutputFile and
// reports its errors to us, never on stderr. The palette pictures, which a dump writes by the
// dozen, are written here with zlib alone, band by band, so that a band unchanged since the
// picture before keeps its compressed bytes.
#include <png.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <unordered_map>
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

// One RGBA PNG: the header, then rows from row(y).
template <typename Rows>
void encode(OutputFile& file, int width, int height, Rows row) {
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
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

namespace {

// A band is one text row's height: a screen that differs from the one before in a field or a
// line differs in one or two bands.
constexpr int kBandLines = 16;

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// A chunk whose data is written in pieces: its length, type, the pieces, then the CRC of type
// and data. Each step is false once the file failed.
class Chunk {
 public:
  Chunk(OutputFile& file, const char (&type)[5], std::size_t length) : file_(file) {
    std::uint8_t head[8];
    putBigEndian(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    crc_ = crc32(0, head + 4, 4);
    ok_ = file_.write(head, sizeof head);
  }
  bool add(const void* bytes, std::size_t size) {
    if (size == 0) return ok_;  // (crc32 of no buffer is its initial value, not crc_)
    crc_ = crc32_z(crc_, static_cast<const Bytef*>(bytes), size);
    return ok_ = ok_ && file_.write(bytes, size);
  }
  bool end() {
    std::uint8_t tail[4];
    putBigEndian(tail, static_cast<std::uint32_t>(crc_));
    return ok_ && file_.write(tail, sizeof tail);
  }

 private:
  OutputFile& file_;
  uLong crc_ = 0;
  bool ok_ = false;
};

bool writeChunk(OutputFile& file, const char (&type)[5], const void* bytes, std::size_t size) {
  Chunk chunk(file, type, size);
  return chunk.add(bytes, size) && chunk.end();
}

}  // namespace

// A band's rows as the PNG holds them, deflated: the same rows anywhere in any picture of the
// series give the same bytes (a screen shown again, a box moved down a line).
struct PngSequenceEncoder::DeflatedBand {
  std::vector<std::uint8_t> rows;
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;
  bool last = false;  // ends the stream
  uLong adler = 1;
};

// The bands of the last picture of one size: its pixels, and each band's deflate stream and
// the Adler-32 of its filtered rows.
struct PngSequenceEncoder::Bands {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> deflated;
  std::vector<uLong> adler;
};

struct PngSequenceEncoder::Deflater {
  // The bands deflated so far, by a hash of their rows and whether they end the stream; emptied
  // when it holds kKeptBands (a few megabytes).
  static constexpr std::size_t kKeptBands = 256;
  std::unordered_multimap<std::uint64_t, DeflatedBand> deflated;
  std::vector<std::uint8_t> packed;  // a band's rows, two pixels a byte
  std::vector<std::uint8_t> rows;    // the same as the PNG holds them, filtered
  std::vector<std::uint8_t> out;     // room for one band's deflate stream
};

PngSequenceEncoder::PngSequenceEncoder() = default;
PngSequenceEncoder::~PngSequenceEncoder() = default;

namespace {

constexpr std::uint8_t kFilterNone = 0, kFilterUp = 2;

std::uint64_t load64(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Eight colours (one a byte, in memory order) as four bytes of two pixels each, the first in
// the high nibble, in memory order.
std::uint32_t packEight(std::uint64_t colours) {
  colours &= 0x0F0F0F0F0F0F0F0FULL;
  std::uint64_t pairs =
      ((colours << 4) & 0x00F000F000F000F0ULL) | ((colours >> 8) & 0x000F000F000F000FULL);
  pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFULL;
  return static_cast<std::uint32_t>(pairs | (pairs >> 16));
}

// One row of colours, two pixels a byte (an odd last pixel in a high nibble alone).
void packRow(const std::uint8_t* colours, int width, std::uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  // Thirty-two at a time: in each 16-bit lane the first pixel is the low byte, the second the
  // high one; the lane becomes first << 4 | second, and the lanes are packed into bytes.
  const __m128i colourBits = _mm_set1_epi8(0x0F), highNibble = _mm_set1_epi16(0x00F0);
  const auto pairs = [&](const std::uint8_t* at) {
    const __m128i lanes =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), colourBits);
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(lanes, 4), highNibble),
                        _mm_srli_epi16(lanes, 8));
  };
  for (; x + 32 <= width; x += 32, out += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_packus_epi16(pairs(colours + x), pairs(colours + x + 16)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 16 <= width; x += 16, out += 8) {
      const std::uint64_t packed =
          packEight(load64(colours + x)) | std::uint64_t{packEight(load64(colours + x + 8))} << 32;
      std::memcpy(out, &packed, sizeof packed);
    }
  }
  for (; x + 2 <= width; x += 2)
    *out++ = static_cast<std::uint8_t>((colours[x] & 0x0F) << 4 | (colours[x + 1] & 0x0F));
  if (x < width) *out = static_cast<std::uint8_t>((colours[x] & 0x0F) << 4);
}

// row - above, byte by byte (the Up filter), eight bytes at a time without borrows between them.
void subtractRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                 std::uint8_t* out) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i))));
  }
#endif
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t a = load64(row + i), b = load64(above + i);
    const std::uint64_t difference = ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
    std::memcpy(out + i, &difference, sizeof difference);
  }
  for (; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

// Band b's rows as PNG stores them: two pixels a byte, the first row unfiltered and each
// other the difference to the row above (the Up filter: a picture's vertical edges and flat
// areas become runs of zeros). The band's bytes depend on its own pixels only.
void filterBand(const IndexedImage& image, int band, std::vector<std::uint8_t>& packed,
                std::vector<std::uint8_t>& out) {
  const int first = band * kBandLines, lines = std::min(image.height, first + kBandLines) - first;
  const std::size_t packedBytes = (static_cast<std::size_t>(image.width) + 1) / 2;
  packed.resize(packedBytes * lines);
  out.resize((packedBytes + 1) * lines);
  for (int line = 0; line < lines; ++line) {
    packRow(&image.pixels[static_cast<std::size_t>(first + line) * image.width], image.width,
            &packed[packedBytes * line]);
  }
  std::uint8_t* p = out.data();
  for (int line = 0; line < lines; ++line, p += packedBytes + 1) {
    const std::uint8_t* row = &packed[packedBytes * line];
    if (line == 0) {
      p[0] = kFilterNone;
      std::memcpy(p + 1, row, packedBytes);
    } else {
      p[0] = kFilterUp;
      subtractRow(row, row - packedBytes, packedBytes, p + 1);
    }
  }
}

}  // namespace

// Deflate as runs: a byte is a literal, or, when it repeats the byte before it three times
// or more, a match at distance 1 of up to 258 bytes (what zlib's run strategy finds), in one
// block of the fixed Huffman codes. On these rows, mostly zeros and runs of one colour, the
// codes zlib would build for each band save little of the bytes and cost more than the rest
// of the band's encoding.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out), start_(out) {}
  // Up to 32 bits, the first in the lowest bit.
  void put(std::uint32_t bits, int count) {
    bits_ |= std::uint64_t{bits} << count_;
    count_ += count;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) *out_++ = static_cast<std::uint8_t>(bits_ >> (8 * i));
      bits_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads to a byte boundary with zero bits; the bytes written.
  std::size_t finish() {
    for (; count_ > 0; count_ -= 8, bits_ >>= 8) *out_++ = static_cast<std::uint8_t>(bits_);
    count_ = 0;
    return static_cast<std::size_t>(out_ - start_);
  }

 private:
  std::uint8_t* out_;
  std::uint8_t* start_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// A Huffman code as the bit stream holds it: its first bit (the code's highest) lowest.
constexpr std::uint32_t reversed(std::uint32_t code, int length) {
  std::uint32_t out = 0;
  for (int i = 0; i < length; ++i) out |= ((code >> i) & 1) << (length - 1 - i);
  return out;
}

struct Code {
  std::uint32_t bits = 0;
  int count = 0;
};

// The fixed code of literal/length symbol 0–287.
constexpr Code fixedCode(int symbol) {
  if (symbol < 144) return {reversed(0x30 + symbol, 8), 8};
  if (symbol < 256) return {reversed(0x190 + symbol - 144, 9), 9};
  if (symbol < 280) return {reversed(symbol - 256, 7), 7};
  return {reversed(0xC0 + symbol - 280, 8), 8};
}

// Each literal's code, and each match length's symbol, extra bits and distance 1 (code 0 of
// five bits) as one code.
struct FixedCodes {
  std::array<Code, 256> literal{};
  std::array<Code, 259> match{};  // by length, 3–258
  constexpr FixedCodes() {
    constexpr int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int c = 0; c < 256; ++c) literal[c] = fixedCode(c);
    for (int k = 0; k < 29; ++k) {
      const int last = k == 28 ? 258 : kBase[k + 1] - 1;
      for (int length = kBase[k]; length <= last && length <= 258; ++length) {
        const Code symbol = fixedCode(257 + k);
        match[length] = {symbol.bits | static_cast<std::uint32_t>(length - kBase[k])
                                           << symbol.count,
                         symbol.count + kExtra[k] + 5};
      }
    }
  }
};
constexpr FixedCodes kFixedCodes;

constexpr int kShortestMatch = 3, kLongestMatch = 258;

// How many bytes from at on are value, up to kLongestMatch.
std::size_t runOf(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t value) {
  const std::size_t most = std::min<std::size_t>(kLongestMatch, static_cast<std::size_t>(end - at));
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t pattern = value * 0x0101010101010101ULL;
    for (; n + 8 <= most; n += 8) {
      const std::uint64_t differ = load64(at + n) ^ pattern;
      if (differ) return n + static_cast<std::size_t>(std::countr_zero(differ) / 8);
    }
  }
  while (n < most && at[n] == value) ++n;
  return n;
}

// Room for the deflated rows: nine bits a byte at most, the block's header and end, and the
// empty stored block of a flush.
std::size_t deflatedRunsBound(std::size_t size) {
  return size + size / 8 + 16;
}

// The rows as one block of fixed codes; a band that does not end the stream is followed by an
// empty stored block, as a sync flush ends, so that its bytes end on a byte boundary. The bytes
// written to out.
std::size_t deflateRuns(const std::vector<std::uint8_t>& rows, bool last, std::uint8_t* out) {
  BitWriter bits(out);
  bits.put(last ? 1 : 0, 1);  // the final block?
  bits.put(1, 2);             // fixed Huffman codes
  const std::uint8_t* at = rows.data();
  const std::uint8_t* end = at + rows.size();
  while (at < end) {
    if (at > rows.data()) {
      const std::size_t run = runOf(at, end, at[-1]);
      if (run >= kShortestMatch) {
        const Code& match = kFixedCodes.match[run];
        bits.put(match.bits, match.count);
        at += run;
        continue;
      }
    }
    const Code& literal = kFixedCodes.literal[*at++];
    bits.put(literal.bits, literal.count);
  }
  bits.put(0, 7);  // the end of the block (code 256)
  if (!last) {
    bits.put(0, 3);  // a stored block, not final
    bits.finish();
    bits.put(0xFFFF0000U, 32);  // of no bytes: LEN 0, NLEN FFFF
  }
  return bits.finish();
}

// Each band is deflated on its own and ends on a byte boundary (a sync flush; the last band
// finishes the stream): its bytes depend on its own pixels only and are kept while they are
// unchanged. The zlib stream is then the header, the bands' bytes in order, and the Adler-32 of
// all rows combined from the bands'. (The band above as a preset dictionary would save a sixth
// of the bytes for twice the work.)
bool PngSequenceEncoder::deflateBands(const IndexedImage& image, Bands& bands) {
  Deflater& z = *deflater_;
  const int count = (image.height + kBandLines - 1) / kBandLines;
  const bool fresh = bands.pixels.size() != image.pixels.size();
  if (fresh) bands.pixels.assign(image.pixels.size(), 0);
  bands.deflated.resize(count);
  bands.adler.resize(count);
  const std::size_t bandPixels = static_cast<std::size_t>(image.width) * kBandLines;
  for (int b = 0; b < count; ++b) {
    const std::size_t offset = b * bandPixels;
    const std::size_t size = std::min(bandPixels, image.pixels.size() - offset);
    if (!fresh && std::memcmp(&bands.pixels[offset], &image.pixels[offset], size) == 0) continue;
    std::memcpy(&bands.pixels[offset], &image.pixels[offset], size);
    filterBand(image, b, z.packed, z.rows);
    const bool lastBand = b == count - 1;
    const DeflatedBand* band = deflatedBand(z.rows, lastBand);
    if (!band) return false;
    bands.deflated[b] = band->deflated;
    bands.adler[b] = band->adler;
  }
  bands.width = image.width;
  bands.height = image.height;
  return true;
}

namespace {

std::uint64_t hashOf(const std::vector<std::uint8_t>& bytes, bool last) {
  std::uint64_t hash = bytes.size() * 2 + last;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    hash = (hash ^ load64(&bytes[i])) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29;
  }
  for (; i < bytes.size(); ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
  return hash;
}

}  // namespace

// The rows deflated as one band (the last finishes the stream), from the kept bands or now;
// nothing when zlib fails.
const PngSequenceEncoder::DeflatedBand* PngSequenceEncoder::deflatedBand(
    const std::vector<std::uint8_t>& rows, bool last) {
  Deflater& z = *deflater_;
  const std::uint64_t hash = hashOf(rows, last);
  for (auto [at, end] = z.deflated.equal_range(hash); at != end; ++at) {
    if (at->second.last == last && at->second.rows == rows) return &at->second;
  }
  if (z.deflated.size() >= Deflater::kKeptBands) z.deflated.clear();
  z.out.resize(deflatedRunsBound(rows.size()));
  z.out.resize(deflateRuns(rows, last, z.out.data()));
  DeflatedBand band;
  band.rows = rows;
  band.last = last;
  band.deflated = std::make_shared<const std::vector<std::uint8_t>>(z.out);
  band.adler = adler32_z(1, rows.data(), rows.size());
  return &z.deflated.emplace(hash, std::move(band))->second;
}

void PngSequenceEncoder::encode(OutputFile& file, const IndexedImage& image) {
  if (!file.ok()) return;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    file.abandon("PNG kodlanamadı (resmin boyutu geçersiz)");
    return;
  }
  if (!deflater_) deflater_ = std::make_unique<Deflater>();
  // The bands of the last picture of this size; a dump switches between text and graphics.
  Bands* bands = nullptr;
  for (Bands& kept : sizes_) {
    if (kept.width == image.width && kept.height == image.height) bands = &kept;
  }
  if (!bands) {
    if (sizes_.size() == 2) sizes_.erase(sizes_.begin());
    bands = &sizes_.emplace_back();
  }
  if (!deflateBands(image, *bands)) {
    sizes_.clear();  // a band may be half done
    file.abandon("PNG kodlanamadı (zlib)");
    return;
  }
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t header[13] = {};
  putBigEndian(header, static_cast<std::uint32_t>(image.width));
  putBigEndian(header + 4, static_cast<std::uint32_t>(image.height));
  header[8] = 4;  // bits a pixel
  header[9] = 3;  // a palette picture; compression, filtering and interlace 0
  std::uint8_t palette[16 * 3];
  for (int i = 0; i < 16; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(kVgaPalette[i] >> 16);
    palette[3 * i + 1] = static_cast<std::uint8_t>(kVgaPalette[i] >> 8);
    palette[3 * i + 2] = static_cast<std::uint8_t>(kVgaPalette[i]);
  }
  // zlib's header (deflate, a 32 KiB window, no dictionary) and the Adler-32 of all rows.
  static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
  uLong adler = 1;
  const std::size_t rowBytes = 1 + (static_cast<std::size_t>(image.width) + 1) / 2;
  for (std::size_t b = 0; b < bands->adler.size(); ++b) {
    const int lines = std::min(kBandLines, image.height - static_cast<int>(b) * kBandLines);
    adler = adler32_combine(adler, bands->adler[b], static_cast<z_off_t>(rowBytes * lines));
  }
  std::uint8_t trailer[4];
  putBigEndian(trailer, static_cast<std::uint32_t>(adler));
  if (!file.write(kSignature, sizeof kSignature) ||
      !writeChunk(file, "IHDR", header, sizeof header) ||
      !writeChunk(file, "PLTE", palette, sizeof palette))
    return;
  std::size_t length = sizeof kZlibHeader + sizeof trailer;
  for (const auto& deflated : bands->deflated) length += deflated->size();
  Chunk data(file, "IDAT", length);
  data.add(kZlibHeader, sizeof kZlibHeader);
  for (const auto& deflated : bands->deflated) data.add(deflated->data(), deflated->size());
  data.add(trailer, sizeof trailer);
  if (data.end()) writeChunk(file, "IEND", nullptr, 0);
}

void encodePng(OutputFile& file, const IndexedImage& image) {
  PngSequenceEncoder().encode(file, image);
}

void encodePng(OutputFile& file, const RgbaImage& image) {
  encode(file, image.width, image.height, [&](int y) {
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
