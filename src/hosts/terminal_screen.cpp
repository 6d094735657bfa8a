// The terminal's picture of the emulated display and the writer that sends it cell by cell.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <unibilium.h>
}

#include "hosts/terminal.h"
#include "platform/cp857.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace {

void appendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void addParameter(std::string& params, std::string_view p) {
  if (!params.empty()) params += ';';
  params += p;
}

std::string rgbParameter(int base, std::uint8_t vga) {
  const std::uint32_t rgb = kVgaPalette[vga & 0x0F];
  char text[24];
  std::snprintf(text, sizeof text, "%d;2;%u;%u;%u", base, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                rgb & 0xFF);
  return text;
}

constexpr TerminalCell kNoticeCell{U' ', 7, 0, false, false};

// Lines of a notice, centred on a blank terminal.
void centreLines(TerminalPicture& picture, const std::vector<std::u32string>& lines) {
  const int first = std::max(0, (picture.rows - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = first + static_cast<int>(i);
    if (row >= picture.rows) return;
    const int length = std::min<int>(static_cast<int>(lines[i].size()), picture.cols);
    const int left = (picture.cols - length) / 2;
    for (int c = 0; c < length; ++c) picture.at(row, left + c).character = lines[i][c];
  }
}

TerminalPicture blankPicture(int cols, int rows, TerminalCell cell) {
  TerminalPicture picture;
  picture.cols = cols;
  picture.rows = rows;
  picture.cells.assign(static_cast<std::size_t>(cols) * rows, cell);
  return picture;
}

TerminalCursor emulatedCursor(const Pc& pc, const TextLayout& layout) {
  TerminalCursor cursor;
  const int row = pc.bios.cursorRow - layout.firstRow, col = pc.bios.cursorCol;
  cursor.visible = !pc.cursorHidden && pc.cursorStart <= pc.cursorEnd && row >= 0 &&
                   row < layout.shownRows && col < kTextCols;
  cursor.row = layout.top + row;
  cursor.col = layout.left + col;
  // Thicker than every adapter's own underline (two scan lines) reads as a block: insert's
  // three lines look apart from overwrite's one, which stays an underline as the usual two do.
  cursor.block = pc.cursorEnd - pc.cursorStart + 1 >= 3;
  return cursor;
}

}  // namespace

TerminalPicture tooSmallNotice(int cols, int rows) {
  TerminalPicture picture = blankPicture(cols, rows, kNoticeCell);
  const std::string size = std::to_string(cols) + "×" + std::to_string(rows);
  centreLines(picture, {decodeUtf8("Uçbirim çok küçük: en az 80×24 gerekir."),
                        decodeUtf8("Şu an " + size + ".")});
  return picture;
}

void drawLockStates(TerminalPicture& picture, const Pc& pc, int row, int right) {
  struct Lamp {
    std::uint8_t flag;
    std::string_view name;
  };
  static constexpr std::array<Lamp, 4> kLamps = {
      {{kNumLock, "NUM"}, {kCapsLock, "CAPS"}, {kScrollLock, "SCROLL"}, {kInsertState, "INS"}}};
  int width = 0;
  for (const Lamp& lamp : kLamps) width += static_cast<int>(lamp.name.size()) + 3;
  int col = right - width;
  for (const Lamp& lamp : kLamps) {
    const bool on = pc.bios.keyboardFlags & lamp.flag;
    col += 1;
    const std::string text = " " + std::string(lamp.name) + " ";
    for (char c : text) {
      if (col >= 0 && col < picture.cols) {
        TerminalCell& cell = picture.at(row, col);
        if (on) cell = {static_cast<char32_t>(c), 0, 7, false, false};
      }
      ++col;
    }
  }
}

ColourLevel colourLevelFor(int terminfoColours, std::string_view colorterm, bool directColour) {
  if (colorterm == "truecolor" || colorterm == "24bit" || directColour) {
    return ColourLevel::TrueColour;
  }
  if (terminfoColours >= 1 << 24) return ColourLevel::TrueColour;  // the "-direct" entries
  if (terminfoColours >= 256) return ColourLevel::Ansi256;
  if (terminfoColours >= 16) return ColourLevel::Ansi16;
  return ColourLevel::Ansi8;
}

