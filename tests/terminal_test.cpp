// The terminal host's parts without a real terminal: the writer's output read
// back through libvterm, the images decoded back to pixels. The key decoder has
// terminal_keys_test.
#include "hosts/terminal.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/cp857.h"
#include "platform/null_host.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "sixel_image.h"
#include "test_machine.h"
#include "vga/vga.h"
#include "vterm_terminal.h"

namespace {

// The widest level comes first. Loops over this list reuse one test body per level, so the helpers
// below have to know what each level can express; Ansi8 is the odd one, with bright foregrounds as
// bold and no bright backgrounds.
constexpr ColourLevel kLevels[] = {ColourLevel::TrueColour, ColourLevel::Ansi256,
                                   ColourLevel::Ansi16, ColourLevel::Ansi8};

// Compares a colour libvterm read back with a VGA colour 0 to 15 as the given level would have
// sent it. The kind of colour counts as well as its value: an indexed colour fails at TrueColour
// even if it would look the same. The bold argument matters in the Ansi8 branch alone.
bool colourIs(const VTermColor& colour, std::uint8_t vga, bool bold, ColourLevel level) {
  switch (level) {
    case ColourLevel::TrueColour: {
      // The palette packs a colour as 0xRRGGBB with nothing above the red byte, which is why red
      // needs a shift but no mask.
      const std::uint32_t rgb = kVgaPalette[vga];
      return VTERM_COLOR_IS_RGB(&colour) && colour.rgb.red == (rgb >> 16) &&
             colour.rgb.green == ((rgb >> 8) & 0xFF) && colour.rgb.blue == (rgb & 0xFF);
    }
    case ColourLevel::Ansi256:
      return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == fixedColour(vga);
    case ColourLevel::Ansi16:
      return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == ansiColour(vga);
    case ColourLevel::Ansi8:
      // Eight colours leave three bits for the index, so the VGA intensity bit has to come back as
      // bold. Colour 14 needs bold set, colour 6 needs it clear, and both share the same index
      // after the mask.
      return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == (ansiColour(vga) & 7) &&
             bold == ((vga & 8) != 0);
  }
  return false;
}

// Empty when the terminal's cell shows the expected one; else what differs.
std::string cellDifference(const Vterm& vt, int row, int col, const TerminalCell& expected,
                           ColourLevel level, bool backgroundOnly = false) {
  // Differences are collected as words instead of stopping at the first, so a failure tells
  // whether a cell is wholly wrong or has lost just one property. With backgroundOnly the
  // character, foreground and blink are left unread, for cells where only the field colour is
  // certain.
  const VTermScreenCell c = vt.cell(row, col);
  std::string difference;
  if (!backgroundOnly && vt.character(row, col) != expected.character) difference += " character";
  if (!backgroundOnly && !colourIs(c.fg, expected.foreground, c.attrs.bold, level)) {
    difference += " foreground";
  }
  // At Ansi8 a background has no bright form, and bold already speaks for the foreground, so bit 3
  // is dropped from the expected colour.
  const std::uint8_t background =
      level == ColourLevel::Ansi8 ? expected.background & 7 : expected.background;
  // Passing Ansi16 in place of Ansi8 keeps the bold test out of the background's comparison. The
  // third argument is then read by no branch this call can take.
  if (!colourIs(c.bg, background, (background & 8) != 0,
                level == ColourLevel::Ansi8 ? ColourLevel::Ansi16 : level)) {
    difference += " background";
  }
  if (!backgroundOnly && static_cast<bool>(c.attrs.blink) != expected.blink) difference += " blink";
  if (difference.empty()) return {};
  return "cell " + std::to_string(row) + "," + std::to_string(col) + ":" + difference;
}

// Splits the attribute byte as the text mode does: low four bits foreground, next three
// background, top bit blink. 0xCE gives foreground 14, background 4 and blink, so an expected
// background never exceeds 7. Row and column must lie inside the 80 by 25 screen, as nothing
// checks them here.
TerminalCell expectedCell(const Pc& pc, int row, int col) {
  const std::uint8_t* cell = &pc.textMemory[(row * kTextCols + col) * 2];
  return {cp857DisplayChar(cell[0]), static_cast<std::uint8_t>(cell[1] & 0x0F),
          static_cast<std::uint8_t>((cell[1] >> 4) & 7), (cell[1] & 0x80) != 0, false};
}

// All 2,000 cells of text memory against what the terminal shows at top, left.
void expectScreenShown(const Pc& pc, const Vterm& vt, ColourLevel level, int top, int left) {
  // Mismatches are counted and the first is kept, so a shifted screen gives one line of failure
  // and not up to 2,000.
  int wrong = 0;
  std::string first;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const std::string d =
          cellDifference(vt, top + row, left + col, expectedCell(pc, row, col), level);
      // The order of the two conditions matters: the counter goes up for differing cells only, and
      // its old value of 0 marks the first one.
      if (!d.empty() && wrong++ == 0) first = d;
    }
  }
  EXPECT_EQ(wrong, 0) << levelName(level) << ", first: " << first;
}

// Writes straight to text memory, character in the even byte and attribute in the odd one, so the
// emulated cursor stays where it was. Row 10, column 19 starts at byte (10 * 80 + 19) * 2 = 1638.
// There is no range check; callers keep to the screen.
void setCell(Pc& pc, int row, int col, std::uint8_t character, std::uint8_t attribute) {
  pc.textMemory[(row * kTextCols + col) * 2] = character;
  pc.textMemory[(row * kTextCols + col) * 2 + 1] = attribute;
}

// Takes one byte per column, so Turkish text must already be in code page 857; UTF-8 would spread
// a letter over two cells. Text running past column 79 would carry on at the start of the next
// row, as the offset in memory is linear.
void writeText(Pc& pc, int row, int col, std::string_view cp857, std::uint8_t attribute) {
  for (char c : cp857) setCell(pc, row, col++, static_cast<std::uint8_t>(c), attribute);
}

// A screen like the title: a patterned banner, framed windows with shadows and
// titles, Turkish text, blinking text, and every one of the 256 codes.
void fillTitleLikeScreen(Pc& pc) {
  // The pattern is 13 codes long and each row starts 7 further on, so row 0 begins with Z and row
  // 1 with R. Neighbouring rows differ, and a row drawn one line off is noticed.
  const std::string_view pattern = "ZAMANÇARK    "_cp;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      setCell(pc, row, col, static_cast<std::uint8_t>(pattern[(row * 7 + col) % pattern.size()]),
              0x1E);
    }
  }
  // The window's edges are rows 8 and 12 over columns 10 to 39. The shadow on row 13 sits one
  // column to the right, 11 to 40, in dark grey on black, a foreground that only differs from
  // black by its intensity bit.
  for (int col = 10; col < 40; ++col) {
    setCell(pc, 8, col, 0xC4, 0x4F);
    setCell(pc, 12, col, 0xC4, 0x4F);
    setCell(pc, 13, col + 1, 0xB2, 0x08);
  }
  for (int row = 9; row < 12; ++row) {
    setCell(pc, row, 10, 0xB3, 0x4F);
    setCell(pc, row, 39, 0xB3, 0x4F);
    for (int col = 11; col < 39; ++col) setCell(pc, row, col, ' ', 0x4E);
  }
  // The texts come after the window because they overwrite parts of it: the title replaces frame
  // characters on row 8, and the date mask on row 10 keeps the interior's colours, 0xCE being 0x4E
  // with the blink bit added.
  writeText(pc, 8, 12, "Doğum Tarihiniz"_cp, 0x4F);
  writeText(pc, 10, 19, "gg/aa/yyyy", 0xCE);  // blinking
  writeText(pc, 15, 5, "ıİşŞğĞüÜöÖçÇ"_cp, 0x70);
  // The codes fill rows 20 to 23, code 255 landing on row 23, column 15. Masking the attribute
  // with 0x7F keeps blink off and runs through all 128 pairs of foreground and background twice,
  // including pairs where the two are equal and the character cannot be seen.
  for (int code = 0; code < 256; ++code) setCell(pc, 20 + code / 80, code % 80, code, code & 0x7F);
}

class TerminalScreenTest : public MachineTest<NullHost> {
 protected:
  // Called again by a table's cases: each starts on a fresh machine.
  void SetUp() override {
    // The machine is powered on before the fill, since the fill writes to the memory of the
    // machine pc() returns. Cursor, border, keyboard flags and video mode set by an earlier case
    // are gone after this call.
    powerOn(PcConfig{});
    fillTitleLikeScreen(pc());
  }
};

// The basic round trip: render appends the bytes for the picture, the emulated terminal interprets
// them, and its cells are compared with text memory. Vterm takes rows first while the geometry
// given to render takes columns first, so 25, 80 and {80, 25} are the same size.
TEST_F(TerminalScreenTest, TitleLikeScreenReadsBackInEveryColourLevel) {
  for (ColourLevel level : kLevels) {
    Vterm vt(25, 80);
    TerminalDisplay display(level, GraphicsProtocol::Blocks);
    std::string out;
    display.render(pc(), {80, 25}, out);
    vt.feed(out);
    expectScreenShown(pc(), vt, level, 0, 0);
  }
}

