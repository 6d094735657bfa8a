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

void update(const Field& f) {
  windows_detail::updateOver(f.below, f.window);
}

bool insertMode() {
  return (pc().bios.keyboardFlags & kInsertState) != 0;
}

void cursorToPosition(const Field& f) {
  WLOCATE(f.window, f.startRow, static_cast<int16>(f.startCol + f.position));
}

// The view follows the cursor sideways; the cursor shape shows the mode.
void refresh(const Field& f) {
  int16 viewRow = 0, viewCol = 0;
  WGETVIEW(f.window, viewRow, viewCol);
  const int c = f.startCol + static_cast<int>(f.position);
  if (c < viewCol) {
    WVIEW(f.window, viewRow, static_cast<int16>(c));
  } else if (c > viewCol + f.visibleCols - 1) {
    WVIEW(f.window, viewRow, static_cast<int16>(c - f.visibleCols + 1));
  }
  WCURSOR(f.window, insertMode() ? kInsertCursorLines : kOverwriteCursorLines);
  update(f);
}

void moveTo(Field& f, std::size_t position) {
  f.position = position;
  cursorToPosition(f);
  refresh(f);
}

void rewrite(const Field& f, std::string_view tail) {
  WLOCATE(f.window, f.startRow, f.startCol);
  WPRINT(f.window, f.text);
  WPRINT(f.window, tail);
  cursorToPosition(f);
}

void deleteAtPosition(Field& f) {
  if (f.text.empty()) return;
  // At the end nothing is removed and nothing is rewritten: the blank would land in the cell
  // kept for the cursor, and in the last column it would start a new line (and scroll).
  if (f.position < f.text.size()) {
    f.text.erase(f.position, 1);
    rewrite(f, " ");
  }
  refresh(f);
}

void backspace(Field& f) {
  if (f.position == 0) return;
  --f.position;
  cursorToPosition(f);
  deleteAtPosition(f);
}

void switchMode(const Field& f) {
  setKeyboardFlags(pc(), pc().bios.keyboardFlags ^ kInsertState);
  refresh(f);
}

void type(Field& f, char ch, const std::string& allowed) {
  if (f.text.size() >= f.room) return;
  if (!allowed.empty() && allowed.find(ch) == std::string::npos) return;
  if (insertMode()) {
    f.text.insert(f.position, 1, ch);
  } else if (f.position < f.text.size()) {
    f.text[f.position] = ch;
  } else {
    f.text.push_back(ch);
  }
  ++f.position;
  rewrite(f, "");
  refresh(f);
}

void extendedKey(Field& f, std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::Home: moveTo(f, 0); return;
    case scan::End: moveTo(f, f.text.size()); return;
    case scan::Left:
      if (f.position > 0) moveTo(f, f.position - 1);
      return;
    case scan::Right:
      if (f.position < f.text.size()) moveTo(f, f.position + 1);
      return;
    case scan::Ins: refresh(f); return;  // the keyboard handler has flipped the mode already
    case scan::Del: deleteAtPosition(f); return;
    default: return;
  }
}

void controlKey(Field& f, char ch) {
  switch (ch) {
    case kCtrlD: extendedKey(f, scan::Right); return;
    case kCtrlG: deleteAtPosition(f); return;
    case kCtrlH: backspace(f); return;
    case kCtrlS: extendedKey(f, scan::Left); return;
    case kCtrlV: switchMode(f); return;
    default: return;
  }
}

bool endsInput(const std::string& key, const std::string& terminators,
               const std::string& extendedTerminators) {
  if (key.size() == 1) return terminators.find(key[0]) != std::string::npos;
  return key.size() == 2 && extendedTerminators.find(key[1]) != std::string::npos;
}

void handleKey(Field& f, const std::string& key, const std::string& allowed) {
  if (key.size() == 2) {
    extendedKey(f, static_cast<std::uint8_t>(key[1]));
  } else if (static_cast<std::uint8_t>(key[0]) < 32) {
    controlKey(f, key[0]);
  } else {
    type(f, key[0], allowed);
  }
}

}  // namespace

void WINPUT(const int16& window, const std::string& allowed, const std::string& terminators,
            const std::string& extendedTerminators, const int16& maxLength, std::string& text,
            std::string& key) {
  const std::uint8_t savedInsert = pc().bios.keyboardFlags & kInsertState;
  int16 savedCursor = 0, visibleRows = 0, virtualRows = 0, virtualCols = 0;
  Field f{.window = window, .text = text};
  WGETCURSOR(window, savedCursor);
  WGETPOS(window, f.startRow, f.startCol);
  WGETSIZE(window, visibleRows, f.visibleCols);
  WGETVSIZE(window, virtualRows, virtualCols);

  const int room = virtualCols - f.startCol;
  if (room <= 0) return;  // the cursor stands in the last column (or the window is not open)
  f.room = static_cast<std::size_t>(maxLength >= 1 && maxLength <= room ? maxLength : room);
  if (text.size() > f.room) text.resize(f.room);
  key.clear();

  int16 top = 0;
  WGETTOP(top);
  if (top != window) WTOP(window);
  f.below = windows_detail::composeBelowTop(window);
  rewrite(f, "");
  refresh(f);

  for (;;) {
    const std::string pressed = keyReadNonBlockingUntilTyped(pc());
    if (endsInput(pressed, terminators, extendedTerminators)) {
      key = pressed;
      break;
    }
    handleKey(f, pressed, allowed);
    update(f);
  }

  WCURSOR(window, savedCursor);
  update(f);
  setKeyboardFlags(
      pc(), static_cast<std::uint8_t>((pc().bios.keyboardFlags & ~kInsertState) | savedInsert));
}
