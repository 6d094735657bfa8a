// The printed reports: the values of every day (table, CSV, JSON), the list of critical days,
// and today's line.
#include <charconv>
#include <nlohmann/json.hpp>

#include "batch/batch.h"
#include "calc/calc.h"
#include "platform/cp857.h"
#include "texts/texts.h"

namespace {

using Json = nlohmann::ordered_json;

// 2: the critical days named by ISO dates in every mode (a month's were its days' numbers), a
// month's dates given as a range's are, and the format's version and kind in every document.
constexpr int kJsonFormatVersion = 2;

// Characters, not bytes: the Turkish letters take two bytes each in UTF-8.
std::size_t widthOf(std::string_view text) {
  return decodeUtf8(text).size();
}

std::string padLeft(const std::string& text, std::size_t width) {
  const std::size_t w = widthOf(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
  const std::size_t w = widthOf(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

std::string capitalized(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

std::string nameOf(const BatchTable& t, std::size_t c) {
  return std::string(cycleName(*t.cycles[c], t.language));
}

std::string personLine(const BatchTable& t, const Person& p) {
  return said(
      t, TextKey::BatchPerson,
      {namedBirth(p), birthWeekday(p, t.language), std::to_string(std::lround(p.dayNumber))});
}

std::string rangeText(const BatchTable& t) {
  return isoText(t.firstDate()) + " – " + isoText(t.lastDate());
}

// Small pieces written straight to the stream, without a string per value: a century's rows.
void putInt(std::ostream& out, int value) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.write(text, end - text);
}

void putIso(std::ostream& out, CalendarDate date) {
  char text[10];
  out.write(text, isoInto(date, text) - text);
}

// A JSON string: nlohmann's writer escapes it (and refuses text that is not UTF-8).
void putJsonString(std::ostream& out, std::string_view text) {
  out << Json(text).dump();
}

void putJsonKey(std::ostream& out, std::string_view key) {
  putJsonString(out, key);
  out << ':';
}

std::string cycleList(const BatchTable& t, const BatchDay& day, std::string_view between) {
  std::string out;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (!day.cycles[c].critical) continue;
    out += (out.empty() ? "" : std::string(between)) + nameOf(t, c);
  }
  return out;
}

std::size_t criticalCount(const BatchDay& day) {
  return std::count_if(day.cycles.begin(), day.cycles.end(),
                       [](const CycleDay& c) { return c.critical; });
}

std::vector<std::string> compatibility(const BatchTable& t) {
  std::vector<std::string> items;
  for (std::size_t c = 0; c < t.cycles.size(); ++c)
    items.push_back(nameOf(t, c) + " %" + std::to_string(t.compatibility[c]));
  return items;
}

// Items after a label, separated by commas, on lines of at most width columns (an item is never
// cut), the next lines under the first item.
std::string wrappedList(const std::string& label, const std::vector<std::string>& items,
                        std::size_t width) {
  const std::size_t indent = widthOf(label);
  std::string out = label;
  std::size_t at = indent;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item = items[i] + (i + 1 < items.size() ? "," : "");
    if (at > indent && at + 1 + widthOf(item) > width) {
      out += '\n' + std::string(indent, ' ');
      at = indent;
    } else if (at > indent) {
      out += ' ';
      ++at;
    }
    out += item;
    at += widthOf(item);
  }
  return out + '\n';
}

std::string compatibilityText(const BatchTable& t) {
  std::string out;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    out += (c ? ", " : "") + nameOf(t, c) + " %" + std::to_string(t.compatibility[c]);
  }
  return out;
}

// --- values ---

void tableHeader(const BatchTable& t, std::ostream& out) {
  out << said(t, TextKey::BatchBirthHeader, {personLine(t, t.birth)}) << '\n';
  if (t.partner) out << said(t, TextKey::BatchPartnerHeader, {personLine(t, *t.partner)}) << '\n';
  const std::string days = std::to_string(t.size());
  if (t.wholeMonth) {
    out << said(t, TextKey::BatchMonthHeader,
                {cp857ToUtf8(monthNameOf(t.language, t.month)), std::to_string(t.year), days})
        << "\n\n";
  } else {
    out << said(t, TextKey::BatchRangeHeader, {rangeText(t), days}) << "\n\n";
  }
}

// A column of values: its heading, its width, and whose values of which cycle it shows.
struct TableColumn {
  std::string name;
  std::size_t width;
  bool partner;
  std::size_t cycle;
};

// The columns in blocks that each fit the table's width beside the days' own columns (dayWidth):
// a wider table is printed as blocks one below the other, the days again in each. A column
// wider than that width alone is a block of its own.
std::vector<std::vector<TableColumn>> columnBlocks(const BatchTable& t, std::size_t dayWidth) {
  std::vector<TableColumn> columns;
  for (int partner = 0; partner < (t.partner ? 2 : 1); ++partner) {
    for (std::size_t c = 0; c < t.cycles.size(); ++c) {
      const std::string name = capitalized(nameOf(t, c));
      columns.push_back({name, std::max<std::size_t>(10, widthOf(name) + 2), partner == 1, c});
    }
  }
  std::vector<std::vector<TableColumn>> blocks(1);
  std::size_t width = dayWidth;
  for (const TableColumn& column : columns) {
    if (!blocks.back().empty() && width + column.width > t.columns) {
      blocks.emplace_back();
      width = dayWidth;
    }
    blocks.back().push_back(column);
    width += column.width;
  }
  return blocks;
}

// Above the partner's columns, their owner: "  ------ Eş ------" over width columns; a name too
// long for them is cut, with an ellipsis, so that the line keeps to the columns below it.
std::string ownerLine(std::size_t before, std::size_t width, std::string_view owner) {
  std::string shown(owner);
  if (width >= 5 && widthOf(shown) + 4 > width) {
    std::size_t end = 0;
    for (std::size_t kept = 0; end < shown.size() && kept + 5 < width; ++kept) {
      ++end;
      while (end < shown.size() && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) ++end;
    }
    shown = shown.substr(0, end) + "…";
  }
  const std::string label = " " + shown + " ";
  const std::size_t dashes = width > widthOf(label) + 2 ? width - widthOf(label) - 2 : 0;
  std::string line = std::string(before + 2, ' ') + std::string(dashes / 2, '-') + label +
                     std::string(dashes - dashes / 2, '-');
  line.erase(line.find_last_not_of(' ') + 1);
  return line + '\n';
}

// A number right-aligned in width characters (numbers and the mark are ASCII).
void putCell(std::string& row, int value, bool mark, std::size_t width) {
  char text[16];
  char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  if (mark) *end++ = '*';
  const std::size_t n = static_cast<std::size_t>(end - text);
  if (n < width) row.append(width - n, ' ');
  row.append(text, n);
}

void writeTable(const BatchTable& t, std::ostream& out) {
  tableHeader(t, out);
  // The columns are known before the first row: their widths come from their names alone.
  const std::size_t dayWidth = t.wholeMonth ? 4 : 20;
  const std::vector<std::vector<TableColumn>> blocks = columnBlocks(t, dayWidth);
  std::size_t widest = 0;
  for (const std::vector<TableColumn>& block : blocks) {
    std::size_t width = dayWidth;
    for (const TableColumn& column : block) width += column.width;
    widest = std::max(widest, width);
  }
  if (widest > t.columns) {
    out << said(t, TextKey::BatchTableNote, {std::to_string(t.columns), std::to_string(widest)})
        << "\n\n";
  }
  std::string row;
  for (const std::vector<TableColumn>& block : blocks) {
    if (&block != &blocks.front()) out << '\n';
    std::size_t own = dayWidth, partner = 0;
    for (const TableColumn& column : block) (column.partner ? partner : own) += column.width;
    if (partner) {
      out << ownerLine(own, partner,
                       t.partner->name.empty() ? textOf(t.language, TextKey::BatchPartnerOwner)
                                               : std::string_view(t.partner->name));
    }
    if (t.wholeMonth) {
      out << textOf(t.language, TextKey::BatchDayColumn);
    } else {
      out << padRight(std::string(textOf(t.language, TextKey::BatchDateColumn)), 11)
          << padRight(std::string(textOf(t.language, TextKey::BatchWeekdayColumn)), 9);
    }
    for (const TableColumn& column : block) out << padLeft(column.name, column.width);
    out << '\n';
    for (DayStream days(t); out && days.next();) {
      const BatchDay& day = days.day();
      row.clear();
      if (t.wholeMonth) {
        putCell(row, day.date.day, false, 4);
      } else {
        char date[10];
        row.append(date, isoInto(day.date, date) - date);
        row += ' ';
        row += padRight(std::string(weekdayName(day.serial, t.language)), 9);
      }
      for (const TableColumn& column : block) {
        const CycleDay& value = day.cycles[column.cycle];
        if (column.partner) {
          putCell(row, value.partnerValue, false, column.width);
        } else {
          putCell(row, value.value, value.critical, column.width);
        }
      }
      row += '\n';
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
  if (t.partner) {
    out << '\n'
        << wrappedList(std::string(textOf(t.language, TextKey::BatchCompatibilityLabel)),
                       compatibility(t), t.columns);
  }
}

// The same columns in every mode: the date, the values, the partner's, then a 0/1 flag per
// cycle for its critical days (the table's `*`), after the values so that their places stay.
void writeCsv(const BatchTable& t, std::ostream& out) {
  out << "date";
  for (const Cycle* c : t.cycles) out << ',' << c->key;
  for (const Cycle* c : t.cycles) {
    if (t.partner) out << ",partner_" << c->key;
  }
  for (const Cycle* c : t.cycles) out << ',' << c->key << "_critical";
  out << '\n';
  // A row is at most a date and 14 numbers of 4 characters and 7 flags with their commas.
  char row[128];
  for (DayStream days(t); out && days.next();) {
    const BatchDay& day = days.day();
    char* at = isoInto(day.date, row);
    for (const CycleDay& v : day.cycles) {
      *at++ = ',';
      at = std::to_chars(at, at + 4, v.value).ptr;
    }
    for (std::size_t c = 0; t.partner && c < day.cycles.size(); ++c) {
      *at++ = ',';
      at = std::to_chars(at, at + 4, day.cycles[c].partnerValue).ptr;
    }
    for (const CycleDay& v : day.cycles) {
      *at++ = ',';
      *at++ = v.critical ? '1' : '0';
    }
    *at++ = '\n';
    out.write(row, at - row);
  }
}

// Every JSON document begins with its format's version (docs/batch.schema.json) and its kind.
void putJsonHead(std::ostream& out, std::string_view report) {
  out << "{\"formatVersion\":" << kJsonFormatVersion << ",\"report\":";
  putJsonString(out, report);
  out << ',';
}

void putPersonJson(std::ostream& out, const Person& p) {
  if (!p.name.empty()) {
    putJsonKey(out, "name");
    putJsonString(out, p.name);
    out << ',';
  }
  putJsonKey(out, "birthDate");
  putJsonString(out, p.birthDate);
  out << ",\"birthDayNumber\":" << std::lround(p.dayNumber) << ",\"birthWeekday\":";
  putJsonString(out, p.weekday);
}

// One array of the range, an element per day as element writes it.
template <typename Element>
void putDayArray(std::ostream& out, const BatchTable& t, Element element) {
  out << '[';
  for (DayStream days(t); out && days.next();) {
    if (days.day().serial != t.first) out << ',';
    element(days.day());
  }
  out << ']';
}

// The values of one cycle, the birth's or the partner's, per day.
void putValues(std::ostream& out, const BatchTable& t, std::size_t c, bool partner) {
  putDayArray(out, t, [&](const BatchDay& day) {
    putInt(out, partner ? day.cycles[c].partnerValue : day.cycles[c].value);
  });
}

// The document is written as its days are computed, an array at a time (each a pass over the
// range), so that a century is never held: the same keys in the same order as always.
void writeJson(const BatchTable& t, std::ostream& out) {
  putJsonHead(out, "values");
  putPersonJson(out, t.birth);
  // A month keeps the keys that named it before ISO dates were everywhere.
  if (t.wholeMonth) {
    out << ",\"year\":" << t.year << ",\"month\":" << t.month << ",\"monthLength\":" << t.size();
  }
  out << ",\"from\":\"" << isoText(t.firstDate()) << "\",\"to\":\"" << isoText(t.lastDate())
      << "\",\"length\":" << t.size() << ",\"dates\":";
  putDayArray(out, t, [&](const BatchDay& day) {
    out << '"';
    putIso(out, day.date);
    out << '"';
  });
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    out << ',';
    putJsonKey(out, t.cycles[c]->key);
    putValues(out, t, c, false);
  }
  out << ",\"critical\":{";
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (c) out << ',';
    putJsonKey(out, t.cycles[c]->key);
    out << '[';
    bool first = true;
    for (DayStream days(t); out && days.next();) {
      const BatchDay& day = days.day();
      if (!day.cycles[c].critical) continue;
      if (!first) out << ',';
      first = false;
      out << '"';
      putIso(out, day.date);
      out << '"';
    }
    out << ']';
  }
  out << '}';
  if (t.partner) {
    out << ",\"partner\":{";
    putPersonJson(out, *t.partner);
    for (std::size_t c = 0; c < t.cycles.size(); ++c) {
      out << ',';
      putJsonKey(out, t.cycles[c]->key);
      putValues(out, t, c, true);
    }
    out << "},\"compatibility\":{";
    for (std::size_t c = 0; c < t.cycles.size(); ++c) {
      if (c) out << ',';
      putJsonKey(out, t.cycles[c]->key);
      putInt(out, t.compatibility[c]);
    }
    out << '}';
  }
  out << "}\n";
}

}  // namespace

