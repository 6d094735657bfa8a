// The window table: start and shutdown, opening, closing, stacking and hiding, and the DOS
// blocks of the virtual screens and the composition buffer.
#include "windows/windows_internal.h"

using namespace windows_detail;

namespace {

// The 16 bytes that WMEMSIZE adds bring this to 65520, the largest size that fitsInSegment
// accepts.
constexpr std::int32_t kLargestScreenBytes = 65504;

// A block of n bytes rounded up to whole paragraphs must stay within one 64 KB segment.
bool fitsInSegment(std::int32_t bytes) {
  return bytes + 15 <= 65535;
}
// 25 by 80 cells take 4000 bytes, exactly 250 paragraphs; 4001 bytes would take 251. Callers check
// fitsInSegment first, which keeps the result at 4095 or less.
std::uint16_t paragraphsFor(std::int32_t bytes) {
  return static_cast<std::uint16_t>((bytes + 15) / 16);
}

// The record must already hold its block and virtual size, since both decide what is blanked.
void clearVirtualScreen(const TextWindows& tw, const WindowRecord& w) {
  if (std::uint8_t* cells = cellsOf(tw, w)) {
    blankCells(tw, cells, 0, w.virtualRows * w.virtualCols, kDefaultAttribute);
  }
}

// The list is packed from the bottom window upwards, so the first free entry is also the place
// just above the top window. Returns -1 when the list is full.
int firstFreeStackEntry(const TextWindows& tw, int from) {
  for (int i = from; i < kWindowHandles; ++i) {
    if (tw.library.stacking[i] == kEndOfStack) return i;
  }
  return -1;
}

// Handle 0 belongs to the screen, so the search starts at 1.
int lowestClosedHandle(const TextWindows& tw) {
  for (int h = 1; h < kWindowHandles; ++h) {
    if (tw.library.open[h] == 0) return h;
  }
  return -1;
}

// Closes the gap so that the others keep their order: 0, 3, 5, 2 without 3 becomes 0, 5, 2. Entry
// 0, the screen, is never searched, and a handle not in the list changes nothing.
void removeFromStack(const TextWindows& tw, int h) {
  HandleList& list = tw.library.stacking;
  for (int i = 1; i < kWindowHandles; ++i) {
    if (list[i] != h) continue;
    for (int j = i; j + 1 < kWindowHandles; ++j) list[j] = list[j + 1];
    list[kWindowHandles - 1] = kEndOfStack;
    return;
  }
}

// Closes every window in the stacking list (the screen too) and frees all blocks.
void releaseAll(const TextWindows& tw) {
  WindowLibrary& l = tw.library;
  for (int i = 0; i < kWindowHandles && l.stacking[i] != kEndOfStack; ++i) {
    // The handle has to be read before its entry is overwritten, because it also finds the block
    // to free.
    const int h = l.stacking[i];
    l.open[h] = 0;
    l.stacking[i] = kEndOfStack;
    dosFree(tw.pc, l.windows[h].virtualScreen);
  }
  dosFree(tw.pc, l.compositionBuffer);
  l.compositionBuffer = 0;
}

// Sizes, origin, scroll and the block are left to the caller; WINIT and WOPEN choose different
// scroll values.
void setWindowDefaults(WindowRecord& w) {
  w.cursorRow = w.cursorCol = 0;
  w.cursorSize = 0;
  w.viewRow = w.viewCol = 0;
  w.textAttribute = kDefaultAttribute;
  w.titleLength = 0;
  w.shadowChar = 0;
  w.hidden = 0;
}

// Visible extent and origin along one axis from the 1-based first and last screen cell.
bool setExtent(int first, int last, std::uint8_t& visible, std::uint8_t& origin) {
  // Both ends count: cells 5 to 10 give 6 visible cells and a 0-based origin of 4. The outputs are
  // written only when the range is accepted.
  if (!validArgument(first) || !validArgument(last) || last < first) return false;
  visible = static_cast<std::uint8_t>(last - first + 1);
  origin = static_cast<std::uint8_t>(first - 1);
  return true;
}

}  // namespace

