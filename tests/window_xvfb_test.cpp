// The window host on a real X server (Xvfb): whole runs driven by key events pushed into SDL's
// queue, with the window's pixels compared to the headless host's snapshots of the same run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/app.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "cli/cli.h"
#include "hosts/headless.h"
#include "hosts/window.h"
#include "platform/cp857.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "run_binary.h"
#include "vga/vga.h"
#include "windows/windows.h"
#include "xvfb_server.h"

// Xlib last: its macros (None, Status, Bool ...) would rename what the headers above declare.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The SDL events a keyboard sends for a key of the keyboard buffer.
SDL_Event eventFor(const Key& key) {
  SDL_Event e{};
  auto press = [&](SDL_Scancode code, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE) {
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  };
  if (key.extended()) {
    static const std::pair<std::uint8_t, SDL_Scancode> kExtended[] = {
        {scan::F1, SDL_SCANCODE_F1},       {scan::F2, SDL_SCANCODE_F2},
        {scan::F3, SDL_SCANCODE_F3},       {scan::F4, SDL_SCANCODE_F4},
        {scan::F5, SDL_SCANCODE_F5},       {scan::F6, SDL_SCANCODE_F6},
        {scan::F7, SDL_SCANCODE_F7},       {scan::F8, SDL_SCANCODE_F8},
        {scan::F9, SDL_SCANCODE_F9},       {scan::F10, SDL_SCANCODE_F10},
        {scan::F11, SDL_SCANCODE_F11},     {scan::F12, SDL_SCANCODE_F12},
        {scan::Home, SDL_SCANCODE_HOME},   {scan::End, SDL_SCANCODE_END},
        {scan::PgUp, SDL_SCANCODE_PAGEUP}, {scan::PgDn, SDL_SCANCODE_PAGEDOWN},
        {scan::Up, SDL_SCANCODE_UP},       {scan::Down, SDL_SCANCODE_DOWN},
        {scan::Left, SDL_SCANCODE_LEFT},   {scan::Right, SDL_SCANCODE_RIGHT},
        {scan::Ins, SDL_SCANCODE_INSERT},  {scan::Del, SDL_SCANCODE_DELETE}};
    for (const auto& [scanCode, code] : kExtended) {
      if (scanCode == key.scanCode) return press(code);
    }
    ADD_FAILURE() << "no SDL key for " << key;
    return e;
  }
  switch (key.character) {
    case 13: return press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    case 27: return press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    case 9: return press(SDL_SCANCODE_TAB, SDLK_TAB);
    case 8: return press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    default: break;
  }
  if (key.character >= 1 && key.character <= 26) {
    return press(static_cast<SDL_Scancode>(SDL_SCANCODE_A + key.character - 1),
                 SDLK_a + key.character - 1, KMOD_LCTRL);
  }
  e.type = SDL_TEXTINPUT;
  std::string utf8;
  appendUtf8(utf8, cp857ToUnicode(key.character));
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8.c_str());
  return e;
}

// The window host typing a key script: at each key read it takes a screenshot (where the
// headless host takes its snapshot) and pushes the script's next key into SDL's queue.
class ScriptedWindow : public WindowHost {
 public:
  ScriptedWindow(std::vector<Key> script, int scale = 1)
      : WindowHost(scale, false), script_(std::move(script)) {}

  std::optional<Key> readKey(Pc& pc, bool wait) override {
    if (next_ >= script_.size()) throw ProgramEnd{3};  // as the headless host ends a script
    shots.push_back(steadyShot(pc));
    SDL_Event event = eventFor(script_[next_++]);
    SDL_PushEvent(&event);
    return WindowHost::readKey(pc, wait);
  }
  void end(std::optional<int> exitCode, const Pc& pc) override {
    if (exitCode) shots.push_back(steadyShot(pc));
    WindowHost::end(exitCode, pc);
  }

