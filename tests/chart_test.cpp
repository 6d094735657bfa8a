/*
 * Checks the charts from the day samples up to the written images. PrepareChartSequence sets the
 * birth and month, SampleCycle fills the day values for one period, SelectChart names the step and
 * DrawChart paints it, each relying on what the calls before it left in the machine. The drawing
 * tests read single pixels back from the frame buffer. The sequence tests feed keys to ShowChart
 * through a host that notes the screen at each key read. The last tests run the program itself and
 * compare its PNG files with charts drawn here.
 */
#include "chart/chart.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "calc/calc.h"
#include "platform/cp857.h"
#include "platform/fonts.h"
#include "platform/null_host.h"
#include "platform/render.h"
#include "recording_host.h"
#include "run_binary.h"
#include "test_machine.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

// Samples are indexed by the day of the month, so entry 0 is left out and the result starts with
// day 1.
std::vector<int> samples(const ChartSequence& s, int length) {
  std::vector<int> out;
  for (int d = 1; d <= length; ++d) out.push_back(static_cast<int>(s.daySamples[d]));
  return out;
}

// 1 March 1995 is day 728368, which is 9127 days after the birth. For the period 28 that leaves
// 27, one day short of a whole cycle, so day 1 is −22.41 and day 2 is next to zero. Values are
// rounded down, not to the nearest: −22.41 becomes −23, and a value just below zero becomes −1.
TEST(SampleCycle, WorkedExampleMarch1995) {
  ChartSequence s;
  PrepareChartSequence(s, "05/03/1970", 1995, 3);
  EXPECT_EQ(s.birthDayNumber, 719241);
  EXPECT_EQ(s.birthWeekdayName, "Perşembe"_cp.view());
  EXPECT_EQ(s.chartMonthLength, 31);
  const struct {
    int16 period;
    std::vector<int> expected;
  } cycles[] = {
      {28, {-23, -1,  22,  43,  62,  78,  90,   97,  99,  97,  90,  78,  62,  43, 22, 0,
            -23, -44, -63, -79, -91, -98, -100, -98, -91, -79, -63, -44, -23, -1, 22}},
      {33, {-46, -62, -76, -87, -95, -99, -100, -98, -92, -82, -70, -55, -38, -20, -1, 18,
            37,  53,  68,  81,  90,  97,  99,   99,  94,  86,  75,  61,  45,  28,  9}},
      {23, {-89, -74, -53, -28, -1,  26,   51,  72,  88,  97,  99,  94, 81, 63, 40, 13,
            -14, -40, -63, -82, -95, -100, -98, -89, -74, -53, -28, -1, 26, 51, 72}},
  };
  for (const auto& c : cycles) {
    SampleCycle(s, c.period);
    EXPECT_EQ(samples(s, 31), c.expected) << "period " << c.period;
  }
}

// Day 1 is the birth itself and gives exactly 0. Half a period later, on day 15, the value is just
// above zero and rounds down to 0, while a whole period later, on day 29 or day 24, it is just
// below zero and rounds down to −1.
TEST(SampleCycle, BirthInTheChartMonth) {
  ChartSequence s;
  PrepareChartSequence(s, "01/03/1995", 1995, 3);
  for (int16 period : {kEmotionalPeriod, kIntellectualPeriod, kPhysicalPeriod}) {
    SampleCycle(s, period);
    EXPECT_EQ(s.daySamples[1], 0) << period;
  }
  SampleCycle(s, 28);
  EXPECT_EQ(s.daySamples[8], 100);
  EXPECT_EQ(s.daySamples[15], 0);
  EXPECT_EQ(s.daySamples[29], -1);
  SampleCycle(s, 23);
  EXPECT_EQ(s.daySamples[24], -1);
}

// Sampling writes as many days as the month has, so after February the entry for day 30 still
// holds March's value. Whoever reads the samples has to stop at chartMonthLength.
TEST(SampleCycle, ShortMonthLeavesLaterEntries) {
  ChartSequence s;
  PrepareChartSequence(s, "05/03/1970", 1995, 3);
  SampleCycle(s, 28);
  const float day30 = s.daySamples[30];
  PrepareChartSequence(s, "05/03/1970", 1995, 2);
  EXPECT_EQ(s.chartMonthLength, 28);
  SampleCycle(s, 33);
  EXPECT_EQ(s.daySamples[30], day30);
}

// The signs are the reverse of those after a birth, because the sine is odd: the small excess at
// half a period is now negative and rounds down to −1, the one at a whole period is positive and
// gives 0.
TEST(SampleCycle, BirthLaterThanTheChart) {
  ChartSequence s;
  // Negative day differences: whole periods give 0, odd half periods −1.
  PrepareChartSequence(s, "29/03/1995", 1995, 3);
  SampleCycle(s, 28);
  EXPECT_EQ(s.daySamples[1], 0);    // 28 days before
  EXPECT_EQ(s.daySamples[15], -1);  // 14 days before
}