int terminfoColours(const std::string& term) {
  unibi_term* entry = unibi_from_term(term.c_str());
  if (!entry) return -1;
  const int colours = unibi_get_num(entry, unibi_max_colors);
  unibi_destroy(entry);
  return colours;
}

std::uint8_t fixedColour(std::uint8_t vga) {
  static const std::array<std::uint8_t, 16> kNearest = [] {
    static constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};
    std::array<std::uint8_t, 16> nearest{};
    for (int c = 0; c < 16; ++c) {
      const std::uint32_t rgb = kVgaPalette[c];
      const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      long best = -1;
      for (int index = 16; index < 256; ++index) {
        int ir, ig, ib;
        if (index < 232) {
          ir = kCube[(index - 16) / 36];
          ig = kCube[(index - 16) / 6 % 6];
          ib = kCube[(index - 16) % 6];
        } else {
          ir = ig = ib = 8 + 10 * (index - 232);
        }
        const long d = long(r - ir) * (r - ir) + long(g - ig) * (g - ig) + long(b - ib) * (b - ib);
        if (best < 0 || d < best) {
          best = d;
          nearest[c] = static_cast<std::uint8_t>(index);
        }
      }
    }
    return nearest;
  }();
  return kNearest[vga & 0x0F];
}

namespace {

int brightness(std::uint8_t vga) {
  const std::uint32_t rgb = kVgaPalette[vga & 0x0F];
  return 299 * static_cast<int>(rgb >> 16) + 587 * static_cast<int>((rgb >> 8) & 0xFF) +
         114 * static_cast<int>(rgb & 0xFF);
}

}  // namespace

TerminalCell monochromeCell(TerminalCell cell) {
  const int foreground = brightness(cell.foreground), background = brightness(cell.background);
  cell.monochrome = true;
  cell.renditions = 0;
  if (foreground == background) {
    cell.character = U' ';
    return cell;
  }
  if (background > foreground) cell.renditions |= kReverse;
  // The intensity bit brightens every colour but black, which it makes dark grey: a shadow's
  // dark grey on black is dim (or plain where the terminal has no dim), never bold, which would
  // read as a highlight.
  if (cell.foreground == 8) {
    if (!(cell.renditions & kReverse)) cell.renditions |= kDim;
  } else if (cell.foreground & 8) {
    cell.renditions |= kBold;
  }
  if ((cell.foreground & 7) == 1 && cell.background == 0) cell.renditions |= kUnderline;
  return cell;
}

std::uint8_t ansiColour(std::uint8_t vga) {
  return static_cast<std::uint8_t>((vga & 0x08) | ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2));
}

// --- CellWriter ---

TerminalAbilities terminfoAbilities(const std::string& term) {
  TerminalAbilities abilities;
  unibi_term* entry = unibi_from_term(term.c_str());
  if (!entry) return abilities;
  abilities.backgroundErase = unibi_get_bool(entry, unibi_back_color_erase) > 0;
  abilities.eraseCharacters = unibi_get_str(entry, unibi_erase_chars) != nullptr;
  abilities.repeatCharacter = unibi_get_str(entry, unibi_repeat_char) != nullptr;
  unibi_destroy(entry);
  return abilities;
}

