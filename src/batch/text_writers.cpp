// The printed reports: the values of every day (table, CSV, JSON), the list of critical days,
// and today's line.
#include <nlohmann/json.hpp>

#include "batch/batch.h"
#include "calc/calc.h"
#include "platform/cp857.h"

namespace {

using Json = nlohmann::ordered_json;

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

std::string personLine(const Person& p) {
  return p.birthDate + ", " + p.weekday + " (gün numarası " +
         std::to_string(std::lround(p.dayNumber)) + ")";
}

std::string rangeText(const BatchTable& t) {
  return isoText(t.days.front().date) + " – " + isoText(t.days.back().date);
}

std::string cycleList(const BatchTable& t, const BatchDay& day, std::string_view between) {
  std::string out;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (!day.cycles[c].critical) continue;
    out += (out.empty() ? "" : std::string(between)) + std::string(t.cycles[c]->name);
  }
  return out;
}

std::size_t criticalCount(const BatchDay& day) {
  return std::count_if(day.cycles.begin(), day.cycles.end(),
                       [](const CycleDay& c) { return c.critical; });
}

std::string compatibilityText(const BatchTable& t) {
  std::string out;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    out += (c ? ", " : "") + std::string(t.cycles[c]->name) + " %" +
           std::to_string(t.compatibility[c]);
  }
  return out;
}

// --- values ---

void tableHeader(const BatchTable& t, std::ostream& out) {
  out << "Doğum tarihi : " << personLine(t.birth) << '\n';
  if (t.partner) out << "Eşin doğumu  : " << personLine(*t.partner) << '\n';
  if (t.wholeMonth) {
    out << "Biyoritim ayı: " << cp857ToUtf8(monthNames[t.month]) << ' ' << t.year << ", "
        << t.days.size() << " gün (* kritik gün)\n\n";
  } else {
    out << "Aralık       : " << rangeText(t) << ", " << t.days.size() << " gün (* kritik gün)\n\n";
  }
}

std::vector<std::string> columnNames(const BatchTable& t) {
  std::vector<std::string> names;
  for (const Cycle* c : t.cycles) names.push_back(capitalized(c->name));
  if (t.partner) {
    for (const Cycle* c : t.cycles) names.push_back("Eş " + capitalized(c->name));
  }
  return names;
}

void writeTable(const BatchTable& t, std::ostream& out) {
  tableHeader(t, out);
  const std::vector<std::string> names = columnNames(t);
  std::vector<std::size_t> widths;
  for (const std::string& n : names) widths.push_back(std::max<std::size_t>(10, widthOf(n) + 2));
  out << (t.wholeMonth ? " Gün" : padRight("Tarih", 11) + padRight("Gün", 9));
  for (std::size_t i = 0; i < names.size(); ++i) out << padLeft(names[i], widths[i]);
  out << '\n';
  for (const BatchDay& day : t.days) {
    out << (t.wholeMonth ? padLeft(std::to_string(day.date.day), 4)
                         : isoText(day.date) + ' ' + padRight(day.weekday, 9));
    for (std::size_t c = 0; c < day.cycles.size(); ++c) {
      const CycleDay& v = day.cycles[c];
      out << padLeft(std::to_string(v.value) + (v.critical ? "*" : ""), widths[c]);
    }
    for (std::size_t c = 0; t.partner && c < day.cycles.size(); ++c) {
      out << padLeft(std::to_string(day.cycles[c].partnerValue), widths[t.cycles.size() + c]);
    }
    out << '\n';
  }
  if (t.partner) out << "\nUyum         : " << compatibilityText(t) << '\n';
}

void writeCsv(const BatchTable& t, std::ostream& out) {
  out << (t.wholeMonth ? "day" : "date");
  for (const Cycle* c : t.cycles) out << ',' << c->key;
  for (const Cycle* c : t.cycles) {
    if (t.partner) out << ",partner_" << c->key;
  }
  out << '\n';
  for (const BatchDay& day : t.days) {
    out << (t.wholeMonth ? std::to_string(day.date.day) : isoText(day.date));
    for (const CycleDay& v : day.cycles) out << ',' << v.value;
    for (const CycleDay& v : day.cycles) {
      if (t.partner) out << ',' << v.partnerValue;
    }
    out << '\n';
  }
}

