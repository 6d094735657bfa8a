// The PNGs' bytes beside the smallest that zlib makes of the same pixels, searched as a PNG
// optimiser searches (optipng -o7: zlib's level 9, memory levels 8 and 9, its four strategies,
// each of the five filters on every row and the filter chosen row by row): the snapshots of a
// whole headless run's dump, and the three charts of a month as --png writes them. The time
// counters are each encoder's time for one picture against the search's.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/machine.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "hosts/headless.h"
#include "platform/null_host.h"
#include "platform/render.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A 16-colour picture of the VGA palette read back from a PNG (each colour to its index).
IndexedImage readPicture(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  IndexedImage out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const std::uint32_t colour = rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
    out.pixels.push_back(static_cast<std::uint8_t>(
        std::find(kVgaPalette.begin(), kVgaPalette.end(), colour) - kVgaPalette.begin()));
  }
  return out;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The picture's rows, two pixels a byte, each led by filter (0–4; 5 chooses per row the
// filter whose bytes, taken as signed, sum smallest).
Bytes filtered(const IndexedImage& image, int filter) {
  const std::size_t rowBytes = (static_cast<std::size_t>(image.width) + 1) / 2;
  Bytes out, above(rowBytes, 0), row(rowBytes), line(rowBytes), best;
  for (int y = 0; y < image.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < image.width; ++x)
      row[x / 2] |=
          static_cast<std::uint8_t>((image.pixels[y * image.width + x] & 15) << (x % 2 ? 0 : 4));
    long bestSum = -1;
    int bestFilter = 0;
    for (int f = filter == 5 ? 0 : filter; f <= (filter == 5 ? 4 : filter); ++f) {
      long sum = 0;
      for (std::size_t x = 0; x < rowBytes; ++x) {
        const int a = x ? row[x - 1] : 0, b = above[x], c = x ? above[x - 1] : 0;
        const int predicted = f == 1   ? a
                              : f == 2 ? b
                              : f == 3 ? (a + b) / 2
                              : f == 4 ? paeth(a, b, c)
                                       : 0;
        line[x] = static_cast<std::uint8_t>(row[x] - predicted);
        sum += line[x] < 128 ? line[x] : 256 - line[x];
      }
      if (bestSum < 0 || sum < bestSum) {
        bestSum = sum;
        bestFilter = f;
        best = line;
      }
    }
    out.push_back(static_cast<std::uint8_t>(bestFilter));
    out.insert(out.end(), best.begin(), best.end());
    above = row;
  }
  return out;
}

std::size_t zlibSize(const Bytes& rows, int memLevel, int strategy) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15, memLevel, strategy);
  Bytes out(deflateBound(&stream, rows.size()));
  stream.next_in = const_cast<Bytef*>(rows.data());
  stream.avail_in = static_cast<uInt>(rows.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  const std::size_t size = out.size() - stream.avail_out;
  deflateEnd(&stream);
  return size;
}

// The smallest PNG of the searched settings: the same chunks as ours around the best stream.
std::size_t searchedSize(const IndexedImage& image) {
  std::size_t best = SIZE_MAX;
  for (int filter = 0; filter <= 5; ++filter) {
    const Bytes rows = filtered(image, filter);
    for (int memLevel : {8, 9}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE})
        best = std::min(best, zlibSize(rows, memLevel, strategy));
    }
  }
  constexpr std::size_t kSignatureAndChunks = 8 + (12 + 13) + (12 + 48) + 12 + 12;
  return best + kSignatureAndChunks;
}

using Clock = std::chrono::steady_clock;
double millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The PNGs of a whole headless run (the birth date, three charts, the exit) dumped into `dump`,
// emptied first, in their order.
std::vector<fs::path> dumpedRunPngs(benchmark::State& state, const fs::path& dump) {
  fs::remove_all(dump);
  PcConfig config;
  config.year = 1995;
  config.month = 3;
  config.day = 7;
  HeadlessHost host(parseKeyScript("05/03/1970{Enter}{Enter}abc{Esc}x"), dump);
  if (RunProgramOnce(config, host).exitCode.value_or(-1) != 0)
    state.SkipWithError("the run failed");
  std::vector<fs::path> pngs;
  for (const auto& entry : fs::directory_iterator(dump))
    if (entry.path().extension() == ".png") pngs.push_back(entry.path());
  std::sort(pngs.begin(), pngs.end());
  return pngs;
}