void writeValues(const BatchTable& table, BatchFormat format, std::ostream& out) {
  switch (format) {
    case BatchFormat::Table:
    case BatchFormat::Plot: writeTable(table, out); break;
    case BatchFormat::Csv: writeCsv(table, out); break;
    case BatchFormat::Json: writeJson(table, out); break;
  }
}

namespace {

std::string criticalKeys(const BatchTable& t, const BatchDay& day, std::string_view between) {
  std::string keys;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (!day.cycles[c].critical) continue;
    if (!keys.empty()) keys += between;
    keys += t.cycles[c]->key;
  }
  return keys;
}

// Each critical day of the range in order, as it is computed.
template <typename Write>
void forCriticalDays(const BatchTable& t, std::ostream& out, Write write) {
  for (DayStream days(t); out && days.next();) {
    if (criticalCount(days.day()) > 0) write(days.day());
  }
}

void writeCriticalJson(const BatchTable& t, std::ostream& out) {
  putJsonHead(out, "critical");
  putPersonJson(out, t.birth);
  out << ",\"from\":\"" << isoText(t.firstDate()) << "\",\"to\":\"" << isoText(t.lastDate())
      << "\",\"criticalDays\":[";
  bool first = true;
  forCriticalDays(t, out, [&](const BatchDay& day) {
    out << (first ? "" : ",") << "{\"date\":\"";
    first = false;
    putIso(out, day.date);
    out << "\",\"weekday\":";
    putJsonString(out, day.weekday);
    out << ",\"cycles\":[";
    bool firstKey = true;
    for (std::size_t c = 0; c < t.cycles.size(); ++c) {
      if (!day.cycles[c].critical) continue;
      if (!firstKey) out << ',';
      firstKey = false;
      putJsonString(out, t.cycles[c]->key);
    }
    out << "]}";
  });
  out << "]}\n";
}

