// Key sequences into the line-input field of a window of any size, at any cursor, with any
// character set, terminators, maximum length and starting text: the edited text is what a
// plain model of the editing rules gives, never longer than the room, only of allowed
// characters, shown in the window; the result key is a terminator; the insert state and the
// cursor size come back; the window table stays sound.
#include <iterator>
#include <memory>

#include "fuzz_support.h"
#include "platform/cp857.h"
#include "windows/windows.h"

namespace {

// One byte picks the key: 0 to 223 index the 22-entry table by remainder, so 30 gives entry 8,
// End. The other 32 values hand over to anyKey, which keeps most input on keys the editing rules
// treat specially.
Key editingKey(FuzzBytes& in) {
  static constexpr Key kKeys[] = {
      {'1', 0},         {'7', 0},       {'/', 0},        {'a', 0},       {' ', 0},
      {0xA7, 0},        {'?', 0},       {0, scan::Home}, {0, scan::End}, {0, scan::Left},
      {0, scan::Right}, {0, scan::Ins}, {0, scan::Del},  {0, scan::F5},  {4, 0},
      {7, 0},           {8, 14},        {19, 0},         {22, 0},        {9, 15},
      {27, 1},          {0, scan::Up},
  };
  const std::uint8_t choice = in.byte();
  return choice < 224 ? kKeys[choice % std::size(kKeys)] : anyKey(in);
}

// An empty result means no restriction, both for startingText and for Model::press.
std::string allowedFrom(FuzzBytes& in) {
  switch (in.byte() % 4) {
    case 0: return "0123456789/";
    case 1: return "";
    case 2: return "0123456789";
    default: {
      std::string set = in.text(12);
      // Codes below 32 must go: startingText draws from this set, while press refuses such codes
      // before it looks at the set. A set made only of them becomes empty and so allows everything
      // from 32 up.
      std::erase_if(set, [](char c) { return static_cast<std::uint8_t>(c) < 32; });
      return set;
    }
  }
}

// A starting text the field could have produced: characters of the set (32–255 for all).
std::string startingText(FuzzBytes& in, const std::string& allowed) {
  std::string text = in.text(40);
  for (char& c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    // Without a set, code 10 is raised to 42; with "0123456789", code 65 becomes '5' (65 % 10).
    c = allowed.empty() ? static_cast<char>(code < 32 ? code + 32 : code)
                        : allowed[code % allowed.size()];
  }
  return text;
}

// The editing rules, on the text alone.
struct Model {
  std::string text;
  // position stays within 0 to text.size(), the end included; room caps the length of text.
  std::size_t position = 0, room = 0;
  bool insert = false;

