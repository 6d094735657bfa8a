#include "hosts/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <utility>

#include "hosts/host_calls.h"
#include "hosts/real_time.h"
#include "hosts/window_system.h"
#include "platform/cp857.h"
#include "platform/platform.h"

namespace {

constexpr double kBorderColumns = 1;  // overscan left and right, in characters
constexpr double kBorderLines = 8;    // overscan above and below, in picture lines
constexpr double kWholeScaleShare =
    0.75;                                // a whole-number scale must fill this much of the best fit
constexpr double kEdgeSeconds = 250e-6;  // a speaker edge takes this long
constexpr double kFadeSeconds = 2e-3;
constexpr float kToneAmplitude = 0.3f;
constexpr std::uint64_t kAudioKeptOpenMicros = 1000000;

// Writes each pixel as one word: the frame is filled every time the window is drawn.
void fillPixels(std::uint8_t* p, int count, std::uint32_t rgb) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(rgb >> 16),
                                 static_cast<std::uint8_t>(rgb >> 8),
                                 static_cast<std::uint8_t>(rgb), 0xFF};
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  for (int i = 0; i < count; ++i, p += 4) std::memcpy(p, &word, sizeof word);
}

std::uint8_t* pixelAt(RgbaImage& image, int x, int y) {
  return &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

// One window row across the screen: black, border, black.
void composeScreenRow(RgbaImage& frame, int y, const Rect& screen, std::uint32_t border) {
  std::uint8_t* row = pixelAt(frame, 0, y);
  fillPixels(row, frame.width, 0);
  if (y >= screen.y && y < screen.y + screen.height) {
    fillPixels(row + static_cast<std::size_t>(screen.x) * 4, screen.width, border);
  }
}

std::optional<Key> functionKeyAt(SDL_Scancode code) {
  if (code < SDL_SCANCODE_F1 || code > SDL_SCANCODE_F12) return std::nullopt;
  return functionKey(code - SDL_SCANCODE_F1 + 1);
}

std::optional<Key> navigationKey(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_HOME: return extendedKey(scan::Home);
    case SDL_SCANCODE_END: return extendedKey(scan::End);
    case SDL_SCANCODE_PAGEUP: return extendedKey(scan::PgUp);
    case SDL_SCANCODE_PAGEDOWN: return extendedKey(scan::PgDn);
    case SDL_SCANCODE_UP: return extendedKey(scan::Up);
    case SDL_SCANCODE_DOWN: return extendedKey(scan::Down);
    case SDL_SCANCODE_LEFT: return extendedKey(scan::Left);
    case SDL_SCANCODE_RIGHT: return extendedKey(scan::Right);
    case SDL_SCANCODE_INSERT: return extendedKey(scan::Ins);
    case SDL_SCANCODE_DELETE: return extendedKey(scan::Del);
    default: return std::nullopt;
  }
}

std::optional<KeypadKey> keypadKeyOf(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_KP_0: return KeypadKey::Digit0;
    case SDL_SCANCODE_KP_PERIOD: return KeypadKey::Decimal;
    case SDL_SCANCODE_KP_DIVIDE: return KeypadKey::Divide;
    case SDL_SCANCODE_KP_MULTIPLY: return KeypadKey::Multiply;
    case SDL_SCANCODE_KP_MINUS: return KeypadKey::Minus;
    case SDL_SCANCODE_KP_PLUS: return KeypadKey::Plus;
    default: break;
  }
  if (code < SDL_SCANCODE_KP_1 || code > SDL_SCANCODE_KP_9) return std::nullopt;
  return static_cast<KeypadKey>(static_cast<int>(KeypadKey::Digit1) + (code - SDL_SCANCODE_KP_1));
}

// The key's place on the keyboard as the letter or digit printed there on a US layout, as the
// PC's scan codes go.
char32_t letterOrDigitAt(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return U'a' + (code - SDL_SCANCODE_A);
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return U'1' + (code - SDL_SCANCODE_1);
  if (code == SDL_SCANCODE_0) return U'0';
  return 0;
}

// What the keypad types on the host's own layout (the decimal key gives "," on some).
bool isKeypadText(std::string_view text) {
  return text.size() == 1 &&
         std::string_view("0123456789.,/*-+").find(text[0]) != std::string_view::npos;
}

