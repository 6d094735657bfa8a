// The terminal host in real terminal emulators (xterm with sixel, mlterm, kitty) on an X server
// of its own: the first chart as the terminal shows it, read back from a screenshot and compared
// with the headless host's picture of the same keys, the border colour around it before and
// after a resize, and the cursor's style as the run found it. In the terminals that draw the
// chart in symbols (rxvt-unicode, st), the chart the keypad's editing keys, Delete and Insert
// lead to is compared with the chart of the date typed plainly. A terminal that is not
// installed, or cannot open a window here, is skipped with the reason.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/render.h"
#include "xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::optional<Rgb> readPng(const fs::path& file) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&reader, file.c_str())) return std::nullopt;
  reader.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, bytes.data(), 0, nullptr)) return std::nullopt;
  Rgb image{static_cast<int>(reader.width), static_cast<int>(reader.height), {}};
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    image.pixels.push_back(std::uint32_t(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
  }
  return image;
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
  }
  return true;  // sixel colours are whole percents: AA comes back as AB
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The headless host's picture of the first chart of these keys.
std::optional<Rgb> headlessChart(const fs::path& scratch) {
  const fs::path dump = scratch / "dump";
  run(std::string(ZAMANCARK_BINARY) +
      " --date 1995-03-07 --keys '05/03/1970{Enter}{Enter}' --dump " + dump.string() +
      " >/dev/null 2>&1");
  std::optional<fs::path> last;
  for (const auto& entry : fs::directory_iterator(dump)) {
    if (entry.path().extension() == ".png" && (!last || entry.path() > *last)) last = entry.path();
  }
  return last ? readPng(*last) : std::nullopt;
}

// Where the picture lies in the screenshot: the offset at which a sample of its pixels match.
std::optional<std::pair<int, int>> findPicture(const Rgb& shot, const Rgb& picture) {
  std::vector<std::pair<int, int>> sample;
  for (int y = 5; y < picture.height; y += 37) {
    for (int x = 3; x < picture.width; x += 29) sample.push_back({x, y});
  }
  for (int oy = 0; oy + picture.height <= shot.height; ++oy) {
    for (int ox = 0; ox + picture.width <= shot.width; ++ox) {
      bool all = true;
      for (const auto& [x, y] : sample) {
        if (!near(shot.at(ox + x, oy + y), picture.at(x, y))) {
          all = false;
          break;
        }
      }
      if (all) return std::pair{ox, oy};
    }
  }
  return std::nullopt;
}

// Empty when the screenshot shows the picture exactly and only black around it; else what is
// wrong.
std::string pictureDifference(const Rgb& shot, const Rgb& picture) {
  const std::optional<std::pair<int, int>> at = findPicture(shot, picture);
  if (!at) return "the picture is not in the screenshot";
  const auto [ox, oy] = *at;
  int wrong = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x)
      wrong += !near(shot.at(ox + x, oy + y), picture.at(x, y));
  }
  if (wrong > 0) return std::to_string(wrong) + " pixels of the picture differ";
  // Above the picture and beside it: below it, the lock states follow on the next row.
  int around = 0;
  for (int y = 0; y < oy + picture.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= ox && x < ox + picture.width && y >= oy && y < oy + picture.height;
      around += !inside && shot.at(x, y) != 0;
    }
  }
  return around == 0 ? "" : std::to_string(around) + " pixels around the picture are not black";
}

struct Emulator {
  const char* name;
  const char* program;  // to look for on PATH
  std::string command;  // {cols}x{rows} and the script to run follow
  const char* windowClass;
  bool steadyCursorAtStart;  // the cursor's style before the run is a steady block
  // How the birth date and the two Enters are typed (xdotool's arguments): by default the
  // digits and Return.
  std::vector<std::string> date = {"type --delay 40 05/03/1970"};
  const char* enter = "key Return";
};

