/*
 * Checks the date, cycle and text arithmetic against values written out as tables. The day numbers
 * come first, because the cycle checks further down take two such numbers and a period. Day
 * numbers are floats but are compared for equality: they stay far below 2^24, where a float still
 * holds whole numbers exactly. The sine values get a tolerance or a range instead.
 */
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

// In these rows the weekday is the number's remainder by 7, plus 1: 730135 leaves 0 and gives 1.
// The remainder may not go negative, so −365 leaves 6 and gives 7. A day past the month's end runs
// on, which is why 29/2/1995 and 1/3/1995 share 728368.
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
  // The literal is split because the letter a after each escape is a hex digit and would be read
  // as part of it.
  EXPECT_EQ(dayNames[5],
            "\x80"
            "ar\x9F"
            "amba");
  // The sum is compared before the month's own length is added, so an entry holds the days before
  // its month, starting with 0.
  float total = 0;
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(cumulativeDays[m], total) << m;
    total += monthLengths[m];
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

}  // namespace