// The parts are taken from fixed places, not split at the slashes. In 12/3/45678 the month's two
// characters are "3/", which read as 3, and the year's four start at the seventh character, giving
// 5678.
TEST(PrepareChartSequence, MisplacedSecondSlash) {
  ChartSequence s;
  PrepareChartSequence(s, "12/3/45678", 1995, 3);
  float number, weekday;
  DayNumber(12, 3, 5678, number, weekday);
  EXPECT_EQ(s.birthDayNumber, number);
}

// The frame buffer holds one colour number per pixel, row after row. Nothing is checked here, so x
// and y must lie on the screen.
std::uint8_t at(const Pc& pc, int x, int y) {
  return pc.frameBuffer[y * kScreenWidth + x];
}

// All four edges belong to the area. One whose right or bottom edge is −1 therefore holds no pixel
// of the screen, which the tests use to say that a colour may appear nowhere.
struct Area {
  int left, top, right, bottom;
  bool holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The first pixel of a colour outside every one of the areas, as text; "" when there is none.
std::string strayPixel(const Pc& pc, std::uint8_t colour, const std::vector<Area>& areas) {
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (at(pc, x, y) != colour) continue;
      const bool inside =
          std::any_of(areas.begin(), areas.end(), [&](const Area& a) { return a.holds(x, y); });
      if (!inside) return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  }
  // The result is text so that a failed comparison with "" prints where the stray pixel is.
  return "";
}

// The area must lie on the screen, since its pixels are read unchecked. Both edges are counted, so
// {0, 470, 639, 479} covers 10 rows.
int countColour(const Pc& pc, std::uint8_t colour, const Area& area) {
  int n = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) n += at(pc, x, y) == colour;
  }
  return n;
}

// The pixels GLINE covers, found on a scratch screen.
std::vector<std::pair<int, int>> linePixels(const Graphics& g, int x1, int y1, int x2, int y2) {
  // The caller's screen and colours are set aside and put back at the end, so this can be called
  // in the middle of checking a drawn chart. Taking the pixels from GLINE itself spares the tests
  // any assumption about how a slanted line is rounded.
  const FrameBuffer saved = g.pc.frameBuffer;
  int16 fg, bg;
  GGETCOLOR(g, fg, bg);
  g.pc.frameBuffer.fill(0);
  GCOLOR(g, 1, 0);
  GLINE(g, x1, y1, x2, y2);
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (at(g.pc, x, y)) pixels.push_back({x, y});
    }
  }
  g.pc.frameBuffer = saved;
  GCOLOR(g, fg, bg);
  return pixels;
}

// The first cell of a footer text that does not show the text's glyph in white on black.
int firstWrongCell(const Pc& pc, int row, int col, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(text[i]);
    for (int line = 0; line < 16; ++line) {
      for (int bit = 0; bit < 8; ++bit) {
        // A glyph takes 16 bytes, one per line, with the leftmost pixel in the highest bit.
        const bool set = kFontCp857_8x16[code * 16 + line] & (0x80 >> bit);
        // Cells are 8 × 16 pixels and counted from 0, so row 29 starts at y = 464 and column 69 at
        // x = 552.
        const int x = (col + static_cast<int>(i)) * 8 + bit, y = row * 16 + line;
        if (at(pc, x, y) != (set ? 15 : 0)) return static_cast<int>(i);
      }
    }
  }
  // A wrong cell is reported by its index in the text, not its screen column; −1 means that the
  // whole text matched.
  return -1;
}

// Starts each test in graphics mode with the worked example sampled and the emotional chart
// selected. The foreground 14 is the colour the banner tests look for, and the one a drawn chart
// has to leave set.
class ChartTest : public MachineTest<> {
 protected:
  void SetUp() override {
    GSCREEN(graphics(), 1);
    GCOLOR(graphics(), 14, 0);
    GFONT(graphics(), 1);
    PrepareChartSequence(chartSequence(), "05/03/1970", 1995, 3);
    SampleCycle(chartSequence(), kEmotionalPeriod);
    SelectChart(chartScreen(), ChartStep::Emotional);
  }
  // Samples of a made-up month: all 0 but the given days.
  void samples(int monthLength, std::vector<std::pair<int, int>> days) {
    // Only the month length and the samples are replaced; the birth and the month's name stay as
    // SetUp left them. Days after the month's end may be given as well, to stand for stale entries
    // that must not be drawn.
    ChartSequence& s = chartSequence();
    s.chartMonthLength = static_cast<int16>(monthLength);
    s.daySamples.fill(0);
    for (auto [day, value] : days) s.daySamples[day] = static_cast<float>(value);
  }
};

