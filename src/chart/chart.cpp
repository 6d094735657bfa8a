#include "chart/chart.h"

#include <algorithm>
#include <array>

#include "calc/calc.h"
#include "platform/cp857.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

ChartState theState;

constexpr int16 kZeroLineY = 240;
constexpr int16 kDayWidth = 20;
constexpr int16 kAxisColour = 15;
constexpr int16 kPositiveColour = 10;
constexpr int16 kNegativeColour = 12;
constexpr int16 kEscape = 27;

constexpr auto kEmotionalTitle = "* Duygusal Biyoritminiz *"_cp;
constexpr auto kIntellectualTitle = "* Zihinsel Biyoritminiz *"_cp;
constexpr auto kPhysicalTitle = "* Fiziksel Biyoritminiz *"_cp;

// Banner coordinates are worked out in wide integers; clamping them to just off the screen
// keeps exactly the part that shows, where a 16-bit value would wrap round onto it.
int16 screenCoordinate(long long value) {
  return static_cast<int16>(std::clamp<long long>(value, -1, kScreenWidth));
}

// A line in its own colour, the current colours left as they were.
void lineInColour(int16 colour, int16 x1, int16 y1, int16 x2, int16 y2) {
  int16 foreground, background;
  GGETCOLOR(graphics(), foreground, background);
  GCOLOR(graphics(), colour, background);
  GLINE(graphics(), x1, y1, x2, y2);
  GCOLOR(graphics(), foreground, background);
}

void pointInColour(int16 colour, int16 x, int16 y) {
  int16 foreground, background;
  GGETCOLOR(graphics(), foreground, background);
  GCOLOR(graphics(), colour, background);
  GPSET(graphics(), x, y);
  GCOLOR(graphics(), foreground, background);
}

int16 sampleOf(int day) {
  return static_cast<int16>(chartSequence().daySamples[day]);
}

int16 colourOf(int16 sample) {
  return sample > 0 ? kPositiveColour : kNegativeColour;
}

// Each day's segment to the next day takes the starting day's colour (the next day's when the
// start is 0); every day off the zero line gets a bar to it.
void drawCurve() {
  const int lastDay = std::min<int>(chartSequence().chartMonthLength, 31);
  for (int day = 1; day <= lastDay; ++day) {
    const auto x = static_cast<int16>(kDayWidth * day);
    const int16 s = sampleOf(day);
    const bool last = day == lastDay;
    const int16 t = last ? 0 : sampleOf(day + 1);
    const auto nextX = static_cast<int16>(x + kDayWidth);
    if (s != 0) {
      if (!last) lineInColour(colourOf(s), x, kZeroLineY - s, nextX, kZeroLineY - t);
      lineInColour(colourOf(s), x, kZeroLineY, x, kZeroLineY - s);
    } else if (!last && t != 0) {
      lineInColour(colourOf(t), x, kZeroLineY, nextX, kZeroLineY - t);
      pointInColour(colourOf(t), x, kZeroLineY);
    }
  }
}

void drawDayLabels() {
  GCOLOR(graphics(), 3, 0);
  constexpr int16 kLabelY = 400;
  G12BANNE("1", 15, kLabelY, 1, 3);
  G12BANNE("5", 96, kLabelY, 1, 3);
  G12BANNE("10", 192, kLabelY, 1, 3);
  G12BANNE("15", 292, kLabelY, 1, 3);
  G12BANNE("20", 393, kLabelY, 1, 3);
  G12BANNE("25", 493, kLabelY, 1, 3);
  G12BANNE(NumberText(chartSequence().chartMonthLength), 606, kLabelY, 1, 3);
}

std::string_view monthName(float month) {
  const int m = RoundToEven(month);
  return m >= 1 && m <= 12 ? monthNames[m] : std::string_view();
}

void drawFooter(std::string_view birthDate) {
  const ChartSequence& s = chartSequence();
  GCOLOR(graphics(), 15, 0);
  GLOCATE(graphics(), 30, 1);
  GPRINT(graphics(), "Biyoritim Tarihiniz: "_cp);
  GPRINT(graphics(), monthName(s.chartMonth));
  GPRINT(graphics(), " ");
  GPRINT(graphics(), NumberText(s.currentYear));
  GLOCATE(graphics(), 29, 1);
  GPRINT(graphics(), "Doğum Tarihiniz    : "_cp);
  GPRINT(graphics(), birthDate.substr(0, 2));
  GPRINT(graphics(), " ");
  GPRINT(graphics(),
         monthName(TextValue(birthDate.substr(std::min<std::size_t>(3, birthDate.size()), 2))));
  GPRINT(graphics(), " ");
  GPRINT(graphics(),
         birthDate.substr(birthDate.size() - std::min<std::size_t>(4, birthDate.size())));
  GPRINT(graphics(), ", ");
  GPRINT(graphics(), s.birthWeekdayName);
  GLOCATE(graphics(), 30, 70);
  GPRINT(graphics(), "Bir tuş..."_cp);
  GCOLOR(graphics(), 14, 0);
}