class TerminalEmulator {
 public:
  TerminalEmulator(const Emulator& e, const std::string& display, const fs::path& scratch)
      : display_(display), scratch_(scratch) {
    // The run, then the cursor's style asked of the terminal (DECRQSS), written to a file.
    std::ofstream(scratch / "after.py") << R"(import os, select, sys, termios, time, tty
fd = os.open('/dev/tty', os.O_RDWR); old = termios.tcgetattr(fd); tty.setraw(fd)
os.write(fd, b'\x1bP$q q\x1b\\\x1b[c'); data = b''; end = time.time() + 3
while time.time() < end and not data.endswith(b'c'):
    if select.select([fd], [], [], 0.2)[0]: data += os.read(fd, 100)
termios.tcsetattr(fd, termios.TCSANOW, old); open(sys.argv[1], 'wb').write(data)
)";
    const std::string ask = "python3 " + (scratch / "after.py").string() + " ";
    std::ofstream(scratch / "run.sh") << ask << (scratch / "found").string() << "\n"
                                      << ZAMANCARK_BINARY << " --terminal --date 1995-03-07\n"
                                      << ask << (scratch / "cursor").string() << "\n";
    const std::string command = "DISPLAY=" + display + " " + e.command + " sh " +
                                (scratch / "run.sh").string() + " >/dev/null 2>&1 & echo $!";
    FILE* started = popen(command.c_str(), "r");
    if (started && std::fscanf(started, "%d", &pid_) != 1) pid_ = -1;
    if (started) pclose(started);
    window_ = xdotoolOutput("search --sync --class " + std::string(e.windowClass));
  }
  ~TerminalEmulator() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  bool started() const { return pid_ > 0 && !window_.empty(); }

  void type(const std::string& xdotoolArguments) const {
    xdotool("mousemove --window " + window_ + " 20 20");
    xdotool(xdotoolArguments);
  }
  void resize(int width, int height) const {
    xdotool("windowsize " + window_ + " " + std::to_string(width) + " " + std::to_string(height));
  }
  std::optional<Rgb> screenshot(const std::string& name) const {
    const fs::path file = scratch_ / (name + ".png");
    fs::remove(file);
    // import can wait for ever on a window that stops answering (kitty on a loaded machine):
    // a shot that takes too long is no shot, and the caller tries again.
    run("DISPLAY=" + display_ + " timeout 10 import -window " + window_ + " " + file.string() +
        " >/dev/null 2>&1");
    return readPng(file);
  }
  // The cursor's style the terminal reported before ("found") or after ("cursor") the run, ""
  // when it did not answer.
  std::string cursorStyle(const char* when) const {
    for (int wait = 0; wait < 100 && !fs::exists(scratch_ / when); ++wait) {
      std::this_thread::sleep_for(100ms);
    }
    std::ifstream in(scratch_ / when);
    const std::string answer((std::istreambuf_iterator<char>(in)), {});
    const std::size_t at = answer.find("1$r");
    return at == std::string::npos ? "" : answer.substr(at + 3, answer.find(" q", at) - at - 3);
  }

 private:
  void xdotool(const std::string& arguments) const {
    run("DISPLAY=" + display_ + " timeout 20 xdotool " + arguments + " >/dev/null 2>&1");
  }
  std::string xdotoolOutput(const std::string& arguments) const {
    const std::string command =
        "DISPLAY=" + display_ + " timeout 20 xdotool " + arguments + " 2>/dev/null | tail -1";
    FILE* out = popen(command.c_str(), "r");
    char line[64] = {};
    if (out && !std::fgets(line, sizeof line, out)) line[0] = 0;
    if (out) pclose(out);
    std::string id = line;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }

  std::string display_;
  fs::path scratch_;
  pid_t pid_ = -1;
  std::string window_;
};

const std::string kXtermFont = "-fa 'DejaVu Sans Mono' -fs 10 -bg black -fg grey";