void writeCriticalCsv(const BatchTable& t, std::ostream& out) {
  out << "date,cycles,count\n";
  forCriticalDays(t, out, [&](const BatchDay& day) {
    putIso(out, day.date);
    out << ',' << criticalKeys(t, day, ";") << ',' << criticalCount(day) << '\n';
  });
}

void writeCriticalTable(const BatchTable& t, std::ostream& out) {
  out << said(t, TextKey::BatchCriticalHeader, {namedBirth(t.birth), rangeText(t)}) << '\n';
  std::size_t count = 0;
  // The summary's list of days, the one part of this report held until its end.
  std::string together;
  forCriticalDays(t, out, [&](const BatchDay& day) {
    const std::size_t n = criticalCount(day);
    ++count;
    putIso(out, day.date);
    out << ' ' << padRight(std::string(weekdayName(day.serial, t.language)), 10)
        << cycleList(t, day, ", ");
    if (n > 1) {
      out << said(t, TextKey::BatchCriticalTogether, {std::to_string(n)});
      together += (together.empty() ? "" : ", ") + isoText(day.date);
    }
    out << '\n';
  });
  const std::string summary = said(t, TextKey::BatchCriticalSummary, {std::to_string(count)});
  if (together.empty() || widthOf(summary) + 1 + together.size() <= t.columns) {
    out << summary << ' ' << (together.empty() ? textOf(t.language, TextKey::BatchNone) : together)
        << '\n';
    return;
  }
  // A long list goes below, wrapped to the width.
  std::vector<std::string> days;
  for (std::size_t at = 0; at < together.size(); at += 12) days.push_back(together.substr(at, 10));
  out << summary << '\n' << wrappedList("  ", days, t.columns);
}

}  // namespace

