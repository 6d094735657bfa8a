// The PNG writers, apart from the rendering so that a build without libpng and zlib (the
// browser's) can leave them out. libpng writes the RGBA pictures through an OutputFile and
// reports its errors to us, never on stderr. The palette pictures are written here with zlib
// alone: a dump's, which it writes by the dozen, band by band, so that a band unchanged since the
// picture before keeps its compressed bytes; a chart's or a terminal's picture, one at a time,
// as small as zlib makes it.
#include <png.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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
// A band is compressed with the rows of the bands above it as a preset dictionary, up to this
// many: most of a text screen's rows repeat rows a band or two above (the same glyphs in another
// line), and a change then costs the changed band and the ones below it that look back into it.
constexpr int kDictionaryBands = 2;
// The largest picture written: libpng's readers refuse more than a million columns or lines.
constexpr int kLargestSide = 1'000'000;

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  putBigEndian(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// A chunk appended to out in pieces: its length and type, the pieces, then on end() the length
// filled in and the CRC of type and data.
class Chunk {
 public:
  Chunk(std::vector<std::uint8_t>& out, const char (&type)[5]) : out_(out), start_(out.size()) {
    appendBigEndian(out_, 0);
    out_.insert(out_.end(), type, type + 4);
  }
  void add(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    out_.insert(out_.end(), at, at + size);
  }
  void end() {
    const std::size_t length = out_.size() - start_ - 8;
    putBigEndian(&out_[start_], static_cast<std::uint32_t>(length));
    appendBigEndian(out_, static_cast<std::uint32_t>(crc32_z(0, &out_[start_ + 4], length + 4)));
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t start_;
};

// The signature, the header of a 16-colour picture of 4 bits a pixel, and the VGA palette.
void beginPalettePng(std::vector<std::uint8_t>& out, int width, int height) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
  std::uint8_t header[13] = {};
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 4;  // bits a pixel
  header[9] = 3;  // a palette picture; compression, filtering and interlace 0
  Chunk ihdr(out, "IHDR");
  ihdr.add(header, sizeof header);
  ihdr.end();
  std::uint8_t palette[16 * 3];
  for (int i = 0; i < 16; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(kVgaPalette[i] >> 16);
    palette[3 * i + 1] = static_cast<std::uint8_t>(kVgaPalette[i] >> 8);
    palette[3 * i + 2] = static_cast<std::uint8_t>(kVgaPalette[i]);
  }
  Chunk plte(out, "PLTE");
  plte.add(palette, sizeof palette);
  plte.end();
}

void endPng(std::vector<std::uint8_t>& out) {
  Chunk(out, "IEND").end();
}

// Why a picture cannot be a PNG; empty when it can.
const char* refusal(const IndexedImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
    return "resmin boyutu geçersiz";
  if (image.width > kLargestSide || image.height > kLargestSide) return "resim çok büyük";
  return "";
}

// One zlib deflate stream, made once and reset for each use; false from each step once zlib
// failed (out of memory: the arguments are always valid).
class Deflate {
 public:
  Deflate() = default;
  Deflate(const Deflate&) = delete;
  Deflate& operator=(const Deflate&) = delete;
  ~Deflate() {
    if (made_) deflateEnd(&stream_);
  }
  // A raw stream (windowBits < 0) or a zlib one, at level with strategy.
  bool begin(int level, int windowBits, int strategy, int memLevel = 9) {
    if (made_ && level == level_ && windowBits == windowBits_ && strategy == strategy_ &&
        memLevel == memLevel_)
      return deflateReset(&stream_) == Z_OK;
    if (made_) deflateEnd(&stream_);
    stream_ = {};
    made_ = deflateInit2(&stream_, level, Z_DEFLATED, windowBits, memLevel, strategy) == Z_OK;
    memLevel_ = memLevel;
    level_ = level;
    windowBits_ = windowBits;
    strategy_ = strategy;
    return made_;
  }
  // zlib's matching set by hand (deflateTune) for the stream begun.
  bool tune(int goodLength, int maxLazy, int niceLength, int maxChain) {
    return deflateTune(&stream_, goodLength, maxLazy, niceLength, maxChain) == Z_OK;
  }
  bool dictionary(const std::uint8_t* bytes, std::size_t size) {
    return size == 0 || deflateSetDictionary(&stream_, bytes, static_cast<uInt>(size)) == Z_OK;
  }
  // All of input compressed into out (replacing what it held), then the stream finished or, for
  // a stream that another continues, ended on a byte boundary (a sync flush).
  bool run(const std::vector<std::uint8_t>& input, bool finish, std::vector<std::uint8_t>& out) {
    if (input.size() > std::numeric_limits<uInt>::max()) return false;
    out.resize(deflateBound(&stream_, input.size()) + 16);  // a sync flush adds 5 bytes
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    const int result = ::deflate(&stream_, finish ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = finish ? result == Z_STREAM_END
                             : result == Z_OK && stream_.avail_in == 0 && stream_.avail_out > 0;
    out.resize(out.size() - stream_.avail_out);
    return done;
  }

 private:
  z_stream stream_{};
  bool made_ = false;
  int level_ = 0, windowBits_ = 0, strategy_ = 0, memLevel_ = 0;
};

// A few threads that share out a list of tasks with the thread that hands it to them: a
// picture's bands are compressed each on its own, and a screen that changed whole has two dozen
// of them. The threads are started with the first list and sleep between lists; with none to be
// had, the caller does every task itself.
class Helpers {
 public:
  Helpers() = default;
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  // The number of workers, the caller (worker 0) included: tasks are given a worker's number,
  // for the worker's own state.
  static constexpr unsigned kWorkers = 4;

  // task(worker, i) for each i below count, on the caller and the threads; returns when all are
  // done.
  void run(std::size_t count, const std::function<void(unsigned, std::size_t)>& task) {
    if (count < kWorkers) {  // less than it takes to wake a thread
      for (std::size_t i = 0; i < count; ++i) task(0, i);
      return;
    }
    start();
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = finished_ = 0;
    if (!threads_.empty()) wake_.notify_all();
    while (next_ < count_) {
      const std::size_t i = next_++;
      lock.unlock();
      task(0, i);
      lock.lock();
      ++finished_;
    }
    done_.wait(lock, [this] { return finished_ == count_; });
    task_ = nullptr;
  }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads = std::min(kWorkers - 1, cores > 1 ? cores - 1 : 0);
    for (unsigned worker = 1; worker <= threads; ++worker) {
      try {
        threads_.emplace_back(&Helpers::work, this, worker);
      } catch (const std::system_error&) {
        break;  // fewer threads, or the caller alone
      }
    }
  }

  void work(unsigned worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || next_ < count_; });
      if (stopping_) return;
      const std::size_t i = next_++;
      const auto* task = task_;
      lock.unlock();
      (*task)(worker, i);
      lock.lock();
      if (++finished_ == count_) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  bool started_ = false, stopping_ = false;
  const std::function<void(unsigned, std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0, next_ = 0, finished_ = 0;  // the tasks, the next one to take, done
};

// Whether two bands' rows are the same: the same rows, or equal ones.
bool sameRows(const std::shared_ptr<const std::vector<std::uint8_t>>& a,
              const std::shared_ptr<const std::vector<std::uint8_t>>& b) {
  return a == b || *a == *b;
}

}  // namespace