// Every set glyph bit becomes an xScale × yScale block and nothing else is drawn; the text
// stays within the area its cells cover.
// A drawn chart says what it shows on its PC, for the hosts that tell the screen in words: the
// step's title, the month, the birth and the day values, each chart in turn; no other machine's
// record changes.
TEST_F(ChartTest, DrawnChartIsPublishedOnItsPc) {
  RecordingHost otherHost;
  // The second machine exists before the first chart is drawn, so a record shared between machines
  // would show up in it.
  const auto other = std::make_unique<Machine>(PcConfig{}, otherHost);
  for (const ChartStep step :
       {ChartStep::Emotional, ChartStep::Intellectual, ChartStep::Physical}) {
    // The samples must belong to the same step as the title, so the period is taken from the step
    // before the chart is selected and drawn.
    SampleCycle(chartSequence(), ChartPeriod(step));
    SelectChart(chartScreen(), step);
    DrawChart(chartScreen(), "05/03/1970");
    const ShownChart& shown = pc().shownChart;
    EXPECT_EQ(shown.title, ChartTitle(kTurkish, step));
    EXPECT_EQ(shown.birthDate, "05/03/1970");
    EXPECT_EQ(shown.birthWeekday, "Perşembe"_cp.view());
    EXPECT_EQ(shown.month, 3);
    EXPECT_EQ(shown.year, 1995);
    std::vector<int> days;
    for (int d = 1; d <= 31; ++d) days.push_back(static_cast<int>(chartSequence().daySamples[d]));
    EXPECT_EQ(shown.percents, days) << ChartPeriod(step);
  }
  EXPECT_TRUE(other->pc.shownChart.title.empty());
  EXPECT_TRUE(other->pc.shownChart.percents.empty());
}

TEST_F(ChartTest, BannerDrawsEachGlyphBitAsABlock) {
  struct Case {
    std::string text;
    int x, y, xScale, yScale;
    Area covered;
  };
  const std::vector<Case> cases = {
      {"%+100", 0, 125, 1, 1, {0, 125, 39, 138}},
      {"%-100", 0, 345, 1, 1, {0, 345, 39, 358}},
      {"Bekleyiniz...", 100, 160, 4, 8, {100, 160, 515, 271}},
      {"* Duygusal Biyoritminiz *", 110, 10, 2, 6, {110, 10, 509, 93}},
      {"10", 192, 400, 1, 3, {192, 400, 207, 441}},   // both scales decide: 1 × 3 blocks
      {" 31", 606, 400, 1, 3, {614, 400, 629, 441}},  // the blank draws nothing
      {"Ab", 3, 7, 3, 1, {3, 7, 50, 20}},
      {"", 50, 50, 2, 2, {0, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    // The screen starts in colour 1, not black, so that a clear glyph bit painted as background
    // would be noticed.
    pc().frameBuffer.fill(1);
    G12BANNE(graphics(), c.text, c.x, c.y, c.xScale, c.yScale);
    int drawn = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const int dx = x - c.x, dy = y - c.y;
        bool set = false;
        // The range test has to come before the text is indexed: a pixel left of the text or
        // beyond its last character would otherwise pick a character that is not there.
        if (dx >= 0 && dy >= 0 && dy < 14 * c.yScale && dx < 8 * c.xScale * int(c.text.size())) {
          const auto code = static_cast<std::uint8_t>(c.text[dx / (8 * c.xScale)]);
          set = kFontCp437_8x14[code * 14 + dy / c.yScale] & (0x80 >> (dx / c.xScale % 8));
        }
        // This stops at the first wrong pixel, as one misplaced glyph could otherwise report
        // thousands.
        ASSERT_EQ(at(pc(), x, y), set ? 14 : 1)
            << '"' << c.text << "\" at (" << x << ',' << y << ')';
        ASSERT_TRUE(!set || c.covered.holds(x, y)) << c.text << " (" << x << ',' << y << ')';
        drawn += set;
      }
    }
    // A text must draw something, and the empty one nothing.
    EXPECT_EQ(drawn > 0, !c.text.empty()) << c.text;
  }
}

