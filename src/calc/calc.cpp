/*
 * Turns dates into the numbers the charts run on: a serial day number with its weekday, the length
 * of a month, and a cycle's sine value between two day numbers. The functions keep no state
 * between calls. Day numbers are floats, which hold the whole day counts of four-digit years
 * exactly.
 */
#include "calc/calc.h"

#include <cmath>

#include "base/base.h"

namespace {

constexpr auto kOcak = "Ocak"_cp;
constexpr auto kSubat = "Şubat"_cp;
constexpr auto kMart = "Mart"_cp;
constexpr auto kNisan = "Nisan"_cp;
constexpr auto kMayis = "Mayıs"_cp;
constexpr auto kHaziran = "Haziran"_cp;
constexpr auto kTemmuz = "Temmuz"_cp;
constexpr auto kAgustos = "Ağustos"_cp;
constexpr auto kEylul = "Eylül"_cp;
constexpr auto kEkim = "Ekim"_cp;
constexpr auto kKasim = "Kasım"_cp;
constexpr auto kAralik = "Aralık"_cp;
constexpr auto kCumartesi = "Cumartesi"_cp;
constexpr auto kPazar = "Pazar"_cp;
constexpr auto kPazartesi = "Pazartesi"_cp;
constexpr auto kSali = "Salı"_cp;
constexpr auto kCarsamba = "Çarşamba"_cp;
constexpr auto kPersembe = "Perşembe"_cp;
constexpr auto kCuma = "Cuma"_cp;

}  // namespace

const std::array<std::string_view, 13> monthNames = {"",
                                                     kOcak.view(),
                                                     kSubat.view(),
                                                     kMart.view(),
                                                     kNisan.view(),
                                                     kMayis.view(),
                                                     kHaziran.view(),
                                                     kTemmuz.view(),
                                                     kAgustos.view(),
                                                     kEylul.view(),
                                                     kEkim.view(),
                                                     kKasim.view(),
                                                     kAralik.view()};

// Saturday comes first because DayNumber returns the remainder by 7 plus 1, and remainder 0 is a
// Saturday.
const std::array<std::string_view, 8> dayNames = {
    "",           kCumartesi.view(), kPazar.view(),    kPazartesi.view(),
    kSali.view(), kCarsamba.view(),  kPersembe.view(), kCuma.view()};

int16 IsLeapYear(int16 year) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? -1 : 0;
}

int16 MonthLength(int16 year, int16 month) {
  if (month < 1 || month > 12) return 0;
  int16 days = monthLengths[month];
  if (month == 2 && IsLeapYear(year)) ++days;
  return days;
}

// For 5 March 1970, the 59 days before March, 1969 × 365 = 718685, 492 earlier leap days and day 5
// add up to 719241; the remainder by 7 is 5, so the weekday is 6, Perşembe.
void DayNumber(float day, float month, float year, float& number, float& weekday) {
  const int m = RoundToEven(month);
  const float before = (m >= 1 && m <= 12) ? cumulativeDays[m] : 0.0f;
  // The year's own leap day counts only from March on; the last term of base holds those of the
  // years before.
  const float leapAdjust = (std::floor(year / 4.0f) == year / 4.0f && m > 2) ? 1.0f : 0.0f;
  const float base = year * 365.0f - 365.0f + leapAdjust + std::floor((year - 1.0f) / 4.0f);
  number = before + base + day;
  weekday = number - std::floor(number / 7.0f) * 7.0f + 1.0f;
}

float CyclePercent(float dayNumber, float birthDayNumber, float period) {
  // The difference, times 2, times π', divided by the period, in double precision.
  const double t = (static_cast<double>(dayNumber) - birthDayNumber) * 2.0 *
                   static_cast<double>(kPiApprox) / period;
  return static_cast<float>(std::sin(t) * 100.0);
}

float TextValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  float value = 0;
  // Stops at the first character that is no digit, so "05/03" gives 5.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

std::string NumberText(long value) {
  return (value >= 0 ? " " : "") + std::to_string(value);
}

int RoundToEven(float value) {
  // nearbyint follows the current rounding mode, halves to even unless the program changes it: 2.5
  // gives 2, 3.5 gives 4.
  return static_cast<int>(std::nearbyint(value));
}