// In monochrome the text screen has to be told apart by bold, underline, reverse and blink in the
// terminal's default colours, while a graphics screen on the same display object is still sent in
// colour. Both halves run for each level, as the level must not change the first.
TEST_F(TerminalScreenTest, MonochromeShowsTheTextScreenInRenditionsAndPicturesInColour) {
  struct Case {
    std::uint8_t attribute;
    bool shown, bold, underline, reverse, blink;
    bool dim = false;  // libvterm shows no dim: the cell's renditions say it
  };
  // In these rows a bright foreground gives bold, blue on black gives underline, and black on a
  // light background gives reverse. Equal foreground and background, 0x11 and 0x77, must come back
  // as a blank without renditions, so hidden text stays hidden.
  const Case cases[] = {
      {0x07, true, false, false, false, false},
      {0x1E, true, true, false, false, false},
      {0x70, true, false, false, true, false},
      {0x4F, true, true, false, false, false},
      {0x30, true, false, false, true, false},
      {0x01, true, false, true, false, false},
      {0x09, true, true, true, false, false},
      {0x11, false, false, false, false, false},
      {0x77, false, false, false, false, false},
      {0xCE, true, true, false, false, true},
      // Dark grey (a shadow) on black is dim, not bold; on light grey, reversed.
      {0x08, true, false, false, false, false, true},
      {0x78, true, false, false, true, false},
  };
  for (ColourLevel level : kLevels) {
    // A fresh machine is needed for each level because the end of the loop body leaves the
    // previous one in graphics mode 0x12.
    powerOn(PcConfig{});
    fillTitleLikeScreen(pc());
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
      setCell(pc(), 2, i, 'A', cases[i].attribute);
    }
    Vterm vt(25, 80);
    TerminalDisplay display(level, GraphicsProtocol::Blocks, true);
    std::string out;
    display.render(pc(), {80, 25}, out);
    vt.feed(out);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
      const Case& c = cases[i];
      const VTermScreenCell cell = vt.cell(2, i);
      SCOPED_TRACE(std::string(levelName(level)) + ", attribute " + std::to_string(c.attribute));
      EXPECT_EQ(vt.character(2, i), c.shown ? U'A' : U' ');
      // Default is stricter than looking grey on black: libvterm reports it only while no colour
      // has been set, so a stray colour sequence fails here.
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
      EXPECT_EQ(static_cast<bool>(cell.attrs.bold), c.bold);
      EXPECT_EQ(static_cast<bool>(cell.attrs.underline), c.underline);
      EXPECT_EQ(static_cast<bool>(cell.attrs.reverse), c.reverse);
      EXPECT_EQ(static_cast<bool>(cell.attrs.blink), c.blink);
      // Calls the conversion directly, for the one rendition that cannot be read back. The
      // background is bits 4 to 6 of the attribute, so 0xCE gives 4; blink may be passed as false
      // because only the dim bit is looked at.
      const TerminalCell mono =
          monochromeCell({U'A', static_cast<std::uint8_t>(c.attribute & 15),
                          static_cast<std::uint8_t>(c.attribute >> 4 & 7), false, false});
      EXPECT_EQ((mono.renditions & kDim) != 0, c.dim);
    }
    // The graphics screen keeps its colours: a blue field drawn in blocks.
    biosSetMode(pc(), 0x12);
    pc().frameBuffer.fill(1);
    out.clear();
    display.render(pc(), {80, 25}, out);
    vt.feed(out);
    // Only the background is compared. A field of one colour is expected to fill the cell's
    // background whatever symbol and foreground come with it, and it must be blue at the level's
    // own encoding although the display is monochrome.
    EXPECT_EQ(cellDifference(vt, 5, 40, {U' ', 1, 1, false, false}, level, true), "");
  }
}

// Sent raw, codes such as 0x07, 0x0A, 0x0D and 0x1B would ring, move the cursor or start a
// sequence. Each case goes through composeTextScreen and a CellWriter without a display object in
// between, and is checked in the cells as well as in the raw bytes.
TEST_F(TerminalScreenTest, ControlCodesShowAsThePcGlyphs) {
  struct Case {
    std::uint8_t code;
    char32_t shown;
  };
  // 0xE7 and 0xF2 have no character in code page 857 and are expected blank. 0xB8, 0xBE and 0xD4
  // are ©, ¥ and È there, yet the table wants the frame corners that code page 437 has at those
  // places.
  const Case cases[] = {{0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'},
                        {0x1B, U'←'}, {0x7F, U'⌂'}, {0xE7, U' '}, {0xF2, U' '}, {0xF0, U'-'},
                        {0xFF, U' '}, {0x8D, U'ı'}, {0xA7, U'ğ'}, {0xDB, U'█'}, {0xD5, U'╒'},
                        {0xB8, U'╕'}, {0xD4, U'╘'}, {0xBE, U'╛'}};
  for (const Case& c : cases) {
    // The screen is blank again for each code, which makes the space expected in the neighbouring
    // cell meaningful: anything else there means the glyph was wider than a cell or shifted what
    // follows.
    powerOn(PcConfig{});
    setCell(pc(), 3, 4, c.code, 0x07);
    Vterm vt(25, 80);
    CellWriter writer(ColourLevel::Ansi16);
    std::string out;
    writer.draw(composeTextScreen(pc(), 80, 25), out);
    vt.feed(out);
    EXPECT_EQ(vt.character(3, 4), c.shown) << "code " << int(c.code);
    EXPECT_EQ(vt.character(3, 5), U' ') << "code " << int(c.code) << " moved the cursor";
    for (char byte : out) {
      // Without the unsigned conversion the bytes of UTF-8 sequences, 0x80 and up, could be
      // negative as char and fail the comparison. Below 0x20 only the escape byte may appear.
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 || b == 0x1B) << "raw control byte " << int(b);
    }
  }
}

// One display and one terminal live through 400 frames, 4,000 cell changes a level, so an error in
// the difference between frames stays on the screen and is still there at a later check. Any code
// and attribute may occur, blinking and invisible ones too.
TEST_F(TerminalScreenTest, ThousandsOfRandomChangesReadBack) {
  for (ColourLevel level : kLevels) {
    SetUp();
    Vterm vt(25, 80);
    TerminalDisplay display(level, GraphicsProtocol::Blocks);
    // The seed is fixed and renewed for each level, so a failure can be run again and the levels
    // draw from the same random sequence.
    std::mt19937 random(1234);
    std::string out;
    for (int frame = 0; frame < 400; ++frame) {
      for (int change = 0; change < 10; ++change) {
        setCell(pc(), random() % kTextRows, random() % kTextCols, random() % 256, random() % 256);
      }
      biosSetCursorPosition(pc(), random() % kTextRows, random() % kTextCols);
      out.clear();
      display.render(pc(), {80, 25}, out);
      vt.feed(out);
      // Reading back 2,000 cells is done after frames 99, 199, 299 and 399 instead of each time;
      // the differences accumulate, so little is lost by waiting.
      if (frame % 100 == 99) expectScreenShown(pc(), vt, level, 0, 0);
    }
    expectScreenShown(pc(), vt, level, 0, 0);
  }
}

// Empty when the terminal's cell shows the monochrome one: its character in the
// terminal's own colours with its renditions.
std::string monochromeDifference(const Vterm& vt, int row, int col, const TerminalCell& expected) {
  const VTermScreenCell c = vt.cell(row, col);
  std::string difference;
  if (vt.character(row, col) != expected.character) difference += " character";
  // Both colours must be the terminal's defaults; an explicit grey on black counts as a difference
  // even if a user would see none.
  if (!VTERM_COLOR_IS_DEFAULT_FG(&c.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) {
    difference += " colours";
  }
  if (static_cast<bool>(c.attrs.bold) != ((expected.renditions & kBold) != 0))
    difference += " bold";
  // libvterm keeps underline as a small number for its kind, 0 meaning none, so the conversion to
  // bool accepts any kind of underline.
  if (static_cast<bool>(c.attrs.underline) != ((expected.renditions & kUnderline) != 0)) {
    difference += " underline";
  }
  if (static_cast<bool>(c.attrs.reverse) != ((expected.renditions & kReverse) != 0)) {
    difference += " reverse";
  }
  if (static_cast<bool>(c.attrs.blink) != expected.blink) difference += " blink";
  if (difference.empty()) return {};
  return "cell " + std::to_string(row) + "," + std::to_string(col) + ":" + difference;
}

// Empty when the terminal shows the whole picture and its cursor; else the
// first difference.
std::string pictureDifference(const Vterm& vt, const TerminalPicture& picture, ColourLevel level) {
  // The picture must have the terminal's size, since its cells, stored row after row, are looked
  // up on the terminal at the same row and column. That includes the border and the status line
  // around the 80 by 25 screen.
  for (int row = 0; row < picture.rows; ++row) {
    for (int col = 0; col < picture.cols; ++col) {
      const TerminalCell& cell = picture.cells[static_cast<std::size_t>(row) * picture.cols + col];
      // The choice is made per cell from the cell's own flag, because renditions and colours are
      // read from different fields of the terminal.
      const std::string d = cell.monochrome ? monochromeDifference(vt, row, col, cell)
                                            : cellDifference(vt, row, col, cell, level);
      if (!d.empty()) return d;
    }
  }
  if (vt.cursorVisible != picture.cursor.visible) return "cursor visibility";
  // A hidden cursor may rest anywhere, so its position is compared only when the picture shows
  // one.
  if (picture.cursor.visible &&
      (vt.cursor().row != picture.cursor.row || vt.cursor().col != picture.cursor.col)) {
    return "cursor at " + std::to_string(vt.cursor().row) + "," + std::to_string(vt.cursor().col);
  }
  return {};
}

// The final bytes of the control sequences in a stream: which kinds of sequence
// it used.
std::set<char> csiFinals(std::string_view stream) {
  // Everything from 0x40 to 0x7E ends a control sequence; parameters and intermediate bytes lie
  // below. ESC [ 4 X yields X, and ESC [ 2 space q yields q, the space being passed over. Being a
  // set, the result tells which kinds occurred, not how often.
  std::set<char> finals;
  for (std::size_t at = stream.find("\x1b["); at != std::string_view::npos;
       at = stream.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < stream.size() && (stream[end] < 0x40 || stream[end] > 0x7E)) ++end;
    // A sequence cut off by the end of the stream has no final byte and adds nothing.
    if (end < stream.size()) finals.insert(stream[end]);
  }
  return finals;
}

