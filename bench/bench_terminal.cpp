// The terminal host's cell writer against ncurses, and its image encoders against a copy of the
// frame. The writer and ncurses send the same frames (a title screen opening with its explode
// animations, then a date typed into the field) into a pipe for the same terminal, each given
// what its terminfo entry offers (xterm-256color with erasing in the background colour and
// repeats, tmux-256color without), each benchmark running both in the same loop and printing
// the ratios of bytes and CPU time. ncurses is fed as ncurses
// programs draw: runs of one attribute with mvaddnwstr, then refresh; once redrawing every row,
// once drawing only the runs that changed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/machine.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "hosts/terminal.h"
#include "platform/cp857.h"
#include "platform/null_host.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "vga/vga.h"

namespace {

struct Frame {
  std::array<std::uint8_t, kTextBytes> text;
  std::uint8_t cursorRow, cursorCol;
};

void fill(std::array<std::uint8_t, kTextBytes>& text, int top, int left, int bottom, int right,
          std::uint8_t attribute, std::string_view pattern) {
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      std::uint8_t* cell = &text[(row * kTextCols + col) * 2];
      cell[0] = static_cast<std::uint8_t>(pattern[(row * 7 + col) % pattern.size()]);
      cell[1] = attribute;
    }
  }
}

// A window growing from its centre to its full size, one frame a step, as an explode shows it.
void explode(std::vector<Frame>& frames, Frame frame, int top, int left, int bottom, int right,
             std::uint8_t attribute, std::string_view pattern) {
  const int steps = std::max((right - left) / 2, (bottom - top) / 2);
  for (int step = 1; step <= steps; ++step) {
    const int midRow = (top + bottom) / 2, midCol = (left + right) / 2;
    const int halfRows = (bottom - top) * step / (2 * steps);
    const int halfCols = (right - left) * step / (2 * steps);
    fill(frame.text, midRow - halfRows, midCol - halfCols, midRow + halfRows, midCol + halfCols,
         attribute, pattern);
    frames.push_back(frame);
  }
}

std::vector<Frame> titleAndTyping() {
  std::vector<Frame> frames;
  Frame frame{};
  fill(frame.text, 0, 0, 24, 79, 0x07, " ");
  frame.cursorRow = 11;
  frame.cursorCol = 19;
  frames.push_back(frame);
  explode(frames, frame, 0, 0, 24, 79, 0x1E, "ZAMANÇARK    "_cp);
  frame = frames.back();
  explode(frames, frame, 8, 10, 12, 41, 0x4F, " ");
  frame = frames.back();
  explode(frames, frame, 7, 45, 12, 75, 0x3F, "Doğum tarihinizi yazınız. "_cp);
  frame = frames.back();
  const std::string_view date = "15/03/1985";
  for (std::size_t i = 0; i < date.size(); ++i) {
    frame.text[(10 * kTextCols + 19 + static_cast<int>(i)) * 2] =
        static_cast<std::uint8_t>(date[i]);
    frame.cursorCol = static_cast<std::uint8_t>(20 + i);
    frames.push_back(frame);
  }
  return frames;
}

const std::vector<Frame>& theFrames() {
  static const std::vector<Frame> frames = titleAndTyping();
  return frames;
}

void show(Pc& pc, const Frame& frame) {
  pc.textMemory = frame.text;
  pc.bios.cursorRow = frame.cursorRow;
  pc.bios.cursorCol = frame.cursorCol;
}

// A pipe that both writers fill and that is read empty after every frame.
struct Pipe {
  int read = -1, write = -1;
  std::size_t bytes = 0;
  Pipe() {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    read = ends[0];
    write = ends[1];
    fcntl(read, F_SETFL, O_NONBLOCK);
    fcntl(write, F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    close(read);
    close(write);
  }
  void drain() {
    char buffer[65536];
    for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;)
      bytes += static_cast<std::size_t>(n);
  }
};

double threadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

struct Measured {
  double cpuNanos = 0;
  std::size_t bytes = 0;
};

