/*
 * Shared steps the screens are built from: opening a framed window, printing text of several
 * lines, setting the PC's keyboard lock flags, buzzing and reading the month. Each works on the
 * Machine it is given and keeps nothing here. The handle OpenBoxWindow returns is what PrintLines
 * needs.
 */
#include "screens.h"

#include "windows/windows.h"

int16 OpenBoxWindow(Machine& m, const BoxWindow& box) {
  int16 rows = box.rows, cols = box.cols, top = box.top, left = box.left, bottom = box.bottom,
        right = box.right, handle = 0, status = 0;
  WCREATE(m.textWindows(), rows, cols, top, left, bottom, right, handle, status);
  WBORDER(m.textWindows(), handle, box.border, box.borderColours.fg, box.borderColours.bg);
  const auto title = [&] {
    if (!box.title.empty())
      WTITLE(m.textWindows(), handle, box.title, box.titleColours.fg, box.titleColours.bg);
  };
  if (box.titleBeforeShadow) title();
  if (box.shadow) WSHADOW(m.textWindows(), handle, "\xFF", 8, 0);
  if (!box.titleBeforeShadow) title();
  WCOLOR(m.textWindows(), handle, box.textColours.fg, box.textColours.bg);
  WCLS(m.textWindows(), handle);
  return handle;
}

void LockFlagsOn(Machine& m) {
  for (std::uint8_t flag : {kNumLock, kCapsLock, kScrollLock}) {
    setKeyboardFlags(m.pc, m.pc.bios.keyboardFlags | flag);
  }
}

void LockFlagOff(Machine& m, std::uint8_t flag) {
  // The cast keeps the inverted mask to one byte: ~ works on int, so 0x20 would otherwise give
  // 0xFFFFFFDF instead of 0xDF.
  setKeyboardFlags(m.pc, m.pc.bios.keyboardFlags & static_cast<std::uint8_t>(~flag));
}

void Buzz(Machine& m) {
  speakerTone(m.pc, 50, 5);
}

std::string CurrentMonthText(Machine& m) {
  return dosDate(m.pc).substr(0, 2);
}

void PrintLines(Machine& m, int16 window, std::string_view lines) {
  for (;;) {
    // Without a line end, substr takes the whole rest. Empty text, or a final '\n', therefore
    // still prints one empty line.
    const std::size_t end = lines.find('\n');
    WPRINTLN(m.textWindows(), window, lines.substr(0, end));
    if (end == std::string_view::npos) return;
    lines.remove_prefix(end + 1);
  }
}