// What the program does to text memory from one frame to the next, at random:
// windows opened and cleared in one colour, lines of one character, colours
// changed under the text, single cells typed, now and then the whole screen
// cleared.
void changeAtRandom(Pc& pc, std::mt19937& random) {
  // The list favours attributes whose treatment differs: 0x00 and 0x77 hide their text, 0xCE and
  // 0x9F blink, 0x08 is a shadow. Few values also make neighbouring areas share colours often,
  // which is what erasing and repeating depend on.
  static constexpr std::uint8_t kAttributes[] = {0x07, 0x1E, 0x4F, 0x70, 0x17, 0x08,
                                                 0xCE, 0x00, 0x77, 0x3F, 0x9F};
  // The space is listed twice and so comes up in two draws of eight. The codes from 0xA7 up become
  // several bytes in UTF-8, so runs of them also try repetition of characters that are not ASCII.
  static constexpr std::uint8_t kCodes[] = {' ', ' ', 0xC4, 0xCD, 0xB0, 0xDB, 'x', 0xA7};
  const auto attribute = [&] {
    // One draw in eight takes an arbitrary byte, the low eight bits of the generator's number, so
    // combinations outside the list turn up as well.
    return random() % 8 ? kAttributes[random() % std::size(kAttributes)]
                        : static_cast<std::uint8_t>(random());
  };
  for (int change = 1 + random() % 4; change > 0; --change) {
    const int top = random() % kTextRows, left = random() % kTextCols;
    // Bottom and right are cut off at the screen's edge and can never fall below top and left, so
    // a window has at least one cell and at most 8 rows by 70 columns.
    const int bottom = std::min(kTextRows - 1, top + static_cast<int>(random() % 8));
    const int right = std::min(kTextCols - 1, left + static_cast<int>(random() % 70));
    const std::uint8_t a = attribute(), code = kCodes[random() % std::size(kCodes)];
    // Of ten draws one clears the screen, two clear a window, two draw a line, one recolours a
    // window without touching its characters, and the remaining four scatter six single cells.
    switch (random() % 10) {
      case 0:
        for (int cell = 0; cell < kTextRows * kTextCols; ++cell) {
          setCell(pc, cell / kTextCols, cell % kTextCols, ' ', a);
        }
        break;
      case 1:
      case 2:
        for (int row = top; row <= bottom; ++row) {
          for (int col = left; col <= right; ++col) setCell(pc, row, col, ' ', a);
        }
        break;
      case 3:
      case 4:
        for (int col = left; col <= right; ++col) setCell(pc, top, col, code, a);
        break;
      case 5:
        for (int row = top; row <= bottom; ++row) {
          for (int col = left; col <= right; ++col) {
            pc.textMemory[(row * kTextCols + col) * 2 + 1] = a;
          }
        }
        break;
      default:
        for (int cell = 0; cell < 6; ++cell) {
          setCell(pc, random() % kTextRows, random() % kTextCols, random() % 256, attribute());
        }
    }
  }
  // The cursor moves every frame and its visibility is decided anew, so a hidden cursor has to
  // come back later. The border and the lock states change in about one frame of twenty; they can
  // be seen only on a terminal larger than the emulated screen.
  biosSetCursorPosition(pc, random() % kTextRows, random() % kTextCols);
  pc.cursorHidden = random() % 10 == 0;
  if (random() % 20 == 0) biosSetBorder(pc, random() % 16);
  if (random() % 20 == 0) setKeyboardFlags(pc, random() & (kNumLock | kCapsLock | kInsertState));
}

// Each frame is compared with a picture composed afresh from the machine, not with what the
// display thinks it has sent. With 4 abilities, 4 levels, monochrome on and off and 2 sizes that
// makes 64 sequences of 80 frames.
TEST_F(TerminalScreenTest, RandomFrameSequencesReadBackWhateverTheTerminalCanErase) {
  struct Case {
    const char* name;
    TerminalAbilities abilities;
    std::set<char> used,
        unused;  // sequences the colour frames must and must not use
  };
  // The letters are the final bytes: X erases characters, K the line, J the screen, b repeats.
  // Without background erase the three erasing sequences are forbidden, even where erasing
  // characters is supported, because the erased cells would not take the colour set.
  const Case cases[] = {
      {"neither erase nor repeat", {}, {}, {'X', 'K', 'J', 'b'}},
      {"erase in the background colour", {true, false, false}, {'K', 'J'}, {'X', 'b'}},
      {"erase, erase characters, repeat", {true, true, true}, {'X', 'K', 'J', 'b'}, {}},
      {"erase characters and repeat, no background", {false, true, true}, {'b'}, {'X', 'K', 'J'}},
  };
  // The first size leaves no margin; the second adds border columns and rows and the status line,
  // where erasing to the end of a line reaches beyond the emulated screen.
  const TerminalGeometry sizes[] = {{80, 25}, {90, 27}};
  for (const Case& c : cases) {
    for (ColourLevel level : kLevels) {
      for (bool monochrome : {false, true}) {
        for (const TerminalGeometry& size : sizes) {
          SCOPED_TRACE(std::string(c.name) + ", " + levelName(level) +
                       (monochrome ? ", monochrome, " : ", ") + std::to_string(size.cols) + "x" +
                       std::to_string(size.rows));
          SetUp();
          Vterm vt(size.rows, size.cols);
          TerminalDisplay display(level, GraphicsProtocol::Blocks, monochrome, true,
                                  BlockSymbols::Quadrants, c.abilities);
          std::mt19937 random(77);
          std::string all;
          // Frame 0 goes out unchanged and tests the first full paint; the rest are differences
          // against the frame before.
          for (int frame = 0; frame < 80; ++frame) {
            if (frame > 0) changeAtRandom(pc(), random);
            std::string out;
            display.render(pc(), size, out);
            vt.feed(out);
            all += out;
            // The monochrome conversion is applied to the expected picture here because
            // composeTextScreen is not told about it.
            TerminalPicture picture = composeTextScreen(pc(), size.cols, size.rows);
            if (monochrome) {
              for (TerminalCell& cell : picture.cells) cell = monochromeCell(cell);
            }
            // An assertion and not an expectation: once a frame is wrong the following ones
            // inherit the damage, and the bytes of the first bad frame are the ones worth
            // printing.
            ASSERT_EQ(pictureDifference(vt, picture, level), "")
                << "frame " << frame << ": " << escapedBytes(out);
          }
          if (monochrome) continue;  // blanks in the terminal's own colours need no bce
          // The kinds of sequence are judged over all 80 frames together, as a single frame need
          // not give occasion for each of them.
          const std::set<char> finals = csiFinals(all);
          for (char used : c.used) EXPECT_TRUE(finals.count(used)) << "never used CSI " << used;
          for (char unused : c.unused) EXPECT_FALSE(finals.count(unused)) << "used CSI " << unused;
        }
      }
    }
  }
}

// The limits hold the difference between two frames to a handful of bytes for changes a program
// makes often. Each case ends with the whole screen compared, so a short output that left
// something out fails too.
TEST_F(TerminalScreenTest, CommonChangesSendFewBytes) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::size_t most;  // bytes, for a terminal with bce, ech and rep
  };
  // The limits rule out plain writing. 2,000 blanks must fit in 22 bytes and 360 in 80, which
  // takes erasing; 60 frame characters at three bytes each would be 180, so 32 needs repetition.
  // The typed digit lands where the cursor stands, and printing it moves the cursor one on without
  // a separate move.
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"one cell in its colours",
       [this] { setCell(pc(), 7, 7, 'x', pc().textMemory[(7 * 80 + 7) * 2 + 1]); }, 16},
      {"the character before the cursor typed, the cursor one on",
       [this] {
         setCell(pc(), 11, 19, '5', pc().textMemory[(11 * 80 + 19) * 2 + 1]);
         biosSetCursorPosition(pc(), 11, 20);
       },
       7},
      {"the whole screen cleared",
       [this] {
         for (int cell = 0; cell < 2000; ++cell) setCell(pc(), cell / 80, cell % 80, ' ', 0x07);
       },
       22},
      {"a window's rows cleared",
       [this] {
         for (int row = 3; row < 9; ++row) {
           for (int col = 10; col < 70; ++col) setCell(pc(), row, col, ' ', 0x1E);
         }
       },
       80},
      {"a line of 60 frame characters",
       [this] {
         for (int col = 10; col < 70; ++col) setCell(pc(), 17, col, 0xC4, 0x4F);
       },
       32},
  };
  for (const Case& c : cases) {
    SetUp();
    // The typing case relies on this position: its digit goes to row 11, column 19, exactly under
    // the cursor.
    biosSetCursorPosition(pc(), 11, 19);
    TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks, false, true,
                            BlockSymbols::Quadrants, {true, true, true});
    Vterm vt(25, 80);
    std::string out;
    display.render(pc(), {80, 25}, out);
    vt.feed(out);
    // The first full paint is fed to the terminal but taken out of the count, so only the change
    // is measured.
    out.clear();
    c.change();
    display.render(pc(), {80, 25}, out);
    vt.feed(out);
    EXPECT_LE(out.size(), c.most) << c.name << ": " << escapedBytes(out);
    expectScreenShown(pc(), vt, ColourLevel::Ansi16, 0, 0);
  }
}

// Runs with the default abilities, so the short output has to come from comparing frames. Written
// as a plain cursor address, ESC [ 8 ; 8 H for row 7 and column 7 counted from 1, the move takes
// six bytes and the letter one.
TEST_F(TerminalScreenTest, UnchangedFrameSendsNothingAndOneCellSendsLittle) {
  TerminalDisplay display(ColourLevel::TrueColour, GraphicsProtocol::Blocks);
  std::string out;
  display.render(pc(), {80, 25}, out);
  out.clear();
  display.render(pc(), {80, 25}, out);
  EXPECT_EQ(out, "");
  // The new character keeps the attribute already in the cell, so a colour change is not part of
  // what is measured on the emulated screen.
  setCell(pc(), 7, 7, 'x', pc().textMemory[(7 * 80 + 7) * 2 + 1]);
  display.render(pc(), {80, 25}, out);
  EXPECT_LE(out.size(), 12u) << out;  // a cursor move and one character, no colours
}

// Empty when two terminals show the same: every cell's character, colours and
// renditions, and the cursor; else the first difference.
std::string shownDifference(const Vterm& a, const Vterm& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return "size";
  for (int row = 0; row < a.rows(); ++row) {
    for (int col = 0; col < a.cols(); ++col) {
      const VTermScreenCell x = a.cell(row, col), y = b.cell(row, col);
      // libvterm's comparison also tells default, indexed and direct colours apart, so two cells
      // that merely look alike are not taken as equal.
      if (a.character(row, col) != b.character(row, col) || !vterm_color_is_equal(&x.fg, &y.fg) ||
          !vterm_color_is_equal(&x.bg, &y.bg) || x.attrs.blink != y.attrs.blink ||
          x.attrs.bold != y.attrs.bold) {
        return "cell " + std::to_string(row) + "," + std::to_string(col);
      }
    }
  }
  if (a.cursorVisible != b.cursorVisible) return "cursor visibility";
  // With the cursor hidden in both, its shape and position no longer show and are left out.
  if (!a.cursorVisible) return {};
  if (a.cursorShape != b.cursorShape) return "cursor shape";
  if (a.cursor().row != b.cursor().row || a.cursor().col != b.cursor().col) {
    return "cursor position";
  }
  return {};
}

