// Composing the shown windows into the composition buffer, the copy to text memory (at once or
// retrace by retrace), the hardware cursor, the monochrome translation and the cursor height.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/blocks.h"
#include "windows/windows_internal.h"

using namespace windows_detail;

namespace {

// The composition buffer, screen rows × screen columns cells. Every write is clipped to it, so
// no window, frame, shadow or title reaches beyond it whatever the table holds. Writes go by
// runs of cells along a row, clipped once per run.
struct Canvas {
  std::uint8_t* cells;
  int rows, cols;

  std::uint8_t* at(int row, int col) const { return cells + 2 * (row * cols + col); }

  // The part of columns [first, last] of `row` that lies on the canvas, or false.
  bool clip(int row, int& first, int& last) const {
    if (row < 0 || row >= rows) return false;
    first = std::max(first, 0);
    last = std::min(last, cols - 1);
    return first <= last;
  }
  // Columns [first, last] of `row` become `character` in `attribute`.
  void fill(int row, int first, int last, std::uint8_t character, std::uint8_t attribute) const {
    if (clip(row, first, last)) fillCells(at(row, first), last - first + 1, character, attribute);
  }
  // Columns [first, last] of `row` keep their characters and take `attribute`.
  void paint(int row, int first, int last, std::uint8_t attribute) const {
    if (clip(row, first, last)) paintCells(at(row, first), last - first + 1, attribute);
  }
  void put(int row, int col, std::uint8_t character, std::uint8_t attribute) const {
    if (row < 0 || row >= rows || col < 0 || col >= cols) return;
    std::uint8_t* cell = at(row, col);
    cell[0] = character;
    cell[1] = attribute;
  }
  // Rows [first, last] of column `col` become `character` in `attribute`; with `character`
  // nullopt they keep their characters.
  void column(int col, int first, int last, std::optional<std::uint8_t> character,
              std::uint8_t attribute) const {
    if (col < 0 || col >= cols) return;
    first = std::max(first, 0);
    last = std::min(last, rows - 1);
    std::uint8_t* cell = at(first, col);
    for (int row = first; row <= last; ++row, cell += 2 * cols) {
      if (character) cell[0] = *character;
      cell[1] = attribute;
    }
  }
  // The first `count` characters of `text` from `col` of `row` on, in `attribute`.
  void write(int row, int col, const std::uint8_t* text, int count, std::uint8_t attribute) const {
    int first = col, last = col + count - 1;
    if (!clip(row, first, last)) return;
    putCells(at(row, first), text + (first - col), last - first + 1, attribute);
  }
};

// How much of the visible part the composition copies: the rows and columns that lie both in
// the virtual screen and on the screen; none without a virtual screen.
struct CopiedPart {
  const std::uint8_t* cells = nullptr;
  int rows = 0, cols = 0;
};

CopiedPart copiedPart(const TextWindows& tw, const Canvas& screen, const WindowRecord& w) {
  const std::uint8_t* cells = cellsOf(tw, w);
  if (!cells || w.originCol >= screen.cols || w.viewCol >= w.virtualCols) return {};
  // Pairwise, not from a list: a list is an array on the stack, which the sanitizer guards.
  const int cols =
      std::min(std::min(int{w.visibleCols}, w.virtualCols - w.viewCol), screen.cols - w.originCol);
  const int rows =
      std::min(std::min(int{w.visibleRows}, w.virtualRows - w.viewRow), screen.rows - w.originRow);
  if (rows <= 0 || cols <= 0) return {};
  return {cells, rows, cols};
}

void composeVisiblePart(const Canvas& screen, const WindowRecord& w, const CopiedPart& part) {
  const auto [cells, rows, cols] = part;
  if (rows == 0) return;
  if (cols == w.virtualCols && cols == screen.cols) {  // whole rows on both sides: one block
    copyCells(screen.at(w.originRow, 0), cells + 2 * w.viewRow * cols, 2 * rows * cols);
    return;
  }
  for (int i = 0; i < rows; ++i) {
    copyCells(screen.at(w.originRow + i, w.originCol),
              cells + 2 * ((w.viewRow + i) * w.virtualCols + w.viewCol), 2 * cols);
  }
}

bool frameFits(const Canvas& screen, const WindowRecord& w) {
  return screen.cols - w.visibleCols >= 2 && w.originCol >= 1 && screen.rows - w.visibleRows >= 2;
}

bool shadowFits(const Canvas& screen, const WindowRecord& w) {
  return screen.cols - w.visibleCols >= 3 && screen.rows - w.visibleRows >= 3;
}

// One row of the frame: `left`, then `middle` visible-columns times, then `right`.
void frameRow(const Canvas& screen, const WindowRecord& w, int row, std::uint8_t left,
              std::uint8_t middle, std::uint8_t right, std::uint8_t attribute) {
  screen.put(row, w.originCol - 1, left, attribute);
  screen.fill(row, w.originCol, w.originCol + w.visibleCols - 1, middle, attribute);
  screen.put(row, w.originCol + w.visibleCols, right, attribute);
}

void composeFrame(const TextWindows& tw, const Canvas& screen, const WindowRecord& w) {
  const BorderSet& b = tw.library.borders[w.borderType - 1];
  const std::uint8_t attribute = translateAttribute(tw, w.borderAttribute);
  const int top = w.originRow - 1, bottom = w.originRow + w.visibleRows;
  frameRow(screen, w, top, b[0], b[1], b[2], attribute);
  screen.column(w.originCol - 1, w.originRow, bottom - 1, b[3], attribute);
  screen.column(w.originCol + w.visibleCols, w.originRow, bottom - 1, b[4], attribute);
  frameRow(screen, w, bottom, b[5], b[6], b[7], attribute);
}

// Columns [first, last] of `row` in the shadow: its character, or only its attribute.
void shadowRun(const Canvas& screen, const WindowRecord& w, int row, int first, int last,
               std::uint8_t attribute) {
  if (w.shadowChar == kAttributeOnlyShadow) {
    screen.paint(row, first, last, attribute);
  } else {
    screen.fill(row, first, last, w.shadowChar, attribute);
  }
}

// The frame's outline one row down and one column right, less the frame itself.
void composeShadow(const TextWindows& tw, const Canvas& screen, const WindowRecord& w) {
  const std::uint8_t attribute = translateAttribute(tw, w.shadowAttribute);
  const int rightCol = w.originCol + w.visibleCols + 1;
  const int bottomRow = w.originRow + w.visibleRows + 1;
  screen.column(rightCol, w.originRow, bottomRow - 1,
                w.shadowChar == kAttributeOnlyShadow ? std::nullopt
                                                     : std::optional<std::uint8_t>(w.shadowChar),
                attribute);
  shadowRun(screen, w, bottomRow, w.originCol, rightCol, attribute);
}

void composeTitle(const TextWindows& tw, const Canvas& screen, const WindowRecord& w) {
  if (w.titleLength == 0 || w.originRow < 1 || w.visibleCols < 3) return;
  const std::uint8_t attribute = translateAttribute(tw, w.titleAttribute);
  const int length = std::min(int{w.titleLength}, w.visibleCols - 2);
  screen.write(w.originRow - 1, w.originCol + 1, w.title.data(), length, attribute);
}

bool framed(const Canvas& screen, const WindowRecord& w) {
  return w.borderType != 0 && frameFits(screen, w);
}

// Whether the window's visible part is copied whole and its frame lies on the screen.
bool wholeOnScreen(const Canvas& screen, const WindowRecord& w, const CopiedPart& part) {
  return part.rows == w.visibleRows && part.cols == w.visibleCols && w.originRow >= 1 &&
         w.originCol >= 1 && w.originRow + w.visibleRows < screen.rows &&
         w.originCol + w.visibleCols < screen.cols;
}

// One store for both bytes of the cell.
void setCell(std::uint8_t* cell, std::uint8_t character, std::uint8_t attribute) {
  const std::array<std::uint8_t, 2> pair{character, attribute};
  std::memcpy(cell, pair.data(), pair.size());
}

// The visible part and the frame of a framed window that lies on the screen whole (the usual
// case), with nothing to clip: each row of the frame's sides is written with the row of cells
// between them, in one pass. The sides and the visible part share no cell, so the order in
// which they are written does not matter.
void composeFramedWhole(const TextWindows& tw, const Canvas& screen, const WindowRecord& w,
                        const CopiedPart& part) {
  const BorderSet& b = tw.library.borders[w.borderType - 1];
  const std::uint8_t attribute = translateAttribute(tw, w.borderAttribute);
  const int width = w.visibleCols, stride = 2 * screen.cols;
  const auto edge = [&](std::uint8_t* cell, std::uint8_t left, std::uint8_t middle,
                        std::uint8_t right) {
    setCell(cell, left, attribute);
    fillCells(cell + 2, width, middle, attribute);
    setCell(cell + 2 * (width + 1), right, attribute);
  };
  std::uint8_t* row = screen.at(w.originRow - 1, w.originCol - 1);
  edge(row, b[0], b[1], b[2]);
  const std::uint8_t* from = part.cells + 2 * (w.viewRow * w.virtualCols + w.viewCol);
  for (int i = 0; i < w.visibleRows; ++i, from += 2 * w.virtualCols) {
    row += stride;
    setCell(row, b[3], attribute);
    copyCells(row + 2, from, 2 * static_cast<std::size_t>(width));
    setCell(row + 2 * (width + 1), b[4], attribute);
  }
  edge(row + stride, b[5], b[6], b[7]);
}

void composeWindow(const TextWindows& tw, const Canvas& screen, const WindowRecord& w,
                   const CopiedPart& part) {
  if (framed(screen, w) && wholeOnScreen(screen, w, part)) {
    composeFramedWhole(tw, screen, w, part);
    if (w.shadowChar != 0 && shadowFits(screen, w)) composeShadow(tw, screen, w);
    composeTitle(tw, screen, w);
    return;
  }
  composeVisiblePart(screen, w, part);
  if (framed(screen, w)) {
    if (w.originRow == 0) return;
    composeFrame(tw, screen, w);
    if (w.shadowChar != 0 && shadowFits(screen, w)) composeShadow(tw, screen, w);
  }
  composeTitle(tw, screen, w);
}

// Rows top–bottom and columns left–right, both inclusive; empty when top > bottom.
struct Rect {
  int top = 0, left = 0, bottom = -1, right = -1;