// Each character is 8 × 3000 = 24000 pixels wide and 14 × 1000 = 14000 high. Starting at (−24000,
// −13000), the first ends just left of the screen, and the second's last glyph line covers y 0 to
// 999.
TEST_F(ChartTest, BannerOffTheScreenIsCutOff) {
  pc().frameBuffer.fill(0);
  G12BANNE(graphics(), "\xDB\xDB", -8 * 3000, -13 * 1000, 3000,
           1000);  // the second block covers it all
  EXPECT_EQ(countColour(pc(), 14, {0, 0, 639, 479}), kScreenWidth * kScreenHeight);
  pc().frameBuffer.fill(0);
  // This one starts beyond the right and bottom edges and must leave no pixel.
  G12BANNE(graphics(), "\xDB", 32767, 32767, 1, 1);
  // 5000 characters of 72 pixels reach x = 360000, far past what 16 bits hold, and 14 lines of 9
  // pixels run from 470 past the bottom edge. What remains is the 10 rows from 470 to 479, with
  // nothing wrapped round to the rows above.
  G12BANNE(graphics(), std::string(5000, '\xDB'), 0, 470, 9, 9);
  EXPECT_EQ(countColour(pc(), 14, {0, 470, 639, 479}), kScreenWidth * 10);
  EXPECT_EQ(countColour(pc(), 14, {0, 0, 639, 469}), 0);
}

// A day stands at x = 20 × day and a value at y = 240 − value. Day 17 with −23 is therefore at
// (340, 263), and day 9 with 99 has its top at (180, 141).
TEST_F(ChartTest, WorkedExampleChart) {
  DrawChart(chartScreen(), "05/03/1970");
  // Day 16 is 0 and day 17 is −23: a red segment from the zero line and a red pixel on it.
  for (auto [x, y] : linePixels(graphics(), 320, 240, 340, 263)) {
    EXPECT_EQ(at(pc(), x, y), 12) << '(' << x << ',' << y << ')';
  }
  EXPECT_EQ(at(pc(), 320, 240), 12);
  // Day 23 is −100: its bar reaches y = 340.
  for (int y = 240; y <= 340; ++y) EXPECT_EQ(at(pc(), 460, y), 12) << y;
  EXPECT_EQ(at(pc(), 460, 341), 0);
  // Day 9 is 99: a green bar to y = 141.
  EXPECT_EQ(at(pc(), 180, 141), 10);
  EXPECT_EQ(at(pc(), 180, 140), 0);
  // The axis from y 141 to 345 and the zero line, under the curve.
  for (int y = 141; y <= 345; ++y) EXPECT_EQ(at(pc(), 0, y), 15) << y;
  EXPECT_NE(at(pc(), 0, 140), 15);
  EXPECT_NE(at(pc(), 0, 346), 15);
  // The zero line is visible up to x = 19, because the bar of day 1 starts at x = 20.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(at(pc(), x, 240), 15) << x;
  EXPECT_EQ(at(pc(), 639, 240), 15);
  EXPECT_EQ(at(pc(), 20, 240), 12) << "day 1's bar covers the zero line";
}

TEST_F(ChartTest, EachColourStaysInItsPlace) {
  DrawChart(chartScreen(), "05/03/1970");
  // Days 1 to 31 give x from 20 to 620, and values from 100 to −100 give y from 140 to 340.
  const Area curve{20, 140, 620, 340};
  const Area upperLabel{0, 125, 39, 138}, lowerLabel{0, 345, 39, 358};
  EXPECT_EQ(strayPixel(pc(), 10, {curve, upperLabel}), "");
  EXPECT_EQ(strayPixel(pc(), 12, {curve, lowerLabel}), "");
  EXPECT_EQ(strayPixel(pc(), 3, {{0, 400, 639, 441}}), "");
  EXPECT_EQ(strayPixel(pc(), 14, {{110, 10, 509, 93}}), "");
  EXPECT_GT(countColour(pc(), 10, upperLabel), 20);
  EXPECT_GT(countColour(pc(), 12, lowerLabel), 20);
  EXPECT_GT(countColour(pc(), 14, {110, 10, 509, 93}), 1000);
  // These are the left edges of the day labels' digits, two cells of 8 pixels each. The last label
  // is " 31" at x = 606, whose leading blank moves its digits to 614.
  for (int x : {15, 96, 192, 292, 393, 493, 614}) {
    EXPECT_GT(countColour(pc(), 3, {x, 400, x + 15, 441}), 0) << "label at " << x;
  }
  // DrawChart paints in several colours but must hand back the pair that SetUp chose.
  int16 fg, bg;
  GGETCOLOR(graphics(), fg, bg);
  EXPECT_EQ(fg, 14);
  EXPECT_EQ(bg, 0);
}