// A render of the same display again is left out (the host renders at every
// refresh while the program waits): each thing the picture is made of, changed
// alone, must still reach the terminal, and once shown not be sent again.
TEST_F(TerminalScreenTest, EachPartOfTheTextScreenReachesTheTerminalAndNoChangeComposesNothing) {
  struct Case {
    const char* name;
    std::function<void()> change;
    // The sizes default to 100 by 30, which leaves room for border and status line, so changes to
    // the border colour or a lock state have somewhere to appear.
    TerminalGeometry before{100, 30}, after{100, 30};
    bool throughGraphics = false;  // the graphics screen shown in between, the text left as it was
    bool forgotten = false;        // what the terminal shows became unknown (a resume)
  };
  // Some cases aim at edges. The blink bit is flipped in byte 3999, the last of text memory.
  // Flipping 0x11 turns an attribute of 0x1E into 0x0F. On 24 rows, moving the cursor to row 24
  // shifts the visible part by one row although no text changed.
  const Case cases[] = {
      {"a character", [this] { setCell(pc(), 3, 4, 'Q', pc().textMemory[(3 * 80 + 4) * 2 + 1]); }},
      {"an attribute alone", [this] { pc().textMemory[(3 * 80 + 4) * 2 + 1] ^= 0x11; }},
      {"the blink bit", [this] { pc().textMemory[(24 * 80 + 79) * 2 + 1] ^= 0x80; }},
      {"the border", [this] { biosSetBorder(pc(), 4); }},
      {"a lock state", [this] { setKeyboardFlags(pc(), kScrollLock); }},
      {"the cursor's row", [this] { biosSetCursorPosition(pc(), 12, 19); }},
      {"the cursor's column", [this] { biosSetCursorPosition(pc(), 11, 33); }},
      {"the cursor's shape", [this] { pc().cursorStart = 0; }},
      {"the character height", [this] { pc().bios.charHeight = 4; }},
      {"the cursor hidden", [this] { pc().cursorHidden = true; }},
      {"the terminal's size", [] {}, {100, 30}, {90, 28}},
      {"too small a terminal", [] {}, {100, 30}, {60, 20}},
      {"the cursor to the last row of 24",
       [this] { biosSetCursorPosition(pc(), 24, 5); },
       {80, 24},
       {80, 24}},
      {"back from the graphics screen", [] {}, {100, 30}, {100, 30}, true},
      {"forgotten", [] {}, {100, 30}, {100, 30}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    biosSetCursorPosition(pc(), 11, 19);
    TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks);
    Vterm vt(c.before.rows, c.before.cols);
    std::string out = enterSequence(false);
    EXPECT_TRUE(display.render(pc(), c.before, out));
    vt.feed(out);
    out.clear();
    // Nothing was touched since the last call, so render must report false and append nothing.
    // Were this to fail, the later check that a change is noticed would prove little.
    EXPECT_FALSE(display.render(pc(), c.before, out));
    EXPECT_EQ(escapedBytes(out), "");
    if (c.throughGraphics) {
      // The mode field is set directly, not through biosSetMode, so the text memory and its
      // picture stay the same. Only having shown something else in between can make the display
      // send the text again.
      pc().bios.videoMode = 0x12;
      display.render(pc(), c.before, out);
      pc().bios.videoMode = 3;
    }
    if (c.forgotten) {
      // After forget the display may rely on nothing it sent before. The appended erase makes the
      // terminal really blank, so a display that still trusted its old picture would leave the
      // screen empty.
      display.forget();
      out += "\x1b[2J";  // as the terminal may have lost it
    }
    c.change();
    vt.resize(c.after.rows, c.after.cols);
    EXPECT_TRUE(display.render(pc(), c.after, out));
    vt.feed(out);
    // The reference is a new terminal painted in full by a new display. Comparing the two shows
    // that going from one state to the next ends where a fresh start would.
    Vterm fresh(c.after.rows, c.after.cols);
    std::string whole = enterSequence(false);
    TerminalDisplay(ColourLevel::Ansi16, GraphicsProtocol::Blocks).render(pc(), c.after, whole);
    fresh.feed(whole);
    EXPECT_EQ(shownDifference(vt, fresh), "");
    out.clear();
    EXPECT_FALSE(display.render(pc(), c.after, out));
    EXPECT_EQ(escapedBytes(out), "");
  }
}

// 100 by 32 leaves 20 columns and 7 rows over: 10 columns on each side, 3 rows above, and the
// status line below the screen.
TEST_F(TerminalScreenTest, LargerTerminalCentresTheScreenInTheBorderColour) {
  biosSetBorder(pc(), 1);
  setKeyboardFlags(pc(), kNumLock | kCapsLock);
  for (ColourLevel level : kLevels) {
    Vterm vt(32, 100);
    TerminalDisplay display(level, GraphicsProtocol::Blocks);
    std::string out;
    display.render(pc(), {100, 32}, out);
    vt.feed(out);
    const TextLayout layout = textLayoutFor(100, 32);
    EXPECT_EQ(layout.top, 3);
    EXPECT_EQ(layout.left, 10);
    expectScreenShown(pc(), vt, level, layout.top, layout.left);
    const TerminalCell border{U' ', 7, 1, false, false};
    // The points are the first cell, one above the screen, the cells just left and right of it,
    // columns 9 and 90, and the very last cell. Only the background is read, as the border's
    // foreground cannot be seen on a blank.
    for (const auto& [row, col] : {std::pair{0, 0}, {2, 50}, {15, 9}, {15, 90}, {31, 99}}) {
      EXPECT_EQ(cellDifference(vt, row, col, border, level, true), "") << levelName(level);
    }
    std::string status;
    // Read cell by cell from the row the layout names, over the screen's own 80 columns. The state
    // that was not set must be missing, so a line that always lists every name fails.
    for (int col = 10; col < 90; ++col) appendUtf8(status, vt.character(layout.statusRow, col));
    EXPECT_NE(status.find("NUM"), std::string::npos) << status;
    EXPECT_NE(status.find("CAPS"), std::string::npos) << status;
    EXPECT_EQ(status.find("SCROLL"), std::string::npos) << status;
  }
}

TEST(TerminalLayout, TwentyFourRowsSpareTheLastRowOrTheFirstUnderTheCursor) {
  struct Case {
    int cols, rows, cursorRow;
    bool fits;
    int top, left, firstRow, shownRows, statusRow;
  };
  // The emulated screen has 25 rows. On 24, cursor rows 0 to 23 show rows 0 to 23, and cursor row
  // 24 shows 1 to 24. Status row -1 means there is no room for one; 26 rows are the first with it,
  // on row 25.
  const Case cases[] = {
      {80, 24, 11, true, 0, 0, 0, 24, -1},  {80, 24, 0, true, 0, 0, 0, 24, -1},
      {80, 24, 24, true, 0, 0, 1, 24, -1},  {81, 24, 23, true, 0, 0, 0, 24, -1},
      {80, 25, 24, true, 0, 0, 0, 25, -1},  {80, 26, 24, true, 0, 0, 0, 25, 25},
      {100, 32, 5, true, 3, 10, 0, 25, 28}, {80, 23, 0, false, 0, 0, 0, 25, -1},
      {79, 30, 0, false, 0, 0, 0, 25, -1},
  };
  for (const Case& c : cases) {
    const TextLayout l = textLayoutFor(c.cols, c.rows, c.cursorRow);
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + ", cursor on row " +
                 std::to_string(c.cursorRow));
    EXPECT_EQ(l.fits, c.fits);
    // Where the screen does not fit, the remaining fields are not part of the contract and go
    // unchecked.
    if (!c.fits) continue;
    EXPECT_EQ(l.top, c.top);
    EXPECT_EQ(l.left, c.left);
    EXPECT_EQ(l.firstRow, c.firstRow);
    EXPECT_EQ(l.shownRows, c.shownRows);
    EXPECT_EQ(l.statusRow, c.statusRow);
  }
}

// Rows 23 and 24 lie on either side of the point where the visible part shifts. The terminal's
// cursor must then be on row 23 in both cases, once as 23 - 0 and once as 24 - 1.
TEST_F(TerminalScreenTest, TwentyFourRowsShowTheRowsAroundTheCursor) {
  for (int cursorRow : {3, 23, 24}) {
    SCOPED_TRACE("cursor on row " + std::to_string(cursorRow));
    biosSetCursorPosition(pc(), cursorRow, 7);
    Vterm vt(24, 80);
    TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks);
    std::string out;
    display.render(pc(), {80, 24}, out);
    vt.feed(out);
    const int first = cursorRow == 24 ? 1 : 0;
    for (int row = 0; row < 24; ++row) {
      for (int col = 0; col < kTextCols; ++col) {
        ASSERT_EQ(
            cellDifference(vt, row, col, expectedCell(pc(), first + row, col), ColourLevel::Ansi16),
            "")
            << "emulated row " << first + row;
      }
    }
    EXPECT_TRUE(vt.cursorVisible);
    EXPECT_EQ(vt.cursor().row, cursorRow - first);
    EXPECT_EQ(vt.cursor().col, 7);
  }
}

// The display is not told of the new sizes by a call to forget; it has to see them in the geometry
// passed to render. The same display goes from full screen to notice and back.
TEST_F(TerminalScreenTest, ResizeRepaintsAndSmallTerminalGetsANotice) {
  Vterm vt(25, 80);
  TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks);
  std::string out;
  display.render(pc(), {80, 25}, out);
  vt.feed(out);
  vt.resize(20, 60);
  out.clear();
  display.render(pc(), {60, 20}, out);
  vt.feed(out);
  std::string notice;
  for (int row = 0; row < 20; ++row) {
    for (int col = 0; col < 60; ++col) appendUtf8(notice, vt.character(row, col));
  }
  EXPECT_NE(notice.find("en az 80×24"), std::string::npos);
  EXPECT_FALSE(vt.cursorVisible);
  // The change falls in the time when only the notice is shown, so it can reach the terminal only
  // if the return to a usable size paints from the current text memory.
  setCell(pc(), 0, 0, 'Q', 0x2F);  // the program goes on meanwhile
  vt.resize(40, 120);
  out.clear();
  display.render(pc(), {120, 40}, out);
  vt.feed(out);
  const TextLayout layout = textLayoutFor(120, 40);
  expectScreenShown(pc(), vt, ColourLevel::Ansi16, layout.top, layout.left);
}