namespace {

std::size_t decimalDigits(int n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// CSI n final, the parameter left out where it is the default, 1.
void appendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
}

std::size_t csiLength(int n) {
  return 3 + (n != 1 ? decimalDigits(n) : 0);
}

std::size_t utf8Length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Two cells that one pen writes: the same SGR state.
bool samePen(const TerminalCell& a, const TerminalCell& b) {
  if (a.monochrome != b.monochrome || a.blink != b.blink) return false;
  if (a.monochrome) return a.renditions == b.renditions;
  return a.foreground == b.foreground && a.background == b.background;
}

bool blankIn(const TerminalCell& cell, const TerminalCell& pen) {
  return cell.character == U' ' && samePen(cell, pen);
}

// Along the row from column from (-1: unknown) to column to: CUF or CUB from a known column,
// else CHA, whichever is shortest.
void appendHorizontalMove(std::string& out, int from, int to) {
  if (from == to) return;
  const std::size_t absolute = csiLength(to + 1);
  if (from >= 0 && csiLength(std::abs(to - from)) < absolute) {
    appendCsi(out, std::abs(to - from), to > from ? 'C' : 'D');
  } else {
    appendCsi(out, to + 1, 'G');
  }
}

// A rendition that changed turned on or off. After a reset, or from a pen not known, wasOn is
// false: everything is off.
void addSwitch(std::string& params, bool on, bool wasOn, std::string_view set,
               std::string_view unset) {
  if (on != wasOn) addParameter(params, on ? set : unset);
}

// The SGR parameter of a VGA colour, for the foreground (base 30) or the background (base 40).
std::string colourParameter(ColourLevel level, int base, std::uint8_t vga) {
  const std::uint8_t ansi = ansiColour(vga);
  switch (level) {
    case ColourLevel::TrueColour: return rgbParameter(base + 8, vga);
    case ColourLevel::Ansi256:
      return std::to_string(base + 8) + ";5;" + std::to_string(fixedColour(vga));
    case ColourLevel::Ansi16: return std::to_string((ansi & 8 ? base + 60 : base) + (ansi & 7));
    case ColourLevel::Ansi8: break;
  }
  return std::to_string(base + (ansi & 7));
}

// Eight colours: bright foregrounds are bold; there are no bright backgrounds.
void addEightColourChanges(const TerminalCell* was, const TerminalCell& cell, std::string& params) {
  const std::uint8_t fg = ansiColour(cell.foreground), bg = ansiColour(cell.background);
  const std::uint8_t wasFg = was ? ansiColour(was->foreground) : 0;
  const std::uint8_t wasBg = was ? ansiColour(was->background) : 0;
  addSwitch(params, fg & 8, wasFg & 8, "1", "22");
  if (!was || (wasFg & 7) != (fg & 7))
    addParameter(params, colourParameter(ColourLevel::Ansi8, 30, cell.foreground));
  if (!was || (wasBg & 7) != (bg & 7))
    addParameter(params, colourParameter(ColourLevel::Ansi8, 40, cell.background));
}

// The colours that differ from the pen in force (was; none: not known) to cell's.
void addColourChanges(ColourLevel level, const TerminalCell* was, const TerminalCell& cell,
                      std::string& params) {
  if (level == ColourLevel::Ansi8) {
    addEightColourChanges(was, cell, params);
    return;
  }
  if (!was || was->foreground != cell.foreground) {
    addParameter(params, colourParameter(level, 30, cell.foreground));
  }
  if (!was || was->background != cell.background) {
    addParameter(params, colourParameter(level, 40, cell.background));
  }
}

}  // namespace

void CellWriter::forget() {
  std::fill(shown_.begin(), shown_.end(), kUnknownCell);
  pen_.reset();
  row_ = col_ = -1;
  cursorVisible_.reset();
  shapeBlock_.reset();
}

void CellWriter::cursorMoved() {
  row_ = col_ = -1;
}

std::size_t CellWriter::nextChange(const TerminalPicture& picture, std::size_t from) const {
  const auto different =
      std::mismatch(picture.cells.begin() + static_cast<std::ptrdiff_t>(from), picture.cells.end(),
                    shown_.begin() + static_cast<std::ptrdiff_t>(from));
  return static_cast<std::size_t>(different.first - picture.cells.begin());
}

