// The window host: the emulated display in an SDL window the way a VGA monitor showed it, keys
// from the real keyboard, the speaker as a square wave on the sound card.
//
// What can be checked without a display lives in pure functions: where the picture goes in a
// window of a given size, the composed frame, the blink phases, the key mapping and the tone.
#pragma once

#define SDL_MAIN_HANDLED  // main() stays ours on every platform
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/hosts.h"
#include "hosts/real_time.h"
#include "platform/host.h"
#include "platform/render.h"

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The monitor's screen: the largest 4:3 rectangle centred in the window.
Rect screenRect(int windowWidth, int windowHeight);

// Where a picture of the emulated display (720×400 text or 640×480 graphics) goes on the screen:
// shown at 4:3 with room for an overscan border of one character left and right and eight
// picture lines above and below; a whole number of window pixels per picture pixel across
// when that fills most of the screen, else the best fractional fit.
Rect pictureRect(const Rect& screen, int pictureWidth, int pictureHeight);

// The window's content: black outside the screen, the border colour on it, and the picture
// scaled into its rectangle by nearest-neighbour sampling. frame.width and frame.height give
// the window's size in pixels.
void composeFrame(const RgbaImage& picture, std::uint8_t border, RgbaImage& frame);

// Alt and Enter: the window goes full screen or back, and the PC gets no key.
bool togglesFullscreen(const SDL_Keysym& key);

// An SDL key press. Keys that type a character come as text input instead (mapTextInput),
// except the keypad's, which follow the emulated Num Lock in keyboardFlags, and the letters and
// digits with Alt, which are the PC's extended keys (what is typed with Alt held is no text).
KeyAction mapKeyDown(const SDL_Keysym& key, std::uint8_t keyboardFlags);

// SDL text input (UTF-8) as code page 857 keys; characters outside the code page and control
// characters (which come as key presses) are dropped.
std::vector<Key> mapTextInput(std::string_view utf8);

// The title bar: the program's name and the lock states the program has set.
std::string windowTitle(std::uint8_t keyboardFlags);

constexpr int kAudioSampleRate = 48000;
constexpr int kBellHz = 904;
constexpr std::uint64_t kBellMicros = 333333;

// How long a tone of ticks timer ticks (1/18.2 s) lasts.
std::uint64_t ticksToMicros(int ticks);

// The speaker as a square wave of hz lasting micros, mono float samples in −1…1. The edges are
// smoothed over a fraction of a millisecond and the tone fades in and out, so it does not click.
std::vector<float> synthesiseTone(int hz, std::uint64_t micros, int sampleRate = kAudioSampleRate);

// The window's base size at scale 1: the 4:3 screen that holds the text picture with its border.
constexpr int kBaseWindowWidth = 752;
constexpr int kBaseWindowHeight = 564;

// The scale the window opens at on a screen whose usable area (without panels and docks) is
// usableWidth × usableHeight: the one asked when the window fits there, else (and for 0, the
// host's own choice) the largest that fits; never below 1.
int fittingScale(int asked, int usableWidth, int usableHeight);

class WindowHost : public Host {
 public:
  // Opens the window; throws std::runtime_error (Turkish message) when there is no display. A
  // scale that does not fit the screen gives way to the largest that does, said in one line on
  // stderr.
  WindowHost(int scale, bool fullscreen);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void present(const Pc& pc) override;
  std::optional<Key> readKey(Pc& pc, bool wait) override;
  std::uint64_t nowMicros() override;
  void waitUntil(std::uint64_t micros) override;
  void tone(int hz, int ticks) override;
  void bell() override;
  void end(std::optional<int> exitCode, const Pc& pc) override;

  // What the window's surface shows now; the blink phase of the last frame drawn.
  RgbaImage screenshot();
  BlinkPhase shownPhase() const { return shownPhase_; }
  SDL_Window* window() const { return window_; }

 private:
  std::uint64_t realMicros() const;
  void sleepUntil(std::optional<std::uint64_t> micros);
  void pumpEvents();
  void handleEvent(const SDL_Event& event);
  void keepAspect(int width, int height);
  void toggleFullscreen();
  void redrawIfDue();
  void draw(const Pc& pc);
  bool wholeWindowDue(const SDL_Surface* surface, std::uint8_t border) const;
  std::pair<int, int> windowRowsChanged() const;
  void composeFrameRows(std::uint8_t border, int first, int end);
  bool sendFrameRows(SDL_Surface* surface, int first, int end, bool whole);
  void showTitle(const std::string& title);
  void queueSound(const std::vector<float>& samples);
  void closeAudio();
  void closeAudioWhenQuiet();
  void close();

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  bool noSound_ = false;                 // no sound system or card: tones are not played
  SDL_AudioDeviceID audio_ = 0;          // open only while a tone sounds, and a moment after
  std::uint64_t audioQuietAt_ = 0;       // real micros: when the device may close
  RgbaImage frame_;                      // the window's pixels as last drawn
  IndexedImage picture_, drawnPicture_;  // the display now, and as the frame shows it
  const SDL_Surface* drawnSurface_ = nullptr;
  std::uint8_t drawnBorder_ = 0;
  RealTimeClock clock_;
  std::array<std::uint8_t, kTextBytes> drawnText_{};  // text memory as last drawn
  const Pc* shown_ = nullptr;                         // the PC whose display the window shows
  BlinkPhase shownPhase_;
  bool redrawNeeded_ = false;
  std::string title_;
  std::deque<Key> keys_;
  std::uint8_t toggledFlags_ = 0;  // lock bits pressed since the last key read, which sets them
  bool swallowText_ = false;
  bool closed_ = false;  // the window is gone: the run ends with endStatus_
  int endStatus_ = 0;
  int lastWidth_ = 0, lastHeight_ = 0;
};