  // A frame in the blink phase the headless snapshots show: cursor and blinking text on.
  RgbaImage steadyShot(const Pc& pc) {
    const std::uint64_t cycle = 32 * kRefreshMicros;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::uint64_t now = nowMicros(), into = now % cycle;
      if (into >= 6 * kRefreshMicros) waitUntil(now - into + cycle + kRefreshMicros / 2);
      present(pc);
      if (shownPhase().cursorOn && shownPhase().textOn) return screenshot();
    }
    ADD_FAILURE() << "no frame with the cursor on";
    return {};
  }

  std::vector<RgbaImage> shots;

 private:
  std::vector<Key> script_;
  std::size_t next_ = 0;
};

std::optional<RgbaImage> readPng(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return std::nullopt;
  return image;
}

int jsonNumber(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\": ");
  return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + name.size() + 4);
}

// The picture a window shot shows, taken back to the emulated display's pixels: the first
// window pixel of each picture pixel.
RgbaImage pictureOf(const RgbaImage& shot, int width, int height) {
  const Rect p = pictureRect(screenRect(shot.width, shot.height), width, height);
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int wx = p.x + (x * p.width + width - 1) / width,
                wy = p.y + (y * p.height + height - 1) / height;
      std::memcpy(&picture.rgba[(static_cast<std::size_t>(y) * width + x) * 4],
                  &shot.rgba[(static_cast<std::size_t>(wy) * shot.width + wx) * 4], 4);
    }
  }
  return picture;
}

// Each window shot shows the headless snapshot of the same moment inside its picture, and the
// snapshot's border colour around it. A mismatch leaves NNNN-ACTUAL.png beside the snapshot.
void expectSameAsSnapshots(const std::vector<RgbaImage>& shots, const std::filesystem::path& dump) {
  for (std::size_t i = 0; i < shots.size(); ++i) {
    char base[32];
    std::snprintf(base, sizeof base, "%04d", static_cast<int>(i + 1));
    const auto snapshot = readPng(dump / (std::string(base) + ".png"));
    ASSERT_TRUE(snapshot) << "no headless snapshot " << base << " in " << dump;
    writePng(dump / (std::string("window-") + base + ".png"), shots[i]);
    const RgbaImage picture = pictureOf(shots[i], snapshot->width, snapshot->height);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (picture.rgbAt(x, y) == snapshot->rgbAt(x, y)) continue;
        writePng(dump / (std::string(base) + "-ACTUAL.png"), picture);
        FAIL() << "snapshot " << base << " differs first at " << x << "," << y << ": window "
               << std::hex << picture.rgbAt(x, y) << ", headless " << snapshot->rgbAt(x, y) << " ("
               << dump << ")";
      }
    }
    const int border = jsonNumber(readWholeFile(dump / (std::string(base) + ".json")), "border");
    const Rect screen = screenRect(shots[i].width, shots[i].height);
    ASSERT_GE(border, 0) << base;
    EXPECT_EQ(shots[i].rgbAt(screen.x + 2, screen.y + 2), kVgaPalette[border])
        << "border of " << base;
  }
}

class RealWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new XvfbServer;
    if (!server_->start(why_)) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    running_ = true;
  }
  static void TearDownTestSuite() {
    server_->stop();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!running_) GTEST_SKIP() << why_;
  }

  // The run of the command line's emulation options, in the window with the keys typed and
  // by the headless binary with its dumps.
  void compareRun(const std::string& name, const std::vector<std::string>& options,
                  const std::string& keys) {
    const auto dump = freshFolder("window-" + name);
    std::vector<std::string> headless = options;
    headless.insert(headless.end(), {"--keys", keys, "--dump", dump.string()});
    const BinaryResult run = runZamancark(headless);
    ASSERT_NE(run.status, -1) << run.err;

    ScriptedWindow window(parseKeyScript(keys));
    const RunOutcome outcome = RunProgramOnce(parseCommandLine(options, {1995, 6, 15}).pc, window);
    EXPECT_EQ(outcome.exitCode, run.status) << name;
    EXPECT_EQ(window.shots.size(), countSnapshots(dump)) << name;
    expectSameAsSnapshots(window.shots, dump);
  }

  static std::size_t countSnapshots(const std::filesystem::path& dump) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dump)) {
      if (entry.path().extension() == ".json") ++n;
    }
    return n;
  }

  static inline XvfbServer* server_ = nullptr;
  static inline bool running_ = false;
  static inline std::string why_;
};

