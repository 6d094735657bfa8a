/*
 * Turns key presses into the character and scan code pairs of the PC's keyboard buffer, and those
 * pairs into script names and back. The mapping functions work from small scan code tables and
 * give nothing for input that has no key. One list of named keys, itself built through those
 * functions, serves validation, lookup by name and printing, so the three agree on what a name
 * means. A key outside that list counts as a plain character if code page 857 assigns its code,
 * and otherwise prints as two hex numbers.
 */
#include "platform/keys.h"

#include <array>
#include <cstdio>
#include <ostream>
#include <vector>

#include "platform/cp857.h"

namespace {

// Indexed by the F number less one. A table is needed because F11 and F12 (133, 134) do not follow
// on from F10 (68).
constexpr std::array<std::uint8_t, 12> kFunctionScans = {scan::F1, scan::F2,  scan::F3,  scan::F4,
                                                         scan::F5, scan::F6,  scan::F7,  scan::F8,
                                                         scan::F9, scan::F10, scan::F11, scan::F12};

// The letter keys' scan codes, A to Z, and those of the digit row, 0 to 9, with Alt.
constexpr std::array<std::uint8_t, 26> kLetterScans = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                       36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                       31, 20, 22, 47, 17, 45, 21, 44};
// Indexed by the digit's value, so 0 comes first although its code, 129, follows that of 9 (128).
constexpr std::array<std::uint8_t, 10> kAltDigitScans = {129, 120, 121, 122, 123,
                                                         124, 125, 126, 127, 128};

// The keypad's white keys 0–9 and the point without Num Lock; 0: none (the 5).
constexpr std::array<std::uint8_t, 11> kKeypadScans = {
    scan::Ins,   scan::End,  scan::Down, scan::PgDn, scan::Left, 0,
    scan::Right, scan::Home, scan::Up,   scan::PgUp, scan::Del};

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes outside A–Z must match exactly, so UTF-8 letters are never folded.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// A character key as a key script types it; code page 857 leaves three codes unassigned.
bool isCharacterKey(const Key& key) {
  return key.scanCode == 0 && key.character >= 0x20 && key.character != 0x7F &&
         cp857ToUnicode(key.character) != 0;
}

struct NamedKey {
  std::string name;
  Key key;
};

// Built on the first call and kept, so the reference stays valid. Keys compare by both bytes:
// Enter (13, 28) and Ctrl-M (13, 0) are separate entries.
const std::vector<NamedKey>& namedKeys() {
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> k = {
        {"Enter", kEnter},
        {"Esc", kEsc},
        {"Tab", kTab},
        {"Shift-Tab", kShiftTab},
        {"Backspace", kBackspace},
        {"Ins", extendedKey(scan::Ins)},
        {"Del", extendedKey(scan::Del)},
        {"Home", extendedKey(scan::Home)},
        {"End", extendedKey(scan::End)},
        {"PgUp", extendedKey(scan::PgUp)},
        {"PgDn", extendedKey(scan::PgDn)},
        {"Up", extendedKey(scan::Up)},
        {"Down", extendedKey(scan::Down)},
        {"Left", extendedKey(scan::Left)},
        {"Right", extendedKey(scan::Right)},
    };
    // These loops stay within the ranges the functions accept, so each optional holds a key when
    // dereferenced.
    for (int n = 1; n <= 12; ++n) k.push_back({"F" + std::to_string(n), *functionKey(n)});
    for (char c = 'A'; c <= 'Z'; ++c) k.push_back({std::string("Ctrl-") + c, *controlKey(c)});
    for (char c = 'A'; c <= 'Z'; ++c) k.push_back({std::string("Alt-") + c, *altKey(c)});
    for (char c = '0'; c <= '9'; ++c) k.push_back({std::string("Alt-") + c, *altKey(c)});
    return k;
  }();
  return keys;
}

}  // namespace

std::optional<Key> functionKey(int number) {
  if (number < 1 || number > 12) return std::nullopt;
  return extendedKey(kFunctionScans[number - 1]);
}

std::optional<Key> controlKey(char32_t letter) {
  // Folds lower case first: 'c' becomes 'C', which gives 67 - 65 + 1 = 3.
  if (letter >= U'a' && letter <= U'z') letter -= U'a' - U'A';
  if (letter < U'A' || letter > U'Z') return std::nullopt;
  return Key{static_cast<std::uint8_t>(letter - U'A' + 1), 0};
}

std::optional<Key> altKey(char32_t letterOrDigit) {
  char32_t c = letterOrDigit;
  if (c >= U'0' && c <= U'9') return extendedKey(kAltDigitScans[c - U'0']);
  if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
  if (c < U'A' || c > U'Z') return std::nullopt;
  return extendedKey(kLetterScans[c - U'A']);
}

std::optional<Key> keypadKey(KeypadKey key, bool numLock) {
  switch (key) {
    case KeypadKey::Divide: return Key{'/', 0};
    case KeypadKey::Multiply: return Key{'*', 0};
    case KeypadKey::Minus: return Key{'-', 0};
    case KeypadKey::Plus: return Key{'+', 0};
    case KeypadKey::Enter: return kEnter;
    default: break;
  }
  // The grey keys and Enter have returned, so index is 0–10. This relies on Digit0 to Decimal
  // being consecutive in the enum and in the table's order.
  const auto index = static_cast<std::size_t>(key) - static_cast<std::size_t>(KeypadKey::Digit0);
  // Index 7 gives '7' and index 10 the point; without Num Lock the same indexes give Home and Del.
  if (numLock) return Key{static_cast<std::uint8_t>(index < 10 ? '0' + index : '.'), 0};
  if (kKeypadScans[index] == 0) return std::nullopt;
  return extendedKey(kKeypadScans[index]);
}

bool isPcKey(const Key& key) {
  if (isCharacterKey(key)) return true;
  for (const NamedKey& k : namedKeys()) {
    if (k.key == key) return true;
  }
  return false;
}

std::optional<Key> keyNamed(std::string_view name) {
  for (const NamedKey& k : namedKeys()) {
    if (sameName(k.name, name)) return k.key;
  }
  return std::nullopt;
}

// Names are tried first, then characters, then the numeric form, so every key gets some text.
std::string keyName(const Key& key) {
  for (const NamedKey& k : namedKeys()) {
    if (k.key == key) return "{" + k.name + "}";
  }
  if (isCharacterKey(key)) {
    const char32_t u = cp857ToUnicode(key.character);
    // An opening brace starts a name in a script, so the character itself is doubled.
    if (u == U'{') return "{{";
    std::string text;
    appendUtf8(text, u);
    return text;
  }
  char text[16];
  // The result always takes nine characters and the terminator, which fits the buffer.
  std::snprintf(text, sizeof text, "{%02Xh,%02Xh}", key.character, key.scanCode);
  return text;
}

std::ostream& operator<<(std::ostream& out, const Key& key) {
  return out << keyName(key);
}

std::ostream& operator<<(std::ostream& out, const KeyAction& action) {
  out << "{key " << (action.key ? keyName(*action.key) : "none");
  // The cast prints the bits as a number, not as a character; std::dec then leaves the caller's
  // stream in decimal.
  if (action.toggledFlags) out << ", locks " << std::hex << int(action.toggledFlags) << std::dec;
  if (action.consumesText) out << ", consumes text";
  return out << "}";
}
