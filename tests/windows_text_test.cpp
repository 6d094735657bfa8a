// The operations on one window: colours and their packing, frame, shadow and title settings,
// printing with wrapping, tabs, control characters and scrolling, inserting and deleting, the
// cursor, the view, the size and the position.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recording_host.h"
#include "test_machine.h"
#include "windows/windows.h"

namespace {

class WindowTextTest : public MachineTest<> {
 protected:
  void SetUp() override {
    int16 status = -9;
    WINIT(textWindows(), 25, 80, status);
    ASSERT_EQ(status, 0);
  }
  // A window of virtual rows × columns, shown at its full size from row 5, column 5.
  int16 open(int16 rows, int16 cols) {
    // The shown rectangle may run past the screen, as with 30 rows, because most checks here read
    // the virtual screen and not the display.
    int16 handle = 0, status = -9;
    WOPEN(textWindows(), rows, cols, 5, 5, static_cast<int16>(4 + rows),
          static_cast<int16>(4 + cols), handle, status);
    EXPECT_EQ(status, 0);
    return handle;
  }
  // The characters of a virtual row, 1-based.
  std::string row(int16 h, int r) {
    // Reads the window's memory block directly, so the result does not depend on WUPDATE or on
    // what covers the window. A row begins at byte 2 × (r - 1) × columns, and every second byte is
    // a character.
    const WindowRecord& w = windowLibrary().windows[h];
    const std::uint8_t* cells = dosBlock(pc(), w.virtualScreen) + 2 * (r - 1) * w.virtualCols;
    std::string out;
    for (int c = 0; c < w.virtualCols; ++c) out += static_cast<char>(cells[2 * c]);
    return out;
  }
  std::uint8_t attributeAt(int16 h, int r, int c) {
    // The attribute is the odd byte of the cell: in a window 10 columns wide, row 2, column 1 is
    // cell 10 and its attribute byte 21.
    const WindowRecord& w = windowLibrary().windows[h];
    return dosBlock(pc(), w.virtualScreen)[2 * ((r - 1) * w.virtualCols + c - 1) + 1];
  }
  // Starts from 0, 0, which is no valid position, so a handle the library ignores cannot be
  // mistaken for one at the first cell.
  std::pair<int, int> position(int16 h) {
    int16 r = 0, c = 0;
    WGETPOS(textWindows(), h, r, c);
    return {r, c};
  }
};

using Position = std::pair<int, int>;

TEST_F(WindowTextTest, ColourPacking) {
  // Bit 4 of the foreground and bit 3 of the background both end up as the blink bit. Foreground
  // 31 on 4 gives 0x0F + 0x80 + 0x40 = 0xCF, and 7 on 9 gives 0x97. Reading back reports blinking
  // only in the foreground, so 7 on 9 returns as 23 on 1. Higher bits are dropped.
  struct Case {
    int16 foreground, background;
    std::uint8_t attribute;
    int16 getForeground, getBackground;
  } cases[] = {
      {14, 1, 0x1E, 14, 1}, {31, 4, 0xCF, 31, 4},      {7, 9, 0x97, 23, 1},
      {0, 0, 0x00, 0, 0},   {0x7F, 0x7F, 0xFF, 31, 7},
  };
  const int16 h = open(2, 10);
  for (const Case& c : cases) {
    WCOLOR(textWindows(), h, c.foreground, c.background);
    EXPECT_EQ(windowLibrary().windows[h].textAttribute, c.attribute)
        << c.foreground << "/" << c.background;
    int16 fg = -1, bg = -1;
    WGETCOLOR(textWindows(), h, fg, bg);
    EXPECT_EQ(fg, c.getForeground) << c.foreground << "/" << c.background;
    EXPECT_EQ(bg, c.getBackground) << c.foreground << "/" << c.background;
    WPRINT(textWindows(), h, "x");
  }
  // Each case printed one letter, so column 2 holds the one from the second case, 31 on 4,
  // although the window's colour has changed three times since.
  EXPECT_EQ(attributeAt(h, 1, 2), 0xCF);  // cells keep the attribute they were written with
}

TEST_F(WindowTextTest, BorderTypesAndUserSets) {
  const int16 h = open(2, 10);
  int16 type = -1, fg = -1, bg = -1;
  // Type 2 with 14 on 1 must survive the refused calls that follow. The types go from 0 to 9, and
  // the screen's own window takes no border at all.
  WBORDER(textWindows(), h, 2, 14, 1);
  WBORDER(textWindows(), h, 10, 3, 3);  // refused with its colours
  WBORDER(textWindows(), h, -1, 3, 3);
  WBORDER(textWindows(), 0, 1, 3, 3);
  WGETBORDER(textWindows(), h, type, fg, bg);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(fg, 14);
  EXPECT_EQ(bg, 1);
  WGETBORDER(textWindows(), 0, type, fg, bg);
  EXPECT_EQ(type, 0);

  // Only a full set of eight characters for a user type is stored. Set 6 is one character short,
  // type 4 is built in and 10 does not exist, so these three calls change nothing.
  WDEFBORDER(textWindows(), 5, "12345678");
  WDEFBORDER(textWindows(), 6, "1234567");
  WDEFBORDER(textWindows(), 4, "abcdefgh");
  WDEFBORDER(textWindows(), 10, "abcdefgh");
  // The getter fills eight characters of the caller's string and leaves a shorter one untouched.
  std::string set(8, '?'), shortSet(7, '?');
  WGETDEFBORDER(textWindows(), 5, set);
  EXPECT_EQ(set, "12345678");
  WGETDEFBORDER(textWindows(), 6, set);
  EXPECT_EQ(set, std::string(8, '\0'));
  WGETDEFBORDER(textWindows(), 5, shortSet);
  EXPECT_EQ(shortSet, std::string(7, '?'));
  // The table is indexed by type less one, so this is the first character of type 4, which the
  // refused definition must not have replaced.
  EXPECT_EQ(windowLibrary().borders[3][0], 0xD5);

  WBORDER(textWindows(), h, 5, 7, 0);
  WSHADOW(textWindows(), h, "S", 7, 0);
  WUPDATE(textWindows());
  const auto at = [this](int r, int c) {
    return pc().textMemory[((r - 1) * kTextCols + c - 1) * 2];
  };
  // The digits show the order of a set: top left, top, top right, left, right, bottom left,
  // bottom, bottom right. The window covers rows 5–6 and columns 5–14, so its frame lies in rows 4
  // and 7 and columns 4 and 15.
  EXPECT_EQ(at(4, 4), '1');
  EXPECT_EQ(at(4, 5), '2');
  EXPECT_EQ(at(4, 15), '3');
  EXPECT_EQ(at(5, 4), '4');
  EXPECT_EQ(at(5, 15), '5');
  EXPECT_EQ(at(7, 4), '6');
  EXPECT_EQ(at(7, 10), '7');
  EXPECT_EQ(at(7, 15), '8');
  EXPECT_EQ(at(8, 16), 'S');
  WBORDER(textWindows(), h, 0, 7, 0);  // no frame, and so no shadow
  WUPDATE(textWindows());
  EXPECT_EQ(at(4, 4), ' ');
  EXPECT_EQ(at(8, 16), ' ');
}

TEST_F(WindowTextTest, ShadowAndTitleSettings) {
  const int16 h = open(2, 10);
  // Only the first character of the text is used. An empty text stores 0 as the shadow character,
  // as checked below.
  WSHADOW(textWindows(), h, "\xB0xyz", 8, 0);
  std::string ch = "?", empty;
  int16 fg = -1, bg = -1, length = -1;
  WGETSHADOW(textWindows(), h, ch, fg, bg);
  EXPECT_EQ(ch, "\xB0");
  EXPECT_EQ(fg, 8);
  // The string's length is never changed, so an empty one stays empty.
  WGETSHADOW(textWindows(), h, empty, fg, bg);
  EXPECT_TRUE(empty.empty());
  WSHADOW(textWindows(), h, "", 8, 0);
  EXPECT_EQ(windowLibrary().windows[h].shadowChar, 0);

  std::string eighty;
  // Digits that repeat every ten characters make visible where the title was cut.
  for (int i = 0; i < 80; ++i) eighty += static_cast<char>('0' + i % 10);
  WTITLE(textWindows(), h, eighty, 15, 4);
  std::string title(5, '.'), longer(75, '.');
  WGETTITLE(textWindows(), h, title, length, fg, bg);
  // A title keeps at most 70 characters, and its full length is reported even when the caller's
  // string holds fewer. A longer string is overwritten only as far as the title goes, which leaves
  // the last five dots of 75.
  EXPECT_EQ(length, 70);
  EXPECT_EQ(title, "01234");
  EXPECT_EQ(fg, 15);
  EXPECT_EQ(bg, 4);
  WGETTITLE(textWindows(), h, longer, length, fg, bg);
  EXPECT_EQ(longer, eighty.substr(0, 70) + ".....");
  WTITLE(textWindows(), h, "", 15, 4);
  WGETTITLE(textWindows(), h, title, length, fg, bg);
  EXPECT_EQ(length, 0);
  // The screen's own window takes no title, so its length stays 0.
  WTITLE(textWindows(), 0, "screen", 15, 4);
  WGETTITLE(textWindows(), 0, title, length, fg, bg);
  EXPECT_EQ(length, 0);
}

TEST_F(WindowTextTest, PrintingWrapsAtTheVirtualEdgeAndTabs) {
  // Tab stops are the columns whose number counted from 0 is a multiple of 8. From column 9, index
  // 8, a tab writes eight blanks: two to the end of the row and six in the next, so x lands in
  // column 7. From the last column it only starts a new line. The last text is given with its
  // length because a C string would end at the zero character.
  struct Case {
    const char* name;
    std::string before;  // printed from the start of the first row
    int16 startCol;
    std::string text;
    std::string row1, row2;
    Position cursor;
  } cases[] = {
      {"ten characters wrap", "", 1, "abcdefghij", "abcdefghij", "          ", {2, 1}},
      {"tab at column 9 blanks two cells here and six in the next row",
       "..........",
       9,
       "\tx",
       "........  ",
       "      x   ",
       {2, 8}},
      {"tab in the last column is a new line", "", 10, "\tx", "          ", "x         ", {2, 2}},
      {"tab to the next multiple of 8", "", 2, "\tx", "        x ", "          ", {1, 10}},
      {"backspace at column 1 does nothing", "", 1, "\bab", "ab        ", "          ", {1, 3}},
      {"backspace moves without erasing", "", 1, "abc\b\bX", "aXc       ", "          ", {1, 3}},
      {"carriage return overwrites", "", 1, "abcdef\rXY", "XYcdef    ", "          ", {1, 3}},
      {"line feed keeps the column", "", 1, "abcd\nX", "abcd      ", "    X     ", {2, 6}},
      {"control codes 0-6 and 14-255 are characters",
       "",
       1,
       std::string("\x01\x0E\xFF\0", 4),
       "\x01\x0E\xFF" + std::string(1, '\0') + "      ",
       "          ",
       {1, 5}},
  };
  for (const Case& c : cases) {
    const int16 h = open(3, 10);
    WPRINT(textWindows(), h, c.before);
    // The ten dots of the tab case have already wrapped the cursor to row 2, so it has to be put
    // back into row 1.
    WLOCATE(textWindows(), h, 1, c.startCol);
    WPRINT(textWindows(), h, c.text);
    EXPECT_EQ(row(h, 1), c.row1) << c.name;
    EXPECT_EQ(row(h, 2), c.row2) << c.name;
    EXPECT_EQ(position(h), c.cursor) << c.name;
    WCLOSE(textWindows(), h);
  }
}

// A text is written in runs of characters as far as the row's end or the next control code;
// it must leave the cells, their attributes and the cursor as printing it one character at a
// time does: at every width, from every column, with and without scrolling, and with the
// colour changed between the texts.
TEST_F(WindowTextTest, ATextPrintedWholeIsTheTextPrintedCharacterByCharacter) {
  // The seed is fixed so that a failure can be repeated.
  std::mt19937 random(1995);
  const auto randomText = [&random] {
    static constexpr char kPieces[] = "abcdefghijklmnopqrstuvwxyz0123456789\a\b\t\n\v\f\r\x01\xFF";
    std::string text(std::uniform_int_distribution<std::size_t>(0, 60)(random), ' ');
    // The size less one leaves out the terminating zero of the array. The second pass replaces
    // about three characters in four with capital letters.
    for (char& c : text) c = kPieces[random() % (sizeof kPieces - 1)];
    // Mostly letters: the control codes end the runs, and too many leave none.
    for (char& c : text) c = random() % 4 == 0 ? c : static_cast<char>('A' + random() % 26);
    return text;
  };
  const auto cellsOfWindow = [this](int16 h) {
    const WindowRecord& w = windowLibrary().windows[h];
    const std::uint8_t* cells = dosBlock(pc(), w.virtualScreen);
    // The whole block is compared, two bytes per cell, so a difference in attributes counts as
    // much as one in characters.
    return std::vector<std::uint8_t>(cells, cells + 2 * w.virtualRows * w.virtualCols);
  };
  for (int round = 0; round < 300; ++round) {
    // One to four rows and up to 14 columns are small against texts of up to 60 characters, so
    // wrapping and running past the last row happen often.
    const int16 rows = static_cast<int16>(1 + random() % 4),
                cols = static_cast<int16>(1 + random() % 14);
    // Both windows lie at the same place on the screen, which does not matter because only their
    // virtual screens are compared.
    const int16 whole = open(rows, cols), single = open(rows, cols);
    for (int16 h : {whole, single}) WSCROLL(textWindows(), h, static_cast<int16>(round % 2));
    for (int text = 0; text < 4; ++text) {
      const std::string t = randomText();
      // Column and colour are drawn once, outside the loop over the windows, so that both get the
      // same values.
      const int16 col = static_cast<int16>(1 + random() % cols);
      const auto colour = static_cast<int16>(random() % 16);
      for (int16 h : {whole, single}) {
        WCOLOR(textWindows(), h, colour, 1);
        WLOCATE(textWindows(), h, 1, col);
      }
      WPRINT(textWindows(), whole, t);
      // The view covers one character in a loop variable and is valid only during the call.
      for (const char c : t) WPRINT(textWindows(), single, std::string_view(&c, 1));
      ASSERT_EQ(cellsOfWindow(whole), cellsOfWindow(single)) << rows << "×" << cols << " " << t;
      ASSERT_EQ(position(whole), position(single)) << rows << "×" << cols << " " << t;
    }
    // Without closing, the 15 available handles would be used up after seven rounds.
    WCLOSE(textWindows(), single);
    WCLOSE(textWindows(), whole);
  }
}

TEST_F(WindowTextTest, FormFeedClearsAndKeepsTheCursor) {
  const int16 h = open(3, 10);
  WPRINT(textWindows(), h, "abc\nde");
  WCOLOR(textWindows(), h, 0, 7);
  WPRINT(textWindows(), h, "\f");
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(row(h, r), std::string(10, ' '));
  EXPECT_EQ(attributeAt(h, 3, 10), 0x70);
  // A line feed keeps the column, so "abc\nde" ends at row 2, column 6. Clearing must not move the
  // cursor from there.
  EXPECT_EQ(position(h), (Position{2, 6}));
}

TEST_F(WindowTextTest, BellAndVerticalTabGoToTheBios) {
  const int16 h = open(3, 10);
  // Places the hardware cursor, counted from 0, away from the window, so that a character written
  // by the BIOS can be told from one written by the library.
  biosSetCursorPosition(pc(), 20, 30);
  // The text is in pieces because a hexadecimal escape takes in every hex digit that follows:
  // "\x07b" would be read as a single character.
  WPRINT(textWindows(), h,
         "a\x07"
         "b\x0B"
         "c");
  EXPECT_EQ(row(h, 1), "abc       ");
  EXPECT_EQ(position(h), (Position{1, 4}));
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "bell"), 1);
  EXPECT_EQ(pc().textMemory[(20 * kTextCols + 30) * 2], 0x0B);  // at the hardware cursor
}

