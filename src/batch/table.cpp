/*
 * Turns a batch request into the table the report writers print, and computes its days one at a
 * time. computeTable settles the people, the cycles, the inclusive range of days and the partner's
 * compatibility, but stores no daily values. A DayStream built on that table walks the range, and
 * the writers make a new one for a further pass. Serial days from 1970-01-01 serve ranges and
 * dates, while the program's own day numbers feed the cycle formulas; dateOfSerial and dayNumberOf
 * lead from one to the other. ChunkBuffer hands stream output to a sink in blocks.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "batch/batch.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/cp857.h"

namespace {

// Inside a function: the command line's table reads it while statics are made.
const std::vector<Cycle>& cycleTable() {
  // The first three entries are the default when a request names no cycles, so their order
  // matters. Tables hold pointers to these entries, which stay valid because the vector is static
  // and constant.
  static const std::vector<Cycle> cycles = {
      {"emotional", "duygusal", kEmotionalPeriod, 13, TextKey::BatchCycleEmotional,
       TextKey::BatchLetterEmotional},
      {"intellectual", "zihinsel", kIntellectualPeriod, 11, TextKey::BatchCycleIntellectual,
       TextKey::BatchLetterIntellectual},
      {"physical", "fiziksel", kPhysicalPeriod, 10, TextKey::BatchCyclePhysical,
       TextKey::BatchLetterPhysical},
      {"intuitive", "sezgisel", 38, 14, TextKey::BatchCycleIntuitive,
       TextKey::BatchLetterIntuitive},
      {"aesthetic", "estetik", 43, 9, TextKey::BatchCycleAesthetic, TextKey::BatchLetterAesthetic},
      {"awareness", "farkındalık", 48, 6, TextKey::BatchCycleAwareness,
       TextKey::BatchLetterAwareness},
      {"spiritual", "ruhsal", 53, 7, TextKey::BatchCycleSpiritual, TextKey::BatchLetterSpiritual},
  };
  return cycles;
}

// The longest period: how far the today report looks ahead for the next turning points.
constexpr int kLookAheadDays = 54;

// PrepareChartSequence gets the date as given, in CP857; the copy kept for printing is turned into
// UTF-8. The name is stored as it comes.
Person personBorn(const std::string& name, const std::string& birthDate) {
  ChartSequence s;
  PrepareChartSequence(s, birthDate, 1, 1);
  return {name, cp857ToUtf8(birthDate), s.birthDayNumber, cp857ToUtf8(s.birthWeekdayName),
          s.birthWeekday};
}

// The program's day number of a date.
float dayNumberOf(CalendarDate date) {
  float number = 0, weekday = 0;
  DayNumber(static_cast<float>(date.day), static_cast<float>(date.month),
            static_cast<float>(date.year), number, weekday);
  return number;
}

// The first and last serial day of the request's range.
std::pair<long, long> rangeOf(const BatchRequest& r) {
  if (r.report == BatchReport::Today) {
    const long today = daySerial(r.today);
    return {today, today + kLookAheadDays};
  }
  // A request with from set must have last set too, since last is read unchecked.
  if (r.from) return {daySerial(*r.from), daySerial(*r.last)};
  // A zero year or month is replaced by today's, independently: month 3 with year 0 is March of
  // the current year.
  const int year = r.year ? r.year : r.today.year;
  const int month = r.month ? r.month : r.today.month;
  const long first = daySerial({year, month, 1});
  // Minus one because the last day is included: January 1970 starts at serial 0 and has 31 days,
  // giving 0 to 30.
  return {first, first + MonthLength(static_cast<int16>(year), static_cast<int16>(month)) - 1};
}

}  // namespace

std::string namedBirth(const Person& person) {
  return person.name.empty() ? person.birthDate : person.name + ", " + person.birthDate;
}

const std::vector<Cycle>& knownCycles() {
  return cycleTable();
}

std::string birthWeekday(const Person& person, Language language) {
  return person.weekdayNumber ? cp857ToUtf8(weekdayNameOf(language, person.weekdayNumber))
                              : person.weekday;
}

std::string said(const BatchTable& table, TextKey text,
                 std::initializer_list<std::string_view> values) {
  return formatText(textOf(table.language, text), values);
}

std::string cycleWithPeriod(const BatchTable& table, const Cycle& cycle) {
  return said(table, TextKey::BatchCyclePeriod,
              {cycleName(cycle, table.language), std::to_string(cycle.period)});
}

std::string_view cycleName(const Cycle& cycle, Language language) {
  return textOf(language, cycle.nameText);
}

std::string_view cycleLetter(const Cycle& cycle, Language language) {
  return textOf(language, cycle.letterText);
}

namespace {

// A name as a person may spell it, in English or Turkish, in any case, with or without the
// Turkish letters (farkındalık, farkindalik, FARKINDALIK): lower-case ASCII with each Turkish
// letter as its plain one. Nothing for text that is not UTF-8.
std::optional<std::string> foldedName(std::string_view name) {
  const std::optional<std::u32string> chars = decodeUtf8Strictly(name);
  if (!chars) return std::nullopt;
  std::string out;
  for (char32_t c : *chars) {
    switch (c) {
      case U'ı':
      case U'İ': c = 'i'; break;
      case U'ş':
      case U'Ş': c = 's'; break;
      case U'ğ':
      case U'Ğ': c = 'g'; break;
      case U'ü':
      case U'Ü': c = 'u'; break;
      case U'ö':
      case U'Ö': c = 'o'; break;
      case U'ç':
      case U'Ç': c = 'c'; break;
      default: break;
    }
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c >= 0x80) return std::string();  // no cycle's name has such a letter
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

const Cycle* cycleNamed(std::string_view name) {
  const std::optional<std::string> given = foldedName(name);
  // An empty result must be refused too: foldedName gives one for a name with a letter it cannot
  // fold, and two such names would otherwise compare equal.
  if (!given || given->empty()) return nullptr;
  for (const Cycle& c : cycleTable()) {
    if (*given == *foldedName(c.key) || *given == *foldedName(c.name)) return &c;
    for (std::size_t l = 0; l < languageCount(); ++l) {
      if (*given == foldedName(cycleName(c, languageAt(l)))) return &c;
    }
  }
  return nullptr;
}

// Follows a cosine of the distance between the two day numbers: a difference of 0 gives 100 * (1 +
// 1) / 2 = 100, and one of half a period gives 0. The period must not be 0.
int Compatibility(float birthDayNumber, float partnerDayNumber, int16 period) {
  const double delta = std::fabs(static_cast<double>(birthDayNumber) - partnerDayNumber);
  const double c =
      100.0 * (1.0 + std::cos(delta * 2.0 * static_cast<double>(kPiApprox) / period)) / 2.0;
  return static_cast<int>(std::floor(static_cast<float>(c)));
}

BatchTable computeTable(const BatchRequest& request) {
  BatchTable table;
  table.today = request.today;
  table.columns = request.columns;
  table.language = request.pc.language;
  table.birth = personBorn(request.birthName, request.birthDate);
  if (!request.partnerDate.empty())
    table.partner = personBorn(request.partnerName, request.partnerDate);
  if (request.cycles.empty()) {
    for (int i = 0; i < 3; ++i) table.cycles.push_back(&cycleTable()[i]);
  } else {
    table.cycles = request.cycles;
  }
  std::tie(table.first, table.last) = rangeOf(request);
  table.wholeMonth = !request.from && request.report != BatchReport::Today;
  table.year = table.firstDate().year;
  table.month = table.firstDate().month;
  if (table.partner) {
    // Kept in the order of table.cycles, because the writers look up both by the same index.
    // Without a partner the list stays empty.
    for (const Cycle* cycle : table.cycles) {
      table.compatibility.push_back(
          Compatibility(table.birth.dayNumber, table.partner->dayNumber, cycle->period));
    }
  }
  return table;
}

// Starts one day before the range. The three computeAhead calls leave first - 2 in before_, first
// - 1 in now_ and first in ahead_, so after the first next() the range's first day has real
// neighbours on both sides.
DayStream::DayStream(const BatchTable& table)
    : table_(table),
      serial_(table.first - 1),
      before_(table.cycles.size()),
      now_(table.cycles.size()),
      ahead_(table.cycles.size()),
      partnerNow_(table.cycles.size()),
      partnerAhead_(table.cycles.size()) {
  day_.cycles.resize(table.cycles.size());
  // Before the first call: the day before the range as "now", the first day "ahead".
  computeAhead(serial_ - 1);
  computeAhead(serial_);
  computeAhead(serial_ + 1);
}

// Moves the window on by one day, so calls must come with consecutive serials. The order of the
// swaps matters: before_ takes now_, then now_ takes ahead_, which is left with the oldest values
// to overwrite. The partner needs no day before, as no turns are worked out for them.
void DayStream::computeAhead(long serial) {
  before_.swap(now_);
  now_.swap(ahead_);
  partnerNow_.swap(partnerAhead_);
  const float number = dayNumberOf(dateOfSerial(serial));
  for (std::size_t c = 0; c < table_.cycles.size(); ++c) {
    const float period = table_.cycles[c]->period;
    ahead_[c] = CyclePercent(number, table_.birth.dayNumber, period);
    if (table_.partner) partnerAhead_[c] = CyclePercent(number, table_.partner->dayNumber, period);
  }
}

// Returns false once the last day has been given. day_ is refilled in place, so a caller that
// needs a day's values later must copy them.
bool DayStream::next() {
  if (serial_ >= table_.last) return false;
  ++serial_;
  computeAhead(serial_ + 1);
  day_.serial = serial_;
  day_.date = dateOfSerial(serial_);
  day_.weekday = weekdayName(serial_);
  for (std::size_t c = 0; c < day_.cycles.size(); ++c) {
    const float before = before_[c], v = now_[c], after = ahead_[c];
    CycleDay& day = day_.cycles[c];
    day.exact = v;
    // Rounds down, so -0.4 is shown as -1. The tests below use the unrounded values: a shown 0
    // need not be a critical day.
    day.value = static_cast<int>(std::floor(v));
    // A crossing between two days marks the earlier one: -5 then 8 marks the -5 day. With -5, 0, 8
    // just the 0 day is marked, since the comparisons with the next day are strict.
    day.critical = v == 0 || (v < 0 && after > 0) || (v > 0 && after < 0);
    day.rising = after > v;
    // Strict against the day before and loose against the day after, so two equal top days give
    // one peak, on the first of them.
    day.turn = v > before && v >= after   ? Turn::Peak
               : v < before && v <= after ? Turn::Valley
                                          : Turn::None;
    if (table_.partner) day.partnerValue = static_cast<int>(std::floor(partnerNow_[c]));
  }
  return true;
}

// The true weekday of a day of the range (UTF-8). The program's DayNumber counts a 29 February
// in every century year, so its weekdays are true from 1 March 1900 to 28 February 2100 only;
// a date column names the day the calendar gives it. The names are made once: a century's
// rows take a view of them.
std::string_view weekdayName(long serial) {
  return weekdayName(serial, kTurkish);
}

std::string_view weekdayName(long serial, Language language) {
  static const std::vector<std::array<std::string, 7>> names = [] {
    std::vector<std::array<std::string, 7>> made(languageCount());
    for (std::size_t l = 0; l < made.size(); ++l) {
      for (int i = 0; i < 7; ++i) made[l][i] = cp857ToUtf8(weekdayNameOf(languageAt(l), i + 1));
    }
    return made;
  }();
  // The names start with Saturday, so serial 0 gives 5, Thursday. Adding 7 and taking the
  // remainder again serves days before 1970: serial -6 gives -1, then 6, Friday.
  const long fromSaturday = ((serial + 5) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  return names[language.index][fromSaturday];
}

// Days from civil (H. Hinnant's algorithm), 1970-01-01 as 0.
long daySerial(CalendarDate date) {
  // Years run from March, which puts the leap day at a year's end. 1970-01-01 counts in 1969: era
  // 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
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
  // The shift by 146096 makes the division round down for negative z: -1 gives era -1, not 0.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long dayOfEra = z - era * 146097;
  // Takes the leap days out before dividing by 365. For serial 0, dayOfEra is 135080 and (135080 -
  // 92 + 3 - 0) / 365 gives 369.
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
  // next calendar year.
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

std::string isoText(CalendarDate date) {
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// Writes exactly ten characters without a terminator and returns the place after them. The year
// must lie between 0 and 9999 to fit its four digits.
char* isoInto(CalendarDate date, char* out) {
  const auto digits = [&out](int value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    out += count;
  };
  digits(date.year, 4);
  *out++ = '-';
  digits(date.month, 2);
  *out++ = '-';
  digits(date.day, 2);
  return out;
}

// The size must be at least 1, because overflow stores a character straight after a drain.
ChunkBuffer::ChunkBuffer(Sink sink, std::size_t size)
    : sink_(std::move(sink)), buffer_(new char[size]), size_(size) {
  setp(buffer_.get(), buffer_.get() + size_);
}

// A failure is remembered: the sink is not called again, and later drains return false as well.
bool ChunkBuffer::drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  if (!failed_ && n > 0 && !sink_(pbase(), n)) failed_ = true;
  // After a failure the buffer is emptied all the same: what cannot be written is dropped.
  setp(buffer_.get(), buffer_.get() + size_);
  return !failed_;
}

ChunkBuffer::int_type ChunkBuffer::overflow(int_type c) {
  // Returning eof turns the stream bad, which ends the writers' day loops that test out before
  // asking for another day.
  if (!drain()) return traits_type::eof();
  // Without a character to store this is a plain flush, and success must be reported by a value
  // other than eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int ChunkBuffer::sync() {
  return drain() ? 0 : -1;
}
