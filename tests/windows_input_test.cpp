// The line-input field: room, insert and overwrite, the cursor keys, delete and backspace,
// terminators, the sideways view and the insert state given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/headless.h"
#include "recording_host.h"
#include "test_machine.h"
#include "windows/windows.h"

namespace {

// Keys from a script; an exhausted script ends the run (so a field that never ends fails the
// test instead of hanging it). Notes the field window's cursor size as each key is read.
class FieldHost : public RecordingHost {
 public:
  // Handle whose cursor size is sampled. open() points it at the window it has just made; a window
  // opened with WOPEN directly leaves it alone.
  int16 watched = 1;
  std::vector<int> cursorSizes;
  std::uint8_t toggleNumLockAtKey = 0;  // 1-based; 0: never
  // Runs on across SetUp() calls, since the host outlives the machine. A case that uses
  // toggleNumLockAtKey has to zero it first.
  int keysRead = 0;

  const WindowLibrary* library = nullptr;  // the library of the PC it serves
  std::optional<Key> readKey(Pc& pc, bool wait) override {
    if (keys.empty()) throw ProgramEnd{3};
    // Sampled before the key is handed over, so each entry shows the cursor left by the key before
    // it, and the first entry shows the cursor the field started with.
    cursorSizes.push_back(library->windows[watched].cursorSize);
    if (++keysRead == toggleNumLockAtKey) setKeyboardFlags(pc, pc.bios.keyboardFlags ^ kNumLock);
    return RecordingHost::readKey(pc, wait);
  }
  // Appends to the queue, so keys an earlier field did not read come first.
  void type(std::string_view script) {
    for (const Key& key : parseKeyScript(script)) keys.push_back(key);
  }
};

class WindowInputTest : public MachineTest<FieldHost> {
 protected:
  // Called again by a table's cases: each starts on a fresh machine.
  void SetUp() override {
    // The host is kept from case to case, so unread keys of a field that returned early would
    // otherwise be typed into the next one.
    host.keys.clear();
    host.cursorSizes.clear();
    powerOn(PcConfig{});
    // Taken after powerOn(), because the library belongs to the new machine and a pointer from the
    // previous case would be stale.
    host.library = &windowLibrary();
    // Starts at a value other than 0, so the check below also fails if WINIT never writes the
    // status.
    int16 status = -9;
    WINIT(textWindows(), 25, 80, status);
    ASSERT_EQ(status, 0);
  }
  int16 open(int16 virtualCols, int16 visibleCols) {
    int16 handle = 0, status = -9;
    // One row at screen row 5. Both edges are inclusive: visibleCols 5 gives columns 10 to 14.
    WOPEN(textWindows(), 1, virtualCols, 5, 10, 5, static_cast<int16>(9 + visibleCols), handle,
          status);
    EXPECT_EQ(status, 0);
    host.watched = handle;
    return handle;
  }
  std::string row(int16 h) {
    const WindowRecord& w = windowLibrary().windows[h];
    const std::uint8_t* cells = dosBlock(pc(), w.virtualScreen);
    std::string out;
    // A cell is a character byte followed by its attribute, so the characters are at the even
    // offsets. Only the first virtual row is read, which is all that open() gives a window.
    for (int c = 0; c < w.virtualCols; ++c) out += static_cast<char>(cells[2 * c]);
    return out;
  }
  int16 cursorCol(int16 h) {
    int16 r = 0, c = 0;
    WGETPOS(textWindows(), h, r, c);
    return c;
  }
  void setInsert(bool on) {
    // Replaces the insert bit alone; the other keyboard flags keep their values.
    setKeyboardFlags(pc(), static_cast<std::uint8_t>((pc().bios.keyboardFlags & ~kInsertState) |
                                                     (on ? kInsertState : 0)));
  }
};

// One run of WINPUT: the state before it, the script, and the text, cursor and ending key expected
// after it. The defaults describe a field that Enter ends and that has no set of allowed
// characters.
struct FieldCase {
  const char* name;
  int16 startCol;
  int16 maxLength;
  std::string initial;
  bool insert;
  std::string keys;
  std::string text;
  int16 cursorCol;  // afterwards, in the virtual row
  std::string key = "\r";
  std::string allowed = "";
  std::string terminators = "\r";
  std::string extendedTerminators = "";
};

TEST_F(WindowInputTest, Editing) {
  // One letter more than fits. From column 10 of a 30-column row the text can fill columns 10 to
  // 29, which is 20 characters, and the cursor needs column 30.
  const std::string twentyOne = "abcdefghijklmnopqrstu";
  // The expected column is startCol plus the position in the text. In "cursor keys", X and Y make
  // XabcY, two steps left put Z before c (XabZcY), and of three steps right the last has nowhere
  // to go, so W is appended: seven characters, column 8. Strings holding a zero byte give their
  // length explicitly, as they would otherwise end at it.
  const FieldCase cases[] = {
      {"room: the maximum length", 10, 10, "", true, "abcdefghijk{Enter}", "abcdefghij", 20},
      {"room: maximum 0 is what fits", 10, 0, "", true, twentyOne + "{Enter}",
       twentyOne.substr(0, 20), 30},
      {"room: maximum 25 is what fits", 10, 25, "", true, twentyOne + "{Enter}",
       twentyOne.substr(0, 20), 30},
      {"a longer text is cut to the room", 1, 5, "123456789", true, "{Enter}", "12345", 1},
      {"insert in the middle", 1, 0, "1234", true, "{Right}{Right}9{Enter}", "12934", 4},
      {"overwrite in the middle", 1, 0, "1234", false, "{Right}{Right}9{Enter}", "1294", 4},
      {"overwrite at the end appends", 1, 0, "12", false, "{End}34{Enter}", "1234", 5},
      {"delete at the end changes nothing", 1, 0, "1234", true, "{End}{Del}{Enter}", "1234", 5},
      {"backspace at the end", 1, 0, "1234", true, "{End}{Backspace}{Enter}", "123", 4},
      {"delete in the middle", 1, 0, "12345", true, "{Right}{Del}{Enter}", "1345", 2},
      {"left and backspace at 0 do nothing", 1, 0, "1234", true, "{Left}{Backspace}x{Enter}",
       "x1234", 2},
      {"a full text takes nothing, insert", 1, 4, "1234", true, "5{End}6{Enter}", "1234", 5},
      {"a full text takes nothing, overwrite", 1, 4, "1234", false, "5{End}6{Enter}", "1234", 5},
      {"backspace makes room", 1, 4, "1234", true, "{End}{Backspace}x{Enter}", "123x", 5},
      {"cursor keys", 1, 0, "abc", true,
       "{End}{Home}X{End}Y{Left}{Left}Z{Right}{Right}{Right}W{Enter}", "XabZcYW", 8},
      {"control keys", 1, 0, "abcd", true,
       "{Ctrl-D}{Ctrl-D}{Ctrl-G}{Ctrl-S}X{Esc}{Tab}{Ctrl-A}{Enter}", "aXbd", 3},
      {"control V switches to overwrite", 1, 0, "1234", true, "{Ctrl-V}9{Enter}", "9234", 2},
      {"Ins switches to overwrite", 1, 0, "1234", true, "{Ins}9{Enter}", "9234", 2},
      {"Ins switches to insert", 1, 0, "1234", false, "{Ins}9{Enter}", "91234", 2},
      {"other extended keys are ignored", 1, 0, "", true, "{F2}{Up}{PgDn}1{Enter}", "1", 2},
      {"allowed characters", 1, 0, "", true, "a1b/2{Enter}", "1/2", 4, "\r", "0123456789/"},
      {"an empty set allows 32-255", 1, 0, "", true, "ğ~ {Enter}", "\xA7~ ", 4},
      {"an editing key as terminator has no effect", 1, 0, "1234", true, "{End}{Backspace}", "1234",
       5, "\x08", "", "\r\x08"},
      {"a printable terminator is not typed", 1, 0, "", true, "12?{Enter}", "12", 3, "?", "",
       "\r?"},
      {"an extended terminator", 1, 0, "", true, "1{F1}", "1", 2, std::string("\0\x3B", 2), "",
       "\r", "\x3B"},
      {"an extended terminator that edits", 1, 0, "12", true, "{End}{Left}", "12", 3,
       std::string("\0K", 2), "", "\r", "K"},
      {"a one-character key never matches an extended terminator", 1, 0, "", true, "K{Enter}", "K",
       2, "\r", "", "\r", "K"},
  };
  for (const FieldCase& c : cases) {
    SetUp();
    const int16 h = open(30, 30);
    WLOCATE(textWindows(), h, 1, c.startCol);
    setInsert(c.insert);
    host.type(c.keys);
    // The key starts as "old", so a call that leaves it unwritten fails the comparison.
    std::string text = c.initial, key = "old";
    WINPUT(textWindows(), h, c.allowed, c.terminators, c.extendedTerminators, c.maxLength, text,
           key);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(cursorCol(h), c.cursorCol) << c.name;
    // The virtual row shows the text, with nothing left behind it.
    const std::string shown = row(h).substr(c.startCol - 1, c.text.size() + 1);
    // One cell beyond the text is compared as well: when 1234 is backspaced to 123, the fourth
    // cell must be blank again.
    EXPECT_EQ(shown, c.text + " ") << c.name;
  }
}

TEST_F(WindowInputTest, CursorInTheLastColumnReturnsAtOnce) {
  const int16 h = open(30, 30);
  // Column 30 is the last one, which leaves a place for the cursor but none for text.
  WLOCATE(textWindows(), h, 1, 30);
  host.type("abc{Enter}");
  setInsert(true);
  std::string text = "keep", key = "old";
  WINPUT(textWindows(), h, "", "\r", "", 0, text, key);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(key, "old");
  // The letters a, b, c and Enter are all still queued, so no key was read.
  EXPECT_EQ(host.keys.size(), 4u);
  EXPECT_EQ(row(h), std::string(30, ' '));
  EXPECT_EQ(pc().bios.keyboardFlags, kInsertState);
}

TEST_F(WindowInputTest, AWindowThatIsNotOpenReturnsAtOnce) {
  host.type("abc{Enter}");
  std::string text = "keep", key = "old";
  // Handle 7 was never opened; SetUp() only starts the library.
  WINPUT(textWindows(), 7, "", "\r", "", 0, text, key);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(host.keys.size(), 4u);
}

TEST_F(WindowInputTest, TheViewFollowsTheCursorSideways) {
  const int16 h = open(20, 5);
  host.type("abcde{Enter}");
  std::string text, key;
  WINPUT(textWindows(), h, "", "\r", "", 0, text, key);
  int16 viewRow = 0, viewCol = 0;
  WGETVIEW(textWindows(), h, viewRow, viewCol);
  // Five letters from column 1 put the cursor in column 6. With five columns visible, the view has
  // to start at 2 to show columns 2 to 6.
  EXPECT_EQ(cursorCol(h), 6);
  EXPECT_EQ(viewCol, 2);
  std::string shown;
  // Screen row 5, columns 10 to 14, counted from zero: row 4, columns 9 to 13, two bytes a cell on
  // an 80-column screen.
  for (int col = 9; col < 14; ++col)
    shown += static_cast<char>(pc().textMemory[(4 * 80 + col) * 2]);
  EXPECT_EQ(shown, "bcde ");

  host.type("{End}{Home}{Enter}");
  // The first input left the cursor in column 6, and a field starts where the cursor is. End then
  // moves the view away again, so Home has to bring it back.
  WLOCATE(textWindows(), h, 1, 1);
  WINPUT(textWindows(), h, "", "\r", "", 0, text, key);
  WGETVIEW(textWindows(), h, viewRow, viewCol);
  EXPECT_EQ(viewRow, 1);
  EXPECT_EQ(viewCol, 1);
  EXPECT_EQ(cursorCol(h), 1);
}

TEST_F(WindowInputTest, CursorShowsTheModeAndComesBack) {
  const int16 h = open(30, 30);
  // Size 2 differs from both sizes seen during the input, so the check at the end can tell a
  // restored cursor from one left over.
  WCURSOR(textWindows(), h, 2);
  setInsert(true);
  host.type("{Ctrl-V}a{Ins}b{Enter}");
  std::string text, key;
  WINPUT(textWindows(), h, "", "\r", "", 0, text, key);
  // One size for each key: 3 in insert mode before Ctrl-V, 1 before a and before Ins, then 3 again
  // before b and before Enter.
  EXPECT_EQ(host.cursorSizes, (std::vector<int>{3, 1, 1, 3, 3}));
  int16 size = 0;
  WGETCURSOR(textWindows(), h, size);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(text, "ab");
}

TEST_F(WindowInputTest, TheInsertStateIsGivenBack) {
  struct Case {
    bool insert;
    std::string keys;
  } cases[] = {
      {true, "{Enter}"},
      {false, "{Enter}"},
      {true, "{Ins}{Enter}"},
      {false, "{Ctrl-V}{Enter}"},
      {true, "{Ins}{Ctrl-V}{Ins}{Enter}"},
      {false, "{Ins}{Ins}{Enter}"},
  };
  for (const Case& c : cases) {
    SetUp();
    const int16 h = open(30, 30);
    setInsert(c.insert);
    host.type(c.keys);
    // The toggle fires only when the count equals 1, so the count has to start again for each
    // case.
    host.keysRead = 0;
    host.toggleNumLockAtKey = 1;  // Num Lock pressed during the input stays as it is now
    std::string text, key;
    WINPUT(textWindows(), h, "", "\r", "", 0, text, key);
    // The whole flag byte is compared. Writing back a copy saved at the start would restore the
    // insert bit but lose the Num Lock bit that changed meanwhile.
    EXPECT_EQ(pc().bios.keyboardFlags, (c.insert ? kInsertState : 0) | kNumLock) << c.keys;
  }
}

TEST_F(WindowInputTest, TheFieldWindowComesToTheTop) {
  const int16 h = open(30, 30);
  int16 other = 0, status = -9, top = 0;
  // Opened after the field's window and therefore above it, until WINPUT raises the other one.
  WOPEN(textWindows(), 3, 3, 1, 1, 3, 3, other, status);
  host.type("x{Enter}");
  std::string text, key;
  WINPUT(textWindows(), h, "", "\r", "", 0, text, key);
  WGETTOP(textWindows(), top);
  EXPECT_EQ(top, h);
}

}  // namespace