void CellWriter::draw(const TerminalPicture& picture, std::string& out, bool keepUnchanged) {
  if (picture.cols != cols_ || picture.rows != rows_) {
    cols_ = picture.cols;
    rows_ = picture.rows;
    shown_.assign(picture.cells.size(), kUnknownCell);
    row_ = col_ = -1;
  }
  keepUnchanged_ = keepUnchanged;
  blankTail_ = picture.cells.size();
  if (!picture.cells.empty() && erasable(picture.cells.back())) {
    while (blankTail_ > 0 && blankIn(picture.cells[blankTail_ - 1], picture.cells.back())) {
      --blankTail_;
    }
  }
  for (std::size_t i = nextChange(picture, 0); i < picture.cells.size();
       i = nextChange(picture, i)) {
    std::size_t next = 0;
    if (erasable(picture.cells[i])) next = eraseBlanks(picture, i, out);
    i = next ? next : writeRun(picture, i, out);
  }
  placeCursor(picture, out);
}

void CellWriter::markShown(const TerminalPicture& picture, std::size_t from, std::size_t to) {
  std::copy(picture.cells.begin() + static_cast<std::ptrdiff_t>(from),
            picture.cells.begin() + static_cast<std::ptrdiff_t>(to),
            shown_.begin() + static_cast<std::ptrdiff_t>(from));
}

// A blank that an erase leaves exactly as written: the terminal fills erased cells with the
// pen's background (or the default colours without colours), but not every terminal keeps
// blink or bold on them.
bool CellWriter::erasable(const TerminalCell& cell) const {
  if (cell.character != U' ' || cell.blink) return false;
  if (cell.monochrome) return cell.renditions == 0;
  return abilities_.backgroundErase && !(level_ == ColourLevel::Ansi8 && (cell.foreground & 8));
}

// The run of blanks in one pen from start erased, where that is shorter than writing it: to the
// end of the screen (ED) when all below is blank in that pen too, to the end of the row (EL), or
// the cells up to the run's last change (ECH). Returns the cell after the erased ones, or 0 when
// the run is better written.
std::size_t CellWriter::eraseBlanks(const TerminalPicture& picture, std::size_t start,
                                    std::string& out) {
  const std::size_t rowEnd = rowEndOf(start);
  const BlankRun run = blankRunFrom(picture, start, rowEnd);
  if (run.end == rowEnd) {
    if (const std::optional<EraseToEnd> erase = eraseToEnd(picture, start, run.lastChange)) {
      eraseWith(picture, start, erase->end, erase->sequence, out);
      return erase->end;
    }
  }
  if (!eraseCharactersShorter(picture, start, run.lastChange)) return 0;
  std::string erase;
  appendCsi(erase, static_cast<int>(run.lastChange - start + 1), 'X');
  eraseWith(picture, start, run.lastChange + 1, erase, out);
  return run.lastChange + 1;
}

// The blanks in start's pen from start along its row, up to the first cell already shown as it
// is where those are kept.
CellWriter::BlankRun CellWriter::blankRunFrom(const TerminalPicture& picture, std::size_t start,
                                              std::size_t rowEnd) const {
  const TerminalCell& pen = picture.cells[start];
  BlankRun run{start, start};
  for (; run.end < rowEnd && blankIn(picture.cells[run.end], pen); ++run.end) {
    const bool different = changed(picture, run.end);
    if (!different && keepUnchanged_) break;
    if (different) run.lastChange = run.end;
  }
  return run;
}

// For blanks from start to the end of the row, with changes up to lastChange: ED where every
// cell after the row is blank in the same pen too and the erase is shorter or also clears
// changes below, else EL where that is shorter than writing the changes.
std::optional<CellWriter::EraseToEnd> CellWriter::eraseToEnd(const TerminalPicture& picture,
                                                             std::size_t start,
                                                             std::size_t lastChange) const {
  const std::size_t written = lastChange - start + 1;  // one byte each
  const std::size_t rowEnd = rowEndOf(start), end = picture.cells.size();
  if (!keepUnchanged_ && rowEnd >= blankTail_ &&
      blankIn(picture.cells.back(), picture.cells[start]) &&
      (written > 3 || nextChange(picture, rowEnd) < end)) {
    return EraseToEnd{"\x1b[J", end};
  }
  if (written > 3) return EraseToEnd{"\x1b[K", rowEnd};
  return std::nullopt;
}