// Alt is held (the left one, not as part of AltGr): a PC types no character then.
bool altHeld() {
  const SDL_Keymod mod = SDL_GetModState();
  return (mod & KMOD_LALT) && !(mod & KMOD_CTRL);
}

// A change this small (a cell's lines: the cursor's blink, a typed character) goes to the
// window through the display's connection, and the host does not wait for the server's reply:
// an idle cursor's blink then costs one wake-up, the timer's. A larger one goes through SDL's
// shared memory, which copies nothing but waits for the reply.
bool fewRows(int rows, int windowHeight) {
  return rows * 16 <= windowHeight;
}

bool phaseEqual(const BlinkPhase& a, const BlinkPhase& b) {
  return a.cursorOn == b.cursorOn && a.textOn == b.textOn;
}

// Without a display SDL falls back to drawing nowhere; such a window counts only when asked for
// by name (tests do).
bool drawsNowhereUnasked() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool nowhere =
      driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  return nowhere && !(asked && std::strstr(asked, driver));
}

std::runtime_error noWindow(const char* what) {
  return std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

// The scale the window opens at, and the line that says when it is not the one asked: a window
// larger than the screen is never seen whole, and each of its frames costs its size in memory
// and time. Where the screen's area cannot be had, the scale asked stands.
std::pair<int, std::string> scaleForScreen(int asked) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {std::max(asked, 1), {}};
  const int scale = fittingScale(asked, usable.w, usable.h);
  if (asked <= 0 || scale == asked) return {scale, {}};
  return {scale, "zamancark: --scale " + std::to_string(asked) + " ekrana sığmıyor (" +
                     std::to_string(usable.w) + "×" + std::to_string(usable.h) +
                     "), pencere --scale " + std::to_string(scale) + " ile açıldı"};
}

}  // namespace