TEST_F(RealWindow, RefusalScreenLooksAsTheHeadlessSnapshot) {
  compareRun("refusal", {"--adapter", "ega", "--date", "1995-06-15"}, "");
}

TEST_F(RealWindow, WholeRunLooksAsTheHeadlessSnapshots) {
  // Birth date, this month, the three charts, the exit screen.
  compareRun("whole-run", {"--date", "1995-06-15"},
             "05/03/1970{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}{Enter}");
}

TEST_F(RealWindow, WrongEntryHelpAndEditingKeys) {
  compareRun("editing", {"--date", "1995-06-15"},
             "31/02/1970{Enter}?{Enter}{Enter}12/1{Left}{Left}{Ins}9{Home}{Del}{End}{Backspace}"
             "{Esc}{Enter}");
}

// A graphics frame and a text frame with blinking text and the insert cursor, made directly on
// the emulated PC, under both hosts.
void GraphicsThenText(Pc& pc) {
  biosSetMode(pc, 0x12);
  biosSetBorder(pc, 4);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      pc.frameBuffer.writablePixels()[y * kScreenWidth + x] =
          static_cast<std::uint8_t>(((x / 40) + (y / 30) + (x ^ y)) % 16);
    }
  }
  displayUpdated(pc);
  keyReadBlocking(pc);
  biosSetMode(pc, 3);
  biosSetBorder(pc, 1);
  const std::string text = "Doğum Tarihiniz: ÇĞİÖŞÜ çğıöşü ─┼═╬█▓"_cp;
  for (std::size_t i = 0; i < text.size(); ++i) {
    pc.textMemory[(5 * kTextCols + 2 + i) * 2] = static_cast<std::uint8_t>(text[i]);
    pc.textMemory[(5 * kTextCols + 2 + i) * 2 + 1] =
        static_cast<std::uint8_t>(i < 16 ? 0x9E : 0x1F);
  }
  biosSetCursorPosition(pc, 5, 20);
  biosSetCursorShape(pc, 5, 7);
  displayUpdated(pc);
  keyReadBlocking(pc);
}

TEST_F(RealWindow, GraphicsAndTextFramesLookAsTheHeadlessSnapshots) {
  const auto dump = freshFolder("window-frames");
  {
    HeadlessHost headless(parseKeyScript("ab"), dump);
    Pc pc(PcConfig{}, headless);
    GraphicsThenText(pc);
    headless.end(0, pc);
  }
  ScriptedWindow window(parseKeyScript("ab"));
  Pc pc(PcConfig{}, window);
  GraphicsThenText(pc);
  window.end(0, pc);
  ASSERT_EQ(window.shots.size(), 3u);
  expectSameAsSnapshots(window.shots, dump);
}

// What the X server shows in the window (not the surface the host draws into), as RGBA.
RgbaImage serverShot(SDL_Window* window) {
  RgbaImage shot;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return shot;
  Display* display = info.info.x11.display;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return shot;
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, attributes.width,
                            attributes.height, AllPlanes, ZPixmap);
  if (!image) return shot;
  auto channel = [](unsigned long pixel, unsigned long mask) {
    return static_cast<std::uint8_t>((pixel & mask) >> __builtin_ctzl(mask));
  };
  shot.width = attributes.width;
  shot.height = attributes.height;
  shot.rgba.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* to = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      to[0] = channel(pixel, image->red_mask);
      to[1] = channel(pixel, image->green_mask);
      to[2] = channel(pixel, image->blue_mask);
      to[3] = 0xFF;
    }
  }
  XDestroyImage(image);
  return shot;
}

