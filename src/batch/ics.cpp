// The critical days of the range as a calendar file (RFC 5545) made with libical: one all-day
// event for each critical day. Its UID is made of the birth date and the day alone, so that a
// calendar that imports the file again updates the events instead of doubling them. This is a
// module of its own (zamancark-calendar.so), loaded only when a calendar is asked for, so that
// no other run loads libical and what it needs (ICU).
#include <libical/ical.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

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

// What an event says, made by this code before libical is called.
struct EventParts {
  std::string uid, summary, description;
  icaltimetype start{}, end{};
  bool hasEnd = false;
};

EventParts partsOf(const BatchTable& t, const BatchDay& day) {
  EventParts e;
  std::string cycles;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (day.cycles[c].critical)
      cycles += (cycles.empty() ? "" : ", ") + std::string(t.cycles[c]->name);
  }
  e.uid = eventUid(t, day);
  e.summary = "Kritik gün: " + cycles;
  e.description = description(t, day);
  e.start = dateOf(day.date);
  const CalendarDate next = dateOfSerial(daySerial(day.date) + 1);
  e.end = dateOf(next);
  // Without an end an all-day event lasts its one day; libical writes no date after 3000.
  e.hasEnd = next.year <= 3000;
  return e;
}

struct TextFree {
  void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char, TextFree>;

// libical's part of an event: its text, null when libical could not make it.
Text eventText(const EventParts& e, icaltimetype stamp) {
  const Component event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
  icalcomponent_add_property(event.get(), icalproperty_new_uid(e.uid.c_str()));
  icalcomponent_add_property(event.get(), icalproperty_new_dtstamp(stamp));
  icalcomponent_add_property(event.get(), icalproperty_new_dtstart(e.start));
  if (e.hasEnd) icalcomponent_add_property(event.get(), icalproperty_new_dtend(e.end));
  icalcomponent_add_property(event.get(), icalproperty_new_summary(e.summary.c_str()));
  icalcomponent_add_property(event.get(), icalproperty_new_description(e.description.c_str()));
  icalcomponent_add_property(event.get(), icalproperty_new_categories("Biyoritim"));
  icalcomponent_add_property(event.get(), icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
  return Text(icalcomponent_as_ical_string_r(event.get()));
}

// The calendar without its events: its own lines, then its END line.
Text calendarFrame(const std::string& product, const std::string& name) {
  const Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(product.c_str()));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
  icalproperty* calendarName = icalproperty_new_x(name.c_str());
  icalproperty_set_x_name(calendarName, "X-WR-CALNAME");
  icalcomponent_add_property(calendar.get(), calendarName);
  return Text(icalcomponent_as_ical_string_r(calendar.get()));
}

// libical 3.0 does not check every allocation it makes: where malloc fails inside it, it
// writes through the null pointer (icalmemory_append_string, for one), and this version takes
// no allocator of ours that could fail safely instead (icalmemory_set_mem_alloc_funcs came
// later). So libical never meets the end of the memory the process may have. While this
// module's own code runs, whose failed allocations throw std::bad_alloc for the job to report,
// some address space is held aside, mapped but never touched, so that it costs no memory. It
// is given back only for the calls that make a few events, which need a small part of it, and
// taken again, libical's temporary buffers freed, before this code goes on; when it cannot be
// taken again, the job stops there, out of memory. Nothing else allocates meanwhile: the batch
// job has no other thread.
class LibicalReserve {
 public:
  LibicalReserve() { take(); }
  ~LibicalReserve() { give(); }
  LibicalReserve(const LibicalReserve&) = delete;
  LibicalReserve& operator=(const LibicalReserve&) = delete;

  // Runs calls, which call libical and throw nothing, with the space given to them.
  template <typename Calls>
  void lend(Calls calls) {
    give();
    calls();
    icalmemory_free_ring();
    take();
  }

 private:
  static constexpr std::size_t kBytes = std::size_t{4} << 20;

  void take() {
    void* block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    block_ = block;
  }
  void give() {
    if (block_) munmap(block_, kBytes);
    block_ = nullptr;
  }

  void* block_ = nullptr;
};

// The events are made a group at a time: this code says first what each event of the group
// says, then libical makes the group's events, each turned into text and freed at once, then the
// texts are added to the file. So libical never holds the range's events (a century has some
// 7,000 critical days), and what it takes at once stays far below the reserve.
constexpr std::size_t kEventsAtOnce = 64;

bool anyCritical(const BatchDay& day) {
  return std::any_of(day.cycles.begin(), day.cycles.end(),
                     [](const CycleDay& v) { return v.critical; });
}

}  // namespace

// Out of memory in this code is std::bad_alloc, thrown on to the job.
extern "C" bool zcCalendarFile(const BatchTable* table, std::time_t stamp, std::string* out) {
  const BatchTable& t = *table;
  const std::string product = std::string("-//ZAMANÇARK//zamancark ") + kZamancarkVersion + "//TR";
  const std::string name = "Biyoritim " + t.birth.birthDate;
  std::vector<EventParts> parts;
  parts.reserve(kEventsAtOnce);
  std::array<Text, kEventsAtOnce> texts;
  LibicalReserve reserve;
  icaltimetype when{};
  Text frame;
  reserve.lend([&] {
    icalerror_set_errors_are_fatal(0);  // report by result, never abort or print
    when = utcTime(stamp);
    frame = calendarFrame(product, name);
  });
  if (!frame) return false;
  const std::string_view whole(frame.get());
  const std::size_t end = whole.rfind("END:VCALENDAR");
  if (end == std::string_view::npos) return false;
  const std::string last(whole.substr(end));
  out->assign(whole.substr(0, end));
  frame.reset();
  const auto addGroup = [&] {
    reserve.lend([&] {
      for (std::size_t i = 0; i < parts.size(); ++i) texts[i] = eventText(parts[i], when);
    });
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!texts[i]) return false;
      out->append(texts[i].get());
      texts[i].reset();
    }
    parts.clear();
    return true;
  };
  for (const BatchDay& day : t.days) {
    if (!anyCritical(day)) continue;
    parts.push_back(partsOf(t, day));
    if (parts.size() == kEventsAtOnce && !addGroup()) return false;
  }
  if (!addGroup()) return false;
  out->append(last);
  return true;
}
