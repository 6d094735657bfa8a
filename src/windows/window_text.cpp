// The operations on one window: colours, frame, shadow and title settings, printing with
// wrapping, scrolling and control characters, inserting and deleting, the cursor, and the
// view, size and position of the visible part.
#include <algorithm>
#include <cstring>

#include "base/blocks.h"
#include "windows/windows_internal.h"

using namespace windows_detail;

namespace {

// Types 1 to 4 are filled in by WindowLibrary itself; only types from 5 up to kBorderSets may be
// redefined or read back.
constexpr int kFirstUserBorder = 5;
constexpr int kTabWidth = 8;

std::uint8_t* rowStart(std::uint8_t* cells, const WindowRecord& w, int row) {
  return cellAt(cells, w, row, 0);
}

// Moves all rows but the first up by one, which loses the top row, then blanks the last in the
// current text colour. Source and destination overlap, hence memmove. The cursor is left to the
// caller.
void scrollUp(const TextWindows& tw, WindowRecord& w, std::uint8_t* cells) {
  const int rowBytes = 2 * w.virtualCols;
  std::memmove(cells, cells + rowBytes, static_cast<std::size_t>(rowBytes) * (w.virtualRows - 1));
  blankCells(tw, cells, (w.virtualRows - 1) * w.virtualCols, w.virtualCols, w.textAttribute);
}

// With scrolling off, a cursor on the last row stays there and only returns to column 0, so
// further text overwrites that row.
void newLine(const TextWindows& tw, WindowRecord& w, std::uint8_t* cells) {
  w.cursorCol = 0;
  if (w.cursorRow + 1 < w.virtualRows) {
    ++w.cursorRow;
  } else if (w.scroll != 0) {
    scrollUp(tw, w, cells);
  }
}

// Writes one character at the cursor and moves on, wrapping at the virtual screen's edge.
void putCharacter(const TextWindows& tw, WindowRecord& w, std::uint8_t* cells, std::uint8_t ch) {
  std::uint8_t* cell = cellAt(cells, w, w.cursorRow, w.cursorCol);
  cell[0] = ch;
  // The translated attribute is what goes into the cell, so a later change of text colour affects
  // only cells written after it.
  cell[1] = translateAttribute(tw, w.textAttribute);
  if (w.cursorCol + 1 < w.virtualCols) {
    ++w.cursorCol;
  } else {
    newLine(tw, w, cells);
  }
}

void tab(const TextWindows& tw, WindowRecord& w, std::uint8_t* cells) {
  // In the last column a tab writes no blank and simply starts a new line.
  if (w.cursorCol + 1 >= w.virtualCols) {
    newLine(tw, w, cells);
    return;
  }
  // Column 10 gives 8 - 2 = 6 blanks and ends at 16; a column already on a stop gives a full 8.
  // The blanks wrap like text: from column 17 of a 20-column screen, 3 of the 7 fill the row and 4
  // open the next, leaving the cursor at column 4.
  const int blanks = kTabWidth - w.cursorCol % kTabWidth;
  for (int i = 0; i < blanks; ++i) putCharacter(tw, w, cells, kBlank);
}

// The codes printCharacter acts on rather than writes.
bool isControl(std::uint8_t ch) {
  // This range has to cover the cases of the switch in printCharacter: a code handled there but
  // missing here would be written as an ordinary cell by putRun.
  return ch >= 7 && ch <= 13;
}

// As putCharacter for each of the characters from `characters` on that are no control
// character and fit on the cursor's row, at most `count`, all at once; how many that was.
std::size_t putRun(const TextWindows& tw, WindowRecord& w, std::uint8_t* cells,
                   const std::uint8_t* characters, std::size_t count) {
  // Without this check the difference below could turn negative and become a huge unsigned count.
  if (w.cursorCol >= w.virtualCols) return 0;
  const std::size_t room = std::min<std::size_t>(count, w.virtualCols - w.cursorCol);
  std::size_t n = 0;
  while (n < room && !isControl(characters[n])) ++n;
  if (n == 0) return 0;
  putCells(cellAt(cells, w, w.cursorRow, w.cursorCol), characters, static_cast<int>(n),
           translateAttribute(tw, w.textAttribute));
  // n is at most the room left, so the sum reaches the width exactly when the row is full, and
  // then the line wraps at once, as in putCharacter. From column 76 of 80, ten characters give n =
  // 4; the caller passes the other six again for the next row.
  if (w.cursorCol + n < w.virtualCols) {
    w.cursorCol = static_cast<std::uint8_t>(w.cursorCol + n);
  } else {
    newLine(tw, w, cells);
  }
  return n;
}

void printCharacter(const TextWindows& tw, WindowRecord& w, std::uint8_t* cells, std::uint8_t ch) {
  switch (ch) {
    // Codes 7 and 11 go to the BIOS and change neither the cells nor the window's cursor.
    case 7:   // bell
    case 11:  // the BIOS shows it at the hardware cursor, outside any window
      biosTeletype(tw.pc, ch, 0);
      return;
    case 8:
      // Backspace only moves the cursor: the character stays, and column 0 does not lead back to
      // the row above.
      if (w.cursorCol > 0) --w.cursorCol;
      return;
    case 9: tab(tw, w, cells); return;
    case 10: {
      // A line feed alone keeps its column, but newLine resets it, so it is saved and put back.
      const std::uint8_t col = w.cursorCol;
      newLine(tw, w, cells);
      w.cursorCol = col;
      return;
    }
    // Form feed clears the whole virtual screen and leaves the cursor where it was.
    case 12: blankCells(tw, cells, 0, w.virtualRows * w.virtualCols, w.textAttribute); return;
    case 13: w.cursorCol = 0; return;
    default: putCharacter(tw, w, cells, ch);
  }
}

// The window with its cells, for the operations that change a virtual screen.
struct Screen {
  WindowRecord* w = nullptr;
  std::uint8_t* cells = nullptr;
  // Both are needed: a window may be open while cellsOf has no cells to give for it.
  explicit operator bool() const { return w && cells; }
};

Screen screenOf(const TextWindows& tw, int16 h) {
  WindowRecord* w = openWindow(tw, h);
  return w ? Screen{w, cellsOf(tw, *w)} : Screen{};
}

bool userBorderType(int16 type) {
  return type >= kFirstUserBorder && type <= kBorderSets;
}

}  // namespace