TEST_F(ChartTest, FooterNamesTheMonthAndTheBirthDate) {
  DrawChart(chartScreen(), "05/03/1970");
  // The texts are converted to the code page first, so that one byte is one cell; the length in
  // bytes then also gives the pixel where the text ends.
  const std::string month = "Biyoritim Tarihiniz: Mart  1995"_cp;
  const std::string birth = "Doğum Tarihiniz    : 05 Mart 1970, Perşembe"_cp;
  const std::string key = "Bir tuş..."_cp;
  EXPECT_EQ(firstWrongCell(pc(), 29, 0, month), -1);
  EXPECT_EQ(firstWrongCell(pc(), 28, 0, birth), -1);
  EXPECT_EQ(firstWrongCell(pc(), 29, 69, key), -1);
  // Beyond the texts the footer must hold no white pixel, so nothing longer has been left there.
  // On row 29 the check stops at column 69, where the key prompt begins.
  EXPECT_EQ(countColour(pc(), 15, {int(month.size()) * 8, 464, 69 * 8 - 1, 479}), 0);
  EXPECT_EQ(countColour(pc(), 15, {int(birth.size()) * 8, 448, 639, 463}), 0);
  EXPECT_EQ(pc().bios.cursorRow, 29);
  // The prompt's 10 characters fill columns 69 to 78, so the cursor rests in column 79, the last
  // one, and the screen has not scrolled.
  EXPECT_EQ(pc().bios.cursorCol, 79);
}

// A segment that starts on a zero day takes the colour of the day it leads to. In the first case
// day 5 is 0 and day 6 is 50, so the line from (100, 240) to (120, 190) is green, with (110, 215)
// halfway, and the way back down to day 7 is green up to x = 140. On a month of 28 days the value
// 70 given for day 29 must leave no trace.
TEST_F(ChartTest, CurveCases) {
  constexpr Area kNone{0, 0, -1, -1};
  struct Case {
    const char* name;
    int monthLength;
    std::vector<std::pair<int, int>> days;
    std::vector<std::pair<int, int>> green, red, white;  // pixels of each colour
    Area greenArea, redArea;                             // where the curve may have each colour
  };
  const std::vector<Case> cases = {
      {"zero, then positive",
       30,
       {{6, 50}},
       {{100, 240}, {120, 190}, {110, 215}, {120, 240}},
       {},
       {{99, 240}, {101, 240}},
       {100, 190, 140, 240},
       kNone},
      {"zero, then negative",
       30,
       {{6, -50}},
       {},
       {{100, 240}, {120, 290}, {110, 265}},
       {{99, 240}},
       kNone,
       {100, 240, 140, 290}},
      {"zeros only", 31, {}, {}, {}, {{20, 240}, {620, 240}}, kNone, kNone},
      {"zero on the last day",
       28,
       {{27, 0}, {28, 0}, {29, 70}},
       {},
       {},
       {{560, 240}},
       kNone,
       kNone},
      {"positive last day: the bar alone",
       28,
       {{28, 40}},
       {{560, 200}, {560, 240}, {540, 240}},
       {},
       {},
       {540, 200, 560, 240},
       kNone},
  };
  // The two scale labels are drawn in the curve's colours, so they are allowed in each case
  // besides the curve's own area.
  const Area upperLabel{0, 125, 39, 138}, lowerLabel{0, 345, 39, 358};
  for (const Case& c : cases) {
    samples(c.monthLength, c.days);
    // The cases are drawn one after another on the same screen, so the stray pixel checks below
    // also fail if anything of the previous chart remains.
    DrawChart(chartScreen(), "05/03/1970");
    for (auto [x, y] : c.green)
      EXPECT_EQ(at(pc(), x, y), 10) << c.name << " (" << x << ',' << y << ')';
    for (auto [x, y] : c.red)
      EXPECT_EQ(at(pc(), x, y), 12) << c.name << " (" << x << ',' << y << ')';
    for (auto [x, y] : c.white)
      EXPECT_EQ(at(pc(), x, y), 15) << c.name << " (" << x << ',' << y << ')';
    EXPECT_EQ(strayPixel(pc(), 10, {c.greenArea, upperLabel}), "") << c.name;
    EXPECT_EQ(strayPixel(pc(), 12, {c.redArea, lowerLabel}), "") << c.name;
  }
}

// A segment takes its starting day's colour over its whole length, across the zero line; only
// the next day's own bar covers its last pixels.
TEST_F(ChartTest, SegmentCrossingTheZeroLineKeepsItsColour) {
  struct Case {
    int from, to, colour, nextColour;
  };
  for (const Case& c : {Case{30, -30, 10, 12}, Case{-20, 20, 12, 10}}) {
    // Days 10 and 11 stand at x = 200 and 220. From 30 to −30 the line falls from y = 210 to y =
    // 270, 60 rows within 20 columns, so it has many pixels on both sides of the zero line.
    samples(30, {{10, c.from}, {11, c.to}});
    DrawChart(chartScreen(), "05/03/1970");
    int above = 0, below = 0;
    for (auto [x, y] : linePixels(graphics(), 200, 240 - c.from, 220, 240 - c.to)) {
      EXPECT_EQ(at(pc(), x, y), x == 220 ? c.nextColour : c.colour)
          << c.from << " to " << c.to << " (" << x << ',' << y << ')';
      above += y < 240 && x < 220;
      below += y > 240 && x < 220;
    }
    // Without these counts the test could pass on a line that never crosses the zero line.
    EXPECT_GT(above, 5);
    EXPECT_GT(below, 5);
  }
}

