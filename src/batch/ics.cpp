// The critical days of the range as a calendar file (RFC 5545): one all-day event for each
// critical day, written as each day is computed. Its UID is made of the birth date and the day
// alone, so that a calendar that imports the file again updates the events instead of doubling
// them. The format's text rules are few (CRLF lines folded at 75 octets, four characters
// escaped in text), so the file is written here: a library would add nothing to the file but
// the cost of loading it, and of what it loads (libical maps ICU's data).
#include <cstdio>
#include <ctime>
#include <optional>
#include <ostream>
#include <string_view>

#include "batch/batch.h"
#include "version.h"

std::string calendarText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\n': out += "\\n"; break;
      case '\r': break;  // a line end is one \n
      default: out += c;
    }
  }
  return out;
}

std::string calendarLine(std::string_view name, std::string_view value) {
  constexpr std::size_t kOctets = 75;
  std::string line = std::string(name) + ":" + std::string(value);
  std::string out;
  std::size_t at = 0, room = kOctets;
  while (line.size() - at > room) {
    std::size_t cut = at + room;
    // A UTF-8 sequence stays whole: its continuation bytes are 10xxxxxx.
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line, at, cut - at).append("\r\n ");
    at = cut;
    room = kOctets - 1;  // a continuation line's leading space counts
  }
  return out.append(line, at, std::string::npos).append("\r\n");
}

namespace {

std::string dateValue(CalendarDate date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}

std::string utcValue(std::time_t moment) {
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string digitsOf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string description(const BatchTable& t, const BatchDay& day) {
  std::string cycles, values;
  std::size_t critical = 0;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    const std::string name(cycleName(*t.cycles[c], t.language));
    const CycleDay& v = day.cycles[c];
    if (v.critical) {
      cycles += (cycles.empty() ? "" : ", ") + cycleWithPeriod(t, *t.cycles[c]);
      ++critical;
    }
    values += (c ? ", " : "") + name + " " + std::to_string(v.value);
  }
  return said(t, critical > 1 ? TextKey::BatchEventMany : TextKey::BatchEventOne,
              {namedBirth(t.birth), cycles, values});
}

void writeEvent(const BatchTable& t, const BatchDay& day, const std::string& stamp,
                std::optional<int> remindDays, std::ostream& out) {
  std::string cycles;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (day.cycles[c].critical)
      cycles += (cycles.empty() ? "" : ", ") + std::string(cycleName(*t.cycles[c], t.language));
  }
  const CalendarDate next = dateOfSerial(day.serial + 1);
  out << "BEGIN:VEVENT\r\n"
      << calendarLine("UID", calendarText("kritik-" + digitsOf(t.birth.birthDate) + "-" +
                                          dateValue(day.date) + "@zamancark"))
      << "DTSTAMP:" << stamp << "\r\n"
      << "DTSTART;VALUE=DATE:" << dateValue(day.date) << "\r\n";
  // Without an end an all-day event lasts its one day; the readers built on libical read no
  // date after the year 3000, so the day after such a last day is left out.
  if (next.year <= 3000) out << "DTEND;VALUE=DATE:" << dateValue(next) << "\r\n";
  const std::string who = t.birth.name.empty() ? "" : " (" + t.birth.name + ")";
  const std::string summary = said(t, TextKey::BatchEventSummary, {who, cycles});
  out << calendarLine("SUMMARY", calendarText(summary))
      << calendarLine("DESCRIPTION", calendarText(description(t, day)))
      << calendarLine("CATEGORIES",
                      calendarText(std::string(textOf(t.language, TextKey::BatchCalendarCategory))))
      << "TRANSP:TRANSPARENT\r\n";
  // A reminder shown that many days before the day begins (an all-day event's start is its
  // midnight, wherever the calendar is).
  if (remindDays) {
    out << "BEGIN:VALARM\r\n"
           "ACTION:DISPLAY\r\n"
        << calendarLine("DESCRIPTION", calendarText(summary))
        << "TRIGGER:" << (*remindDays ? "-P" + std::to_string(*remindDays) + "D" : "PT0S")
        << "\r\n"
           "END:VALARM\r\n";
  }
  out << "END:VEVENT\r\n";
}

}  // namespace

void writeCalendar(const BatchTable& t, std::time_t stamp, std::optional<int> remindDays,
                   std::ostream& out) {
  const std::string when = utcValue(stamp);
  out << "BEGIN:VCALENDAR\r\n"
         "VERSION:2.0\r\n"
      << calendarLine("PRODID", calendarText(std::string("-//ZAMANÇARK//zamancark ") +
                                             kZamancarkVersion + "//TR"))
      << "CALSCALE:GREGORIAN\r\n"
      << calendarLine("X-WR-CALNAME",
                      calendarText(said(t, TextKey::BatchCalendarName, {namedBirth(t.birth)})));
  for (DayStream days(t); out && days.next();) {
    const BatchDay& day = days.day();
    for (const CycleDay& v : day.cycles) {
      if (!v.critical) continue;
      writeEvent(t, day, when, remindDays, out);
      break;
    }
  }
  out << "END:VCALENDAR\r\n";
}