// The emulated cursor is a range of scan lines, which a terminal can only approximate by an
// underline or a block. At 90 by 30 the screen starts at row 2, column 5, so cursor 11, 19 is
// expected at row 13, column 24.
TEST_F(TerminalScreenTest, CursorFollowsTheEmulatedOneInShapeAndVisibility) {
  struct Case {
    std::uint8_t start, end;
    bool hidden;
    int shape;  // VTERM_PROP_CURSORSHAPE_…, 0 when hidden
  };
  // The underline of two lines and overwrite's one line are underlines; insert's three lines,
  // the lower half and the whole cell are blocks.
  const Case cases[] = {{13, 14, false, VTERM_PROP_CURSORSHAPE_UNDERLINE},
                        {14, 14, false, VTERM_PROP_CURSORSHAPE_UNDERLINE},
                        {12, 14, false, VTERM_PROP_CURSORSHAPE_BLOCK},
                        {0, 15, false, VTERM_PROP_CURSORSHAPE_BLOCK},
                        {8, 15, false, VTERM_PROP_CURSORSHAPE_BLOCK},
                        {13, 14, true, 0}};
  for (const Case& c : cases) {
    Vterm vt(30, 90);
    TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks);
    pc().cursorStart = c.start;
    pc().cursorEnd = c.end;
    pc().cursorHidden = c.hidden;
    biosSetCursorPosition(pc(), 11, 19);
    std::string out = enterSequence(false);
    display.render(pc(), {90, 30}, out);
    vt.feed(out);
    const TextLayout layout = textLayoutFor(90, 30);
    EXPECT_EQ(vt.cursorVisible, !c.hidden) << int(c.start) << "-" << int(c.end);
    // A hidden cursor has no shape or place worth checking.
    if (c.hidden) continue;
    EXPECT_EQ(vt.cursorShape, c.shape) << int(c.start) << "-" << int(c.end);
    EXPECT_EQ(vt.cursor().row, layout.top + 11);
    EXPECT_EQ(vt.cursor().col, layout.left + 19);
  }
}

TEST_F(TerminalScreenTest, CursorStyleIsGivenBackAsFoundOrNeverChanged) {
  struct Case {
    const char* found;  // the style set before the run
    int reported;       // what the terminal answered, -1 nothing
    bool shapes;        // the run shapes the cursor
  };
  // The number in the sequence is the style: 1 and 2 are blocks, 3 and 4 underlines, 5 and 6 bars,
  // the odd ones blinking. Where the terminal did not answer, the style found cannot be given
  // back, so those rows demand a run that never sets one.
  const Case cases[] = {{"\x1b[2 q", 2, true},  {"\x1b[1 q", 1, true}, {"\x1b[4 q", 4, true},
                        {"\x1b[6 q", 6, true},  {"\x1b[5 q", 5, true}, {"\x1b[2 q", -1, false},
                        {"\x1b[3 q", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(escapedBytes(c.found) + ", reported " + std::to_string(c.reported));
    Vterm vt(30, 90);
    vt.feed(c.found);
    // Shape and blink are noted from the terminal before the run begins and compared after it, so
    // the expectation does not depend on how libvterm numbers its styles.
    const int shape = vt.cursorShape;
    const bool blink = vt.cursorBlink;
    TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Blocks, false, c.shapes);
    std::string out = enterSequence(false);
    pc().cursorStart = 0;  // a block, where the shell had an underline or a bar
    biosSetCursorPosition(pc(), 11, 19);
    display.render(pc(), {90, 30}, out);
    // The space before the q is the intermediate byte of the sequence that sets the style, so
    // searching for the pair finds it for any number.
    EXPECT_EQ(out.find(" q") != std::string::npos, c.shapes);
    out += restoreSequence(false, c.reported);
    vt.feed(out);
    EXPECT_EQ(vt.cursorShape, shape);
    EXPECT_EQ(vt.cursorBlink, blink);
  }
}

// Entering switches to the alternate screen, and restoring has to bring back the main one
// untouched: the prompt, the cursor after its 8 characters and an empty second row. It is done
// with and without the kitty keyboard, whose setting goes into both sequences.
TEST_F(TerminalScreenTest, RestoreGivesBackTheMainScreenCursorAndPen) {
  for (ColourLevel level : kLevels) {
    for (bool kittyKeyboard : {false, true}) {
      Vterm vt(30, 100);
      vt.feed("prompt$ ");
      TerminalDisplay display(level, GraphicsProtocol::Blocks);
      std::string out = enterSequence(kittyKeyboard);
      display.render(pc(), {100, 30}, out);
      vt.feed(out);
      EXPECT_TRUE(vt.altScreen);
      vt.feed(restoreSequence(kittyKeyboard, -1));
      EXPECT_FALSE(vt.altScreen) << levelName(level);
      EXPECT_TRUE(vt.cursorVisible) << levelName(level);
      std::string prompt;
      for (int col = 0; col < 8; ++col) appendUtf8(prompt, vt.character(0, col));
      EXPECT_EQ(prompt, "prompt$ ") << levelName(level);
      EXPECT_EQ(vt.character(1, 0), U' ');
      EXPECT_EQ(vt.cursor().row, 0);
      EXPECT_EQ(vt.cursor().col, 8);
      VTermValue value{};
      // The pen is asked from the terminal's state, since no cell on the main screen would show a
      // leftover. Bold or a colour still set would otherwise appear in the shell's next output.
      for (VTermAttr attribute : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
        vterm_state_get_penattr(vt.state(), attribute, &value);
        EXPECT_FALSE(value.boolean) << levelName(level) << " attribute " << attribute;
      }
      vterm_state_get_penattr(vt.state(), VTERM_ATTR_FOREGROUND, &value);
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&value.color)) << levelName(level);
      vterm_state_get_penattr(vt.state(), VTERM_ATTR_BACKGROUND, &value);
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&value.color)) << levelName(level);
    }
  }
}

// Blank rows after the last text and blanks at the end of a row are dropped, while the empty row
// between two lines of text stays. Code 0 counts as a blank, so the cell at column 40 must not
// lengthen its line. A wholly blank screen gives an empty string, without even a newline.
TEST_F(TerminalScreenTest, TextLeftBehindKeepsTheLinesFromFirstToLastNonBlank) {
  powerOn(PcConfig{});
  writeText(pc(), 0, 0, "DONANIM HATASI!", 0x07);
  writeText(pc(), 2, 0, "Video kartınız uyumsuz!"_cp, 0x07);
  setCell(pc(), 2, 40, 0x00, 0x07);  // a blank that is code 0
  EXPECT_EQ(textLeftBehind(pc()), "DONANIM HATASI!\n\nVideo kartınız uyumsuz!\n");
  powerOn(PcConfig{});
  EXPECT_EQ(textLeftBehind(pc()), "");
}

TEST(TerminalChoices, ColourLevelFromTerminfoColortermAndTheProbe) {
  struct Case {
    const char* term;  // a terminfo entry (ncurses-base, ncurses-term)
    const char* colorterm;
    bool directColour;  // the probe's answer
    ColourLevel level;
  };
  // COLORTERM wins over the entry, even for linux or an unknown name, and so does a probe that
  // kept a direct colour. Otherwise the entry's number of colours decides, and too few or none at
  // all end at Ansi8. The entries named must be installed where the tests run.
  const Case cases[] = {{"xterm-256color", "truecolor", false, ColourLevel::TrueColour},
                        {"linux", "24bit", false, ColourLevel::TrueColour},
                        {"mlterm", "", true, ColourLevel::TrueColour},
                        {"xterm-direct", "", false, ColourLevel::TrueColour},
                        {"xterm-256color", "", false, ColourLevel::Ansi256},
                        {"tmux-256color", "", false, ColourLevel::Ansi256},
                        {"screen-256color", "", false, ColourLevel::Ansi256},
                        {"xterm-kitty", "", false, ColourLevel::Ansi256},
                        {"mlterm-256color", "", false, ColourLevel::Ansi256},
                        {"xterm-16color", "", false, ColourLevel::Ansi16},
                        {"xterm", "", false, ColourLevel::Ansi8},
                        {"mlterm", "", false, ColourLevel::Ansi8},
                        {"screen", "", false, ColourLevel::Ansi8},
                        {"linux", "", false, ColourLevel::Ansi8},
                        {"vt220", "", false, ColourLevel::Ansi8},
                        {"no-such-terminal", "", false, ColourLevel::Ansi8},
                        {"no-such-terminal", "truecolor", false, ColourLevel::TrueColour}};
  for (const Case& c : cases) {
    // The levels are compared by name so that a failure prints a word and not a number.
    EXPECT_EQ(levelName(colourLevelFor(terminfoColours(c.term), c.colorterm, c.directColour)),
              levelName(c.level))
        << c.term << " COLORTERM=" << c.colorterm << (c.directColour ? ", probe kept RGB" : "");
  }
}

TEST(TerminalChoices, AbilitiesFromTerminfo) {
  struct Case {
    const char* term;
    TerminalAbilities abilities;  // bce, ech, rep
  };
  // Empty braces mean no ability at all, which is also the answer for an unknown terminal. The
  // kitty row shows that the abilities are independent: it can erase characters and repeat but
  // does not erase in the background colour.
  const Case cases[] = {{"xterm-256color", {true, true, true}},
                        {"vte-256color", {true, true, true}},
                        {"linux", {true, true, false}},
                        {"tmux-256color", {}},
                        {"screen", {}},
                        {"xterm-kitty", {false, true, true}},
                        {"no-such-terminal", {}}};
  for (const Case& c : cases) {
    const TerminalAbilities a = terminfoAbilities(c.term);
    EXPECT_EQ(a, c.abilities) << c.term << ": bce " << a.backgroundErase << ", ech "
                              << a.eraseCharacters << ", rep " << a.repeatCharacter;
  }
}

TEST(TerminalChoices, CursorStylesFromTerminfo) {
  struct Case {
    const char* term;
    CursorStyles styles;
  };
  // The number is the style that the entry's own reset sequence selects, so 0, 1 and 2 all occur.
  // An entry that offers no way to set a style has -1 and must not be taken for style 0.
  const Case cases[] = {{"xterm-256color", {true, 2}},    {"vte-256color", {true, 1}},
                        {"alacritty", {true, 0}},         {"tmux-256color", {true, 2}},
                        {"xterm-kitty", {false, -1}},     {"linux", {false, -1}},
                        {"no-such-terminal", {false, -1}}};
  for (const Case& c : cases) {
    const CursorStyles styles = terminfoCursorStyles(c.term);
    EXPECT_EQ(styles.settable, c.styles.settable) << c.term;
    EXPECT_EQ(styles.reset, c.styles.reset) << c.term;
  }
}