// One sequence of the frames through the cell writer, from an unknown screen.
void writerSequence(Pc& pc, Pipe& pipe, const char* term, Measured& m) {
  std::string out;
  const double start = threadCpuNanos();
  TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks, false, true,
                          BlockSymbols::Quadrants, terminfoAbilities(term));
  for (const Frame& frame : theFrames()) {
    show(pc, frame);
    out.clear();
    display.render(pc, {80, 25}, out);
    if (::write(pipe.write, out.data(), out.size()) < 0) std::abort();
    pipe.drain();
  }
  m.cpuNanos += threadCpuNanos() - start;
  m.bytes += pipe.bytes;
  pipe.bytes = 0;
}

short pairFor(std::uint8_t attribute) {
  return static_cast<short>(1 + (attribute & 0x7F));
}

// ncurses on a screen of its own that writes into the pipe.
class Ncurses {
 public:
  Ncurses(Pipe& pipe, const char* term) {
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    out_ = fdopen(dup(pipe.write), "w");
    in_ = fopen("/dev/null", "r");
    screen_ = newterm(term, out_, in_);
    start_color();
    for (int attribute = 0; attribute < 128; ++attribute) {
      init_pair(pairFor(static_cast<std::uint8_t>(attribute)), ansiColour(attribute & 0x0F),
                ansiColour((attribute >> 4) & 0x07));
    }
  }
  ~Ncurses() {
    endwin();
    delscreen(screen_);
    fclose(out_);
    fclose(in_);
  }

  // One sequence of the frames: every row (or, onlyChanged, the cells that differ from the
  // frame before) in runs of one attribute, then one refresh.
  void sequence(Pipe& pipe, bool onlyChanged, Measured& m) {
    const double start = threadCpuNanos();
    clearok(curscr, TRUE);  // each sequence starts from an unknown screen, as the writer's does
    const Frame* before = nullptr;
    for (const Frame& frame : theFrames()) {
      for (int row = 0; row < kTextRows; ++row) drawRow(frame, onlyChanged ? before : nullptr, row);
      move(frame.cursorRow, frame.cursorCol);
      refresh();
      pipe.drain();
      before = &frame;
    }
    m.cpuNanos += threadCpuNanos() - start;
    m.bytes += pipe.bytes;
    pipe.bytes = 0;
  }

 private:
  static bool same(const Frame* a, const Frame& b, int at) {
    return a && a->text[at] == b.text[at] && a->text[at + 1] == b.text[at + 1];
  }

  static void drawRow(const Frame& frame, const Frame* before, int row) {
    wchar_t run[kTextCols + 1];
    for (int col = 0; col < kTextCols;) {
      const int at = (row * kTextCols + col) * 2;
      if (same(before, frame, at)) {
        ++col;
        continue;
      }
      const std::uint8_t attribute = frame.text[at + 1];
      const int first = col;
      int length = 0;
      for (; col < kTextCols; ++col) {
        const int here = (row * kTextCols + col) * 2;
        if (frame.text[here + 1] != attribute || same(before, frame, here)) break;
        run[length++] = static_cast<wchar_t>(cp857DisplayChar(frame.text[here]));
      }
      run[length] = 0;
      attr_set(attribute & 0x80 ? A_BLINK : A_NORMAL, pairFor(attribute), nullptr);
      mvaddnwstr(row, first, run, length);
    }
  }

  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
};

// term: the terminal both draw for.
void writerAgainstNcurses(benchmark::State& state, bool onlyChanged,
                          const char* term = "xterm-256color") {
  NullHost none;
  const auto pc = std::make_unique<Pc>(PcConfig{}, none);  // the frame is large
  Pipe pipe;
  Ncurses ncurses(pipe, term);
  pipe.drain();
  pipe.bytes = 0;
  Measured writer, peer;
  for (auto _ : state) {
    writerSequence(*pc, pipe, term, writer);
    ncurses.sequence(pipe, onlyChanged, peer);
  }
  state.counters["writer_bytes"] = static_cast<double>(writer.bytes) / state.iterations();
  state.counters["ncurses_bytes"] = static_cast<double>(peer.bytes) / state.iterations();
  state.counters["bytes_ratio"] =
      static_cast<double>(writer.bytes) / static_cast<double>(peer.bytes);
  state.counters["cpu_ratio"] = writer.cpuNanos / peer.cpuNanos;
}

