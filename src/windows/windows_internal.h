// What the parts of the window library share: handle and argument checks, cell access, the
// attribute translation and the cursor height.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "windows/windows.h"

namespace windows_detail {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kDefaultAttribute = 0x07;

// A size or position argument: 1–255.
inline bool validArgument(int v) {
  return v >= 1 && v <= 255;
}

// The record of an open window (handle 0, the screen, included), or nullptr.
inline WindowRecord* openWindow(const TextWindows& tw, int h) {
  if (h < 0 || h >= kWindowHandles || tw.library.open[h] != 1) return nullptr;
  return &tw.library.windows[h];
}

// As openWindow, refusing the screen.
inline WindowRecord* openWindowNotScreen(const TextWindows& tw, int h) {
  return h == 0 ? nullptr : openWindow(tw, h);
}

inline int screenRows(const TextWindows& tw) {
  return tw.library.windows[0].virtualRows;
}
inline int screenCols(const TextWindows& tw) {
  return tw.library.windows[0].virtualCols;
}

// The cells of a window's virtual screen (character, attribute, row by row), or nullptr.
inline std::uint8_t* cellsOf(const TextWindows& tw, const WindowRecord& w) {
  return dosBlock(tw.pc, w.virtualScreen);
}

inline std::uint8_t* cellAt(std::uint8_t* cells, const WindowRecord& w, int row, int col) {
  return cells + 2 * (row * w.virtualCols + col);
}

// The cells of the windows below an animated one, composed once for all its frames, or none.
// Their storage is lent by the composition and given back when they go: every window opened or
// closed with an animation, and every field edited, would otherwise take a screen's worth of
// cells from the heap and give them back.
class ComposedBelow {
 public:
  ComposedBelow() = default;
  // `bytes` of storage from store, whatever they hold, given back to it.
  ComposedBelow(ComposedCellsStore& store, std::size_t bytes);
  ~ComposedBelow();
  ComposedBelow(ComposedBelow&& other) noexcept;
  ComposedBelow& operator=(ComposedBelow&& other) noexcept;

  explicit operator bool() const { return store_ != nullptr; }
  std::uint8_t* data() { return cells_.data(); }
  const std::uint8_t* data() const { return cells_.data(); }
  std::size_t size() const { return cells_.size(); }

 private:
  void giveBack();
  std::vector<std::uint8_t> cells_;
  ComposedCellsStore* store_ = nullptr;  // none: nothing held
};

// For an animation of the top shown window `h`: every shown window below it composed once.
// While nothing but that window's size and place changes, each WUPDATE is this with the window
// composed over it. None when `h` is not the top shown window, or when the windows below leave
// cells to what the composition buffer held before (those show the frames before).
ComposedBelow composeBelowTop(const TextWindows& tw, int h);

// WUPDATE for a frame of such an animation, from what composeBelowTop gave; with nothing
// composed beforehand, WUPDATE itself.
void updateOver(const TextWindows& tw, const ComposedBelow& below, int h);

// The attribute as it is written: unchanged in colour mode, else light/dark on dark/light.
std::uint8_t translateAttribute(const TextWindows& tw, std::uint8_t attribute);

inline std::uint8_t packAttribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x0F) << 4) |
                                   ((foreground & 0x10) ? 0x80 : 0));
}

inline void unpackAttribute(std::uint8_t attribute, int16& foreground, int16& background) {
  foreground = static_cast<int16>((attribute & 0x0F) + ((attribute & 0x80) ? 16 : 0));
  background = static_cast<int16>((attribute >> 4) & 0x07);
}

// Cells [first, first + count) become blanks in the translation of the attribute.
void blankCells(const TextWindows& tw, std::uint8_t* cells, int first, int count,
                std::uint8_t attribute);

// Scan lines per character cell as the library counts them for cursor shapes.
std::uint8_t workOutCursorHeight(const TextWindows& tw);

}  // namespace windows_detail