  bool empty() const { return top > bottom || left > right; }
  bool contains(const Rect& r) const {
    return top <= r.top && left <= r.left && bottom >= r.bottom && right >= r.right;
  }
};

// Every cell a window's composition can write, on the screen: the visible part with a ring
// round it for the frame and title, and one more row and column for the shadow.
Rect reach(const Canvas& screen, const WindowRecord& w) {
  return {std::max(w.originRow - 1, 0), std::max(w.originCol - 1, 0),
          std::min(w.originRow + w.visibleRows + 1, screen.rows - 1),
          std::min(w.originCol + w.visibleCols + 1, screen.cols - 1)};
}

// Cells whose character and attribute a window's composition sets whatever lay there before:
// the copied part, and the frame round it when the whole visible part is copied.
Rect coverage(const Canvas& screen, const WindowRecord& w, const CopiedPart& part) {
  const auto [cells, rows, cols] = part;
  if (rows == 0) return {};
  const Rect copied{w.originRow, w.originCol, w.originRow + rows - 1, w.originCol + cols - 1};
  if (!framed(screen, w) || w.originRow == 0 || rows != w.visibleRows || cols != w.visibleCols)
    return copied;
  return {copied.top - 1, copied.left - 1, copied.bottom + 1, copied.right + 1};
}

// A shown window that the composition writes, with the part of its virtual screen it copies.
struct Layer {
  const WindowRecord* window;
  CopiedPart part;
};

// The shown windows bottom to top: those of the stacking up to the first handle that is not
// open, less the hidden ones.
struct ShownWindows {
  std::array<const WindowRecord*, kWindowHandles> windows;  // only the first `count` are set
  int count = 0;
};

ShownWindows shownWindows(const WindowLibrary& l) {
  ShownWindows shown;
  for (const std::uint8_t h : l.stacking) {
    if (h >= kWindowHandles || l.open[h] != 1) break;
    if (l.windows[h].hidden == 0) shown.windows[shown.count++] = &l.windows[h];
  }
  return shown;
}

// Composes the first `count` shown windows bottom to top. A window that one shown above it
// covers whole would be overwritten entirely, so it is left out. The windows are first walked
// top to bottom, gathering what each kept one covers, so that a window left out costs no
// look-up of its virtual screen; its own cover is not needed, since it lies inside the one that
// leaves it out. True when they set every cell of the screen, whatever lay there before.
bool composeLayers(const TextWindows& tw, const Canvas& screen, const ShownWindows& shown,
                   int count) {
  std::array<Layer, kWindowHandles> kept;  // top to bottom
  std::array<Rect, kWindowHandles> covered;
  int keptCount = 0, coveredCount = 0;
  for (int i = count - 1; i >= 0; --i) {
    const WindowRecord& w = *shown.windows[i];
    const Rect written = reach(screen, w);
    if (std::any_of(covered.begin(), covered.begin() + coveredCount,
                    [&](const Rect& above) { return above.contains(written); })) {
      continue;
    }
    const CopiedPart part = copiedPart(tw, screen, w);
    covered[coveredCount] = coverage(screen, w, part);
    if (!covered[coveredCount].empty()) ++coveredCount;
    kept[keptCount++] = {&w, part};
  }
  for (int i = keptCount - 1; i >= 0; --i) composeWindow(tw, screen, *kept[i].window, kept[i].part);
  const Rect whole{0, 0, screen.rows - 1, screen.cols - 1};
  return std::any_of(covered.begin(), covered.begin() + coveredCount,
                     [&](const Rect& c) { return c.contains(whole); });
}

// Composes every shown window; the last one shown owns the cursor.
const WindowRecord& composeAll(const TextWindows& tw, const Canvas& screen,
                               const WindowLibrary& l) {
  const ShownWindows shown = shownWindows(l);
  if (shown.count == 0) return l.windows[0];
  composeLayers(tw, screen, shown, shown.count);
  return *shown.windows[shown.count - 1];
}

// The composition buffer of a started library, or none (WUPDATE then does nothing).
std::optional<Canvas> compositionCanvas(const TextWindows& tw) {
  if (tw.library.open[0] != 1) return std::nullopt;
  std::uint8_t* buffer = dosBlock(tw.pc, tw.library.compositionBuffer);
  if (!buffer) return std::nullopt;
  return Canvas{buffer, screenRows(tw), screenCols(tw)};
}

// A status port that never toggles must not hang the copy: far more polls than one scan line
// or one vertical retrace take.
constexpr int kMaxRetracePolls = 2000;

// The windows as the display now shows them, for the hosts that tell the screen in words.
void publishWindows(const TextWindows& tw) {
  std::vector<ShownTextWindow>& out = tw.pc.shownWindows;
  out.clear();
  const ShownWindows shown = shownWindows(tw.library);
  const int rows = screenRows(tw), cols = screenCols(tw);
  for (int i = 0; i < shown.count; ++i) {
    const WindowRecord& w = *shown.windows[i];
    const ShownTextWindow cells{std::max(w.originRow - 1, 0), std::max(w.originCol - 1, 0),
                                std::min(w.originRow + w.visibleRows, rows - 1),
                                std::min(w.originCol + w.visibleCols, cols - 1)};
    if (cells.top <= cells.bottom && cells.left <= cells.right) out.push_back(cells);
  }
}

void copyToDisplay(const TextWindows& tw, const std::uint8_t* buffer, int bytes) {
  publishWindows(tw);
  std::uint8_t* video = tw.pc.textMemory.data();
  bytes = std::min(bytes, kTextBytes);
  const std::uint16_t port = tw.library.crtStatusPort;
  if (tw.library.snow == 0) {
    std::memcpy(video, buffer, bytes);
  } else if (clockIsVirtual(tw.pc)) {
    // Nothing is shown before the copy is done: the cells at once, then the wait that the
    // cell-by-cell copy below would make.
    std::memcpy(video, buffer, bytes);
    waitForRetraceStarts(tw.pc, port, (bytes + 1) / 2, kMaxRetracePolls);
  } else {
    // One cell per horizontal retrace, so the display never snows.
    for (int i = 0; i < bytes; i += 2) {
      waitForRetraceStarts(tw.pc, port, 1, kMaxRetracePolls);
      video[i] = buffer[i];
      video[i + 1] = buffer[i + 1];
    }
  }
  displayUpdated(tw.pc);
}

void hideCursor(const TextWindows& tw) {
  biosSetCursorShape(tw.pc, 0x20, 0x00);
}

void placeCursor(const TextWindows& tw, const WindowRecord& w) {
  const int r = w.cursorRow - w.viewRow, c = w.cursorCol - w.viewCol;
  if (w.cursorSize == 0 || r < 0 || r >= w.visibleRows || c < 0 || c >= w.visibleCols) {
    hideCursor(tw);
    return;
  }
  const int row = w.originRow + r, col = w.originCol + c;
  if (row >= std::min(screenRows(tw), kTextRows) || col >= std::min(screenCols(tw), kTextCols)) {
    hideCursor(tw);  // off the display
    return;
  }
  const int height = tw.library.cursorHeight;
  biosSetCursorPosition(tw.pc, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col));
  biosSetCursorShape(tw.pc, static_cast<std::uint8_t>(std::max(0, height - w.cursorSize)),
                     static_cast<std::uint8_t>(height - 1));
}

}  // namespace