void BM_WriterVsNcursesEveryRow(benchmark::State& state) {
  writerAgainstNcurses(state, false);
}
BENCHMARK(BM_WriterVsNcursesEveryRow)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_WriterVsNcursesChangedCells(benchmark::State& state) {
  writerAgainstNcurses(state, true);
}
BENCHMARK(BM_WriterVsNcursesChangedCells)->Repetitions(5)->ReportAggregatesOnly(true);

// tmux's entry has neither bce nor ech nor rep: both writers only move and write.
void BM_WriterVsNcursesChangedCellsInTmux(benchmark::State& state) {
  writerAgainstNcurses(state, true, "tmux-256color");
}
BENCHMARK(BM_WriterVsNcursesChangedCellsInTmux)->Repetitions(5)->ReportAggregatesOnly(true);

// --- The image encoders, one chart frame each, against a copy of the frame's pixels ---

// Draws the emotional chart of March 1995 on a fresh machine and returns its picture.
IndexedImage drawChartScreen(Machine& m) {
  GSCREEN(m.graphics(), 1);
  GCOLOR(m.graphics(), 14, 0);
  GFONT(m.graphics(), 1);
  PrepareChartSequence(m.sequence, "05/03/1970", 1995, 3);
  SampleCycle(m.sequence, kEmotionalPeriod);
  SelectChart(m.chart(), ChartStep::Emotional);
  DrawChart(m.chart(), "05/03/1970");
  return renderDisplayIndexed(m.pc);
}

template <typename Encode>
void encoderAgainstCopy(benchmark::State& state, Encode encode) {
  NullHost none;
  const auto machine = std::make_unique<Machine>(PcConfig{}, none);  // the frame is large
  const IndexedImage frame = drawChartScreen(*machine);
  std::vector<std::uint8_t> copy(frame.pixels.size());
  using Clock = std::chrono::steady_clock;
  Clock::duration copying{}, encoding{};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::memcpy(copy.data(), frame.pixels.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const auto copied = Clock::now();
    bytes = encode(frame, machine->pc);
    encoding += Clock::now() - copied;
    copying += copied - start;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_pixel"] = static_cast<double>(bytes) / frame.pixels.size();
  state.counters["time_ratio_to_copy"] =
      static_cast<double>(encoding.count()) / static_cast<double>(copying.count());
}

void BM_EncodeSixel(benchmark::State& state) {
  encoderAgainstCopy(state, [](const IndexedImage& f, const Pc&) { return encodeSixel(f).size(); });
}
BENCHMARK(BM_EncodeSixel)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EncodeKittyPng(benchmark::State& state) {
  encoderAgainstCopy(state,
                     [](const IndexedImage& f, const Pc&) { return encodeKitty(f, 1).size(); });
}
BENCHMARK(BM_EncodeKittyPng)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EncodeIterm(benchmark::State& state) {
  encoderAgainstCopy(state, [](const IndexedImage& f, const Pc&) { return encodeIterm(f).size(); });
}
BENCHMARK(BM_EncodeIterm)->Repetitions(5)->ReportAggregatesOnly(true);

// Blocks: the whole terminal output of the chart screen drawn as block symbols in 80 × 24.
void BM_EncodeBlocks(benchmark::State& state) {
  encoderAgainstCopy(state, [](const IndexedImage&, const Pc& pc) {
    TerminalDisplay display(ColourLevel::TrueColour, GraphicsProtocol::Blocks);
    std::string out;
    display.render(pc, {80, 24}, out);
    return out.size();
  });
}
BENCHMARK(BM_EncodeBlocks)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
