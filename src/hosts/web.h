// The browser host: the program compiled to WebAssembly, its display on a canvas, keys from the
// page's keyboard events, the speaker through Web Audio. Its waits and key reads sleep through
// Asyncify, so the page stays responsive while the program blocks as on a PC.
//
// This header holds what can be checked without a browser (web.cpp, built on every platform):
// the key mapping, the canvas picture and the page's options. The browser side is
// web_browser.cpp, built only by emscripten (src/hosts/web/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"
#include "platform/render.h"

// A keydown event as the DOM gives it.
struct BrowserKeyEvent {
  std::string_view key;   // KeyboardEvent.key: "a", "ğ", "Enter", "F5", "Dead" …
  std::string_view code;  // KeyboardEvent.code: the physical key, "KeyA", "Numpad7" …
  bool ctrl = false, alt = false, shift = false, meta = false;
};

// The key's character becomes its code page 857 code; named keys become their PC keys; the
// keypad follows the emulated Num Lock in keyboardFlags (Shift reverses it), as the BIOS does.
// Keys the program has no use for stay the browser's (handled() false: the page leaves them):
// Tab (to leave the page's screen), the function keys but F1 and F5, and every combination
// with Ctrl, Alt or Meta (reload, address bar, back, tabs …; AltGr typing a character aside).
// The PC meanings of Ctrl and Alt with a letter are thus not given: no screen of the program
// needs them, and its field's control keys have keys of their own (arrows, Del, Ins, ⌫).
KeyAction mapBrowserKey(const BrowserKeyEvent& event, std::uint8_t keyboardFlags);

// The canvas holds the picture (720×400 text, 640×480 graphics) with an overscan border of
// 1/80 of the picture on every side, so both modes fill a 4:3 screen alike when the page
// stretches the canvas to 4:3.
struct CanvasLayout {
  int width = 0, height = 0;       // the canvas in picture pixels
  int pictureX = 0, pictureY = 0;  // where the picture starts
  friend bool operator==(const CanvasLayout&, const CanvasLayout&) = default;
};
CanvasLayout canvasLayout(int pictureWidth, int pictureHeight);

// The canvas content: the border colour around the picture.
RgbaImage composeCanvas(const RgbaImage& picture, std::uint8_t border);

// The speaker's bell (character 7) and a tone's length.
constexpr int kWebBellHz = 904;
constexpr double kWebBellSeconds = 1.0 / 3;
double toneSeconds(int ticks);

// A page address query that cannot be used: the message is one Turkish line, parameter the
// name of the parameter at fault (the page offers to start without it).
struct WebQueryError : std::runtime_error {
  WebQueryError(std::string parameter, const std::string& message)
      : std::runtime_error(message), parameter(std::move(parameter)) {}
  std::string parameter;
};

// The page's query ("?date=1995-03-07&adapter=vga&video-mode=7&lang=en"): the emulation
// options of the command line under the same names, over the defaults in config (today's date).
// Other parameters are left alone: a link shared through a social network, a newsletter or an
// advertisement carries their trackers (fbclid, utm_source, gclid …), and the page is still
// the same page. A known parameter with a wrong value, none or twice throws WebQueryError.
PcConfig parseWebQuery(std::string_view query, PcConfig config);

// The text screen as a screen reader should hear it, window by window: first what no window
// shows, then each shown window from the lowest up (pc.shownWindows), each a block of lines and
// the blocks apart by a form feed. A line is a row's characters as UTF-8 without the windows'
// frames and shadows and the title screen's fill pattern, blanks run together: two windows side
// by side are two blocks, not one row. A window's empty rows are empty lines; outside every
// window they are left out.
std::string readableText(const Pc& pc);

// What a chart shows, in words: the chart's texts (UTF-8) and the month's whole percents.
struct ChartFacts {
  std::string title, month, birthDate, birthWeekday;
  int year = 0;
  std::vector<int> percents;  // day 1 first
};
std::string chartDescription(Language language, const ChartFacts& chart);

// The screen's name for the page title: the uppermost window that tells the screens apart,
// or in the graphics mode the chart's title (UTF-8).
std::string screenName(Language language, bool textMode, std::string_view readable,
                       std::string_view chartTitle);
