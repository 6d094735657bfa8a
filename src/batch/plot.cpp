// The range's cycles as a chart of characters for the terminal: each cycle a symbol of its
// own in 21 rows from +100 to -100 percent, the zero line, today's column and a legend, as
// wide as the printed table may be (the terminal's width, COLUMNS, 80 otherwise). A range with
// more days than the chart has columns shows an evenly spaced day in each column.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "platform/cp857.h"

namespace {

constexpr int kRows = 21;               // +100, +90, ... -100
constexpr std::size_t kLabelWidth = 5;  // "-100 "
constexpr std::size_t kNarrowest = 20;  // columns of the plot at the least

struct Glyphs {
  std::vector<std::string> cycles;
  std::string zero, today, crossing, axis, corner, floor;
};

const Glyphs kUnicode{{"●", "▲", "■", "◆", "★", "✚", "◎"}, "─", "│", "┼", "┤", "└", "─"};

// The row of a whole percent: +100 at the top, -100 at the bottom, 10 percent a row.
int rowOf(int percent) {
  return std::clamp(static_cast<int>(std::lround((100 - percent) / 10.0)), 0, kRows - 1);
}

std::size_t widthOf(const std::string& text) {
  return decodeUtf8(text).size();
}

}  // namespace

void writePlot(const BatchTable& t, std::ostream& out) {
  const Glyphs& g = kUnicode;
  const std::size_t n = t.size();
  const std::size_t room = std::max(t.columns, kLabelWidth + 1 + kNarrowest) - kLabelWidth - 1;
  const std::size_t columns = std::min(n, room);
  // The day of each column: every day, or evenly spaced ones from the first to the last.
  const auto dayOf = [&](std::size_t k) { return columns == 1 ? 0 : k * (n - 1) / (columns - 1); };
  std::vector<std::vector<std::string>> cells(kRows, std::vector<std::string>(columns, " "));
  const long today = daySerial(t.today);
  std::size_t todayColumn = columns;  // none
  if (today >= t.first && today <= t.last) {
    const std::size_t todayDay = static_cast<std::size_t>(today - t.first);
    for (std::size_t k = 0; k < columns; ++k) {
      if (dayOf(k) <= todayDay && (k + 1 == columns || dayOf(k + 1) > todayDay)) todayColumn = k;
    }
  }
  for (std::size_t k = 0; k < columns; ++k) {
    cells[rowOf(0)][k] = k == todayColumn ? g.crossing : g.zero;
    if (k != todayColumn) continue;
    for (int r = 0; r < kRows; ++r) {
      if (r != rowOf(0)) cells[r][k] = g.today;
    }
  }
  // One pass over the range: each column's day drawn as it comes.
  std::size_t k = 0;
  for (DayStream days(t); k < columns && days.next();) {
    const std::size_t i = static_cast<std::size_t>(days.day().serial - t.first);
    if (i != dayOf(k)) continue;
    for (std::size_t c = 0; c < t.cycles.size(); ++c)
      cells[rowOf(days.day().cycles[c].value)][k] = g.cycles[c % g.cycles.size()];
    ++k;
  }

  // The legend, wrapped to the width.
  std::vector<std::string> entries;
  for (std::size_t c = 0; c < t.cycles.size(); ++c) {
    entries.push_back(g.cycles[c % g.cycles.size()] + " " + cycleWithPeriod(t, *t.cycles[c]));
  }
  if (todayColumn < columns)
    entries.push_back(said(t, TextKey::BatchPlotToday, {g.today, isoText(t.today)}));
  std::vector<std::string> legend(1);
  for (const std::string& e : entries) {
    if (!legend.back().empty() && widthOf(legend.back()) + 2 + widthOf(e) > t.columns)
      legend.emplace_back();
    legend.back() += (legend.back().empty() ? "" : "  ") + e;
  }
  out << said(t, TextKey::BatchPlotHeader,
              {namedBirth(t.birth), isoText(t.firstDate()) + " – " + isoText(t.lastDate())})
      << '\n';
  for (const std::string& line : legend) out << line << '\n';
  out << '\n';
  for (int r = 0; r < kRows; ++r) {
    const int percent = 100 - 10 * r;
    std::string row;
    if (percent % 50 == 0) {
      const std::string label = std::to_string(percent);
      row = std::string(kLabelWidth - 1 - label.size(), ' ') + label + " " + g.axis;
    } else {
      row = std::string(kLabelWidth, ' ') + g.axis;
    }
    for (const std::string& cell : cells[r]) row += cell;
    row.erase(row.find_last_not_of(' ') + 1);  // no spaces at a line's end
    out << row << '\n';
  }
  std::string floor = std::string(kLabelWidth, ' ') + g.corner;
  for (std::size_t i = 0; i < columns; ++i) floor += g.floor;
  out << floor << '\n';
  const std::string first = isoText(t.firstDate()), last = isoText(t.lastDate());
  std::string dates = std::string(kLabelWidth + 1, ' ') + first;
  if (columns >= first.size() + 1 + last.size())
    dates += std::string(columns - first.size() - last.size(), ' ') + last;
  out << dates << '\n';
}