void expectServerShows(WindowHost& window, const std::string& when) {
  const RgbaImage drawn = window.screenshot(), shown = serverShot(window.window());
  ASSERT_EQ(shown.width, drawn.width) << when;
  ASSERT_EQ(shown.height, drawn.height) << when;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      ASSERT_EQ(shown.rgbAt(x, y), drawn.rgbAt(x, y))
          << when << ": the window shows another colour first at " << x << "," << y;
    }
  }
}

// The blink of the cursor and a typed character change a few rows of the window, which the
// host sends on its own; the X server shows each such frame as the surface holds it.
TEST_F(RealWindow, ServerShowsEachBlinkAndTypedCharacterAsDrawn) {
  for (const int scale : {1, 2}) {
    WindowHost window(scale, false);
    Pc pc(PcConfig{}, window);
    const std::string text = "Doğum Tarihiniz: gg/aa/yyyy"_cp;
    for (std::size_t i = 0; i < text.size(); ++i) {
      pc.textMemory[(12 * kTextCols + 20 + i) * 2] = static_cast<std::uint8_t>(text[i]);
      pc.textMemory[(12 * kTextCols + 20 + i) * 2 + 1] = 0x1E;
    }
    biosSetCursorPosition(pc, 12, 37);
    displayUpdated(pc);
    const std::string at = "scale " + std::to_string(scale);
    // Two blinks each way, refresh by refresh as the host draws them.
    for (int changes = 0; changes < 4;) {
      const bool on = window.shownPhase().cursorOn;
      window.waitUntil(window.nowMicros() + kRefreshMicros);
      if (window.shownPhase().cursorOn == on) continue;
      ++changes;
      expectServerShows(window, at + (on ? ", cursor off" : ", cursor on"));
    }
    for (const char typed : {'0', '7'}) {
      const int column = 37 + (typed == '7');
      pc.textMemory[(12 * kTextCols + column) * 2] = static_cast<std::uint8_t>(typed);
      biosSetCursorPosition(pc, 12, column + 1);
      displayUpdated(pc);
      expectServerShows(window, at + ", typed " + typed);
    }
    window.end(0, pc);
  }
}