  void erase() {
    if (position < text.size()) text.erase(position, 1);
  }
  void press(const Key& key, const std::string& allowed) {
    if (key.extended()) {
      switch (key.scanCode) {
        case scan::Home: position = 0; return;
        case scan::End: position = text.size(); return;
        // The comparison counts as 0 or 1, so the unsigned position cannot wrap below zero.
        case scan::Left: position -= position > 0; return;
        case scan::Right: position += position < text.size(); return;
        case scan::Ins: return;  // the keyboard handler flipped the state
        case scan::Del: erase(); return;
        default: return;
      }
    }
    switch (key.character) {
      case 4: position += position < text.size(); return;
      case 7: erase(); return;
      case 8:
        if (position == 0) return;
        // Stepping back first makes erase() take the character left of the cursor: "abc" at
        // position 2 becomes "ac" at position 1.
        --position;
        erase();
        return;
      case 19: position -= position > 0; return;
      case 22: insert = !insert; return;
      default: break;
    }
    const char c = static_cast<char>(key.character);
    // Fullness is tested before the mode, so a full field refuses overwriting as well as
    // inserting.
    if (key.character < 32 || text.size() >= room) return;
    if (!allowed.empty() && allowed.find(c) == std::string::npos) return;
    // With "12" at position 1, typing 7 gives "172" when inserting and "17" when overwriting. At
    // the end there is nothing to overwrite, so both modes append.
    if (insert || position == text.size()) {
      text.insert(position, 1, c);
    } else {
      text[position] = c;
    }
    ++position;
  }
};

// Scan codes and characters are looked up in separate sets, so an extended key never matches a
// character terminator of the same value.
bool ends(const Key& key, const std::string& terminators, const std::string& extended) {
  if (key.extended()) return extended.find(static_cast<char>(key.scanCode)) != std::string::npos;
  return terminators.find(static_cast<char>(key.character)) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  KeyQueue host;
  const auto pc = std::make_unique<Pc>(PcConfig{}, host);  // on the heap: the frame is large
  WindowLibrary library;
  const TextWindows tw{*pc, library};
  int16 status = -1, handle = 0;
  WINIT(tw, 25, 80, status);
  FUZZ_CHECK(status == 0, "WINIT");
  const int16 virtualRows = static_cast<int16>(in.pick(1, 30));
  const int16 virtualCols = static_cast<int16>(in.pick(1, 255));
  const int16 top = static_cast<int16>(in.pick(1, 25)), left = static_cast<int16>(in.pick(1, 80));
  // The far corner may lie beyond the 25 by 80 screen: a top of 25 can give a bottom of 49.
  WOPEN(tw, virtualRows, virtualCols, top, left, static_cast<int16>(top + in.pick(0, 24)),
        static_cast<int16>(left + in.pick(0, 79)), handle, status);
  if (in.byte() % 8 == 0) handle = static_cast<int16>(in.pick(-1, 16));  // the screen, or closed
  WLOCATE(tw, handle, static_cast<int16>(in.pick(1, virtualRows + 1)),
          static_cast<int16>(in.pick(1, virtualCols + 1)));
  if (in.byte() % 4 == 0) WVIEW(tw, handle, in.interesting(), in.interesting());

  const std::string allowed = allowedFrom(in);
  const std::string terminators = "\r" + in.text(3);
  const std::string extended = in.text(3);
  const int16 maxLength = in.interesting();
  std::string text = startingText(in, allowed);
  setKeyboardFlags(tw.pc, in.byte() & kInsertState);
  while (!in.empty() && host.keys.size() < 300) host.keys.push_back(editingKey(in));

  int16 row = 0, col = 0, rows = 0, cols = 0, cursorBefore = 0;
  // Position and size are read back rather than taken from the values above, since the handle may
  // have been replaced.
  WGETPOS(tw, handle, row, col);
  WGETVSIZE(tw, handle, rows, cols);
  WGETCURSOR(tw, handle, cursorBefore);
  const int roomLeft = cols - col;
  Model model;
  // A maximum length counts only from 1 to roomLeft. With 80 columns and the cursor at 75,
  // roomLeft is 5: a maximum of 3 gives 3, while 0, -1 or 10 gives 5.
  model.room = static_cast<std::size_t>(
      maxLength >= 1 && maxLength <= roomLeft ? maxLength : std::max(roomLeft, 0));
  model.text = text.substr(0, model.room);
  model.insert = tw.pc.bios.keyboardFlags & kInsertState;
  // The prediction is made from the queue before WINPUT runs. It stops ahead of the first
  // terminator, so a key that both ends and edits does not edit.
  for (const Key& key : host.keys) {
    if (ends(key, terminators, extended)) break;
    // press leaves Ins alone, so the flip the keyboard handler makes is imitated here.
    if (key == Key{0, scan::Ins}) model.insert = !model.insert;
    model.press(key, allowed);
  }
  const std::uint8_t flagsBefore = tw.pc.bios.keyboardFlags;
  const std::string textBefore = text;
  // Nine characters long, this marker can't pass for a result key, which has one or two.
  std::string key = "unchanged";

  WINPUT(tw, handle, allowed, terminators, extended, maxLength, text, key);

  FUZZ_CHECK(windowTableFault(tw.pc, tw.library).empty(), windowTableFault(tw.pc, tw.library));
  FUZZ_CHECK((tw.pc.bios.keyboardFlags & kInsertState) == (flagsBefore & kInsertState),
             "the insert state did not come back");
  int16 cursorAfter = 0;
  WGETCURSOR(tw, handle, cursorAfter);
  FUZZ_CHECK(cursorAfter == cursorBefore, "the cursor size did not come back");
  // Without room, both text and key must be untouched, so the checks against the model and the
  // terminators are skipped.
  if (roomLeft <= 0) {
    FUZZ_CHECK(text == textBefore && key == "unchanged", "a field without room changed");
    return 0;
  }
  FUZZ_CHECK(text == model.text, "the text is not what the editing rules give: \"" +
                                     printableText(text) + "\", not \"" +
                                     printableText(model.text) + "\"");
  // A character key comes back as one byte, an extended key as a zero byte followed by its scan
  // code.
  const bool keyEnds = key.size() == 1 ? terminators.find(key[0]) != std::string::npos
                                       : key.size() == 2 && key[0] == '\0' &&
                                             extended.find(key[1]) != std::string::npos;
  FUZZ_CHECK(keyEnds, "the result key is no terminator");
  const std::uint8_t* cells = dosBlock(tw.pc, tw.library.windows[handle].virtualScreen);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Row and column count from 1 and each cell takes two bytes, the character first. Row 2,
    // column 3 of an 80-column window is cell 82, byte 164.
    const std::size_t cell = static_cast<std::size_t>(row - 1) * cols + (col - 1) + i;
    FUZZ_CHECK(cells[2 * cell] == static_cast<std::uint8_t>(text[i]),
               "the window does not show the text");
  }
  return 0;
}