// --- Colours, frame, shadow, title ---

void WCOLOR(const TextWindows& tw, int16 h, int16 foreground, int16 background) {
  // Foregrounds 16 to 31 set the attribute's top bit, which a background of 8 or more also sets.
  // Foreground 30 on background 1 packs to 0x9E, and so does 14 on 9; WGETCOLOR returns 30 and 1
  // for both.
  if (WindowRecord* w = openWindow(tw, h)) w->textAttribute = packAttribute(foreground, background);
}

void WGETCOLOR(const TextWindows& tw, int16 h, int16& foreground, int16& background) {
  if (WindowRecord* w = openWindow(tw, h))
    unpackAttribute(w->textAttribute, foreground, background);
}

void WBORDER(const TextWindows& tw, int16 h, int16 type, int16 foreground, int16 background) {
  WindowRecord* w = openWindowNotScreen(tw, h);
  // Type 0 is accepted as well as the nine sets; any other value leaves both the type and the
  // colours as they were.
  if (!w || type < 0 || type > kBorderSets) return;
  w->borderType = static_cast<std::uint8_t>(type);
  w->borderAttribute = packAttribute(foreground, background);
}

void WGETBORDER(const TextWindows& tw, int16 h, int16& type, int16& foreground, int16& background) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  type = w->borderType;
  unpackAttribute(w->borderAttribute, foreground, background);
}