TEST(TerminalEmulators, FirstChartPixelExactWithTheBorderAroundItAndTheCursorGivenBack) {
  const Emulator emulators[] = {
      {"xterm with sixel", "xterm", "xterm -ti vt340 -geometry 110x40 " + kXtermFont + " -e",
       "xterm", true},
      {"mlterm", "mlterm", "mlterm --sbmod=none -g 110x40 -bg black -e", "mlterm", false},
      {"kitty", "kitty",
       "kitty --config NONE -o remember_window_size=no -o initial_window_width=900 -o "
       "initial_window_height=700 -o background=black -e",
       "kitty", false},
      // kitty's keyboard protocol sends the keypad's keys as codes of their own: the date
      // mended with the keypad's Home and End, then entered with the keypad's Enter.
      {"kitty, the keypad",
       "kitty",
       "kitty --config NONE -o remember_window_size=no -o initial_window_width=900 -o "
       "initial_window_height=700 -o background=black -e",
       "kitty",
       false,
       {"type --delay 40 15/03/197", "key KP_Home", "type 0", "key KP_End", "type 0"},
       "key KP_Enter"},
  };
  for (const Emulator& e : emulators) {
    SCOPED_TRACE(e.name);
    if (findProgram(e.program).empty() || findProgram("xdotool").empty() ||
        findProgram("import").empty()) {
      std::printf("skipped %s: %s, xdotool or import (imagemagick) is not installed\n", e.name,
                  e.program);
      continue;
    }
    XvfbServer server;
    std::string why;
    if (!server.start(why)) GTEST_SKIP() << why;
    const fs::path scratch =
        fs::temp_directory_path() / ("zc-emulator-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::optional<Rgb> chart = headlessChart(scratch);
    ASSERT_TRUE(chart);
    TerminalEmulator terminal(e, server.display(), scratch);
    if (!terminal.started()) {
      std::printf("skipped %s: it did not open a window on Xvfb here\n", e.name);
      server.stop();
      continue;
    }
    std::this_thread::sleep_for(3s);
    for (const std::string& keys : e.date) terminal.type(keys);
    terminal.type(e.enter);
    std::this_thread::sleep_for(1500ms);
    terminal.type(e.enter);
    std::string difference = "no screenshot";
    for (int attempt = 0; attempt < 20 && !difference.empty(); ++attempt) {
      std::this_thread::sleep_for(500ms);
      if (const std::optional<Rgb> shot = terminal.screenshot("chart")) {
        difference = pictureDifference(*shot, *chart);
      }
    }
    if (difference == "no screenshot") {
      // The emulator ran but its window could not be captured here (kitty's GL window under
      // Xvfb on a loaded machine): say so, as for an emulator that does not start.
      std::printf("skipped %s: its window could not be captured on Xvfb here\n", e.name);
      server.stop();
      continue;
    }
    EXPECT_EQ(difference, "") << "before a resize; screenshots in " << scratch;
    const std::optional<Rgb> before = terminal.screenshot("before");
    ASSERT_TRUE(before);
    terminal.resize(before->width * 3 / 5, before->height * 3 / 5);
    std::this_thread::sleep_for(1s);
    terminal.resize(before->width, before->height);
    difference = "no screenshot";
    for (int attempt = 0; attempt < 20 && !difference.empty(); ++attempt) {
      std::this_thread::sleep_for(500ms);
      if (const std::optional<Rgb> shot = terminal.screenshot("after")) {
        difference = pictureDifference(*shot, *chart);
      }
    }
    EXPECT_EQ(difference, "") << "after a resize; screenshots in " << scratch;
    terminal.type("key Escape");
    std::this_thread::sleep_for(1500ms);
    terminal.type("key Escape");
    std::this_thread::sleep_for(2500ms);
    terminal.type("key Return");
    const std::string found = terminal.cursorStyle("found"), after = terminal.cursorStyle("cursor");
    if (e.steadyCursorAtStart) {
      EXPECT_EQ(found, "2") << "xterm's cursor is a steady block";
    }
    EXPECT_EQ(after, found) << "the cursor's style was not given back";
    server.stop();
    if (!HasFailure()) fs::remove_all(scratch);
  }
}

// The chart of a run in a terminal that shows it in symbols, once two screenshots in a row
// agree; empty when the terminal did not start or could not be captured. start: the screen
// before the first key.
struct SymbolRun {
  std::optional<Rgb> start, chart;
  std::string skipped;
};

SymbolRun runInSymbols(const Emulator& e, const std::vector<std::string>& keys,
                       const fs::path& scratch) {
  SymbolRun result;
  XvfbServer server;
  if (!server.start(result.skipped)) return result;
  TerminalEmulator terminal(e, server.display(), scratch);
  if (!terminal.started()) {
    result.skipped = "it did not open a window on Xvfb here";
    return result;
  }
  std::this_thread::sleep_for(3s);
  result.start = terminal.screenshot("start");
  for (const std::string& k : keys) terminal.type(k);
  terminal.type("key Return");
  std::this_thread::sleep_for(1500ms);
  terminal.type("key Return");
  std::optional<Rgb> previous;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::this_thread::sleep_for(500ms);
    std::optional<Rgb> shot = terminal.screenshot("chart");
    if (shot && previous && shot->pixels == previous->pixels) {
      result.chart = std::move(shot);
      break;
    }
    previous = std::move(shot);
  }
  if (!result.chart) result.skipped = "its window could not be captured on Xvfb here";
  server.stop();
  return result;
}

