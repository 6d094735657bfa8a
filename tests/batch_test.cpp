// The batch job against a computation of its own, written here from the definitions (the day
// number with a leap day every fourth year, the sine with 3.14159, whole percent by floor, the
// critical-day and turning-point rules), and its files read back by the programs of their
// formats: libical, Python's icalendar, calcurse, khal and librsvg.
#include "batch/batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>

#include "json_schema.h"
#include "platform/cp857.h"
#include "run_binary.h"

namespace {

using nlohmann::json;

// --- the independent computation ---

struct Ymd {
  // Months and days count from 1, and nothing checks the values. nextDay turns 9999-12-31 into
  // year 10000, which these helpers handle like any other year, so the day after the program's
  // last day can still be computed.
  int y, m, d;
};

// Zero-padded yyyy-mm-dd, the form the --from and --to options take and the reports print, so the
// loops below compare days as text. Year 10000 gives eleven characters, which still fit the
// buffer.
std::string iso(Ymd t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.y, t.m, t.d);
  return text;
}

// Uses the real calendar's leap rule, unlike dayNumber below: February 1900 has 28 days here and
// February 2000 has 29. The split is intended, because the dates shown follow the calendar while
// the cycles follow the program's own day count. The month must be 1 to 12, as it indexes the
// table.
int daysIn(int y, int m) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return lengths[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Steps along the real calendar, so 1900-02-28 is followed by 1900-03-01. Their day numbers are
// 693668 and 693670: the step is one calendar day but two days of the count, and the curves jump
// with it.
Ymd nextDay(Ymd t) {
  if (t.d < daysIn(t.y, t.m)) return {t.y, t.m, t.d + 1};
  if (t.m < 12) return {t.y, t.m + 1, 1};
  return {t.y + 1, 1, 1};
}

// From 0001-01-01 this gives 31 December of year 0, a date the program itself refuses. It is
// needed because the peak and valley rules look at the day before, also when today is the very
// first day.
Ymd previousDay(Ymd t) {
  if (t.d > 1) return {t.y, t.m, t.d - 1};
  if (t.m > 1) return {t.y, t.m - 1, daysIn(t.y, t.m - 1)};
  return {t.y - 1, 12, 31};
}

// The program's serial day: 1 January of year 1 is day 1, a leap day in every fourth year.
double dayNumber(Ymd t) {
  // Days before each month in a common year; the leap day is added apart, from March on. For 5
  // March 1970 the sum is 59 + 718685 + 0 + 492 + 5 = 719241.
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int leap = t.y % 4 == 0 && t.m > 2 ? 1 : 0;
  // The division is in floating point and floored so that year 0 works as well: (0 - 1) / 4.0
  // floors to -1, which makes 31 December of year 0 day 0. An integer division would give 0 there,
  // and two different days would both be day 1.
  return before[t.m - 1] + 365.0 * t.y - 365 + leap + std::floor((t.y - 1) / 4.0) + t.d;
}

// The cycle in percent before the floor: single precision, 3.14159 for π.
float exact(double n, double b, int period) {
  // The constant is rounded to single precision first, then the work is done in double. It matters
  // for whole percents: 9135 days into the 33-day cycle gives about -91.02, which floors to -92,
  // where the true π would give about -90.96 and so -91.
  const double pi = static_cast<float>(3.14159);
  // A difference of 0 gives exactly 0. After one full period the shortened π leaves the sine a
  // little below zero, about -0.0005 percent for 28 days, so that day's value is negative and not
  // 0.
  return static_cast<float>(std::sin((n - b) * 2.0 * pi / period) * 100.0);
}

// Rounds towards minus infinity, so -0.0005 becomes -1 and 99.9998 stays 99. A plain cast would
// cut towards zero and differ from the program on negative values.
int whole(float v) {
  return static_cast<int>(std::floor(v));
}

// A day is critical when the curve is exactly 0 on it or changes sign before the next day. A day
// below zero followed by an exact 0 does not count, as next > 0 fails, so a crossing that falls on
// an exact zero is counted once, on the zero itself.
bool critical(float v, float next) {
  return v == 0 || (v < 0 && next > 0) || (v > 0 && next < 0);
}

// Reads fixed columns, so the text must be zero-padded yyyy-mm-dd; std::stoi throws on columns
// without digits. Any such date is accepted, whether or not the calendar has it.
Ymd parseIso(const std::string& text) {
  return {std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
}

// dd/mm/yyyy as the birth-date field holds it.
Ymd parseField(const std::string& text) {
  // The order is reversed compared with parseIso. A birth date written as yyyy-mm-dd must not be
  // passed here, since the columns would fall on the wrong parts.
  return {std::stoi(text.substr(6, 4)), std::stoi(text.substr(3, 2)), std::stoi(text.substr(0, 2))};
}

// The keys are the names used in JSON and CSV, each with its period in days. The order matters:
// the first three are the cycles a run shows without --cycles, and NoTurningPointPastTheLastDay
// pairs them by index with their Turkish names.
const std::vector<std::pair<std::string, int>> kAllCycles = {
    {"emotional", 28}, {"intellectual", 33}, {"physical", 23}, {"intuitive", 38},
    {"aesthetic", 43}, {"awareness", 48},    {"spiritual", 53}};
// The same seven names as in kAllCycles, joined for the --cycles option. A cycle added to one must
// be added to the other, or the tests look up a key that the run was not asked for.
const std::string kAllCycleNames =
    "emotional,intellectual,physical,intuitive,aesthetic,awareness,spiritual";

BinaryResult zamancark(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  return runZamancark(args, env);
}

// --- values and critical days over a table of ranges ---

struct RangeCase {
  // The birth date is dd/mm/yyyy and goes through parseField; from and to are yyyy-mm-dd and go
  // through parseIso. The last field is printed when a check fails, to tell which case it was.
  std::string birth, from, to, why;
};

// Each range must hold at least one critical day of some cycle, as the test below asserts that
// too. A very short range added here may fail for that reason alone.
const std::vector<RangeCase> kRanges = {
    {"29/02/1996", "2000-02-25", "2000-03-03", "a leap day in a leap century year"},
    {"01/01/1899", "1900-02-20", "1900-03-05",
     "1900: no 29 February, but the day number counts one"},
    {"01/01/0001", "0001-01-01", "0001-03-01", "from 1 January of year 1, the birthday itself"},
    {"05/03/1970", "9999-11-01", "9999-12-31", "up to 31 December 9999"},
    {"15/06/2050", "2020-01-01", "2020-04-30", "a birth after the range"},
    {"05/03/1970", "1999-11-15", "2000-02-15", "across a century"},
    {"05/03/1970", "2099-12-01", "2100-03-31", "across 2100, no leap day"},
    {"10/05/2001", "2001-04-01", "2001-06-30", "exactly 0 on the birthday"},
};

TEST(BatchValues, EveryDayOfARangeAsComputedHere) {
  SchemaChecked documents;
  for (const RangeCase& c : kRanges) {
    const BinaryResult run = zamancark({"--birth", c.birth, "--from", c.from, "--to", c.to,
                                        "--cycles", kAllCycleNames, "--format", "json"});
    // An assertion and not an expectation: after a failed run there is no report to parse, and
    // everything below would fail for a second reason.
    ASSERT_EQ(run.status, 0) << c.why << ": " << run.err;
    const json j = documents.parse(run.out);
    const double b = dayNumber(parseField(c.birth));
    // The day number is held as a double but is a whole number; rounding turns it into the integer
    // that the JSON holds.
    EXPECT_EQ(j["birthDayNumber"], std::lround(b)) << c.why;
    std::size_t i = 0;
    int criticalDays = 0;
    // The loop has no end condition of its own and leaves at the break once the last day has been
    // checked. If the range and the report ever disagree, the check on the number of dates stops
    // it before it reads past the end.
    for (Ymd t = parseIso(c.from);; t = nextDay(t), ++i) {
      ASSERT_LT(i, j["dates"].size()) << c.why;
      EXPECT_EQ(j["dates"][i], iso(t)) << c.why;
      for (const auto& [key, period] : kAllCycles) {
        const float v = exact(dayNumber(t), b, period);
        // The day after the end of the range is needed too: whether the last day is critical
        // depends on it. For a range up to 9999-12-31 that is a day of year 10000.
        const float next = exact(dayNumber(nextDay(t)), b, period);
        EXPECT_EQ(j[key][i], whole(v)) << c.why << ", " << iso(t) << ", " << key;
        // Looks for the day in the report's list and compares the answer with the rule, so both a
        // missing critical day and one listed wrongly are caught.
        const json& days = j["critical"][key];
        const bool listed = std::find(days.begin(), days.end(), iso(t)) != days.end();
        EXPECT_EQ(listed, critical(v, next)) << c.why << ", " << iso(t) << ", " << key;
        // The bool adds 0 or 1. The sum guards against a range in which no day is critical, where
        // the comparison of the lists would prove very little.
        criticalDays += critical(v, next);
      }
      if (iso(t) == c.to) break;
    }
    // After the break the index is that of the last day, so the count is one more. From 2000-02-25
    // to 2000-03-03 it ends at 7, for 8 dates.
    EXPECT_EQ(j["dates"].size(), i + 1) << c.why;
    EXPECT_GT(criticalDays, 0) << c.why;
  }
}

// A value that is exactly 0 (the birthday) makes that day critical, not the day before.
TEST(BatchValues, ExactZeroIsCriticalOnItsDay) {
  const BinaryResult run = zamancark({"--birth", "10/05/2001", "--from", "2001-05-08", "--days",
                                      "5", "--critical", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // On 9 May the three values are below zero and the next day's are exactly 0, which is no change
  // of sign by the rule, so 9 May has no row. On 10 May all three are 0, which gives one row with
  // a count of 3.
  EXPECT_EQ(run.out, "date,cycles,count\n2001-05-10,emotional;intellectual;physical,3\n");
}

// A date column names the weekday the calendar gives the day, also where the program's day
// number (a 29 February in every century year) drifts from it.
TEST(BatchValues, DatesHaveTheirTrueWeekdays) {
  // 28 February and 1 March 1900 are neighbours in the list on purpose: they must be Wednesday and
  // Thursday, although their day numbers are two apart. A weekday taken from the program's day
  // number would go wrong from there on.
  const std::vector<std::pair<std::string, std::string>> days = {
      {"0001-01-01", "Pazartesi"}, {"1899-12-31", "Pazar"}, {"1900-02-28", "Çarşamba"},
      {"1900-03-01", "Perşembe"},  {"2000-02-29", "Salı"},  {"2100-03-01", "Pazartesi"},
      {"9999-12-31", "Cuma"},
  };
  for (const auto& [date, weekday] : days) {
    const BinaryResult run = zamancark({"--birth", "05/03/1970", "--from", date, "--days", "1"});
    // The newline pins the match to the start of a row and the space after the name pins its end.
    // Without that space, "Pazar" for 1899-12-31 would also match a wrong "Pazartesi".
    EXPECT_NE(run.out.find("\n" + date + " " + weekday + " "), std::string::npos) << run.out;
  }
}

// The formats and the month view agree with the range: one table, several writers. A month's
// CSV and JSON are a range's (the month's own keys aside), and the CSV's critical flags are the
// table's marks and JSON's lists.
TEST(BatchValues, FormatsAgree) {
  // The month job and the range job describe the same 29 days, and the birth date is written in
  // the two accepted forms. Equal outputs therefore also show that both forms mean the same day.
  const std::vector<std::string> month = {"--birth", "05/03/1970", "--month",
                                          "2",       "--year",     "1996"};
  const std::vector<std::string> range = {"--birth",    "1970-03-05", "--from",
                                          "1996-02-01", "--to",       "1996-02-29"};
  // An empty format leaves the option out, which gives the table. The status is checked with
  // EXPECT because ASSERT returns without a value and cannot stand in a lambda that returns a
  // string.
  const auto run = [](std::vector<std::string> args, const std::string& format) {
    if (!format.empty()) args.insert(args.end(), {"--format", format});
    const BinaryResult result = zamancark(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  };
  const std::string monthCsv = run(month, "csv"), rangeCsv = run(range, "csv");
  EXPECT_EQ(monthCsv, rangeCsv);
  SchemaChecked documents;
  json monthJson = documents.parse(run(month, "json"));
  const json rangeJson = documents.parse(run(range, "json"));
  EXPECT_EQ(monthJson["year"], 1996);
  EXPECT_EQ(monthJson["month"], 2);
  EXPECT_EQ(monthJson["monthLength"], 29);
  // These three keys belong to a month's report alone. They are checked above and then removed, so
  // that the rest of the two documents can be compared as a whole.
  for (const char* key : {"year", "month", "monthLength"}) monthJson.erase(key);
  EXPECT_EQ(monthJson, rangeJson);

  // The CSV and the table are read side by side, one row of each per turn, so both streams must
  // stand just before their first day when the loop starts.
  std::istringstream c(rangeCsv), t(run(range, ""));
  std::string cl, tl;
  std::getline(c, cl);
  EXPECT_EQ(cl,
            "date,emotional,intellectual,physical,emotional_critical,intellectual_critical,"
            "physical_critical");
  for (int skip = 0; skip < 4; ++skip) std::getline(t, tl);  // the table's header
  const std::vector<std::string> keys = {"emotional", "intellectual", "physical"};
  // February 1996 has 29 days, so this goes through the leap day too.
  for (std::size_t day = 0; day < 29; ++day) {
    ASSERT_TRUE(std::getline(c, cl) && std::getline(t, tl)) << day;
    // A CSV row splits into the date, three values and three critical flags: value i is field 1 +
    // i and its flag is field 4 + i.
    std::vector<std::string> fields;
    std::istringstream row(cl);
    for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 7u) << cl;
    EXPECT_EQ(fields[0], rangeJson["dates"][day]);
    EXPECT_EQ(tl.substr(0, 10), fields[0]);
    // The date takes columns 0 to 9 and the weekday begins at 11, so the first space from there
    // ends the weekday's name. What is left holds just the three values, however long the name is.
    std::istringstream cells(tl.substr(tl.find(' ', 11)));
    std::size_t i = 0;
    for (std::string cell; cells >> cell; ++i) {
      ASSERT_LT(i, 3u) << tl;
      // The star stands directly after the number, so it arrives in the same cell. It has to come
      // off before the value is compared with the CSV field or turned into a number.
      const bool marked = cell.back() == '*';
      if (marked) cell.pop_back();
      EXPECT_EQ(cell, fields[1 + i]) << tl;
      EXPECT_EQ(fields[4 + i], marked ? "1" : "0") << cl << " / " << tl;
      EXPECT_EQ(rangeJson[keys[i]][day], std::stoi(fields[1 + i]));
      const json& critical = rangeJson["critical"][keys[i]];
      EXPECT_EQ(std::find(critical.begin(), critical.end(), fields[0]) != critical.end(), marked)
          << fields[0] << " " << keys[i];
    }
    // The assertion in the loop stops a fourth cell; this one catches a row with fewer than three.
    EXPECT_EQ(i, 3u) << tl;
  }
}

// --- today, turning points, compatibility ---

TEST(BatchToday, DirectionsAndNextTurningPointsAsComputedHere) {
  // These dates lie far enough from the end of year 9999 for the open-ended search below; the
  // cases near the last day have a test of their own. On 1995-03-09 the emotional cycle is 9135
  // days old, 326 periods and 7 days, which is its top.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"05/03/1970", "2026-12-31"}, {"29/02/1996", "2000-02-28"}, {"01/01/0001", "0001-01-01"},
      {"15/06/2050", "2020-03-01"}, {"05/03/1970", "1995-03-09"},  // the emotional peak
  };
  SchemaChecked documents;
  for (const auto& [birth, date] : cases) {
    const BinaryResult run = zamancark({"--birth", birth, "--date", date, "--today", "--cycles",
                                        kAllCycleNames, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json j = documents.parse(run.out);
    const double b = dayNumber(parseField(birth));
    const Ymd today = parseIso(date);
    for (const auto& [key, period] : kAllCycles) {
      // The period is copied into the lambda under a new name because it comes from a structured
      // binding, which not every compiler lets a lambda capture directly.
      const auto v = [&, p = period](Ymd t) { return exact(dayNumber(t), b, p); };
      std::string peak, valley, zero;
      // The search begins with today, so today itself can be the next peak, valley or zero. It
      // goes on until all three are found, which a repeating curve brings about within little more
      // than one period.
      for (Ymd t = today; peak.empty() || valley.empty() || zero.empty(); t = nextDay(t)) {
        const float before = v(previousDay(t)), now = v(t), after = v(nextDay(t));
        // Strict on the side of the day before, not on the side of the day after: when two
        // neighbouring days share the top value, the first of them is the peak and the second is
        // not. The valley follows the same pattern.
        if (peak.empty() && now > before && now >= after) peak = iso(t);
        if (valley.empty() && now < before && now <= after) valley = iso(t);
        if (zero.empty() && critical(now, after)) zero = iso(t);
      }
      const json& cycle = j[key];
      const std::string where = birth + " " + date + " " + key;
      EXPECT_EQ(cycle["value"], whole(v(today))) << where;
      // The direction looks at tomorrow and not at yesterday, so a day that is itself the peak is
      // already falling. Equal values also count as falling.
      EXPECT_EQ(cycle["direction"], v(nextDay(today)) > v(today) ? "rising" : "falling") << where;
      EXPECT_EQ(cycle["nextPeak"], peak) << where;
      EXPECT_EQ(cycle["nextValley"], valley) << where;
      EXPECT_EQ(cycle["nextZero"], zero) << where;
    }
  }
}

TEST(BatchToday, OneLineAndItsAsciiForm) {
  const std::vector<std::string> args = {"--birth", "05/03/1970", "--date", "1995-03-09",
                                         "--today"};
  const BinaryResult line = zamancark(args);
  std::vector<std::string> asciiArgs = args;
  asciiArgs.push_back("--ascii");
  const BinaryResult ascii = zamancark(asciiArgs);
  // On this day the emotional cycle is at its top, yet the line says 99 because the value floors
  // to it from about 99.9999. The arrow points down and the peak is today's own date, as both
  // rules look at the next day.
  EXPECT_EQ(line.out,
            "Bugün 1995-03-09 Perşembe: duygusal 99 ↓ (tepe 1995-03-09, dip 1995-03-23, sıfır "
            "1995-03-16) · zihinsel -92 ↑ (tepe 1995-03-23, dip 1995-04-09, sıfır 1995-03-15) · "
            "fiziksel 88 ↑ (tepe 1995-03-11, dip 1995-03-22, sıfır 1995-03-16)\n");
  EXPECT_EQ(ascii.out,
            "Bugun 1995-03-09 Persembe: duygusal 99 v (tepe 1995-03-09, dip 1995-03-23, sifir "
            "1995-03-16) | zihinsel -92 ^ (tepe 1995-03-23, dip 1995-04-09, sifir 1995-03-15) | "
            "fiziksel 88 ^ (tepe 1995-03-11, dip 1995-03-22, sifir 1995-03-16)\n");
  // The set is printable ASCII and the newline. A UTF-8 letter left over in the text would consist
  // of bytes outside it and be found, so this covers the whole line and not just the characters
  // the pinned text names.
  EXPECT_EQ(ascii.out.find_first_not_of(
                " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklm"
                "nopqrstuvwxyz{|}~\n"),
            std::string::npos);
}

// Compares year, month and day as numbers. Comparing the iso texts would fail just where it is
// needed, since "10000-01-01" sorts before "9999-12-31".
bool after(Ymd a, Ymd b) {
  return std::tie(a.y, a.m, a.d) > std::tie(b.y, b.m, b.d);
}

// Near the last day the program knows, 9999-12-31, a turning point that would come after it is
// none: "yok" in the line, null in JSON, an empty field in CSV; never a date of year 10000.
TEST(BatchToday, NoTurningPointPastTheLastDay) {
  const Ymd last{9999, 12, 31};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"05/03/1970", "9999-12-31"}, {"05/03/1970", "9999-12-30"}, {"05/03/1970", "9999-12-20"},
      {"05/03/1970", "9999-11-15"}, {"31/12/9999", "9999-12-31"},  // the birthday: exactly 0
      {"01/01/0001", "9999-12-01"}, {"05/03/1970", "9999-11-07"},  // 54 days ahead is the last
  };
  // The Turkish names are the ones printed in the line. They stand in the order of the first three
  // entries of kAllCycles, because the loop below uses one index for both lists.
  const std::vector<std::pair<std::string, int>> three = {
      {"duygusal", 28}, {"zihinsel", 33}, {"fiziksel", 23}};
  SchemaChecked documents;
  for (const auto& [birth, date] : cases) {
    const std::vector<std::string> args = {"--birth", birth, "--date", date, "--today"};
    std::vector<std::string> jsonArgs = args, csvArgs = args;
    // The JSON run asks for all seven cycles, while the line and the CSV keep the default three.
    // That is why the CSV is expected to have three rows and the JSON is checked for seven keys.
    jsonArgs.insert(jsonArgs.end(), {"--format", "json", "--cycles", kAllCycleNames});
    csvArgs.insert(csvArgs.end(), {"--format", "csv"});
    const BinaryResult line = zamancark(args), object = zamancark(jsonArgs),
                       rows = zamancark(csvArgs);
    ASSERT_EQ(line.status, 0) << date << line.err;
    ASSERT_EQ(object.status, 0) << date << object.err;
    ASSERT_EQ(rows.status, 0) << date << rows.err;
    const json j = documents.parse(object.out);
    const double b = dayNumber(parseField(birth));
    const Ymd today = parseIso(date);
    // The first day from today to the last day that is a peak, a valley, a zero; "" if none.
    const auto turns = [&](int period) {
      const auto v = [&](Ymd t) { return exact(dayNumber(t), b, period); };
      std::array<std::string, 3> found;
      // Unlike the search in the test above, this one stops after the last day, and whatever was
      // not found stays empty. The neighbours are still computed past the end, so 9999-12-31 is
      // judged against 1 January 10000 and can be a turning point itself.
      for (Ymd t = today; !after(t, last); t = nextDay(t)) {
        const float before = v(previousDay(t)), now = v(t), next = v(nextDay(t));
        if (found[0].empty() && now > before && now >= next) found[0] = iso(t);
        if (found[1].empty() && now < before && now <= next) found[1] = iso(t);
        if (found[2].empty() && critical(now, next)) found[2] = iso(t);
      }
      return found;
    };
    // A default json is null, which is how the object says that there is no such day.
    const auto orNull = [](const std::string& d) { return d.empty() ? json() : json(d); };
    for (const auto& [key, period] : kAllCycles) {
      const auto found = turns(period);
      const std::string where = birth + " " + date + " " + key;
      EXPECT_EQ(j[key]["nextPeak"], orNull(found[0])) << where;
      EXPECT_EQ(j[key]["nextValley"], orNull(found[1])) << where;
      EXPECT_EQ(j[key]["nextZero"], orNull(found[2])) << where;
    }
    std::string csvExpected =
        "date,cycle,value,direction,next_peak,next_valley,next_zero,critical\n";
    for (std::size_t c = 0; c < three.size(); ++c) {
      const auto found = turns(three[c].second);
      const auto orNone = [](const std::string& d) { return d.empty() ? "yok" : d; };
      const std::string turnsText = "(tepe " + orNone(found[0]) + ", dip " + orNone(found[1]) +
                                    ", sıfır " + orNone(found[2]) + ")";
      EXPECT_NE(line.out.find(three[c].first), std::string::npos) << date;
      // The search for the three dates starts at this cycle's name, so a matching text of an
      // earlier cycle in the line cannot stand in for it.
      EXPECT_NE(line.out.find(turnsText, line.out.find(three[c].first)), std::string::npos)
          << date << ": " << turnsText << "\n"
          << line.out;
      const std::string key = kAllCycles[c].first;
      const json& cycle = j[key];
      // The turning points come from the search above, while the value, direction and critical
      // flag are taken from the JSON run. The CSV is thus held against a computation for the
      // former and against the other format for the latter.
      csvExpected += date + "," + key + "," + std::to_string(cycle["value"].get<int>()) + "," +
                     cycle["direction"].get<std::string>() + "," + found[0] + "," + found[1] + "," +
                     found[2] + "," + (cycle["critical"].get<bool>() ? "1" : "0") + "\n";
    }
    EXPECT_EQ(rows.out, csvExpected) << date;
    // Catches a date of year 10000 anywhere in the line, also outside the bracketed texts compared
    // above.
    EXPECT_EQ(line.out.find("10000"), std::string::npos) << line.out;
  }
}

// The short today line: each cycle's letter, whole value, * on a critical day and direction,
// at most 24 columns for three cycles; --ascii writes the arrows as ^ and v.
TEST(BatchToday, ShortLineAsComputedHere) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"05/03/1970", "2026-12-31", "D99↓ Z-38↑ F63↓"},  // the example the docs give
      {"05/03/1970", "2027-01-02", ""},                 // two cycles critical
      {"10/05/2001", "2001-05-10", ""},                 // the birthday: all three exactly 0
      {"05/03/1970", "1995-03-23", ""},                 // -100 in two cycles: the widest
      {"01/01/0001", "9999-12-31", ""},
  };
  // The letters are the initials of the Turkish names in the order of the default cycles, which is
  // also the order within the line.
  const std::vector<std::pair<std::string, int>> three = {{"D", 28}, {"Z", 33}, {"F", 23}};
  for (const auto& [birth, date, given] : cases) {
    const double b = dayNumber(parseField(birth));
    const Ymd today = parseIso(date);
    std::string expected, ascii;
    for (const auto& [letter, period] : three) {
      const float v = exact(dayNumber(today), b, period);
      const float next = exact(dayNumber(nextDay(today)), b, period);
      // The part before the arrow is shared by both forms, so the plain and the ASCII line can
      // differ in the arrows alone. The separating space goes before every cycle but the first.
      const std::string head = (expected.empty() ? "" : " ") + letter + std::to_string(whole(v)) +
                               (critical(v, next) ? "*" : "");
      expected += head + (next > v ? "↑" : "↓");
      ascii += head + (next > v ? "^" : "v");
    }
    // Where a line is written in the table, it pins this computation to a known answer. The other
    // rows leave it empty and rely on the computation.
    if (!given.empty()) {
      EXPECT_EQ(expected, given);
    }
    const BinaryResult line = zamancark({"--birth", birth, "--date", date, "--today", "--short"});
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_EQ(line.out, expected + "\n") << date;
    // Columns are counted in characters and not in bytes, as an arrow takes three bytes in UTF-8:
    // "D99↓ Z-38↑ F63↓" has 15 characters but 21 bytes.
    EXPECT_LE(decodeUtf8(expected).size(), 24u) << expected;
    const BinaryResult plain =
        zamancark({"--birth", birth, "--date", date, "--today", "--short", "--ascii"});
    EXPECT_EQ(plain.out, ascii + "\n") << date;
  }
}