// ECH over the blanks from start to lastChange, and the move to the next change after them, is
// shorter than writing them and moving on from where writing leaves the cursor.
bool CellWriter::eraseCharactersShorter(const TerminalPicture& picture, std::size_t start,
                                        std::size_t lastChange) const {
  const std::size_t rowEnd = rowEndOf(start);
  if (!abilities_.eraseCharacters || lastChange + 1 >= rowEnd) return false;
  const std::size_t written = lastChange - start + 1;
  // ECH leaves the cursor at the run's start; written, it stands after the run.
  const std::size_t next = nextChange(picture, lastChange + 1);
  std::string afterErase, afterWriting;
  if (next < rowEnd) {
    const int nextCol = static_cast<int>(next) % cols_;
    appendHorizontalMove(afterErase, static_cast<int>(start) % cols_, nextCol);
    appendHorizontalMove(afterWriting, static_cast<int>(lastChange + 1) % cols_, nextCol);
  }
  return csiLength(static_cast<int>(written)) + afterErase.size() < written + afterWriting.size();
}

// The cells from start to end erased by sequence, given at start in start's pen.
void CellWriter::eraseWith(const TerminalPicture& picture, std::size_t start, std::size_t end,
                           std::string_view sequence, std::string& out) {
  moveTo(static_cast<int>(start) / cols_, static_cast<int>(start) % cols_, out);
  setPen(picture.cells[start], out);
  out += sequence;
  markShown(picture, start, end);
}

// The cell at start, with the same cells after it as one repeat where the terminal has REP
// and that is shorter. Returns the cell after the written ones.
std::size_t CellWriter::writeRun(const TerminalPicture& picture, std::size_t start,
                                 std::string& out) {
  const TerminalCell& cell = picture.cells[start];
  const int row = static_cast<int>(start) / cols_, col = static_cast<int>(start) % cols_;
  std::size_t count = 1;
  if (abilities_.repeatCharacter) {
    const std::size_t rowEnd = static_cast<std::size_t>(row + 1) * cols_;
    std::size_t last = start;
    for (std::size_t i = start + 1; i < rowEnd && picture.cells[i] == cell; ++i) {
      const bool different = changed(picture, i);
      if (!different && keepUnchanged_) break;
      if (different) last = i;
    }
    const std::size_t length = utf8Length(cell.character), run = last - start + 1;
    if (run > 1 && length + csiLength(static_cast<int>(run - 1)) < run * length) count = run;
  }
  if (!overwriteTo(picture, row, col, &cell, out)) moveTo(row, col, out);
  setPen(cell, out);
  appendUtf8(out, cell.character);
  if (count > 1) appendCsi(out, static_cast<int>(count - 1), 'b');
  markShown(picture, start, start + count);
  // At the last column the terminal's cursor stays put or wraps: better not to rely on it. A
  // repeat that leaves it on the last column has some terminals (libvterm) wrap the next
  // character as if that column had been written.
  const int after = col + static_cast<int>(count);
  col_ = after < cols_ - (count > 1 ? 1 : 0) ? after : -1;
  return start + count;
}

// The shortest of CUP, and VPA for the row with CUF, CUB or CHA for the column.
void CellWriter::moveTo(int row, int col, std::string& out) {
  if (row == row_ && col == col_) return;
  std::string relative;
  if (row_ >= 0) {
    if (row != row_) appendCsi(relative, row + 1, 'd');
    appendHorizontalMove(relative, col_, col);
  }
  const std::size_t absolute = 3 + (row > 0 || col > 0 ? decimalDigits(row + 1) : 0) +
                               (col > 0 ? 1 + decimalDigits(col + 1) : 0);
  if (row_ >= 0 && relative.size() < absolute) {
    out += relative;
  } else {
    out += "\x1b[";
    if (row > 0 || col > 0) appendNumber(out, row + 1);
    if (col > 0) {
      out += ';';
      appendNumber(out, col + 1);
    }
    out += 'H';
  }
  row_ = row;
  col_ = col;
}