void WDEFBORDER(const TextWindows& tw, int16 type, std::string_view characters) {
  // Exactly eight characters are required, in the order given at BorderSet. A window stores only
  // its border type, so a new set applies to every window using that type.
  if (!userBorderType(type) || characters.size() != BorderSet{}.size()) return;
  std::copy(characters.begin(), characters.end(), tw.library.borders[type - 1].begin());
}

void WGETDEFBORDER(const TextWindows& tw, int16 type, std::string& characters) {
  // The caller's string must already be eight long; it is overwritten in place and not resized.
  if (!userBorderType(type) || characters.size() != BorderSet{}.size()) return;
  const BorderSet& set = tw.library.borders[type - 1];
  std::copy(set.begin(), set.end(), characters.begin());
}

void WSHADOW(const TextWindows& tw, int16 h, std::string_view character, int16 foreground,
             int16 background) {
  WindowRecord* w = openWindowNotScreen(tw, h);
  if (!w) return;
  // Only the first character counts; an empty string stores 0.
  w->shadowChar = character.empty() ? 0 : static_cast<std::uint8_t>(character[0]);
  w->shadowAttribute = packAttribute(foreground, background);
}

void WGETSHADOW(const TextWindows& tw, int16 h, std::string& character, int16& foreground,
                int16& background) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  // The string keeps its length, so an empty one receives no character while the colours are still
  // returned.
  if (!character.empty()) character[0] = static_cast<char>(w->shadowChar);
  unpackAttribute(w->shadowAttribute, foreground, background);
}

void WTITLE(const TextWindows& tw, int16 h, std::string_view title, int16 foreground,
            int16 background) {
  WindowRecord* w = openWindowNotScreen(tw, h);
  if (!w) return;
  // Longer titles are cut to kTitleCapacity bytes. A shorter one leaves bytes of the previous
  // title behind it in the array, so titleLength decides what is valid.
  const std::size_t length = std::min<std::size_t>(title.size(), kTitleCapacity);
  std::copy_n(title.begin(), length, w->title.begin());
  w->titleLength = static_cast<std::uint8_t>(length);
  w->titleAttribute = packAttribute(foreground, background);
}

void WGETTITLE(const TextWindows& tw, int16 h, std::string& title, int16& length, int16& foreground,
               int16& background) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  length = w->titleLength;
  // length reports the whole stored title, but only as much as the caller's string holds is
  // copied: a 12-byte title read into 5 bytes gives 5 bytes and length 12. In a longer string the
  // rest stays untouched.
  const std::size_t n = std::min<std::size_t>(w->titleLength, title.size());
  std::copy_n(w->title.begin(), n, title.begin());
  unpackAttribute(w->titleAttribute, foreground, background);
}

// --- Text ---

void WCLS(const TextWindows& tw, int16 h) {
  if (Screen s = screenOf(tw, h)) {
    // The cursor does not move; a caller wanting it at the top left must also call WLOCATE.
    blankCells(tw, s.cells, 0, s.w->virtualRows * s.w->virtualCols, s.w->textAttribute);
  }
}

void WLOCATE(const TextWindows& tw, int16 h, int16 row, int16 col) {
  WindowRecord* w = openWindow(tw, h);
  // Row and column are judged separately. A bad row stops the call, but a bad column still lets
  // the row change: row 5, column 200 on an 80-column screen moves to row 5 in the old column.
  if (!w || !validArgument(row) || row > w->virtualRows) return;
  w->cursorRow = static_cast<std::uint8_t>(row - 1);
  if (validArgument(col) && col <= w->virtualCols)
    w->cursorCol = static_cast<std::uint8_t>(col - 1);
}

void WGETPOS(const TextWindows& tw, int16 h, int16& row, int16& col) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  row = static_cast<int16>(w->cursorRow + 1);
  col = static_cast<int16>(w->cursorCol + 1);
}