// The prompt and status-bar snippets of the docs, run as their programs run them: bash expands
// PS1, tmux and waybar hand their command to a shell, i3blocks its command line; each shows the
// short line. Each snippet stands in docs/batch.md word for word.
TEST(BatchToday, PromptAndStatusBarSnippetsOfTheDocsRun) {
  // Each snippet below is first searched for in this text and then run. Changing a snippet in the
  // docs therefore means changing it here as well, and the other way round.
  const std::string docs = readWholeFile(ZAMANCARK_SOURCE_DIR "/docs/batch.md");
  const auto dir = freshFolder("batch-snippets");
  // "zamancark" on PATH is this build's, its date the docs' example day.
  std::filesystem::create_directories(dir / "bin");
  // A small script stands in for the program on PATH. It adds a fixed --date before the snippet's
  // own arguments, so that the output does not depend on the day of the test. The stream is a
  // temporary, closed at the end of the statement, so the script is complete before anything runs
  // it.
  std::ofstream(dir / "bin" / "zamancark")
      << "#!/bin/sh\nexec " << ZAMANCARK_BINARY << " --date 2026-12-31 \"$@\"\n";
  // The stream creates an ordinary file, which the shell could not start as a command without the
  // execute permission.
  std::filesystem::permissions(dir / "bin" / "zamancark", std::filesystem::perms::owner_all);
  // Put before a command, this sets PATH for that command alone; the script's folder comes first,
  // so it is found before an installed program of the same name.
  const std::string path = "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin ";
  const std::string line = "D99↓ Z-38↑ F63↓";

  const std::string ps1 = "PS1='$(zamancark --birth 05/03/1970 --today --short) \\w \\$ '";
  EXPECT_NE(docs.find(ps1), std::string::npos);
  std::ofstream(dir / "bashrc") << ps1 << "\n";
  // bash reads an rc file and prints a prompt when it is interactive, which bash -c is not. So the
  // file is sourced by hand and ${PS1@P} expands the string as a prompt would be. The change to
  // /tmp gives \w a known value, and \$ prints # for root and $ for others.
  EXPECT_EQ(commandOutput(path + "HOME=/nonexistent bash --rcfile " + (dir / "bashrc").string() +
                          " -c 'cd /tmp; . " + (dir / "bashrc").string() +
                          "; printf \"%s\\n\" \"${PS1@P}\"' 2>&1"),
            line + " /tmp " + (geteuid() == 0 ? "#" : "$") + " \n");

  const std::string tmux = "set -g status-right '#(zamancark --birth 05/03/1970 --today --short)'";
  EXPECT_NE(docs.find(tmux), std::string::npos);
  std::ofstream(dir / "tmux.conf") << tmux << "\n";
  // A socket of its own keeps the test away from a tmux server the user may be running; the
  // kill-server below ends this one alone.
  const std::string socket = (dir / "tmux.sock").string();
  const std::string shown =
      commandOutput(path + "tmux -S " + socket + " -f " + (dir / "tmux.conf").string() +
                    " start-server \\; show -gv status-right 2>&1");
  commandOutput("tmux -S " + socket + " kill-server 2>/dev/null");
  ASSERT_EQ(shown, "#(zamancark --birth 05/03/1970 --today --short)\n") << "tmux took the line";
  // tmux hands back "#(command)" and a newline. Dropping two characters at the front and two at
  // the end, hence the size less 4, leaves the command. The assertion just above makes sure that
  // the text has this shape.
  EXPECT_EQ(commandOutput(path + "/bin/sh -c '" + shown.substr(2, shown.size() - 4) + "'"),
            line + "\n");

  const std::string waybar =
      "\"custom/biyoritim\": {\"exec\": \"zamancark --birth 05/03/1970 --today --short\", "
      "\"interval\": 3600}";
  EXPECT_NE(docs.find(waybar), std::string::npos);
  // The snippet is a member of a larger configuration, so braces are put around it to make it a
  // JSON document of its own.
  const json module = json::parse("{" + waybar + "}")["custom/biyoritim"];
  EXPECT_EQ(commandOutput(path + "/bin/sh -c '" + module["exec"].get<std::string>() + "'"),
            line + "\n");

  const std::string i3blocks =
      "[biyoritim]\ncommand=zamancark --birth 05/03/1970 --today --short --ascii\ninterval=3600\n";
  EXPECT_NE(docs.find(i3blocks), std::string::npos);
  // Takes the text between "command=", eight characters long, and the line break before
  // "interval". The length is the difference of the two positions, so the command itself can
  // change without a change here.
  const std::string command = i3blocks.substr(
      i3blocks.find("command=") + 8, i3blocks.find("\ninterval") - 8 - i3blocks.find("command="));
  EXPECT_EQ(commandOutput(path + "/bin/sh -c '" + command + "'"), "D99v Z-38^ F63v\n");
  std::filesystem::remove_all(dir);
}