// A band's rows as the PNG holds them, with the rows before them it was compressed against, and
// its deflate stream: the same rows after the same rows anywhere in any picture of the series
// give the same bytes (a screen shown again, a box moved down a line).
struct PngSequenceEncoder::DeflatedBand {
  // The rows are shared with the pictures' bands and the other kept bands that were compressed
  // against them, not copied: a run's pictures then touch a third of the memory.
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> dictionary;  // the bands above
  std::shared_ptr<const std::vector<std::uint8_t>> rows;
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;
  bool last = false;  // ends the stream
  uLong adler = 1;
};

// The bands of the last picture of one size: its pixels, and each band's rows as the PNG holds
// them, its deflate stream and the Adler-32 of its rows.
struct PngSequenceEncoder::Bands {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> rows;
  std::vector<std::uint64_t> hashes;  // of each band's rows
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> deflated;
  std::vector<uLong> adler;
};

struct PngSequenceEncoder::Deflater {
  // The bands deflated so far, by a hash of their rows, dictionary and whether they end the
  // stream; emptied when it holds kKeptBands (a few megabytes).
  static constexpr std::size_t kKeptBands = 256;
  std::unordered_multimap<std::uint64_t, DeflatedBand> deflated;
  // A band of the picture at hand that none of the kept ones is, to be compressed.
  struct Pending {
    std::uint64_t hash;
    DeflatedBand band;
    bool ok = false;
  };
  std::vector<Pending> pending;
  std::vector<std::pair<int, std::size_t>> uses;  // (band, its entry in pending)
  // Each worker's stream and output (worker 0 the encoder's caller).
  struct Worker {
    Deflate stream;
    std::vector<std::uint8_t> dictionary;  // the rows above a band, one after the other
    std::vector<std::uint8_t> out;
  };
  Worker workers[Helpers::kWorkers];
  Helpers helpers;  // after workers: its threads use them until they are joined