// A few cells already shown between the cursor and col on its row, written again as they are
// where that is shorter than a move: all in the pen in force, or all in the target's (which is
// set first, as it would be anyway).
bool CellWriter::overwriteTo(const TerminalPicture& picture, int row, int col,
                             const TerminalCell* target, std::string& out) {
  if (keepUnchanged_ || !fewCellsBefore(row, col)) return false;
  const std::size_t from = static_cast<std::size_t>(row) * cols_ + col_,
                    to = static_cast<std::size_t>(row) * cols_ + col;
  const TerminalCell& first = picture.cells[from];
  const bool inPen = pen_ && samePen(first, *pen_);
  if (!inPen && !(target && samePen(first, *target))) return false;
  const std::optional<std::size_t> bytes = bytesWrittenAgain(picture, from, to);
  if (!bytes) return false;
  std::string move;
  appendHorizontalMove(move, col_, col);
  if (*bytes >= move.size()) return false;
  if (!inPen) setPen(*target, out);
  for (std::size_t i = from; i < to; ++i) appendUtf8(out, picture.cells[i].character);
  col_ = col;
  return true;
}

// The cursor stands on row, a few cells before col: a longer gap is never shorter than CUF.
bool CellWriter::fewCellsBefore(int row, int col) const {
  constexpr int kFewest = 4;
  return row == row_ && col_ >= 0 && col > col_ && col - col_ <= kFewest;
}

// The UTF-8 bytes of the cells from `from` up to `to`, where every one is shown already and in
// from's pen; none otherwise.
std::optional<std::size_t> CellWriter::bytesWrittenAgain(const TerminalPicture& picture,
                                                         std::size_t from, std::size_t to) const {
  std::size_t bytes = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (changed(picture, i) || !samePen(picture.cells[i], picture.cells[from])) return std::nullopt;
    bytes += utf8Length(picture.cells[i].character);
  }
  return bytes;
}

void CellWriter::moveCursor(int row, int col, std::string& out) {
  moveTo(row, col, out);
}

void CellWriter::setPen(const TerminalCell& cell, std::string& out) {
  if (cell.monochrome) {
    setRenditions(cell, out);
    return;
  }
  // From renditions back to colours, or from a pen not known: everything is set anew.
  const TerminalCell* was = pen_ && !pen_->monochrome ? &*pen_ : nullptr;
  std::string params = was ? "" : "0";
  addColourChanges(level_, was, cell, params);
  addSwitch(params, cell.blink, was && was->blink, "5", "25");
  pen_ = cell;  // was points into the pen: read it no more
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
}

// The renditions that changed turned on or off, or all anew after a reset where that is
// shorter or the pen is not known.
namespace {

// SGR's intensity: 1 bold, 2 dim, 22 neither (it ends both).
int intensityOf(const TerminalCell& cell) {
  return cell.renditions & kBold ? 1 : cell.renditions & kDim ? 2 : 0;
}

}  // namespace

void CellWriter::setRenditions(const TerminalCell& cell, std::string& out) {
  struct Switch {
    bool on;
    std::string_view set, unset;
  };
  const Switch switches[] = {{(cell.renditions & kUnderline) != 0, "4", "24"},
                             {(cell.renditions & kReverse) != 0, "7", "27"},
                             {cell.blink, "5", "25"}};
  const int intensity = intensityOf(cell);
  std::string anew = "0";
  if (intensity != 0) addParameter(anew, intensity == 1 ? "1" : "2");
  for (const Switch& s : switches) {
    if (s.on) addParameter(anew, s.set);
  }
  std::string params = anew;
  if (pen_ && pen_->monochrome) {
    const bool was[] = {(pen_->renditions & kUnderline) != 0, (pen_->renditions & kReverse) != 0,
                        pen_->blink};
    std::string changes;
    const int wasIntensity = intensityOf(*pen_);
    if (intensity != wasIntensity) {
      // From bold to dim or back the one in force ends first.
      if (wasIntensity != 0) addParameter(changes, "22");
      if (intensity != 0) addParameter(changes, intensity == 1 ? "1" : "2");
    }
    for (std::size_t i = 0; i < std::size(switches); ++i) {
      if (switches[i].on != was[i]) {
        addParameter(changes, switches[i].on ? switches[i].set : switches[i].unset);
      }
    }
    if (changes.empty()) return;
    if (changes.size() < anew.size()) params = changes;
  }
  out += "\x1b[";
  out += params;
  out += 'm';
  pen_ = cell;
}