void writeCritical(const BatchTable& table, BatchFormat format, std::ostream& out) {
  switch (format) {
    case BatchFormat::Table:
    case BatchFormat::Plot: writeCriticalTable(table, out); break;
    case BatchFormat::Csv: writeCriticalCsv(table, out); break;
    case BatchFormat::Json: writeCriticalJson(table, out); break;
  }
}

namespace {

struct TodayCycle {
  const Cycle* cycle;
  CycleDay today;
  // The first such day from today on; empty when none comes by the table's end or the last
  // day the program knows.
  std::string peak, valley, zero;
};

std::vector<TodayCycle> todayCycles(const BatchTable& t) {
  std::vector<TodayCycle> cycles;
  for (const Cycle* cycle : t.cycles) cycles.push_back({cycle, {}, {}, {}, {}});
  const long lastKnown = daySerial(kLastKnownDay);
  for (DayStream days(t); days.next();) {
    const BatchDay& day = days.day();
    if (day.serial > lastKnown) break;  // a date no other output could show
    for (std::size_t c = 0; c < t.cycles.size(); ++c) {
      TodayCycle& tc = cycles[c];
      const CycleDay& v = day.cycles[c];
      if (day.serial == t.first) tc.today = v;
      if (tc.peak.empty() && v.turn == Turn::Peak) tc.peak = isoText(day.date);
      if (tc.valley.empty() && v.turn == Turn::Valley) tc.valley = isoText(day.date);
      if (tc.zero.empty() && v.critical) tc.zero = isoText(day.date);
    }
  }
  return cycles;
}

// The today line in plain ASCII: Turkish letters without their marks, arrows as ^ and v.
std::string asciiOnly(std::string_view text) {
  static const std::vector<std::pair<char32_t, const char*>> plain = {
      {U'ç', "c"}, {U'Ç', "C"}, {U'ğ', "g"}, {U'Ğ', "G"}, {U'ı', "i"}, {U'İ', "I"},
      {U'ö', "o"}, {U'Ö', "O"}, {U'ş', "s"}, {U'Ş', "S"}, {U'ü', "u"}, {U'Ü', "U"},
      {U'↑', "^"}, {U'↓', "v"}, {U'·', "|"}, {U'–', "-"}, {U'â', "a"}, {U'î', "i"}};
  std::string out;
  for (const char32_t u : decodeUtf8(text)) {
    if (u < 0x80) {
      out += static_cast<char>(u);
      continue;
    }
    const auto found = std::find_if(plain.begin(), plain.end(),
                                    [u](const auto& entry) { return entry.first == u; });
    out += found != plain.end() ? found->second : "?";
  }
  return out;
}

// "tepe yok": no such day, as the critical-day report says "yok" of days it has none of.
std::string_view orNone(const BatchTable& t, const std::string& date) {
  return date.empty() ? textOf(t.language, TextKey::BatchNone) : std::string_view(date);
}

std::string todayLine(const BatchTable& t) {
  const CalendarDate today = t.firstDate();
  std::string line =
      said(t, TextKey::BatchToday, {isoText(today), weekdayName(t.first, t.language)});
  const std::vector<TodayCycle> cycles = todayCycles(t);
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const TodayCycle& tc = cycles[c];
    line += std::string(c ? " ·" : "") + " " +
            said(t, TextKey::BatchTodayCycle,
                 {cycleName(*tc.cycle, t.language), std::to_string(tc.today.value),
                  tc.today.rising ? "↑" : "↓", orNone(t, tc.peak), orNone(t, tc.valley),
                  orNone(t, tc.zero)});
  }
  if (t.partner) {
    line +=
        std::string(textOf(t.language, TextKey::BatchTodayCompatibility)) + compatibilityText(t);
  }
  return line;
}