Rect screenRect(int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return {};
  int width = windowWidth, height = windowWidth * 3 / 4;
  if (windowWidth * 3 > windowHeight * 4) {
    height = windowHeight;
    width = windowHeight * 4 / 3;
  }
  return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

Rect pictureRect(const Rect& screen, int pictureWidth, int pictureHeight) {
  if (screen.width <= 0 || screen.height <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {};
  // At scale s (window pixels per picture pixel across) the picture is s·w by s·w·3/4; with its
  // border it needs a character more on each side and eight of its lines above and below.
  const double w = pictureWidth, h = pictureHeight;
  const double across = screen.width / (w * (kTextCols + 2 * kBorderColumns) / kTextCols);
  const double down = screen.height / (w * 0.75 * (h + 2 * kBorderLines) / h);
  const double fit = std::min(across, down);
  const double whole = std::floor(fit);
  const double scale = whole >= 1 && whole >= kWholeScaleShare * fit ? whole : fit;
  const int width = static_cast<int>(std::lround(w * scale));
  const int height = static_cast<int>(std::lround(width * 0.75));
  return {screen.x + (screen.width - width) / 2, screen.y + (screen.height - height) / 2, width,
          height};
}

namespace {

// Rows [first, end) of the frame: black, the border, and the picture scaled into its place by
// nearest pixels; scaleRow(sourceY, sourceX, to) writes one picture row's scaled pixels. A
// picture row that covers several window rows is scaled once and copied.
template <typename ScaleRow>
void composeRows(int pictureWidth, int pictureHeight, std::uint8_t border, RgbaImage& frame,
                 int first, int end, ScaleRow scaleRow) {
  const Rect screen = screenRect(frame.width, frame.height);
  const Rect target = pictureRect(screen, pictureWidth, pictureHeight);
  std::vector<int> sourceX(static_cast<std::size_t>(std::max(target.width, 0)));
  for (int x = 0; x < target.width; ++x) {
    sourceX[x] = static_cast<int>(static_cast<std::int64_t>(x) * pictureWidth / target.width);
  }
  int previousSourceY = -1;
  for (int y = first; y < end; ++y) {
    const int inside = y - target.y;
    if (inside < 0 || inside >= target.height) {
      composeScreenRow(frame, y, screen, kVgaPalette[border & 0x0F]);
      previousSourceY = -1;
      continue;
    }
    const int sourceY =
        static_cast<int>(static_cast<std::int64_t>(inside) * pictureHeight / target.height);
    if (sourceY == previousSourceY) {
      std::memcpy(pixelAt(frame, 0, y), pixelAt(frame, 0, y - 1),
                  static_cast<std::size_t>(frame.width) * 4);
      continue;
    }
    composeScreenRow(frame, y, screen, kVgaPalette[border & 0x0F]);
    scaleRow(sourceY, sourceX, pixelAt(frame, target.x, y));
    previousSourceY = sourceY;
  }
}

// The window rows [first, end) that show picture rows [firstRow, endRow).
std::pair<int, int> windowRowsShowing(const Rect& target, int pictureHeight, int firstRow,
                                      int endRow) {
  int first = target.y + target.height, end = target.y;
  for (int inside = 0; inside < target.height; ++inside) {
    const int sourceY =
        static_cast<int>(static_cast<std::int64_t>(inside) * pictureHeight / target.height);
    if (sourceY < firstRow || sourceY >= endRow) continue;
    first = std::min(first, target.y + inside);
    end = target.y + inside + 1;
  }
  return {first, std::max(first, end)};
}

// The first and the end of the rows in which two pictures of one size differ; equal when none.
std::pair<int, int> changedRows(const IndexedImage& before, const IndexedImage& after) {
  const std::size_t width = static_cast<std::size_t>(after.width);
  auto same = [&](int y) {
    return std::memcmp(&before.pixels[y * width], &after.pixels[y * width], width) == 0;
  };
  int first = 0, end = after.height;
  while (first < end && same(first)) ++first;
  while (end > first && same(end - 1)) --end;
  return {first, end};
}

}  // namespace

void composeFrame(const RgbaImage& picture, std::uint8_t border, RgbaImage& frame) {
  frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
  composeRows(picture.width, picture.height, border, frame, 0, frame.height,
              [&](int sourceY, const std::vector<int>& sourceX, std::uint8_t* to) {
                const std::uint8_t* from =
                    &picture.rgba[static_cast<std::size_t>(sourceY) * picture.width * 4];
                for (std::size_t x = 0; x < sourceX.size(); ++x)
                  std::memcpy(to + x * 4, from + sourceX[x] * 4, 4);
              });
}

bool togglesFullscreen(const SDL_Keysym& key) {
  return (key.mod & KMOD_ALT) &&
         (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER);
}

KeyAction mapKeyDown(const SDL_Keysym& key, std::uint8_t keyboardFlags) {
  if (togglesFullscreen(key)) return {};
  // Only the left Alt is Alt: the right one is AltGr on most layouts that are not English.
  const bool ctrl = key.mod & KMOD_CTRL, alt = key.mod & KMOD_LALT, shift = key.mod & KMOD_SHIFT;
  if (auto f = functionKeyAt(key.scancode)) return keyPress(*f);
  if (auto n = navigationKey(key.scancode)) return keyPress(*n);
  if (auto pad = keypadKeyOf(key.scancode)) {
    const bool numLock = ((keyboardFlags & kNumLock) != 0) != shift;
    KeyAction action = keyPress(keypadKey(*pad, numLock));
    action.consumesText = true;
    return action;
  }
  switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return keyPress(kEnter);
    case SDL_SCANCODE_ESCAPE: return keyPress(kEsc);
    case SDL_SCANCODE_TAB: return keyPress(shift ? kShiftTab : kTab);
    case SDL_SCANCODE_BACKSPACE: return keyPress(kBackspace);
    case SDL_SCANCODE_CAPSLOCK: return lockPress(kCapsLock);
    case SDL_SCANCODE_NUMLOCKCLEAR: return lockPress(kNumLock);
    case SDL_SCANCODE_SCROLLLOCK: return lockPress(kScrollLock);
    default: break;
  }
  if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z) {
    return keyPress(controlKey(static_cast<char32_t>(key.sym)));
  }
  if (alt && !ctrl) {
    if (auto k = altKey(letterOrDigitAt(key.scancode))) return keyPress(*k);
  }
  return {};
}