void WPRINT(const TextWindows& tw, int16 h, std::string_view text) {
  Screen s = screenOf(tw, h);
  if (!s) return;
  const auto* characters = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t written = putRun(tw, *s.w, s.cells, characters + i, text.size() - i);
    // Nothing written means a control character is next or the cursor is outside the row.
    // printCharacter then takes exactly one character, so the loop advances on every pass.
    if (written == 0) {
      printCharacter(tw, *s.w, s.cells, characters[i++]);
    } else {
      i += written;
    }
  }
}

void WPRINTLN(const TextWindows& tw, int16 h, std::string_view text) {
  Screen s = screenOf(tw, h);
  if (!s) return;
  WPRINT(tw, h, text);
  // This comes on top of any wrap in the text: a text that exactly fills its row has already moved
  // on, so one more row is passed.
  newLine(tw, *s.w, s.cells);
}

void WSCROLL(const TextWindows& tw, int16 h, int16 flag) {
  if (WindowRecord* w = openWindow(tw, h)) w->scroll = flag != 0 ? 1 : 0;
}

void WGETSCROLL(const TextWindows& tw, int16 h, int16& flag) {
  // Any non-zero flag was stored as 1, but true is reported as -1.
  if (WindowRecord* w = openWindow(tw, h)) flag = w->scroll != 0 ? -1 : 0;
}

void WINSCHAR(const TextWindows& tw, int16 h) {
  Screen s = screenOf(tw, h);
  if (!s) return;
  const WindowRecord& w = *s.w;
  std::uint8_t* cell = cellAt(s.cells, w, w.cursorRow, w.cursorCol);
  // Shifts the rest of the row right by one cell, dropping the last one. With the cursor at column
  // 10 of 80 that is 69 cells, 138 bytes; in the last column nothing moves and the cell is only
  // blanked.
  std::memmove(cell + 2, cell, 2 * (w.virtualCols - 1 - w.cursorCol));
  blankCells(tw, s.cells, w.cursorRow * w.virtualCols + w.cursorCol, 1, w.textAttribute);
}

void WDELCHAR(const TextWindows& tw, int16 h) {
  Screen s = screenOf(tw, h);
  if (!s) return;
  const WindowRecord& w = *s.w;
  std::uint8_t* cell = cellAt(s.cells, w, w.cursorRow, w.cursorCol);
  // The mirror of WINSCHAR: the cells right of the cursor close up over it, and the last column
  // becomes free.
  std::memmove(cell, cell + 2, 2 * (w.virtualCols - 1 - w.cursorCol));
  blankCells(tw, s.cells, w.cursorRow * w.virtualCols + w.virtualCols - 1, 1, w.textAttribute);
}

void WINSLINE(const TextWindows& tw, int16 h) {
  Screen s = screenOf(tw, h);
  if (!s) return;
  const WindowRecord& w = *s.w;
  std::uint8_t* row = rowStart(s.cells, w, w.cursorRow);
  // The rows from the cursor down move one lower and the last is lost: with 25 rows and cursorRow
  // 5, 19 rows move. On the last row the count is zero, and only the blanking remains.
  std::memmove(row + 2 * w.virtualCols, row,
               2 * static_cast<std::size_t>(w.virtualCols) * (w.virtualRows - 1 - w.cursorRow));
  blankCells(tw, s.cells, w.cursorRow * w.virtualCols, w.virtualCols, w.textAttribute);
}

void WDELLINE(const TextWindows& tw, int16 h) {
  Screen s = screenOf(tw, h);
  if (!s) return;
  const WindowRecord& w = *s.w;
  std::uint8_t* row = rowStart(s.cells, w, w.cursorRow);
  // The rows below the cursor close up over its row, then the bottom row is blanked. The cursor
  // itself stays.
  std::memmove(row, row + 2 * w.virtualCols,
               2 * static_cast<std::size_t>(w.virtualCols) * (w.virtualRows - 1 - w.cursorRow));
  blankCells(tw, s.cells, (w.virtualRows - 1) * w.virtualCols, w.virtualCols, w.textAttribute);
}