TEST(BatchPartner, CompatibilityAsComputedHere) {
  // The pairs cover the ends of the scale: no difference gives 100 for all cycles, and 14 days
  // give 0 for the 28-day one. The last pair is born almost ten thousand years apart, with the
  // partner the elder.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"05/03/1970", "05/03/1970"},  // the same day: in phase
      {"05/03/1970", "19/03/1970"},  // 14 days: the emotional cycle opposite
      {"05/03/1970", "12/08/1972"},  // 891 days = 27 × 33: intellectual in phase
      {"01/01/1899", "01/03/1900"},  // across the 29 February 1900 the day number counts
      {"31/12/9999", "01/01/0001"},
  };
  SchemaChecked documents;
  for (const auto& [birth, partner] : pairs) {
    const BinaryResult run =
        zamancark({"--birth", birth, "--partner", partner, "--month", "1", "--year", "2000",
                   "--cycles", kAllCycleNames, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json j = documents.parse(run.out);
    const double delta = std::fabs(dayNumber(parseField(birth)) - dayNumber(parseField(partner)));
    for (const auto& [key, period] : kAllCycles) {
      const double pi = static_cast<float>(3.14159);
      // The cosine of the phase difference, moved from -1..1 to 0..100. The result goes to single
      // precision before the floor: at 891 days the 33-day cycle gives about 99.9999995, which
      // becomes exactly 100 as a float, while a floor in double would give 99.
      const float c = static_cast<float>(100.0 * (1 + std::cos(delta * 2 * pi / period)) / 2);
      EXPECT_EQ(j["compatibility"][key], whole(c)) << birth << " " << partner << " " << key;
      const double p = dayNumber(parseField(partner));
      // The partner's values run over the same days as the first person's, so index 0 is the first
      // day of the month asked for, 1 January 2000.
      EXPECT_EQ(j["partner"][key][0], whole(exact(dayNumber({2000, 1, 1}), p, period))) << key;
    }
  }
  const BinaryResult same = zamancark(
      {"--birth", "05/03/1970", "--partner", "1970-03-19", "--month", "3", "--year", "1995"});
  // Fourteen days apart is half of the emotional cycle, where the formula gives a tiny positive
  // number that floors to 0. The partner's date is given in the yyyy-mm-dd form here.
  EXPECT_NE(same.out.find("Uyum         : duygusal %0, zihinsel %"), std::string::npos) << same.out;
}

// --- bad command lines ---

TEST(BatchBadInput, OneTurkishLineExitTwoNothingWritten) {
  // The same folder serves all the bad runs. Nearly all of them name a file in it, so finding it
  // empty at the end shows that the command line was refused before a file was begun.
  const auto dir = freshFolder("batch-bad");
  const std::string ics = (dir / "k.ics").string(), svg = (dir / "k.svg").string();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Several cases sit just past a limit. From 1900-01-01 to 2000-01-02 is 36526 days, one more
  // than allowed, and 40 days from 9999-12-01 would end in year 10000. The text beside each is a
  // part of the message, enough to tell which rule refused it.
  const std::vector<Case> cases = {
      {{"--from", "1995-03-10", "--to", "1995-03-01"}, "--to, --from'dan önce olamaz"},
      {{"--from", "1900-01-01", "--to", "2000-01-02"}, "en çok 36525 gün"},
      {{"--from", "1995-03-01", "--days", "36526"}, "1 ile 36525 arasında"},
      {{"--from", "1995-03-01", "--days", "0"}, "1 ile 36525 arasında"},
      {{"--from", "9999-12-01", "--days", "40"}, "9999-12-31'den öteye"},
      {{"--from", "1995-02-29", "--days", "3"}, "--from için geçersiz tarih"},
      {{"--from", "0000-12-31", "--days", "3"}, "--from için geçersiz tarih"},
      {{"--to", "2023-13-01"}, "--to için geçersiz tarih"},
      {{"--from", "1995-03-01"}, "--from ile --to ya da --days gerekir"},
      {{"--to", "1995-03-09", "--days", "3"}, "--to ile --days birlikte verilemez"},
      {{"--month", "3", "--from", "1995-03-01", "--days", "3"}, "birlikte verilemez"},
      {{"--today", "--days", "3"}, "--today ile --days birlikte verilemez"},
      {{"--today", "--critical"}, "--today ile --critical birlikte verilemez"},
      {{"--ascii"}, "--ascii için --today de gerekir"},
      {{"--png", (dir / "png").string(), "--from", "1995-03-01", "--days", "3"},
       "--png yalnızca bir ay için"},
      {{"--partner", "31/02/1990"}, "--partner için geçersiz doğum tarihi"},
      {{"--partner", "1990-02-31"},
       "--partner için geçersiz doğum tarihi (takvimde böyle bir gün yok): 1990-02-31"},
      {{"--cycles", "duygusal,ay"}, "--cycles için duygusal, zihinsel"},
      {{"--cycles", "duygusal,emotional"}, "bir döngü iki kez var"},
      {{"--cycles", ""}, "--cycles için"},
      {{"--format", "ics"}, "--format için table, csv, json ya da plot gerekir"},
  };
  for (const Case& c : cases) {
    // The file options come first in every one of these runs, so the job would have something to
    // write if the bad option behind them were let through.
    std::vector<std::string> args = {"--birth", "05/03/1970", "--ics", ics, "--svg", svg};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BinaryResult run = zamancark(args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, 2) << shown << run.err;
    EXPECT_EQ(run.out, "") << shown;
    // rfind with a start of 0 can match at the beginning alone, so this means that the message
    // starts with the program's name.
    EXPECT_EQ(run.err.rfind("zamancark: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << shown << run.err;
    // One newline in all: the message is a single line, with no usage text after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // These cannot share the common arguments of the loop above: they leave out the birth date, give
  // a bad one, or set --ics and --svg themselves. Here just the status and the single line are
  // checked, not the wording.
  const std::vector<std::vector<std::string>> alone = {
      {"--birth", "1970-02-30"},
      {"--birth", "1970-13-01"},
      {"--birth", "05/03/1970", "--ics", ""},
      {"--birth", "05/03/1970", "--svg", (dir / "sub/").string()},
      {"--birth", "05/03/1970", "--ics", ics, "--svg", ics},
      {"--from", "1995-03-01", "--days", "3"},
      {"--birth", "05/03/1970", "--svg", "--today"},
      {"--birth", "05/03/1970", "--ics", "-", "--format", "csv"},
      {"--birth", "05/03/1970", "--svg", "-", "--critical"},
      {"--birth", "05/03/1970", "--ics", "-", "--svg", "-"},
  };
  for (const auto& args : alone) {
    const BinaryResult run = zamancark(args);
    EXPECT_EQ(run.status, 2) << args.back() << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // The command line is good here and the environment is bad: a word where a number of seconds
  // belongs. It is refused with the same status as a wrong option.
  const BinaryResult epoch =
      zamancark({"--birth", "05/03/1970", "--ics", ics}, {"SOURCE_DATE_EPOCH=dün"});
  EXPECT_EQ(epoch.status, 2);
  EXPECT_NE(epoch.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << epoch.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// --- failures to write ---

// In a forked child whose streams are set: becomes the binary with args, or ends with 127.
[[noreturn]] void execZamancark(const std::vector<std::string>& args) {
  // execv takes pointers to writable characters, so the arguments are copied and the pointers lead
  // into the copies, which live until the process is replaced. The array begins with the program's
  // name and must end with a null pointer.
  std::vector<std::string> copies(args);
  std::vector<char*> argv = {const_cast<char*>(ZAMANCARK_BINARY)};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(ZAMANCARK_BINARY, argv.data());
  // Reached when execv failed. _exit leaves without flushing the streams or running the exit
  // handlers that the child inherited from the test program, which would otherwise act twice.
  _exit(127);
}

// Runs the binary with stdout on /dev/full, or closed.
BinaryResult runWithStdout(const std::vector<std::string>& args, const char* target) {
  // With stdout unusable, the message on stderr is all there is to read. It goes to a file in a
  // folder of its own, which the parent reads after the child has ended.
  const auto dir = freshFolder("stdout");
  const pid_t child = fork();
  if (child == 0) {
    // stderr is redirected before stdout is touched, so that whatever the program says about
    // stdout is caught in the file.
    if (!freopen((dir / "stderr").c_str(), "w", stderr)) _exit(127);
    // A null target means that the program starts with no stdout at all, a different failure from
    // one that refuses the bytes; the test below expects a different message for it.
    if (target) {
      const int fd = open(target, O_WRONLY);
      dup2(fd, STDOUT_FILENO);
    } else {
      close(STDOUT_FILENO);
    }
    execZamancark(args);
  }
  int status = 0;
  waitpid(child, &status, 0);
  BinaryResult result;
  // A death by signal is turned into 128 plus its number, as shells do, so it cannot be mistaken
  // for the exit status 1 that the tests expect.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = readWholeFile(dir / "stderr");
  std::filesystem::remove_all(dir);
  return result;
}

TEST(BatchOutput, AFailedWriteToStdoutIsSaid) {
  // From the single line of --today to a list over 3000 days, and --help and --version as well.
  // All must notice the failed write and use the same words, which the loop checks with exact
  // texts.
  const std::vector<std::vector<std::string>> jobs = {
      {"--birth", "05/03/1970", "--month", "3", "--year", "1995"},
      {"--birth", "05/03/1970", "--format", "csv"},
      {"--birth", "05/03/1970", "--format", "json"},
      {"--birth", "05/03/1970", "--today"},
      {"--birth", "05/03/1970", "--critical", "--from", "1995-01-01", "--days", "3000"},
      {"--help"},
      {"--version"},
  };
  for (const auto& job : jobs) {
    const BinaryResult full = runWithStdout(job, "/dev/full");
    EXPECT_EQ(full.status, 1) << job[0] << job.back();
    EXPECT_EQ(full.err, "zamancark: standart çıktıya yazılamadı (diskte yer kalmadı)\n");
    const BinaryResult closed = runWithStdout(job, nullptr);
    EXPECT_EQ(closed.status, 1) << job.back();
    EXPECT_EQ(closed.err, "zamancark: standart çıktı kapalı, yazılamadı\n");
  }
}

TEST(BatchOutput, FilesWholeOrNotAtAll) {
  const auto dir = freshFolder("batch-files");
  // Opening a FIFO for writing waits until someone reads from it, and nobody does here. The
  // program has to look at what the name is before it opens it, or the test would hang.
  const auto fifo = dir / "fifo.ics";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder.svg");
  const auto readOnly = dir / "read-only.ics";
  // The text inside is compared after the runs, to show that the refused file was neither emptied
  // nor replaced.
  std::ofstream(readOnly) << "kept";
  chmod(readOnly.c_str(), 0444);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Each target fails for its own reason, and the whole message is compared, including the path as
  // it was given.
  const std::vector<Case> cases = {
      {{"--ics", fifo.string()},
       fifo.string() + " yazılamadı: bir FIFO (adlandırılmış boru), normal bir dosya değil"},
      {{"--svg", (dir / "folder.svg").string()},
       (dir / "folder.svg").string() + " yazılamadı: bir klasör, dosya değil"},
      {{"--ics", "/dev/null"}, "/dev/null yazılamadı: bir aygıt, normal bir dosya değil"},
      {{"--svg", (dir / "none" / "k.svg").string()},
       (dir / "none" / "k.svg").string() +
           " yazılamadı: böyle bir klasör yok: " + (dir / "none").string()},
      {{"--ics", readOnly.string()},
       readOnly.string() + " yazılamadı: dosya salt okunur (yazma izni yok)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--birth", "05/03/1970"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BinaryResult run = zamancark(args);
    EXPECT_EQ(run.status, 1) << c.says;
    EXPECT_EQ(run.out, "") << c.says;
    EXPECT_EQ(run.err, "zamancark: " + c.says + "\n");
  }
  // Replacing a file by renaming another over it needs permission on the folder alone, so a
  // read-only file could be lost that way. Both the content and the mode are checked to show that
  // it was left in place.
  EXPECT_EQ(readWholeFile(readOnly), "kept");
  struct stat info {};
  ASSERT_EQ(stat(readOnly.c_str(), &info), 0);
  // The mask drops the bits for the kind of file and keeps the permissions, which must still be
  // those set above.
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  // A size limit (the file-size signal left as it is): the write fails and says so, the
  // earlier file stays as it was and no temporary file is left.
  const auto ics = dir / "k.ics";
  std::ofstream(ics) << "earlier";
  const pid_t child = fork();
  if (child == 0) {
    // Limits are inherited through exec, so setting this in the child binds the program but not
    // the test. The calendar of a year is longer than 1000 bytes, while the one-line message on
    // stderr fits below the limit.
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (!freopen("/dev/null", "w", stdout) || !freopen((dir / "stderr").c_str(), "w", stderr))
      _exit(127);
    execl(ZAMANCARK_BINARY, ZAMANCARK_BINARY, "--birth", "05/03/1970", "--from", "1995-01-01",
          "--days", "365", "--ics", ics.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Both halves are needed: going over the limit normally brings a signal that ends the process,
  // which would not be an ordinary exit.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(readWholeFile(ics), "earlier");
  EXPECT_EQ(readWholeFile(dir / "stderr"),
            "zamancark: " + ics.string() + " yazılamadı: dosya boyutu sınırı aşıldı\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 5u) << "fifo, folder, read-only, k.ics, stderr: no temporary file";
  std::filesystem::remove_all(dir);
}

// Two files asked for that land on one file through links (the same name twice is a usage
// error) would leave
// only the one written last: the job refuses, writes neither and says so.
TEST(BatchOutput, TwoFilesOnOneAreRefused) {
  const auto dir = freshFolder("batch-shared");
  // Both links point to a file that does not exist yet, so the clash cannot be seen by comparing
  // existing files; the names have to be followed to where they would lead.
  std::filesystem::create_symlink("not-yet", dir / "a.ics");
  std::filesystem::create_symlink("not-yet", dir / "b.svg");
  std::filesystem::create_directories(dir / "png");
  // The charts go into a folder under the names of the cycles, so the clash lies between --ics and
  // one of several charts. The link leads from the png folder back up to c.ics.
  std::filesystem::create_symlink("../c.ics", dir / "png" / "zihinsel.png");
  const std::vector<std::vector<std::string>> cases = {
      {"--ics", (dir / "a.ics").string(), "--svg", (dir / "b.svg").string()},
      {"--ics", (dir / "c.ics").string(), "--png", (dir / "png").string()},
  };
  for (const auto& files : cases) {
    std::vector<std::string> args = {"--birth", "05/03/1970"};
    args.insert(args.end(), files.begin(), files.end());
    const BinaryResult run = zamancark(args);
    EXPECT_EQ(run.status, 1) << files[1];
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("aynı dosyaya"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "not-yet"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c.ics"));
    // The chart of another cycle clashes with nothing, yet it must be missing too: the refusal
    // comes before the first file of the job is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "png" / "duygusal.png"));
  }
  std::filesystem::remove_all(dir);
}

// Runs the binary in folder, its stdout a pipe read to the end.
BinaryResult throughPipe(const std::vector<std::string>& args,
                         const std::filesystem::path& folder) {
  int ends[2];
  // Without a pipe the empty result is returned, and the comparisons with the expected output then
  // fail in the test that called.
  if (pipe(ends) != 0) return {};
  // Text still waiting in the buffers would exist in both processes after the fork; flushing first
  // leaves nothing for the child to write a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The child moves into the folder first, so that a program which took "-" for a file name
    // would create the file there, where the test looks for it. The name "stderr" is relative to
    // that folder too.
    if (chdir(folder.c_str()) != 0 || dup2(ends[1], STDOUT_FILENO) < 0 ||
        !freopen("stderr", "w", stderr))
      _exit(127);
    close(ends[0]);
    close(ends[1]);
    execZamancark(args);
  }
  // The parent has to close its copy of the writing end. While one is open the pipe never reports
  // its end, and the loop below would wait for ever.
  close(ends[1]);
  BinaryResult result;
  char buffer[65536];
  // The pipe is read to its end before the child is waited for. The other order would lock up on a
  // long output: the program would stand waiting for room in the full pipe, and the parent for the
  // program.
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = readWholeFile(folder / "stderr");
  // Removed so that the folder holds what the program wrote and nothing of the test's own.
  std::filesystem::remove(folder / "stderr");
  return result;
}

// "-" as the file of --ics or --svg is stdout, which then carries that file alone, byte for byte
// what the file would hold; other files are written as always, and no file named "-" appears.
// A failed write there is one line and exit 1, like the report's.
TEST(BatchOutput, DashIsStdoutCarryingTheFileAlone) {
  const auto dir = freshFolder("batch-dash");
  // The fixed date keeps the two runs comparable: it sets the calendar's time stamp and the
  // picture's line for today, which would otherwise depend on when each run was made.
  const std::vector<std::string> birth = {"--birth", "05/03/1970", "--date", "1995-03-07"};
  struct Case {
    const char* option;
    std::vector<std::string> more;
  };
  const std::vector<Case> cases = {
      {"--ics", {"--month", "3", "--year", "1995"}},
      {"--ics", {"--from", "1995-01-01", "--days", "3000"}},  // more than a pipe holds at once
      {"--svg", {}},
      {"--svg", {"--cycles", "duygusal,sezgisel", "--from", "1994-12-15", "--days", "60"}},
      {"--ics", {"--png", (dir / "png").string()}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = birth;
    args.insert(args.end(), c.more.begin(), c.more.end());
    // The two commands are equal except for the name after the option, so a difference in the
    // bytes can come just from where they were sent.
    std::vector<std::string> toFile = args, toStdout = args;
    toFile.insert(toFile.end(), {c.option, (dir / "file").string()});
    toStdout.insert(toStdout.end(), {c.option, "-"});
    const std::string shown = std::string(c.option) + " - " + (c.more.empty() ? "" : c.more[0]);
    ASSERT_EQ(zamancark(toFile).status, 0) << shown;
    const std::string file = readWholeFile(dir / "file");
    // The file is removed before the run to stdout, so that nothing left from this case can be
    // read in the next one.
    std::filesystem::remove(dir / "file");
    const BinaryResult run = throughPipe(toStdout, dir);
    EXPECT_EQ(run.status, 0) << shown << ": " << run.err;
    EXPECT_EQ(run.err, "") << shown;
    EXPECT_FALSE(file.empty()) << shown;
    // Compared as a truth value so that a failure prints the two sizes and not two whole files.
    EXPECT_TRUE(run.out == file) << shown << ": " << run.out.size() << " bytes, the file "
                                 << file.size();
    EXPECT_FALSE(std::filesystem::exists(dir / "-")) << shown;
    if (!c.more.empty() && c.more[0] == "--png") {
      // A PNG file begins with one byte outside ASCII and then the letters PNG, so the letters are
      // looked for from the second byte. It shows that the charts are still written while stdout
      // carries the calendar.
      EXPECT_EQ(readWholeFile(dir / "png" / "duygusal.png").substr(1, 3), "PNG") << shown;
    }

    const BinaryResult full = runWithStdout(toStdout, "/dev/full");
    EXPECT_EQ(full.status, 1) << shown;
    EXPECT_EQ(full.err, "zamancark: standart çıktıya yazılamadı (diskte yer kalmadı)\n") << shown;
    const BinaryResult closed = runWithStdout(toStdout, nullptr);
    EXPECT_EQ(closed.status, 1) << shown;
    EXPECT_EQ(closed.err, "zamancark: standart çıktı kapalı, yazılamadı\n") << shown;
  }
  // A file named "-" is still written as "./-".
  EXPECT_EQ(zamancark({"--birth", "05/03/1970", "--svg", (dir / "." / "-").string()}).status, 0);
  EXPECT_EQ(readWholeFile(dir / "-").substr(0, 5), "<?xml");
  std::filesystem::remove_all(dir);
}

// A killed run leaves its temporary beside the file; the next run that writes that name takes
// it away, and leaves every other name alone.
TEST(BatchOutput, TheNextRunTakesAwayWhatAKilledRunLeft) {
  const auto dir = freshFolder("batch-left");
  // The pattern is a dot, the final name, ".tmp-" and six small letters or digits. Both files of
  // the job have a leftover here, so the cleaning is seen for each name written.
  const std::vector<std::string> left = {".k.ics.tmp-a1b2c3", ".k.svg.tmp-zzzzzz"};
  // Each of these misses the pattern in one way: another file's leftover, something after the six
  // characters, capitals among them, and no dot in front. None of them may be touched, as they may
  // belong to someone else.
  const std::vector<std::string> others = {".other.ics.tmp-a1b2c3", ".k.ics.tmp-a1b2c3.bak",
                                           ".k.ics.tmp-A1B2C3", "k.ics.tmp-a1b2c3"};
  for (const auto& name : left) std::ofstream(dir / name) << "part of a file";
  for (const auto& name : others) std::ofstream(dir / name) << "someone's";
  const BinaryResult run = zamancark({"--birth", "05/03/1970", "--ics", (dir / "k.ics").string(),
                                      "--svg", (dir / "k.svg").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : others) EXPECT_EQ(readWholeFile(dir / name), "someone's") << name;
  EXPECT_TRUE(std::filesystem::exists(dir / "k.ics"));
  EXPECT_TRUE(std::filesystem::exists(dir / "k.svg"));
  std::filesystem::remove_all(dir);
}

// --- the calendar file ---

struct CalendarEvent {
  // The date is kept as yyyy-mm-dd text, whose order is also the order of the days for four-digit
  // years.
  std::string date, uid, summary;
  bool operator<(const CalendarEvent& o) const { return date < o.date; }
  // Equality covers all three members, so comparing two lists of events checks the UIDs and the
  // titles as well as the days.
  bool operator==(const CalendarEvent& o) const = default;
};

// The critical days of a range as this test computes them, as calendar events.
std::vector<CalendarEvent> expectedEvents(const std::string& birth, Ymd from, Ymd to) {
  // The names are the Turkish ones used in the titles, in the order in which they are joined when
  // several cycles are critical on a day.
  static const std::vector<std::pair<std::string, int>> three = {
      {"duygusal", 28}, {"zihinsel", 33}, {"fiziksel", 23}};
  const double b = dayNumber(parseField(birth));
  std::vector<CalendarEvent> events;
  // Ends when the last day has been handled, by comparing the texts. The first day must not come
  // after the last, or the loop would not meet it.
  for (Ymd t = from;; t = nextDay(t)) {
    std::string names;
    for (const auto& [name, period] : three) {
      if (critical(exact(dayNumber(t), b, period), exact(dayNumber(nextDay(t)), b, period)))
        names += (names.empty() ? "" : ", ") + name;
    }
    std::string digits = iso(t);
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    // The UID joins the digits of the birth date in its written order with those of the day: for
    // 05/03/1970 and 1995-03-02 it is "kritik-05031970-19950302@zamancark". It contains no time
    // and no cycle names, so a later export of the same day gives the same UID.
    std::string birthDigits = birth;
    birthDigits.erase(std::remove(birthDigits.begin(), birthDigits.end(), '/'), birthDigits.end());
    if (!names.empty())
      events.push_back(
          {iso(t), "kritik-" + birthDigits + "-" + digits + "@zamancark", "Kritik gün: " + names});
    if (iso(t) == iso(to)) break;
  }
  return events;
}

// Reads the calendar the way another program would. A text that cannot be parsed gives an empty
// list, and the caller's comparison then fails. The stamp is overwritten with each event, so it
// ends as that of the last one and stays unchanged when there are none.
std::vector<CalendarEvent> readWithLibical(const std::string& text, std::string* stamp) {
  icalcomponent* calendar = icalparser_parse_string(text.c_str());
  std::vector<CalendarEvent> events;
  if (!calendar) return events;
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    const icaltimetype start = icalcomponent_get_dtstart(e);
    // Critical days must be all-day events, with a date and no time of day.
    EXPECT_TRUE(start.is_date);
    // The end of an all-day event is the day after it, as the end itself is not included. So it
    // must be the start plus 86400 seconds, one day.
    const icaltimetype end = icalcomponent_get_dtend(e);
    EXPECT_EQ(
        icaltime_compare_date_only(end, icaltime_add(start, icaldurationtype_from_int(86400))), 0);
    events.push_back({iso({start.year, start.month, start.day}), icalcomponent_get_uid(e),
                      icalcomponent_get_summary(e)});
    *stamp = icaltime_as_ical_string(icalcomponent_get_dtstamp(e));
  }
  // The texts that libical returned belong to the calendar. They have been copied into strings by
  // now, so it can be released.
  icalcomponent_free(calendar);
  return events;
}

// A calendar's content lines: at most 75 octets each, a character never cut, and unfolded (each
// CRLF and the space after it taken away) the line as it was.
TEST(BatchCalendar, LinesFoldedAtOctetsNeverInsideACharacter) {
  const std::string turkish =
      "Kritik gün: duygusal, zihinsel, fiziksel, sezgisel, estetik, "
      "farkındalık, ruhsal; şöyle ıı ğğ çç öö üü İİ";
  // A line's length counts the name and the colon too, hence the subtraction of 8 for "SUMMARY:".
  // The Turkish letters take two bytes each, so the long text brings possible cuts inside a letter
  // at several folds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UID", "short"},
      {"SUMMARY", std::string(75 - 8, 'a')},  // exactly 75 octets with "SUMMARY:"
      {"SUMMARY", std::string(76 - 8, 'a')},  // one over
      {"DESCRIPTION", turkish + turkish + turkish},
      {"X", std::string(73, 'a') + "ğ" + std::string(200, 'b')},  // ğ across octet 75
      {"X", std::string(74, 'a') + "ğğğ"},                        // ğ begins at octet 75
  };
  for (const auto& [name, value] : cases) {
    const std::string folded = calendarLine(name, value);
    ASSERT_GE(folded.size(), 2u);
    EXPECT_EQ(folded.substr(folded.size() - 2), "\r\n") << name;
    std::string unfolded;
    std::size_t at = 0;
    // Goes through the physical lines one by one and puts the logical line together again,
    // checking each piece on the way. The space in front of a continued line counts towards its 75
    // octets but does not belong to the text.
    for (bool first = true; at < folded.size(); first = false) {
      const std::size_t end = folded.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string physical = folded.substr(at, end - at);
      EXPECT_LE(physical.size(), 75u) << name << ": " << physical;
      if (!first) {
        ASSERT_EQ(physical[0], ' ') << name;
      }
      const std::string content = first ? physical : physical.substr(1);
      // In UTF-8 the second and later bytes of a character have 10 as their two highest bits. A
      // continued line that begins with such a byte would mean that the fold cut a letter in two.
      EXPECT_FALSE(!content.empty() && (static_cast<unsigned char>(content[0]) & 0xC0) == 0x80)
          << name << ": a line begins inside a character";
      unfolded += content;
      at = end + 2;
    }
    EXPECT_EQ(unfolded, name + ":" + value);
    // When nothing is folded, the one newline is the last byte. That must be so exactly when the
    // name, the colon and the value fit in 75 octets, so a needless fold fails here as well as a
    // missing one.
    EXPECT_EQ(folded.find('\n') == folded.size() - 1, name.size() + 1 + value.size() <= 75)
        << name << ": folded only when longer than 75 octets";
  }
  // Comma, semicolon and backslash get a backslash in front, and a line break becomes a backslash
  // and the letter n. Without this a reader would take them for separators or for the end of the
  // line.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"a, b; c", "a\\, b\\; c"},
      {"C:\\yol", "C:\\\\yol"},
      {"iki\nsatır", "iki\\nsatır"},
      {"düz metin", "düz metin"},
  };
  for (const auto& [text, escapedText] : texts) EXPECT_EQ(calendarText(text), escapedText);
}

TEST(BatchCalendar, ReadBackByLibicalAndPythonIcalendar) {
  const auto dir = freshFolder("batch-ics");
  const auto ics = dir / "k.ics";
  // The range begins in February and ends in April, so the events cross two month ends.
  const std::vector<std::string> job = {"--birth", "05/03/1970", "--from", "1995-02-20",
                                        "--to",    "1995-04-10", "--ics",  ics.string()};
  ASSERT_EQ(zamancark(job, {"SOURCE_DATE_EPOCH=794188800"}).status, 0);
  const std::string first = readWholeFile(ics);
  std::string stamp;
  const std::vector<CalendarEvent> events = readWithLibical(first, &stamp);
  EXPECT_EQ(events, expectedEvents("05/03/1970", {1995, 2, 20}, {1995, 4, 10}));
  EXPECT_EQ(stamp, "19950303T000000Z");  // 794188800 s after 1970
  // The same command gives the same bytes; the emulated date stands in for the epoch.
  ASSERT_EQ(zamancark(job, {"SOURCE_DATE_EPOCH=794188800"}).status, 0);
  EXPECT_EQ(readWholeFile(ics), first);
  // This job is run without the epoch variable and takes its stamp from --date. The events must
  // stay equal, UIDs included, while the stamp alone moves.
  std::vector<std::string> dated = job;
  dated.insert(dated.end(), {"--date", "2001-02-03"});
  ASSERT_EQ(zamancark(dated).status, 0);
  const std::vector<CalendarEvent> again = readWithLibical(readWholeFile(ics), &stamp);
  EXPECT_EQ(again, events) << "the UIDs stay";
  EXPECT_EQ(stamp, "20010203T000000Z");
  EXPECT_NE(first.find("\r\n"), std::string::npos);

  // The script stands in single quotes for the shell and therefore uses double quotes inside. The
  // file's path follows as its first argument. It prints one event per line in the form that the
  // expected text is built in.
  const std::string python = commandOutput(
      "/usr/bin/python3 -c 'import sys, icalendar\n"
      "cal = icalendar.Calendar.from_ical(open(sys.argv[1], \"rb\").read())\n"
      "for e in cal.walk(\"VEVENT\"):\n"
      "    print(e.decoded(\"dtstart\").isoformat(), e[\"uid\"], e[\"summary\"], sep=\"|\")\n"
      "' " +
      ics.string());
  std::string expected;
  for (const CalendarEvent& e : events) expected += e.date + "|" + e.uid + "|" + e.summary + "\n";
  EXPECT_EQ(python, expected);
  // The ends of the stamp's span: second 0 of 1970 and the last second of year 3000. Both must
  // come out as written, not cut or wrapped.
  for (const auto& [epoch, stampText] : std::vector<std::pair<std::string, std::string>>{
           {"0", "19700101T000000Z"}, {"32535215999", "30001231T235959Z"}}) {
    ASSERT_EQ(zamancark(job, {"SOURCE_DATE_EPOCH=" + epoch}).status, 0);
    readWithLibical(readWholeFile(ics), &stamp);
    EXPECT_EQ(stamp, stampText) << epoch;
  }
  // The last days libical can write: a range up to 3000-12-31, dated then.
  const std::vector<std::string> last = {"--birth", "05/03/1970", "--from", "3000-11-01",
                                         "--to",    "3000-12-31", "--date", "3000-12-31",
                                         "--ics",   ics.string()};
  ASSERT_EQ(zamancark(last).status, 0);
  const std::string lastText = readWholeFile(ics);
  // A date that came out as zero would be written as eight zeros. The range ends on the last day
  // allowed here, so this is where one would show.
  EXPECT_EQ(lastText.find("00000000"), std::string::npos) << lastText;
  EXPECT_EQ(readWithLibical(lastText, &stamp),
            expectedEvents("05/03/1970", {3000, 11, 1}, {3000, 12, 31}));
  EXPECT_EQ(stamp, "30001231T000000Z");
  std::filesystem::remove_all(dir);
}

// The events' long texts (all seven cycles: commas to escape, lines to fold, Turkish letters at
// the folds) read back alike by libical and Python's icalendar, as the program meant them.
TEST(BatchCalendar, LongTextsReadBackWhole) {
  const auto dir = freshFolder("batch-ics-texts");
  const auto ics = dir / "k.ics";
  // No date or epoch is fixed in this run, because just the titles and descriptions are compared
  // and not the time stamps.
  ASSERT_EQ(zamancark({"--birth", "05/03/1970", "--from", "1995-02-20", "--days", "60", "--cycles",
                       kAllCycleNames, "--ics", ics.string()})
                .status,
            0);
  const std::string text = readWholeFile(ics);
  icalcomponent* calendar = icalparser_parse_string(text.c_str());
  ASSERT_NE(calendar, nullptr);
  std::string libical;
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    // One line for each event with title and description, in the same shape as the Python script
    // below prints, so that the two readers can be compared as whole texts.
    libical +=
        std::string(icalcomponent_get_summary(e)) + "|" + icalcomponent_get_description(e) + "\n";
  }
  icalcomponent_free(calendar);
  const std::string python = commandOutput(
      "/usr/bin/python3 -c 'import sys, icalendar\n"
      "cal = icalendar.Calendar.from_ical(open(sys.argv[1], \"rb\").read())\n"
      "for e in cal.walk(\"VEVENT\"):\n"
      "    print(e[\"summary\"], e[\"description\"], sep=\"|\")\n"
      "' " +
      ics.string());
  // Two independent readers must agree after undoing both the folding and the escapes. The
  // searches below then make sure that what they agree on is the intended text and not an equally
  // empty one.
  EXPECT_EQ(python, libical);
  EXPECT_NE(libical.find("döngüsü bu günle ertesi gün arasında sıfırdan geçiyor. Bu günün "
                         "değerleri (yüzde): duygusal "),
            std::string::npos)
      << libical;
  // The seventh cycle stands near the end of the list of values, so finding it shows that the long
  // description was not cut short.
  EXPECT_NE(libical.find(", ruhsal "), std::string::npos);
  // Measures the raw file between line ends, as the readers above have already unfolded the lines
  // and cannot tell how long they were.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 75u) << text.substr(at, end - at);
  std::filesystem::remove_all(dir);
}

TEST(BatchCalendar, ImportedIntoCalcurseAndKhal) {
  const auto dir = freshFolder("batch-import");
  const auto ics = dir / "k.ics";
  ASSERT_EQ(
      zamancark({"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--ics", ics.string()})
          .status,
      0);
  const std::vector<CalendarEvent> events =
      expectedEvents("05/03/1970", {1995, 3, 1}, {1995, 3, 31});
  // Guards the comparisons below: with no events, an import that did nothing would also pass.
  ASSERT_FALSE(events.empty());

  std::filesystem::create_directories(dir / "calcurse");
  // A data folder of its own keeps the user's calcurse calendar out of the test. The same prefix
  // serves for the import and the query, so both see the same data.
  const std::string calcurse = "calcurse -D " + (dir / "calcurse").string();
  commandOutput(calcurse + " -i " + ics.string() + " 2>&1");
  const std::string listed =
      commandOutput(calcurse +
                    " --input-datefmt 4 --output-datefmt '%Y-%m-%d' -Q --filter-type cal "
                    "--from 1995-03-01 --days 31 --format-event ' * %m\\n' 2>&1");
  // calcurse prints the day, then its event, and a blank line between days but none after the
  // last. The text is built with a blank line after each day, and the extra newline is taken off
  // again.
  std::string expected;
  for (const CalendarEvent& e : events) expected += e.date + ":\n * " + e.summary + "\n\n";
  expected.erase(expected.size() - 1);
  EXPECT_EQ(listed, expected);

  // khal keeps an event per UID: importing the file twice updates, never doubles.
  const auto khal = dir / "khal";
  std::filesystem::create_directories(khal / "cal");
  // The date formats are set to yyyy-mm-dd so that the listing can be compared with the events as
  // text and the start date on the command line is understood. Calendar and database both lie in
  // the test's folder.
  std::ofstream(khal / "config") << "[calendars]\n[[biyoritim]]\npath = " << (khal / "cal").string()
                                 << "\ntype = calendar\n[locale]\ntimeformat = %H:%M\n"
                                    "dateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                                    "datetimeformat = %Y-%m-%d %H:%M\n"
                                    "longdatetimeformat = %Y-%m-%d %H:%M\n[sqlite]\npath = "
                                 << (khal / "khal.db").string() << "\n";
  // HOME is moved as well, so that khal neither reads nor changes the user's own files.
  const std::string run = "HOME=" + khal.string() + " khal -c " + (khal / "config").string();
  for (int twice = 0; twice < 2; ++twice) {
    commandOutput(run + " import --batch -a biyoritim " + ics.string() + " 2>&1");
  }
  // The empty day format removes the headings between days and leaves one line per event. An event
  // doubled by the second import would show as an extra line.
  const std::string khalList = commandOutput(
      run + " list --format '{start-date}|{uid}|{title}' --day-format '' 1995-03-01 31d 2>&1");
  std::string khalExpected;
  for (const CalendarEvent& e : events)
    khalExpected += e.date + "|" + e.uid + "|" + e.summary + "\n";
  EXPECT_EQ(khalList, khalExpected);
  std::filesystem::remove_all(dir);
}

// The longest range the program accepts: 2000 to 2099 has 25 leap days, so 36525 days end on
// 2099-12-31. Used where the size of the output matters.
const std::vector<std::string> kCentury = {"--birth",    "05/03/1970", "--from",
                                           "2000-01-01", "--days",     "36525"};
// "DIR/" is a placeholder that inFolder replaces with the folder of the test; used without that,
// the dump would go to a folder of that name in the current directory.
const std::vector<std::string> kDumpRun = {
    "--keys", "05/03/1970{Enter}{Enter}abc{Esc}x", "--date", "1995-03-07", "--dump", "DIR/dump"};

// The first list is taken by value and added to, so constants such as kCentury can be passed
// without being changed.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --remind DAYS: each event carries an alarm (ACTION:DISPLAY) DAYS before its day, as Python's
// icalendar reads it and khal shows it; without it, no alarm.
TEST(BatchCalendar, RemindersReadBackByPythonIcalendarAndKhal) {
  const auto dir = freshFolder("batch-remind");
  const auto ics = dir / "k.ics";
  const std::vector<CalendarEvent> events =
      expectedEvents("05/03/1970", {1995, 3, 1}, {1995, 3, 20});
  ASSERT_FALSE(events.empty());
  // The empty text stands for a run without --remind. "0" is a different case: the alarm exists
  // and goes off at the start of the day itself.
  for (const std::string days : {"", "0", "1", "7", "366"}) {
    std::vector<std::string> args = {"--birth", "05/03/1970", "--from", "1995-03-01",
                                     "--to",    "1995-03-20", "--ics",  ics.string()};
    if (!days.empty()) args.insert(args.end(), {"--remind", days});
    ASSERT_EQ(zamancark(args).status, 0) << days;
    // An event without an alarm prints "none", so a missing alarm and an unasked one both change
    // the text. The trigger is printed in seconds relative to the start, negative when it comes
    // before.
    const std::string python = commandOutput(
        "/usr/bin/python3 -c 'import sys, icalendar\n"
        "cal = icalendar.Calendar.from_ical(open(sys.argv[1], \"rb\").read())\n"
        "for e in cal.walk(\"VEVENT\"):\n"
        "    alarms = e.walk(\"VALARM\")\n"
        "    for a in alarms:\n"
        "        print(e.decoded(\"dtstart\").isoformat(), a[\"action\"],\n"
        "              int(a.decoded(\"trigger\").total_seconds()), a[\"description\"], "
        "sep=\"|\")\n"
        "    if not alarms: print(e.decoded(\"dtstart\").isoformat(), \"none\", sep=\"|\")\n"
        "' " +
        ics.string());
    std::string expected;
    for (const CalendarEvent& e : events) {
      // For 7 days the trigger is -86400 × 7 = -604800 seconds. The alarm's text must repeat the
      // title of its event.
      expected +=
          e.date + "|" +
          (days.empty() ? "none"
                        : "DISPLAY|" + std::to_string(-86400 * std::stoi(days)) + "|" + e.summary) +
          "\n";
    }
    EXPECT_EQ(python, expected) << days;

    // Each case gets a khal of its own. The events have the same UIDs in all of them, so a shared
    // calendar would bring what an earlier case imported into the next one.
    const auto khal = dir / ("khal" + days);
    std::filesystem::create_directories(khal / "cal");
    std::ofstream(khal / "config")
        << "[calendars]\n[[b]]\npath = " << (khal / "cal").string()
        << "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
           "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
           "longdatetimeformat = %Y-%m-%d %H:%M\n[sqlite]\npath = "
        << (khal / "khal.db").string() << "\n";
    const std::string run = "HOME=" + khal.string() + " khal -c " + (khal / "config").string();
    commandOutput(run + " import --batch -a b " + ics.string() + " 2>&1");
    const std::string listed = commandOutput(
        run + " list --format '{start-date}|{alarm-symbol}' --day-format '' 1995-03-01 20d 2>&1");
    std::string khalExpected;
    // khal's symbol says that there is an alarm but not when, so it is the same for 0 and for 366
    // days; the times were checked with Python above.
    for (const CalendarEvent& e : events)
      khalExpected += e.date + "|" + (days.empty() ? "" : " ⏰") + "\n";
    EXPECT_EQ(listed, khalExpected) << days;
  }
  std::filesystem::remove_all(dir);
}

// --format plot: each day of each cycle on the row of its value (10 percent a row, +100 at the
// top), the zero line, today's column and a legend, every line within COLUMNS.
TEST(BatchPlot, EachDayOfEachCycleOnItsRow) {
  const std::string birth = "05/03/1970";
  const Ymd from{1995, 2, 20};
  // Must be the number given to --days in the command below, as the loop over the picture's
  // columns runs to it.
  const int days = 40;
  // The width is fixed through COLUMNS, since the plot depends on it. With 60 columns the 40 days
  // fit at one column a day, which the lookups below rely on.
  const BinaryResult run = zamancark({"--birth", birth, "--from", iso(from), "--days", "40",
                                      "--date", "1995-03-07", "--format", "plot"},
                                     {"COLUMNS=60"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The lines are decoded to whole characters so that an index is a column; in UTF-8 each mark
  // would take several bytes and shift all that follows.
  std::vector<std::u32string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(decodeUtf8(line));
  for (const std::u32string& line : lines) EXPECT_LE(line.size(), 60u);
  EXPECT_NE(run.out.find("● duygusal (28 gün)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("bugün 1995-03-07"), std::string::npos);
  // The row labelled 100 is the top of the scale. Finding it by its label keeps the test
  // independent of the number of heading lines.
  const auto top = std::find_if(lines.begin(), lines.end(),
                                [](const std::u32string& l) { return l.starts_with(U" 100 "); });
  ASSERT_NE(top, lines.end()) << run.out;
  const std::size_t first = static_cast<std::size_t>(top - lines.begin());
  // From +100 down to -100 in steps of 10 makes 21 rows, and all of them must be there before they
  // are read by number.
  ASSERT_GE(lines.size(), first + 21);
  // Row 0 is +100 and row 20 is -100; the first day stands in column 6, after the label. A line
  // that ends before the column reads as a space, so that short rows need no special care.
  const auto at = [&](int row, int day) {
    const std::u32string& l = lines[first + row];
    const std::size_t x = 6 + static_cast<std::size_t>(day);
    return x < l.size() ? l[x] : U' ';
  };
  const std::vector<std::pair<int, char32_t>> cycles = {{28, U'●'}, {33, U'▲'}, {23, U'■'}};
  const double b = dayNumber(parseField(birth));
  Ymd t = from;
  for (int i = 0; i < days; ++i, t = nextDay(t)) {
    std::vector<int> rows;
    for (const auto& [period, symbol] : cycles) {
      // The row nearest to the value: 99 gives 0.1 and row 0, -1 gives 10.1 and row 10, -92 gives
      // 19.2 and row 19. The whole percent is used and not the exact value, as that is what the
      // plot is drawn from.
      rows.push_back(
          static_cast<int>(std::lround((100 - whole(exact(dayNumber(t), b, period))) / 10.0)));
    }
    for (std::size_t c = 0; c < cycles.size(); ++c) {
      // A later cycle on the same row covers this one.
      bool covered = false;
      for (std::size_t later = c + 1; later < cycles.size(); ++later)
        covered = covered || rows[later] == rows[c];
      if (!covered) {
        EXPECT_EQ(at(rows[c], i), cycles[c].second) << iso(t) << " " << c;
      }
    }
    // Row 10 is the zero line. Its own sign can be seen where no cycle's mark stands on it, so
    // those days are left out.
    const bool onZero = std::find(rows.begin(), rows.end(), 10) != rows.end();
    if (!onZero) {
      // Day 15 counted from 20 February is 1995-03-07, the date given as today, where the vertical
      // line crosses the zero line.
      EXPECT_EQ(at(10, i), i == 15 ? U'┼' : U'─') << iso(t);
    }
    const bool onTop = std::find(rows.begin(), rows.end(), 0) != rows.end();
    if (i == 15 && !onTop) {
      EXPECT_EQ(at(0, i), U'│');
    }
  }
}

// --- the picture ---

struct Image {
  // A width of 0 stands for a picture that could not be read, so the tests assert the width before
  // they look at a pixel.
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // Gives the colour as 0xRRGGBB and leaves out the opacity, so a fully transparent black pixel
  // reads as 0. The coordinates are not checked; the caller has to stay inside the picture.
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
};

Image readPng(const std::filesystem::path& path) {
  // libpng's simplified interface wants the structure zeroed and the version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Image out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Asking for RGBA makes libpng convert whatever the file holds into four bytes a pixel, which is
  // the layout that Image::at counts on.
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A file that breaks off midway has already given its size, so the width is put back to 0 to
  // mark the picture as unreadable.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) out.width = 0;
  return out;
}

// Looks at the 5 × 5 pixels around the point, because a curve's centre rarely falls on a whole
// pixel and its edges are blended with the ground. The colour itself must match exactly, so such
// blended pixels do not count.
bool colourNear(const Image& image, double x, double y, std::uint32_t rgb) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int px = static_cast<int>(std::lround(x)) + dx,
                py = static_cast<int>(std::lround(y)) + dy;
      if (px >= 0 && py >= 0 && px < image.width && py < image.height && image.at(px, py) == rgb)
        return true;
    }
  }
  return false;
}

// Renders an SVG with rsvg-convert; an empty image when it could not.
Image rendered(const std::filesystem::path& svg) {
  const std::filesystem::path png = svg.string() + ".png";
  if (std::system(("rsvg-convert -o " + png.string() + " " + svg.string()).c_str()) != 0) return {};
  return readPng(png);
}

// The curves pass through the samples: rendered by librsvg, each day's whole percent of each
// cycle lies on a pixel of the cycle's colour (the picture puts the range across x 60–940 and
// +100..-100 at y 100..420), in the dark theme (the chart's colours) and the light one (the
// darker colours of the same hues on white); today is a dashed line in the axes' colour.
TEST(BatchPicture, RenderedCurvesPassThroughTheSamples) {
  // The colours stand in the order of the cycles: emotional, intellectual, physical. Ground and
  // axis are swapped between the dark and the light theme.
  struct Theme {
    std::vector<std::string> option;
    std::vector<std::uint32_t> colours;
    std::uint32_t ground, axis;
  };
  // The first entry gives no option and expects the same as "dark", which pins the default.
  const std::vector<Theme> themes = {
      {{}, {0xFF55FF, 0x55FFFF, 0x55FF55}, 0x000000, 0xFFFFFF},
      {{"--theme", "dark"}, {0xFF55FF, 0x55FFFF, 0x55FF55}, 0x000000, 0xFFFFFF},
      {{"--theme", "light"}, {0xAA00AA, 0x00AAAA, 0x00AA00}, 0xFFFFFF, 0x000000},
  };
  const auto dir = freshFolder("batch-svg");
  const auto svg = dir / "k.svg";
  const std::string birth = "05/03/1970";
  const Ymd from{1995, 2, 20};
  const int days = 40;
  for (const Theme& theme : themes) {
    std::vector<std::string> args = {"--birth", birth,    "--from",     iso(from), "--days",
                                     "40",      "--date", "1995-03-07", "--svg",   svg.string()};
    args.insert(args.end(), theme.option.begin(), theme.option.end());
    const std::string shown = theme.option.empty() ? "default" : theme.option[1];
    ASSERT_EQ(zamancark(args).status, 0) << shown;
    const Image image = rendered(svg);
    ASSERT_EQ(image.width, 960) << shown;
    // A pixel in the corner, away from the plot and the texts, shows the colour of the ground.
    EXPECT_EQ(image.at(5, 5), theme.ground) << shown;
    const std::vector<int> periods = {28, 33, 23};
    const double b = dayNumber(parseField(birth));
    Ymd t = from;
    for (int i = 0; i < days; ++i, t = nextDay(t)) {
      // The first day lies at 60 and the last at 940, with the others spaced evenly: with 40 days,
      // day 15 is at about 398.5.
      const double x = 60 + 880.0 * i / (days - 1);
      for (std::size_t c = 0; c < periods.size(); ++c) {
        const int value = whole(exact(dayNumber(t), b, periods[c]));
        // A cycle drawn later with about the same value may cover this one there.
        bool covered = false;
        for (std::size_t later = c + 1; later < periods.size(); ++later) {
          // Two percent are 3.2 pixels, close enough for the line drawn later to hide this one.
          // Such points are skipped, as their colour says nothing about whether the curve is
          // right.
          covered = covered || std::abs(whole(exact(dayNumber(t), b, periods[later])) - value) <= 2;
        }
        // Zero is at 260 and a percent is 1.6 pixels, counted downwards: +100 is at 100, -100 at
        // 420 and +50 at 180.
        const double y = 260 - 1.6 * value;
        EXPECT_TRUE(covered || colourNear(image, x, y, theme.colours[c]))
            << shown << " " << iso(t) << " period " << periods[c];
      }
    }
    // Today, 1995-03-07 (day 15 of the range), is a dashed line.
    const double todayX = 60 + 880.0 * 15 / (days - 1);
    // Counts the rows that have the axes' colour near the line for today, out of 321. The line has
    // gaps, so not all rows are asked for, yet more than 200 cannot come from a text or the zero
    // line crossing there.
    int marked = 0;
    for (int y = 100; y <= 420; ++y) marked += colourNear(image, todayX, y, theme.axis) ? 1 : 0;
    EXPECT_GT(marked, 200) << shown;
    const std::string text = readWholeFile(svg);
    EXPECT_NE(text.find("duygusal (28 gün)"), std::string::npos);
    EXPECT_NE(text.find("bugün"), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

// Every legend inside the picture, for one to seven cycles, with and without a partner: drawn
// on a canvas wider than the picture, nothing of it lies beyond the picture's 960 pixels.
TEST(BatchPicture, LegendsInsideThePicture) {
  const auto dir = freshFolder("batch-svg-legend");
  const auto svg = dir / "k.svg";
  const std::vector<std::string> names = {"duygusal", "zihinsel",    "fiziksel", "sezgisel",
                                          "estetik",  "farkındalık", "ruhsal"};
  // The first n names are joined with commas, so the legend grows by one entry each time, up to
  // all seven, and the partner's entry is added to each of these.
  for (std::size_t n = 1; n <= names.size(); ++n) {
    std::string cycles;
    for (std::size_t i = 0; i < n; ++i) cycles += (i ? "," : "") + names[i];
    for (const bool partner : {false, true}) {
      std::vector<std::string> args = {"--birth", "05/03/1970", "--from",   "1995-01-01",
                                       "--days",  "30",         "--cycles", cycles,
                                       "--svg",   svg.string()};
      if (partner) args.insert(args.end(), {"--partner", "12/08/1972"});
      ASSERT_EQ(zamancark(args).status, 0) << cycles;
      std::string text = readWholeFile(svg);
      // The assertion inside leaves just this lambda and not the test. If the text is not found,
      // the picture keeps its old width and the assertion on 1400 below stops the test.
      const auto widen = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
      };
      // The width and the view box grow by the same amount, so the scale stays at one unit a pixel
      // and what was drawn past 960 comes into view without being moved.
      widen("width=\"960.0\"", "width=\"1400.0\"");
      widen("viewBox=\"0 0 960.0", "viewBox=\"0 0 1400.0");
      std::ofstream(svg, std::ios::trunc) << text;
      const Image image = rendered(svg);
      ASSERT_EQ(image.width, 1400) << cycles;
      int outside = 0;
      for (int y = 0; y < image.height; ++y) {
        // The ground of the default theme is black, so any pixel that is not 0 right of the old
        // edge is something drawn there. The opacity does not matter, as Image::at leaves it out.
        for (int x = 960; x < image.width; ++x) outside += image.at(x, y) != 0 ? 1 : 0;
      }
      EXPECT_EQ(outside, 0) << cycles << (partner ? " and a partner" : "")
                            << ": pixels drawn right of the picture";
      // The dashed curves belong to the partner, so the pattern must be there with one and missing
      // without.
      EXPECT_EQ(text.find("stroke-dasharray=\"6 4\"") != std::string::npos, partner) << cycles;
    }
  }
  std::filesystem::remove_all(dir);
}

// A one-day range draws each cycle's point (a line of one point draws nothing), in the
// middle of the plot.
TEST(BatchPicture, OneDayDrawsItsPoints) {
  const auto dir = freshFolder("batch-svg-day");
  const auto svg = dir / "k.svg";
  ASSERT_EQ(zamancark({"--birth", "05/03/1970", "--from", "1995-03-07", "--days", "1", "--svg",
                       svg.string()})
                .status,
            0);
  const Image image = rendered(svg);
  ASSERT_EQ(image.width, 960);
  const double b = dayNumber(parseField("05/03/1970"));
  const std::vector<std::pair<int, std::uint32_t>> cycles = {
      {28, 0xFF55FF}, {33, 0x55FFFF}, {23, 0x55FF55}};
  for (const auto& [period, rgb] : cycles) {
    const int value = whole(exact(dayNumber({1995, 3, 7}), b, period));
    // The spacing between days, 880 divided by the number of days less one, has no meaning for a
    // single day. The point stands in the middle instead: 60 + 880 / 2 = 500.
    EXPECT_TRUE(colourNear(image, 500, 260 - 1.6 * value, rgb)) << period;
  }
  std::filesystem::remove_all(dir);
}

// The axis's labels: percent on the value axis; dates on ticks of days, weeks (Mondays),
// months or years as the range's length suggests, the labels apart from each other.
TEST(BatchPicture, TicksOnDaysWeeksMonthsOrYears) {
  struct Case {
    std::string from;
    int days;
    std::string unit;
  };
  // The length alone decides the unit. The last case starts in year 1 and also checks that its
  // years are written with four digits, as the size of the label is compared below.
  const std::vector<Case> cases = {
      {"1995-03-01", 7, "day"},      {"1995-03-01", 60, "week"},   {"1995-01-15", 700, "month"},
      {"2000-01-01", 36525, "year"}, {"0001-01-01", 3000, "year"},
  };
  const auto dir = freshFolder("batch-svg-ticks");
  const auto svg = dir / "k.svg";
  for (const Case& c : cases) {
    ASSERT_EQ(zamancark({"--birth", "05/03/1970", "--from", c.from, "--days",
                         std::to_string(c.days), "--svg", svg.string()})
                  .status,
              0);
    const std::string text = readWholeFile(svg);
    for (const char* percent : {">100%<", ">50%<", ">0%<", ">-50%<", ">-100%<"})
      EXPECT_NE(text.find(percent), std::string::npos) << percent;
    // The labels under the plot: 12-pixel texts that are dates.
    std::vector<std::string> labels;
    std::vector<double> xs;
    // Goes from one text element to the next; moving on by one character is enough to find the
    // following one.
    for (std::size_t at = 0; (at = text.find("<text x=\"", at)) != std::string::npos; ++at) {
      const std::size_t close = text.find('>', at), end = text.find("</text>", at);
      const std::string label = text.substr(close + 1, end - close - 1);
      // Keeps the texts that begin with a digit and do not end in a percent sign. That leaves out
      // the value axis, whose negative labels begin with a minus, and the names in the legend.
      if (label.empty() || !std::isdigit(static_cast<unsigned char>(label[0])) ||
          label.back() == '%')
        continue;
      labels.push_back(label);
      // The opening of the element is nine characters long, so the number begins there, and
      // std::stod stops at the quote that closes it.
      xs.push_back(std::stod(text.substr(at + 9)));
    }
    ASSERT_GE(labels.size(), 2u) << c.from << " " << c.days;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const std::string& l = labels[i];
      // The length tells the form: four characters for a year, seven for a year and month, ten for
      // a whole date.
      if (c.unit == "year") {
        EXPECT_EQ(l.size(), 4u) << l;
      } else if (c.unit == "month") {
        EXPECT_EQ(l.size(), 7u) << l;
      } else {
        ASSERT_EQ(l.size(), 10u) << l;
        const Ymd d = parseIso(l);
        // 1995-03-06 was a Monday.
        const double fromMonday = dayNumber(d) - dayNumber({1995, 3, 6});
        if (c.unit == "week") {
          // A multiple of 7 days from a known Monday is a Monday. The program's day number can be
          // used for this, as there is no century year between the dates compared.
          EXPECT_EQ(std::fmod(fromMonday, 7.0), 0.0) << l;
        }
        if (c.unit == "day" && i > 0) {
          // Ticks by the day must not leave one out, so each label is the day after the one before
          // it.
          EXPECT_EQ(iso(nextDay(parseIso(labels[i - 1]))), l);
        }
      }
      if (i > 0) {
        // Apart by more than a label's width (12-pixel digits are about 7 pixels wide).
        EXPECT_GT(xs[i] - xs[i - 1], 7.0 * static_cast<double>(l.size())) << labels[i - 1] << l;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// A century is a picture, not a block of 36,525 points: each pixel column's least and greatest
// value, at most 100 KB with a partner, and librsvg draws it.
TEST(BatchPicture, ACenturyIsASmallPicture) {
  const auto dir = freshFolder("batch-svg-century");
  const auto svg = dir / "k.svg";
  ASSERT_EQ(zamancark(joined(kCentury, {"--partner", "12/08/1972", "--svg", svg.string()})).status,
            0);
  // With more than 36,000 days, two people and three cycles, writing every point would go far past
  // this. The limit therefore fails if the thinning out by pixel columns is lost.
  EXPECT_LE(std::filesystem::file_size(svg), 100u * 1000);
  const Image image = rendered(svg);
  ASSERT_EQ(image.width, 960);
  // Every column spans the whole scale there: the cycles' colours at the top, zero and bottom.
  for (const int y : {150, 280, 400}) EXPECT_NE(image.at(500, y), 0u) << y;
  std::filesystem::remove_all(dir);
}

// --name and --partner NAME=DATE: each output names its people (JSON by the schema), the
// calendar's events say whose critical day they are, and the UIDs stay those of the birth
// date and the day. A name that would break a line or a field is refused.
TEST(BatchPartner, NamesInEveryOutput) {
  const auto dir = freshFolder("batch-names");
  // The name holds the characters that have a meaning in one of the formats: quotes for JSON and
  // XML, angle brackets for XML, comma and semicolon for the calendar. Each writer has to escape
  // its own.
  const std::string name = "Ayşe \"A\" <b>, c;d";
  const std::vector<std::string> job = {
      "--birth", "05/03/1970", "--name", name, "--partner", "Can=12/08/1972",
      "--from",  "1995-03-01", "--days", "20", "--date",    "1995-03-07"};
  // Adds the options of one output to the common job and returns what it printed, so the checks
  // below differ just in the output they ask for.
  const auto run = [&](std::vector<std::string> more) {
    const BinaryResult r = zamancark(joined(job, more));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string table = run({});
  EXPECT_NE(table.find("Doğum tarihi : " + name + ", 05/03/1970, Perşembe"), std::string::npos)
      << table;
  EXPECT_NE(table.find("Eşin doğumu  : Can, 12/08/1972, Cumartesi"), std::string::npos) << table;
  EXPECT_NE(run({"--critical"}).find("Kritik günler: " + name + ", 05/03/1970 doğumlu"),
            std::string::npos);
  SchemaChecked documents;
  const json values = documents.parse(run({"--format", "json"}));
  EXPECT_EQ(values["name"], name);
  EXPECT_EQ(values["partner"]["name"], "Can");
  EXPECT_EQ(values["partner"]["birthDate"], "12/08/1972");
  // Written out in full because the common job has --days, which cannot be given together with
  // --today.
  const json today =
      documents.parse(zamancark({"--birth", "05/03/1970", "--name", name, "--partner",
                                 "Can=12/08/1972", "--today", "--format", "json"})
                          .out);
  EXPECT_EQ(today["name"], name);
  EXPECT_EQ(today["partnerName"], "Can");
  documents.parse(run({"--critical", "--format", "json"}));

  const auto svg = dir / "k.svg";
  run({"--svg", svg.string()});
  const std::string picture = readWholeFile(svg);
  // The quotes and angle brackets must arrive as XML entities. The picture is rendered further
  // down as well, which would fail if the name had broken the markup.
  EXPECT_NE(picture.find("<title>ZAMANÇARK · Ayşe &quot;A&quot; &lt;b&gt;, c;d, 05/03/1970"),
            std::string::npos)
      << picture.substr(0, 400);
  EXPECT_NE(picture.find("eş: Can, 12/08/1972 doğumlu"), std::string::npos);
  EXPECT_EQ(rendered(svg).width, 960);

  const auto ics = dir / "k.ics";
  run({"--ics", ics.string()});
  const std::string python = commandOutput(
      "/usr/bin/python3 -c 'import sys, icalendar\n"
      "cal = icalendar.Calendar.from_ical(open(sys.argv[1], \"rb\").read())\n"
      "print(cal[\"x-wr-calname\"])\n"
      "for e in cal.walk(\"VEVENT\"):\n"
      "    print(e.decoded(\"dtstart\").isoformat(), e[\"uid\"], e[\"summary\"], sep=\"|\")\n"
      "' " +
      ics.string());
  std::string expected = "Biyoritim " + name + ", 05/03/1970\n";
  // The events are those expected without a name. The part after "Kritik gün:" is kept and the
  // name put in brackets before the colon; date and UID are used unchanged, which is the point of
  // the check.
  for (const CalendarEvent& e : expectedEvents("05/03/1970", {1995, 3, 1}, {1995, 3, 20})) {
    expected += e.date + "|" + e.uid + "|Kritik gün (" + name +
                "):" + e.summary.substr(std::string("Kritik gün:").size()) + "\n";
  }
  EXPECT_EQ(python, expected);

  // Empty, blank, with a line break, with a tab, with a control character, with half of a UTF-8
  // character, and one character too long. The 40 characters allowed are tried after the loop.
  for (const std::string& bad :
       std::vector<std::string>{"", "   ", "a\nb", "a\tb", "\x7f", "\xC3", std::string(41, 'x')}) {
    // A partner's name passes through the part before the equals sign and must meet the same rules
    // as --name.
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--name", bad}, {"--partner", bad + "=12/08/1972"}}) {
      const BinaryResult refused = zamancark(joined({"--birth", "05/03/1970"}, option));
      EXPECT_EQ(refused.status, 2) << option[0] << " " << bad;
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
  }
  EXPECT_EQ(zamancark({"--birth", "05/03/1970", "--name", std::string(40, 'x')}).status, 0);
  std::filesystem::remove_all(dir);
}

// --- resource limits ---

// A run under a resource limit ends as any run that could not do its work: exit 1 and one
// Turkish line on stderr, never a signal or an abort; nothing under the final name of the file
// it failed on and no temporary file left anywhere in folder.
void expectOneLineAndNothingLeft(const BinaryResult& run, const std::filesystem::path& folder,
                                 const std::string& absent, const std::string& where) {
  // Status 1 rules out a signal or an abort, and the single line that begins with the program's
  // name rules out messages from the runtime.
  EXPECT_EQ(run.status, 1) << where << ": " << run.err;
  EXPECT_EQ(run.err.rfind("zamancark: ", 0), 0u) << where << ": " << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << where << ": " << run.err;
  // An empty name means that the case has no file to look for, as when the report goes to stdout.
  if (!absent.empty()) {
    EXPECT_FALSE(std::filesystem::exists(folder / absent)) << where;
  }
  // Goes through the folders below as well, since charts and dumps lie one level down. A temporary
  // is told by its leading dot and ".tmp-", the same form that the test of leftovers uses.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name[0] == '.' && name.find(".tmp-") != std::string::npos)
        << where << ": " << entry.path();
  }
}

// The limit is set in a function handed to runZamancark, not here, where it would bind the test
// program itself. Soft and hard limit are equal, so the program cannot simply raise the soft one.
BinaryResult underLimit(const std::vector<std::string>& args, int resource, rlim_t bytes) {
  return runZamancark(args, {}, [resource, bytes] {
    const rlimit limit{bytes, bytes};
    setrlimit(resource, &limit);
  });
}

struct LimitCase {
  std::string what;
  std::vector<std::string> args;  // "DIR/" starts a path in the case's folder
  std::string absent;             // the file that must not be there after the failure
  std::string says;               // the line on stderr, with DIR/ as in args
};

// "DIR/" anywhere in text made dir's path.
std::string inFolder(std::string text, const std::filesystem::path& dir) {
  // Joining the path with an empty name gives it a slash at the end, which replaces the one in
  // "DIR/". The folder's own path must not contain "DIR/", or the loop would go on for ever.
  for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;)
    text.replace(at, 4, (dir / "").string());
  return text;
}

// Works on its own copy, so the table of cases keeps its placeholders and can be used again for
// the next run.
std::vector<std::string> inFolder(std::vector<std::string> args, const std::filesystem::path& dir) {
  for (std::string& a : args) a = inFolder(a, dir);
  return args;
}

// --- the texts in English ---

// The words of the catalogue's Turkish texts that no English text of it has: what must not be
// left in an English report (a Turkish text forgotten in a writer, or a name not translated).
// The words of a UTF-8 text, ASCII letters in lower case: runs of letters and of the bytes of
// other characters (the Turkish letters), three bytes or more.
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> found;
  std::string word;
  // The space added at the end closes the last word, which would otherwise be lost when the text
  // ends in a letter.
  for (const char b : std::string(text) + " ") {
    const unsigned char u = static_cast<unsigned char>(b);
    if (std::isalpha(u) || u >= 0x80) {
      // Bytes from 0x80 up are parts of Turkish letters and stay in the word. In the plain C
      // locale tolower leaves them alone, so both sides of a later comparison are treated alike.
      word += static_cast<char>(std::tolower(u));
    } else {
      // The length counts bytes, so "bu" is dropped while "eş" has three and stays. Very short
      // words are too likely to turn up in an English text by chance.
      if (word.size() >= 3) found.push_back(word);
      word.clear();
    }
  }
  return found;
}

std::set<std::string> turkishOnlyWords() {
  const Language english = languageNamed("en").value();
  // Texts meant for the screen are held in code page 857 and must become UTF-8 before they are
  // split; otherwise a word with a Turkish letter would never match the same word in a report.
  const auto words = [](std::string_view text, bool screen) {
    const std::vector<std::string> found = wordsOf(screen ? cp857ToUtf8(text) : std::string(text));
    return std::set<std::string>(found.begin(), found.end());
  };
  // Words that both languages use, such as names, end up in both sets and drop out of the
  // difference, so they may stand in an English report.
  std::set<std::string> turkish, inEnglish;
  for (std::size_t k = 0; k < kTextCount; ++k) {
    const TextKey key = static_cast<TextKey>(k);
    const bool screen = limitsOf(key).screen;
    turkish.merge(words(textOf(kTurkish, key), screen));
    inEnglish.merge(words(textOf(english, key), screen));
  }
  std::set<std::string> only;
  // set_difference needs both ranges sorted in the same way, which two sets of strings are.
  std::set_difference(turkish.begin(), turkish.end(), inEnglish.begin(), inEnglish.end(),
                      std::inserter(only, only.end()));
  return only;
}

// Every printed report with --lang en: the English words are there, and no word of the
// catalogue's Turkish. The Turkish reports are pinned by the tests above.
TEST(BatchEnglish, EveryReportInEnglishWithoutATurkishWord) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> english;  // each must appear
  };
  const std::vector<std::string> birth = {"--lang", "en", "--birth", "05/03/1970"};
  // Hides the list of the same name outside this test: here it is the joined text for --cycles.
  const std::string kAllCycles =
      "emotional,intellectual,physical,intuitive,aesthetic,awareness,spiritual";
  // The wide COLUMNS lets the table of seven cycles fit, and the narrow one brings out the note
  // that it does not. The short line with all cycles needs "In" and "Aw", since one letter would
  // not tell them from "I" and "A".
  const Case cases[] = {
      {{"--month", "3", "--year", "1995", "--partner", "01/01/1970"},
       {},
       {"Birth date   : 05/03/1970, Thursday (day number 719241)\n",
        "Partner born : 01/01/1970, Thursday (day number 719178)\n",
        "Month        : March 1995, 31 days (* critical day)\n", "- Partner -",
        "\n Day  Emotional  Intellectual  Physical", "Compatibility: emotional %"}},
      {{"--from", "1995-03-01", "--days", "7", "--cycles", kAllCycles},
       {"COLUMNS=200"},
       {"Range        : 1995-03-01 – 1995-03-07, 7 days (* critical day)\n",
        "\nDate       Day        Emotional", "Intuitive", "Aesthetic", "Awareness", "Spiritual",
        "1995-03-01 Wednesday ", "1995-03-04 Saturday  ", "1995-03-07 Tuesday  "}},
      {{"--from", "1995-03-01", "--days", "2", "--cycles", kAllCycles, "--partner", "x=01/01/1970"},
       {"COLUMNS=20"},
       {"Note         : the table does not fit in 20 columns, it needs at least "}},
      {{"--critical", "--month", "3", "--year", "1995", "--name", "Mary"},
       {},
       {"Critical days of Mary, 05/03/1970: 1995-03-01 – 1995-03-31\n",
        "1995-03-16 Thursday  emotional, physical  (2 cycles together)\n",
        "7 critical days; days on which more than one cycle is critical: 1995-03-16\n"}},
      {{"--critical", "--from", "1995-03-01", "--days", "3"},
       {},
       {"critical days; days on which more than one cycle is critical: none\n"}},
      {{"--today", "--date", "1995-03-09", "--partner", "01/01/1970"},
       {},
       {"Today 1995-03-09 Thursday: emotional 99 ↓ (peak 1995-03-09, valley 1995-03-23, zero "
        "1995-03-16) · intellectual",
        " · compatibility: emotional %"}},
      {{"--today", "--date", "9999-12-30"}, {}, {"(peak none,", "valley none", "zero none"}},
      {{"--today", "--date", "1995-03-09", "--ascii"}, {}, {"Today 1995-03-09 Thursday:"}},
      // The short line's marks are the English names' initials.
      {{"--today", "--short", "--date", "1995-03-07"}, {}, {"E90↑ I-100↑ P51↑\n"}},
      {{"--today", "--short", "--date", "1995-03-07", "--cycles", kAllCycles},
       {},
       {"E90↑ I-100↑ P51↑ In", " A", " Aw", " S"}},
      {{"--month", "3", "--year", "1995", "--name", "Mary", "--ics", "-", "--remind", "1"},
       {},
       {"X-WR-CALNAME:Biorhythm Mary\\, 05/03/1970\r\n",
        "SUMMARY:Critical day (Mary): emotional\r\n",
        "SUMMARY:Critical day (Mary): emotional\\, physical\r\n",
        "DESCRIPTION:Critical day for Mary\\, 05/03/1970: the emotional (28 days) cycle crosses "
        "zero between this day and the next. This day's values (percent): emotional -1\\, "
        "intellectual -62\\, physical -74.\r\n",
        "the emotional (28 days)\\, physical (23 days) cycles cross zero",
        "CATEGORIES:Biorhythm\r\n", "UID:kritik-05031970-19950302@zamancark\r\n"}},
      {{"--from", "1995-03-01", "--days", "20", "--partner", "01/01/1970", "--svg", "-", "--date",
        "1995-03-07"},
       {},
       {"ZAMANÇARK · born 05/03/1970 (Thursday) · 1995-03-01 – 1995-03-20</title>",
        ">emotional (28 days)<", ">intellectual (33 days)<", ">physical (23 days)<",
        ">partner: born 01/01/1970 (Thursday)<", ">critical day<", ">today<"}},
      {{"--from", "1995-03-01", "--days", "20", "--format", "plot", "--date", "1995-03-07"},
       {},
       {"Born 05/03/1970, 1995-03-01 – 1995-03-20\n", " emotional (28 days)", " today 1995-03-07"}},
  };
  const std::set<std::string> turkish = turkishOnlyWords();
  // Makes sure that the set was really filled and holds words with and without Turkish letters.
  // With an empty set the search for Turkish words would pass whatever the reports say.
  ASSERT_TRUE(turkish.count("gün") && turkish.count("perşembe") && turkish.count("duygusal"));
  for (const Case& c : cases) {
    std::vector<std::string> args = birth;
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string given;
    for (const std::string& a : args) given += a + " ";
    BinaryResult run = zamancark(args, c.env);
    ASSERT_EQ(run.status, 0) << given << run.err;
    // A calendar's long lines are folded: read them whole.
    for (std::size_t at; (at = run.out.find("\r\n ")) != std::string::npos;) run.out.erase(at, 3);
    // Done before the UIDs are taken out below, as one of the expected texts is itself a UID line.
    for (const std::string& words : c.english)
      EXPECT_NE(run.out.find(words), std::string::npos) << given << "lacks: " << words << "\n"
                                                        << run.out;
    // A calendar event's UID stays what it was, so that a calendar that imported the Turkish
    // file updates its events instead of doubling them.
    for (std::size_t at; (at = run.out.find("UID:kritik-")) != std::string::npos;)
      run.out.erase(at, run.out.find('\n', at) - at);
    // The report is split by the same function as the catalogue, so case and word boundaries match
    // on both sides.
    for (const std::string& word : wordsOf(run.out))
      EXPECT_FALSE(turkish.count(word)) << given << "has the Turkish word " << word;
  }
}

// A job that cannot write a file says so in the run's language, and writes nothing.
TEST(BatchEnglish, FailuresSaidInEnglish) {
  const auto dir = freshFolder("english-failures");
  // Both links lead to one file that does not exist yet, the same clash as in
  // TwoFilesOnOneAreRefused, here to check the English words for it.
  std::filesystem::create_symlink(dir / "one", dir / "a.ics");
  std::filesystem::create_symlink(dir / "one", dir / "b.svg");
  struct Case {
    std::vector<std::string> args;
    std::string start;
  };
  // The second text is compared in full; the other two stop before the reason that follows the
  // colon. A folder cannot be made in /proc, even by root, so the charts fail wherever the test
  // runs.
  const Case cases[] = {
      {{"--ics", "/dev/null"}, "zamancark: /dev/null could not be written: "},
      {{"--ics", (dir / "a.ics").string(), "--svg", (dir / "b.svg").string()},
       "zamancark: " + (dir / "a.ics").string() + " and " + (dir / "b.svg").string() +
           " would have been written to one file: neither was written\n"},
      {{"--png", "/proc/zamancark-charts"}, "zamancark: the charts' folder cannot be written: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--lang", "en", "--birth", "05/03/1970"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BinaryResult run = zamancark(args);
    EXPECT_EQ(run.status, 1) << c.start;
    EXPECT_EQ(run.err.rfind(c.start, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "one"));
  std::filesystem::remove_all(dir);
}

// Past a file-size limit (1,000 bytes) a write fails with EFBIG and says so, on stdout as in a
// file; the kernel's SIGXFSZ kills nothing.
TEST(BatchLimits, FileSizeLimitIsOneLineAndExitOne) {
  const std::string tooBig = "dosya boyutu sınırı aşıldı";
  // One case for each way the program writes: stdout, the calendar, the picture, the charts and
  // the screen dumps. Each output is longer than 1000 bytes, and the file that failed must be
  // missing under its final name.
  const std::vector<LimitCase> cases = {
      {"the report on stdout", kCentury, "",
       "zamancark: standart çıktıya yazılamadı (" + tooBig + ")"},
      {"--help on stdout",
       {"--help"},
       "",
       "zamancark: standart çıktıya yazılamadı (" + tooBig + ")"},
      {"--ics", joined(kCentury, {"--ics", "DIR/k.ics", "--format", "csv"}), "k.ics",
       "zamancark: DIR/k.ics yazılamadı: " + tooBig},
      {"--svg", joined(kCentury, {"--svg", "DIR/k.svg"}), "k.svg",
       "zamancark: DIR/k.svg yazılamadı: " + tooBig},
      {"--png",
       {"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--png", "DIR/png"},
       "png/duygusal.png",
       "zamancark: grafik dosyası yazılamadı: DIR/png/duygusal.png (" + tooBig + ")"},
      {"a dump", kDumpRun, "dump/0001.txt",
       "zamancark: döküm dosyası yazılamadı: DIR/dump/0001.txt (" + tooBig + ")"},
  };
  for (const LimitCase& c : cases) {
    const auto dir = freshFolder("limit-file");
    const BinaryResult run = underLimit(inFolder(c.args, dir), RLIMIT_FSIZE, 1000);
    expectOneLineAndNothingLeft(run, dir, c.absent, c.what);
    // The expected line carries the placeholder too and gets the same folder as the arguments, so
    // the path in the message can be compared exactly.
    EXPECT_EQ(run.err, inFolder(c.says, dir) + "\n") << c.what;
    std::filesystem::remove_all(dir);
  }
}

// Out of memory under an address-space limit, wherever it falls: the least limit under which
// each run succeeds is found by halving (to 256 KiB), and every run on the way, the one just
// below that limit above all, either succeeds or ends in one line and exit 1. No limit is
// written here: what the program needs differs between builds and libraries.
TEST(BatchLimits, AddressSpaceLimitIsOneLineAndExitOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no run fits a limit; "
                  "the plain build checks this";
#endif
  // The last field stays empty here: at which step the memory runs out depends on the limit, so
  // the wording is not compared. The dump names no file either, since files finished before the
  // failure may be there.
  const std::vector<LimitCase> cases = {
      {"a century's --ics", joined(kCentury, {"--ics", "DIR/k.ics", "--critical"}), "k.ics", ""},
      {"a century's table", kCentury, "", ""},
      {"a dump", kDumpRun, "", ""},
  };
  // The search stops when the two limits are at most 256 KiB apart. From 512 MiB that takes 11
  // halvings, so 11 runs for each case after the first one.
  constexpr rlim_t kStep = 256 << 10, kEnough = rlim_t{512} << 20;
  for (const LimitCase& c : cases) {
    const auto dir = freshFolder("limit-memory");
    const auto args = inFolder(c.args, dir);
    // Each run gets an empty folder. Otherwise the file of an earlier run that succeeded would be
    // taken for one left by a run that failed.
    const auto runAt = [&](rlim_t bytes) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      return underLimit(args, RLIMIT_AS, bytes);
    };
    ASSERT_EQ(runAt(kEnough).status, 0) << c.what << ": 512 MiB are enough";
    // What holds through the loop: a run under the upper limit has succeeded, and one under the
    // lower has failed, with 0 standing for a limit that nothing can run under.
    rlim_t fails = 0, succeeds = kEnough;
    BinaryResult failed;
    while (succeeds - fails > kStep) {
      // The middle is rounded down to a multiple of 4096. The gap is still larger than the step
      // here, so the result stays strictly between the two limits and the loop comes to an end.
      const rlim_t limit = (fails + succeeds) / 2 / 4096 * 4096;
      const BinaryResult run = runAt(limit);
      if (run.status == 0) {
        succeeds = limit;
        continue;
      }
      fails = limit;
      // Kept for the check after the loop: the last failure is the one under the highest limit
      // that failed, just below the least that is enough.
      failed = run;
      // 127: the dynamic loader could not map the program itself, which never ran.
      if (run.status != 127) {
        expectOneLineAndNothingLeft(run, dir, c.absent, c.what + " under " + std::to_string(limit));
      }
    }
    // A job that needs next to nothing beyond its own mapping may fail just below its limit
    // in the loader already: that run never ran, which is no fault of the program.
    EXPECT_TRUE(failed.status == 1 || failed.status == 127)
        << c.what << " just below " << succeeds << ": " << failed.status << " " << failed.err;
    std::filesystem::remove_all(dir);
  }
}

// The writers take each day as it is computed: a century's output needs the memory a month's
// does (the least address-space limit each run succeeds under, found by halving to 128 KiB),
// where holding a century's days or text would take megabytes more.
TEST(BatchLimits, ACenturyNeedsTheMemoryOfAMonth) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no run fits a limit; "
                  "the plain build checks this";
#endif
  const auto dir = freshFolder("limit-century");
  // The same halving as in the test above, but to 128 KiB and without looking at the failed runs,
  // whose behaviour is checked there. From 512 MiB it takes 12 runs.
  const auto leastLimit = [&](const std::vector<std::string>& args) {
    constexpr rlim_t kStep = 128 << 10;
    rlim_t fails = 0, succeeds = rlim_t{512} << 20;
    while (succeeds - fails > kStep) {
      const rlim_t limit = (fails + succeeds) / 2 / 4096 * 4096;
      (underLimit(args, RLIMIT_AS, limit).status == 0 ? succeeds : fails) = limit;
    }
    return succeeds;
  };
  const std::vector<std::string> month = {"--birth", "05/03/1970", "--month",
                                          "3",       "--year",     "1995"};
  // One entry for each writer, with the table as the empty one. The same options are added to a
  // month and to a century, so the number of days is what differs between the two.
  const std::vector<std::vector<std::string>> outputs = {
      {},
      {"--format", "csv"},
      {"--format", "json", "--partner", "01/02/1972"},
      {"--critical"},
      {"--ics", (dir / "k.ics").string()},
      {"--svg", (dir / "k.svg").string()},
  };
  for (const auto& output : outputs) {
    const rlim_t monthNeeds = leastLimit(joined(month, output));
    const rlim_t centuryNeeds = leastLimit(joined(kCentury, output));
    const std::string shown = output.empty() ? "the table" : output[0];
    // One MiB of room covers the 128 KiB by which each search may be off and small differences in
    // how memory is handed out. Nothing here depends on how much the program needs in total, just
    // on its not growing with the range.
    EXPECT_LE(centuryNeeds, monthNeeds + (rlim_t{1} << 20))
        << shown << ": a century needs " << (centuryNeeds >> 10) << " KiB, a month "
        << (monthNeeds >> 10) << " KiB";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