std::vector<Key> mapTextInput(std::string_view utf8) {
  std::vector<Key> keys;
  for (char32_t u : decodeUtf8(utf8)) {
    if (u < 0x20 || u == 0x7F) continue;
    if (const auto code = unicodeToCp857(u)) keys.push_back({*code, 0});
  }
  return keys;
}

std::string windowTitle(std::uint8_t keyboardFlags) {
  std::string title = "ZAMANÇARK";
  std::string locks;
  if (keyboardFlags & kNumLock) locks += " NUM";
  if (keyboardFlags & kCapsLock) locks += " CAPS";
  if (keyboardFlags & kScrollLock) locks += " SCROLL";
  if (keyboardFlags & kInsertState) locks += " INS";
  if (!locks.empty()) title += " —" + locks;
  return title;
}

std::uint64_t ticksToMicros(int ticks) {
  return ticks <= 0 ? 0 : static_cast<std::uint64_t>(ticks) * 1000000000ull / kTimerHz_x1000;
}

std::vector<float> synthesiseTone(int hz, std::uint64_t micros, int sampleRate) {
  if (hz <= 0 || sampleRate <= 0) return {};
  const std::size_t count = static_cast<std::size_t>(micros * sampleRate / 1000000);
  const double half = 0.5 / hz;
  const double halfEdge = std::min(kEdgeSeconds, half / 2) / 2;
  const double length = static_cast<double>(count) / sampleRate;
  const double fade = std::min(kFadeSeconds, length / 4);
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double halves = std::floor(t / half);
    const double u = t - halves * half;  // time into this half cycle
    const double sign = std::fmod(halves, 2.0) == 0 ? 1.0 : -1.0;
    // Each edge follows a quarter sine from 0 to full level, so the speaker never jumps.
    const double rise = std::min({1.0, u / halfEdge, (half - u) / halfEdge});
    const double envelope = std::min({1.0, t / fade, (length - t) / fade});
    samples[i] = static_cast<float>(kToneAmplitude * envelope * sign *
                                    std::sin(std::numbers::pi / 2 * rise));
  }
  return samples;
}

int fittingScale(int asked, int usableWidth, int usableHeight) {
  const int fits =
      std::max(1, std::min(usableWidth / kBaseWindowWidth, usableHeight / kBaseWindowHeight));
  return asked <= 0 ? fits : std::min(asked, fits);
}

// --- The window ---

WindowHost::WindowHost(int scale, bool fullscreen) {
  takeOverProcess();
  // The frame is composed in software: the window's own surface shows it, with no renderer,
  // OpenGL or shader compiler loaded for a copy.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const std::runtime_error error = noWindow("pencere açılamadı");
    close();  // the process as it was
    throw error;
  }
  video_ = true;
  if (drawsNowhereUnasked()) {
    close();
    throw std::runtime_error("pencere açılamadı: ekran bulunamadı");
  }
  const auto [fitting, scaleNote] = scaleForScreen(scale);
  scale = fitting;
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = SDL_CreateWindow(windowTitle(0).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kBaseWindowWidth * scale, kBaseWindowHeight * scale, flags);
  if (!window_ || !SDL_GetWindowSurface(window_)) {
    const std::runtime_error error = noWindow("pencere açılamadı");
    close();
    throw error;
  }
  watchWindow(window_);
  // Said once the window is there: a window that cannot open has its own one line.
  if (!scaleNote.empty()) std::cerr << scaleNote << '\n';
  SDL_SetWindowMinimumSize(window_, kBaseWindowWidth / 2, kBaseWindowHeight / 2);
  SDL_GetWindowSize(window_, &lastWidth_, &lastHeight_);
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  SDL_StartTextInput();
  // Sound is started when a tone sounds: an open device's thread wakes at every buffer it
  // plays, silence included, and the sound system's own (ALSA's hotplug watch) ten times a
  // second.
}

WindowHost::~WindowHost() {
  close();
}

void WindowHost::close() {
  closeAudio();
  forgetWindow();
  if (window_) SDL_DestroyWindow(window_);
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  giveBackProcess();
  video_ = false;
  window_ = nullptr;
  shown_ = nullptr;
}