TEST_F(WindowTextTest, LinesPastTheLastRowOverwriteOrScroll) {
  struct Case {
    int16 scroll;
    std::vector<std::string> rows;
  } cases[] = {
      {0, {"one       ", "two       ", "4444cc    "}},
      {1, {"cccccc    ", "4444      ", "          "}},
  };
  for (const Case& c : cases) {
    const int16 h = open(3, 10);
    WSCROLL(textWindows(), h, c.scroll);
    for (const char* line : {"one", "two", "cccccc", "4444"}) WPRINTLN(textWindows(), h, line);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(row(h, r), c.rows[r - 1]) << "scroll " << c.scroll;
    EXPECT_EQ(position(h), (Position{3, 1})) << "scroll " << c.scroll;
    WCLOSE(textWindows(), h);
  }
}

TEST_F(WindowTextTest, ScrollingBlanksTheLastRowInTheTextColour) {
  const int16 h = open(2, 4);
  WSCROLL(textWindows(), h, 0x0100);
  WCOLOR(textWindows(), h, 1, 2);
  // The eighth letter fills the last cell, and the wrap that follows scrolls at once, without
  // waiting for another character. Row 1 therefore already holds "efgh".
  WPRINT(textWindows(), h, "abcdefgh");
  EXPECT_EQ(row(h, 1), "efgh");
  EXPECT_EQ(row(h, 2), "    ");
  EXPECT_EQ(attributeAt(h, 2, 4), 0x21);
}

