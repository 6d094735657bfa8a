// The range as one standalone SVG picture in the chart screen's palette: black ground, white
// axes, each cycle a line through its whole-percent samples, today and the critical days marked.
// Only plain elements and attributes, so that a browser and librsvg draw it alike.
#include <cstdio>
#include <ostream>

#include "batch/batch.h"
#include "platform/render.h"

namespace {

constexpr double kWidth = 960, kHeight = 470;
constexpr double kLeft = 60, kRight = 940;               // the plot's x extent
constexpr double kZeroY = 260, kPixelsPerPercent = 1.6;  // +100 at y 100, -100 at y 420
constexpr int kDateLabels = 8;

std::string colour(int vgaColour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(kVgaPalette[vgaColour & 15]));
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

std::string text(double x, double y, int vgaColour, std::string_view content,
                 std::string_view anchor = "start", int size = 14) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" fill=\"" + colour(vgaColour) +
         "\" font-size=\"" + std::to_string(size) + "\" text-anchor=\"" + std::string(anchor) +
         "\">" + escaped(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, int vgaColour, int width = 1,
                 std::string_view extra = "") {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" stroke=\"" + colour(vgaColour) + "\" stroke-width=\"" +
         std::to_string(width) + "\"" + std::string(extra) + "/>\n";
}

}  // namespace

// Where day i of n and a whole percent stand in the picture.
double svgDayX(std::size_t i, std::size_t n) {
  return n <= 1 ? (kLeft + kRight) / 2
                : kLeft + (kRight - kLeft) * static_cast<double>(i) / (n - 1);
}
double svgPercentY(int percent) {
  return kZeroY - percent * kPixelsPerPercent;
}

namespace {

std::string axes(const BatchTable& t) {
  std::string out = line(kLeft, svgPercentY(100), kLeft, svgPercentY(-100), 15);
  for (const int p : {100, 50, -50, -100}) {
    out += line(kLeft, svgPercentY(p), kRight, svgPercentY(p), 8);
    out += text(kLeft - 6, svgPercentY(p) + 5, 3, std::to_string(p), "end", 12);
  }
  out += line(kLeft, kZeroY, kRight, kZeroY, 15);
  out += text(kLeft - 6, kZeroY + 5, 3, "0", "end", 12);
  const std::size_t n = t.size();
  const std::size_t labels = std::min<std::size_t>(n, kDateLabels);
  for (std::size_t k = 0; k < labels; ++k) {
    const std::size_t i = labels == 1 ? 0 : k * (n - 1) / (labels - 1);
    const double x = svgDayX(i, n);
    out += line(x, svgPercentY(-100), x, svgPercentY(-100) + 6, 15);
    const char* anchor = labels == 1       ? "middle"
                         : k == 0          ? "start"
                         : k + 1 == labels ? "end"
                                           : "middle";
    out += text(x, svgPercentY(-100) + 22, 3, isoText(dateOfSerial(t.first + static_cast<long>(i))),
                anchor, 12);
  }
  return out;
}

// A cycle's line and its critical days' marks, written as the days are computed.
void curve(const BatchTable& t, std::size_t c, std::ostream& out) {
  const std::size_t n = t.size();
  out << "<polyline fill=\"none\" stroke=\"" << colour(t.cycles[c]->colour)
      << "\" stroke-width=\"2\" points=\"";
  for (DayStream days(t); out && days.next();) {
    const std::size_t i = static_cast<std::size_t>(days.day().serial - t.first);
    out << (i ? " " : "") << number(svgDayX(i, n)) << ','
        << number(svgPercentY(days.day().cycles[c].value));
  }
  out << "\"/>\n";
  for (DayStream days(t); out && days.next();) {
    if (!days.day().cycles[c].critical) continue;
    const std::size_t i = static_cast<std::size_t>(days.day().serial - t.first);
    out << "<circle cx=\"" << number(svgDayX(i, n)) << "\" cy=\"" << number(kZeroY)
        << "\" r=\"3\" fill=\"none\" stroke=\"" << colour(t.cycles[c]->colour) << "\"/>\n";
  }
}

std::string legend(const BatchTable& t) {
  std::string out;
  double x = kLeft;
  for (const Cycle* c : t.cycles) {
    out += line(x, 66, x + 24, 66, c->colour, 2);
    const std::string label = std::string(c->name) + " (" + std::to_string(c->period) + " gün)";
    out += text(x + 30, 71, c->colour, label);
    x += 40 + 8.0 * label.size();
  }
  out += text(kRight, 71, 15, "○ kritik gün", "end", 12);
  return out;
}

std::string todayMark(const BatchTable& t) {
  const long today = daySerial(t.today);
  if (today < t.first || today > t.last) return {};
  const double x = svgDayX(static_cast<std::size_t>(today - t.first), t.size());
  return line(x, svgPercentY(100) - 6, x, svgPercentY(-100), 15, 1, " stroke-dasharray=\"4 3\"") +
         text(x, svgPercentY(100) - 10, 15, "bugün", "middle", 12);
}

}  // namespace

void writeSvg(const BatchTable& t, std::ostream& out) {
  const std::string title = "ZAMANÇARK · " + t.birth.birthDate + " doğumlu (" + t.birth.weekday +
                            ") · " + isoText(t.firstDate()) + " – " + isoText(t.lastDate());
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
      << number(kWidth) << "\" height=\"" << number(kHeight) << "\" viewBox=\"0 0 "
      << number(kWidth) << " " << number(kHeight)
      << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
         "<title>"
      << escaped(title)
      << "</title>\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  out << text(kLeft, 36, 14, title, "start", 16);
  out << legend(t) << axes(t) << todayMark(t);
  for (std::size_t c = 0; c < t.cycles.size(); ++c) curve(t, c, out);
  out << "</svg>\n";
}