void WMEMSIZE(int16 rows, int16 cols, std::int32_t& bytes, int16& status) {
  if (!validArgument(rows) || !validArgument(cols)) {
    status = -1;
    return;
  }
  // Each cell takes two bytes.
  const std::int32_t screenBytes = 2 * rows * cols;
  if (screenBytes > kLargestScreenBytes) {
    status = -1;
    return;
  }
  // The extra 16 bytes more than cover the rounding up to whole paragraphs. On failure the
  // caller's value stays as it was.
  bytes = screenBytes + 16;
  status = 0;
}

// Status is 0 on success, 1 for a bad size, 2 when DOS has no memory and 3 when the screen exceeds
// a segment. A running library is released before these checks, so a failed restart leaves it
// stopped.
void WINIT(const TextWindows& tw, int16 rows, int16 cols, int16& status) {
  // A second start gives back what the first one took, so no block outlives its record.
  if (tw.library.open[0] == 1) releaseAll(tw);
  if (!validArgument(rows) || !validArgument(cols)) {
    status = 1;
    return;
  }
  WindowRecord& screen = tw.library.windows[0];
  screen.virtualRows = screen.visibleRows = static_cast<std::uint8_t>(rows);
  screen.virtualCols = screen.visibleCols = static_cast<std::uint8_t>(cols);
  const std::int32_t bytes = 2 * rows * cols;
  if (!fitsInSegment(bytes)) {
    status = 3;
    return;
  }
  // Both blocks stay in locals until the second is obtained, so a failure can give back the first
  // and leave no half-started library.
  std::uint16_t screenBlock = 0, buffer = 0;
  if (!dosAllocate(tw.pc, paragraphsFor(bytes), screenBlock)) {
    status = 2;
    return;
  }
  if (!dosAllocate(tw.pc, paragraphsFor(bytes), buffer)) {
    dosFree(tw.pc, screenBlock);
    status = 2;
    return;
  }
  screen.virtualScreen = screenBlock;
  tw.library.compositionBuffer = buffer;
  setWindowDefaults(screen);
  screen.originRow = screen.originCol = 0;
  screen.scroll = 1;
  tw.library.stacking[0] = 0;
  // WOPEN refuses to work until this flag is set.
  tw.library.open[0] = 1;
  clearVirtualScreen(tw, screen);
  tw.library.cursorHeight = workOutCursorHeight(tw);
  // A monochrome adapter has its CRTC at 3B4h, giving status port 3BAh and segment B000h; a colour
  // one at 3D4h gives 3DAh and B800h.
  const std::uint16_t crtcPort = tw.pc.bios.crtcPort;
  tw.library.crtStatusPort = static_cast<std::uint16_t>(crtcPort + 6);
  tw.library.videoSegment = (crtcPort & 0xFF) == 0xB4 ? 0xB000 : 0xB800;
  status = 0;
}

void WSTART(const TextWindows& tw, int16& rows, int16& cols, int16& status) {
  std::int32_t bytes = 0;
  WMEMSIZE(rows, cols, bytes, status);
  if (status != 0) return;
  // WINIT allocates from DOS, so the far heap must shrink first. The size is doubled for two equal
  // blocks, the screen and the composition buffer.
  farHeapRelease(tw.pc, static_cast<std::uint32_t>(2 * bytes));
  WINIT(tw, rows, cols, status);
}

