// The terminal host's cell writer against ncurses: the same frames (a title screen opening
// with its explode animations, then a date typed into the field) sent into a pipe by each, with
// the bytes written and the CPU time spent. The ncurses run prints both ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "hosts/terminal.h"
#include "platform/cp857.h"
#include "platform/platform.h"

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

void show(const Frame& frame) {
  pc().textMemory = frame.text;
  pc().bios.cursorRow = frame.cursorRow;
  pc().bios.cursorCol = frame.cursorCol;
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
  double cpuNanosPerSequence = 0;
  double bytesPerSequence = 0;
};
Measured theWriter;

void BM_CellWriter(benchmark::State& state) {
  pcReset(PcConfig{}, nullptr);
  Pipe pipe;
  std::string out;
  double cpu = 0;
  std::size_t sequences = 0;
  for (auto _ : state) {
    const double start = threadCpuNanos();
    TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks);
    for (const Frame& frame : theFrames()) {
      show(frame);
      out.clear();
      display.render(pc(), {80, 25}, out);
      if (::write(pipe.write, out.data(), out.size()) < 0) std::abort();
      pipe.drain();
    }
    cpu += threadCpuNanos() - start;
    ++sequences;
  }
  theWriter = {cpu / sequences, static_cast<double>(pipe.bytes) / sequences};
  state.counters["bytes"] = theWriter.bytesPerSequence;
  state.counters["frames"] = static_cast<double>(theFrames().size());
}
BENCHMARK(BM_CellWriter);

short pairFor(std::uint8_t attribute) {
  return static_cast<short>(1 + (attribute & 0x7F));
}

void BM_Ncurses(benchmark::State& state) {
  pcReset(PcConfig{}, nullptr);
  Pipe pipe;
  std::setlocale(LC_ALL, "C.UTF-8");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  FILE* out = fdopen(dup(pipe.write), "w");
  FILE* in = fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm-256color", out, in);
  start_color();
  for (int attribute = 0; attribute < 128; ++attribute) {
    init_pair(pairFor(static_cast<std::uint8_t>(attribute)), ansiColour(attribute & 0x0F),
              ansiColour((attribute >> 4) & 0x07));
  }
  double cpu = 0;
  std::size_t sequences = 0;
  pipe.drain();
  pipe.bytes = 0;
  for (auto _ : state) {
    const double start = threadCpuNanos();
    clearok(curscr, TRUE);  // each sequence starts from an unknown screen, as the writer's does
    for (const Frame& frame : theFrames()) {
      for (int row = 0; row < kTextRows; ++row) {
        for (int col = 0; col < kTextCols; ++col) {
          const std::uint8_t* cell = &frame.text[(row * kTextCols + col) * 2];
          const wchar_t shown[2] = {static_cast<wchar_t>(cp857DisplayChar(cell[0])), 0};
          cchar_t c;
          setcchar(&c, shown, cell[1] & 0x80 ? A_BLINK : A_NORMAL, pairFor(cell[1]), nullptr);
          mvadd_wch(row, col, &c);
        }
      }
      move(frame.cursorRow, frame.cursorCol);
      refresh();
      pipe.drain();
    }
    cpu += threadCpuNanos() - start;
    ++sequences;
  }
  const Measured ncurses{cpu / sequences, static_cast<double>(pipe.bytes) / sequences};
  endwin();
  delscreen(screen);
  fclose(out);
  fclose(in);
  state.counters["bytes"] = ncurses.bytesPerSequence;
  state.counters["bytes_writer_per_ncurses"] =
      theWriter.bytesPerSequence / ncurses.bytesPerSequence;
  state.counters["cpu_writer_per_ncurses"] =
      theWriter.cpuNanosPerSequence / ncurses.cpuNanosPerSequence;
}
BENCHMARK(BM_Ncurses);

}  // namespace