TEST_F(WindowTextTest, LocateTakesTheRowEvenWhenTheColumnIsBad) {
  // A bad row refuses the whole call. With a good row and a bad column the row is taken and the
  // column stays: (1, 11) from (2, 3) gives (1, 3).
  struct Case {
    int16 row, col;
    Position expected;
  } cases[] = {
      {0, 5, {2, 3}}, {4, 5, {2, 3}},   {-1, 5, {2, 3}}, {1, 11, {1, 3}},
      {3, 0, {3, 3}}, {3, 10, {3, 10}}, {1, 1, {1, 1}},
  };
  const int16 h = open(3, 10);
  for (const Case& c : cases) {
    WLOCATE(textWindows(), h, 2, 3);
    WLOCATE(textWindows(), h, c.row, c.col);
    EXPECT_EQ(position(h), c.expected) << c.row << "," << c.col;
  }
}

TEST_F(WindowTextTest, InsertAndDelete) {
  // The functions share one signature, so the table can hold them as pointers. Inserting or
  // deleting a character affects only the rest of its row: inserting at column 2 of "fghij" gives
  // "f ghi" and j is lost. Line operations shift the rows below and ignore the column. The cursor
  // stays where it was in every case.
  struct Case {
    const char* name;
    void (*operation)(const TextWindows&, int16);
    int16 row, col;
    std::vector<std::string> rows;
  } cases[] = {
      {"insert char", WINSCHAR, 2, 2, {"abcde", "f ghi", "klmno"}},
      {"insert char, last column", WINSCHAR, 2, 5, {"abcde", "fghi ", "klmno"}},
      {"delete char", WDELCHAR, 2, 2, {"abcde", "fhij ", "klmno"}},
      {"delete char, last column", WDELCHAR, 1, 5, {"abcd ", "fghij", "klmno"}},
      {"insert line", WINSLINE, 2, 3, {"abcde", "     ", "fghij"}},
      {"insert line, last row", WINSLINE, 3, 1, {"abcde", "fghij", "     "}},
      {"delete line", WDELLINE, 1, 4, {"fghij", "klmno", "     "}},
      {"delete line, last row", WDELLINE, 3, 2, {"abcde", "fghij", "     "}},
  };
  for (const Case& c : cases) {
    const int16 h = open(3, 5);
    // Fifteen letters fill the 3 × 5 window. Scrolling is off, so the wrap after the last one
    // leaves "abcde" in place.
    WPRINT(textWindows(), h, "abcdefghijklmno");
    WCOLOR(textWindows(), h, 4, 6);
    WLOCATE(textWindows(), h, c.row, c.col);
    c.operation(textWindows(), h);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(row(h, r), c.rows[r - 1]) << c.name << ", row " << r;
    EXPECT_EQ(position(h), (Position{c.row, c.col})) << c.name;
    WCLOSE(textWindows(), h);
  }
  const int16 h = open(1, 3);
  WCOLOR(textWindows(), h, 4, 6);
  WINSCHAR(textWindows(), h);
  EXPECT_EQ(attributeAt(h, 1, 1), 0x64);  // the blank takes the text colour
  EXPECT_EQ(attributeAt(h, 1, 2), 0x07);
}