TEST_F(ChartTest, ShortMonthEndsAtItsLastDay) {
  PrepareChartSequence(chartSequence(), "05/03/1970", 1995, 2);
  // The order matters: the fill comes before the sampling, which then overwrites days 1 to 28 and
  // leaves 77 in the days after them.
  chartSequence().daySamples.fill(77);  // stale days 29–31 must not show
  SampleCycle(chartSequence(), kEmotionalPeriod);
  DrawChart(chartScreen(), "05/03/1970");
  EXPECT_EQ(strayPixel(pc(), 10, {{20, 140, 560, 340}, {0, 125, 39, 138}}), "");
  EXPECT_EQ(strayPixel(pc(), 12, {{20, 140, 560, 340}, {0, 345, 39, 358}}), "");
  EXPECT_NE(at(pc(), 560, 240), 15) << "day 28's bar";
  // The month ends at x = 20 × 28 = 560, and right after it the zero line shows again.
  EXPECT_EQ(at(pc(), 561, 240), 15);
  // The last label still reads " 28" at x = 606.
  const FrameBuffer chartScreen = pc().frameBuffer;
  pc().frameBuffer.fill(0);
  GCOLOR(graphics(), 3, 0);
  G12BANNE(graphics(), " 28", 606, 400, 1, 3);
  const FrameBuffer label = pc().frameBuffer;
  for (int y = 400; y <= 441; ++y) {
    for (int x = 600; x < kScreenWidth; ++x) {
      ASSERT_EQ(chartScreen[y * kScreenWidth + x], label[y * kScreenWidth + x]) << x << ',' << y;
    }
  }
}

// A host that keeps the screen and the chart on show at every key read, and the screens it
// was shown.
struct WatchingHost : RecordingHost {
  std::vector<ChartStep> stepsAtKeys;
  std::vector<FrameBuffer> screensAtKeys;
  std::vector<FrameBuffer> presented;
  void present(const Pc& p) override {
    RecordingHost::present(p);
    presented.push_back(p.frameBuffer);
  }
  // Not owned, and read without a check, so it must be set before the first key read; the fixture
  // does this at the start of SetUp.
  const ChartState* chart = nullptr;  // the chart state of the machine it runs
  std::optional<Key> readKey(Pc& p, bool wait) override {
    stepsAtKeys.push_back(chart->chartStep);
    screensAtKeys.push_back(p.frameBuffer);
    return RecordingHost::readKey(p, wait);
  }
};

// Sets up the state from which a chart sequence is entered: two text windows shown, then graphics
// mode with the emotional samples ready. One window has to come back afterwards, the other is
// handed to ShowChart to be closed.
class ChartSequenceTest : public MachineTest<WatchingHost> {
 protected:
  void SetUp() override {
    host.chart = &chart();
    int16 status = 0;
    WINIT(textWindows(), 25, 80, status);
    WOPEN(textWindows(), 1, 10, 3, 5, 3, 14, keptWindow, status);
    WPRINT(textWindows(), keptWindow, "KALAN");
    WOPEN(textWindows(), 1, 10, 19, 20, 19, 29, monthWindow, status);
    WPRINT(textWindows(), monthWindow, "AYLAR");
    WUPDATE(textWindows());
    GSCREEN(graphics(), 1);
    GCOLOR(graphics(), 14, 0);
    GFONT(graphics(), 1);
    PrepareChartSequence(chartSequence(), "05/03/1970", 1995, 3);
    SampleCycle(chartSequence(), kEmotionalPeriod);
  }
  void TearDown() override { WDONE(textWindows()); }

