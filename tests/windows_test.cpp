// The window table (statuses, memory, stacking, shutdown), the composition of frames, shadows
// and titles, the copy to text memory and the cursor, and the explode and collapse animations.
#include "windows/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_host.h"
#include "test_machine.h"

namespace {

// A cell takes two bytes, the character first and its attribute second, row after row. With 80
// columns, row 2, column 3 is cell 82, so its character is at byte 164. There is no range check:
// row 0 gives an index below the start of the array, and callers with positions outside the screen
// must test them first.
std::uint8_t screenChar(const Pc& pc, int row, int col) {  // 1-based
  return pc.textMemory[((row - 1) * kTextCols + col - 1) * 2];
}
// The attribute holds the foreground in its low four bits, the background in bits 4 to 6 and
// blinking in bit 7, so 0x1E is colour 14 on colour 1.
std::uint8_t screenAttr(const Pc& pc, int row, int col) {
  return pc.textMemory[((row - 1) * kTextCols + col - 1) * 2 + 1];
}

// Adds up the flags themselves, which counts windows only because an open flag is exactly 1. The
// screen's own window, handle 0, is included.
int openHandles(const WindowLibrary& library) {
  int n = 0;
  for (const std::uint8_t flag : library.open) n += flag;
  return n;
}

// The PC and the library from power-on, without WINIT.
class WindowStartTest : public MachineTest<> {};

// The library started for the program's 25 × 80 screen.
class WindowsTest : public WindowStartTest {
 protected:
  // The status starts at -9, which no case in these tests expects from the library, so a WINIT
  // that returned without writing it would not pass for a success. The same filler is used
  // throughout.
  void SetUp() override {
    WindowStartTest::SetUp();
    int16 status = -9;
    WINIT(textWindows(), 25, 80, status);
    ASSERT_EQ(status, 0);
  }
  // The virtual screen gets exactly the size of the shown rectangle, both edges included: open(10,
  // 10, 12, 39) asks for 3 rows and 30 columns. Tests that need a larger or smaller virtual screen
  // call WOPEN themselves. The check is an EXPECT because gtest's ASSERT macros cannot be used in
  // a function that returns a value.
  int16 open(int16 top, int16 left, int16 bottom, int16 right) {
    int16 handle = -1, status = -1;
    WOPEN(textWindows(), static_cast<int16>(bottom - top + 1), static_cast<int16>(right - left + 1),
          top, left, bottom, right, handle, status);
    EXPECT_EQ(status, 0);
    return handle;
  }
  // Returns the handles from the bottom window to the top one, stopping at the end marker. While
  // the library runs, the list begins with 0, the screen's own window.
  std::vector<int> stack() {
    std::vector<int> list;
    for (const std::uint8_t h : windowLibrary().stacking) {
      if (h == kEndOfStack) break;
      list.push_back(h);
    }
    return list;
  }
};

// --- Window table ---

TEST(WindowMemorySize, BytesAndStatuses) {
  // The size is two bytes per cell plus 16: 25 × 80 gives 4000 + 16 = 4016. Both dimensions must
  // be from 1 to 255, and the total must stay below 64 KB. 184 × 178 just fits with 65520 bytes,
  // whereas 181 × 181 comes to 65522 + 16 = 65538 and is refused although each side is in range.
  struct Case {
    int16 rows, cols;
    std::int32_t bytes;
    int16 status;
  } cases[] = {
      {25, 80, 4016, 0},  {128, 255, 65296, 0}, {184, 178, 65520, 0}, {1, 1, 18, 0},
      {200, 200, -7, -1}, {185, 178, -7, -1},   {181, 181, -7, -1},   {0, 80, -7, -1},
      {80, 0, -7, -1},    {256, 1, -7, -1},     {1, 256, -7, -1},     {-1, 5, -7, -1},
  };
  for (const Case& c : cases) {
    std::int32_t bytes = -7;
    int16 status = -9;
    WMEMSIZE(c.rows, c.cols, bytes, status);
    EXPECT_EQ(status, c.status) << c.rows << "x" << c.cols;
    // The byte count is compared for successful cases only; after a refusal the test asks nothing
    // of its value.
    if (c.status == 0) {
      EXPECT_EQ(bytes, c.bytes) << c.rows << "x" << c.cols;
    }
  }
}

TEST_F(WindowStartTest, InitStatusesAndBlocks) {
  // A 25 × 80 screen needs two blocks of 4000 bytes, 250 paragraphs each, so 500 paragraphs are
  // just enough. With 499 the first block fits and the second does not; with 249 not even the
  // first does. Status 1 is a dimension outside 1 to 255, status 2 a lack of DOS memory, and
  // status 3 a screen whose dimensions are valid but whose block would be too large.
  struct Case {
    int16 rows, cols;
    std::uint32_t memoryParagraphs;
    int16 status;
  } cases[] = {
      {25, 80, 500, 0},     {25, 80, 499, 2},      {25, 80, 249, 2},      {0, 80, 0x8000, 1},
      {25, 256, 0x8000, 1}, {181, 181, 0x8000, 3}, {255, 255, 0x8000, 3}, {128, 255, 0x8000, 0},
  };
  for (const Case& c : cases) {
    PcConfig config;
    config.memoryParagraphs = c.memoryParagraphs;
    // The memory size belongs to the configuration, so the machine has to be powered on again for
    // each case before WINIT asks for its blocks.
    powerOn(config);
    int16 status = -9;
    WINIT(textWindows(), c.rows, c.cols, status);
    EXPECT_EQ(status, c.status) << c.rows << "x" << c.cols << " with " << c.memoryParagraphs;
    // No block may remain after a failure. The case with 499 paragraphs is the telling one,
    // because there the first block has already been obtained and must be given back.
    EXPECT_EQ(pc().blocks.size(), c.status == 0 ? 2u : 0u) << c.rows << "x" << c.cols;
    EXPECT_EQ(windowLibrary().open[0], c.status == 0 ? 1 : 0);
  }
}

TEST_F(WindowStartTest, InitMakesTwoBlocksOf250ParagraphsAndABlankScreen) {
  int16 status = -9;
  WINIT(textWindows(), 25, 80, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(pc().blocks.size(), 2u);
  // 250 paragraphs of 16 bytes are 4000 bytes, exactly the 2000 cells of the screen. The 16 extra
  // bytes that WMEMSIZE counts are not part of the block.
  for (const auto& [segment, bytes] : pc().blocks) EXPECT_EQ(bytes.size(), 250u * 16);
  EXPECT_EQ(pc().dosFreeParagraphs, PcConfig{}.memoryParagraphs - 500);
  const std::uint8_t* cells = dosBlock(pc(), windowLibrary().windows[0].virtualScreen);
  // Every cell must be written when the library starts, because later compositions show this
  // virtual screen wherever no window lies above it. 0x07 is light grey on black.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(cells[2 * i], ' ');
    ASSERT_EQ(cells[2 * i + 1], 0x07);
  }
  EXPECT_EQ(windowLibrary().stacking[0], 0);
  EXPECT_EQ(windowLibrary().stacking[1], kEndOfStack);
}

TEST_F(WindowStartTest, StartReleasesTheFarHeapForBothBlocks) {
  PcConfig config;
  config.memoryParagraphs = 0;
  powerOn(config);
  int16 rows = 25, cols = 80, status = -9;
  WINIT(textWindows(), rows, cols, status);
  EXPECT_EQ(status, 2);  // DOS has nothing until the far heap gives some back
  // Read after the failed WINIT and just before WSTART, so that the difference below is what
  // WSTART alone released.
  const std::uint32_t heap = pc().farHeapParagraphs;
  WSTART(textWindows(), rows, cols, status);
  EXPECT_EQ(status, 0);
  // WSTART releases what WMEMSIZE counts for two blocks: 2 × 4016 = 8032 bytes, or 502 paragraphs.
  // That is two more than the blocks themselves take.
  EXPECT_EQ(heap - pc().farHeapParagraphs, 8032u / 16);

  powerOn(config);
  // With both DOS memory and the far heap empty there is nothing to release, so the status of the
  // failed start comes through and no block is left behind.
  pc().farHeapParagraphs = 0;
  WSTART(textWindows(), rows, cols, status);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(pc().blocks.empty());

  rows = 0;
  WSTART(textWindows(), rows, cols, status);
  // The size calculation fails first and its -1 is returned. WINIT called directly with 0 rows
  // gives 1 instead, so callers can tell the two apart.
  EXPECT_EQ(status, -1);
}

TEST_F(WindowStartTest, CursorHeightPortAndSegmentFollowTheAdapter) {
  // The height follows the adapter, the low bit of egaControl and, in the CGA cases, the model
  // byte: 9A and 2D give 14 lines where FC gives 8. Monochrome adapters use segment B000 and port
  // 3BA, the others B800 and 3DA. Without scaling, the cursor left by WDONE covers the last two
  // lines of the height, so 14 gives 12–13 and 16 gives 14–15.
  struct Case {
    const char* name;
    Adapter adapter;
    std::uint8_t egaControl, modelByte;
    std::uint8_t height;
    std::uint16_t statusPort, segment;
    std::uint8_t doneStart, doneEnd;  // the cursor as the CRTC shows it after WDONE
  } cases[] = {
      // A VGA places the 8-line shape 6–7 on its own underline, 13–14 of its 16-line cell.
      {"vga", Adapter::Vga, 0x60, 0xFC, 8, 0x3DA, 0xB800, 13, 14},
      {"vga, no scaling", Adapter::Vga, 0x61, 0xFC, 16, 0x3DA, 0xB800, 14, 15},
      {"cga", Adapter::Cga, 0x60, 0xFC, 8, 0x3DA, 0xB800, 6, 7},
      {"cga, model 9A", Adapter::Cga, 0x60, 0x9A, 14, 0x3DA, 0xB800, 12, 13},
      {"cga, model 2D", Adapter::Cga, 0x60, 0x2D, 14, 0x3DA, 0xB800, 12, 13},
      {"mda", Adapter::Mda, 0x60, 0xFC, 14, 0x3BA, 0xB000, 12, 13},
      {"ega mono, no scaling", Adapter::EgaMono, 0x61, 0xFC, 14, 0x3BA, 0xB000, 12, 13},
  };
  for (const Case& c : cases) {
    PcConfig config;
    config.adapter = c.adapter;
    powerOn(config);
    // These BIOS bytes are set after power-on, which would otherwise replace them, and before
    // WINIT, which works out the cursor height from them.
    pc().bios.egaControl = c.egaControl;
    pc().bios.modelByte = c.modelByte;
    int16 status = -9;
    WINIT(textWindows(), 25, 80, status);
    ASSERT_EQ(status, 0) << c.name;
    EXPECT_EQ(windowLibrary().cursorHeight, c.height) << c.name;
    EXPECT_EQ(windowLibrary().crtStatusPort, c.statusPort) << c.name;
    EXPECT_EQ(windowLibrary().videoSegment, c.segment) << c.name;
    WDONE(textWindows());
    EXPECT_FALSE(pc().cursorHidden) << c.name;
    EXPECT_EQ(pc().cursorStart, c.doneStart) << c.name;
    EXPECT_EQ(pc().cursorEnd, c.doneEnd) << c.name;
  }
}

TEST_F(WindowsTest, OpenStatusesWriteTheHandleFirst) {
  // The first two numbers are the virtual size, the next four the shown rectangle. Status 2 covers
  // a virtual or screen coordinate out of range and edges in the wrong order, such as left 40 with
  // right 39. Status 4 is kept for 181 × 181, where each dimension is valid but the block would be
  // too large. The 128 × 255 case shows that a large virtual screen may have a view of one cell.
  struct Case {
    int16 vr, vc, top, left, bottom, right;
    int16 status;
  } cases[] = {
      {3, 30, 10, 10, 12, 39, 0}, {1, 1, 5, 5, 5, 5, 0},       {128, 255, 1, 1, 1, 1, 0},
      {0, 30, 10, 10, 12, 39, 2}, {3, 256, 10, 10, 12, 39, 2}, {3, 30, 10, 40, 12, 39, 2},
      {3, 30, 12, 10, 10, 39, 2}, {3, 30, 0, 10, 12, 39, 2},   {3, 30, 10, 10, 12, 256, 2},
      {3, 30, 10, -1, 12, 39, 2}, {181, 181, 1, 1, 1, 1, 4},
  };
  for (const Case& c : cases) {
    const auto blocksBefore = pc().blocks.size();
    int16 handle = -1, status = -9;
    WOPEN(textWindows(), c.vr, c.vc, c.top, c.left, c.bottom, c.right, handle, status);
    const std::string args = std::to_string(c.vr) + "x" + std::to_string(c.vc) + " at " +
                             std::to_string(c.top) + "," + std::to_string(c.left) + "-" +
                             std::to_string(c.bottom) + "," + std::to_string(c.right);
    EXPECT_EQ(status, c.status) << args;
    EXPECT_EQ(handle, 1) << args;  // the lowest free handle, written before any check
    EXPECT_EQ(windowLibrary().open[1], c.status == 0 ? 1 : 0) << args;
    // A refused window must not enter the stacking order, even though its handle has been reported
    // to the caller.
    const std::vector<int> expectedStack =
        c.status == 0 ? std::vector<int>{0, 1} : std::vector<int>{0};
    EXPECT_EQ(stack(), expectedStack) << args;
    EXPECT_EQ(pc().blocks.size(), blocksBefore + (c.status == 0 ? 1 : 0)) << args;
    // After a success this frees the window, so that the next case gets handle 1 again. After a
    // refusal it is a call on a handle that is not open and must leave the block count as it was.
    WCLOSE(textWindows(), 1);
    EXPECT_EQ(pc().blocks.size(), blocksBefore) << args;
  }
}

TEST_F(WindowsTest, OneCellWindowAndItsDefaults) {
  const int16 h = open(5, 7, 5, 7);
  // The variables start with values other than the expected ones, so a getter that wrote nothing
  // would be noticed.
  int16 rows = 0, cols = 0, row = 0, col = 0, size = -1, flag = 1, fg = -1, bg = -1;
  WGETSIZE(textWindows(), h, rows, cols);
  WGETORIGIN(textWindows(), h, row, col);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 1);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 7);
  WGETCURSOR(textWindows(), h, size);
  EXPECT_EQ(size, 0);
  WGETSCROLL(textWindows(), h, flag);
  EXPECT_EQ(flag, 0);
  // A set flag reads as -1, not 1. The screen's own window starts with scrolling on, unlike a
  // window from WOPEN, which starts with it off.
  WGETSCROLL(textWindows(), 0, flag);
  EXPECT_EQ(flag, -1);
  WGETCOLOR(textWindows(), h, fg, bg);
  EXPECT_EQ(fg, 7);
  EXPECT_EQ(bg, 0);
}