// A text frame is drawn only while the host keeps up with the program's clock; behind, the
// next one it reaches in time shows what these would have.
void WindowHost::present(const Pc& pc) {
  clock_.startOnce(realMicros());
  pumpEvents();
  if (closed_) throw ProgramEnd{endStatus_};
  closeAudioWhenQuiet();
  if (!isTextMode(pc) || clock_.onTime(realMicros())) {
    draw(pc);
  } else {
    shown_ = &pc;
    redrawNeeded_ = true;
  }
}

// A look for a key lasts until the next refresh, a wait for one until an event, the next blink
// of what the display shows, or the moment the sound device is to close, whichever comes
// first: the host sleeps in between.
std::optional<Key> WindowHost::readKey(Pc& pc, bool wait) {
  const CaughtUpWhileReading caughtUp(clock_, [this] { return realMicros(); });
  // The program waits for the user: show what it has drawn since its last update (the chart's
  // pixels are written without one).
  if (wait || shown_ != &pc || redrawNeeded_) draw(pc);
  const std::uint64_t giveUp = RealTimeClock::nextRefreshAfter(nowMicros());
  for (;;) {
    clock_.catchUp(realMicros());
    pumpEvents();
    if (closed_) throw ProgramEnd{endStatus_};
    if (toggledFlags_) {
      setKeyboardFlags(pc, pc.bios.keyboardFlags ^ toggledFlags_);
      toggledFlags_ = 0;
    }
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    redrawIfDue();
    closeAudioWhenQuiet();
    const std::uint64_t now = nowMicros();
    if (!wait && now >= giveUp) return std::nullopt;
    std::optional<std::uint64_t> wake = wait ? nextBlinkAfter(pc, now) : giveUp;
    if (audio_) wake = std::min(wake.value_or(audioQuietAt_), audioQuietAt_);
    sleepUntil(wake);
  }
}

std::uint64_t WindowHost::realMicros() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start_)
                                        .count());
}

std::uint64_t WindowHost::nowMicros() {
  clock_.startOnce(realMicros());
  return clock_.now();
}

// Until the real clock reaches micros (nothing: no limit) or an event comes.
void WindowHost::sleepUntil(std::optional<std::uint64_t> micros) {
  if (!micros) {
    SDL_WaitEvent(nullptr);
    return;
  }
  const std::uint64_t now = realMicros();
  if (*micros <= now) return;
  SDL_WaitEventTimeout(nullptr, static_cast<int>((*micros - now + 999) / 1000));
}

// Sleeps refresh by refresh, each until its deadline; at each refresh the window shows what
// text memory holds now, so that a paced copy is seen as it is written, as on a VGA. A refresh
// the host reaches too late is not drawn.
void WindowHost::waitUntil(std::uint64_t micros) {
  clock_.startOnce(realMicros());
  while (const std::optional<std::uint64_t> refresh = clock_.step(micros)) {
    for (;;) {  // events wake the sleep early: it goes on to the deadline
      sleepUntil(*refresh);
      pumpEvents();
      if (closed_) return;  // the next present or key read ends the run
      if (realMicros() >= *refresh) break;
    }
    if (!clock_.onTime(realMicros())) continue;
    closeAudioWhenQuiet();
    if (shown_ && isTextMode(*shown_) && shown_->textMemory != drawnText_) {
      draw(*shown_);
    } else {
      redrawIfDue();
    }
  }
}

void WindowHost::queueSound(const std::vector<float>& samples) {
  if (samples.empty() || noSound_) return;
  if (!audio_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      noSound_ = true;
      return;
    }
    SDL_AudioSpec want{};
    want.freq = kAudioSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;  // about 11 ms: the buzz starts with the key that caused it
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!audio_) {  // no sound card: the speaker stays silent, and is not looked for again
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      noSound_ = true;
      return;
    }
    SDL_PauseAudioDevice(audio_, 0);
  }
  SDL_QueueAudio(audio_, samples.data(), static_cast<Uint32>(samples.size() * sizeof(float)));
  // Closed once it has played all and a moment more has passed: a tone right after another
  // finds it open.
  const std::uint64_t queued = SDL_GetQueuedAudioSize(audio_) / sizeof(float);
  audioQuietAt_ = realMicros() + queued * 1000000 / kAudioSampleRate + kAudioKeptOpenMicros;
}