TEST_F(WindowTextTest, CopyNeedsTheSameVirtualSize) {
  // Both windows have 90 cells, so comparing block sizes alone would not tell them apart; rows and
  // columns have to match separately.
  const int16 wide = open(3, 30), tall = open(30, 3);
  WPRINT(textWindows(), wide, "wide");
  WPRINT(textWindows(), tall, "tall");
  WCOPY(textWindows(), wide, tall);
  EXPECT_EQ(row(tall, 1), "tal");
  const int16 other = open(3, 30);
  WLOCATE(textWindows(), other, 2, 7);
  WCOLOR(textWindows(), wide, 1, 2);
  WPRINT(textWindows(), wide, "!");
  WCOPY(textWindows(), wide, other);
  // The copy takes characters and attributes, including the "!" in its own colour, but not the
  // cursor position.
  EXPECT_EQ(row(other, 1), row(wide, 1));
  EXPECT_EQ(attributeAt(other, 1, 5), 0x21);
  EXPECT_EQ(position(other), (Position{2, 7}));
  // Handle 9 is not open, and the copy is ignored whether it is the target or the source.
  WCOPY(textWindows(), wide, 9);
  WCOPY(textWindows(), 9, wide);
  EXPECT_EQ(row(wide, 1).substr(0, 5), "wide!");
}

