// Composing the shown windows into the composition buffer, the copy to text memory (at once or
// retrace by retrace), the hardware cursor, the monochrome translation and the cursor height.
#include <algorithm>
#include <cstring>

#include "windows/windows_internal.h"

using namespace windows_detail;

namespace {

// The composition buffer, screen rows × screen columns cells. Every write is clipped to it, so
// no window, frame, shadow or title reaches beyond it whatever the table holds.
struct Canvas {
  std::uint8_t* cells;
  int rows, cols;

  std::uint8_t* at(int row, int col) const {
    if (row < 0 || col < 0 || row >= rows || col >= cols) return nullptr;
    return cells + 2 * (row * cols + col);
  }
  void put(int row, int col, std::uint8_t character, std::uint8_t attribute) const {
    if (std::uint8_t* cell = at(row, col)) {
      cell[0] = character;
      cell[1] = attribute;
    }
  }
  void paint(int row, int col, std::uint8_t attribute) const {
    if (std::uint8_t* cell = at(row, col)) cell[1] = attribute;
  }
};

void composeVisiblePart(const Canvas& screen, const WindowRecord& w) {
  const std::uint8_t* cells = cellsOf(w);
  if (!cells || w.originCol >= screen.cols || w.viewCol >= w.virtualCols) return;
  const int width =
      std::min({int{w.visibleCols}, w.virtualCols - w.viewCol, screen.cols - w.originCol});
  for (int i = 0; i < w.visibleRows; ++i) {
    const int virtualRow = w.viewRow + i, screenRow = w.originRow + i;
    if (virtualRow >= w.virtualRows || screenRow >= screen.rows) return;
    std::memcpy(screen.at(screenRow, w.originCol),
                cells + 2 * (virtualRow * w.virtualCols + w.viewCol), 2 * width);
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
  for (int j = 0; j < w.visibleCols; ++j) screen.put(row, w.originCol + j, middle, attribute);
  screen.put(row, w.originCol + w.visibleCols, right, attribute);
}

void composeFrame(const Canvas& screen, const WindowRecord& w) {
  const BorderSet& b = lib().borders[w.borderType - 1];
  const std::uint8_t attribute = translateAttribute(w.borderAttribute);
  const int top = w.originRow - 1, bottom = w.originRow + w.visibleRows;
  frameRow(screen, w, top, b[0], b[1], b[2], attribute);
  for (int row = w.originRow; row < bottom; ++row) {
    screen.put(row, w.originCol - 1, b[3], attribute);
    screen.put(row, w.originCol + w.visibleCols, b[4], attribute);
  }
  frameRow(screen, w, bottom, b[5], b[6], b[7], attribute);
}

void shadowCell(const Canvas& screen, const WindowRecord& w, int row, int col,
                std::uint8_t attribute) {
  if (w.shadowChar == kAttributeOnlyShadow) {
    screen.paint(row, col, attribute);
  } else {
    screen.put(row, col, w.shadowChar, attribute);
  }
}

// The frame's outline one row down and one column right, less the frame itself.
void composeShadow(const Canvas& screen, const WindowRecord& w) {
  const std::uint8_t attribute = translateAttribute(w.shadowAttribute);
  const int rightCol = w.originCol + w.visibleCols + 1;
  const int bottomRow = w.originRow + w.visibleRows + 1;
  for (int row = w.originRow; row < bottomRow; ++row)
    shadowCell(screen, w, row, rightCol, attribute);
  for (int col = w.originCol; col <= rightCol; ++col)
    shadowCell(screen, w, bottomRow, col, attribute);
}

void composeTitle(const Canvas& screen, const WindowRecord& w) {
  if (w.titleLength == 0 || w.originRow < 1 || w.visibleCols < 3) return;
  const std::uint8_t attribute = translateAttribute(w.titleAttribute);
  const int length = std::min(int{w.titleLength}, w.visibleCols - 2);
  for (int i = 0; i < length; ++i) {
    screen.put(w.originRow - 1, w.originCol + 1 + i, w.title[i], attribute);
  }
}

void composeWindow(const Canvas& screen, const WindowRecord& w) {
  composeVisiblePart(screen, w);
  if (w.borderType != 0 && frameFits(screen, w)) {
    if (w.originRow == 0) return;
    composeFrame(screen, w);
    if (w.shadowChar != 0 && shadowFits(screen, w)) composeShadow(screen, w);
  }
  composeTitle(screen, w);
}

// Composes every shown window bottom to top; the last one composed owns the cursor.
const WindowRecord& composeAll(const Canvas& screen) {
  const WindowRecord* last = &lib().windows[0];
  for (const std::uint8_t h : lib().stacking) {
    const WindowRecord* w = openWindow(h);
    if (!w) break;
    if (w->hidden != 0) continue;
    composeWindow(screen, *w);
    last = w;
  }
  return *last;
}

// A status port that never toggles must not hang the copy: far more polls than one scan line
// or one vertical retrace take.
constexpr int kMaxRetracePolls = 2000;

void copyToDisplay(const std::uint8_t* buffer, int bytes) {
  std::uint8_t* video = pc().textMemory.data();
  bytes = std::min(bytes, kTextBytes);
  const std::uint16_t port = lib().crtStatusPort;
  if (lib().snow == 0) {
    std::memcpy(video, buffer, bytes);
  } else if (clockIsVirtual()) {
    // Nothing is shown before the copy is done: the cells at once, then the wait that the
    // cell-by-cell copy below would make.
    std::memcpy(video, buffer, bytes);
    waitForRetraceStarts(port, (bytes + 1) / 2, kMaxRetracePolls);
  } else {
    // One cell per horizontal retrace, so the display never snows.
    for (int i = 0; i < bytes; i += 2) {
      waitForRetraceStarts(port, 1, kMaxRetracePolls);
      video[i] = buffer[i];
      video[i + 1] = buffer[i + 1];
    }
  }
  displayUpdated();
}

void hideCursor() {
  biosSetCursorShape(0x20, 0x00);
}

void placeCursor(const WindowRecord& w) {
  const int r = w.cursorRow - w.viewRow, c = w.cursorCol - w.viewCol;
  if (w.cursorSize == 0 || r < 0 || r >= w.visibleRows || c < 0 || c >= w.visibleCols) {
    hideCursor();
    return;
  }
  const int row = w.originRow + r, col = w.originCol + c;
  if (row >= std::min(screenRows(), kTextRows) || col >= std::min(screenCols(), kTextCols)) {
    hideCursor();  // off the display
    return;
  }
  const int height = lib().cursorHeight;
  biosSetCursorPosition(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col));
  biosSetCursorShape(static_cast<std::uint8_t>(std::max(0, height - w.cursorSize)),
                     static_cast<std::uint8_t>(height - 1));
}

}  // namespace

