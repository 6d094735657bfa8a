#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "batch/batch.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/cp857.h"

namespace {

// Inside a function: the command line's table reads it while statics are made.
const std::vector<Cycle>& cycleTable() {
  static const std::vector<Cycle> cycles = {
      {"emotional", "duygusal", kEmotionalPeriod, 13},
      {"intellectual", "zihinsel", kIntellectualPeriod, 11},
      {"physical", "fiziksel", kPhysicalPeriod, 10},
      {"intuitive", "sezgisel", 38, 14},
      {"aesthetic", "estetik", 43, 9},
      {"awareness", "farkındalık", 48, 6},
      {"spiritual", "ruhsal", 53, 7},
  };
  return cycles;
}

// The longest period: how far the today report looks ahead for the next turning points.
constexpr int kLookAheadDays = 54;

Person personBorn(const std::string& birthDate) {
  ChartSequence s;
  PrepareChartSequence(s, birthDate, 1, 1);
  return {cp857ToUtf8(birthDate), s.birthDayNumber, cp857ToUtf8(s.birthWeekdayName)};
}

// The program's day number of a date.
float dayNumberOf(CalendarDate date) {
  float number = 0, weekday = 0;
  DayNumber(static_cast<float>(date.day), static_cast<float>(date.month),
            static_cast<float>(date.year), number, weekday);
  return number;
}

// The true weekday of a day of the range (UTF-8). The program's DayNumber counts a 29 February
// in every century year, so its weekdays are true from 1 March 1900 to 28 February 2100 only;
// a date column names the day the calendar gives it.
std::string weekdayOf(long serial) {
  const long fromSaturday = ((serial + 5) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  return cp857ToUtf8(dayNames[fromSaturday + 1]);
}

// The first and last serial day of the request's range.
std::pair<long, long> rangeOf(const BatchRequest& r) {
  if (r.report == BatchReport::Today) {
    const long today = daySerial(r.today);
    return {today, today + kLookAheadDays};
  }
  if (r.from) return {daySerial(*r.from), daySerial(*r.last)};
  const int year = r.year ? r.year : r.today.year;
  const int month = r.month ? r.month : r.today.month;
  const long first = daySerial({year, month, 1});
  return {first, first + MonthLength(static_cast<int16>(year), static_cast<int16>(month)) - 1};
}

// One cycle over the range: the exact values of the day before to the day after, then each
// day's marks from its neighbours.
void fillCycle(BatchTable& table, std::size_t c, const std::vector<float>& numbers) {
  const float period = table.cycles[c]->period;
  std::vector<float> exact(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    exact[i] = CyclePercent(numbers[i], table.birth.dayNumber, period);
  }
  for (std::size_t i = 0; i < table.days.size(); ++i) {
    const float before = exact[i], v = exact[i + 1], after = exact[i + 2];
    CycleDay& day = table.days[i].cycles[c];
    day.exact = v;
    day.value = static_cast<int>(std::floor(v));
    day.critical = v == 0 || (v < 0 && after > 0) || (v > 0 && after < 0);
    day.rising = after > v;
    day.turn = v > before && v >= after   ? Turn::Peak
               : v < before && v <= after ? Turn::Valley
                                          : Turn::None;
    if (table.partner) {
      day.partnerValue = static_cast<int>(
          std::floor(CyclePercent(numbers[i + 1], table.partner->dayNumber, period)));
    }
  }
}

}  // namespace

const std::vector<Cycle>& knownCycles() {
  return cycleTable();
}

const Cycle* cycleNamed(std::string_view name) {
  for (const Cycle& c : cycleTable()) {
    if (c.key == name || c.name == name) return &c;
  }
  return nullptr;
}

int Compatibility(float birthDayNumber, float partnerDayNumber, int16 period) {
  const double delta = std::fabs(static_cast<double>(birthDayNumber) - partnerDayNumber);
  const double c =
      100.0 * (1.0 + std::cos(delta * 2.0 * static_cast<double>(kPiApprox) / period)) / 2.0;
  return static_cast<int>(std::floor(static_cast<float>(c)));
}

BatchTable computeTable(const BatchRequest& request) {
  BatchTable table;
  table.today = request.today;
  table.birth = personBorn(request.birthDate);
  if (!request.partnerDate.empty()) table.partner = personBorn(request.partnerDate);
  if (request.cycles.empty()) {
    for (int i = 0; i < 3; ++i) table.cycles.push_back(&cycleTable()[i]);
  } else {
    table.cycles = request.cycles;
  }
  const auto [first, last] = rangeOf(request);
  table.wholeMonth = !request.from && request.report != BatchReport::Today;
  table.year = dateOfSerial(first).year;
  table.month = dateOfSerial(first).month;
  std::vector<float> numbers;  // the day before the range to the day after
  for (long s = first - 1; s <= last + 1; ++s) numbers.push_back(dayNumberOf(dateOfSerial(s)));
  for (long s = first; s <= last; ++s) {
    table.days.push_back(
        {dateOfSerial(s), weekdayOf(s), std::vector<CycleDay>(table.cycles.size())});
  }
  for (std::size_t c = 0; c < table.cycles.size(); ++c) fillCycle(table, c, numbers);
  if (table.partner) {
    for (const Cycle* cycle : table.cycles) {
      table.compatibility.push_back(
          Compatibility(table.birth.dayNumber, table.partner->dayNumber, cycle->period));
    }
  }
  return table;
}

// Days from civil (H. Hinnant's algorithm), 1970-01-01 as 0.
long daySerial(CalendarDate date) {
  const long y = date.year - (date.month <= 2 ? 1 : 0);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yearOfEra = y - era * 400;
  const long m = date.month;
  const long dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CalendarDate dateOfSerial(long serial) {
  const long z = serial + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long dayOfEra = z - era * 146097;
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

std::string isoText(CalendarDate date) {
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}
