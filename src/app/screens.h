// The screens of the program, each a fixed sequence of window or drawing operations, and the
// pieces they share. Internal to app/.
#pragma once

#include <string_view>

#include "app/app.h"
#include "app/machine.h"

// A colour pair as the window operations take it: foreground on background.
struct Colours {
  int16 fg, bg;
};

// A framed window as the screens open them: virtual size, the screen rectangle that shows it
// (rows and columns from 1), frame, shadow, title and text colours. The screens give it with
// designated initializers, so that every number is named where the window is opened.
struct BoxWindow {
  int16 rows, cols;                // the virtual screen
  int16 top, left, bottom, right;  // where it shows
  int16 border;                    // frame type (windows.h)
  Colours borderColours;
  bool shadow = false;  // character 255, dark grey on black
  std::string_view title = {};
  Colours titleColours = {};
  Colours textColours;
  bool titleBeforeShadow = false;
};

// WCREATE, then frame, shadow, title, text colour and WCLS, in the order the screens use.
int16 OpenBoxWindow(Machine& m, const BoxWindow& box);

// The keyboard lock flags: all on in the order Num, Caps, Scroll; off one at a time.
void LockFlagsOn(Machine& m);
void LockFlagOff(Machine& m, std::uint8_t flag);

// The wrong-entry buzz: 50 Hz for 5 clock ticks.
void Buzz(Machine& m);

void TitleScreen(Machine& m);
void BirthDateLoop(Machine& m);  // never returns: Esc leaves through the exit screen
void HelpPages(Machine& m);
void MonthSelection(Machine& m);  // returns after Esc or after the charts
[[noreturn]] void ExitScreen(Machine& m);

// Runs part of the program on m to its end, which it reaches by throwing; the host then gives
// back what it took.
RunOutcome RunToTheEnd(Machine& m, void (*part)(Machine&));

// A text of the program in the language of m's PC (code page 857 for the screens).
inline std::string_view TextOf(const Machine& m, TextKey text) {
  return textOf(m.pc.config.language, text);
}
// Each line of a text of several, with WPRINTLN.
void PrintLines(Machine& m, int16 window, std::string_view lines);

// The current month of the system date as two digits ("01" … "12").
std::string CurrentMonthText(Machine& m);