void WindowHost::closeAudio() {
  if (!audio_) return;
  SDL_CloseAudioDevice(audio_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_ = 0;
}

void WindowHost::closeAudioWhenQuiet() {
  if (audio_ && realMicros() >= audioQuietAt_ && SDL_GetQueuedAudioSize(audio_) == 0) closeAudio();
}

void WindowHost::tone(int hz, int ticks) {
  queueSound(synthesiseTone(hz, ticksToMicros(ticks)));
}

void WindowHost::bell() {
  queueSound(synthesiseTone(kBellHz, kBellMicros));
}

void WindowHost::end(std::optional<int>, const Pc&) {
  // A bell or buzz just before the end is still heard; then the window goes.
  const std::uint64_t giveUp = realMicros() + 2 * kBellMicros;
  while (audio_ && SDL_GetQueuedAudioSize(audio_) > 0 && realMicros() < giveUp && !closed_) {
    pumpEvents();
    SDL_Delay(5);
  }
  close();
}

void WindowHost::pumpEvents() {
  if (!window_) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) handleEvent(event);
  if (windowLost()) closed_ = true;
  if (const auto failure = takeDisplayFailure()) {
    std::cerr << "zamancark: " << *failure << '\n';
    closed_ = true;
    endStatus_ = 1;
  }
}

void WindowHost::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: closed_ = true; return;
    case SDL_SYSWMEVENT:
      if (windowDestroyedBy(event)) closed_ = true;
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        keepAspect(event.window.data1, event.window.data2);
      }
      redrawNeeded_ = true;
      return;
    case SDL_KEYDOWN: {
      // The flags as the next key read leaves them: a toggle pressed before this key counts.
      const std::uint8_t flags = (shown_ ? shown_->bios.keyboardFlags : 0) ^ toggledFlags_;
      const KeyAction action = mapKeyDown(event.key.keysym, flags);
      swallowText_ = action.consumesText;
      if (togglesFullscreen(event.key.keysym) && !event.key.repeat) toggleFullscreen();
      toggledFlags_ ^= action.toggledFlags;
      if (action.key) keys_.push_back(*action.key);
      return;
    }
    case SDL_TEXTINPUT:
      if (swallowText_ && isKeypadText(event.text.text)) {
        swallowText_ = false;
        return;
      }
      if (altHeld()) return;  // the key press gave the PC's key already, if it has one
      for (const Key& key : mapTextInput(event.text.text)) keys_.push_back(key);
      return;
    default: return;
  }
}

// Dragging one edge keeps the window 4:3: the other side follows.
void WindowHost::keepAspect(int width, int height) {
  const Uint32 flags = SDL_GetWindowFlags(window_);
  const bool free = flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED);
  if (!free) {
    if (std::abs(width - lastWidth_) >= std::abs(height - lastHeight_)) {
      height = width * 3 / 4;
    } else {
      width = height * 4 / 3;
    }
    int nowWidth = 0, nowHeight = 0;
    SDL_GetWindowSize(window_, &nowWidth, &nowHeight);
    if (std::abs(nowWidth - width) > 1 || std::abs(nowHeight - height) > 1) {
      SDL_SetWindowSize(window_, width, height);
    }
  }
  lastWidth_ = width;
  lastHeight_ = height;
}

void WindowHost::toggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redrawNeeded_ = true;
}

void WindowHost::redrawIfDue() {
  if (!shown_) return;
  if (redrawNeeded_ || !phaseEqual(blinkPhaseAt(nowMicros()), shownPhase_) ||
      windowTitle(shown_->bios.keyboardFlags) != title_) {
    draw(*shown_);
  }
}