namespace windows_detail {

std::uint8_t translateAttribute(std::uint8_t attribute) {
  if (lib().colourMode != 0) return attribute;
  const auto& level = lib().brightness;
  const std::uint8_t kept = attribute & 0x88;
  const int background = level[(attribute >> 4) & 7];
  const int foreground = level[attribute & 7] | (attribute & 0x08);
  if (background < foreground) return 0x07 | kept;
  if (background > foreground) return 0x70 | kept;
  return 0;
}

void blankCells(std::uint8_t* cells, int first, int count, std::uint8_t attribute) {
  const std::uint8_t translated = translateAttribute(attribute);
  for (int i = first; i < first + count; ++i) {
    cells[2 * i] = kBlank;
    cells[2 * i + 1] = translated;
  }
}

std::uint8_t workOutCursorHeight() {
  const BiosData& bios = pc().bios;
  if (biosEgaInformation().bl == 0x10) {  // no EGA or VGA BIOS answered
    const bool monochrome = (bios.crtcPort & 0xFF) == 0xB4;
    const bool tallCells = bios.modelByte == 0x9A || bios.modelByte == 0x2D;
    return monochrome || tallCells ? 14 : 8;
  }
  // Bit 0 of the EGA/VGA control byte: the BIOS does not scale 8-line cursor shapes.
  return (bios.egaControl & 1) != 0 ? bios.charHeight : 8;
}

}  // namespace windows_detail

void WUPDATE() {
  if (lib().open[0] != 1) return;
  std::uint8_t* buffer = dosBlock(lib().compositionBuffer);
  if (!buffer) return;
  const Canvas screen{buffer, screenRows(), screenCols()};
  const WindowRecord& cursorOwner = composeAll(screen);
  copyToDisplay(buffer, 2 * screen.rows * screen.cols);
  placeCursor(cursorOwner);
}

void WSNOW(int16 flag) {
  lib().snow = flag != 0 ? 1 : 0;
}

void WMONO(int16 flag) {
  lib().colourMode = flag != 0 ? 0 : 1;
}