void CellWriter::placeCursor(const TerminalPicture& picture, std::string& out) {
  const TerminalCursor& cursor = picture.cursor;
  if (!cursor.visible) {
    if (cursorVisible_ != false) out += "\x1b[?25l";
    cursorVisible_ = false;
    return;
  }
  if (!overwriteTo(picture, cursor.row, cursor.col, nullptr, out)) {
    moveTo(cursor.row, cursor.col, out);
  }
  if (cursorShapes_ && shapeBlock_ != cursor.block) {
    out += cursor.block ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the VGA's cursor blinks
    shapeBlock_ = cursor.block;
  }
  if (cursorVisible_ != true) out += "\x1b[?25h";
  cursorVisible_ = true;
}

// --- The text screen ---

TextLayout textLayoutFor(int cols, int rows, int cursorRow) {
  TextLayout layout;
  layout.fits = cols >= kTextCols && rows >= kFewestRows;
  if (!layout.fits) return layout;
  if (rows < kTextRows) {
    layout.shownRows = kFewestRows;
    layout.firstRow = cursorRow == kTextRows - 1 ? 1 : 0;
    layout.left = (cols - kTextCols) / 2;
    return layout;
  }
  const bool spareRow = rows > kTextRows;
  layout.top = (rows - kTextRows - (spareRow ? 1 : 0)) / 2;
  layout.left = (cols - kTextCols) / 2;
  layout.statusRow = spareRow ? layout.top + kTextRows : -1;
  return layout;
}

TerminalPicture composeTextScreen(const Pc& pc, int cols, int rows) {
  const TextLayout layout = textLayoutFor(cols, rows, pc.bios.cursorRow);
  if (!layout.fits) return tooSmallNotice(cols, rows);
  static const std::array<char32_t, 256> kShown = [] {
    std::array<char32_t, 256> shown{};
    for (int code = 0; code < 256; ++code) shown[code] = cp857DisplayChar(code);
    return shown;
  }();
  // Each attribute's colours and blink as a cell, its character still to come: a copy per cell
  // costs fewer stores than a cell's fields set one by one, in the writer's hottest loop.
  static const std::array<TerminalCell, 256> kInAttribute = [] {
    std::array<TerminalCell, 256> cells{};
    for (int attribute = 0; attribute < 256; ++attribute) {
      cells[attribute] = {U' ', static_cast<std::uint8_t>(attribute & 0x0F),
                          static_cast<std::uint8_t>((attribute >> 4) & 0x07),
                          (attribute & 0x80) != 0, false};
    }
    return cells;
  }();
  TerminalPicture picture = blankPicture(cols, rows, {U' ', 7, pc.border, false, false});
  for (int row = 0; row < layout.shownRows; ++row) {
    const std::uint8_t* cell = &pc.textMemory[(layout.firstRow + row) * kTextCols * 2];
    TerminalCell* shown = &picture.at(layout.top + row, layout.left);
    for (int col = 0; col < kTextCols; ++col, cell += 2) {
      shown[col] = kInAttribute[cell[1]];
      shown[col].character = kShown[cell[0]];
    }
  }
  if (layout.statusRow >= 0) drawLockStates(picture, pc, layout.statusRow, layout.left + kTextCols);
  picture.cursor = emulatedCursor(pc, layout);
  return picture;
}