void WCOPY(const TextWindows& tw, int16 source, int16 destination) {
  Screen from = screenOf(tw, source), to = screenOf(tw, destination);
  // The cells are copied as one block, so both virtual screens must have the same rows and
  // columns. Colours, cursor and view of the destination are kept.
  if (!from || !to || from.w->virtualRows != to.w->virtualRows ||
      from.w->virtualCols != to.w->virtualCols) {
    return;
  }
  std::memmove(to.cells, from.cells,
               2 * static_cast<std::size_t>(from.w->virtualRows) * from.w->virtualCols);
}

void WCURSOR(const TextWindows& tw, int16 h, int16 size) {
  if (WindowRecord* w = openWindow(tw, h)) {
    // Only the low byte counts, capped at the library's cursor height: -1 becomes 255 and so the
    // full height, while 256 becomes 0.
    w->cursorSize = std::min(static_cast<std::uint8_t>(size & 0xFF), tw.library.cursorHeight);
  }
}

void WGETCURSOR(const TextWindows& tw, int16 h, int16& size) {
  if (WindowRecord* w = openWindow(tw, h)) size = w->cursorSize;
}

// --- View, size and position ---

void WVIEW(const TextWindows& tw, int16 h, int16 row, int16 col) {
  WindowRecord* w = openWindow(tw, h);
  if (!w || !validArgument(row) || !validArgument(col)) return;
  // The view must stay inside the virtual screen: 50 virtual rows with 20 visible allow rows 1 to
  // 31. As in WLOCATE, a column too far right does not undo the row.
  if (row - 1 > w->virtualRows - w->visibleRows) return;
  w->viewRow = static_cast<std::uint8_t>(row - 1);
  if (col - 1 <= w->virtualCols - w->visibleCols) w->viewCol = static_cast<std::uint8_t>(col - 1);
}

void WGETVIEW(const TextWindows& tw, int16 h, int16& row, int16& col) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  row = static_cast<int16>(w->viewRow + 1);
  col = static_cast<int16>(w->viewCol + 1);
}

void WSIZE(const TextWindows& tw, int16 h, int16 rows, int16 cols) {
  WindowRecord* w = openWindowNotScreen(tw, h);
  if (!w || !validArgument(rows) || !validArgument(cols)) return;
  // The visible part can be at most as large as the virtual screen, which keeps its size and
  // contents here.
  if (rows > w->virtualRows || cols > w->virtualCols) return;
  w->visibleRows = static_cast<std::uint8_t>(rows);
  w->visibleCols = static_cast<std::uint8_t>(cols);
}

void WGETSIZE(const TextWindows& tw, int16 h, int16& rows, int16& cols) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  rows = w->visibleRows;
  cols = w->visibleCols;
}

void WGETVSIZE(const TextWindows& tw, int16 h, int16& rows, int16& cols) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  rows = w->virtualRows;
  cols = w->virtualCols;
}

void WMOVE(const TextWindows& tw, int16 h, int16 row, int16 col) {
  WindowRecord* w = openWindowNotScreen(tw, h);
  if (!w || !validArgument(row) || !validArgument(col)) return;
  // The 1-based position is compared with the space left over: 30 visible columns on an 80-column
  // screen allow col up to 50, stored as 49. A window as wide or as high as the screen therefore
  // cannot be moved.
  if (col > screenCols(tw) - w->visibleCols || row > screenRows(tw) - w->visibleRows) return;
  w->originRow = static_cast<std::uint8_t>(row - 1);
  w->originCol = static_cast<std::uint8_t>(col - 1);
}

void WGETORIGIN(const TextWindows& tw, int16 h, int16& row, int16& col) {
  WindowRecord* w = openWindow(tw, h);
  if (!w) return;
  row = static_cast<int16>(w->originRow + 1);
  col = static_cast<int16>(w->originCol + 1);
}