  using Rows = std::shared_ptr<const std::vector<std::uint8_t>>;
  const DeflatedBand* kept(std::uint64_t hash, const std::vector<Rows>& dictionary,
                           const Rows& rows, bool last) const;
  std::size_t pendingBand(std::uint64_t hash, const std::vector<Rows>& dictionary, const Rows& rows,
                          bool last);
  static bool compress(Worker& worker, DeflatedBand& band) noexcept;
  // Whether band is of these rows after these bands.
  static bool sameBand(const DeflatedBand& band, const std::vector<Rows>& dictionary,
                       const Rows& rows) {
    return sameRows(band.rows, rows) && std::equal(band.dictionary.begin(), band.dictionary.end(),
                                                   dictionary.begin(), dictionary.end(), sameRows);
  }
  std::vector<std::uint8_t> packed;  // a band's rows, two pixels a byte
  std::vector<Rows> dictionary;      // the bands above a band
  std::vector<std::uint8_t> out;     // the PNG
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

// Lines [first, first + lines) as PNG stores them: two pixels a byte, each line led by its
// filter. With up, the first line is unfiltered and each other the difference to the line above
// (the Up filter: a picture's vertical edges and flat areas become runs of zeros), so that the
// rows depend on these lines only; without, every line is unfiltered.
void filterLines(const IndexedImage& image, int first, int lines, bool up,
                 std::vector<std::uint8_t>& packed, std::vector<std::uint8_t>& out) {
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
    if (line == 0 || !up) {
      p[0] = kFilterNone;
      std::memcpy(p + 1, row, packedBytes);
    } else {
      p[0] = kFilterUp;
      subtractRow(row, row - packedBytes, packedBytes, p + 1);
    }
  }
}

// A hash of bytes, from hash.
std::uint64_t hashOf(const std::vector<std::uint8_t>& bytes, std::uint64_t hash) {
  hash ^= bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    hash = (hash ^ load64(&bytes[i])) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29;
  }
  for (; i < bytes.size(); ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
  return hash;
}

int bandCount(const IndexedImage& image) {
  return (image.height + kBandLines - 1) / kBandLines;
}

}  // namespace