  // The screen of a chart as DrawChart leaves it, drawn on its own.
  FrameBuffer expectedChart(ChartStep step) {
    // The samples are put back because a sequence run later starts with the emotional ones from
    // SetUp. The selected step is not restored, so ShowChart has to begin with the emotional chart
    // by itself.
    const auto saved = chartSequence().daySamples;
    SampleCycle(chartSequence(), ChartPeriod(step));
    SelectChart(chartScreen(), step);
    DrawChart(chartScreen(), "05/03/1970");
    chartSequence().daySamples = saved;
    return pc().frameBuffer;
  }
  // Call this last before run: it also forgets the screens presented so far, so that bannersShown
  // counts those of the sequence alone.
  FrameBuffer waitBanner() {
    GCLS(graphics());
    G12BANNE(graphics(), "Bekleyiniz...", 100, 160, 4, 8);
    host.presented.clear();
    return pc().frameBuffer;
  }
  int bannersShown() const {
    // Whole screens are compared, so the banner member must have been filled from waitBanner
    // first; it starts out as a black screen.
    return static_cast<int>(std::count(host.presented.begin(), host.presented.end(), banner));
  }
  // The keys must be enough to end the sequence, either with Escape or with a key on the third
  // chart.
  void run(std::deque<Key> keys) {
    host.keys = std::move(keys);
    ShowChart(chartScreen(), "05/03/1970", monthWindow);
  }
  // An empty key queue shows that the sequence did not end early. Window rows count from 1 and
  // textRow from 0, so the window on row 3 is looked up in row 2.
  void expectBackInTextMode() {
    EXPECT_EQ(pc().bios.videoMode, 3);
    EXPECT_TRUE(host.keys.empty());
    EXPECT_EQ(windowLibrary().open[monthWindow], 0);
    EXPECT_NE(textRow(pc(), 2).find("KALAN"), std::string::npos);
    EXPECT_EQ(textRow(pc(), 18).find("AYLAR"), std::string::npos);
  }

  int16 keptWindow = 0, monthWindow = 0;
  FrameBuffer banner{};
};

TEST_F(ChartSequenceTest, EscapeOnTheFirstChartReturnsAtOnce) {
  banner = waitBanner();
  run({{27, 1}});
  EXPECT_EQ(host.stepsAtKeys, std::vector<ChartStep>{ChartStep::Emotional});
  // The waiting banner belongs to the preparation of a next chart, and Escape on the first leaves
  // none to prepare.
  EXPECT_EQ(bannersShown(), 0);
  expectBackInTextMode();
}