TEST(TerminalChoices, KeypadTransmitFromTerminfo) {
  struct Case {
    const char* term;
    const char *on, *off;  // smkx, rmkx; empty when the host sends none
  };
  // The on and off strings come in pairs and differ between terminals: cursor key mode and keypad
  // mode together, the keypad alone, or cursor keys alone.
  const Case cases[] = {{"xterm-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
                        {"st-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
                        {"rxvt-unicode-256color", "\x1b=", "\x1b>"},
                        {"xterm-kitty", "\x1b[?1h", "\x1b[?1l"},
                        {"linux", "", ""},
                        {"no-such-terminal", "", ""}};
  for (const Case& c : cases) {
    const KeypadTransmit keypad = terminfoKeypadTransmit(c.term);
    // Both sides are escaped before comparing, so a failure prints readable text and does not
    // switch modes in the terminal running the tests.
    EXPECT_EQ(escapedBytes(keypad.on), escapedBytes(c.on)) << c.term;
    EXPECT_EQ(escapedBytes(keypad.off), escapedBytes(c.off)) << c.term;
  }
}

// A cube index is 16 + 36 r + 6 g + b with steps 0 to 5. VGA colour 6, AA5500, has steps 3, 1, 0
// and gives 130. For the two greys the grey ramp is nearer than the cube: AAAAAA is 2 away from
// 168, index 248, but 5 away from 175.
TEST(TerminalChoices, FixedColoursNearestTheVgaPalette) {
  // The 6×6×6 cube (0, 95, 135, 175, 215, 255) and the greys (8 + 10 k): AA is
  // nearest 175, 55 is nearest 95, FF is 255.
  const std::uint8_t expected[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                     240, 63, 83, 87, 203, 207, 227, 231};
  for (std::uint8_t c = 0; c < 16; ++c) {
    EXPECT_EQ(int(fixedColour(c)), int(expected[c])) << "VGA colour " << int(c);
  }
}

TEST(TerminalChoices, GraphicsProtocolFromOptionEnvironmentAndAnswers) {
  struct Case {
    const char* option;
    TerminalFacts facts;
    GraphicsProtocol protocol;
  };
  TerminalFacts sixel;
  sixel.sixel = true;
  TerminalFacts kittyAnswer;
  kittyAnswer.kittyGraphics = true;
  TerminalFacts kittyTerm;
  kittyTerm.term = "xterm-kitty";
  TerminalFacts iterm;
  iterm.termProgram = "iTerm.app";
  // Starts from the facts with a sixel answer, so the expected Blocks can come only from the
  // multiplexer overruling that answer.
  TerminalFacts inTmux = sixel;
  inTmux.multiplexer = true;
  // A named option is taken as given, with no answer from the terminal needed and against one that
  // says otherwise. With auto, kitty can be known by its answer or by the terminal's name, and
  // nothing known falls back to blocks.
  const Case cases[] = {{"auto", {}, GraphicsProtocol::Blocks},
                        {"auto", sixel, GraphicsProtocol::Sixel},
                        {"auto", kittyAnswer, GraphicsProtocol::Kitty},
                        {"auto", kittyTerm, GraphicsProtocol::Kitty},
                        {"auto", iterm, GraphicsProtocol::Iterm},
                        {"auto", inTmux, GraphicsProtocol::Blocks},
                        {"sixel", {}, GraphicsProtocol::Sixel},
                        {"kitty", sixel, GraphicsProtocol::Kitty},
                        {"iterm", {}, GraphicsProtocol::Iterm},
                        {"blocks", kittyAnswer, GraphicsProtocol::Blocks}};
  for (const Case& c : cases) {
    EXPECT_EQ(chooseGraphics(c.option, c.facts), c.protocol)
        << c.option << " term=" << c.facts.term << " sixel=" << c.facts.sixel;
  }
}

// --- The graphics screen ---

// A frame buffer like a chart: a blue field, one-pixel axes and curve,
// text-like glyph blocks and a bar of all 16 colours.
void drawChartLikeFrame(Pc& pc) {
  // The mode is set before any drawing, and the blue field covers the whole frame before the
  // lines, since each later step paints over the earlier ones.
  biosSetMode(pc, 0x12);
  auto put = [&pc](int x, int y, std::uint8_t c) {
    pc.frameBuffer.writablePixels()[y * kScreenWidth + x] = c;
  };
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) put(x, y, 1);
  }
  for (int x = 40; x < 600; ++x) put(x, 241, 15);
  for (int y = 40; y < 440; ++y) put(40, y, 15);
  // The curve runs through two periods of 280 pixels. At x 110, a quarter period in, it reaches y
  // 241 - 150 = 91, and its lowest point is 391, so it stays inside the frame.
  for (int x = 40; x < 600; ++x) {
    put(x, static_cast<int>(241 - 150 * std::sin((x - 40) * 2 * M_PI / 280)), 14);
  }
  for (int y = 8; y < 24; ++y) {
    for (int x = 200; x < 440; ++x) {
      // Two of every five pixels are set, which gives dense short edges as small letters would,
      // the hardest part for a coder that works with runs.
      if ((x * 7 + y * 3) % 5 < 2) put(x, y, 12);
    }
  }
  for (int y = 450; y < 480; ++y) {
    // Bars of 40 pixels give exactly 16 colours over 640, so the shrinking test can ask for every
    // colour.
    for (int x = 0; x < kScreenWidth; ++x) put(x, y, static_cast<std::uint8_t>(x / 40));
  }
}

// Gathers six bits a character and gives out a byte whenever eight are pending. For TWFu, T and W
// make 12 bits: the top eight are 77, the letter M, and four remain. Padding and line breaks have
// no value and are skipped; bits left at the end are dropped.
std::vector<std::uint8_t> decodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// Uses libpng's simplified reader, with the version set first as the library requires, and has it
// expand any palette to RGB. On failure the message goes into error and the image comes back
// without pixels, so callers check the error as well as the picture.
DecodedImage decodePng(const std::vector<std::uint8_t>& png, std::string& error) {
  DecodedImage image;
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) {
    error = reader.message;
    return image;
  }
  reader.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, pixels.data(), 0, nullptr)) {
    error = reader.message;
    return image;
  }
  image.width = static_cast<int>(reader.width);
  image.height = static_cast<int>(reader.height);
  // Three bytes become one 0xRRGGBB value, the packing kVgaPalette uses, so the pixels can be
  // compared without converting again.
  for (std::size_t p = 0; p + 2 < pixels.size(); p += 3) {
    image.rgb.push_back(pixels[p] << 16 | pixels[p + 1] << 8 | pixels[p + 2]);
  }
  return image;
}

// The kitty protocol's payload: the chunks after each "ESC _ G keys ;" joined.
std::string kittyPayload(const std::string& text) {
  std::string payload;
  for (std::size_t at = text.find("\x1b_G"); at != std::string::npos;
       at = text.find("\x1b_G", at + 1)) {
    const std::size_t semicolon = text.find(';', at);
    const std::size_t end = text.find("\x1b\\", at);
    // A command without data, such as one that deletes images, has no semicolon before its
    // terminator. The search then finds a later one or nothing, and the comparison leaves the
    // command out of the payload.
    if (semicolon < end) payload += text.substr(semicolon + 1, end - semicolon - 1);
  }
  return payload;
}

// The number of pixels whose colour is not the frame buffer's (colour tolerance
// for sixel's percent steps), and the first of them.
std::string differenceFromFrame(const Pc& pc, const DecodedImage& image, int tolerance) {
  // The size is checked first because the loop below indexes the decoded pixels by the frame's
  // dimensions.
  if (image.width != kScreenWidth || image.height != kScreenHeight) {
    return "size " + std::to_string(image.width) + "x" + std::to_string(image.height);
  }
  int wrong = 0;
  std::string first;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint32_t want = kVgaPalette[pc.frameBuffer[y * kScreenWidth + x]];
      const std::uint32_t got = image.rgb[y * kScreenWidth + x];
      bool same = true;
      // Each of the three channels must be within the tolerance on its own; a tolerance of 0 asks
      // for identical colours.
      for (int shift = 0; shift <= 16; shift += 8) {
        same =
            same && std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)) <= tolerance;
      }
      if (!same && wrong++ == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "at %d,%d %06X instead of %06X", x, y, got, want);
        first = text;
      }
    }
  }
  return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ, first " + first;
}

// Pictures on a machine of the test's own.
class TerminalImages : public MachineTest<NullHost> {};

// 640 by 480 is the frame's own size, so no scaling is involved and any difference comes from the
// encoder.
TEST_F(TerminalImages, SixelDecodesBackToTheFrameBuffer) {
  drawChartLikeFrame(pc());
  std::string error;
  const DecodedImage image = decodeSixel(encodeSixel(fitFrameBuffer(pc(), 640, 480)), error);
  EXPECT_EQ(error, "");
  // Sixel colours are whole percents: 0xAA is 67 %, read back as 171.
  EXPECT_EQ(differenceFromFrame(pc(), image, 2), "");
}

// Both protocols carry a PNG in base64, so the colours must survive exactly, with no tolerance.
// Only the wrapping differs: kitty splits the data into chunks, iTerm sends it in one piece.
TEST_F(TerminalImages, KittyAndItermPngsDecodeBackToTheFrameBufferExactly) {
  drawChartLikeFrame(pc());
  const IndexedImage frame = fitFrameBuffer(pc(), 640, 480);
  std::string error;
  const std::string kitty = encodeKitty(frame, 1);
  EXPECT_EQ(differenceFromFrame(pc(), decodePng(decodeBase64(kittyPayload(kitty)), error), 0), "");
  EXPECT_EQ(error, "");
  // These keys ask kitty to transmit and show the image at once, and declare the data to be a PNG.
  EXPECT_NE(kitty.find("a=T,f=100"), std::string::npos);
  const std::string iterm = encodeIterm(frame);
  const std::size_t colon = iterm.find(':');
  ASSERT_NE(colon, std::string::npos);
  // The payload lies between the first colon, which ends the arguments, and the BEL that closes
  // the command.
  const std::string payload = iterm.substr(colon + 1, iterm.find('\a') - colon - 1);
  EXPECT_EQ(differenceFromFrame(pc(), decodePng(decodeBase64(payload), error), 0), "");
  EXPECT_EQ(error, "");
}

TEST_F(TerminalImages, PngThatLibpngRefusesIsEmptyAndSaysNothingOnStderr) {
  struct Case {
    int width, height;
  };
  // No pixels; wider than libpng's default limit of a million columns.
  for (const Case& c : {Case{0, 0}, Case{0, 10}, Case{2'000'000, 1}}) {
    IndexedImage image;
    image.width = c.width;
    image.height = c.height;
    image.pixels.assign(static_cast<std::size_t>(c.width) * c.height, 3);
    // libpng's default handlers print errors and warnings to standard error, which in a terminal
    // program would land in the middle of the picture. Captured output must therefore be empty
    // along with the result.
    testing::internal::CaptureStderr();
    const std::vector<std::uint8_t> png = encodePng(image);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.width << "x" << c.height;
    EXPECT_TRUE(png.empty()) << c.width << "x" << c.height;
  }
}