// Only the window rows whose picture rows changed since the last drawing are composed,
// converted and sent, unless the whole window has to be drawn again (the first drawing, a
// window event, another size of picture or another border).
void WindowHost::draw(const Pc& pc) {
  if (!window_) return;
  shown_ = &pc;
  drawnText_ = pc.textMemory;
  shownPhase_ = blinkPhaseAt(nowMicros());
  // The surface is made again after a size change; the frame follows its size.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->w <= 0 || surface->h <= 0) return;
  std::swap(picture_, drawnPicture_);
  renderDisplayIndexed(pc, shownPhase_, picture_);
  const bool whole = wholeWindowDue(surface, pc.border);
  frame_.width = surface->w;
  frame_.height = surface->h;
  frame_.rgba.resize(static_cast<std::size_t>(frame_.width) * frame_.height * 4);
  const auto [first, end] = whole ? std::pair(0, frame_.height) : windowRowsChanged();
  if (first < end) {
    composeFrameRows(pc.border, first, end);
    if (!sendFrameRows(surface, first, end, whole)) {
      redrawNeeded_ = true;  // the window does not show this frame
      return;
    }
  }
  drawnSurface_ = surface;
  drawnBorder_ = pc.border;
  showTitle(windowTitle(pc.bios.keyboardFlags));
  redrawNeeded_ = false;
}

// Asked for, or the frame no longer fits what it would show: another surface, size of surface,
// border or size of picture. Asked before the frame takes the surface's size.
bool WindowHost::wholeWindowDue(const SDL_Surface* surface, std::uint8_t border) const {
  return redrawNeeded_ || surface != drawnSurface_ || frame_.width != surface->w ||
         frame_.height != surface->h || border != drawnBorder_ ||
         drawnPicture_.width != picture_.width || drawnPicture_.height != picture_.height;
}

// The window rows that show the picture rows that changed since the last drawing.
std::pair<int, int> WindowHost::windowRowsChanged() const {
  const auto [firstRow, endRow] = changedRows(drawnPicture_, picture_);
  const Rect target =
      pictureRect(screenRect(frame_.width, frame_.height), picture_.width, picture_.height);
  return windowRowsShowing(target, picture_.height, firstRow, endRow);
}

// The frame's rows [first, end) composed from the picture in the VGA palette's colours.
void WindowHost::composeFrameRows(std::uint8_t border, int first, int end) {
  const std::array<std::uint32_t, 16>& words = paletteRgbaWords();
  composeRows(picture_.width, picture_.height, border, frame_, first, end,
              [&](int sourceY, const std::vector<int>& sourceX, std::uint8_t* to) {
                const std::uint8_t* from =
                    &picture_.pixels[static_cast<std::size_t>(sourceY) * picture_.width];
                for (std::size_t x = 0; x < sourceX.size(); ++x)
                  std::memcpy(to + x * 4, &words[from[sourceX[x]] & 0x0F], 4);
              });
}

// The frame's rows [first, end) converted into the surface and shown; false when the surface
// could not be locked.
bool WindowHost::sendFrameRows(SDL_Surface* surface, int first, int end, bool whole) {
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  SDL_ConvertPixels(frame_.width, end - first, SDL_PIXELFORMAT_RGBA32, pixelAt(frame_, 0, first),
                    frame_.width * 4, surface->format->format,
                    static_cast<std::uint8_t*>(surface->pixels) +
                        static_cast<std::size_t>(first) * surface->pitch,
                    surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  const SDL_Rect changed{0, first, frame_.width, end - first};
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!fewRows(end - first, frame_.height) || !sendWithoutWaiting(surface, changed)) {
    SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }
  return true;
}

void WindowHost::showTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title_.c_str());
}

RgbaImage WindowHost::screenshot() {
  RgbaImage image;
  SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
  if (!surface) return image;
  image.width = surface->w;
  image.height = surface->h;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return {};
  SDL_ConvertPixels(image.width, image.height, surface->format->format, surface->pixels,
                    surface->pitch, SDL_PIXELFORMAT_RGBA32, image.rgba.data(), image.width * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return image;
}

std::unique_ptr<Host> makeWindowHost(const WindowOptions& options) {
  return std::make_unique<WindowHost>(options.scale, options.fullscreen);
}

void zcOpenWindowHost(const ZcWindowOptions* options, ZcHost* host, ZcOutcome* outcome) {
  guardCall(outcome, [&] {
    *host = exportHost(
        makeWindowHost({.scale = options->scale, .fullscreen = options->fullscreen != 0}));
  });
}