TEST_F(ChartSequenceTest, EveryKeyShowsTheNextChartUntilTheThird) {
  // All three charts are drawn before the banner, because each drawing replaces the screen.
  const std::vector<FrameBuffer> charts = {expectedChart(ChartStep::Emotional),
                                           expectedChart(ChartStep::Intellectual),
                                           expectedChart(ChartStep::Physical)};
  banner = waitBanner();
  run({{13, 28}, {' ', 57}, {'x', 45}});
  EXPECT_EQ(host.stepsAtKeys, (std::vector<ChartStep>{ChartStep::Emotional, ChartStep::Intellectual,
                                                      ChartStep::Physical}));
  ASSERT_EQ(host.screensAtKeys.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(host.screensAtKeys[i] == charts[i]) << "chart " << i;
  // Three charts have two changes between them; the key on the third ends the sequence without
  // another banner.
  EXPECT_EQ(bannersShown(), 2);
  expectBackInTextMode();
}

TEST_F(ChartSequenceTest, EscapeOnTheSecondChartEnds) {
  run({{'a', 30}, {27, 1}});
  EXPECT_EQ(host.stepsAtKeys,
            (std::vector<ChartStep>{ChartStep::Emotional, ChartStep::Intellectual}));
  expectBackInTextMode();
}

// An extended key arrives as 0 and then its scan code: the second leaves the next chart at once.
TEST_F(ChartSequenceTest, ExtendedKeyAdvancesTwoCharts) {
  const FrameBuffer physical = expectedChart(ChartStep::Physical);
  run({{0, scan::F5}, {'q', 16}});
  EXPECT_EQ(host.stepsAtKeys, (std::vector<ChartStep>{ChartStep::Emotional, ChartStep::Physical}));
  ASSERT_EQ(host.screensAtKeys.size(), 2u);
  EXPECT_TRUE(host.screensAtKeys[1] == physical);
  expectBackInTextMode();
}

// The first run ends on the intellectual chart, so a step left over from it would show in the
// second. That run also closed the month window and returned to text mode, hence both are set up
// again along with the emotional samples.
TEST_F(ChartSequenceTest, NextSequenceStartsWithTheEmotionalChartAgain) {
  run({{'a', 30}, {27, 1}});
  int16 status = 0;
  WOPEN(textWindows(), 1, 10, 19, 20, 19, 29, monthWindow, status);
  GSCREEN(graphics(), 1);
  SampleCycle(chartSequence(), kEmotionalPeriod);
  host.stepsAtKeys.clear();
  run({{27, 1}});
  EXPECT_EQ(host.stepsAtKeys, std::vector<ChartStep>{ChartStep::Emotional});
}

// The RGBA pixels of a PNG file; empty when it cannot be read.
std::vector<std::uint8_t> readPng(const std::filesystem::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

// The chart screen of a step for the worked example, as the program draws it.
RgbaImage drawnChart(ChartStep step) {
  // The host is declared before the machine that uses it, so that it is destroyed after it.
  NullHost none;
  const auto m = std::make_unique<Machine>(PcConfig{}, none);
  GSCREEN(m->graphics(), 1);
  GCOLOR(m->graphics(), 14, 0);
  GFONT(m->graphics(), 1);
  PrepareChartSequence(m->sequence, "05/03/1970", 1995, 3);
  SampleCycle(m->sequence, ChartPeriod(step));
  SelectChart(m->chart(), step);
  DrawChart(m->chart(), "05/03/1970");
  // The colour numbers become RGBA here, the form in which readPng returns a file.
  return renderDisplay(m->pc);
}

// The folder for the images must follow as the very next argument, so --png has to stay last.
const std::vector<std::string> kBatch = {"--birth", "05/03/1970", "--month", "3",
                                         "--year",  "1995",       "--png"};

std::vector<std::string> batchInto(const std::filesystem::path& dir) {
  std::vector<std::string> args = kBatch;
  args.push_back(dir.string());
  return args;
}

TEST(ChartImages, BatchWritesTheThreeChartScreens) {
  // Neither "new" nor "folder" exists yet, so the program has to create both. The cleanup at the
  // end goes two levels up to remove the fresh folder itself.
  const auto dir = freshFolder("png") / "new" / "folder";
  const BinaryResult run = runZamancark(batchInto(dir));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Mart 1995"), std::string::npos) << "the samples are printed too";
  const std::vector<std::pair<ChartStep, const char*>> images = {
      {ChartStep::Emotional, "duygusal.png"},
      {ChartStep::Intellectual, "zihinsel.png"},
      {ChartStep::Physical, "fiziksel.png"}};
  for (const auto& [step, name] : images) {
    int width = 0, height = 0;
    const std::vector<std::uint8_t> written = readPng(dir / name, width, height);
    EXPECT_EQ(width, kScreenWidth) << name;
    EXPECT_EQ(height, kScreenHeight) << name;
    const RgbaImage drawn = drawnChart(step);
    EXPECT_TRUE(written == drawn.rgba) << name;
  }
  // The standard VGA palette: the red zero-line pixel of day 16, the white axis, black.
  int width = 0, height = 0;
  const std::vector<std::uint8_t> emotional = readPng(dir / "duygusal.png", width, height);
  // The lookups below index without a check, so a file that could not be read must end the test
  // here.
  ASSERT_EQ(emotional.size(), std::size_t{kScreenWidth} * kScreenHeight * 4);
  const auto rgbAt = [&](int x, int y) {
    // Four bytes per pixel: (320, 240) starts at (640 × 240 + 320) × 4 = 615680. The alpha byte is
    // left out of the result.
    const std::uint8_t* p = &emotional[(std::size_t{640} * y + x) * 4];
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  };
  EXPECT_EQ(rgbAt(320, 240), 0xFF5555u);
  EXPECT_EQ(rgbAt(0, 240), 0xFFFFFFu);
  EXPECT_EQ(rgbAt(5, 5), 0x000000u);
  EXPECT_EQ(kVgaPalette[6], 0xAA5500u) << "brown, not dark yellow";
  std::filesystem::remove_all(dir.parent_path().parent_path());
}

// The first two cases name a path at or below a plain file, where no folder can be made. In the
// third a folder already has the second image's name, so the first image could be written before
// the failure; it must not be there afterwards.
TEST(ChartImages, FolderThatCannotBeWrittenLeavesNothingBehind) {
  const auto base = freshFolder("png-fail");
  std::ofstream(base / "file") << "x";
  std::filesystem::create_directories(base / "taken" / "zihinsel.png");  // the second image
  struct Case {
    std::filesystem::path dir;
    std::vector<std::string> left;  // what the folder holds afterwards
  };
  const std::vector<Case> cases = {
      {base / "file", {}},
      {base / "file" / "below", {}},
      {base / "taken", {"zihinsel.png"}},
  };
  for (const Case& c : cases) {
    const BinaryResult run = runZamancark(batchInto(c.dir));
    EXPECT_EQ(run.status, 1) << c.dir;
    // The samples must not be printed either when the images fail.
    EXPECT_EQ(run.out, "") << c.dir;
    // Searching backwards from position 0 matches at the very start or not at all, so this tests
    // the prefix; the next line allows a single line of message.
    EXPECT_EQ(run.err.rfind("zamancark: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    std::vector<std::string> left;
    // Iterating over something that is not a folder would throw, so for the first two cases the
    // list simply stays empty.
    if (std::filesystem::is_directory(c.dir)) {
      for (const auto& entry : std::filesystem::directory_iterator(c.dir)) {
        left.push_back(entry.path().filename().string());
      }
    }
    EXPECT_EQ(left, c.left) << c.dir;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(base / "file"));
  std::filesystem::remove_all(base);
}

}  // namespace