// Where the picture fits twice or more it grows by the largest whole multiple: each dot a
// square of pixels, every line as even as on the VGA.
TEST_F(TerminalImages, EnlargingIsByWholeMultiplesEachDotASquare) {
  drawChartLikeFrame(pc());
  struct Case {
    int maxWidth, maxHeight, scale;
  };
  // The scale is the smaller of the two whole quotients. 1279 is one pixel short of twice the
  // width and stays at 1 although the height would allow 4; 2000 by 1500 holds the frame 3.1 times
  // and gives 3.
  const Case cases[] = {{640, 480, 1}, {1279, 2000, 1}, {1300, 960, 2}, {2000, 1500, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxWidth) + "x" + std::to_string(c.maxHeight));
    const IndexedImage image = fitFrameBuffer(pc(), c.maxWidth, c.maxHeight);
    ASSERT_EQ(image.width, kScreenWidth * c.scale);
    ASSERT_EQ(image.height, kScreenHeight * c.scale);
    int wrong = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        // Integer division maps each pixel back to its dot, so a dot must fill its whole square of
        // scale by scale pixels.
        wrong += image.pixels[static_cast<std::size_t>(y) * image.width + x] !=
                 pc().frameBuffer[(y / c.scale) * kScreenWidth + x / c.scale];
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(TerminalImages, ShrinkingKeepsFourToThreeTheColoursAndThinLines) {
  drawChartLikeFrame(pc());
  struct Case {
    int maxWidth, maxHeight, width, height;
  };
  // The tighter side decides. A height of 300 allows a width of 400; a width of 500 gives 375
  // rows. In the last case 13 rows allow 17.3 columns, cut to 17, and 17 columns give 12.75 rows,
  // cut to 12.
  const Case cases[] = {
      {320, 240, 320, 240}, {1000, 300, 400, 300}, {500, 2000, 500, 375}, {41, 13, 17, 12}};
  for (const Case& c : cases) {
    const IndexedImage image = fitFrameBuffer(pc(), c.maxWidth, c.maxHeight);
    EXPECT_EQ(image.width, c.width) << c.maxWidth << "x" << c.maxHeight;
    EXPECT_EQ(image.height, c.height) << c.maxWidth << "x" << c.maxHeight;
    // The tiny picture is tested for its size alone, having too few pixels to keep every colour
    // and line.
    if (c.width < 100) continue;
    const std::set<std::uint8_t> colours(image.pixels.begin(), image.pixels.end());
    EXPECT_EQ(colours.size(), 16u) << c.maxWidth << "x" << c.maxHeight;
    // The one-pixel axis at y 241 stays a line of white across the shrunk
    // picture.
    bool axisSeen = false;
    for (int y = 0; y < image.height && !axisSeen; ++y) {
      int white = 0;
      for (int x = 0; x < image.width; ++x) white += image.pixels[y * image.width + x] == 15;
      // The axis covers 560 of 640 columns, seven eighths, so three quarters leaves room for the
      // curve crossing it and for rounding.
      axisSeen = white > image.width * 3 / 4;
    }
    EXPECT_TRUE(axisSeen) << c.maxWidth << "x" << c.maxHeight;
  }
}

// One display goes through a first image, an unchanged frame, a changed pixel, a larger terminal
// and one too small for the image. The last two numbers of the geometry are the size of a cell in
// dots.
TEST_F(TerminalImages, GraphicsScreenIsPlacedOnceAndRedrawnOnChangeOrResize) {
  drawChartLikeFrame(pc());
  TerminalDisplay display(ColourLevel::Ansi16, GraphicsProtocol::Sixel);
  const TerminalGeometry big{90, 32, 8, 16};  // 640×480 fits unscaled
  std::string out;
  display.render(pc(), big, out);
  std::string error;
  EXPECT_EQ(differenceFromFrame(pc(), decodeSixel(out, error), 2), "");
  EXPECT_EQ(error, "");
  // Centred: 80 columns of 8 dots in 90, 30 rows of 16 lines in the 31 above
  // the last row.
  EXPECT_NE(out.find("\x1b[1;6H\x1bP"), std::string::npos);
  out.clear();
  display.render(pc(), big, out);
  EXPECT_EQ(out.find("\x1bP"), std::string::npos) << "an unchanged frame was sent again";
  // Pixel 1000 is row 1, column 360, inside the blue field, so a single dot really changes colour.
  pc().frameBuffer.writablePixels()[1000] = 4;
  out.clear();
  display.render(pc(), big, out);
  EXPECT_NE(out.find("\x1bP"), std::string::npos) << "a change was not sent";
  out.clear();
  // No call to forget comes before either new size, so the display must notice the geometry
  // itself. 1280 by 960, twice the frame, is the largest multiple that fits.
  display.render(pc(), {170, 64, 8, 16}, out);  // 1360×1008 dots above the last row
  const DecodedImage doubled = decodeSixel(out, error);
  EXPECT_EQ(doubled.width, 1280);
  EXPECT_EQ(doubled.height, 960);
  // Below 1:1 (368 lines above the last row) the picture is drawn in symbols, whose text stays
  // readable as characters, and the image goes.
  out.clear();
  display.render(pc(), {80, 24, 8, 16}, out);
  EXPECT_EQ(out.find("\x1bP"), std::string::npos) << "an image smaller than 1:1";
  EXPECT_NE(out.find(kEraseScreen), std::string::npos) << "the image was not erased";
  EXPECT_NE(out.find("\u2580"), std::string::npos) << "no symbols";
}

// A terminal that keeps an image in its cells, or in a layer that cells written over it do not
// remove, shows an old image beside the new one after a resize unless the screen is erased
// first; kitty's images are deleted as well.
TEST_F(TerminalImages, ResizeErasesTheScreenAndOldImagesBeforeThePictureAgain) {
  drawChartLikeFrame(pc());
  for (GraphicsProtocol protocol :
       {GraphicsProtocol::Sixel, GraphicsProtocol::Kitty, GraphicsProtocol::Iterm}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    TerminalDisplay display(ColourLevel::Ansi16, protocol);
    std::string out;
    display.render(pc(), {90, 32, 8, 16}, out);
    out.clear();
    // The frame buffer has not changed, so the image is sent again only because the display no
    // longer relies on what it sent.
    display.forget();  // the host's answer to a resize
    display.render(pc(), {100, 34, 8, 16}, out);
    const std::string erase(kEraseScreen), deleteImages(kKittyDeleteImages);
    const std::size_t erased = out.find(erase);
    ASSERT_NE(erased, std::string::npos) << escapedBytes(out.substr(0, 80));
    // Each protocol's image starts with its own introducer. For kitty the key a=T is part of the
    // search, since the command that deletes images begins with the same bytes up to the G.
    const std::size_t image = out.find(protocol == GraphicsProtocol::Sixel   ? "\x1bP"
                                       : protocol == GraphicsProtocol::Kitty ? "\x1b_Ga=T"
                                                                             : "\x1b]1337");
    ASSERT_NE(image, std::string::npos);
    // The order in the stream is the point: an erase after the image would remove the new picture.
    // For kitty the old images are deleted even before the erase.
    EXPECT_LT(erased, image);
    if (protocol == GraphicsProtocol::Kitty) {
      EXPECT_LT(out.find(deleteImages), erased);
    }
    out.clear();
    display.render(pc(), {100, 34, 8, 16}, out);
    EXPECT_EQ(out.find(erase), std::string::npos) << "erased again without a resize";
  }
}

// The first chart of a birth on 05/03/1970 for March 1995, as the program draws
// it.
void drawEmotionalChart(Machine& m) {
  // The mode comes first, then colours and font for the drawing, then the month's sequence and its
  // samples, and at last the chart that is drawn from them.
  GSCREEN(m.graphics(), 1);
  GCOLOR(m.graphics(), 14, 0);
  GFONT(m.graphics(), 1);
  PrepareChartSequence(m.sequence, "05/03/1970", 1995, 3);
  SampleCycle(m.sequence, ChartPeriod(ChartStep::Emotional));
  SelectChart(m.chart(), ChartStep::Emotional);
  DrawChart(m.chart(), "05/03/1970");
}

// Returns one terminal row as UTF-8, trailing blanks included, for searching by text.
std::string shownRow(const Vterm& vt, int row) {
  std::string text;
  for (int col = 0; col < vt.cols(); ++col) appendUtf8(text, vt.character(row, col));
  return text;
}

TEST_F(TerminalImages, BelowEightyByTwentyFourAChartGivesWayToTheSizeNotice) {
  drawEmotionalChart(*machine);
  for (GraphicsProtocol protocol :
       {GraphicsProtocol::Sixel, GraphicsProtocol::Kitty, GraphicsProtocol::Blocks}) {
    // One size lacks a single column and the other a single row, so each limit is tested by
    // itself. Both give the cell size in dots, so a missing image cannot be put down to an unknown
    // size.
    for (const TerminalGeometry& size : {TerminalGeometry{79, 30, 8, 16}, {100, 23, 8, 16}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(protocol)) + " at " + std::to_string(size.cols) +
                   "x" + std::to_string(size.rows));
      TerminalDisplay display(ColourLevel::TrueColour, protocol);
      std::string out;
      display.render(pc(), {100, 32, 8, 16}, out);
      out.clear();
      display.forget();
      display.render(pc(), size, out);
      // The terminal receives only the bytes sent after the display forgot, so the notice must be
      // complete in them and cannot rely on the earlier full picture.
      Vterm vt(size.rows, size.cols);
      vt.feed(out);
      std::string all;
      for (int row = 0; row < size.rows; ++row) all += shownRow(vt, row) + "\n";
      const auto screenShows = [&](const char* text) {
        return all.find(text) != std::string::npos;
      };
      EXPECT_TRUE(screenShows("Uçbirim çok küçük")) << escapedBytes(out.substr(0, 200));
      EXPECT_EQ(out.find("\x1bP"), std::string::npos) << "a sixel image";
      EXPECT_EQ(out.find("\x1b_Ga=T"), std::string::npos) << "a kitty image";
      EXPECT_FALSE(screenShows("Bir tuş")) << "the chart's footer";
    }
  }
}