TEST_F(WindowsTest, OpenFailsWithoutMemoryButCreateReleasesTheFarHeap) {
  // WOPEN takes its block from DOS memory only and reports 3 when there is none. WCREATE, called
  // below with the same arguments, first makes the far heap give memory back and so succeeds.
  pc().dosFreeParagraphs = 0;
  int16 vr = 3, vc = 30, top = 10, left = 10, bottom = 12, right = 39, handle = -1, status = -9;
  WOPEN(textWindows(), vr, vc, top, left, bottom, right, handle, status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(windowLibrary().open[1], 0);

  WCREATE(textWindows(), vr, vc, top, left, bottom, right, handle, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(handle, 1);

  // Both sources are emptied, so WCREATE now fails as WOPEN did. Handle 1 is in use since the
  // previous call, so the handle reported with the failure is 2.
  pc().dosFreeParagraphs = 0;
  pc().farHeapParagraphs = 0;
  WCREATE(textWindows(), vr, vc, top, left, bottom, right, handle, status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(handle, 2);

  vr = vc = 181;  // the size check comes first: no handle is looked for
  handle = -1;
  WCREATE(textWindows(), vr, vc, top, left, bottom, right, handle, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(handle, -1);
}

TEST_F(WindowsTest, FifteenWindowsThenNoSlotAndTheLowestHandleIsReused) {
  // Sixteen handles exist and the screen's own window holds 0, which leaves 1 to 15.
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(open(2, 2, 3, 3), i);
  int16 handle = 99, status = -9;
  WOPEN(textWindows(), 2, 2, 2, 2, 3, 3, handle, status);
  EXPECT_EQ(status, 1);
  // With no free slot there is no handle to report, so the caller's variable keeps its value. This
  // differs from the other failures of WOPEN, which write the handle first.
  EXPECT_EQ(handle, 99);

  // Closed in the order 7, 3 but handed out again as 3, 7: the lowest free handle wins, not the
  // one closed last.
  WCLOSE(textWindows(), 7);
  WCLOSE(textWindows(), 3);
  EXPECT_EQ(open(2, 2, 3, 3), 3);
  EXPECT_EQ(open(2, 2, 3, 3), 7);
  // A reused handle goes to the top of the stack and does not return to its former place, so the
  // stacking order cannot be inferred from the handle numbers.
  EXPECT_EQ(stack(), (std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 3, 7}));
}

TEST_F(WindowsTest, CloseAndTopKeepTheOrderOfTheOthers) {
  for (int i = 0; i < 4; ++i) open(2, 2, 3, 3);
  WCLOSE(textWindows(), 2);
  EXPECT_EQ(stack(), (std::vector<int>{0, 1, 3, 4}));
  WTOP(textWindows(), 1);
  EXPECT_EQ(stack(), (std::vector<int>{0, 3, 4, 1}));
  // Raising the window that is already on top must leave the list unchanged, neither dropping nor
  // doubling its entry.
  WTOP(textWindows(), 1);
  EXPECT_EQ(stack(), (std::vector<int>{0, 3, 4, 1}));
  // None of these calls may change the order: the screen's own window can be neither raised nor
  // closed, 2 is no longer open, and 16 and -1 lie outside the table.
  WTOP(textWindows(), 0);
  WCLOSE(textWindows(), 0);
  WTOP(textWindows(), 2);
  WCLOSE(textWindows(), 2);
  WCLOSE(textWindows(), 16);
  WTOP(textWindows(), -1);
  EXPECT_EQ(stack(), (std::vector<int>{0, 3, 4, 1}));
  int16 top = -1;
  WGETTOP(textWindows(), top);
  EXPECT_EQ(top, 1);
  WHIDE(textWindows(), 1, 1);
  WGETTOP(textWindows(), top);
  EXPECT_EQ(top, 1);  // hidden or not
  for (const int h : {1, 3, 4}) WCLOSE(textWindows(), static_cast<int16>(h));
  WGETTOP(textWindows(), top);
  // With every opened window gone, the screen's own window is what remains on top.
  EXPECT_EQ(top, 0);
}

TEST_F(WindowsTest, HideAndShow) {
  const int16 h = open(5, 5, 6, 6);
  int16 flag = 7;
  WHIDE(textWindows(), h, 0x100);  // either byte counts
  WGETHIDE(textWindows(), h, flag);
  EXPECT_EQ(flag, -1);
  WHIDE(textWindows(), h, 0);
  WGETHIDE(textWindows(), h, flag);
  EXPECT_EQ(flag, 0);
  // The screen's own window can be hidden like the others, although it cannot be closed or raised.
  WHIDE(textWindows(), 0, 1);
  WGETHIDE(textWindows(), 0, flag);
  EXPECT_EQ(flag, -1);
}

// A host that tells the screen in words finds the windows the display shows, frames included,
// bottom to top: not a hidden one, none after WDONE.
TEST_F(WindowsTest, TheDisplayedWindowsArePublishedOnThePc) {
  // Rectangles are published with rows and columns counted from 0 and with one cell added on each
  // side for the frame. Rows 5–8 and columns 5–20 become rows 4–9 and columns 4–21 with the frame,
  // which is 3–8 and 3–20 from 0. WBORDER is not called here, yet that margin is expected.
  const int16 low = open(5, 5, 8, 20);
  const int16 high = open(10, 30, 12, 50);
  const int16 hidden = open(1, 1, 2, 2);
  WHIDE(textWindows(), hidden, 1);
  WUPDATE(textWindows());
  const std::vector<ShownTextWindow>& shown = pc().shownWindows;
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], (ShownTextWindow{0, 0, 24, 79}));  // the screen's own window
  EXPECT_EQ(shown[1], (ShownTextWindow{3, 3, 8, 20}));   // rows 5-8 and columns 5-20 counted from 1
  EXPECT_EQ(shown[2], (ShownTextWindow{8, 28, 12, 50}));
  // Raising the low window leaves it above the high one, but hiding the high one removes it from
  // the list altogether. The list changes with WUPDATE, so both calls are made before it.
  WTOP(textWindows(), low);
  WHIDE(textWindows(), high, 1);
  WUPDATE(textWindows());
  EXPECT_EQ(pc().shownWindows, (std::vector<ShownTextWindow>{{0, 0, 24, 79}, {3, 3, 8, 20}}));
  WDONE(textWindows());
  EXPECT_TRUE(pc().shownWindows.empty());
}

TEST_F(WindowsTest, DoneFreesEveryBlockInAnyOrder) {
  // A closed window in the middle and two raised ones make the stacking order differ from both the
  // handle order and the order of opening. WDONE has to find each block whatever that order is.
  for (int i = 0; i < 6; ++i) open(2, 2, 3, 3);
  WCLOSE(textWindows(), 2);
  WTOP(textWindows(), 1);
  WTOP(textWindows(), 4);
  WDONE(textWindows());
  EXPECT_TRUE(pc().blocks.empty());
  // The free paragraphs must equal those at power-on, which also catches a block that was dropped
  // from the list without its memory being returned.
  EXPECT_EQ(pc().dosFreeParagraphs, PcConfig{}.memoryParagraphs);
  EXPECT_EQ(openHandles(windowLibrary()), 0);
  EXPECT_TRUE(stack().empty());
  // Index 15 is the place the sixteenth window would take. It must hold the end marker as well, so
  // that a later start does not find old handles behind the first marker.
  EXPECT_EQ(windowLibrary().stacking[15], kEndOfStack);

  int16 status = -9;  // and the library starts again as new
  WINIT(textWindows(), 25, 80, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(open(2, 2, 3, 3), 1);
}

TEST_F(WindowsTest, ASecondInitGivesBackTheFirstOnesBlocks) {
  open(2, 2, 3, 3);
  int16 status = -9;
  // 200 × 200 cells need 80000 bytes, more than a block may have, so this start fails. The three
  // blocks of the earlier start, two for the screen and one for the window, must be gone all the
  // same.
  WINIT(textWindows(), 200, 200, status);
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(pc().blocks.empty());
  EXPECT_EQ(openHandles(windowLibrary()), 0);
  WINIT(textWindows(), 25, 80, status);
  EXPECT_EQ(status, 0);
  // Two blocks and not five: nothing of the first start is counted again.
  EXPECT_EQ(pc().blocks.size(), 2u);
}

TEST_F(WindowStartTest, NothingOpensBeforeInit) {
  // Before a start there are no slots to give out, so WOPEN reports status 1 and leaves the handle
  // alone, as it does when the table is full. WUPDATE then shows no frame, and WDONE must not
  // leave the cursor hidden.
  int16 handle = 42, status = -9;
  WOPEN(textWindows(), 3, 3, 1, 1, 3, 3, handle, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(handle, 42);
  WUPDATE(textWindows());
  EXPECT_EQ(host.frames, 0);
  WDONE(textWindows());
  EXPECT_FALSE(pc().cursorHidden);
}

// --- Composition ---

enum Part { kBackground, kInside, kFrame, kTitle, kShadow };

// The date window of the help screen: rows 10–12, columns 10–39, frame, title and shadow.
class CompositionTest : public WindowsTest {
 protected:
  // The colour is set before printing because a cell keeps the attribute it was written with. The
  // 90 characters fill the 3 × 30 window exactly. The settings give 0x1E for the text, 0x1F for
  // the frame, 0x70 for the title and 0x08 for the shadow, so each layer can be recognised by its
  // attribute.
  void SetUp() override {
    WindowsTest::SetUp();
    h = open(10, 10, 12, 39);
    WCOLOR(textWindows(), h, 14, 1);
    WBORDER(textWindows(), h, 1, 15, 1);
    WTITLE(textWindows(), h, "Tarih", 0, 7);
    WSHADOW(textWindows(), h, "\xB1", 8, 0);
    WPRINT(textWindows(), h, std::string(90, 'x'));
  }
  int16 h = 0;
};

// The order of the tests matters: the title lies on the top frame row and must be tried before the
// frame. The frame runs one cell outside the window, rows 9–13 and columns 9–40. The title starts
// at column 11, so five letters take 11–15. The shadow is column 41 from row 10 and row 14 from
// column 10, one cell right of and below the frame; (9, 41) and (14, 9) stay background.
Part expectedPart(int row, int col, int titleLength) {
  const bool frameRow = row == 9 || row == 13, frameCol = col == 9 || col == 40;
  if (row == 9 && col >= 11 && col < 11 + titleLength) return kTitle;
  if ((frameRow && col >= 9 && col <= 40) || (frameCol && row >= 9 && row <= 13)) return kFrame;
  if (row >= 10 && row <= 12 && col >= 10 && col <= 39) return kInside;
  if ((col == 41 && row >= 10 && row <= 13) || (row == 14 && col >= 10 && col <= 41)) {
    return kShadow;
  }
  return kBackground;
}

TEST_F(CompositionTest, FrameTitleAndShadowPlacement) {
  WUPDATE(textWindows());
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const std::uint8_t ch = screenChar(pc(), row, col), attr = screenAttr(pc(), row, col);
      switch (expectedPart(row, col, 5)) {
        case kBackground:
          EXPECT_EQ(ch, ' ') << row << "," << col;
          EXPECT_EQ(attr, 0x07) << row << "," << col;
          break;
        case kInside:
          EXPECT_EQ(ch, 'x') << row << "," << col;
          EXPECT_EQ(attr, 0x1E) << row << "," << col;
          break;
        // Only the attribute is compared here, since the character depends on the side or corner.
        // The characters are sampled after the loop.
        case kFrame: EXPECT_EQ(attr, 0x1F) << row << "," << col; break;
        case kTitle:
          EXPECT_EQ(ch, std::string("Tarih")[col - 11]) << row << "," << col;
          EXPECT_EQ(attr, 0x70) << row << "," << col;
          break;
        case kShadow:
          EXPECT_EQ(ch, 0xB1) << row << "," << col;
          EXPECT_EQ(attr, 0x08) << row << "," << col;
          break;
      }
    }
  }
  // The line characters of border type 1 in the PC character set: four corners, 0xC4 for the
  // horizontal sides and 0xB3 for the vertical ones.
  EXPECT_EQ(screenChar(pc(), 9, 9), 0xDA);
  EXPECT_EQ(screenChar(pc(), 9, 10), 0xC4);
  EXPECT_EQ(screenChar(pc(), 9, 40), 0xBF);
  EXPECT_EQ(screenChar(pc(), 11, 9), 0xB3);
  EXPECT_EQ(screenChar(pc(), 11, 40), 0xB3);
  EXPECT_EQ(screenChar(pc(), 13, 9), 0xC0);
  EXPECT_EQ(screenChar(pc(), 13, 25), 0xC4);
  EXPECT_EQ(screenChar(pc(), 13, 40), 0xD9);
}

TEST_F(CompositionTest, AttributeShadowLetsTheTextBelowShowThrough) {
  // Row 14 of the screen's own window is filled because the lower shadow falls there, from column
  // 10 to 41. The character 0xFF makes the shadow recolour what lies below it and leave the
  // characters as they are.
  WLOCATE(textWindows(), 0, 14, 1);
  WPRINT(textWindows(), 0, std::string(80, '#'));
  WSHADOW(textWindows(), h, "\xFF", 0, 3);
  WUPDATE(textWindows());
  for (int col = 10; col <= 41; ++col) {
    EXPECT_EQ(screenChar(pc(), 14, col), '#') << col;
    EXPECT_EQ(screenAttr(pc(), 14, col), 0x30) << col;
  }
  EXPECT_EQ(screenChar(pc(), 11, 41), ' ');
  EXPECT_EQ(screenAttr(pc(), 11, 41), 0x30);
  // Column 42 is the first cell past the shadow and must keep its own colours.
  EXPECT_EQ(screenAttr(pc(), 14, 42), 0x07);
}

TEST_F(CompositionTest, FrameAndTitleNeedRoom) {
  // What is drawn depends on the room around the window. The frame needs a cell on each side:
  // columns 2–80 would put its right side at 81. The shadow needs one more: columns 2–79 put the
  // frame at 80 and the shadow at 81, so it is dropped, while 2–78 leaves room for both. Likewise
  // 23 rows from row 2 put the frame at 25 and the shadow at 26. The title needs only the row
  // above the window.
  struct Case {
    const char* name;
    int16 top, left, bottom, right;
    bool frame, title, shadow;
  } cases[] = {
      {"origin column 0: title only", 10, 1, 12, 30, false, true, false},
      {"origin row 0: nothing", 1, 10, 3, 39, false, false, false},
      {"79 columns wide: no frame", 10, 2, 12, 80, false, true, false},
      {"78 columns wide: frame, no shadow", 10, 2, 12, 79, true, true, false},
      {"77 columns wide: frame and shadow", 10, 2, 12, 78, true, true, true},
      {"23 rows: no shadow", 2, 10, 24, 20, true, true, false},
  };
  for (const Case& c : cases) {
    WCLOSE(textWindows(), h);
    h = open(c.top, c.left, c.bottom, c.right);
    WBORDER(textWindows(), h, 2, 15, 1);
    WTITLE(textWindows(), h, "AB", 14, 4);
    WSHADOW(textWindows(), h, "\xB2", 8, 0);
    WUPDATE(textWindows());
    // The frame's rows and columns, one outside the window. The conditions below leave out
    // positions off the screen, where screenChar would read a wrong cell or go outside the array.
    const int top = c.top - 1, left = c.left - 1, bottom = c.bottom + 1, right = c.right + 1;
    if (top >= 1 && left >= 1) {
      // Both directions are tested: the double-line corner must be there when a frame is expected
      // and absent when it is not. The other checks in this loop work the same way.
      EXPECT_EQ(screenChar(pc(), top, left) == 0xC9, c.frame) << c.name;
    }
    if (bottom <= 25 && right <= 80) {
      EXPECT_EQ(screenChar(pc(), bottom, right) == 0xBC, c.frame) << c.name;
    }
    if (top >= 1) {
      EXPECT_EQ(
          screenChar(pc(), top, c.left + 1) == 'A' && screenAttr(pc(), top, c.left + 1) == 0x4E,
          c.title)
          << c.name;
    }
    if (c.right + 2 <= 80) {
      EXPECT_EQ(screenChar(pc(), c.top, c.right + 2) == 0xB2, c.shadow) << c.name;
    }
    // The lower shadow starts in the window's first column, two rows below its last: one row for
    // the frame, one for the shadow.
    if (c.bottom + 2 <= 25) {
      EXPECT_EQ(screenChar(pc(), c.bottom + 2, c.left) == 0xB2, c.shadow) << c.name;
    }
  }
}

TEST_F(CompositionTest, TitleIsCutToTheWidthLessTwo) {
  // A title may take the width less two cells: 2 columns leave nothing, 3 leave "A", 5 leave
  // "ABC". With 10 columns 8 cells are free and the seven letters fit whole.
  struct Case {
    int16 cols;
    std::string shown;
  } cases[] = {{2, ""}, {3, "A"}, {5, "ABC"}, {10, "ABCDEFG"}};
  for (const Case& c : cases) {
    WCLOSE(textWindows(), 0);
    WCLOSE(textWindows(), h);
    WLOCATE(textWindows(), 0, 1, 1);
    // The 160 dots fill the first two rows, so any cell of row 1 that is not a dot belongs to the
    // title. Border type 0 below keeps a frame line from covering the dots.
    WPRINT(textWindows(), 0, std::string(160, '.'));
    h = open(2, 2, 2, static_cast<int16>(1 + c.cols));
    WBORDER(textWindows(), h, 0, 0, 0);
    WTITLE(textWindows(), h, "ABCDEFG", 14, 4);
    WUPDATE(textWindows());
    std::string row;
    // The window starts at column 2 and its title one further, at column 3. Seven columns are read
    // because the title has seven letters.
    for (int col = 3; col < 3 + 7; ++col) {
      if (screenChar(pc(), 1, col) != '.') row += static_cast<char>(screenChar(pc(), 1, col));
    }
    EXPECT_EQ(row, c.shown) << c.cols << " columns";
  }
}

TEST_F(WindowsTest, LaterWindowsCoverEarlierFrames) {
  // The low window's bottom frame is in row 11, columns 4 to 21, and the high window covers rows
  // 8–12 from column 10. Cell (11, 20) therefore belongs to both and shows which is above, while
  // (4, 4) is the low window's corner, which the high one does not reach.
  const int16 low = open(5, 5, 10, 20), high = open(8, 10, 12, 30);
  WBORDER(textWindows(), low, 1, 7, 0);
  WCOLOR(textWindows(), high, 0, 7);
  WCLS(textWindows(), high);
  WUPDATE(textWindows());
  EXPECT_EQ(screenChar(pc(), 11, 20), ' ');  // the low window's bottom frame, under the high window
  EXPECT_EQ(screenAttr(pc(), 11, 20), 0x70);
  WTOP(textWindows(), low);
  WUPDATE(textWindows());
  EXPECT_EQ(screenChar(pc(), 11, 20), 0xC4);
  EXPECT_EQ(screenChar(pc(), 4, 4), 0xDA);
  WHIDE(textWindows(), low, 1);
  WUPDATE(textWindows());
  EXPECT_EQ(screenAttr(pc(), 11, 20), 0x70);
  EXPECT_EQ(screenChar(pc(), 4, 4), ' ');
}

TEST_F(WindowsTest, EverythingIsClippedToTheScreen) {
  // Wider than the screen (no room for a frame), a frame and shadow beyond the right and
  // bottom edges, and a visible part larger than the virtual screen.
  int16 wide = 0, framed = 0, small = 0, status = -9;
  // This window shows columns 70 to 200 of a virtual screen of only 100 columns. At 131 columns it
  // is too wide for a frame but still gets its title, which starts at column 71 and is cut at 80.
  WOPEN(textWindows(), 30, 100, 20, 70, 40, 200, wide, status);
  ASSERT_EQ(status, 0);
  WBORDER(textWindows(), wide, 1, 7, 0);
  WTITLE(textWindows(), wide, std::string(70, 'T'), 7, 0);
  WCOLOR(textWindows(), wide, 1, 2);
  WCLS(textWindows(), wide);
  // Only 20 columns wide, so it gets its frame although the right side would be at column 90. The
  // room for a frame is judged by the size, and what falls beyond the screen is clipped.
  WOPEN(textWindows(), 5, 20, 22, 70, 26, 89, framed, status);
  ASSERT_EQ(status, 0);
  WBORDER(textWindows(), framed, 1, 7, 0);
  WSHADOW(textWindows(), framed, "S", 7, 0);
  WTITLE(textWindows(), framed, "F", 7, 0);
  WOPEN(textWindows(), 2, 3, 2, 2, 12, 40, small, status);
  ASSERT_EQ(status, 0);
  // The six letters fill the 2 × 3 virtual screen. Scrolling is off by default, so the wrap after
  // the last cell does not move "abc" out.
  WPRINT(textWindows(), small, "abcdef");
  WUPDATE(textWindows());
  EXPECT_EQ(screenChar(pc(), 19, 69), ' ');
  EXPECT_EQ(screenChar(pc(), 19, 71), 'T');
  EXPECT_EQ(screenChar(pc(), 19, 80), 'T');
  EXPECT_EQ(screenAttr(pc(), 20, 75), 0x21);
  EXPECT_EQ(screenChar(pc(), 21, 69), 0xDA);
  EXPECT_EQ(screenChar(pc(), 21, 70), 0xC4);
  EXPECT_EQ(screenChar(pc(), 21, 71), 'F');
  EXPECT_EQ(screenChar(pc(), 25, 69), 0xB3);
  EXPECT_EQ(screenAttr(pc(), 25, 80), 0x07);
  EXPECT_EQ(screenChar(pc(), 2, 2), 'a');
  EXPECT_EQ(screenChar(pc(), 3, 4), 'f');
  EXPECT_EQ(screenChar(pc(), 2, 5), ' ');  // beyond the virtual screen: the screen shows through
  EXPECT_EQ(screenChar(pc(), 4, 2), ' ');
}

TEST_F(WindowsTest, MonochromeTranslation) {
  // Blinking and brightness survive: 0x9E becomes 0x8F and 0x1E becomes 0x0F. Equal colours, as in
  // 0x11 and 0x66, become 0x00 and stay invisible. The rest turn into 0x07 or reversed 0x70, and
  // the colour numbers alone do not decide which: 4 on 3 (0x34) is reversed, while 3 on 4 (0x43)
  // is not.
  struct Case {
    std::uint8_t attribute, mono;
  } cases[] = {
      {0x1E, 0x0F}, {0x70, 0x70}, {0x00, 0x00}, {0x47, 0x07}, {0x61, 0x70},
      {0x25, 0x07}, {0x34, 0x70}, {0x52, 0x70}, {0x43, 0x07}, {0x11, 0x00},
      {0x9E, 0x8F}, {0xF0, 0xF0}, {0x19, 0x0F}, {0x66, 0x00}, {0x07, 0x07},
  };
  WMONO(textWindows(), 1);
  for (const Case& c : cases) {
    // Splits the attribute into the arguments WCOLOR expects, with blinking as bit 4 of the
    // foreground: 0x9E becomes foreground 0x1E and background 1.
    WCOLOR(textWindows(), 0,
           static_cast<int16>((c.attribute & 0x0F) | ((c.attribute & 0x80) ? 0x10 : 0)),
           static_cast<int16>((c.attribute >> 4) & 7));
    WLOCATE(textWindows(), 0, 1, 1);
    WPRINT(textWindows(), 0, "x");
    WUPDATE(textWindows());
    EXPECT_EQ(screenAttr(pc(), 1, 1), c.mono) << std::hex << int{c.attribute};
  }
  // Frames are translated while composing: switching back shows their colours again.
  const int16 h = open(5, 5, 6, 6);
  WBORDER(textWindows(), h, 1, 14, 1);
  WUPDATE(textWindows());
  EXPECT_EQ(screenAttr(pc(), 4, 4), 0x0F);
  WMONO(textWindows(), 0);
  WUPDATE(textWindows());
  EXPECT_EQ(screenAttr(pc(), 4, 4), 0x1E);
}

TEST_F(WindowsTest, CursorOfTheTopmostShownWindow) {
  // The top window shows rows 5–8 and columns 10–20. Its cursor at row 2, column 4 is at screen
  // row 6, column 13, which the BIOS counts as 5 and 12. When that cursor has size 0 or lies
  // outside the view, the hardware cursor is hidden and the lower window's is not used instead;
  // only hiding the top window passes the cursor down.
  struct Case {
    const char* name;
    int16 size;
    int16 cursorRow, cursorCol;  // in the virtual screen, 1-based
    bool hideTop;
    bool visible;
    int row, col;  // 0-based on the screen
  } cases[] = {
      {"top window", 3, 2, 4, false, true, 5, 12},
      {"cursor size 0", 0, 2, 4, false, false, 0, 0},
      {"cursor right of the view", 3, 2, 12, false, false, 0, 0},
      {"cursor below the view", 3, 5, 2, false, false, 0, 0},
      {"top window hidden: the lower one's", 3, 2, 4, true, true, 19, 1},
  };
  // The egaControl bit keeps the BIOS from scaling: the shape is the library's own.
  pc().bios.egaControl |= 1;
  int16 status = -9;
  // The library is started a second time because the cursor height is determined in WINIT. With
  // the bit set it is 16 lines instead of 8.
  WINIT(textWindows(), 25, 80, status);
  const int16 low = open(20, 1, 21, 10);
  WCURSOR(textWindows(), low, 2);
  WLOCATE(textWindows(), low, 1, 2);
  const int16 top = open(5, 10, 8, 20);  // 4 × 11 shown of a 6 × 30 screen
  for (const Case& c : cases) {
    // Closing first makes handle 2 the lowest free one, so each new window gets the same handle
    // and top still names it after the loop.
    WCLOSE(textWindows(), top);
    int16 handle = 0;
    WOPEN(textWindows(), 6, 30, 5, 10, 8, 20, handle, status);
    WCURSOR(textWindows(), handle, c.size);
    WLOCATE(textWindows(), handle, c.cursorRow, c.cursorCol);
    WHIDE(textWindows(), handle, c.hideTop ? 1 : 0);
    WUPDATE(textWindows());
    EXPECT_EQ(!pc().cursorHidden, c.visible) << c.name;
    if (!c.visible) continue;
    EXPECT_EQ(pc().bios.cursorRow, c.row) << c.name;
    EXPECT_EQ(pc().bios.cursorCol, c.col) << c.name;
    const int size = c.hideTop ? 2 : c.size;
    EXPECT_EQ(pc().cursorStart, 16 - size) << c.name;
    EXPECT_EQ(pc().cursorEnd, 15) << c.name;
  }
  // The view decides what is in sight: moved right, the cursor of column 12 shows.
  WHIDE(textWindows(), top, 0);
  WLOCATE(textWindows(), top, 2, 12);
  WVIEW(textWindows(), top, 1, 3);
  WUPDATE(textWindows());
  EXPECT_FALSE(pc().cursorHidden);
  // With the view starting at column 3, column 12 is the tenth one shown. The window's first
  // column is 9 counted from 0, so the cursor is at 9 + 12 - 3 = 18.
  EXPECT_EQ(pc().bios.cursorCol, 9 + 12 - 3);
  // A cursor larger than the cell is a full block.
  WCURSOR(textWindows(), top, 40);
  WUPDATE(textWindows());
  EXPECT_EQ(pc().cursorStart, 0);
  EXPECT_EQ(pc().cursorEnd, 15);
}

TEST_F(WindowsTest, SnowCopyWaitsForEachRetrace) {
  WPRINT(textWindows(), 0, "snow");
  const std::uint64_t before = host.clock;
  WUPDATE(textWindows());
  const std::uint64_t immediate = host.clock - before;
  // Without the snow setting the copy takes no time of its own, so the update ends within one
  // refresh.
  EXPECT_LE(immediate, kRefreshMicros);

  WSNOW(textWindows(), 0x0100);  // either byte counts
  WPRINT(textWindows(), 0, " again");
  const std::uint64_t start = host.clock;
  const int frames = host.frames;
  WUPDATE(textWindows());
  const std::uint64_t snowMicros = host.clock - start;
  // One cell per scan line: 2,000 lines of 1/31,469 s, plus the wait for the next refresh.
  EXPECT_GE(snowMicros, 62000u);
  EXPECT_LE(snowMicros, 64000u + kRefreshMicros + 2000u);
  // However long the copy takes, the display is presented once, not once for each cell or line.
  EXPECT_EQ(host.frames, frames + 1);
  EXPECT_EQ(screenChar(pc(), 1, 5), ' ');
  EXPECT_EQ(screenChar(pc(), 1, 6), 'a');
  WSNOW(textWindows(), 0);
  EXPECT_EQ(windowLibrary().snow, 0);
}

TEST_F(WindowsTest, SnowCopyEndsEvenWhenThePortNeverChanges) {
  windowLibrary().crtStatusPort = 0x3BA;  // not this adapter's port: reads as FFh forever
  WSNOW(textWindows(), 1);
  WPRINT(textWindows(), 0, "ok");
  WUPDATE(textWindows());
  // The second letter is on the screen, so the copy gave up waiting for a retrace that cannot come
  // and still wrote the cells.
  EXPECT_EQ(screenChar(pc(), 1, 2), 'k');
}

TEST_F(WindowStartTest, ScreensLargerThanTextMemoryCopyWhatFits) {
  int16 status = -9;
  // 255 × 255 cells need 130050 bytes, more than one block may have. The next size, 50 × 255,
  // needs 25500 bytes and is accepted, although its 12750 cells are far more than the 2000 of the
  // screen.
  WINIT(textWindows(), 255, 255, status);
  EXPECT_EQ(status, 3);
  WINIT(textWindows(), 50, 255,
        status);  // more cells than text memory holds: the copy stops at its end
  ASSERT_EQ(status, 0);
  WLOCATE(textWindows(), 0, 1, 1);
  WPRINT(textWindows(), 0, std::string(255 * 50, 'z'));
  WUPDATE(textWindows());
  EXPECT_EQ(screenChar(pc(), 25, 80), 'z');
}

// --- Animations ---

// Records the animated window's size and place at every display update.
class AnimationHost : public RecordingHost {
 public:
  // Size and place as the caller of WOPEN would give them, with row and column counted from 1. The
  // comparison lets whole sequences be checked with EXPECT_EQ.
  struct Frame {
    int rows, cols, row, col;
    bool open;
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  int16 watched = 1;
  // present reads through this pointer without a check, so it must be set before the first display
  // update.
  const WindowLibrary* library = nullptr;  // the library of the PC it shows
  std::vector<Frame> shown;
  // The base class is called first so that its own recording, such as the frame count, goes on.
  // The data come from the window table and not from the screen, so a window that has just been
  // closed is still recorded, with open false.
  void present(const Pc& pc) override {
    RecordingHost::present(pc);
    const WindowRecord& w = library->windows[watched];
    shown.push_back({w.visibleRows, w.visibleCols, w.originRow + 1, w.originCol + 1,
                     library->open[watched] == 1});
  }
};

std::ostream& operator<<(std::ostream& out, const AnimationHost::Frame& f) {
  return out << f.rows << "x" << f.cols << " at " << f.row << "," << f.col
             << (f.open ? "" : " closed");
}

class AnimationTest : public MachineTest<AnimationHost> {
 protected:
  void SetUp() override {
    // Set before WINIT, so that it is in place for any update from there on.
    host.library = &windowLibrary();
    int16 status = -9;
    WINIT(textWindows(), 25, 80, status);
    ASSERT_EQ(status, 0);
  }
  int16 open(int16 top, int16 left, int16 bottom, int16 right) {
    int16 handle = 0, status = -9;
    WOPEN(textWindows(), static_cast<int16>(bottom - top + 1), static_cast<int16>(right - left + 1),
          top, left, bottom, right, handle, status);
    EXPECT_EQ(status, 0);
    // The host follows the window opened last. A test with a second window has to set the handle
    // back itself.
    host.watched = handle;
    return handle;
  }
};

TEST_F(AnimationTest, TitleWindowExplodesInTwentyFramesAndTheFullOne) {
  const int16 h = open(2, 2, 24, 79);
  WBORDER(textWindows(), h, 1, 7, 0);
  WEXPLODE(textWindows(), h);
  ASSERT_EQ(host.shown.size(), 21u);
  for (int k = 0; k < 20; ++k) {
    // The animation starts with one cell at the origin plus half the size: 2 + 23 / 2 = 13 and 2 +
    // 78 / 2 = 41. Each step adds one row and two columns on every side. The 23 rows are reached
    // at k = 11 and then stay, while the width goes on to 77 at k = 19. The full 78 columns make
    // the 21st frame.
    const AnimationHost::Frame expected{std::min(1 + 2 * k, 23), 1 + 4 * k, std::max(13 - k, 2),
                                        41 - 2 * k, true};
    EXPECT_EQ(host.shown[k], expected) << "frame " << k;
  }
  EXPECT_EQ(host.shown[20], (AnimationHost::Frame{23, 78, 2, 2, true}));
  EXPECT_EQ(screenChar(pc(), 1, 1), 0xDA);
  EXPECT_EQ(screenChar(pc(), 25, 80), 0xD9);
}

TEST_F(AnimationTest, TitleWindowCollapsesInTwentyFramesThenCloses) {
  const int16 h = open(2, 2, 24, 79);
  WBORDER(textWindows(), h, 1, 7, 0);
  WCOLOR(textWindows(), h, 0, 7);
  WCLS(textWindows(), h);
  WCOLLAPS(textWindows(), h);
  ASSERT_EQ(host.shown.size(), 21u);
  for (int k = 0; k < 20; ++k) {
    // The reverse path, from the full size: each step takes two rows and four columns. The height
    // stops at 1 from k = 11, in row 13, and the last frame at k = 19 is 2 columns wide at column
    // 40.
    const AnimationHost::Frame expected{std::max(23 - 2 * k, 1), 78 - 4 * k, std::min(2 + k, 13),
                                        2 + 2 * k, true};
    EXPECT_EQ(host.shown[k], expected) << "frame " << k;
  }
  // The 21st update comes after the window has been closed and clears its last remains from the
  // screen.
  EXPECT_FALSE(host.shown[20].open);
  EXPECT_EQ(windowLibrary().open[h], 0);
  // The window was cleared with 0x70, so any cell of it left behind would differ from the blank
  // screen's 0x07.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(screenAttr(pc(), row, col), 0x07) << row << "," << col;
  }
}

TEST_F(AnimationTest, SmallWindows) {
  // Sizes that do not divide evenly by the steps. One row of 10 columns grows 1, 5, 9 and then to
  // 10, and shrinks 10, 6, 2, ending there because another step would leave no width. A 1 × 1
  // window still shows its first and its full frame when exploding, though they are equal.
  struct Case {
    const char* name;
    int16 top, left, bottom, right;
    std::vector<AnimationHost::Frame> explode, collapse;
  } cases[] = {
      {"1 x 1", 5, 5, 5, 5, {{1, 1, 5, 5, true}, {1, 1, 5, 5, true}}, {{1, 1, 5, 5, true}}},
      {"1 row",
       5,
       5,
       5,
       14,
       {{1, 1, 5, 10, true}, {1, 5, 5, 8, true}, {1, 9, 5, 6, true}, {1, 10, 5, 5, true}},
       {{1, 10, 5, 5, true}, {1, 6, 5, 7, true}, {1, 2, 5, 9, true}}},
      {"2 columns",
       5,
       5,
       8,
       6,
       {{1, 1, 7, 6, true}, {3, 2, 6, 5, true}, {4, 2, 5, 5, true}},
       {{4, 2, 5, 5, true}, {2, 1, 6, 6, true}}},
  };
  for (const Case& c : cases) {
    const int16 h = open(c.top, c.left, c.bottom, c.right);
    host.shown.clear();
    WEXPLODE(textWindows(), h);
    EXPECT_EQ(host.shown, c.explode) << c.name;
    host.shown.clear();
    WCOLLAPS(textWindows(), h);
    // The extra record is the update after closing. It is checked through the open flag below and
    // removed before the comparison. The ASSERT also keeps pop_back from being called on an empty
    // list.
    ASSERT_EQ(host.shown.size(), c.collapse.size() + 1) << c.name;
    host.shown.pop_back();
    EXPECT_EQ(host.shown, c.collapse) << c.name;
    EXPECT_EQ(windowLibrary().open[h], 0) << c.name;
  }
}

TEST_F(AnimationTest, AHandleThatIsNotOpenGivesTwoUpdatesAndClosesNothing) {
  const int16 other = open(5, 5, 10, 10);
  // Both animations share one signature, so one loop covers them. Handle 9 was never opened; the
  // updates at the start and end still take place, and the window that is open must not be closed
  // by mistake.
  for (void (*animate)(const TextWindows&, int16) : {WEXPLODE, WCOLLAPS}) {
    const int frames = host.frames;
    animate(textWindows(), 9);
    EXPECT_EQ(host.frames, frames + 2);
    EXPECT_EQ(windowLibrary().open[other], 1);
  }
}

}  // namespace