Json personJson(const Person& p) {
  return Json{{"birthDate", p.birthDate},
              {"birthDayNumber", std::lround(p.dayNumber)},
              {"birthWeekday", p.weekday}};
}

// A day as JSON names it: its day of the month for a whole month, else its date.
Json dayJson(const BatchTable& t, const BatchDay& day) {
  return t.wholeMonth ? Json(day.date.day) : Json(isoText(day.date));
}

void writeJson(const BatchTable& t, std::ostream& out) {
  Json j = personJson(t.birth);
  if (t.wholeMonth) {
    j["year"] = t.year;
    j["month"] = t.month;
    j["monthLength"] = t.days.size();
  } else {
    j["from"] = isoText(t.days.front().date);
    j["to"] = isoText(t.days.back().date);
    j["length"] = t.days.size();
    j["dates"] = Json::array();
    for (const BatchDay& day : t.days) j["dates"].push_back(isoText(day.date));
  }
  Json critical = Json::object(), partner = t.partner ? personJson(*t.partner) : Json();
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    const std::string key(t.cycles[c]->key);
    Json values = Json::array(), partnerValues = Json::array(), days = Json::array();
    for (const BatchDay& day : t.days) {
      values.push_back(day.cycles[c].value);
      partnerValues.push_back(day.cycles[c].partnerValue);
      if (day.cycles[c].critical) days.push_back(dayJson(t, day));
    }
    j[key] = values;
    critical[key] = days;
    if (t.partner) partner[key] = partnerValues;
  }
  j["critical"] = critical;
  if (t.partner) {
    j["partner"] = partner;
    Json compatibility = Json::object();
    for (std::size_t c = 0; c < t.cycles.size(); ++c) {
      compatibility[std::string(t.cycles[c]->key)] = t.compatibility[c];
    }
    j["compatibility"] = compatibility;
  }
  out << j.dump() << '\n';
}

}  // namespace

void writeValues(const BatchTable& table, BatchFormat format, std::ostream& out) {
  switch (format) {
    case BatchFormat::Table: writeTable(table, out); break;
    case BatchFormat::Csv: writeCsv(table, out); break;
    case BatchFormat::Json: writeJson(table, out); break;
  }
}

namespace {

std::vector<const BatchDay*> criticalDays(const BatchTable& t) {
  std::vector<const BatchDay*> days;
  for (const BatchDay& day : t.days) {
    if (criticalCount(day) > 0) days.push_back(&day);
  }
  return days;
}

std::vector<std::string_view> criticalKeys(const BatchTable& t, const BatchDay& day) {
  std::vector<std::string_view> keys;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    if (day.cycles[c].critical) keys.push_back(t.cycles[c]->key);
  }
  return keys;
}

void writeCriticalJson(const BatchTable& t, std::ostream& out) {
  Json j = personJson(t.birth);
  j["from"] = isoText(t.days.front().date);
  j["to"] = isoText(t.days.back().date);
  j["criticalDays"] = Json::array();
  for (const BatchDay* day : criticalDays(t)) {
    j["criticalDays"].push_back(Json{{"date", isoText(day->date)},
                                     {"weekday", day->weekday},
                                     {"cycles", criticalKeys(t, *day)}});
  }
  out << j.dump() << '\n';
}

void writeCriticalCsv(const BatchTable& t, std::ostream& out) {
  out << "date,cycles,count\n";
  for (const BatchDay* day : criticalDays(t)) {
    std::string keys;
    for (std::string_view key : criticalKeys(t, *day))
      keys += (keys.empty() ? "" : ";") + std::string(key);
    out << isoText(day->date) << ',' << keys << ',' << criticalCount(*day) << '\n';
  }
}

void writeCriticalTable(const BatchTable& t, std::ostream& out) {
  const std::vector<const BatchDay*> days = criticalDays(t);
  out << "Kritik günler: " << t.birth.birthDate << " doğumlu, " << rangeText(t) << '\n';
  std::string together;
  for (const BatchDay* day : days) {
    const std::size_t n = criticalCount(*day);
    out << isoText(day->date) << ' ' << padRight(day->weekday, 10) << cycleList(t, *day, ", ");
    if (n > 1) {
      out << "  (" << n << " döngü birlikte)";
      together += (together.empty() ? "" : ", ") + isoText(day->date);
    }
    out << '\n';
  }
  out << days.size() << " kritik gün; birden çok döngünün birlikte kritik olduğu günler: "
      << (together.empty() ? "yok" : together) << '\n';
}

}  // namespace

