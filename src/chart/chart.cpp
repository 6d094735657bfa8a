/*
 * Draws one month of a cycle as a curve and steps through the three charts by key. The data passes
 * through ChartSequence: PrepareChartSequence sets the month and the birth day number, SampleCycle
 * reads them to fill daySamples, and DrawChart turns these into lines, labels and the shownChart
 * record. SampleCycle and SelectChart must both have run for the same step before DrawChart, since
 * samples and title are stored apart. ShowChart keeps to that between charts.
 */
#include "chart/chart.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "calc/calc.h"
#include "platform/cp857.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

constexpr int16 kZeroLineY = 240;
constexpr int16 kDayWidth = 20;
constexpr int16 kAxisColour = 15;
constexpr int16 kPositiveColour = 10;
constexpr int16 kNegativeColour = 12;
constexpr int16 kEscape = 27;

// Banner coordinates are worked out in wide integers; clamping them to just off the screen
// keeps exactly the part that shows, where a 16-bit value would wrap round onto it.
int16 screenCoordinate(long long value) {
  return static_cast<int16>(std::clamp<long long>(value, -1, kScreenWidth));
}

// A line in its own colour, the current colours left as they were.
void lineInColour(const Chart& c, int16 colour, int16 x1, int16 y1, int16 x2, int16 y2) {
  int16 foreground, background;
  GGETCOLOR(c.g, foreground, background);
  GCOLOR(c.g, colour, background);
  GLINE(c.g, x1, y1, x2, y2);
  GCOLOR(c.g, foreground, background);
}

void pointInColour(const Chart& c, int16 colour, int16 x, int16 y) {
  int16 foreground, background;
  GGETCOLOR(c.g, foreground, background);
  GCOLOR(c.g, colour, background);
  GPSET(c.g, x, y);
  GCOLOR(c.g, foreground, background);
}

int16 sampleOf(const Chart& c, int day) {
  return static_cast<int16>(c.sequence.daySamples[day]);
}

// A sample of 0 would get the negative colour, so drawCurve asks only with a non-zero one.
int16 colourOf(int16 sample) {
  return sample > 0 ? kPositiveColour : kNegativeColour;
}

// Each day's segment to the next day takes the starting day's colour (the next day's when the
// start is 0); every day off the zero line gets a bar to it.
void drawCurve(const Chart& c) {
  const int lastDay = std::min<int>(c.sequence.chartMonthLength, 31);
  for (int day = 1; day <= lastDay; ++day) {
    // One percent is one pixel: the bar of day 5 stands at x 100 and ends at y 140 for +100, at y
    // 340 for -100.
    const auto x = static_cast<int16>(kDayWidth * day);
    const int16 s = sampleOf(c, day);
    const bool last = day == lastDay;
    // Day 31 has no successor in daySamples, which ends at index 31, and in a shorter month the
    // next entry may hold a value from an earlier month.
    const int16 t = last ? 0 : sampleOf(c, day + 1);
    const auto nextX = static_cast<int16>(x + kDayWidth);
    if (s != 0) {
      if (!last) lineInColour(c, colourOf(s), x, kZeroLineY - s, nextX, kZeroLineY - t);
      lineInColour(c, colourOf(s), x, kZeroLineY, x, kZeroLineY - s);
    } else if (!last && t != 0) {
      // Two zero days in a row reach neither branch, so the axis drawn before the curve shows
      // between them.
      lineInColour(c, colourOf(t), x, kZeroLineY, nextX, kZeroLineY - t);
      pointInColour(c, colourOf(t), x, kZeroLineY);
    }
  }
}

void drawDayLabels(const Chart& c) {
  GCOLOR(c.g, 3, 0);
  constexpr int16 kLabelY = 400;
  G12BANNE(c.g, "1", 15, kLabelY, 1, 3);
  // Glyphs are 8 pixels wide at this scale, so "5" at x 96 is centred on 100, the column of day 5,
  // and "10" at 192 on 200.
  G12BANNE(c.g, "5", 96, kLabelY, 1, 3);
  G12BANNE(c.g, "10", 192, kLabelY, 1, 3);
  G12BANNE(c.g, "15", 292, kLabelY, 1, 3);
  G12BANNE(c.g, "20", 393, kLabelY, 1, 3);
  G12BANNE(c.g, "25", 493, kLabelY, 1, 3);
  // The blank NumberText puts first takes 8 pixels, so the digits begin at x 614.
  G12BANNE(c.g, NumberText(c.sequence.chartMonthLength), 606, kLabelY, 1, 3);
}

std::string_view monthName(const Chart& c, float month) {
  return monthNameOf(c.g.pc.config.language, RoundToEven(month));
}

