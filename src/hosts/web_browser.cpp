// The browser side of the web host: the program runs inside zcRun, which the page calls with
// Asyncify, so the program's blocking key reads and waits sleep in the browser's event loop.
// The page (src/hosts/web/page.js) provides Module.zc: frame, status, screen and sound, and
// hands every key it does not keep for itself to zcKey.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

#include "app/app.h"
#include "calc/calc.h"
#include "cli/settings.h"
#include "hosts/real_time.h"
#include "hosts/web.h"
#include "platform/cp857.h"

namespace {

// clang-format off
EM_JS(void, pageFrame, (const std::uint8_t* rgba, int width, int height), {
  Module.zc.frame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, pageStatus, (int keysRead, int waiting, int mode, int flags), {
  Module.zc.status(keysRead, waiting != 0, mode, flags);
});
EM_JS(void, pageScreen, (const char* name, const char* text), {
  Module.zc.screen(UTF8ToString(name), UTF8ToString(text));
});
EM_JS(void, pageSound, (int hz, double seconds), { Module.zc.sound(hz, seconds); });
// Sleeps in the browser's event loop for ms (below 0: no limit); with wakeable, a key from the
// page ends the sleep early (pageWake).
EM_ASYNC_JS(void, pageSleep, (double ms, int wakeable), {
  await Module.zc.sleep(ms, wakeable !== 0);
});
EM_JS(void, pageWake, (), { Module.zc.wake(); });
// The picture last drawn shows the cursor, which the page blinks from `into` into a period that
// begins shown (milliseconds); no period: blinking ends.
EM_JS(void, pageBlinkCursor, (double into, double period),
      { Module.zc.blinkCursor(into, period); });
// clang-format on

// What the canvas shows, to tell whether the emulated display has changed since: the program
// also writes pixels and text without a display update and then waits for a key.
struct ShownDisplay {
  std::uint8_t videoMode = 0xFF, border = 0, cursorRow = 0, cursorCol = 0, cursorStart = 0,
               cursorEnd = 0;
  bool cursorHidden = false;
  const std::uint8_t* font = nullptr;
  std::array<std::uint8_t, kTextBytes> text{};
  FrameBuffer frame{};
  BlinkPhase phase;

  bool same(const Pc& pc, const BlinkPhase& now) const {
    const bool textMode = isTextMode(pc);
    return pc.bios.videoMode == videoMode && pc.border == border && pc.graphicsFont == font &&
           (textMode ? pc.textMemory == text && pc.bios.cursorRow == cursorRow &&
                           pc.bios.cursorCol == cursorCol && pc.cursorStart == cursorStart &&
                           pc.cursorEnd == cursorEnd && pc.cursorHidden == cursorHidden &&
                           now.cursorOn == phase.cursorOn && now.textOn == phase.textOn
                     : pc.frameBuffer == frame);
  }

  void take(const Pc& pc, const BlinkPhase& now) {
    videoMode = pc.bios.videoMode;
    border = pc.border;
    font = pc.graphicsFont;
    text = pc.textMemory;
    frame = pc.frameBuffer;
    cursorRow = pc.bios.cursorRow;
    cursorCol = pc.bios.cursorCol;
    cursorStart = pc.cursorStart;
    cursorEnd = pc.cursorEnd;
    cursorHidden = pc.cursorHidden;
    phase = now;
  }
};

class WebHost : public Host {
 public:
  // videoMode: the mode the run starts in, told to the page until the PC is first shown.
  explicit WebHost(std::uint8_t videoMode) : startMillis_(emscripten_get_now()), mode_(videoMode) {}

  // Drawn at once: a picture the program leaves while it computes (the wait banner) may be
  // replaced before the next wait would have drawn it. A text frame waits while the host is
  // behind the program's clock: the next one it reaches in time shows what these would have.
  void present(const Pc& pc) override {
    clock_.startOnce(realMicros());
    shown_ = &pc;
    if (!isTextMode(pc) || clock_.onTime(realMicros())) drawIfDue();
  }

  // A wait for a key sleeps until a key comes or the next blink of what the display shows; a
  // look, until a key or the next refresh.
  std::optional<Key> readKey(Pc& pc, bool wait) override {
    const CaughtUpWhileReading caughtUp(clock_, [this] { return realMicros(); });
    shown_ = &pc;
    drawIfDue();
    const std::uint64_t giveUp = RealTimeClock::nextRefreshAfter(nowMicros());
    for (;;) {
      clock_.catchUp(realMicros());
      if (toggledFlags_) {
        setKeyboardFlags(pc, pc.bios.keyboardFlags ^ toggledFlags_);
        toggledFlags_ = 0;
      }
      if (!keys_.empty()) return takeKey();
      drawIfDue();
      if (!waiting_) {
        waiting_ = true;
        reportScreen();
        reportStatus();
      }
      const std::uint64_t now = nowMicros();
      if (!wait && now >= giveUp) return std::nullopt;
      // Keys come from the page's event loop while this sleeps, and wake it.
      std::optional<std::uint64_t> wake = wait ? nextBlinkAfter(pc, now) : giveUp;
      // Only the cursor blinks: the page blinks it, and nothing changes until a key comes (or a
      // lock's change).
      const bool cursorToPage = wait && wake && !textBlinks(pc);
      if (cursorToPage) {
        handCursorToPage(now);
        wake.reset();
      }
      pageSleep(wake ? static_cast<double>(*wake - now) / 1000.0 : -1.0, 1);
      if (cursorToPage) takeCursorBack();
    }
  }

  std::uint64_t nowMicros() override {
    clock_.startOnce(realMicros());
    return clock_.now();
  }

  // Sleeps refresh by refresh, each until its deadline, showing at each what the display holds
  // now: a paced copy is seen as it is written. A refresh reached too late is not drawn.
  void waitUntil(std::uint64_t micros) override {
    clock_.startOnce(realMicros());
    while (const std::optional<std::uint64_t> refresh = clock_.step(micros)) {
      sleepUntil(*refresh);
      if (clock_.onTime(realMicros())) drawIfDue();
    }
  }

  void tone(int hz, int ticks) override { pageSound(hz, toneSeconds(ticks)); }
  void bell() override { pageSound(kWebBellHz, kWebBellSeconds); }

  // The last picture stays on the canvas; the run's PC goes with the run.
  void end(std::optional<int>, const Pc& pc) override {
    shown_ = &pc;
    drawIfDue();
    mode_ = pc.bios.videoMode;
    flags_ = pc.bios.keyboardFlags;
    shown_ = nullptr;
  }

  // A key pressed on the page; false when it means nothing to the PC, and the browser keeps it.
  bool keyDown(const BrowserKeyEvent& event) {
    // A lock key changes the PC's flags at the next key read, where the PC is handed over; the
    // page and the next key's mapping see them changed at once.
    const KeyAction action = mapBrowserKey(event, keyboardFlags());
    if (action.toggledFlags) {
      toggledFlags_ ^= action.toggledFlags;
      reportStatus();
    }
    if (action.key) keys_.push_back(*action.key);
    if (action.key || action.toggledFlags) pageWake();
    return action.handled();
  }

 private:
  // Until the real clock is at micros; a key does not end it.
  void sleepUntil(std::uint64_t micros) {
    const std::uint64_t real = realMicros();
    if (micros > real) pageSleep(static_cast<double>(micros - real) / 1000.0, 0);
  }

  std::uint64_t realMicros() const {
    return static_cast<std::uint64_t>((emscripten_get_now() - startMillis_) * 1000.0);
  }

  // While the program waits for a key and only the cursor blinks, the page blinks it without
  // waking the program: the page is given the picture with the cursor, then the canvas the one
  // without.
  [[gnu::noinline]] void handCursorToPage(std::uint64_t now) {
    const bool textOn = blinkPhaseAt(now).textOn;
    drawPhase({true, textOn});
    const std::uint64_t period = 16 * kRefreshMicros;  // shown for 8 refreshes, hidden for 8
    pageBlinkCursor(static_cast<double>(now % period) / 1000.0,
                    static_cast<double>(period) / 1000.0);
    drawPhase({false, textOn});
  }

  // The program draws the cursor again.
  [[gnu::noinline]] void takeCursorBack() { pageBlinkCursor(0, 0); }

  Key takeKey() {
    const Key key = keys_.front();
    keys_.pop_front();
    ++keysRead_;
    waiting_ = false;
    reportStatus();
    return key;
  }

  void drawIfDue() {
    if (shown_) drawPhase(blinkPhaseAt(nowMicros()));
  }

  void drawPhase(BlinkPhase phase) {
    if (drawn_->same(*shown_, phase)) return;
    const RgbaImage canvas = composeCanvas(renderDisplay(*shown_, phase), shown_->border);
    pageFrame(canvas.rgba.data(), canvas.width, canvas.height);
    drawn_->take(*shown_, phase);
    reportStatus();
  }

  // What the screen says and its name, for the page's title and its screen readers.
  void reportScreen() {
    if (!shown_) return;
    const bool textMode = isTextMode(*shown_);
    const std::string chartTitle = textMode ? "" : cp857ToUtf8(shown_->shownChart.title);
    const Language language = shown_->config.language;
    const std::string text =
        textMode ? readableText(*shown_)
                 : chartDescription(language, chartFacts(language, shown_->shownChart));
    pageScreen(screenName(language, textMode, text, chartTitle).c_str(), text.c_str());
  }

  // The chart as the program published it on its PC.
  static ChartFacts chartFacts(Language language, const ShownChart& shown) {
    ChartFacts facts;
    facts.title = cp857ToUtf8(shown.title);
    facts.month = cp857ToUtf8(monthNameOf(language, shown.month));
    facts.year = shown.year;
    facts.birthDate = cp857ToUtf8(shown.birthDate);
    facts.birthWeekday = cp857ToUtf8(shown.birthWeekday);
    facts.percents = shown.percents;
    return facts;
  }

  // The flag byte as the next key read leaves it.
  std::uint8_t keyboardFlags() const {
    return (shown_ ? shown_->bios.keyboardFlags : flags_) ^ toggledFlags_;
  }

  void reportStatus() {
    const int mode = shown_ ? shown_->bios.videoMode : mode_;
    pageStatus(keysRead_, waiting_ ? 1 : 0, mode, keyboardFlags());
  }

  double startMillis_;
  RealTimeClock clock_;
  const Pc* shown_ = nullptr;  // the PC of the run in progress, as it was last presented
  // Between runs: the video mode and flags the last one ended with.
  int mode_ = 3;
  std::uint8_t flags_ = 0;
  std::uint8_t toggledFlags_ = 0;  // lock bits pressed since the last key read, which sets them
  std::unique_ptr<ShownDisplay> drawn_ = std::make_unique<ShownDisplay>();
  std::deque<Key> keys_;
  int keysRead_ = 0;
  bool waiting_ = false;
};

WebHost* runningHost = nullptr;  // the host of the run in progress, for the page's keys

PcConfig todaysPc() {
  const CalendarDate today = localDateAt(std::time(nullptr));
  PcConfig config;
  config.year = today.year;
  config.month = today.month;
  config.day = today.day;
  return config;
}

// One run of the program on the page. Out of mode 7 the program restarts itself: there is no
// executable to run again in a browser, so the next run starts in this one, in mode 2.
int runProgram(PcConfig config) {
  WebHost host(config.videoMode);
  runningHost = &host;
  const int exitCode = RunProgramInProcess(config, host);
  runningHost = nullptr;
  return exitCode;
}

std::string lastError;
constexpr int kKeyNameBytes = 64;  // each of zcKeyNames' two names, its terminating 0 included

}  // namespace

extern "C" {

// Runs the program with the page's address query; the exit code, or -1 when the query cannot
// be used (zcError tells why).
EMSCRIPTEN_KEEPALIVE int zcRun(const char* query) {
  PcConfig config;
  try {
    config = parseWebQuery(query ? query : "", todaysPc());
  } catch (const WebQueryError& e) {
    lastError = e.parameter + '\n' + e.what();
    return -1;
  }
  lastError.clear();
  return runProgram(config);
}

// Where the page writes a key's two names (KeyboardEvent.key and .code, UTF-8) for zcKey. The
// page calls zcKey directly while the program sleeps, so it cannot pass strings through ccall,
// which would wait for the sleeping run to finish.
EMSCRIPTEN_KEEPALIVE char* zcKeyNames() {
  static char names[2 * kKeyNameBytes];
  return names;
}

// A key from the page (the keyboard, the on-screen keys, the system keyboard's text) as the DOM
// names it; modifiers: 1 Ctrl, 2 Alt, 4 Shift, 8 Meta. 1 when the program takes it, 0 when the
// browser should have it.
EMSCRIPTEN_KEEPALIVE int zcKey(const char* key, const char* code, int modifiers) {
  if (!runningHost || !key || !code) return 0;
  return runningHost->keyDown({key, code, (modifiers & 1) != 0, (modifiers & 2) != 0,
                               (modifiers & 4) != 0, (modifiers & 8) != 0})
             ? 1
             : 0;
}

// Why the last zcRun could not start: the parameter at fault, a line feed, and the reason.
EMSCRIPTEN_KEEPALIVE const char* zcError() {
  return lastError.c_str();
}

}  // extern "C"
