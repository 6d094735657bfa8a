// The range as one standalone SVG picture: axes in percent, each cycle a line through its
// whole-percent samples (a partner's dashed, in the same colour), ticks on days, weeks, months
// or years as the range's length suggests, today and the critical days marked, the legend in as
// many rows as it needs. A range longer than the plot has pixel columns is drawn as each
// column's least and greatest value, so that a century stays a small file. Dark (the chart
// screen's palette) or light (for print). Only plain elements and attributes, so that a browser
// and librsvg draw it alike.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "batch/batch.h"
#include "platform/cp857.h"
#include "platform/render.h"

namespace {

constexpr double kWidth = 960;
constexpr double kLeft = 60, kRight = 940;  // the plot's x extent
constexpr int kPlotColumns = 880;           // its pixel columns
constexpr double kPixelsPerPercent = 1.6;   // +100 to -100 over 320 pixels
constexpr double kLegendY = 66, kLegendRow = 22;
// With one legend row the plot's +100 is at y 100 and its -100 at y 420.
constexpr double kFirstTop = 100, kBelowPlot = 50;
// DejaVu Sans at 14 px: no character of a legend is wider than this on average.
constexpr double kLegendCharWidth = 8.6;
// The same for the axis's labels at 12 px (digits and hyphens).
constexpr double kLabelCharWidth = 7.7;

struct Palette {
  const char* ground;
  const char* axis;
  const char* grid;
  const char* label;
  const char* title;
  bool light;
};
constexpr Palette kDark{"#000000", "#FFFFFF", "#555555", "#00AAAA", "#FFFF55", false};
constexpr Palette kLight{"#FFFFFF", "#000000", "#BBBBBB", "#005555", "#000000", true};

// A cycle's colour: the chart's own on the dark ground; on the light one the darker VGA colour
// of the same hue (light grey made dark grey), which a white page shows.
std::string colour(int vgaColour, const Palette& p) {
  int c = vgaColour & 15;
  if (p.light) c = c >= 8 ? c - 8 : c == 7 ? 8 : c;
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(kVgaPalette[c]));
  return text;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Text as it may stand inside an element or an attribute value.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string text(double x, double y, std::string_view fill, std::string_view content,
                 std::string_view anchor = "start", int size = 14) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" fill=\"" + std::string(fill) +
         "\" font-size=\"" + std::to_string(size) + "\" text-anchor=\"" + std::string(anchor) +
         "\">" + escaped(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, std::string_view stroke, int width = 1,
                 std::string_view extra = "") {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"" +
         std::to_string(width) + "\"" + std::string(extra) + "/>\n";
}

constexpr std::string_view kDashed = " stroke-dasharray=\"6 4\"";

// One entry of the legend: its line's look, its text and colour.
struct LegendEntry {
  std::string stroke;
  std::string_view dash;  // empty: solid
  std::string label;
  bool circle = false;  // the critical days' mark instead of a line
};

// Where the entries go, in rows that wrap inside the plot's width.
struct LegendLayout {
  std::vector<std::pair<double, double>> at;  // x, y of each entry's line
  int rows = 1;
};

LegendLayout layOut(const std::vector<LegendEntry>& entries) {
  LegendLayout layout;
  double x = kLeft;
  for (const LegendEntry& e : entries) {
    const double width = 30 + kLegendCharWidth * static_cast<double>(decodeUtf8(e.label).size());
    if (x > kLeft && x + width > kRight) {
      x = kLeft;
      ++layout.rows;
    }
    layout.at.emplace_back(x, kLegendY + kLegendRow * (layout.rows - 1));
    x += width + 18;
  }
  return layout;
}

// The picture's geometry: the plot moves down as the legend takes more rows.
struct Frame {
  double top = kFirstTop;
  double zero() const { return top + 100 * kPixelsPerPercent; }
  double bottom() const { return top + 200 * kPixelsPerPercent; }
  double y(double percent) const { return zero() - percent * kPixelsPerPercent; }
  double height() const { return bottom() + kBelowPlot; }
};

// --- ticks ---

enum class Unit { Day, Week, Month, Year };

struct TickStep {
  Unit unit;
  int count;
  std::size_t maxLabels;  // as many as fit across the plot at this unit's label
};

constexpr TickStep kSteps[] = {
    {Unit::Day, 1, 10},   {Unit::Day, 2, 10},   {Unit::Week, 1, 10},   {Unit::Week, 2, 10},
    {Unit::Month, 1, 14}, {Unit::Month, 2, 14}, {Unit::Month, 3, 14},  {Unit::Month, 6, 14},
    {Unit::Year, 1, 20},  {Unit::Year, 2, 20},  {Unit::Year, 5, 20},   {Unit::Year, 10, 20},
    {Unit::Year, 20, 20}, {Unit::Year, 50, 20}, {Unit::Year, 100, 20}, {Unit::Year, 1000, 20},
};

long daysInMonth(CalendarDate d) {
  const CalendarDate next =
      d.month == 12 ? CalendarDate{d.year + 1, 1, 1} : CalendarDate{d.year, d.month + 1, 1};
  return daySerial(next) - daySerial({d.year, d.month, 1});
}

// Weeks begin on Mondays; 1970-01-05 was one.
constexpr long kAMonday = 4;

long floorDivide(long a, long b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Whether a day begins a tick of the step: every count-th day from the first, Mondays (every
// count-th week), first days of months (count-th), first days of years (multiples of count).
bool beginsTick(long serial, CalendarDate date, const TickStep& step, long first) {
  switch (step.unit) {
    case Unit::Day: return (serial - first) % step.count == 0;
    case Unit::Week:
      return floorDivide(serial - kAMonday, 7) * 7 == serial - kAMonday &&
             floorDivide(serial - kAMonday, 7) % step.count == 0;
    case Unit::Month: return date.day == 1 && (date.month - 1) % step.count == 0;
    case Unit::Year: return date.day == 1 && date.month == 1 && date.year % step.count == 0;
  }
  return false;
}

std::string tickLabel(CalendarDate date, Unit unit) {
  char label[16];
  if (unit == Unit::Year) {
    std::snprintf(label, sizeof label, "%04d", date.year);
  } else if (unit == Unit::Month) {
    std::snprintf(label, sizeof label, "%04d-%02d", date.year, date.month);
  } else {
    return isoText(date);
  }
  return label;
}

// The first step whose ticks in the range are few enough to be labelled each.
const TickStep& tickStep(const BatchTable& t) {
  for (const TickStep& step : kSteps) {
    std::size_t ticks = 0;
    // Counted by months for the long steps: a century has 1,200 first days.
    for (long s = t.first; s <= t.last && ticks <= step.maxLabels; ++s) {
      const CalendarDate d = dateOfSerial(s);
      if (step.unit >= Unit::Month && d.day != 1) {
        s += daysInMonth(d) - d.day;
        continue;
      }
      ticks += beginsTick(s, d, step, t.first) ? 1 : 0;
    }
    if (ticks <= step.maxLabels) return step;
  }
  return kSteps[std::size(kSteps) - 1];
}

}  // namespace

double svgDayX(std::size_t i, std::size_t n) {
  return n <= 1 ? (kLeft + kRight) / 2
                : kLeft + (kRight - kLeft) * static_cast<double>(i) / static_cast<double>(n - 1);
}
double svgPercentY(int percent) {
  return Frame{}.y(percent);
}

namespace {

std::string axes(const BatchTable& t, const Frame& f, const Palette& p) {
  std::string out = line(kLeft, f.y(100), kLeft, f.y(-100), p.axis);
  for (const int v : {100, 50, -50, -100}) {
    out += line(kLeft, f.y(v), kRight, f.y(v), p.grid);
    out += text(kLeft - 6, f.y(v) + 5, p.label, std::to_string(v) + "%", "end", 12);
  }
  out += line(kLeft, f.zero(), kRight, f.zero(), p.axis);
  out += text(kLeft - 6, f.zero() + 5, p.label, "0%", "end", 12);
  const std::size_t n = t.size();
  const TickStep& step = tickStep(t);
  // A label near a picture's end is anchored inward, so that it stays inside; one that would
  // touch the label before it is left out, its tick kept.
  double lastRight = -1e9;
  for (long s = t.first; s <= t.last; ++s) {
    const CalendarDate d = dateOfSerial(s);
    if (step.unit >= Unit::Month && d.day != 1) {
      s += daysInMonth(d) - d.day;
      continue;
    }
    if (!beginsTick(s, d, step, t.first)) continue;
    const double x = svgDayX(static_cast<std::size_t>(s - t.first), n);
    out += line(x, f.bottom(), x, f.bottom() + 6, p.axis);
    const std::string label = tickLabel(d, step.unit);
    const double width = kLabelCharWidth * static_cast<double>(label.size());
    const char* anchor = x - width / 2 < 0 ? "start" : x + width / 2 > kWidth ? "end" : "middle";
    const double left = anchor[0] == 's' ? x : anchor[0] == 'e' ? x - width : x - width / 2;
    if (left < lastRight + 8) continue;
    lastRight = left + width;
    out += text(x, f.bottom() + 22, p.label, label, anchor, 12);
  }
  return out;
}

// Each plotted column of a cycle (the birth's or the partner's): its least and greatest whole
// percent. A range no longer than the plot's columns has a column per day, least = greatest.
struct Columns {
  std::vector<int> least, greatest;
};

// The range in one pass: the columns of every cycle, and the critical days where each day has a
// column of its own (a long range's would cover its zero line).
struct Plot {
  std::size_t columns = 0;
  bool perDay = true;
  std::vector<Columns> birth, partner;
  std::vector<std::pair<std::size_t, std::size_t>> critical;  // day, cycle
};

Plot plotOf(const BatchTable& t) {
  Plot plot;
  const std::size_t n = t.size(), cycles = t.cycles.size();
  plot.perDay = n <= kPlotColumns;
  plot.columns = plot.perDay ? n : kPlotColumns;
  const auto fresh = [&] {
    return Columns{std::vector<int>(plot.columns, 101), std::vector<int>(plot.columns, -101)};
  };
  plot.birth.assign(cycles, fresh());
  if (t.partner) plot.partner.assign(cycles, fresh());
  for (DayStream days(t); days.next();) {
    const BatchDay& day = days.day();
    const std::size_t i = static_cast<std::size_t>(day.serial - t.first);
    const std::size_t k = plot.perDay ? i : i * kPlotColumns / n;
    for (std::size_t c = 0; c < cycles; ++c) {
      const CycleDay& v = day.cycles[c];
      plot.birth[c].least[k] = std::min(plot.birth[c].least[k], v.value);
      plot.birth[c].greatest[k] = std::max(plot.birth[c].greatest[k], v.value);
      if (t.partner) {
        plot.partner[c].least[k] = std::min(plot.partner[c].least[k], v.partnerValue);
        plot.partner[c].greatest[k] = std::max(plot.partner[c].greatest[k], v.partnerValue);
      }
      if (plot.perDay && v.critical) plot.critical.emplace_back(i, c);
    }
  }
  return plot;
}

double columnX(const Plot& plot, std::size_t k) {
  return plot.perDay ? svgDayX(k, plot.columns) : kLeft + static_cast<double>(k) + 0.5;
}

// A cycle's line through its days, or its columns' spans as one path of vertical strokes; a
// single day, which a line cannot show, as a dot.
void curve(const Plot& plot, const Columns& columns, const std::string& stroke,
           std::string_view dash, const Frame& f, std::ostream& out) {
  if (plot.columns == 1) {
    out << "<circle cx=\"" << number(columnX(plot, 0)) << "\" cy=\""
        << number(f.y(columns.least[0])) << "\" r=\"4\" fill=\"" << stroke << "\"/>\n";
    return;
  }
  if (plot.perDay) {
    out << "<polyline fill=\"none\" stroke=\"" << stroke << "\" stroke-width=\"2\"" << dash
        << " points=\"";
    for (std::size_t k = 0; k < plot.columns; ++k) {
      out << (k ? " " : "") << number(columnX(plot, k)) << ',' << number(f.y(columns.least[k]));
    }
    out << "\"/>\n";
    return;
  }
  // A band between the columns' greatest and least values, its corners only where a value
  // changes: a run of equal columns (all of a century's span the whole scale) is one edge.
  std::vector<std::pair<long, long>> corners;
  const auto edge = [&](const std::vector<int>& values, bool forward) {
    const std::size_t n = values.size();
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t k = forward ? j : n - 1 - j;
      const bool ends = j == 0 || j + 1 == n;
      const std::size_t before = forward ? k - 1 : k + 1, after = forward ? k + 1 : k - 1;
      if (!ends && values[before] == values[k] && values[after] == values[k]) continue;
      corners.emplace_back(static_cast<long>(kLeft) + static_cast<long>(k) + (forward ? 0 : 1),
                           std::lround(f.y(values[k])));
    }
  };
  edge(columns.greatest, true);
  edge(columns.least, false);
  out << "<polygon";
  if (dash.empty()) {
    out << " fill=\"" << stroke << "\" fill-opacity=\"0.35\" stroke=\"none\"";
  } else {
    out << " fill=\"none\" stroke=\"" << stroke << "\" stroke-width=\"1\"" << dash;
  }
  out << " points=\"";
  for (std::size_t i = 0; i < corners.size(); ++i) {
    out << (i ? " " : "") << corners[i].first << ',' << corners[i].second;
  }
  out << "\"/>\n";
}

std::string todayMark(const BatchTable& t, const Frame& f, const Palette& p) {
  const long today = daySerial(t.today);
  if (today < t.first || today > t.last) return {};
  const double x = svgDayX(static_cast<std::size_t>(today - t.first), t.size());
  return line(x, f.y(100) - 6, x, f.y(-100), p.axis, 1, " stroke-dasharray=\"4 3\"") +
         text(x, f.y(100) - 10, p.axis, std::string(textOf(t.language, TextKey::BatchPictureToday)),
              "middle", 12);
}

std::string personTitle(const BatchTable& t, const Person& person) {
  return said(t, TextKey::BatchPicturePerson,
              {namedBirth(person), birthWeekday(person, t.language)});
}

}  // namespace

void writeSvg(const BatchTable& t, SvgTheme theme, std::ostream& out) {
  const Palette& p = theme == SvgTheme::Light ? kLight : kDark;
  const Plot plot = plotOf(t);
  std::vector<LegendEntry> entries;
  for (const Cycle* c : t.cycles) {
    entries.push_back({colour(c->colour, p), {}, cycleWithPeriod(t, *c)});
  }
  if (t.partner) {
    entries.push_back(
        {p.axis, kDashed, said(t, TextKey::BatchPicturePartner, {personTitle(t, *t.partner)})});
  }
  if (plot.perDay) {
    entries.push_back(
        {p.axis, {}, std::string(textOf(t.language, TextKey::BatchPictureCritical)), true});
  }
  const LegendLayout legend = layOut(entries);
  Frame f;
  f.top = kFirstTop + kLegendRow * (legend.rows - 1);

  const std::string title = "ZAMANÇARK · " + personTitle(t, t.birth) + " · " +
                            isoText(t.firstDate()) + " – " + isoText(t.lastDate());
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
      << number(kWidth) << "\" height=\"" << number(f.height()) << "\" viewBox=\"0 0 "
      << number(kWidth) << " " << number(f.height())
      << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n<title>" << escaped(title)
      << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"" << p.ground << "\"/>\n";
  out << text(kLeft, 36, p.title, title, "start", 16);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const auto [x, y] = legend.at[e];
    if (entries[e].circle) {
      out << "<circle cx=\"" << number(x + 12) << "\" cy=\"" << number(y) << "\" r=\"4\" "
          << "fill=\"none\" stroke=\"" << entries[e].stroke << "\"/>\n";
    } else {
      out << line(x, y, x + 24, y, entries[e].stroke, 2, entries[e].dash);
    }
    out << text(x + 30, y + 5, entries[e].circle ? p.axis : entries[e].stroke, entries[e].label);
  }
  out << axes(t, f, p) << todayMark(t, f, p);
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    const std::string stroke = colour(t.cycles[c]->colour, p);
    if (t.partner) curve(plot, plot.partner[c], stroke, kDashed, f, out);
    curve(plot, plot.birth[c], stroke, {}, f, out);
  }
  for (const auto& [i, c] : plot.critical) {
    out << "<circle cx=\"" << number(svgDayX(i, plot.columns)) << "\" cy=\"" << number(f.zero())
        << "\" r=\"3\" fill=\"none\" stroke=\"" << colour(t.cycles[c]->colour, p) << "\"/>\n";
  }
  out << "</svg>\n";
}
