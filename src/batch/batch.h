// The batch job: a birth date's cycles over a month or any range of days, computed once into one
// plain table (values, critical days, turning points, a partner's values and the compatibility),
// then written by one writer per format. The values are the charts' own: DayNumber and
// CyclePercent, whole percent by floor, so a number never differs between a chart and a file.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/settings.h"
#include "platform/platform.h"

// A cycle the job can follow: the program's three and four secondary ones.
struct Cycle {
  std::string_view key;   // "emotional": CSV and JSON name it so
  std::string_view name;  // "duygusal": its Turkish name, the original's (UTF-8)
  int16 period;           // days
  std::uint8_t colour;    // its colour in a picture, a VGA palette number
  TextKey nameText;       // its name in texts, calendars and pictures: "duygusal", "emotional"
  TextKey letterText;     // its mark in the short today line: "D", "E"
};
// A cycle's name and short mark in a language (UTF-8).
std::string_view cycleName(const Cycle& cycle, Language language);
std::string_view cycleLetter(const Cycle& cycle, Language language);
// Emotional, intellectual, physical (the program's), then intuitive 38, aesthetic 43, awareness
// 48 and spiritual 53 days.
const std::vector<Cycle>& knownCycles();
// A cycle by its key (English) or its name in a language of the catalogue, in any case, with or
// without the Turkish letters ("Farkindalik"); nullptr when there is none.
const Cycle* cycleNamed(std::string_view name);
// The longest name a person may be given, in characters.
inline constexpr std::size_t kLongestName = 40;
// A person's name and birth date as the texts show them: "Ayşe, 05/03/1970" or "05/03/1970".
std::string namedBirth(const struct Person& person);
// The weekday of a person's birth in a language (UTF-8), as the program's DayNumber gives it.
std::string birthWeekday(const struct Person& person, Language language);
// A text of the catalogue in the table's language, each "{}" filled in turn.
std::string said(const struct BatchTable& table, TextKey text,
                 std::initializer_list<std::string_view> values);
// A cycle's name and period as the legends and the calendar give it: "duygusal (28 gün)".
std::string cycleWithPeriod(const struct BatchTable& table, const Cycle& cycle);

enum class BatchFormat { Table, Csv, Json, Plot };
// The SVG's colours: the chart screen's on black, or darker ones on white for print.
enum class SvgTheme { Dark, Light };
// The longest range a job takes: 100 years of 365.25 days.
inline constexpr long kLongestRangeDays = 36525;
enum class BatchReport { Values, Critical, Today };

// What the command line asks of the job; the command line has checked every part.
struct BatchRequest {
  std::string birthDate;               // code page 857, as the birth-date field holds it
  std::string partnerDate;             // the same for a partner; empty when there is none
  std::string birthName, partnerName;  // UTF-8, as given with --name and --partner NAME=...
  CalendarDate today;                  // the emulated date
  // The range: one month (month and year, 0 meaning today's), or first..last when from is set.
  int month = 0, year = 0;
  std::optional<CalendarDate> from, last;
  std::vector<const Cycle*> cycles;  // in the order asked; empty: the program's three
  BatchFormat format = BatchFormat::Table;
  BatchReport report = BatchReport::Values;
  bool ascii = false;      // the today line in plain ASCII
  bool shortLine = false;  // the today line as a prompt's or a status bar's: "D99↓ Z-38↑ F63↓"
  // The calendar or the picture given as "-" goes to stdout, which then carries it alone.
  std::optional<std::filesystem::path> pngDir, icsFile, svgFile;
  SvgTheme theme = SvgTheme::Dark;
  // Each calendar event's alarm, this many days before it; none when empty.
  std::optional<int> remindDays;
  // The width the printed table fits in: the terminal's (or COLUMNS), 80 when it is not known.
  std::size_t columns = 80;
  std::time_t stamp = 0;             // the calendar's DTSTAMP
  PcConfig pc;                       // the emulated PC the chart images are drawn on
  std::filesystem::path executable;  // the program's, beside which the calendar module lies
};

// Whether a file of --ics or --svg is stdout ("-"; a file of that name is "./-").
inline bool isStandardOutput(const std::filesystem::path& file) {
  return file == "-";
}

// A batch job that could not write what it was asked to; the message is one Turkish line.
struct BatchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes the files asked for (each whole or not at all), then prints the report on out, or
// instead the one file asked for on stdout. Throws BatchError, leaving no file of its own
// half-written.
void runBatch(const BatchRequest& request, std::ostream& out);

// --- Days ------------------------------------------------------------------------------------

// The last day the program knows: no range asked for goes past it. Days after it in a table
// (a range's next day, the today report's look-ahead) are neighbours that a day's direction and
// marks are read from, never shown.
inline constexpr CalendarDate kLastKnownDay{9999, 12, 31};

// The Gregorian calendar as serial days (any year, 0 and 10000 included, for the neighbours of
// a range's ends).
long daySerial(CalendarDate date);
CalendarDate dateOfSerial(long serial);
std::string isoText(CalendarDate date);  // "1995-03-07"
// The calendar's true weekday of a serial day (UTF-8), in Turkish or in a language.
std::string_view weekdayName(long serial);
std::string_view weekdayName(long serial, Language language);
// The same ten characters written at out (years 0 to 9999), without making a string: the end.
char* isoInto(CalendarDate date, char* out);