void BM_DumpPngsAgainstSearch(benchmark::State& state) {
  const fs::path dump =
      fs::temp_directory_path() / ("zamancark-bench-png-" + std::to_string(getpid()));
  std::size_t ours = 0, searched = 0, firstOurs = 0, firstSearched = 0, pictures = 0;
  for (auto _ : state) {
    const std::vector<fs::path> pngs = dumpedRunPngs(state, dump);
    ours = searched = pictures = 0;
    for (const fs::path& png : pngs) {
      const std::size_t size = fs::file_size(png), best = searchedSize(readPicture(png));
      if (pictures++ == 0) {
        firstOurs = size;
        firstSearched = best;
      }
      ours += size;
      searched += best;
    }
  }
  fs::remove_all(dump);
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["first_bytes"] = static_cast<double>(firstOurs);
  state.counters["first_searched"] = static_cast<double>(firstSearched);
  state.counters["first_ratio"] = static_cast<double>(firstOurs) / firstSearched;
  state.counters["all_bytes"] = static_cast<double>(ours);
  state.counters["all_searched"] = static_cast<double>(searched);
  state.counters["all_ratio"] = static_cast<double>(ours) / searched;
}
BENCHMARK(BM_DumpPngsAgainstSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// The dump's encoder alone on a whole run's pictures, in the run's order, into files that are
// never made (a folder's file is created only when it is committed): what the encoding costs a
// run, apart from the files. "bytes" is the 18 PNGs together.
void BM_DumpSequenceEncoding(benchmark::State& state) {
  const fs::path dump =
      fs::temp_directory_path() / ("zamancark-bench-seq-" + std::to_string(getpid()));
  std::vector<IndexedImage> pictures;
  for (const fs::path& png : dumpedRunPngs(state, dump)) pictures.push_back(readPicture(png));
  fs::remove_all(dump);
  fs::create_directories(dump);
  std::string error;
  const OutputFolder folder = OutputFolder::make(dump, error);
  for (auto _ : state) {
    PngSequenceEncoder encoder;
    for (const IndexedImage& picture : pictures) {
      OutputFile file(folder, "x.png");
      encoder.encode(file, picture);
      if (!file.ok()) state.SkipWithError("a picture was not encoded");
    }
  }
  // Once more into files, for their sizes.
  std::size_t bytes = 0;
  PngSequenceEncoder encoder;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string name = std::to_string(i) + ".png";
    OutputFile file(folder, name);
    encoder.encode(file, pictures[i]);
    if (!file.commit().ok()) state.SkipWithError("a picture was not written");
    bytes += fs::file_size(dump / name);
  }
  fs::remove_all(dump);
  state.counters["pictures"] = static_cast<double>(pictures.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DumpSequenceEncoding)->Unit(benchmark::kMillisecond);

void BM_ChartPngsAgainstSearch(benchmark::State& state) {
  NullHost none;
  const auto machine = std::make_unique<Machine>(PcConfig{}, none);  // the frame is large
  Machine& m = *machine;
  PrepareChartSequence(m.sequence, "05/03/1970", 1995, 3);
  GSCREEN(m.graphics(), 1);
  GCOLOR(m.graphics(), 14, 0);
  GFONT(m.graphics(), 1);
  std::vector<IndexedImage> charts;
  for (ChartStep step : {ChartStep::Emotional, ChartStep::Intellectual, ChartStep::Physical}) {
    SampleCycle(m.sequence, ChartPeriod(step));
    SelectChart(m.chart(), step);
    DrawChart(m.chart(), "05/03/1970");
    charts.push_back(renderDisplayIndexed(m.pc));
  }
  std::size_t ours = 0, searched = 0;
  Clock::duration encoding{}, searching{};
  for (auto _ : state) {
    ours = searched = 0;
    for (const IndexedImage& chart : charts) {
      Bytes png;
      const auto start = Clock::now();
      if (!encodePng(chart, png)) state.SkipWithError("no PNG");
      const auto encoded = Clock::now();
      searched += searchedSize(chart);
      searching += Clock::now() - encoded;
      encoding += encoded - start;
      ours += png.size();
    }
  }
  const double count = static_cast<double>(state.iterations() * charts.size());
  state.counters["bytes"] = static_cast<double>(ours) / charts.size();
  state.counters["searched"] = static_cast<double>(searched) / charts.size();
  state.counters["ratio"] = static_cast<double>(ours) / searched;
  state.counters["encode_ms"] = millis(encoding) / count;
  state.counters["search_ms"] = millis(searching) / count;
}
BENCHMARK(BM_ChartPngsAgainstSearch)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