namespace windows_detail {

ComposedBelow::ComposedBelow(ComposedCellsStore& store, std::size_t bytes) : store_(&store) {
  std::vector<std::vector<std::uint8_t>>& spare = store.spare;
  if (!spare.empty()) {
    cells_ = std::move(spare.back());
    spare.pop_back();
  }
  cells_.resize(bytes);
}

ComposedBelow::~ComposedBelow() {
  giveBack();
}

ComposedBelow::ComposedBelow(ComposedBelow&& other) noexcept
    : cells_(std::move(other.cells_)), store_(std::exchange(other.store_, nullptr)) {}

ComposedBelow& ComposedBelow::operator=(ComposedBelow&& other) noexcept {
  if (this != &other) {
    giveBack();
    cells_ = std::move(other.cells_);
    store_ = std::exchange(other.store_, nullptr);
  }
  return *this;
}

void ComposedBelow::giveBack() {
  if (!store_) return;
  std::vector<std::vector<std::uint8_t>>& spare = std::exchange(store_, nullptr)->spare;
  // Room is made once for the few that are ever out at once; beyond it they go to the heap.
  constexpr std::size_t kRoom = 4;
  if (spare.capacity() < kRoom) spare.reserve(kRoom);
  if (spare.size() < kRoom) spare.push_back(std::move(cells_));
  cells_ = {};
}

ComposedBelow composeBelowTop(const TextWindows& tw, int h) {
  const std::optional<Canvas> screen = compositionCanvas(tw);
  if (!screen || h < 0 || h >= kWindowHandles) return {};
  const ShownWindows shown = shownWindows(tw.library);
  if (shown.count < 2 || shown.windows[shown.count - 1] != &tw.library.windows[h]) return {};
  ComposedBelow below(tw.library.composedCells,
                      2 * static_cast<std::size_t>(screen->rows * screen->cols));
  if (!composeLayers(tw, Canvas{below.data(), screen->rows, screen->cols}, shown,
                     shown.count - 1)) {
    return {};
  }
  return below;
}

void updateOver(const TextWindows& tw, const ComposedBelow& below, int h) {
  if (!below) {
    WUPDATE(tw);
    return;
  }
  const std::optional<Canvas> screen = compositionCanvas(tw);
  if (!screen) return;
  const std::size_t bytes = 2 * static_cast<std::size_t>(screen->rows * screen->cols);
  if (below.size() != bytes) {
    throw std::logic_error("the windows below were composed for another screen");
  }
  std::memcpy(screen->cells, below.data(), bytes);
  const WindowRecord& top = tw.library.windows[h];
  composeWindow(tw, *screen, top, copiedPart(tw, *screen, top));
  copyToDisplay(tw, screen->cells, static_cast<int>(bytes));
  placeCursor(tw, top);
}

std::uint8_t translateAttribute(const TextWindows& tw, std::uint8_t attribute) {
  if (tw.library.colourMode != 0) return attribute;
  const auto& level = tw.library.brightness;
  const std::uint8_t kept = attribute & 0x88;
  const int background = level[(attribute >> 4) & 7];
  const int foreground = level[attribute & 7] | (attribute & 0x08);
  if (background < foreground) return 0x07 | kept;
  if (background > foreground) return 0x70 | kept;
  return 0;
}

void blankCells(const TextWindows& tw, std::uint8_t* cells, int first, int count,
                std::uint8_t attribute) {
  fillCells(cells + 2 * first, count, kBlank, translateAttribute(tw, attribute));
}

std::uint8_t workOutCursorHeight(const TextWindows& tw) {
  const BiosData& bios = tw.pc.bios;
  if (biosEgaInformation(tw.pc).bl == 0x10) {  // no EGA or VGA BIOS answered
    const bool monochrome = (bios.crtcPort & 0xFF) == 0xB4;
    const bool tallCells = bios.modelByte == 0x9A || bios.modelByte == 0x2D;
    return monochrome || tallCells ? 14 : 8;
  }
  // Bit 0 of the EGA/VGA control byte: the BIOS does not scale 8-line cursor shapes.
  return (bios.egaControl & 1) != 0 ? bios.charHeight : 8;
}

}  // namespace windows_detail

void WUPDATE(const TextWindows& tw) {
  const std::optional<Canvas> screen = compositionCanvas(tw);
  if (!screen) return;
  const WindowRecord& cursorOwner = composeAll(tw, *screen, tw.library);
  copyToDisplay(tw, screen->cells, 2 * screen->rows * screen->cols);
  placeCursor(tw, cursorOwner);
}

void WSNOW(const TextWindows& tw, int16 flag) {
  tw.library.snow = flag != 0 ? 1 : 0;
}

void WMONO(const TextWindows& tw, int16 flag) {
  tw.library.colourMode = flag != 0 ? 0 : 1;
}
