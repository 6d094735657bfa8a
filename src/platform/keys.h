// The PC keyboard as the BIOS hands it to a program: a key as the keyboard buffer holds it, the
// scan codes, the keys' names (in key scripts and in messages), and what the keyboard handler
// makes of Tab, Ctrl and Alt with a letter, the keypad and the lock keys. Every host maps its
// own key events through here, so that a key means the same in a terminal, a window, a browser
// and a script.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

// One key as the keyboard buffer holds it: an ordinary key is its code page 857 character,
// an extended key has character 0 and its scan code.
struct Key {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
  bool extended() const { return character == 0; }
  friend bool operator==(const Key&, const Key&) = default;
};

// Scan codes of the keys the program and the hosts name.
namespace scan {
constexpr std::uint8_t Esc = 1, Backspace = 14, Tab = 15, Enter = 28;
constexpr std::uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                       F9 = 67, F10 = 68, F11 = 133, F12 = 134;
constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                       PgDn = 81, Ins = 82, Del = 83;
}  // namespace scan

constexpr Key extendedKey(std::uint8_t scanCode) {
  return Key{0, scanCode};
}

inline constexpr Key kEnter{13, scan::Enter}, kEsc{27, scan::Esc}, kBackspace{8, scan::Backspace};
inline constexpr Key kTab{9, scan::Tab};
inline constexpr Key kShiftTab = extendedKey(scan::Tab);  // back-tab: 0 and Tab's scan code

// F1–F12; nothing for any other number.
std::optional<Key> functionKey(int number);

// Ctrl and a Latin letter (either case): its control code 1–26.
std::optional<Key> controlKey(char32_t letter);

// Alt and a Latin letter (either case) or a digit: the extended key of that key's place on the
// keyboard (Alt-Q 0/16, Alt-1 0/120). Nothing for any other character: Alt with it gives no key.
std::optional<Key> altKey(char32_t letterOrDigit);

// The keypad's white keys by what is printed on their top, and its grey keys.
enum class KeypadKey {
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Decimal,
  Divide,
  Multiply,
  Minus,
  Plus,
  Enter
};

// A keypad key as the BIOS keyboard handler gives it: with Num Lock (Shift reverses it, the
// caller passes the result) the digits and the point, else the keys printed under them (7 Home,
// 8 Up … 0 Ins, point Del; 5 gives nothing); the grey keys and Enter always type their keys.
std::optional<Key> keypadKey(KeypadKey key, bool numLock);

// What one key press means to the emulated PC: a key for the keyboard buffer and lock bits the
// keyboard handler flips in the flag byte (kScrollLock, kNumLock, kCapsLock).
struct KeyAction {
  std::optional<Key> key;
  std::uint8_t toggledFlags = 0;
  // The text event that follows this press (hosts whose keyboard sends a key press and then its
  // text) is this same key and is not typed again.
  bool consumesText = false;
  bool handled() const { return key.has_value() || toggledFlags != 0; }
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// A press that gives the key (none: a press that means nothing to the PC).
inline KeyAction keyPress(std::optional<Key> key) {
  KeyAction action;
  action.key = key;
  return action;
}

// A press of a lock key: the keyboard handler flips its bit.
inline KeyAction lockPress(std::uint8_t flag) {
  KeyAction action;
  action.toggledFlags = flag;
  return action;
}

// A key a PC keyboard gives: one of the named keys below, or a character 20h–FFh of the code
// page (not 7Fh, nor the three codes it leaves unassigned).
bool isPcKey(const Key& key);

// A key by its name in a key script, without the braces: Enter Esc Tab Shift-Tab Backspace Ins
// Del Home End PgUp PgDn Up Down Left Right F1…F12 Ctrl-A…Ctrl-Z Alt-A…Alt-Z Alt-0…Alt-9.
// Letters compare in ASCII only, so that no locale's case rules (the Turkish dotted and
// dotless i) change what a name means.
std::optional<Key> keyNamed(std::string_view name);

// A key as a key script writes it: "{Shift-Tab}", "{F5}", "a", "ğ" (UTF-8), "{{"; a key no
// keyboard gives as "{1Bh,00h}" (character, scan code).
std::string keyName(const Key& key);

// Print keys by name (test failures show "{Shift-Tab}", not two numbers).
std::ostream& operator<<(std::ostream& out, const Key& key);
std::ostream& operator<<(std::ostream& out, const KeyAction& action);