// Today for a shell prompt or a status bar: each cycle's letter, value, a * on a critical day
// and its direction, "D99↓ Z-38↑ F63↓" (three cycles take at most 23 columns).
std::string shortTodayLine(const BatchTable& t) {
  std::string line;
  DayStream days(t);
  days.next();
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    const CycleDay& v = days.day().cycles[c];
    line += std::string(c ? " " : "") + std::string(cycleLetter(*t.cycles[c], t.language)) +
            std::to_string(v.value) + (v.critical ? "*" : "") + (v.rising ? "↑" : "↓");
  }
  return line;
}

void writeTodayJson(const BatchTable& t, std::ostream& out) {
  Json j{{"formatVersion", kJsonFormatVersion},
         {"report", "today"},
         {"date", isoText(t.firstDate())},
         {"weekday", weekdayName(t.first)}};
  if (!t.birth.name.empty()) j["name"] = t.birth.name;
  j["birthDate"] = t.birth.birthDate;
  const auto nullable = [](const std::string& date) { return date.empty() ? Json() : Json(date); };
  const std::vector<TodayCycle> cycles = todayCycles(t);
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const TodayCycle& tc = cycles[c];
    Json cycle{
        {"value", tc.today.value},           {"direction", tc.today.rising ? "rising" : "falling"},
        {"critical", tc.today.critical},     {"nextPeak", nullable(tc.peak)},
        {"nextValley", nullable(tc.valley)}, {"nextZero", nullable(tc.zero)}};
    if (t.partner) {
      cycle["partnerValue"] = tc.today.partnerValue;
      cycle["compatibility"] = t.compatibility[c];
    }
    j[std::string(tc.cycle->key)] = cycle;
  }
  if (t.partner) j["partnerBirthDate"] = t.partner->birthDate;
  if (t.partner && !t.partner->name.empty()) j["partnerName"] = t.partner->name;
  out << j.dump() << '\n';
}

void writeTodayCsv(const BatchTable& t, std::ostream& out) {
  out << "date,cycle,value,direction,next_peak,next_valley,next_zero,critical\n";
  for (const TodayCycle& tc : todayCycles(t)) {
    out << isoText(t.firstDate()) << ',' << tc.cycle->key << ',' << tc.today.value << ','
        << (tc.today.rising ? "rising" : "falling") << ',' << tc.peak << ',' << tc.valley << ','
        << tc.zero << ',' << (tc.today.critical ? 1 : 0) << '\n';
  }
}

}  // namespace

void writeToday(const BatchTable& table, BatchFormat format, bool ascii, bool shortLine,
                std::ostream& out) {
  switch (format) {
    case BatchFormat::Json: writeTodayJson(table, out); break;
    case BatchFormat::Csv: writeTodayCsv(table, out); break;
    case BatchFormat::Table:
    case BatchFormat::Plot: {
      const std::string line = shortLine ? shortTodayLine(table) : todayLine(table);
      out << (ascii ? asciiOnly(line) : line) << '\n';
      break;
    }
  }
}
