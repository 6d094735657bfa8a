/*
 * Checks the conversions between keys, their printed names and the characters or keypad positions
 * that produce them. A key is a pair of character code and scan code, and the tests compare whole
 * pairs. Names are taken without braces by keyNamed and printed with braces by keyName, so the
 * round trip has to strip them. Refused input is expected as an empty optional.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(KeyNames, EachNameIsItsPcKeyAndBack) {
  const struct {
    const char* name;
    Key key;
  } cases[] = {
      {"Enter", {13, 28}},    {"Esc", {27, 1}},    {"Tab", {9, 15}},    {"Shift-Tab", {0, 15}},
      {"Backspace", {8, 14}}, {"Ins", {0, 82}},    {"Del", {0, 83}},    {"Home", {0, 71}},
      {"End", {0, 79}},       {"PgUp", {0, 73}},   {"PgDn", {0, 81}},   {"Up", {0, 72}},
      {"Down", {0, 80}},      {"Left", {0, 75}},   {"Right", {0, 77}},  {"F1", {0, 59}},
      {"F10", {0, 68}},       {"F11", {0, 133}},   {"F12", {0, 134}},   {"Ctrl-A", {1, 0}},
      {"Ctrl-M", {13, 0}},    {"Ctrl-Z", {26, 0}}, {"Alt-A", {0, 30}},  {"Alt-Q", {0, 16}},
      {"Alt-M", {0, 50}},     {"Alt-Z", {0, 44}},  {"Alt-1", {0, 120}}, {"Alt-9", {0, 128}},
      {"Alt-0", {0, 129}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyNamed(c.name), c.key) << c.name;
    EXPECT_EQ(keyName(c.key), "{" + std::string(c.name) + "}");
  }
}

// Whatever key is printed by name reads back as that key: no two keys share a name.
TEST(KeyNames, EveryPrintedNameReadsBackAsTheSameKey) {
  // The counters are int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int character = 0; character < 256; ++character) {
    for (int scanCode = 0; scanCode < 256; ++scanCode) {
      const Key key{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scanCode)};
      const std::string name = keyName(key);
      // Leaves out keys shown as a character, such as "a" or "{{", and those shown in hex, such as
      // "{71h,10h}". The test is for a small h, so a name ending in a capital H is still checked.
      if (name.size() < 3 || name.front() != '{' || name.back() != '}' || name.ends_with("h}"))
        continue;
      EXPECT_EQ(keyNamed(name.substr(1, name.size() - 2)), key) << name;
    }
  }
}

TEST(KeyNames, LettersCompareInAsciiAndOtherNamesAreRefused) {
  const struct {
    const char* name;
    Key key;
  } same[] = {{"shift-TAB", kShiftTab}, {"ctrl-v", {22, 0}}, {"ALT-x", {0, 45}}, {"f5", {0, 63}}};
  for (const auto& c : same) EXPECT_EQ(keyNamed(c.name), c.key) << c.name;
  for (const char* bad : {"", "Bogus", "F0", "F13", "F01", "Ctrl-1", "Ctrl-", "Alt-Ğ", "Alt-/",
                          "\xc4\xb0ns", "ins ", " Ins", "Shift-Enter", "Ctrl-Alt-A", "Giriş"}) {
    EXPECT_EQ(keyNamed(bad), std::nullopt) << bad;
  }
}

TEST(KeyNames, CharactersAsTheyAreTypedAndUnnamedKeysInHex) {
  const struct {
    Key key;
    // Both codes decide the form: {27, 1} is Esc, but {27, 0} has no name and prints as {1Bh,00h}.
    // An opening brace is doubled, which keeps it apart from the start of a name.
    const char* shown;
  } cases[] = {
      {{'a', 0}, "a"},          {{'5', 0}, "5"},          {{0xA7, 0}, "ğ"},
      {{0x98, 0}, "İ"},         {{'{', 0}, "{{"},         {{'}', 0}, "}"},
      {{'q', 16}, "{71h,10h}"}, {{27, 0}, "{1Bh,00h}"},   {{0, 0}, "{00h,00h}"},
      {{0x7F, 0}, "{7Fh,00h}"}, {{0xD5, 0}, "{D5h,00h}"}, {{0, 0x98}, "{00h,98h}"},
  };
  for (const auto& c : cases) EXPECT_EQ(keyName(c.key), c.shown) << c.shown;
  std::ostringstream printed;
  printed << kShiftTab << " " << KeyAction{kEnter, 0x20, true};
  EXPECT_EQ(printed.str(), "{Shift-Tab} {key {Enter}, locks 20, consumes text}");
}

TEST(KeyVariants, CtrlAndAltTakeLatinLettersAndDigitsOnly) {
  EXPECT_EQ(controlKey(U'a'), (Key{1, 0}));
  EXPECT_EQ(controlKey(U'Z'), (Key{26, 0}));
  EXPECT_EQ(altKey(U'w'), (Key{0, 17}));
  EXPECT_EQ(altKey(U'L'), (Key{0, 38}));
  // @, [, ` and { are the direct neighbours of A-Z and a-z, so a range check off by one fails
  // here.
  for (char32_t c : {U'@', U'[', U'`', U'{', U'ı', U'ğ', U'ф', U' ', U'0', U'\x8E'}) {
    EXPECT_EQ(controlKey(c), std::nullopt) << static_cast<unsigned>(c);
  }
  // Digits are absent because Alt accepts them; / stands just before 0.
  for (char32_t c : {U'@', U'[', U'/', U'ı', U'ğ', U'ф', U' ', U'\x8E', U'\x1B'}) {
    EXPECT_EQ(altKey(c), std::nullopt) << static_cast<unsigned>(c);
  }
  // 13 is one past F12, and 59 is the scan code of F1, not a function key number.
  for (int n : {0, -1, 13, 59}) EXPECT_EQ(functionKey(n), std::nullopt) << n;
}

TEST(KeyVariants, KeypadFollowsNumLock) {
  const struct {
    KeypadKey key;
    // Without Num Lock the 5 gives no key at all, hence the optional.
    std::optional<Key> withNumLock, without;
  } cases[] = {
      {KeypadKey::Digit0, Key{'0', 0}, Key{0, 82}},
      {KeypadKey::Digit1, Key{'1', 0}, Key{0, 79}},
      {KeypadKey::Digit2, Key{'2', 0}, Key{0, 80}},
      {KeypadKey::Digit3, Key{'3', 0}, Key{0, 81}},
      {KeypadKey::Digit4, Key{'4', 0}, Key{0, 75}},
      {KeypadKey::Digit5, Key{'5', 0}, std::nullopt},
      {KeypadKey::Digit6, Key{'6', 0}, Key{0, 77}},
      {KeypadKey::Digit7, Key{'7', 0}, Key{0, 71}},
      {KeypadKey::Digit8, Key{'8', 0}, Key{0, 72}},
      {KeypadKey::Digit9, Key{'9', 0}, Key{0, 73}},
      {KeypadKey::Decimal, Key{'.', 0}, Key{0, 83}},
      {KeypadKey::Divide, Key{'/', 0}, Key{'/', 0}},
      {KeypadKey::Multiply, Key{'*', 0}, Key{'*', 0}},
      {KeypadKey::Minus, Key{'-', 0}, Key{'-', 0}},
      {KeypadKey::Plus, Key{'+', 0}, Key{'+', 0}},
      {KeypadKey::Enter, kEnter, kEnter},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keypadKey(c.key, true), c.withNumLock) << static_cast<int>(c.key);
    EXPECT_EQ(keypadKey(c.key, false), c.without) << static_cast<int>(c.key);
  }
}

}  // namespace