// Each band is deflated on its own, with the rows of the bands above as its dictionary, and
// ends on a byte boundary (a sync flush; the last band finishes the stream): its bytes depend on
// its own rows and those above only, and are kept while they are unchanged. The zlib stream is
// then the header, the bands' bytes in order, and the Adler-32 of all rows combined from the
// bands'.
bool PngSequenceEncoder::deflateBands(const IndexedImage& image, Bands& bands) {
  Deflater& z = *deflater_;
  z.pending.clear();  // (left by a picture that ran out of memory)
  z.uses.clear();
  const int count = bandCount(image);
  const bool fresh = bands.pixels.size() != image.pixels.size();
  if (fresh) bands.pixels.assign(image.pixels.size(), 0);
  bands.rows.resize(count);
  bands.hashes.resize(count);
  bands.deflated.resize(count);
  bands.adler.resize(count);
  const std::size_t bandPixels = static_cast<std::size_t>(image.width) * kBandLines;
  int lastChanged = -kDictionaryBands - 1;  // the last band whose rows changed
  for (int b = 0; b < count; ++b) {
    const std::size_t offset = b * bandPixels;
    const std::size_t size = std::min(bandPixels, image.pixels.size() - offset);
    if (fresh || std::memcmp(&bands.pixels[offset], &image.pixels[offset], size) != 0) {
      std::memcpy(&bands.pixels[offset], &image.pixels[offset], size);
      const int first = b * kBandLines;
      auto rows = std::make_shared<std::vector<std::uint8_t>>();
      filterLines(image, first, std::min(image.height, first + kBandLines) - first, true, z.packed,
                  *rows);
      bands.hashes[b] = hashOf(*rows, 0);
      bands.rows[b] = std::move(rows);
      lastChanged = b;
    }
    if (b - lastChanged > kDictionaryBands) continue;  // its rows and those above as they were
    const bool last = b == count - 1;
    std::uint64_t hash = last;
    z.dictionary.clear();
    for (int above = std::max(0, b - kDictionaryBands); above < b; ++above) {
      z.dictionary.push_back(bands.rows[above]);
      hash = (hash ^ bands.hashes[above]) * 0x9E3779B97F4A7C15ULL;
    }
    hash = (hash ^ bands.hashes[b]) * 0x9E3779B97F4A7C15ULL;
    if (const DeflatedBand* kept = z.kept(hash, z.dictionary, bands.rows[b], last)) {
      bands.deflated[b] = kept->deflated;
      bands.adler[b] = kept->adler;
    } else {
      z.uses.emplace_back(b, z.pendingBand(hash, z.dictionary, bands.rows[b], last));
    }
  }
  if (!z.pending.empty()) {
    // The bands are compressed each in a stream of its own, so that the threads make the bytes
    // that one would.
    z.helpers.run(z.pending.size(), [&z](unsigned worker, std::size_t i) {
      Deflater::Pending& pending = z.pending[i];
      pending.ok = Deflater::compress(z.workers[worker], pending.band);
    });
    bool ok = true;
    for (const Deflater::Pending& pending : z.pending) ok = ok && pending.ok;
    if (ok) {
      for (const auto& [b, i] : z.uses) {
        bands.deflated[b] = z.pending[i].band.deflated;
        bands.adler[b] = z.pending[i].band.adler;
      }
      if (z.deflated.size() + z.pending.size() > Deflater::kKeptBands) z.deflated.clear();
      for (Deflater::Pending& pending : z.pending)
        z.deflated.emplace(pending.hash, std::move(pending.band));
    }
    z.pending.clear();
    z.uses.clear();
    if (!ok) return false;
  }
  bands.width = image.width;
  bands.height = image.height;
  return true;
}

// The kept band of these rows after dictionary (the last finishes the stream), found by hash (of
// the rows and the dictionary's bands); nothing when none is.
const PngSequenceEncoder::DeflatedBand* PngSequenceEncoder::Deflater::kept(
    std::uint64_t hash, const std::vector<Rows>& dictionary, const Rows& rows, bool last) const {
  for (auto [at, end] = deflated.equal_range(hash); at != end; ++at) {
    const DeflatedBand& kept = at->second;
    if (kept.last == last && sameBand(kept, dictionary, rows)) return &kept;
  }
  return nullptr;
}

// The entry in the bands to compress for these rows after dictionary: one already there (a
// screen's blank bands), or a new one.
std::size_t PngSequenceEncoder::Deflater::pendingBand(std::uint64_t hash,
                                                      const std::vector<Rows>& dictionary,
                                                      const Rows& rows, bool last) {
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const DeflatedBand& band = pending[i].band;
    if (pending[i].hash == hash && band.last == last && sameBand(band, dictionary, rows)) return i;
  }
  Pending& added = pending.emplace_back();
  added.hash = hash;
  added.band.dictionary = dictionary;
  added.band.rows = rows;
  added.band.last = last;
  return pending.size() - 1;
}

