// The terminal's picture of the emulated display and the writer that sends it cell by cell.
#include <algorithm>
#include <array>
#include <cstdio>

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

TerminalPicture tooSmallNotice(int cols, int rows) {
  TerminalPicture picture = blankPicture(cols, rows, kNoticeCell);
  const std::string size = std::to_string(cols) + "×" + std::to_string(rows);
  centreLines(picture, {decodeUtf8("Uçbirim çok küçük: en az 80×24 gerekir."),
                        decodeUtf8("Şu an " + size + ".")});
  return picture;
}

TerminalCursor emulatedCursor(const Pc& pc, const TextLayout& layout) {
  TerminalCursor cursor;
  const int row = pc.bios.cursorRow - layout.firstRow, col = pc.bios.cursorCol;
  cursor.visible = !pc.cursorHidden && pc.cursorStart <= pc.cursorEnd && row >= 0 &&
                   row < layout.shownRows && col < kTextCols;
  cursor.row = layout.top + row;
  cursor.col = layout.left + col;
  // A cursor over at least half the cell reads as a block, a thinner one as an underline.
  cursor.block = (pc.cursorEnd - pc.cursorStart + 1) * 2 >= std::max<int>(pc.bios.charHeight, 2);
  return cursor;
}

}  // namespace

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
  if (cell.foreground & 8) cell.renditions |= kBold;
  if ((cell.foreground & 7) == 1 && cell.background == 0) cell.renditions |= kUnderline;
  return cell;
}

std::uint8_t ansiColour(std::uint8_t vga) {
  return static_cast<std::uint8_t>((vga & 0x08) | ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2));
}

// --- CellWriter ---

void CellWriter::forget() {
  std::fill(shown_.begin(), shown_.end(), std::nullopt);
  pen_.reset();
  row_ = col_ = -1;
  cursorVisible_.reset();
  shapeBlock_.reset();
}

void CellWriter::cursorMoved() {
  row_ = col_ = -1;
}

void CellWriter::draw(const TerminalPicture& picture, std::string& out) {
  if (picture.cols != cols_ || picture.rows != rows_) {
    cols_ = picture.cols;
    rows_ = picture.rows;
    shown_.assign(picture.cells.size(), std::nullopt);
    row_ = col_ = -1;
  }
  for (int row = 0; row < rows_; ++row) {
    for (int col = 0; col < cols_; ++col) {
      const std::size_t i = static_cast<std::size_t>(row) * cols_ + col;
      const TerminalCell& cell = picture.cells[i];
      if (shown_[i] != cell) {
        writeCell(row, col, cell, out);
        shown_[i] = cell;
      }
    }
  }
  placeCursor(picture.cursor, out);
}

void CellWriter::writeCell(int row, int col, const TerminalCell& cell, std::string& out) {
  moveTo(row, col, out);
  setPen(cell, out);
  appendUtf8(out, cell.character);
  // At the last column the terminal's cursor stays put or wraps: better not to rely on it.
  col_ = col + 1 < cols_ ? col + 1 : -1;
}

void CellWriter::moveTo(int row, int col, std::string& out) {
  if (row == row_ && col == col_) return;
  if (row == row_ && col_ >= 0 && col > col_) {
    out += "\x1b[";
    if (col - col_ > 1) appendNumber(out, col - col_);
    out += 'C';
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

void CellWriter::moveCursor(int row, int col, std::string& out) {
  moveTo(row, col, out);
}

void CellWriter::setPen(const TerminalCell& cell, std::string& out) {
  if (cell.monochrome) {
    setRenditions(cell, out);
    return;
  }
  // From renditions back to colours: everything is set anew.
  const bool known = pen_.has_value() && !pen_->monochrome;
  const TerminalCell was = known ? *pen_ : TerminalCell{};
  std::string params;
  if (!known) addParameter(params, "0");
  const std::uint8_t fg = ansiColour(cell.foreground), bg = ansiColour(cell.background);
  const std::uint8_t wasFg = ansiColour(was.foreground), wasBg = ansiColour(was.background);
  switch (level_) {
    case ColourLevel::TrueColour:
      if (!known || was.foreground != cell.foreground) {
        addParameter(params, rgbParameter(38, cell.foreground));
      }
      if (!known || was.background != cell.background) {
        addParameter(params, rgbParameter(48, cell.background));
      }
      break;
    case ColourLevel::Ansi256:
      if (!known || was.foreground != cell.foreground) {
        addParameter(params, "38;5;" + std::to_string(fixedColour(cell.foreground)));
      }
      if (!known || was.background != cell.background) {
        addParameter(params, "48;5;" + std::to_string(fixedColour(cell.background)));
      }
      break;
    case ColourLevel::Ansi16:
      if (!known || was.foreground != cell.foreground) {
        addParameter(params, std::to_string((fg & 8 ? 90 : 30) + (fg & 7)));
      }
      if (!known || was.background != cell.background) {
        addParameter(params, std::to_string((bg & 8 ? 100 : 40) + (bg & 7)));
      }
      break;
    case ColourLevel::Ansi8:
      // Bright foregrounds are bold; there are no bright backgrounds.
      if ((fg & 8) && (!known || !(wasFg & 8))) addParameter(params, "1");
      if (!(fg & 8) && known && (wasFg & 8)) addParameter(params, "22");
      if (!known || (wasFg & 7) != (fg & 7)) addParameter(params, std::to_string(30 + (fg & 7)));
      if (!known || (wasBg & 7) != (bg & 7)) addParameter(params, std::to_string(40 + (bg & 7)));
      break;
  }
  if (cell.blink && (!known || !was.blink)) addParameter(params, "5");
  if (!cell.blink && known && was.blink) addParameter(params, "25");
  pen_ = cell;
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
}

void CellWriter::setRenditions(const TerminalCell& cell, std::string& out) {
  if (pen_ && pen_->monochrome && pen_->renditions == cell.renditions &&
      pen_->blink == cell.blink) {
    return;
  }
  out += "\x1b[0";
  if (cell.renditions & kBold) out += ";1";
  if (cell.renditions & kUnderline) out += ";4";
  if (cell.renditions & kReverse) out += ";7";
  if (cell.blink) out += ";5";
  out += 'm';
  pen_ = cell;
}

void CellWriter::placeCursor(const TerminalCursor& cursor, std::string& out) {
  if (!cursor.visible) {
    if (cursorVisible_ != false) out += "\x1b[?25l";
    cursorVisible_ = false;
    return;
  }
  moveTo(cursor.row, cursor.col, out);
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
  TerminalPicture picture = blankPicture(cols, rows, {U' ', 7, pc.border, false, false});
  for (int row = 0; row < layout.shownRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const std::uint8_t* cell = &pc.textMemory[((layout.firstRow + row) * kTextCols + col) * 2];
      const std::uint8_t attribute = cell[1];
      picture.at(layout.top + row, layout.left + col) = {
          cp857DisplayChar(cell[0]), static_cast<std::uint8_t>(attribute & 0x0F),
          static_cast<std::uint8_t>((attribute >> 4) & 0x07), (attribute & 0x80) != 0, false};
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

std::string enterSequence(bool kittyKeyboard) {
  std::string out = "\x1b[?1049h\x1b[?7l\x1b[?2004h\x1b[?25l";
  if (kittyKeyboard) out += "\x1b[>1u";
  return out;
}

std::string restoreSequence(bool kittyKeyboard, int cursorStyle) {
  // The string terminator first ends an image or a query that a signal may have cut short.
  std::string out = "\x1b\\\x1b[0m";
  if (kittyKeyboard) out += "\x1b[<u";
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