// In keypad-transmit mode rxvt-unicode sends the keypad's editing keys as the codes of the
// digits' positions (KP_Home is Esc O w); st sends Delete and Insert as editing keys only there.
// "115/03/197", KP_Home, KP_Delete, Delete, Insert, "0", Insert, KP_End, "0" is 05/03/1970.
TEST(TerminalEmulators, KeypadEditingKeysDeleteAndInsertEditTheDateInSymbolTerminals) {
  const Emulator emulators[] = {
      {"rxvt-unicode", "urxvt", "urxvt -geometry 110x40 -bg black -fg grey -e", "URxvt", false},
      {"st", "st", "st -g 110x40 -e", "st-256color", false},
  };
  const std::vector<std::string> plain = {"type --delay 40 05/03/1970"};
  const std::vector<std::string> edited = {"type --delay 40 115/03/197",
                                           "key KP_Home",
                                           "key KP_Delete",
                                           "key Delete",
                                           "key Insert",
                                           "type 0",
                                           "key Insert",
                                           "key KP_End",
                                           "type 0"};
  for (const Emulator& e : emulators) {
    SCOPED_TRACE(e.name);
    if (findProgram(e.program).empty() || findProgram("xdotool").empty() ||
        findProgram("import").empty() || findProgram("Xvfb").empty()) {
      std::printf("skipped %s: %s, Xvfb, xdotool or import (imagemagick) is not installed\n",
                  e.name, e.program);
      continue;
    }
    const fs::path scratch = fs::temp_directory_path() / ("zc-keypad-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const SymbolRun reference = runInSymbols(e, plain, scratch);
    if (!reference.chart) {
      std::printf("skipped %s: %s\n", e.name, reference.skipped.c_str());
      continue;
    }
    ASSERT_TRUE(reference.start);
    ASSERT_NE(reference.start->pixels, reference.chart->pixels) << "no chart after the date";
    const SymbolRun run = runInSymbols(e, edited, scratch);
    ASSERT_TRUE(run.chart) << run.skipped;
    EXPECT_TRUE(run.chart->pixels == reference.chart->pixels)
        << "the keypad's keys did not give the chart of 05/03/1970";
    if (!HasFailure()) fs::remove_all(scratch);
  }
}

}  // namespace