// Everything is judged from the cells a terminal shows, in symbols, without dots to compare: the
// texts must be readable as characters, the title centred, the day labels in order, the curve
// unbroken and the symbols within the chosen set.
TEST_F(TerminalImages, ChartInSymbolsReadsBackWithItsTextAndAnUnbrokenCurve) {
  drawEmotionalChart(*machine);
  struct Case {
    int cols, rows;
    BlockSymbols symbols;
  };
  const Case cases[] = {{80, 24, BlockSymbols::Quadrants},  {80, 30, BlockSymbols::Quadrants},
                        {100, 32, BlockSymbols::Quadrants}, {200, 60, BlockSymbols::Quadrants},
                        {80, 24, BlockSymbols::Halves},     {100, 32, BlockSymbols::Sextants}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " symbols " +
                 std::to_string(static_cast<int>(c.symbols)));
    Vterm vt(c.rows, c.cols);
    TerminalDisplay display(ColourLevel::TrueColour, GraphicsProtocol::Blocks, false, true,
                            c.symbols);
    std::string out;
    display.render(pc(), {c.cols, c.rows}, out);
    vt.feed(out);
    std::string all;
    for (int row = 0; row < c.rows; ++row) all += shownRow(vt, row) + "\n";
    for (const char* text :
         {"* Duygusal Biyoritminiz *", "%+100", "%-100", "Biyoritim Tarihiniz: Mart  1995",
          "Doğum Tarihiniz    : 05 Mart 1970, Perşembe", "Bir tuş...", " 31"}) {
      EXPECT_NE(all.find(text), std::string::npos) << "no \"" << text << "\" in\n" << all;
    }
    // The title about the middle, as it is drawn (10 dots left of it: a column or two here).
    for (int row = 0; row < c.rows; ++row) {
      // Code points and not UTF-8 bytes are collected, so the position found is a column. The
      // title has 25 characters; on 80 columns its start must lie between 25 and 30.
      std::u32string shown;
      for (int col = 0; col < c.cols; ++col) shown += vt.character(row, col);
      const std::u32string title = U"* Duygusal Biyoritminiz *";
      const std::size_t at = shown.find(title);
      if (at == std::u32string::npos) continue;
      EXPECT_NEAR(static_cast<double>(at) + title.size() / 2.0, c.cols / 2.0, 3.0)
          << "the title starts at column " << at;
    }
    // The day labels in their order on one row.
    const std::size_t labels = all.find(" 1 ");
    ASSERT_NE(labels, std::string::npos) << all;
    const std::string labelRow = all.substr(labels, all.find('\n', labels) - labels);
    std::size_t at = 0;
    for (const char* day : {"1", "5", "10", "15", "20", "25", "31"}) {
      // Each search starts at the place of the label before, so the numbers have to follow one
      // another. Once a label is missing, the later ones are not found either.
      at = labelRow.find(day, at);
      EXPECT_NE(at, std::string::npos) << "day " << day << " in " << labelRow;
    }
    // The curve's cells, green and red, connected from the first column they
    // take to the last: every column between has one, next to one in the column
    // before; where the curve crosses or runs along the zero line, the line's
    // cells join it.
    const auto rgbOf = [](const VTermColor& c) {
      // The value for a colour that is not direct has bits above the 24 of a palette entry, so it
      // can match none of them.
      return VTERM_COLOR_IS_RGB(&c)
                 ? std::uint32_t(c.rgb.red) << 16 | std::uint32_t(c.rgb.green) << 8 | c.rgb.blue
                 : 0xFFFFFFFFu;
    };
    const auto shows = [&](int row, int col, std::initializer_list<std::uint8_t> colours) {
      const VTermScreenCell cell = vt.cell(row, col);
      for (std::uint8_t colour : colours) {
        // A blank's foreground cannot be seen and is not counted; its background is. A cell with a
        // symbol can show two colours and may count for the curve and the line at once.
        const bool symbol = vt.character(row, col) != U' ';
        if ((symbol && rgbOf(cell.fg) == kVgaPalette[colour]) ||
            rgbOf(cell.bg) == kVgaPalette[colour]) {
          return true;
        }
      }
      return false;
    };
    // The row with the most white cells is taken as the zero line, as its place depends on the
    // size of the terminal.
    int zeroRow = 0, mostWhite = 0;
    for (int row = 0; row < c.rows; ++row) {
      int white = 0;
      for (int col = 0; col < c.cols; ++col) white += shows(row, col, {15});
      if (white > mostWhite) {
        mostWhite = white;
        zeroRow = row;
      }
    }
    auto curve = [&](int row, int col) {
      // White counts as curve only within one row of the zero line, so white lettering elsewhere
      // cannot bridge a gap.
      return shows(row, col, {10, 12}) || (std::abs(row - zeroRow) <= 1 && shows(row, col, {15}));
    };
    int first = -1, last = -1;
    for (int col = 0; col < c.cols; ++col) {
      for (int row = 0; row < c.rows; ++row) {
        // The ends are found from green and red alone; otherwise the white line would stretch the
        // curve to its own length.
        if (!shows(row, col, {10, 12})) continue;
        if (first < 0) first = col;
        last = col;
      }
    }
    ASSERT_GE(first, 0) << all;
    EXPECT_GT(last - first, c.cols / 2) << "the curve spans too little";
    for (int col = first + 1; col <= last; ++col) {
      bool joined = false;
      for (int row = 0; row < c.rows && !joined; ++row) {
        if (!curve(row, col)) continue;
        for (int dr = -1; dr <= 1; ++dr) {
          // The neighbour may be one row up, level or one row down, so a diagonal step still
          // counts as connected. The row is checked before the cell is read, and column col - 1 is
          // never below first.
          joined = joined || (row + dr >= 0 && row + dr < c.rows && curve(row + dr, col - 1));
        }
      }
      EXPECT_TRUE(joined) << "the curve breaks before column " << col;
    }
    // Nothing but the symbols the terminal's font is sure to have, and the
    // text.
    for (int row = 0; row < c.rows; ++row) {
      for (int col = 0; col < c.cols; ++col) {
        const char32_t ch = vt.character(row, col);
        const bool sextant = ch >= 0x1FB00 && ch <= 0x1FB3B;
        const bool quadrant = ch >= 0x2596 && ch <= 0x259F;
        // Sextants may appear only when chosen, while quadrants are also accepted in a sextant
        // picture. With halves both are ruled out.
        EXPECT_FALSE(sextant && c.symbols != BlockSymbols::Sextants) << row << "," << col;
        EXPECT_FALSE(quadrant && c.symbols == BlockSymbols::Halves) << row << "," << col;
      }
    }
  }
}

TEST_F(TerminalImages, CellsUnderAndAroundTheImageShowTheBorderBeforeTheImageIsDrawn) {
  struct Case {
    TerminalGeometry geometry;  // pictures that are not a whole number of cells
    GraphicsProtocol protocol;
  };
  // With cells of 9 by 17 dots the picture covers 71.1 columns and 28.2 rows, so cells at its edge
  // are only partly under it. Whatever they held before would show beside the image.
  const Case cases[] = {{{90, 32, 9, 17}, GraphicsProtocol::Sixel},
                        {{96, 40, 7, 13}, GraphicsProtocol::Sixel},
                        {{100, 40, 10, 19}, GraphicsProtocol::Kitty}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.geometry.cols) + "x" + std::to_string(c.geometry.rows));
    powerOn(PcConfig{});
    fillTitleLikeScreen(pc());  // the text screen first, as before every chart
    Vterm vt(c.geometry.rows, c.geometry.cols);
    TerminalDisplay shown(ColourLevel::Ansi16, c.protocol);
    std::string out;
    shown.render(pc(), c.geometry, out);
    vt.feed(out);
    drawChartLikeFrame(pc());
    // The border is set after drawChartLikeFrame, which sets the video mode first, so black is
    // what is in force when the frame is rendered.
    biosSetBorder(pc(), 0);
    out.clear();
    shown.render(pc(), c.geometry, out);
    // libvterm would show the body of kitty's application program commands as
    // text.
    std::string withoutApc = out;
    // Removes each kitty command from its introducer through the two bytes of its terminator. The
    // search starts over after each removal because the positions have moved.
    for (std::size_t at; (at = withoutApc.find("\x1b_G")) != std::string::npos;) {
      withoutApc.erase(at, withoutApc.find("\x1b\\", at) + 2 - at);
    }
    vt.feed(withoutApc);
    // The place is looked up in the complete stream, not in the copy with the commands removed.
    const std::size_t image = out.find(c.protocol == GraphicsProtocol::Sixel ? "\x1bP" : "\x1b_G");
    ASSERT_NE(image, std::string::npos);
    // After the image only the cursor moves; every cell was written before it.
    const std::string after = out.substr(image);
    // First and last space being at the same place means there is at most one, which is too few
    // for any row of blanks.
    EXPECT_EQ(after.find(' '), after.rfind(' ')) << "cells written after the image";
    const TerminalCell border{U' ', 7, 0, false, false};
    int wrong = 0;
    // The last terminal row is left out, as the picture is placed in the rows above it. Elsewhere
    // the whole cell is compared, so text left from the title screen fails by character as well as
    // by colour.
    for (int row = 0; row + 1 < c.geometry.rows; ++row) {
      for (int col = 0; col < c.geometry.cols; ++col) {
        wrong += !cellDifference(vt, row, col, border, ColourLevel::Ansi16).empty();
      }
    }
    EXPECT_EQ(wrong, 0) << "cells that do not show the border";
  }
}

TEST_F(TerminalImages, BlocksShowTheFieldsInTheirVgaColours) {
  powerOn(PcConfig{});
  biosSetMode(pc(), 0x12);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x)
      pc().frameBuffer.writablePixels()[y * kScreenWidth + x] = x < 320 ? 1 : 6;
  }
  // Asks for the cells directly, without a display or terminal. At 40 by 15 a cell covers 16 by 32
  // dots, so the change of colour at x 320 falls exactly between columns 19 and 20 and no cell
  // holds both.
  const std::vector<TerminalCell> cells = blockCells(pc(), 40, 15);
  for (int row = 0; row < 15; ++row) {
    for (int col : {2, 15, 25, 37}) {
      const TerminalCell& cell = cells[row * 40 + col];
      const std::uint8_t want = col < 20 ? 1 : 6;
      // A cell of one colour: a blank on it, or a block in it.
      const bool shows = (cell.character == U' ' && cell.background == want) ||
                         (cell.character != U' ' && cell.foreground == want);
      EXPECT_TRUE(shows) << row << "," << col << " U+" << std::hex << int(cell.character) << " "
                         << int(cell.foreground) << "/" << int(cell.background);
    }
  }
}

}  // namespace