TEST_F(WindowTextTest, CursorSizeIsCappedAtTheCursorHeight) {
  // Only the low byte counts before the limit of 8 is applied: 0x103 gives 3, and -1 becomes 255
  // and is cut to 8.
  struct Case {
    int16 size, expected;
  } cases[] = {{0, 0}, {3, 3}, {8, 8}, {9, 8}, {0x103, 3}, {-1, 8}};
  const int16 h = open(2, 10);
  for (const Case& c : cases) {
    WCURSOR(textWindows(), h, c.size);
    int16 size = -1;
    WGETCURSOR(textWindows(), h, size);
    EXPECT_EQ(size, c.expected) << c.size;
  }
}

TEST_F(WindowTextTest, ViewStaysInsideTheVirtualScreen) {
  // A view of 4 × 10 in 10 × 30 can start at row 7 and column 21 at most. A row out of range or a
  // column below 1 changes nothing. A column that is only too large still lets the row change, so
  // (5, 40) from (2, 3) gives (5, 3).
  struct Case {
    int16 row, col;
    Position expected;
  } cases[] = {
      {1, 1, {1, 1}}, {7, 21, {7, 21}}, {8, 1, {2, 3}},  {2, 22, {2, 3}},
      {0, 1, {2, 3}}, {1, 0, {2, 3}},   {5, 40, {5, 3}}, {-3, 2, {2, 3}},
  };
  int16 handle = 0, status = -9;
  WOPEN(textWindows(), 10, 30, 5, 5, 8, 14, handle, status);  // 4 × 10 of 10 × 30
  ASSERT_EQ(status, 0);
  for (const Case& c : cases) {
    WVIEW(textWindows(), handle, 2, 3);
    WVIEW(textWindows(), handle, c.row, c.col);
    int16 r = 0, col = 0;
    WGETVIEW(textWindows(), handle, r, col);
    EXPECT_EQ((Position{r, col}), c.expected) << c.row << "," << c.col;
  }
  // Shown at its full size, the window has nothing to scroll, so its view stays at 1, 1.
  const int16 full = open(3, 10);
  WVIEW(textWindows(), full, 1, 2);
  WVIEW(textWindows(), full, 2, 1);
  int16 r = 0, col = 0;
  WGETVIEW(textWindows(), full, r, col);
  EXPECT_EQ((Position{r, col}), (Position{1, 1}));
}

