// The calendar: month and weekday names, month lengths, day numbers and weekdays, and the
// sampling of the three biorhythm cycles over one month.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/base.h"

// Tables indexed from 1 (index 0 has no meaning); names in code page 857.
extern const std::array<std::string_view, 13> monthNames;
extern const std::array<std::string_view, 8> dayNames;  // 1 = Saturday ("Cumartesi")
inline constexpr std::array<int16, 13> monthLengths = {0,  31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};
inline constexpr std::array<float, 13> cumulativeDays = {0,   0,   31,  59,  90,  120, 151,
                                                         181, 212, 243, 273, 304, 334};

// The stand-in for π in the cycle sine, held as the single-precision value nearest to it.
inline constexpr float kPiApprox = 3.14159f;

// Cycle periods in days, in the order the charts show them.
inline constexpr int16 kEmotionalPeriod = 28;
inline constexpr int16 kIntellectualPeriod = 33;
inline constexpr int16 kPhysicalPeriod = 23;

// -1 for a Gregorian leap year, 0 otherwise.
int16 IsLeapYear(int16 year);
// Days of the month (1–12) in that year; 0 for a month outside 1–12.
int16 MonthLength(int16 year, int16 month);
// The serial day number (1 January of year 1 is day 1, a leap day every fourth year) and the
// weekday 1–7 (1 Saturday). A month outside 1–12 counts no days before it.
void DayNumber(float day, float month, float year, float& number, float& weekday);
// The cycle value in percent, not yet whole.
float CyclePercent(float dayNumber, float birthDayNumber, float period);

// The numeric value of a text: its leading decimal digits, blanks before them skipped; 0 when
// it has none.
float TextValue(std::string_view text);
// A whole number as the program shows it: a non-negative one with one leading blank (" 1995").
std::string NumberText(long value);
// Rounds to the nearest integer, halves to even, as a value that selects a table entry.
int RoundToEven(float value);