void writeCritical(const BatchTable& table, BatchFormat format, std::ostream& out) {
  switch (format) {
    case BatchFormat::Table: writeCriticalTable(table, out); break;
    case BatchFormat::Csv: writeCriticalCsv(table, out); break;
    case BatchFormat::Json: writeCriticalJson(table, out); break;
  }
}

namespace {

struct TodayCycle {
  const Cycle* cycle;
  const CycleDay* today;
  // The first such day from today on; empty when none comes by the table's end or the last
  // day the program knows.
  std::string peak, valley, zero;
};

std::vector<TodayCycle> todayCycles(const BatchTable& t) {
  std::vector<TodayCycle> cycles;
  const long lastKnown = daySerial(kLastKnownDay);
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    TodayCycle tc{t.cycles[c], &t.days.front().cycles[c], {}, {}, {}};
    for (const BatchDay& day : t.days) {
      if (daySerial(day.date) > lastKnown) break;  // a date no other output could show
      const CycleDay& v = day.cycles[c];
      if (tc.peak.empty() && v.turn == Turn::Peak) tc.peak = isoText(day.date);
      if (tc.valley.empty() && v.turn == Turn::Valley) tc.valley = isoText(day.date);
      if (tc.zero.empty() && v.critical) tc.zero = isoText(day.date);
    }
    cycles.push_back(tc);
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
std::string orNone(const std::string& date) {
  return date.empty() ? "yok" : date;
}

std::string todayLine(const BatchTable& t) {
  const BatchDay& today = t.days.front();
  std::string line = "Bugün " + isoText(today.date) + " " + today.weekday + ":";
  const std::vector<TodayCycle> cycles = todayCycles(t);
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const TodayCycle& tc = cycles[c];
    line += std::string(c ? " ·" : "") + " " + std::string(tc.cycle->name) + " " +
            std::to_string(tc.today->value) + (tc.today->rising ? " ↑" : " ↓") + " (tepe " +
            orNone(tc.peak) + ", dip " + orNone(tc.valley) + ", sıfır " + orNone(tc.zero) + ")";
  }
  if (t.partner) line += " · uyum: " + compatibilityText(t);
  return line;
}

void writeTodayJson(const BatchTable& t, std::ostream& out) {
  const BatchDay& today = t.days.front();
  Json j{{"date", isoText(today.date)}, {"weekday", today.weekday}};
  j["birthDate"] = t.birth.birthDate;
  const auto nullable = [](const std::string& date) { return date.empty() ? Json() : Json(date); };
  const std::vector<TodayCycle> cycles = todayCycles(t);
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const TodayCycle& tc = cycles[c];
    Json cycle{
        {"value", tc.today->value},          {"direction", tc.today->rising ? "rising" : "falling"},
        {"critical", tc.today->critical},    {"nextPeak", nullable(tc.peak)},
        {"nextValley", nullable(tc.valley)}, {"nextZero", nullable(tc.zero)}};
    if (t.partner) {
      cycle["partnerValue"] = tc.today->partnerValue;
      cycle["compatibility"] = t.compatibility[c];
    }
    j[std::string(tc.cycle->key)] = cycle;
  }
  if (t.partner) j["partnerBirthDate"] = t.partner->birthDate;
  out << j.dump() << '\n';
}

void writeTodayCsv(const BatchTable& t, std::ostream& out) {
  out << "date,cycle,value,direction,next_peak,next_valley,next_zero\n";
  for (const TodayCycle& tc : todayCycles(t)) {
    out << isoText(t.days.front().date) << ',' << tc.cycle->key << ',' << tc.today->value << ','
        << (tc.today->rising ? "rising" : "falling") << ',' << tc.peak << ',' << tc.valley << ','
        << tc.zero << '\n';
  }
}

}  // namespace

void writeToday(const BatchTable& table, BatchFormat format, bool ascii, std::ostream& out) {
  switch (format) {
    case BatchFormat::Json: writeTodayJson(table, out); break;
    case BatchFormat::Csv: writeTodayCsv(table, out); break;
    case BatchFormat::Table: {
      const std::string line = todayLine(table);
      out << (ascii ? asciiOnly(line) : line) << '\n';
      break;
    }
  }
}