// The band's rows deflated after its dictionary into band.deflated, with their Adler-32; false
// when zlib failed or memory ran out. zlib's matching is set for a dump, where time counts: it
// follows up to 32 earlier places of each string, as its level 5 does, but takes a match of up to
// 258 bytes as it comes and looks one byte further for a longer one up to 32 bytes; a smaller
// hash table than zlib's largest (memory level 8), which is cleared for every band. A whole
// run's 18 pictures are then 103 KB; following 128 places makes 93 KB in twice the compression
// time, zlib's level 5 111 KB, its level 3 130 KB and its level 1 183 KB.
bool PngSequenceEncoder::Deflater::compress(Worker& worker, DeflatedBand& band) noexcept {
  try {
    worker.dictionary.clear();
    for (const Rows& above : band.dictionary)
      worker.dictionary.insert(worker.dictionary.end(), above->begin(), above->end());
    if (!worker.stream.begin(9, -15, Z_DEFAULT_STRATEGY, 8) ||
        !worker.stream.tune(8, 32, 258, 32) ||
        !worker.stream.dictionary(worker.dictionary.data(), worker.dictionary.size()) ||
        !worker.stream.run(*band.rows, band.last, worker.out))
      return false;
    band.deflated = std::make_shared<const std::vector<std::uint8_t>>(worker.out);
  } catch (const std::bad_alloc&) {  // (on a helper thread, where nothing else would catch it)
    return false;
  }
  band.adler = adler32_z(1, band.rows->data(), band.rows->size());
  return true;
}

void PngSequenceEncoder::encode(OutputFile& file, const IndexedImage& image) {
  if (!file.ok()) return;
  if (const char* why = refusal(image); *why) {
    file.abandon(std::string("PNG kodlanamadı (") + why + ")");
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
  std::vector<std::uint8_t>& png = deflater_->out;
  png.clear();
  beginPalettePng(png, image.width, image.height);
  // zlib's header (deflate, a 32 KiB window, no dictionary of its own, the default level) and
  // the Adler-32 of all rows.
  static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9C};
  uLong adler = 1;
  for (std::size_t b = 0; b < bands->adler.size(); ++b)
    adler = adler32_combine(adler, bands->adler[b], static_cast<z_off_t>(bands->rows[b]->size()));
  Chunk data(png, "IDAT");
  data.add(kZlibHeader, sizeof kZlibHeader);
  for (const auto& deflated : bands->deflated) data.add(deflated->data(), deflated->size());
  std::uint8_t trailer[4];
  putBigEndian(trailer, static_cast<std::uint32_t>(adler));
  data.add(trailer, sizeof trailer);
  data.end();
  endPng(png);
  file.write(png.data(), png.size());
}

// The whole picture as one stream at zlib's level 9, its rows unfiltered. (Filters help a
// picture of many shades; on these, of a few colours two pixels a byte, each of PNG's filters and
// the filter chosen row by row give more bytes than none, the Up filter a sixth more on a chart.
// zlib's strategy for filtered data makes a chart 0.2% smaller, a text screen 2% larger: not
// worth a second try in the time.)
bool encodePng(const IndexedImage& image, std::vector<std::uint8_t>& out) {
  if (*refusal(image)) return false;
  std::vector<std::uint8_t> packed, rows, best;
  Deflate stream;
  filterLines(image, 0, image.height, false, packed, rows);
  if (!stream.begin(9, 15, Z_DEFAULT_STRATEGY) || !stream.run(rows, true, best)) return false;
  beginPalettePng(out, image.width, image.height);
  Chunk data(out, "IDAT");
  data.add(best.data(), best.size());
  data.end();
  endPng(out);
  return true;
}

void encodePng(OutputFile& file, const IndexedImage& image) {
  if (!file.ok()) return;
  if (const char* why = refusal(image); *why) {
    file.abandon(std::string("PNG kodlanamadı (") + why + ")");
    return;
  }
  std::vector<std::uint8_t> png;
  if (!encodePng(image, png)) {
    file.abandon("PNG kodlanamadı (zlib)");
    return;
  }
  file.write(png.data(), png.size());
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
