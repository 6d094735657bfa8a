#include "screens.h"

#include "windows/windows.h"

int16 OpenBoxWindow(const BoxWindow& box) {
  int16 rows = box.rows, cols = box.cols, top = box.top, left = box.left, bottom = box.bottom,
        right = box.right, handle = 0, status = 0;
  WCREATE(textWindows(), rows, cols, top, left, bottom, right, handle, status);
  WBORDER(textWindows(), handle, box.border, box.borderColours.fg, box.borderColours.bg);
  const auto title = [&] {
    if (!box.title.empty())
      WTITLE(textWindows(), handle, box.title, box.titleColours.fg, box.titleColours.bg);
  };
  if (box.titleBeforeShadow) title();
  if (box.shadow) WSHADOW(textWindows(), handle, "\xFF", 8, 0);
  if (!box.titleBeforeShadow) title();
  WCOLOR(textWindows(), handle, box.textColours.fg, box.textColours.bg);
  WCLS(textWindows(), handle);
  return handle;
}

void LockFlagsOn() {
  for (std::uint8_t flag : {kNumLock, kCapsLock, kScrollLock}) {
    setKeyboardFlags(pc(), pc().bios.keyboardFlags | flag);
  }
}

void LockFlagOff(std::uint8_t flag) {
  setKeyboardFlags(pc(), pc().bios.keyboardFlags & static_cast<std::uint8_t>(~flag));
}

void Buzz() {
  speakerTone(pc(), 50, 5);
}

std::string CurrentMonthText() {
  return dosDate(pc()).substr(0, 2);
}
