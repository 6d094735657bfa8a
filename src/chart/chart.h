// The chart screen: one biorhythm cycle of the chart month on the 640×480 graphics screen, the
// sequence of the three charts, and the magnified banner text they are drawn with.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/base.h"
#include "platform/platform.h"
#include "vga/vga.h"
#include "windows/windows.h"

enum class ChartStep { Emotional, Intellectual, Physical };

// Which chart of the sequence is on screen and its title (code page 857).
struct ChartState {
  ChartStep chartStep = ChartStep::Emotional;
  std::string chartTitle;
};

// The inputs of one chart sequence and the samples of the cycle on screen.
struct ChartSequence {
  int16 currentYear = 0;
  int16 chartMonth = 0;
  int16 chartMonthLength = 0;
  float birthDayNumber = 0;
  std::string birthWeekdayName;        // code page 857, Turkish
  int16 birthWeekday = 0;              // 1 = Saturday … 7; 0 for a date with none
  std::array<float, 32> daySamples{};  // days 1–31
};

// Fills daySamples[1..chartMonthLength] with the whole-percent values of the cycle.
void SampleCycle(ChartSequence& sequence, int16 period);

// Sets the sequence inputs for a birth date text (dd/mm/yyyy as typed) and a month of a year.
// The birth month must be 1–12; the callers refuse other dates before they come here.
void PrepareChartSequence(ChartSequence& sequence, std::string_view birthDate, int16 year,
                          int16 month);

// What the chart screen runs on: the drawing and the windows of one PC, the chart state and the
// sequence's inputs and samples.
struct Chart {
  Graphics g;
  TextWindows w;
  ChartState& state;
  ChartSequence& sequence;
};

// The cycle period a step shows and its title in a language, "* Duygusal Biyoritminiz *" and so on.
int16 ChartPeriod(ChartStep step);
std::string_view ChartTitle(Language language, ChartStep step);
// Puts a step on screen next: chartStep and chartTitle together.
void SelectChart(const Chart& c, ChartStep step);

// Draws text with its top-left pixel at (x, y) from the selected built-in glyph table, each
// glyph pixel a xScale × yScale box in the foreground colour; only set glyph pixels are drawn.
void G12BANNE(const Graphics& g, std::string_view text, int16 x, int16 y, int16 xScale,
              int16 yScale);

// "Bekleyiniz..." in large letters in the current colours, shown on the display at once: it
// stays there while the next samples are computed.
void ShowWaitBanner(const Graphics& g);

// Draws the chart of chartStep from calc's chart sequence (samples, month, year, weekday) and
// the birth-date field's text: scale, axes, day labels, title, curve and footer. Expects the
// graphics mode with the 8×14 glyph table; leaves the colours at 14 on 0.
void DrawChart(const Chart& c, std::string_view birthDate);

// The chart sequence, with the emotional samples already in daySamples: the emotional,
// intellectual and physical charts in turn, each left by a key, all at once by Esc. Then the
// text mode again, monthWindow closed and the remaining windows shown.
void ShowChart(const Chart& c, std::string_view birthDate, int16 monthWindow);