void WOPEN(const TextWindows& tw, int16 virtualRows, int16 virtualCols, int16 top, int16 left,
           int16 bottom, int16 right, int16& handle, int16& status) {
  const int slot = firstFreeStackEntry(tw, 0);
  // Before WINIT there is no screen to stack a window on: no slot either.
  if (slot < 0 || tw.library.open[0] != 1) {
    status = 1;
    return;
  }
  const int h = lowestClosedHandle(tw);
  if (h < 0) {
    status = 1;
    return;
  }
  // The handle is reported before the remaining checks, so it means an open window only when
  // status is 0.
  handle = static_cast<int16>(h);
  WindowRecord& w = tw.library.windows[h];
  if (!validArgument(virtualRows) || !validArgument(virtualCols)) {
    status = 2;
    return;
  }
  w.virtualRows = static_cast<std::uint8_t>(virtualRows);
  w.virtualCols = static_cast<std::uint8_t>(virtualCols);
  if (!setExtent(left, right, w.visibleCols, w.originCol) ||
      !setExtent(top, bottom, w.visibleRows, w.originRow)) {
    status = 2;
    return;
  }
  setWindowDefaults(w);
  w.scroll = 0;
  const std::int32_t bytes = 2 * virtualRows * virtualCols;
  if (!fitsInSegment(bytes)) {
    status = 4;
    return;
  }
  std::uint16_t block = 0;
  if (!dosAllocate(tw.pc, paragraphsFor(bytes), block)) {
    status = 3;
    return;
  }
  w.virtualScreen = block;
  clearVirtualScreen(tw, w);
  // The window enters the list and is marked open only once its block exists; any earlier return
  // leaves the slot and handle free for the next call.
  tw.library.stacking[slot] = static_cast<std::uint8_t>(h);
  tw.library.open[h] = 1;
  status = 0;
}

void WCREATE(const TextWindows& tw, int16& virtualRows, int16& virtualCols, int16& top, int16& left,
             int16& bottom, int16& right, int16& handle, int16& status) {
  std::int32_t bytes = 0;
  WMEMSIZE(virtualRows, virtualCols, bytes, status);
  if (status != 0) return;
  // One block is needed here, against two in WSTART. A size refused by WMEMSIZE returns -1 before
  // any memory is released.
  farHeapRelease(tw.pc, static_cast<std::uint32_t>(bytes));
  WOPEN(tw, virtualRows, virtualCols, top, left, bottom, right, handle, status);
}

void WCLOSE(const TextWindows& tw, int16 h) {
  WindowRecord* w = openWindowNotScreen(tw, h);
  if (!w) return;
  dosFree(tw.pc, w->virtualScreen);
  tw.library.open[h] = 0;
  removeFromStack(tw, h);
}

void WTOP(const TextWindows& tw, int16 h) {
  if (!openWindowNotScreen(tw, h)) return;
  // Removing first frees an entry even when the list is full, so the handle can always go back in.
  // Raising 3 in 0, 3, 5, 2 gives 0, 5, 2, 3.
  removeFromStack(tw, h);
  const int slot = firstFreeStackEntry(tw, 1);
  if (slot >= 0) tw.library.stacking[slot] = static_cast<std::uint8_t>(h);
}

void WGETTOP(const TextWindows& tw, int16& h) {
  const int free = firstFreeStackEntry(tw, 0);
  // A full list has no free entry, so its last index is the top. An empty list yields 0, the same
  // as when only the screen is there.
  const int last = (free < 0 ? kWindowHandles : free) - 1;
  h = last < 0 ? 0 : tw.library.stacking[last];
}

// A hidden window keeps its place in the stacking list and its block.
void WHIDE(const TextWindows& tw, int16 h, int16 flag) {
  if (WindowRecord* w = openWindow(tw, h)) w->hidden = flag != 0 ? kHiddenFlag : 0;
}

void WGETHIDE(const TextWindows& tw, int16 h, int16& flag) {
  if (WindowRecord* w = openWindow(tw, h)) flag = w->hidden != 0 ? -1 : 0;
}

void WDONE(const TextWindows& tw) {
  releaseAll(tw);
  tw.pc.shownWindows.clear();
  // Before any WINIT the height is unknown; a shape from it would hide the cursor.
  const int height = tw.library.cursorHeight;
  if (height >= 2) {
    biosSetCursorShape(tw.pc, static_cast<std::uint8_t>(height - 2),
                       static_cast<std::uint8_t>(height - 1));
  }
}