ChartStep nextStep(ChartStep step) {
  return step == ChartStep::Emotional ? ChartStep::Intellectual : ChartStep::Physical;
}

}  // namespace

ChartState& chart() {
  return theState;
}
void chartReset() {
  theState = ChartState{};
}

int16 ChartPeriod(ChartStep step) {
  switch (step) {
    case ChartStep::Emotional: return kEmotionalPeriod;
    case ChartStep::Intellectual: return kIntellectualPeriod;
    case ChartStep::Physical: return kPhysicalPeriod;
  }
  return kEmotionalPeriod;
}

std::string_view ChartTitle(ChartStep step) {
  switch (step) {
    case ChartStep::Emotional: return kEmotionalTitle;
    case ChartStep::Intellectual: return kIntellectualTitle;
    case ChartStep::Physical: return kPhysicalTitle;
  }
  return kEmotionalTitle;
}

void SelectChart(ChartStep step) {
  theState.chartStep = step;
  theState.chartTitle = ChartTitle(step);
}

void G12BANNE(std::string_view text, int16 x, int16 y, int16 xScale, int16 yScale) {
  const int16 height = GFONTHEIGHT(graphics());
  const bool singlePixels = xScale <= 1 && yScale <= 1;
  const int16 width = std::max<int16>(xScale, 1),
              rows = singlePixels ? 1 : std::max<int16>(yScale, 1);
  int16 foreground = 0, background = 0;
  GGETCOLOR(graphics(), foreground, background);
  for (std::size_t k = 0; k < text.size(); ++k) {
    noteGraphicsGlyph(
        pc(), {x + static_cast<int>(8 * k) * (singlePixels ? 1 : width), y,
               8 * (singlePixels ? 1 : width), height * rows, static_cast<std::uint8_t>(text[k]),
               static_cast<std::uint8_t>(foreground)});
  }
  if (singlePixels || (xScale >= 1 && yScale >= 1)) {
    fillGlyphDots(graphics(), text, x, y, singlePixels ? 1 : xScale, singlePixels ? 1 : yScale);
    return;
  }
  // A scale below 1 beside one above it: each dot is the box GBOX draws between its corners.
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::string_view character = text.substr(k, 1);
    for (int16 row = 0; row < height; ++row) {
      const long long top = y + static_cast<long long>(row) * yScale;
      const int16 bits = GGLYPH(graphics(), character, row);
      for (int column = 0; column < 8; ++column) {
        if ((bits & (1 << (7 - column))) == 0) continue;
        const long long left = x + (8 * static_cast<long long>(k) + column) * xScale;
        GBOX(graphics(), screenCoordinate(left), screenCoordinate(top),
             screenCoordinate(left + xScale - 1), screenCoordinate(top + yScale - 1), 1);
      }
    }
  }
}

void ShowWaitBanner() {
  G12BANNE("Bekleyiniz...", 100, 160, 4, 8);
  displayUpdated(pc());  // shown while the samples are computed
}

void DrawChart(std::string_view birthDate) {
  GCLS(graphics());
  GCOLOR(graphics(), kPositiveColour, 0);
  G12BANNE("%+100", 0, 125, 1, 1);
  GCOLOR(graphics(), kNegativeColour, 0);
  G12BANNE("%-100", 0, 345, 1, 1);
  lineInColour(kAxisColour, 0, 141, 0, 345);
  drawDayLabels();
  GCOLOR(graphics(), 14, 0);
  G12BANNE(theState.chartTitle, 110, 10, 2, 6);
  lineInColour(kAxisColour, 0, kZeroLineY, kScreenWidth - 1, kZeroLineY);
  drawCurve();
  drawFooter(birthDate);
}

void ShowChart(std::string_view birthDate, int16 monthWindow) {
  SelectChart(ChartStep::Emotional);
  for (;;) {
    DrawChart(birthDate);
    const std::uint8_t key = keyReadBlocking(pc());
    GCLS(graphics());
    if (key == kEscape || theState.chartStep == ChartStep::Physical) break;
    ShowWaitBanner();
    const ChartStep next = nextStep(theState.chartStep);
    SampleCycle(ChartPeriod(next));
    SelectChart(next);
  }
  GSCREEN(graphics(), 0);
  WCLOSE(textWindows(), monthWindow);
  WUPDATE(textWindows());
}