TEST_F(RealWindow, ResizingKeepsFourByThreeAndAltEnterGoesFullScreen) {
  ScriptedWindow window({}, 1);
  Pc pc(PcConfig{}, window);
  biosSetBorder(pc, 2);
  int width = 0, height = 0;
  SDL_GetWindowSize(window.window(), &width, &height);
  EXPECT_EQ(width, kBaseWindowWidth);
  EXPECT_EQ(height, kBaseWindowHeight);

  SDL_SetWindowSize(window.window(), 1000, 900);  // taller: the height leads
  window.waitUntil(window.nowMicros() + 200000);
  SDL_GetWindowSize(window.window(), &width, &height);
  EXPECT_EQ(width * 3, height * 4) << width << "x" << height;
  window.present(pc);
  const RgbaImage resized = window.screenshot();
  writePng(freshFolder("window-resized") / "resized.png", resized);
  EXPECT_EQ(resized.width * 3, resized.height * 4);
  const Rect p = pictureRect(screenRect(resized.width, resized.height), 720, 400);
  EXPECT_EQ(resized.rgbAt(p.x - 1, p.y), kVgaPalette[2]);
  EXPECT_EQ(resized.rgbAt(p.x, p.y), kVgaPalette[0]);

  SDL_Event altEnter{};
  altEnter.type = SDL_KEYDOWN;
  altEnter.key.keysym.scancode = SDL_SCANCODE_RETURN;
  altEnter.key.keysym.sym = SDLK_RETURN;
  altEnter.key.keysym.mod = KMOD_LALT;
  // Without a window manager the X window itself keeps its size, so only SDL's side of full
  // screen can be seen here: the flag and the output the frame is composed for.
  SDL_PushEvent(&altEnter);
  window.waitUntil(window.nowMicros() + 300000);
  EXPECT_TRUE(SDL_GetWindowFlags(window.window()) & SDL_WINDOW_FULLSCREEN);
  window.present(pc);
  const RgbaImage full = window.screenshot();
  EXPECT_EQ(full.width, kServerWidth);
  EXPECT_EQ(full.height, kServerHeight);

  SDL_PushEvent(&altEnter);
  window.waitUntil(window.nowMicros() + 300000);
  EXPECT_FALSE(SDL_GetWindowFlags(window.window()) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(RealWindow, FullscreenOptionStartsFullScreen) {
  WindowHost window(1, true);
  EXPECT_TRUE(SDL_GetWindowFlags(window.window()) & SDL_WINDOW_FULLSCREEN);
}

// A scale too large for the screen gives way to the largest that fits, said in one line and
// nothing more on stderr; a scale that fits is kept without a word.
TEST_F(RealWindow, ScaleThatDoesNotFitTheScreenGivesWayToTheLargestThatFits) {
  XvfbServer small;
  std::string why;
  ASSERT_TRUE(small.start(why, 1280, 1024)) << why;
  struct Case {
    const XvfbServer* server;
    int asked, scale;
    std::string line;
  } cases[] = {
      {&small, 16, 1,
       "zamancark: --scale 16 ekrana sığmıyor (1280×1024), pencere --scale 1 ile açıldı\n"},
      {&small, 3, 1,
       "zamancark: --scale 3 ekrana sığmıyor (1280×1024), pencere --scale 1 ile açıldı\n"},
      {&small, 1, 1, ""},
      {server_, 3, 2,
       "zamancark: --scale 3 ekrana sığmıyor (1600×1200), pencere --scale 2 ile açıldı\n"},
      {server_, 2, 2, ""},
  };
  for (const Case& c : cases) {
    setenv("DISPLAY", c.server->display().c_str(), 1);
    testing::internal::CaptureStderr();
    int width = 0, height = 0, surfaceWidth = 0, surfaceHeight = 0;
    {
      WindowHost window(c.asked, false);
      SDL_GetWindowSize(window.window(), &width, &height);
      if (const SDL_Surface* surface = SDL_GetWindowSurface(window.window())) {
        surfaceWidth = surface->w;
        surfaceHeight = surface->h;
      }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string what = "--scale " + std::to_string(c.asked) + " on " + c.server->display();
    EXPECT_EQ(width, kBaseWindowWidth * c.scale) << what;
    EXPECT_EQ(height, kBaseWindowHeight * c.scale) << what;
    EXPECT_EQ(surfaceWidth, width) << what;
    EXPECT_EQ(surfaceHeight, height) << what;
    EXPECT_EQ(err, c.line) << what;
  }
  setenv("DISPLAY", server_->display().c_str(), 1);
}

TEST_F(RealWindow, TitleBarShowsTheLockStates) {
  ScriptedWindow window({}, 1);
  Pc pc(PcConfig{}, window);
  setKeyboardFlags(pc, kNumLock | kCapsLock);
  window.present(pc);
  EXPECT_STREQ(SDL_GetWindowTitle(window.window()), "ZAMANÇARK — NUM CAPS");
  setKeyboardFlags(pc, 0);
  window.waitUntil(window.nowMicros() + 50000);  // a wait shows the change too
  EXPECT_STREQ(SDL_GetWindowTitle(window.window()), "ZAMANÇARK");
}

// --- The program in a window, ended from outside ---

// The program run with --window on a display, stderr kept in a file, the environment as this
// process has it with changes ("NAME=value" sets, "NAME" removes).
class WindowProgram {
 public:
  WindowProgram(const std::string& display, const std::vector<std::string>& changes)
      : errPath_(freshFolder("window-program-" + std::to_string(++runs_)) / "stderr") {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    auto set = [&](const std::string& change) {
      const std::string name = change.substr(0, change.find('='));
      std::erase_if(environment, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
      if (change.find('=') != std::string::npos) environment.push_back(change);
    };
    set("DISPLAY=" + display);
    for (const std::string& change : changes) set(change);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (std::string& e : environment) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
          !freopen(errPath_.c_str(), "w", stderr)) {
        _exit(127);
      }
      execle(ZAMANCARK_BINARY, ZAMANCARK_BINARY, "--window", "--date", "1995-06-15",
             static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
  }
  ~WindowProgram() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(errPath_.parent_path());
  }
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;

  // The program's top-level window (by its _NET_WM_PID) once it shows a picture, by which time
  // the host has opened its sound too; seen through the test's own connection to the display.
  // 0 if that did not come within ten seconds.
  Window waitForWindow(Display* x) {
    const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (const Window w = windowOfPid(x, pidAtom); w && showsPicture(x, w)) return w;
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        return 0;
      }
      usleep(20000);
    }
    return 0;
  }

  // How the program ended, within five seconds: "exit N", "signal N" or "still running".
  std::string waitForEnd() {
    for (int attempt = 0; attempt < 250 && !ended_; ++attempt) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
      if (!ended_) usleep(20000);
    }
    if (!ended_) return "still running";
    if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
    return "signal " + std::to_string(WTERMSIG(status_));
  }

  pid_t pid() const { return pid_; }
  std::string err() const { return readWholeFile(errPath_); }

 private:
  static bool showsPicture(Display* x, Window w) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, w, &attributes) || attributes.map_state != IsViewable) {
      return false;
    }
    XImage* image = XGetImage(x, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool drawn = false;
    for (int y = 0; y < image->height && !drawn; y += 4) {
      for (int px = 0; px < image->width && !drawn; px += 4) drawn = XGetPixel(image, px, y) != 0;
    }
    XDestroyImage(image);
    return drawn;
  }

  Window windowOfPid(Display* x, Atom pidAtom) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &items, &left, &data) == Success &&
          data && items == 1 && format == 32 &&
          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid_) {
        found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  static inline int runs_ = 0;
  std::filesystem::path errPath_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A connection of the test's own to the display, closed at the end of the scope.
struct TestConnection {
  explicit TestConnection(const std::string& display) : x(XOpenDisplay(display.c_str())) {}
  ~TestConnection() {
    if (x) XCloseDisplay(x);
  }
  Display* x;
};

// The environments a user may start the program in, where the libraries under the window used
// to print; each ended by a signal. The program says nothing on stderr in any of them and ends
// with 128 + the signal, as in a terminal.
TEST_F(RealWindow, EndsBySignalWith128PlusTheSignalAndNothingOnStderr) {
  const auto someoneElses = freshFolder("runtime-not-ours");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(someoneElses.c_str(), 65534, 65534), 0);
  }
  const auto aFile = freshFolder("runtime-file") / "file";
  std::ofstream(aFile) << "x";
  const std::string notOurs = geteuid() == 0 ? someoneElses.string() : "/";
  struct Case {
    const char* what;
    int signal;
    std::vector<std::string> environment;
  } cases[] = {
      {"SIGTERM", SIGTERM, {}},
      {"SIGINT", SIGINT, {}},
      {"SIGHUP", SIGHUP, {}},
      {"SIGQUIT", SIGQUIT, {}},
      {"SIGUSR1", SIGUSR1, {}},
      {"SIGUSR2", SIGUSR2, {}},
      {"SIGALRM", SIGALRM, {}},
      {"SIGPIPE", SIGPIPE, {}},
      {"SIGXCPU", SIGXCPU, {}},
      {"SIGVTALRM", SIGVTALRM, {}},
      {"SIGPROF", SIGPROF, {}},
      {"SIGRTMIN", SIGRTMIN, {}},
      {"SIGRTMAX", SIGRTMAX, {}},
      {"no sound card", SIGTERM, {"ALSA_CARD=zamancark-no-such-card"}},
      {"no runtime folder", SIGTERM, {"XDG_RUNTIME_DIR"}},
      {"a missing runtime folder", SIGTERM, {"XDG_RUNTIME_DIR=" + someoneElses.string() + "-gone"}},
      {"a file as runtime folder", SIGTERM, {"XDG_RUNTIME_DIR=" + aFile.string()}},
      {"someone else's runtime folder", SIGTERM, {"XDG_RUNTIME_DIR=" + notOurs}},
  };
  TestConnection connection(server_->display());
  ASSERT_TRUE(connection.x);
  for (Case& c : cases) {
    c.environment.push_back("SDL_AUDIODRIVER");  // SDL chooses, as for a user
    c.environment.push_back("SDL_VIDEODRIVER");
    WindowProgram program(server_->display(), c.environment);
    ASSERT_NE(program.waitForWindow(connection.x), 0u) << c.what << ": " << program.err();
    kill(program.pid(), c.signal);
    EXPECT_EQ(program.waitForEnd(), "exit " + std::to_string(128 + c.signal)) << c.what;
    EXPECT_EQ(program.err(), "") << c.what;
  }
  std::filesystem::remove_all(someoneElses);
  std::filesystem::remove_all(aFile.parent_path());
}

