#include "calc/calc.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/base.h"

namespace {

struct DayCase {
  float day, month, year;
  float number;
  int weekday;
};

TEST(DayNumber, TableOfDates) {
  const DayCase cases[] = {
      {1, 1, 1, 1, 2},          {5, 3, 1970, 719241, 6},   {1, 1, 2000, 730135, 1},
      {29, 2, 1995, 728368, 5}, {1, 3, 1995, 728368, 5},   {0, 3, 1995, 728367, 4},
      {32, 1, 1995, 728340, 5}, {28, 2, 1900, 693668, 4},  {29, 2, 1900, 693669, 5},
      {1, 3, 1900, 693670, 6},  {31, 12, 1899, 693609, 1}, {1, 1, 1980, 722830, 4},
      {1, 3, 2100, 766720, 4},  {1, 1, 0, -365, 7},
  };
  for (const DayCase& c : cases) {
    float number, weekday;
    DayNumber(c.day, c.month, c.year, number, weekday);
    EXPECT_EQ(number, c.number) << c.day << "/" << c.month << "/" << c.year;
    EXPECT_EQ(weekday, c.weekday) << c.day << "/" << c.month << "/" << c.year;
  }
}

TEST(DayNumber, WeekdayNamesStartOnSaturday) {
  float number, weekday;
  DayNumber(5, 3, 1970, number, weekday);
  EXPECT_EQ(dayNames[RoundToEven(weekday)], "Perşembe"_cp.view());
  DayNumber(1, 1, 2000, number, weekday);
  EXPECT_EQ(dayNames[RoundToEven(weekday)], "Cumartesi"_cp.view());
}

TEST(DayNumber, MonthOutsideTheTablesReadsNoEntry) {
  float number, weekday;
  DayNumber(1, 13, 1995, number, weekday);  // counts no days before the month
  float january;
  DayNumber(1, 1, 1995, january, weekday);
  EXPECT_EQ(number, january);
  EXPECT_GE(weekday, 1);
  EXPECT_LE(weekday, 7);
}

TEST(MonthLength, LeapRules) {
  const struct {
    int16 year, month, days;
  } cases[] = {{1995, 4, 30}, {1900, 2, 28},  {1996, 2, 29}, {2000, 2, 29},
               {2100, 2, 28}, {1995, 12, 31}, {1995, 0, 0},  {1995, 13, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(MonthLength(c.year, c.month), c.days) << c.year << "-" << c.month;
  EXPECT_EQ(IsLeapYear(1900), 0);
  EXPECT_EQ(IsLeapYear(1996), -1);
  EXPECT_EQ(IsLeapYear(2000), -1);
}

TEST(Tables, MonthNamesInCodePage857) {
  EXPECT_EQ(monthNames[2],
            "\x9E"
            "ubat");
  EXPECT_EQ(monthNames[5], "May\x8Ds");
  EXPECT_EQ(monthNames[8], "A\xA7ustos");
  EXPECT_EQ(monthNames[9], "Eyl\x81l");
  EXPECT_EQ(dayNames[5],
            "\x80"
            "ar\x9F"
            "amba");
  float total = 0;
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(cumulativeDays[m], total) << m;
    total += monthLengths[m];
  }
}

std::vector<int> samples(int length) {
  std::vector<int> out;
  for (int d = 1; d <= length; ++d) out.push_back(static_cast<int>(chartSequence().daySamples[d]));
  return out;
}

TEST(SampleCycle, WorkedExampleMarch1995) {
  PrepareChartSequence("05/03/1970", 1995, 3);
  EXPECT_EQ(chartSequence().birthDayNumber, 719241);
  EXPECT_EQ(chartSequence().birthWeekdayName, "Perşembe"_cp.view());
  EXPECT_EQ(chartSequence().chartMonthLength, 31);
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
    SampleCycle(c.period);
    EXPECT_EQ(samples(31), c.expected) << "period " << c.period;
  }
}

TEST(CyclePercent, UnroundedValuesOfTheExample) {
  EXPECT_NEAR(CyclePercent(728368, 719241, 28), -22.41319f, 1e-4);
  EXPECT_NEAR(CyclePercent(728376, 719241, 28), 99.99986f, 1e-5);
  // Day 16: just above zero, so its sample is 0 although the true sine is 0 there.
  const float day16 = CyclePercent(728383, 719241, 28);
  EXPECT_GT(day16, 0.16f);
  EXPECT_LT(day16, 0.17f);
}

TEST(SampleCycle, BirthInTheChartMonth) {
  PrepareChartSequence("01/03/1995", 1995, 3);
  for (int16 period : {kEmotionalPeriod, kIntellectualPeriod, kPhysicalPeriod}) {
    SampleCycle(period);
    EXPECT_EQ(chartSequence().daySamples[1], 0) << period;
  }
  SampleCycle(28);
  EXPECT_EQ(chartSequence().daySamples[8], 100);
  EXPECT_EQ(chartSequence().daySamples[15], 0);
  EXPECT_EQ(chartSequence().daySamples[29], -1);
  SampleCycle(23);
  EXPECT_EQ(chartSequence().daySamples[24], -1);
}

TEST(SampleCycle, ShortMonthLeavesLaterEntries) {
  PrepareChartSequence("05/03/1970", 1995, 3);
  SampleCycle(28);
  const float day30 = chartSequence().daySamples[30];
  PrepareChartSequence("05/03/1970", 1995, 2);
  EXPECT_EQ(chartSequence().chartMonthLength, 28);
  SampleCycle(33);
  EXPECT_EQ(chartSequence().daySamples[30], day30);
}

TEST(SampleCycle, BirthLaterThanTheChart) {
  // Negative day differences: whole periods give 0, odd half periods −1.
  PrepareChartSequence("29/03/1995", 1995, 3);
  SampleCycle(28);
  EXPECT_EQ(chartSequence().daySamples[1], 0);    // 28 days before
  EXPECT_EQ(chartSequence().daySamples[15], -1);  // 14 days before
}

TEST(TextConversions, ValueAndNumberText) {
  const struct {
    const char* text;
    float value;
  } cases[] = {{"", 0}, {"12", 12}, {"  7x", 7}, {"3/", 3}, {"/3", 0}, {"0005", 5}, {"5678", 5678}};
  for (const auto& c : cases) EXPECT_EQ(TextValue(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(NumberText(1995), " 1995");
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(-4), "-4");
  EXPECT_EQ(RoundToEven(2.5f), 2);
  EXPECT_EQ(RoundToEven(3.5f), 4);
}

TEST(PrepareChartSequence, MisplacedSecondSlash) {
  PrepareChartSequence("12/3/45678", 1995, 3);
  float number, weekday;
  DayNumber(12, 3, 5678, number, weekday);
  EXPECT_EQ(chartSequence().birthDayNumber, number);
}

}  // namespace