void drawFooter(const Chart& c, std::string_view birthDate) {
  const ChartSequence& s = c.sequence;
  GCOLOR(c.g, 15, 0);
  GLOCATE(c.g, 30, 1);
  const Language language = c.g.pc.config.language;
  GPRINT(c.g, textOf(language, TextKey::ChartMonthLabel));
  GPRINT(c.g, monthName(c, s.chartMonth));
  GPRINT(c.g, " ");
  GPRINT(c.g, NumberText(s.currentYear));
  GLOCATE(c.g, 29, 1);
  GPRINT(c.g, textOf(language, TextKey::ChartBirthLabel));
  GPRINT(c.g, birthDate.substr(0, 2));
  GPRINT(c.g, " ");
  // min keeps the start inside a short text, as substr throws for a start past the end;
  // "05/03/1970" yields 05, 03 and 1970.
  GPRINT(c.g,
         monthName(c, TextValue(birthDate.substr(std::min<std::size_t>(3, birthDate.size()), 2))));
  GPRINT(c.g, " ");
  GPRINT(c.g, birthDate.substr(birthDate.size() - std::min<std::size_t>(4, birthDate.size())));
  GPRINT(c.g, ", ");
  GPRINT(c.g, weekdayNameOf(language, s.birthWeekday));
  GLOCATE(c.g, 30, 70);
  GPRINT(c.g, textOf(language, TextKey::ChartKeyPrompt));
  GCOLOR(c.g, 14, 0);
}

// Physical maps to itself; ShowChart leaves its loop before asking for a step after it.
ChartStep nextStep(ChartStep step) {
  return step == ChartStep::Emotional ? ChartStep::Intellectual : ChartStep::Physical;
}

}  // namespace

int16 ChartPeriod(ChartStep step) {
  switch (step) {
    case ChartStep::Emotional: return kEmotionalPeriod;
    case ChartStep::Intellectual: return kIntellectualPeriod;
    case ChartStep::Physical: return kPhysicalPeriod;
  }
  return kEmotionalPeriod;
}

std::string_view ChartTitle(Language language, ChartStep step) {
  switch (step) {
    case ChartStep::Emotional: return textOf(language, TextKey::EmotionalTitle);
    case ChartStep::Intellectual: return textOf(language, TextKey::IntellectualTitle);
    case ChartStep::Physical: return textOf(language, TextKey::PhysicalTitle);
  }
  return textOf(language, TextKey::EmotionalTitle);
}

void SelectChart(const Chart& c, ChartStep step) {
  c.state.chartStep = step;
  c.state.chartTitle = ChartTitle(c.g.pc.config.language, step);
}

void G12BANNE(const Graphics& g, std::string_view text, int16 x, int16 y, int16 xScale,
              int16 yScale) {
  const int16 height = GFONTHEIGHT(g);
  // Two scales of 1 or less, zero and negative included, both count as 1.
  const bool singlePixels = xScale <= 1 && yScale <= 1;
  const int16 width = std::max<int16>(xScale, 1),
              rows = singlePixels ? 1 : std::max<int16>(yScale, 1);
  int16 foreground = 0, background = 0;
  GGETCOLOR(g, foreground, background);
  // Each character's cell is recorded before anything is drawn. At scale 2 × 6 with a 14-row font,
  // the character at k = 2 of a text at x 110 has x 110 + 16 × 2 = 142, width 16 and height 84.
  for (std::size_t k = 0; k < text.size(); ++k) {
    noteGraphicsGlyph(
        g.pc, {x + static_cast<int>(8 * k) * (singlePixels ? 1 : width), y,
               8 * (singlePixels ? 1 : width), height * rows, static_cast<std::uint8_t>(text[k]),
               static_cast<std::uint8_t>(foreground)});
  }
  if (singlePixels || (xScale >= 1 && yScale >= 1)) {
    fillGlyphDots(g, text, x, y, singlePixels ? 1 : xScale, singlePixels ? 1 : yScale);
    return;
  }
  // A scale below 1 beside one above it: each dot is the box GBOX draws between its corners.
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::string_view character = text.substr(k, 1);
    for (int16 row = 0; row < height; ++row) {
      // The products are formed in long long, so a long text or a large scale does not overflow
      // before screenCoordinate clamps the result.
      const long long top = y + static_cast<long long>(row) * yScale;
      const int16 bits = GGLYPH(g, character, row);
      for (int column = 0; column < 8; ++column) {
        // Bit 7 is the leftmost dot.
        if ((bits & (1 << (7 - column))) == 0) continue;
        const long long left = x + (8 * static_cast<long long>(k) + column) * xScale;
        GBOX(g, screenCoordinate(left), screenCoordinate(top), screenCoordinate(left + xScale - 1),
             screenCoordinate(top + yScale - 1), 1);
      }
    }
  }
}