std::string textLeftBehind(const Pc& pc) {
  std::vector<std::string> lines;
  for (int row = 0; row < kTextRows; ++row) {
    std::u32string line;
    for (int col = 0; col < kTextCols; ++col) {
      line += cp857DisplayChar(pc.textMemory[(row * kTextCols + col) * 2]);
    }
    while (!line.empty() && line.back() == U' ') line.pop_back();
    std::string utf8;
    for (char32_t c : line) appendUtf8(utf8, c);
    lines.push_back(utf8);
  }
  const auto first = std::find_if(lines.begin(), lines.end(), [](auto& l) { return !l.empty(); });
  const auto last = std::find_if(lines.rbegin(), lines.rend(), [](auto& l) { return !l.empty(); });
  std::string text;
  for (auto line = first; line != lines.end() && line <= last.base() - 1; ++line) {
    text += *line;
    text += '\n';
  }
  return text;
}

// --- Taking the terminal over and giving it back ---

CursorStyles terminfoCursorStyles(const std::string& term) {
  CursorStyles styles;
  unibi_term* entry = unibi_from_term(term.c_str());
  if (!entry) return styles;
  // The entry's extended strings: Ss must be DECSCUSR itself, Se one of its styles.
  for (std::size_t i = 0; i < unibi_count_ext_str(entry); ++i) {
    const char* name = unibi_get_ext_str_name(entry, i);
    const char* value = unibi_get_ext_str(entry, i);
    if (!name || !value) continue;
    const std::string_view n = name, v = value;
    if (n == "Ss") styles.settable = v == "\x1b[%p1%d q";
    if (n == "Se" && v.size() == 5 && v.starts_with("\x1b[") && v.ends_with(" q") && v[2] >= '0' &&
        v[2] <= '6') {
      styles.reset = v[2] - '0';
    }
  }
  unibi_destroy(entry);
  if (!styles.settable) styles.reset = -1;
  return styles;
}

KeypadTransmit terminfoKeypadTransmit(const std::string& term) {
  KeypadTransmit modes;
  unibi_term* entry = unibi_from_term(term.c_str());
  if (!entry) return modes;
  // Only plain sequences are sent: no padding ("$<5>"), no parameters, no other control than
  // Esc, and short, as every entry has them; a strange entry leaves the keypad as it is.
  const auto plain = [](const char* sequence) {
    if (!sequence) return std::string();
    const std::string_view s = sequence;
    const bool ok = !s.empty() && s.size() <= 32 && s.find("$<") == std::string_view::npos &&
                    s.find('%') == std::string_view::npos &&
                    std::all_of(s.begin(), s.end(),
                                [](char c) { return c == '\x1b' || (c >= 0x20 && c < 0x7F); });
    return ok ? std::string(s) : std::string();
  };
  modes.on = plain(unibi_get_str(entry, unibi_keypad_xmit));
  modes.off = plain(unibi_get_str(entry, unibi_keypad_local));
  if (modes.on.empty() || modes.off.empty()) modes = {};  // never one without the other
  unibi_destroy(entry);
  return modes;
}

std::string enterSequence(bool kittyKeyboard, std::string_view keypadOn) {
  std::string out = "\x1b[?1049h";
  out += keypadOn;
  out += "\x1b[?7l\x1b[?2004h\x1b[?25l";
  if (kittyKeyboard) out += kKittyKeyboardOn;
  return out;
}

std::string restoreSequence(bool kittyKeyboard, int cursorStyle, std::string_view keypadOff) {
  // The string terminator first ends an image or a query that a signal may have cut short.
  std::string out = "\x1b\\\x1b[0m";
  if (kittyKeyboard) out += "\x1b[<u";
  out += keypadOff;
  out += "\x1b[?2004l\x1b[?7h";
  if (cursorStyle >= 0) out += "\x1b[" + std::to_string(cursorStyle) + " q";
  out += "\x1b[?25h\x1b[?1049l";
  return out;
}

std::string querySequence(bool askCellSize, bool askStrings) {
  std::string out = "\x1b[?u";
  if (askStrings) out += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  if (askCellSize) out += "\x1b[16t";
  // The cursor's style; a direct colour given to the pen and asked back, then the pen reset.
  if (askStrings) out += "\x1bP$q q\x1b\\\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
  out += "\x1b[c";
  return out;
}