TEST_F(WindowTextTest, ViewSelectsWhatTheScreenShows) {
  int16 h = 0, status = -9;
  WOPEN(textWindows(), 3, 20, 5, 5, 5, 9, h, status);  // one row of five columns
  WPRINT(textWindows(), h, "abcdefghijklmnopqrst");
  WVIEW(textWindows(), h, 1, 4);
  WUPDATE(textWindows());
  std::string shown;
  // Row 5 of the screen, columns 5 to 9, counted here from 0. The view starts at column 4 of the
  // text, which is "d".
  for (int c = 4; c < 9; ++c) shown += static_cast<char>(pc().textMemory[(4 * kTextCols + c) * 2]);
  EXPECT_EQ(shown, "defgh");
}

TEST_F(WindowTextTest, SizeAndMove) {
  int16 h = 0, status = -9;
  WOPEN(textWindows(), 5, 20, 10, 10, 12, 19, h, status);  // 3 × 10 of 5 × 20
  int16 rows = 0, cols = 0, row = 0, col = 0;
  // Refused in turn: more rows than the virtual screen has, more columns, zero rows, and the
  // screen's own window.
  WSIZE(textWindows(), h, 6, 10);
  WSIZE(textWindows(), h, 3, 21);
  WSIZE(textWindows(), h, 0, 5);
  WSIZE(textWindows(), 0, 2, 2);
  WGETSIZE(textWindows(), h, rows, cols);
  EXPECT_EQ((Position{rows, cols}), (Position{3, 10}));
  WSIZE(textWindows(), h, 5, 20);
  WGETSIZE(textWindows(), h, rows, cols);
  EXPECT_EQ((Position{rows, cols}), (Position{5, 20}));
  WGETVSIZE(textWindows(), h, rows, cols);
  EXPECT_EQ((Position{rows, cols}), (Position{5, 20}));
  WGETSIZE(textWindows(), 0, rows, cols);
  EXPECT_EQ((Position{rows, cols}), (Position{25, 80}));

  // The window is now 5 × 20. A move must leave a free row below and a free column at the right:
  // from row 20 it ends at 24, from column 60 at 79, and one step further is refused. No such
  // margin is asked for at the top or left, so (1, 1) is accepted.
  struct Case {
    int16 row, col;
    Position expected;
  } cases[] = {
      {20, 60, {20, 60}}, {21, 60, {10, 10}}, {20, 61, {10, 10}},
      {1, 1, {1, 1}},     {0, 5, {10, 10}},   {5, 0, {10, 10}},
  };
  for (const Case& c : cases) {
    // Back to a known origin first, so that a refused move is seen as (10, 10).
    WMOVE(textWindows(), h, 10, 10);
    WMOVE(textWindows(), h, c.row, c.col);
    WGETORIGIN(textWindows(), h, row, col);
    EXPECT_EQ((Position{row, col}), c.expected) << c.row << "," << c.col;
  }
  int16 wide = 0;
  WOPEN(textWindows(), 1, 80, 3, 1, 3, 80, wide, status);
  WMOVE(textWindows(), wide, 3, 1);
  WMOVE(textWindows(), wide, 1, 1);
  WGETORIGIN(textWindows(), wide, row, col);
  EXPECT_EQ((Position{row, col}), (Position{3, 1}));  // an 80-column window never moves
}