void ShowWaitBanner(const Graphics& g) {
  G12BANNE(g, textOf(g.pc.config.language, TextKey::WaitBanner), 100, 160, 4, 8);
  displayUpdated(g.pc);  // shown while the samples are computed
}

namespace {

// The chart now drawn, in values, for the hosts that tell the screen in words.
void publishChart(const Chart& c, std::string_view birthDate) {
  ShownChart& shown = c.g.pc.shownChart;
  const ChartSequence& s = c.sequence;
  shown.title = c.state.chartTitle;
  shown.birthDate = birthDate;
  shown.birthWeekday = weekdayNameOf(c.g.pc.config.language, s.birthWeekday);
  shown.month = s.chartMonth;
  shown.year = s.currentYear;
  // Cleared first, as the record is filled anew for each chart; day 1 lands at index 0.
  shown.percents.clear();
  for (int day = 1; day <= s.chartMonthLength && day < static_cast<int>(s.daySamples.size());
       ++day) {
    shown.percents.push_back(static_cast<int>(s.daySamples[day]));
  }
}

}  // namespace

void DrawChart(const Chart& c, std::string_view birthDate) {
  GCLS(c.g);
  GCOLOR(c.g, kPositiveColour, 0);
  G12BANNE(c.g, "%+100", 0, 125, 1, 1);
  GCOLOR(c.g, kNegativeColour, 0);
  G12BANNE(c.g, "%-100", 0, 345, 1, 1);
  lineInColour(c, kAxisColour, 0, 141, 0, 345);
  drawDayLabels(c);
  GCOLOR(c.g, 14, 0);
  G12BANNE(c.g, c.state.chartTitle, 110, 10, 2, 6);
  // The zero line goes down before the curve, so the feet of the bars and the points on it are
  // drawn over it, not hidden.
  lineInColour(c, kAxisColour, 0, kZeroLineY, kScreenWidth - 1, kZeroLineY);
  drawCurve(c);
  drawFooter(c, birthDate);
  publishChart(c, birthDate);
}

void ShowChart(const Chart& c, std::string_view birthDate, int16 monthWindow) {
  SelectChart(c, ChartStep::Emotional);
  for (;;) {
    DrawChart(c, birthDate);
    const std::uint8_t key = keyReadBlocking(c.g.pc);
    GCLS(c.g);
    // Tested before the next cycle is sampled, so Esc causes no further sampling and the physical
    // chart ends the sequence.
    if (key == kEscape || c.state.chartStep == ChartStep::Physical) break;
    ShowWaitBanner(c.g);
    const ChartStep next = nextStep(c.state.chartStep);
    // Overwrites daySamples, so the emotional values are gone once the second chart is prepared;
    // another ShowChart needs them sampled again.
    SampleCycle(c.sequence, ChartPeriod(next));
    SelectChart(c, next);
  }
  GSCREEN(c.g, 0);
  WCLOSE(c.w, monthWindow);
  WUPDATE(c.w);
}

void SampleCycle(ChartSequence& sequence, int16 period) {
  ChartSequence& s = sequence;
  for (int16 d = 1; d <= s.chartMonthLength && d <= 31; ++d) {
    float number, weekday;
    DayNumber(d, s.chartMonth, s.currentYear, number, weekday);
    // floor rounds down, not towards zero. With period 28, kPiApprox lies a little under π, so day
    // 14 after birth comes to about +0.0003, stored as 0, and day 28 to about -0.0005, stored as
    // -1.
    s.daySamples[d] = std::floor(CyclePercent(number, s.birthDayNumber, period));
  }
}

void PrepareChartSequence(ChartSequence& sequence, std::string_view birthDate, int16 year,
                          int16 month) {
  ChartSequence& s = sequence;
  s.currentYear = year;
  s.chartMonth = month;
  s.chartMonthLength = MonthLength(year, month);
  const float day = TextValue(birthDate.substr(0, 2));
  const float birthMonth = TextValue(birthDate.size() > 3 ? birthDate.substr(3, 2) : "");
  const float birthYear =
      TextValue(birthDate.size() >= 4 ? birthDate.substr(birthDate.size() - 4) : birthDate);
  float weekday;
  DayNumber(day, birthMonth, birthYear, s.birthDayNumber, weekday);
  const int w = RoundToEven(weekday);
  // The range test guards the dayNames read below; 5 March 1970 gives 6 here and "Perşembe" as the
  // name.
  s.birthWeekday = static_cast<int16>(w >= 1 && w <= 7 ? w : 0);
  s.birthWeekdayName = std::string(w >= 1 && w <= 7 ? dayNames[w] : "");
}
