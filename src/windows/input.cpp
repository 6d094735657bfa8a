// The line-input field: one line edited inside a window, insert or overwrite, the cursor keys
// and a few control keys, the view following the cursor sideways, ending on the caller's keys.
#include <optional>
#include <vector>

#include "windows/windows_internal.h"

namespace {

constexpr int kInsertCursorLines = 3;
constexpr int kOverwriteCursorLines = 1;

// Control characters that edit, named by their letter.
constexpr char kCtrlD = 4, kCtrlG = 7, kCtrlH = 8, kCtrlS = 19, kCtrlV = 22;

// The working state of one call.
struct Field {
  int16 window;
  int16 startRow = 0, startCol = 0;  // 1-based virtual position of the first character
  int16 visibleCols = 0;
  std::size_t room = 0;
  std::size_t position = 0;
  std::string& text;
  // The windows below the field's, composed once it is on top: nothing but its own window
  // changes while the field is edited.
  windows_detail::ComposedBelow below{};
};

void update(const TextWindows& tw, const Field& f) {
  windows_detail::updateOver(tw, f.below, f.window);
}

bool insertMode(const TextWindows& tw) {
  return (tw.pc.bios.keyboardFlags & kInsertState) != 0;
}

void cursorToPosition(const TextWindows& tw, const Field& f) {
  WLOCATE(tw, f.window, f.startRow, static_cast<int16>(f.startCol + f.position));
}

// The view follows the cursor sideways; the cursor shape shows the mode.
void refresh(const TextWindows& tw, const Field& f) {
  int16 viewRow = 0, viewCol = 0;
  WGETVIEW(tw, f.window, viewRow, viewCol);
  const int c = f.startCol + static_cast<int>(f.position);
  if (c < viewCol) {
    WVIEW(tw, f.window, viewRow, static_cast<int16>(c));
  } else if (c > viewCol + f.visibleCols - 1) {
    WVIEW(tw, f.window, viewRow, static_cast<int16>(c - f.visibleCols + 1));
  }
  WCURSOR(tw, f.window, insertMode(tw) ? kInsertCursorLines : kOverwriteCursorLines);
  update(tw, f);
}

void moveTo(const TextWindows& tw, Field& f, std::size_t position) {
  f.position = position;
  cursorToPosition(tw, f);
  refresh(tw, f);
}

void rewrite(const TextWindows& tw, const Field& f, std::string_view tail) {
  WLOCATE(tw, f.window, f.startRow, f.startCol);
  WPRINT(tw, f.window, f.text);
  WPRINT(tw, f.window, tail);
  cursorToPosition(tw, f);
}

void deleteAtPosition(const TextWindows& tw, Field& f) {
  if (f.text.empty()) return;
  // At the end nothing is removed and nothing is rewritten: the blank would land in the cell
  // kept for the cursor, and in the last column it would start a new line (and scroll).
  if (f.position < f.text.size()) {
    f.text.erase(f.position, 1);
    rewrite(tw, f, " ");
  }
  refresh(tw, f);
}

void backspace(const TextWindows& tw, Field& f) {
  if (f.position == 0) return;
  --f.position;
  cursorToPosition(tw, f);
  deleteAtPosition(tw, f);
}

void switchMode(const TextWindows& tw, const Field& f) {
  setKeyboardFlags(tw.pc, tw.pc.bios.keyboardFlags ^ kInsertState);
  refresh(tw, f);
}

void type(const TextWindows& tw, Field& f, char ch, const std::string& allowed) {
  if (f.text.size() >= f.room) return;
  if (!allowed.empty() && allowed.find(ch) == std::string::npos) return;
  if (insertMode(tw)) {
    f.text.insert(f.position, 1, ch);
  } else if (f.position < f.text.size()) {
    f.text[f.position] = ch;
  } else {
    f.text.push_back(ch);
  }
  ++f.position;
  rewrite(tw, f, "");
  refresh(tw, f);
}

void extendedKey(const TextWindows& tw, Field& f, std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::Home: moveTo(tw, f, 0); return;
    case scan::End: moveTo(tw, f, f.text.size()); return;
    case scan::Left:
      if (f.position > 0) moveTo(tw, f, f.position - 1);
      return;
    case scan::Right:
      if (f.position < f.text.size()) moveTo(tw, f, f.position + 1);
      return;
    case scan::Ins: refresh(tw, f); return;  // the keyboard handler has flipped the mode already
    case scan::Del: deleteAtPosition(tw, f); return;
    default: return;
  }
}

void controlKey(const TextWindows& tw, Field& f, char ch) {
  switch (ch) {
    case kCtrlD: extendedKey(tw, f, scan::Right); return;
    case kCtrlG: deleteAtPosition(tw, f); return;
    case kCtrlH: backspace(tw, f); return;
    case kCtrlS: extendedKey(tw, f, scan::Left); return;
    case kCtrlV: switchMode(tw, f); return;
    default: return;
  }
}

bool endsInput(const std::string& key, const std::string& terminators,
               const std::string& extendedTerminators) {
  if (key.size() == 1) return terminators.find(key[0]) != std::string::npos;
  return key.size() == 2 && extendedTerminators.find(key[1]) != std::string::npos;
}

void handleKey(const TextWindows& tw, Field& f, const std::string& key,
               const std::string& allowed) {
  if (key.size() == 2) {
    extendedKey(tw, f, static_cast<std::uint8_t>(key[1]));
  } else if (static_cast<std::uint8_t>(key[0]) < 32) {
    controlKey(tw, f, key[0]);
  } else {
    type(tw, f, key[0], allowed);
  }
}

}  // namespace

void WINPUT(const TextWindows& tw, const int16& window, const std::string& allowed,
            const std::string& terminators, const std::string& extendedTerminators,
            const int16& maxLength, std::string& text, std::string& key) {
  const std::uint8_t savedInsert = tw.pc.bios.keyboardFlags & kInsertState;
  int16 savedCursor = 0, visibleRows = 0, virtualRows = 0, virtualCols = 0;
  Field f{.window = window, .text = text};
  WGETCURSOR(tw, window, savedCursor);
  WGETPOS(tw, window, f.startRow, f.startCol);
  WGETSIZE(tw, window, visibleRows, f.visibleCols);
  WGETVSIZE(tw, window, virtualRows, virtualCols);

  const int room = virtualCols - f.startCol;
  if (room <= 0) return;  // the cursor stands in the last column (or the window is not open)
  f.room = static_cast<std::size_t>(maxLength >= 1 && maxLength <= room ? maxLength : room);
  if (text.size() > f.room) text.resize(f.room);
  key.clear();

  int16 top = 0;
  WGETTOP(tw, top);
  if (top != window) WTOP(tw, window);
  f.below = windows_detail::composeBelowTop(tw, window);
  rewrite(tw, f, "");
  refresh(tw, f);

  for (;;) {
    const std::string pressed = keyReadNonBlockingUntilTyped(tw.pc);
    if (endsInput(pressed, terminators, extendedTerminators)) {
      key = pressed;
      break;
    }
    handleKey(tw, f, pressed, allowed);
    update(tw, f);
  }

  WCURSOR(tw, window, savedCursor);
  update(tw, f);
  setKeyboardFlags(
      tw.pc, static_cast<std::uint8_t>((tw.pc.bios.keyboardFlags & ~kInsertState) | savedInsert));
}