TEST_F(WindowTextTest, AWindowMovedToTheCornerLosesFrameAndTitle) {
  const int16 h = open(2, 10);
  WBORDER(textWindows(), h, 1, 7, 0);
  WTITLE(textWindows(), h, "Hi", 7, 0);
  WPRINT(textWindows(), h, "x");
  WMOVE(textWindows(), h, 1, 1);
  WUPDATE(textWindows());
  EXPECT_EQ(pc().textMemory[0], 'x');
  // Row 3, column 1, directly below the two-row window, is where the bottom frame would pass.
  EXPECT_EQ(pc().textMemory[2 * (2 * kTextCols + 0)], ' ');  // no bottom frame either
}

TEST_F(WindowTextTest, AHandleThatFailedToOpenIsIgnoredEverywhere) {
  int16 h = 0, status = -9;
  // The left edge lies right of the right edge, so the window is refused, but h has already been
  // given handle 1. A caller that does not look at the status would go on using it.
  WOPEN(textWindows(), 3, 30, 10, 40, 12, 39, h, status);
  ASSERT_EQ(status, 2);
  // The getters below share these variables. None may write to them, so the values must still be
  // there at the end.
  int16 a = 11, b = 22, c = 33;
  std::string text = "kept";
  WPRINT(textWindows(), h, "x");
  WLOCATE(textWindows(), h, 1, 1);
  WCOLOR(textWindows(), h, 1, 1);
  WCLS(textWindows(), h);
  WINSLINE(textWindows(), h);
  WGETPOS(textWindows(), h, a, b);
  WGETCOLOR(textWindows(), h, a, b);
  WGETVIEW(textWindows(), h, a, b);
  WGETSIZE(textWindows(), h, a, b);
  WGETVSIZE(textWindows(), h, a, b);
  WGETORIGIN(textWindows(), h, a, b);
  WGETCURSOR(textWindows(), h, a);
  WGETSCROLL(textWindows(), h, a);
  WGETHIDE(textWindows(), h, a);
  WGETBORDER(textWindows(), h, a, b, c);
  WGETTITLE(textWindows(), h, text, a, b, c);
  WGETSHADOW(textWindows(), h, text, a, b);
  EXPECT_EQ(a, 11);
  EXPECT_EQ(b, 22);
  EXPECT_EQ(c, 33);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(windowLibrary().open[h], 0);
}

}  // namespace