// --- The table every writer reads ---------------------------------------------------------

enum class Turn : std::uint8_t { None, Peak, Valley };

struct Person {
  std::string name;       // UTF-8; empty when none was given
  std::string birthDate;  // UTF-8 (the field's text holds ASCII only)
  float dayNumber = 0;
  std::string weekday;      // UTF-8, Turkish
  int16 weekdayNumber = 0;  // 1 = Saturday … 7, as the program's DayNumber gives it; 0: none
};

struct CycleDay {
  int value = 0;          // whole percent, as the chart shows it
  float exact = 0;        // CyclePercent before the floor
  bool critical = false;  // zero on this day, or the sign changes before the next
  bool rising = false;    // the next day's value is higher
  Turn turn = Turn::None;
  int partnerValue = 0;  // the partner's whole percent, when there is a partner
};

struct BatchDay {
  CalendarDate date;
  long serial = 0;           // daySerial(date)
  std::string_view weekday;  // UTF-8, the calendar's (the birth's is DayNumber's, as on the chart)
  std::vector<CycleDay> cycles;  // in the order of BatchTable::cycles
};

// What every writer knows before the first day: who, which cycles, which days. The days
// themselves are computed one at a time (DayStream) as a writer takes them, so that no output
// holds its range: a century is as light as a month.
struct BatchTable {
  Person birth;
  std::optional<Person> partner;
  std::vector<const Cycle*> cycles;
  bool wholeMonth = false;         // a month of --month/--year, shown as days 1..n
  int year = 0, month = 0;         // wholeMonth's
  long first = 0, last = 0;        // the range's serial days
  std::vector<int> compatibility;  // per cycle, with a partner
  CalendarDate today;
  std::size_t columns = 80;  // the printed table's width (BatchRequest::columns)
  // The language of the texts a person reads; the keys and values of CSV and JSON are the same
  // in every language, so that a script reads them whatever its locale.
  Language language = kTurkish;

  std::size_t size() const { return static_cast<std::size_t>(last - first + 1); }
  CalendarDate firstDate() const { return dateOfSerial(first); }
  CalendarDate lastDate() const { return dateOfSerial(last); }
};

// The days of a table's range in order, each computed when it is asked for from the values
// of the day before and after it.
class DayStream {
 public:
  explicit DayStream(const BatchTable& table);
  // Moves to the next day (the first at the first call): false after the last.
  bool next();
  const BatchDay& day() const { return day_; }

 private:
  void computeAhead(long serial);  // the exact values of serial into ahead_

  const BatchTable& table_;
  long serial_;
  std::vector<float> before_, now_, ahead_;  // per cycle, for serial_ - 1, serial_, serial_ + 1
  std::vector<float> partnerNow_, partnerAhead_;
  BatchDay day_;
};

// The table of a request's range (for the today report: today and the longest period after).
BatchTable computeTable(const BatchRequest& request);

// The compatibility of two births for a period, whole percent: 100 in phase, 0 opposite.
int Compatibility(float birthDayNumber, float partnerDayNumber, int16 period);

// The writers; each reads the table's days as it writes them, and stops early once out fails.
void writeValues(const BatchTable& table, BatchFormat format, std::ostream& out);
void writeCritical(const BatchTable& table, BatchFormat format, std::ostream& out);
// The values as a chart of Unicode characters (--format plot).
void writePlot(const BatchTable& table, std::ostream& out);
void writeToday(const BatchTable& table, BatchFormat format, bool ascii, bool shortLine,
                std::ostream& out);
// RFC 5545: one all-day event per critical day, DTSTAMP stamp.
void writeCalendar(const BatchTable& table, std::time_t stamp, std::optional<int> remindDays,
                   std::ostream& out);
// The longest --remind: a year before.
inline constexpr int kLongestReminderDays = 366;
// A content line of a calendar, its value already escaped: folded to lines of at most 75
// octets, never inside a character, each ended by CRLF.
std::string calendarLine(std::string_view name, std::string_view value);
// Text as a calendar's TEXT value holds it: backslash, semicolon, comma and line end escaped.
std::string calendarText(std::string_view text);
void writeSvg(const BatchTable& table, SvgTheme theme, std::ostream& out);
// Where the picture puts day i of n days and a whole percent (pixels).
double svgDayX(std::size_t i, std::size_t n);
double svgPercentY(int percent);
void writeChartImages(const BatchRequest& request, const std::filesystem::path& dir);

// A stream buffer that hands its bytes on to a sink a large chunk at a time. After the sink's
// first failure it takes nothing more, and the stream it serves fails (badbit), so that a
// writer stops at its next check instead of computing what can no longer go anywhere.
class ChunkBuffer : public std::streambuf {
 public:
  using Sink = std::function<bool(const char* bytes, std::size_t size)>;
  explicit ChunkBuffer(Sink sink, std::size_t size = std::size_t{64} << 10);
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  bool failed() const { return failed_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();
  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  bool failed_ = false;
};
