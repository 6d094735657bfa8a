// The critical days of the range as a calendar file (RFC 5545) made with libical: one all-day
// event for each critical day. Its UID is made of the birth date and the day alone, so that a
// calendar that imports the file again updates the events instead of doubling them. This is a
// module of its own (zamancark-calendar.so), loaded only when a calendar is asked for, so that
// no other run loads libical and what it needs (ICU).
#include <libical/ical.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "batch/batch.h"
#include "version.h"

namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

icaltimetype dateOf(CalendarDate date) {
  icaltimetype t = icaltime_null_date();
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  return t;
}

// A moment in UTC, made from gmtime_r's fields (the command line keeps it within libical's
// years, up to 3000).
icaltimetype utcTime(std::time_t moment) {
  std::tm utc{};
  gmtime_r(&moment, &utc);
  icaltimetype t = icaltime_null_time();
  t.year = utc.tm_year + 1900;
  t.month = utc.tm_mon + 1;
  t.day = utc.tm_mday;
  t.hour = utc.tm_hour;
  t.minute = utc.tm_min;
  t.second = utc.tm_sec;
  t.zone = icaltimezone_get_utc_timezone();
  return t;
}

std::string digitsOf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string eventUid(const BatchTable& t, const BatchDay& day) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", day.date.year, day.date.month, day.date.day);
  return "kritik-" + digitsOf(t.birth.birthDate) + "-" + date + "@zamancark";
}

std::string description(const BatchTable& t, const BatchDay& day) {
  std::string cycles, values;
  std::size_t critical = 0;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    const std::string name(t.cycles[c]->name);
    const CycleDay& v = day.cycles[c];
    if (v.critical) {
      cycles += (cycles.empty() ? "" : ", ") + name + " (" + std::to_string(t.cycles[c]->period) +
                " gün)";
      ++critical;
    }
    values += (c ? ", " : "") + name + " " + std::to_string(v.value);
  }
  return t.birth.birthDate + " doğumlu için kritik gün: " + cycles +
         (critical > 1 ? " döngüleri" : " döngüsü") +
         " bu günle ertesi gün arasında sıfırdan geçiyor. Bu günün değerleri (yüzde): " + values +
         ".";
}

icalcomponent* eventOf(const BatchTable& t, const BatchDay& day, icaltimetype stamp) {
  std::string cycles;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (day.cycles[c].critical)
      cycles += (cycles.empty() ? "" : ", ") + std::string(t.cycles[c]->name);
  }
  icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
  icalcomponent_add_property(event, icalproperty_new_uid(eventUid(t, day).c_str()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
  icalcomponent_add_property(event, icalproperty_new_dtstart(dateOf(day.date)));
  const CalendarDate next = dateOfSerial(daySerial(day.date) + 1);
  // Without an end an all-day event lasts its one day; libical writes no date after 3000.
  if (next.year <= 3000) icalcomponent_add_property(event, icalproperty_new_dtend(dateOf(next)));
  icalcomponent_add_property(event, icalproperty_new_summary(("Kritik gün: " + cycles).c_str()));
  icalcomponent_add_property(event, icalproperty_new_description(description(t, day).c_str()));
  icalcomponent_add_property(event, icalproperty_new_categories("Biyoritim"));
  icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
  return event;
}

}  // namespace

extern "C" bool zcCalendarFile(const BatchTable* table, std::time_t stamp, std::string* out) {
  const BatchTable& t = *table;
  icalerror_set_errors_are_fatal(0);  // report by result, never abort or print
  const Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  const std::string product = std::string("-//ZAMANÇARK//zamancark ") + kZamancarkVersion + "//TR";
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(product.c_str()));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
  icalproperty* name = icalproperty_new_x(("Biyoritim " + t.birth.birthDate).c_str());
  icalproperty_set_x_name(name, "X-WR-CALNAME");
  icalcomponent_add_property(calendar.get(), name);
  const icaltimetype when = utcTime(stamp);
  for (const BatchDay& day : t.days) {
    bool critical = false;
    for (const CycleDay& v : day.cycles) critical = critical || v.critical;
    if (critical) icalcomponent_add_component(calendar.get(), eventOf(t, day, when));
  }
  char* text = icalcomponent_as_ical_string_r(calendar.get());
  if (!text) return false;
  out->assign(text);
  std::free(text);
  return true;
}