// Closing the window ends the run at once with 0: a window manager asks the program to close it,
// `xdotool windowclose` destroys it under the program.
TEST_F(RealWindow, ClosedWindowEndsTheRunAtOnceWithNothingOnStderr) {
  TestConnection connection(server_->display());
  ASSERT_TRUE(connection.x);
  Display* x = connection.x;
  const auto askToClose = [x](Window w) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &close);  // to the window's own client
  };
  const auto destroy = [x](Window w) { XDestroyWindow(x, w); };
  const std::pair<const char*, std::function<void(Window)>> cases[] = {
      {"window manager's close", askToClose}, {"window destroyed", destroy}};
  for (const auto& [what, closeIt] : cases) {
    WindowProgram program(server_->display(), {});
    const Window w = program.waitForWindow(x);
    ASSERT_NE(w, 0u) << what << ": " << program.err();
    closeIt(w);
    XSync(x, False);
    EXPECT_EQ(program.waitForEnd(), "exit 0") << what;
    EXPECT_EQ(program.err(), "") << what;
  }
}

// The X server going away ends the run with one line of the program's own and 1.
TEST_F(RealWindow, LostDisplayEndsTheRunWithOneLine) {
  XvfbServer own;
  std::string why;
  ASSERT_TRUE(own.start(why)) << why;
  WindowProgram program(own.display(), {});
  {
    TestConnection connection(own.display());
    ASSERT_TRUE(connection.x);
    ASSERT_NE(program.waitForWindow(connection.x), 0u) << program.err();
  }
  own.stop();
  EXPECT_EQ(program.waitForEnd(), "exit 1");
  const std::string err = program.err();
  EXPECT_EQ(lineCount(err), 1u) << err;
  EXPECT_EQ(err, "zamancark: ekran bağlantısı koptu (" + own.display() + ")\n");
}

// An X error about anything but the window gone ends the run with 1 and one line naming it.
TEST_F(RealWindow, XErrorEndsTheRunWithOneLine) {
  WindowHost window(1, false);
  Pc pc(PcConfig{}, window);
  window.present(pc);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window.window(), &info));
  Display* x = info.info.x11.display;
  XMapWindow(x, 0x7ffffff);  // no such window: BadWindow, about something that is not ours
  XSync(x, False);
  testing::internal::CaptureStderr();
  std::optional<int> status;
  try {
    window.present(pc);
  } catch (const ProgramEnd& end) {
    status = end.exitCode;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(lineCount(err), 1u) << err;
  EXPECT_EQ(err.rfind("zamancark: X sunucusu bir isteği reddetti: BadWindow", 0), 0u) << err;
}

}  // namespace
