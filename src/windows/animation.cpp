// A window growing out of its centre and shrinking back into it. Built on the public
// operations, so the animation obeys the same checks as any caller; its pace is WUPDATE's.
// The windows below the animated one are composed once for all its frames.
#include "windows/windows_internal.h"

namespace {

// One step towards the full extent: the position moves back by one, the size grows by two.
void grow(int16 origin, int16 full, int16& position, int16& size) {
  if (origin >= position) return;
  --position;
  size = static_cast<int16>(size + 2);
  if (size > full) size = full;
}

// One step towards the centre: the position moves on by one, the size shrinks by two.
void shrink(int16 target, int16& position, int16& size) {
  if (target <= position) return;
  ++position;
  size = static_cast<int16>(size - 2);
  if (size < 1) size = 1;
}

// One frame; with the windows below composed beforehand, only the animated one is composed.
void showFrame(const TextWindows& tw, int16 h, int16 rows, int16 cols, int16 row, int16 col,
               const windows_detail::ComposedBelow& below) {
  WSIZE(tw, h, rows, cols);
  WMOVE(tw, h, row, col);
  windows_detail::updateOver(tw, below, h);
}

}  // namespace

void WEXPLODE(const TextWindows& tw, int16 h) {
  int16 r0 = 0, c0 = 0, fullRows = 0, fullCols = 0;
  WGETORIGIN(tw, h, r0, c0);
  WGETSIZE(tw, h, fullRows, fullCols);
  int16 rows = 1, cols = 1;
  int16 r = static_cast<int16>(fullRows / 2 + r0), c = static_cast<int16>(fullCols / 2 + c0);
  const auto below = windows_detail::composeBelowTop(tw, h);
  do {
    showFrame(tw, h, rows, cols, r, c, below);
    grow(r0, fullRows, r, rows);
    grow(c0, fullCols, c, cols);
    grow(c0, fullCols, c, cols);  // the columns grow twice as fast as the rows
  } while (r != r0 || c != c0);
  showFrame(tw, h, fullRows, fullCols, r0, c0, below);
}

void WCOLLAPS(const TextWindows& tw, int16 h) {
  int16 r0 = 0, c0 = 0, fullRows = 0, fullCols = 0;
  WGETORIGIN(tw, h, r0, c0);
  WGETSIZE(tw, h, fullRows, fullCols);
  int16 rows = fullRows, cols = fullCols, r = r0, c = c0;
  const int16 targetRow = static_cast<int16>(fullRows / 2 + r0);
  const int16 targetCol = static_cast<int16>(fullCols / 2 + c0);
  const auto below = windows_detail::composeBelowTop(tw, h);
  do {
    showFrame(tw, h, rows, cols, r, c, below);
    shrink(targetRow, r, rows);
    shrink(targetCol, c, cols);
    shrink(targetCol, c, cols);
  } while (r != targetRow || c != targetCol);
  WCLOSE(tw, h);
  WUPDATE(tw);
}
