#include "platform/platform.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp857.h"
#include "platform/fonts.h"
#include "platform/null_host.h"
#include "platform/render.h"
#include "recording_host.h"
#include "run_binary.h"

namespace {

// A PC of the test's own on a recording host.
class PlatformTest : public ::testing::Test {
 protected:
  // A fresh PC on config, in place of the one the test had.
  void powerOn(const PcConfig& config) { ownPc = std::make_unique<Pc>(config, host); }
  Pc& pc() { return *ownPc; }
  RecordingHost host;
  std::unique_ptr<Pc> ownPc = std::make_unique<Pc>(PcConfig{}, host);
};

// PCs are values: two in one process, each on a host of its own, never touch each other, and a
// fresh one is powered on with its configuration, whatever the other went through.
TEST(PcValue, TwoPcsInOneProcessNeverMeet) {
  RecordingHost shown;
  NullHost silent;
  PcConfig cga;
  cga.adapter = Adapter::Cga;
  Pc first{PcConfig{}, shown};
  biosSetMode(first, 0x12);
  biosSetBorder(first, 4);
  biosTeletype(first, 'A', 15);
  Pc second{cga, silent};
  biosSetCursorPosition(second, 3, 7);
  consoleWrite(second, "B");
  EXPECT_EQ(first.bios.videoMode, 0x12);
  EXPECT_EQ(first.border, 4);
  EXPECT_TRUE(std::any_of(first.frameBuffer.begin(), first.frameBuffer.end(),
                          [](std::uint8_t p) { return p != 0; }));
  EXPECT_EQ(second.bios.videoMode, 3);
  EXPECT_EQ(second.bios.charHeight, 8);
  EXPECT_EQ(second.border, 0);
  EXPECT_TRUE(std::all_of(second.frameBuffer.begin(), second.frameBuffer.end(),
                          [](std::uint8_t p) { return p == 0; }));
  EXPECT_EQ(second.textMemory[(3 * kTextCols + 7) * 2], 'B');
  EXPECT_EQ(first.textMemory[(3 * kTextCols + 7) * 2], ' ');
  EXPECT_EQ(shown.events, (std::vector<std::string>{"mode 12", "border 04"}));
}

// A PC that only draws runs on a NullHost: it shows nothing and has no keys, a wait for a key
// ends the run with 3 as the end of a key script does, and the paced steps pass on its own clock.
TEST(PcValue, ANullHostShowsNothingHasNoKeysAndKeepsItsOwnClock) {
  NullHost silent;
  Pc machine{PcConfig{}, silent};
  EXPECT_EQ(keyReadNonBlocking(machine), "");
  try {
    keyReadBlocking(machine);
    ADD_FAILURE() << "a blocking read on a NullHost returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 3);
  }
  speakerTone(machine, 440, 18);
  const std::uint64_t afterTone = silent.nowMicros();
  speakerTone(machine, 440, 18);  // waits for the first tone to end
  EXPECT_GE(silent.nowMicros(), afterTone + 980000);
  const std::uint64_t before = silent.nowMicros();
  waitForRetraceStarts(machine, machine.bios.crtcPort + 6, 100, 1000);
  EXPECT_GT(silent.nowMicros(), before + 3000);  // 100 scan lines at 31,469 a second
  EXPECT_LT(silent.nowMicros(), before + 3300);
}

TEST_F(PlatformTest, ModeSetClearsHomesAndResetsBorder) {
  biosSetBorder(pc(), 1);
  biosSetCursorPosition(pc(), 10, 20);
  pc().textMemory[0] = 'X';
  pc().frameBuffer.writablePixels()[1234] = 9;
  biosSetMode(pc(), 0x12);
  EXPECT_EQ(pc().bios.videoMode, 0x12);
  EXPECT_EQ(pc().border, 0);
  EXPECT_EQ(pc().bios.cursorRow, 0);
  EXPECT_EQ(pc().bios.cursorCol, 0);
  EXPECT_EQ(pc().bios.charHeight, 16);
  EXPECT_EQ(pc().frameBuffer[1234], 0);
  EXPECT_EQ(pc().textMemory[0], ' ');
  EXPECT_EQ((std::vector<std::string>{"border 01", "mode 12", "border 00"}), host.events);
}

// A fresh PC after a run that drew everywhere is the power-on PC: both memories cleared (the
// frame buffer black, the text blank in grey on black), nothing of the last run kept.
TEST_F(PlatformTest, AFreshPcAfterARunHasBothMemoriesClear) {
  pc().frameBuffer.fill(12);
  pc().textMemory.fill(0xB1);
  pc().graphicsText.push_back({});
  powerOn(PcConfig{});
  const auto& fb = pc().frameBuffer;
  EXPECT_EQ(std::count(fb.begin(), fb.end(), 0), static_cast<std::ptrdiff_t>(fb.size()));
  for (int i = 0; i < kTextBytes; i += 2) {
    ASSERT_EQ(pc().textMemory[i], ' ') << "cell " << i / 2;
    ASSERT_EQ(pc().textMemory[i + 1], 0x07) << "cell " << i / 2;
  }
  EXPECT_TRUE(pc().graphicsText.empty());
}

// The frame buffer leaves out clears and copies of pixels it knows to be all 0; every other
// one must still happen: a copy of a black buffer over a drawn one, a clear after a drawing,
// a clear in a colour, a copy of a drawn buffer over a black one.
TEST(FrameBufferNote, ClearsAndCopiesLeftOutOnlyWhereNothingChanges) {
  const auto black = std::make_unique<FrameBuffer>();
  const auto drawn = std::make_unique<FrameBuffer>();
  drawn->writablePixels()[1000] = 9;
  const auto blackEverywhere = [](const FrameBuffer& fb) {
    return std::all_of(fb.begin(), fb.end(), [](std::uint8_t p) { return p == 0; });
  };
  auto target = std::make_unique<FrameBuffer>(*drawn);
  EXPECT_EQ((*target)[1000], 9) << "copied when made";
  *target = *black;
  EXPECT_TRUE(blackEverywhere(*target)) << "a black buffer copied over a drawn one";
  *target = *drawn;
  EXPECT_EQ((*target)[1000], 9) << "a drawn buffer copied over a black one";
  target->fill(0);
  EXPECT_TRUE(blackEverywhere(*target)) << "cleared after a drawing";
  target->fill(5);
  EXPECT_EQ((*target)[0], 5);
  EXPECT_EQ((*target)[FrameBuffer::kPixels - 1], 5);
  *target = *black;
  EXPECT_TRUE(blackEverywhere(*target)) << "a black buffer copied over one cleared in a colour";
  target->fill(0);
  *target = *black;
  EXPECT_TRUE(blackEverywhere(*target));
  EXPECT_TRUE(*target == *black && !(*target == *drawn));
}

TEST_F(PlatformTest, ExtendedKeyGivesZeroThenScanCode) {
  host.keys = {{'a', 0}, {0, scan::F5}, {'b', 0}};
  EXPECT_EQ(keyReadBlocking(pc()), 'a');
  EXPECT_EQ(keyReadBlocking(pc()), 0);
  EXPECT_EQ(keyReadBlocking(pc()), scan::F5);
  EXPECT_EQ(keyReadNonBlocking(pc()), "b");
  EXPECT_EQ(keyReadNonBlocking(pc()), "");
  host.keys = {{0, scan::Left}};
  EXPECT_EQ(keyReadNonBlocking(pc()), std::string("\0K", 2));
}

// An extended key taken by a blocking read (a one-key wait) leaves its scan code for the next
// blocking read only; a non-blocking read (a line input) does not see it as a typed key.
TEST_F(PlatformTest, LeftoverScanCodeIsNotTypedByTheNonBlockingRead) {
  host.keys = {{0, scan::F5}, {'b', 0}, {0, scan::Left}, {0, scan::Down}};
  EXPECT_EQ(keyReadBlocking(pc()), 0);
  EXPECT_EQ(keyReadNonBlocking(pc()), "b");
  EXPECT_EQ(keyReadBlocking(pc()), 0);
  EXPECT_EQ(keyReadNonBlocking(pc()), std::string("\0P", 2));  // the next key, not Left's code
  host.keys = {{0, scan::F5}};
  EXPECT_EQ(keyReadBlocking(pc()), 0);
  EXPECT_EQ(keyReadNonBlocking(pc()), "");
  EXPECT_THROW(keyReadBlocking(pc()), ProgramEnd);  // the scan code is gone, nothing waits
}

// A line input's wait for its next key: what its loop of non-blocking reads would end with,
// asked of the host as one wait (which ends the run when input has ended).
TEST_F(PlatformTest, WaitForATypedKeyGivesWhatTheLoopOfNonBlockingReadsWould) {
  host.keys = {{0, scan::F5}, {'b', 0}, {0, scan::Left}};
  EXPECT_EQ(keyReadBlocking(pc()), 0);
  EXPECT_EQ(keyReadNonBlockingUntilTyped(pc()), "b");  // not F5's code
  EXPECT_EQ(keyReadNonBlockingUntilTyped(pc()), std::string("\0K", 2));
  EXPECT_THROW(keyReadNonBlockingUntilTyped(pc()), ProgramEnd);
}

TEST_F(PlatformTest, BlockingReadEndsTheRunWhenInputEnds) {
  EXPECT_THROW(keyReadBlocking(pc()), ProgramEnd);
}

TEST_F(PlatformTest, InsKeyFlipsTheInsertBitAsItArrives) {
  setKeyboardFlags(pc(), kNumLock);
  host.keys = {{0, scan::Ins}, {0, scan::Ins}};
  keyReadNonBlocking(pc());
  EXPECT_EQ(pc().bios.keyboardFlags, kNumLock | kInsertState);
  keyReadNonBlocking(pc());
  EXPECT_EQ(pc().bios.keyboardFlags, kNumLock);
  EXPECT_EQ((std::vector<std::string>{"flags 20", "flags A0", "flags 20"}), host.events);
}

TEST_F(PlatformTest, ToneWaitsForTheEarlierOneAndReturnsWhileItPlays) {
  speakerTone(pc(), 50, 5);
  EXPECT_EQ(host.clock, 0u);
  speakerTone(pc(), 50, 5);
  EXPECT_NEAR(static_cast<double>(host.clock), 5 / 18.2065 * 1e6, 100);
  EXPECT_EQ((std::vector<std::string>{"tone 50 5", "tone 50 5"}), host.events);
}

TEST_F(PlatformTest, DateAsDosGivesIt) {
  PcConfig config;
  config.year = 1995;
  config.month = 3;
  config.day = 7;
  powerOn(config);
  EXPECT_EQ(dosDate(pc()), "03-07-1995");
}

TEST_F(PlatformTest, MemoryBlocksCanRunOut) {
  pc().dosFreeParagraphs = 300;
  pc().farHeapParagraphs = 0;
  std::uint16_t a = 0, b = 0;
  ASSERT_TRUE(dosAllocate(pc(), 250, a));
  EXPECT_FALSE(dosAllocate(pc(), 251, b));
  ASSERT_NE(dosBlock(pc(), a), nullptr);
  dosBlock(pc(), a)[250 * 16 - 1] = 7;  // the whole block is usable
  dosFree(pc(), a);
  EXPECT_EQ(dosBlock(pc(), a), nullptr);
  EXPECT_TRUE(dosAllocate(pc(), 300, b));
  farHeapRelease(pc(), 8032);  // nothing left in the far heap to give
  EXPECT_FALSE(dosAllocate(pc(), 1, a));
  pc().farHeapParagraphs = 1000;
  farHeapRelease(pc(), 8032);
  EXPECT_EQ(pc().dosFreeParagraphs, 502u);
  farHeapGrow(pc(), 999999);
  EXPECT_EQ(pc().dosFreeParagraphs, 0u);
}

TEST_F(PlatformTest, TimerTicksFollowTheClock) {
  EXPECT_EQ(timerTicksLow(pc()), 0);
  host.clock = 1000000;
  EXPECT_EQ(timerTicksLow(pc()), 18);
}

TEST_F(PlatformTest, StatusPortShowsHorizontalRetraceAtItsRate) {
  // Count retrace starts over one virtual millisecond of polling: about 31.5 lines.
  const std::uint16_t port = pc().bios.crtcPort + 6;
  int starts = 0;
  bool before = portIn(pc(), port) & 1;
  const std::uint64_t end = host.clock + 1000;
  while (host.clock < end) {
    const bool now = portIn(pc(), port) & 1;
    starts += now && !before;
    before = now;
  }
  EXPECT_NEAR(starts, 31, 2);
}

// portPoll skips ahead where the port cannot change; it must still make exactly the reads a
// loop of portIn makes, at the same moments, on every adapter's timing, across the edges of
// the vertical retrace and the Hercules sync.
TEST_F(PlatformTest, PortPollReadsAsALoopOfPortInDoes) {
  struct Wait {
    std::uint8_t mask, wanted;
  };
  constexpr Wait kWaits[] = {{1, 0}, {1, 1}, {8, 8}, {8, 0}, {0x80, 0}, {0x80, 0x80}, {9, 1}};
  constexpr std::uint64_t kStarts[] = {0, 3, 25, 14200, 14230, 14285, 18790, 19999, 985713};
  for (const Adapter adapter : {Adapter::Vga, Adapter::Cga, Adapter::Mda, Adapter::Hercules}) {
    PcConfig config;
    config.adapter = adapter;
    powerOn(config);
    const std::uint16_t port = pc().bios.crtcPort + 6;
    for (const std::uint64_t base : kStarts) {
      for (std::uint64_t start = base; start < base + 40; start += 3) {
        for (const Wait& w : kWaits) {
          for (const int maxReads : {1, 7, 2000}) {
            host.clock = start;
            int loopReads = 0;
            while (loopReads < maxReads) {
              ++loopReads;
              if ((portIn(pc(), port) & w.mask) == w.wanted) break;
            }
            const std::uint64_t loopClock = host.clock;
            host.clock = start;
            const int reads = portPoll(pc(), port, w.mask, w.wanted, maxReads);
            ASSERT_EQ(reads, loopReads)
                << "adapter " << static_cast<int>(adapter) << " start " << start << " mask "
                << int(w.mask) << " wanted " << int(w.wanted) << " max " << maxReads;
            ASSERT_EQ(host.clock, loopClock) << "start " << start;
          }
        }
      }
    }
  }
  // Another port reads FFh at once: no time passes, and a wait for a clear bit gives up.
  powerOn(PcConfig{});  // colour: 3DAh is the status port, 3BAh is not
  host.clock = 100;
  EXPECT_EQ(portPoll(pc(), 0x3BA, 1, 1, 2000), 1);
  EXPECT_EQ(portPoll(pc(), 0x3BA, 1, 0, 2000), 2000);
  EXPECT_EQ(host.clock, 100u);
}

// The wait that tells a Hercules card from an MDA: the same answer at the same moment as the
// loop of reads that looks at the timer after each, from moments just before and after a tick
// and a retrace, for a bit that toggles (Hercules bit 7, bit 0 anywhere) and one that never does.
TEST_F(PlatformTest, PollingForTicksEndsWhereTheLoopOfReadsEnds) {
  constexpr std::uint64_t kStarts[] = {0, 1, 54924, 54925, 54926, 109850, 14286, 1000001, 7485864};
  for (const Adapter adapter : {Adapter::Mda, Adapter::Hercules, Adapter::Vga}) {
    PcConfig config;
    config.adapter = adapter;
    powerOn(config);
    const std::uint16_t port = pc().bios.crtcPort + 6;
    for (const std::uint64_t start : kStarts) {
      for (const std::uint8_t mask : {0x80, 0x01}) {
        for (const int changes : {1, 2}) {
          host.clock = start;
          const std::uint8_t reference = portIn(pc(), port) & mask;
          const std::uint64_t afterReference = host.clock;
          std::uint8_t ticks = timerTicksLow(pc());
          bool loopFound = false;
          for (int seen = 0;;) {
            if ((portIn(pc(), port) & mask) != reference) {
              loopFound = true;
              break;
            }
            const std::uint8_t now = timerTicksLow(pc());
            if (now != ticks) {
              ticks = now;
              if (++seen == changes) break;
            }
          }
          const std::uint64_t loopClock = host.clock;
          host.clock = afterReference;
          const bool found = portPollForTicks(pc(), port, mask, reference ^ mask, changes);
          const std::string what = "adapter " + std::to_string(static_cast<int>(adapter)) +
                                   " start " + std::to_string(start) + " mask " +
                                   std::to_string(mask) + " changes " + std::to_string(changes);
          ASSERT_EQ(found, loopFound) << what;
          ASSERT_EQ(host.clock, loopClock) << what;
        }
      }
    }
  }
}

// On a virtual clock, rounds of "bit 0 clear, then set" are counted, not polled: they must end
// where the polls end, on every adapter's timing, from moments around the vertical retrace
// and the Hercules sync, late in the clock's life too, for one cell up to a whole screen.
TEST(RetracePacing, CountingEndsWhereThePollsEnd) {
  class Clock : public RecordingHost {
   public:
    bool counted = false;
    bool clockIsVirtual() const override { return counted; }
  };
  Clock host;
  constexpr std::uint64_t kStarts[] = {0,     1,      25,      14190,   14221,
                                       14222, 14250,  14285,   14286,   18799,
                                       28507, 999990, 1000001, 7485864, 123456789};
  for (const Adapter adapter :
       {Adapter::Vga, Adapter::Cga, Adapter::Ega, Adapter::Mda, Adapter::Hercules}) {
    PcConfig config;
    config.adapter = adapter;
    Pc pc(config, host);
    const std::uint16_t port = pc.bios.crtcPort + 6;
    for (const std::uint64_t base : kStarts) {
      for (std::uint64_t start = base; start < base + 33; start += 4) {
        for (const int count : {1, 2, 3, 80, 451, 2000}) {
          host.counted = false;
          host.clock = start;
          waitForRetraceStarts(pc, port, count, 2000);
          const std::uint64_t polled = host.clock;
          host.counted = true;
          host.clock = start;
          waitForRetraceStarts(pc, port, count, 2000);
          ASSERT_EQ(host.clock, polled) << "adapter " << static_cast<int>(adapter) << " start "
                                        << start << " count " << count;
        }
      }
    }
  }
}

// The cursor as each adapter's BIOS shows it: its own underline at power-on and after a mode set,
// and on a VGA with cursor emulation the shapes asked for an 8-line cell placed in its 16-line
// cell with their count kept, bottom-aligned on its underline (lines 13-14).
TEST_F(PlatformTest, CursorScanLinesAsEachAdapterShowsThem) {
  struct Case {
    const char* name;
    Adapter adapter;
    std::uint8_t videoMode, egaControl;
    bool modeSet;                   // a mode set to the start mode before the shape
    int askedStart, askedEnd;       // -1: the power-on cursor
    std::uint8_t start, end;        // what the CRTC shows, in the adapter's cell
    int pictureFirst, pictureLast;  // what the 16-line cells of the picture light
  } cases[] = {
      {"vga, power-on", Adapter::Vga, 3, 0x60, false, -1, -1, 13, 14, 13, 14},
      {"vga, after mode 3", Adapter::Vga, 3, 0x60, true, -1, -1, 13, 14, 13, 14},
      {"vga, overwrite", Adapter::Vga, 3, 0x60, false, 7, 7, 14, 14, 14, 14},
      {"vga, insert", Adapter::Vga, 3, 0x60, false, 5, 7, 12, 14, 12, 14},
      {"vga, after the library ends", Adapter::Vga, 3, 0x60, false, 6, 7, 13, 14, 13, 14},
      {"vga, four lines: the lower half", Adapter::Vga, 3, 0x60, false, 4, 7, 8, 15, 8, 15},
      {"vga, a full 8-line block", Adapter::Vga, 3, 0x60, false, 0, 7, 0, 15, 0, 15},
      {"vga, a top-line shape stays", Adapter::Vga, 3, 0x60, false, 0, 1, 0, 1, 0, 1},
      {"vga, a 16-line shape stays", Adapter::Vga, 3, 0x60, false, 13, 14, 13, 14, 13, 14},
      {"vga, emulation off", Adapter::Vga, 3, 0x61, false, 6, 7, 6, 7, 6, 7},
      {"vga, mode 2 after the restart", Adapter::Vga, 2, 0x60, true, 7, 7, 14, 14, 14, 14},
      {"vga mono, insert", Adapter::VgaMono, 3, 0x60, false, 5, 7, 12, 14, 12, 14},
      {"vga mono, mode 7", Adapter::VgaMono, 7, 0x60, false, -1, -1, 13, 14, 13, 14},
      {"mcga", Adapter::Mcga, 3, 0x60, false, -1, -1, 13, 14, 13, 14},
      {"mcga mono", Adapter::McgaMono, 3, 0x60, false, -1, -1, 13, 14, 13, 14},
      {"ega", Adapter::Ega, 3, 0x60, false, -1, -1, 11, 12, 12, 13},
      {"ega mono", Adapter::EgaMono, 7, 0x60, false, -1, -1, 11, 12, 12, 13},
      {"cga", Adapter::Cga, 3, 0x60, false, -1, -1, 6, 7, 12, 15},
      {"cga, not emulated", Adapter::Cga, 3, 0x60, false, 5, 7, 5, 7, 10, 15},
      {"hercules", Adapter::Hercules, 7, 0x60, false, -1, -1, 11, 12, 12, 13},
      {"mda", Adapter::Mda, 7, 0x60, false, -1, -1, 11, 12, 12, 13},
  };
  for (const Case& c : cases) {
    PcConfig config;
    config.adapter = c.adapter;
    config.videoMode = c.videoMode;
    powerOn(config);
    pc().bios.egaControl = c.egaControl;
    if (c.modeSet) biosSetMode(pc(), c.videoMode);
    if (c.askedStart >= 0) {
      biosSetCursorShape(pc(), static_cast<std::uint8_t>(c.askedStart),
                         static_cast<std::uint8_t>(c.askedEnd));
    }
    EXPECT_FALSE(pc().cursorHidden) << c.name;
    EXPECT_EQ(pc().cursorStart, c.start) << c.name;
    EXPECT_EQ(pc().cursorEnd, c.end) << c.name;
    pc().textMemory[1] = 0x0F;  // white on black under the cursor at the top left
    biosSetCursorPosition(pc(), 0, 0);
    const IndexedImage picture = renderDisplayIndexed(pc(), BlinkPhase{true, true});
    for (int line = 0; line < 16; ++line) {
      const bool lit = line >= c.pictureFirst && line <= c.pictureLast;
      EXPECT_EQ(picture.pixels[static_cast<std::size_t>(line) * picture.width + 8], lit ? 15 : 0)
          << c.name << ", picture line " << line;
    }
  }
  biosSetCursorShape(pc(), 0x20, 0);
  EXPECT_TRUE(pc().cursorHidden);
}

// A host waiting for a key sleeps until the picture would change by itself: the cursor's next
// phase, else blinking text's, and on a display where nothing blinks until the key.
TEST_F(PlatformTest, TheNextBlinkIsThatOfWhatTheDisplayShows) {
  const std::uint64_t r = kRefreshMicros;
  struct Case {
    const char* name;
    bool hideCursor, blinkingText, graphics;
    std::uint64_t from;
    std::optional<std::uint64_t> next;
  } cases[] = {
      {"the cursor", false, false, false, 3 * r, 8 * r},
      {"the cursor, at a change", false, true, false, 8 * r, 16 * r},
      {"blinking text alone", true, true, false, 17 * r, 32 * r},
      {"nothing blinks", true, false, false, 3 * r, std::nullopt},
      {"the graphics screen", false, true, true, 3 * r, std::nullopt},
  };
  for (const Case& c : cases) {
    powerOn(PcConfig{});
    if (c.graphics) biosSetMode(pc(), 0x12);
    if (c.hideCursor) biosSetCursorShape(pc(), 0x20, 0);
    if (c.blinkingText) pc().textMemory[(24 * kTextCols + 79) * 2 + 1] = 0x9E;
    EXPECT_EQ(nextBlinkAfter(pc(), c.from), c.next) << c.name;
  }
}

TEST_F(PlatformTest, ConsoleWritesLinesAndRingsTheBell) {
  consoleSetColour(pc(), 7, 0);
  consoleClear(pc());
  consoleWrite(pc(), "AB\r\nC\a");
  EXPECT_EQ(textRow(pc(), 0).substr(0, 3), "AB ");
  EXPECT_EQ(textRow(pc(), 1).substr(0, 2), "C ");
  EXPECT_EQ(pc().bios.cursorRow, 1);
  EXPECT_EQ(pc().bios.cursorCol, 1);
  EXPECT_EQ(host.events.back(), "bell");
}

TEST_F(PlatformTest, ConsoleScrollsAtTheBottom) {
  consoleClear(pc());
  for (int i = 0; i < 26; ++i)
    consoleWrite(pc(), std::string(1, static_cast<char>('a' + i)) + "\r\n");
  EXPECT_EQ(textRow(pc(), 0)[0], 'c');
  EXPECT_EQ(textRow(pc(), 23)[0], 'z');
  EXPECT_EQ(textRow(pc(), 24)[0], ' ');
}

TEST(Cp857, RoundTripsAndDisplayForms) {
  EXPECT_EQ(std::string("Doğum Tarihiniz"_cp), "Do\xA7um Tarihiniz");
  EXPECT_EQ(utf8ToCp857("ZAMANÇARK ıİşŞğĞüÜöÖçÇ"),
            "ZAMAN\x80"
            "ARK \x8D\x98\x9F\x9E\xA7\xA6\x81\x9A\x94\x99\x87\x80");
  for (int code = 0x80; code < 0x100; ++code) {
    const char32_t u = cp857ToUnicode(static_cast<std::uint8_t>(code));
    if (u == 0) continue;  // the three unassigned codes
    EXPECT_EQ(unicodeToCp857(u), code) << std::hex << code;
  }
  EXPECT_EQ(cp857DisplayChar(1), U'☺');
  EXPECT_EQ(cp857DisplayChar(0x7F), U'⌂');
  EXPECT_EQ(cp857DisplayChar(0xF0), U'-');
  EXPECT_EQ(cp857DisplayChar(0xE7), U' ');                       // unassigned
  EXPECT_EQ(cp857ToUtf8("\xD5\xCD\xB8\xB3\xD4\xBE"), "╒═╕│╘╛");  // the frame corners of 437
  EXPECT_EQ(cp857ToUtf8("\xC4\xB3"), "─│");
}

// UTF-8 from outside is decoded strictly: only the shortest form of a scalar value is a
// character; a malformed part (as many bytes as could have begun a character) becomes one
// U+FFFD, and decodeUtf8Strictly refuses the whole text.
TEST(Utf8, OnlyWellFormedCharactersDecode) {
  const struct {
    const char* bytes;
    std::u32string lenient;
    bool wellFormed;
  } cases[] = {
      {"", U"", true},
      {"a/\xc4\x9f\xe2\x82\xac\xf0\x9f\x98\x80", U"a/ğ€😀", true},
      {"\xc2\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf4\x8f\xbf\xbf",
       U"\u0080\ud7ff\ue000\ufffd\U0010ffff", true},
      {"05\xc0\xaf"
       "03",
       U"05\ufffd\ufffd"
       "03",
       false},  // overlong "/"
      {"\xc1\xbf", U"\ufffd\ufffd", false},
      {"\xe0\x80\xaf", U"\ufffd\ufffd\ufffd", false},
      {"\xe0\x9f\xbf", U"\ufffd\ufffd\ufffd", false},
      {"\xf0\x80\x80\xaf", U"\ufffd\ufffd\ufffd\ufffd", false},
      {"\xf0\x8f\xbf\xbf", U"\ufffd\ufffd\ufffd\ufffd", false},
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd", false},  // surrogates
      {"\xed\xbf\xbf", U"\ufffd\ufffd\ufffd", false},
      {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", U"\ufffd\ufffd\ufffd\ufffd", false},
      {"\xf8\x88\x80\x80\x80", U"\ufffd\ufffd\ufffd\ufffd\ufffd", false},
      {"\xff\xfe", U"\ufffd\ufffd", false},
      {"\x80"
       "a",
       U"\ufffda", false},  // a stray continuation byte
      {"a\xe2\x82"
       "b",
       U"a\ufffd"
       "b",
       false},  // cut short: one U+FFFD for both bytes
      {"\xf0\x9f\x98", U"\ufffd", false},
      {"\xc4", U"\ufffd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeUtf8(c.bytes), c.lenient) << printableText(c.bytes);
    const std::optional<std::u32string> strict = decodeUtf8Strictly(c.bytes);
    EXPECT_EQ(strict.has_value(), c.wellFormed) << printableText(c.bytes);
    if (strict) {
      EXPECT_EQ(*strict, c.lenient) << printableText(c.bytes);
    }
  }
  EXPECT_EQ(utf8ToCp857("05\xc0\xaf"
                        "03\xe0\x80\xaf"
                        "1970"),
            "05031970");
}

// What a message shows of a text from outside: no byte that acts on the terminal.
TEST(Utf8, MessagesShowMalformedAndControlBytesAsHex) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"05/03/1970 ğüşıİ €", "05/03/1970 ğüşıİ €"},
      {"05\xc0\xaf"
       "03\xe0\x80\xaf"
       "1970",
       "05\\xC0\\xAF03\\xE0\\x80\\xAF1970"},
      {"\xf8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"a\xe2\x82", "a\\xE2\\x82"},
      {"05/03\x1b[2J", "05/03\\x1B[2J"},
      {"a\nb\r\t\x07", "a\\x0Ab\\x0D\\x09\\x07"},
      {"\x7f", "\\x7F"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},                            // C1 CSI
      {"1970\xe2\x80\xae", "1970\\xE2\\x80\\xAE"},  // right-to-left override
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C"},
      {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
      {"a\xe2\x80\xa8"
       "b",
       "a\\xE2\\x80\\xA8"
       "b"},               // line separator
      {"\\x41", "\\x41"},  // already shown text stays as it is
  };
  for (const auto& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
}

// The display font draws the four frame corners of the double-horizontal frame as corners:
// the horizontal strokes of ═ run out of one side and the vertical stroke of │ out of the top
// or the bottom, never out of both ends (as the letters ©, È and ¥ would not at all).
TEST(DisplayFont, FrameCornersJoinTheirLines) {
  constexpr int kHeight = 16;
  const auto glyph = [](std::uint8_t code) { return &kFontCp857_8x16[code * kHeight]; };
  const std::uint8_t* horizontal = glyph(0xCD);
  const std::uint8_t* vertical = glyph(0xB3);
  const std::uint8_t stem = vertical[0];  // the column of the vertical stroke
  ASSERT_NE(stem, 0);
  const struct {
    std::uint8_t code;
    bool opensRight, opensDown;
  } corners[] = {
      {0xD5, true, true}, {0xB8, false, true}, {0xD4, true, false}, {0xBE, false, false}};
  for (const auto& c : corners) {
    const std::uint8_t* g = glyph(c.code);
    for (int row = 0; row < kHeight; ++row) {
      if (horizontal[row] == 0) continue;
      const std::uint8_t edge = c.opensRight ? 0x01 : 0x80;
      EXPECT_TRUE(g[row] & edge) << std::hex << int(c.code) << ": row " << row;
    }
    const std::uint8_t top = g[0], bottom = g[kHeight - 1];
    EXPECT_EQ((bottom & stem) != 0, c.opensDown) << std::hex << int(c.code);
    EXPECT_EQ((top & stem) != 0, !c.opensDown) << std::hex << int(c.code);
  }
}

// A PNG file decoded to RGBA by libpng, which checks every chunk's CRC and the zlib stream's
// checksum; empty when it refuses the file.
std::vector<std::uint8_t> decodePngToRgba(const std::filesystem::path& path, png_image& image) {
  image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) return {};
  return decoded;
}

// The PNGs of the display are 16-colour, 4-bit palette pictures whose pixels, decoded, are
// those of the RGBA rendering the window and browser hosts show: text mode (blinking text in
// both phases, the cursor, line-drawing ninth dots), an odd-width picture, graphics mode in
// every colour, one colour throughout and noise.
TEST(DisplayPng, PalettePicturesHoldTheSamePixels) {
  const auto dir = freshFolder("palette-png");
  NullHost none;
  Pc pc(PcConfig{}, none);
  for (int i = 0; i < kTextRows * kTextCols; ++i) {
    pc.textMemory[i * 2] = static_cast<std::uint8_t>(i * 7);
    pc.textMemory[i * 2 + 1] = static_cast<std::uint8_t>(i * 13);
  }
  biosSetCursorPosition(pc, 3, 4);
  Pc graphics = pc;
  graphics.bios.videoMode = 0x12;
  for (std::size_t i = 0; i < graphics.frameBuffer.size(); ++i)
    graphics.frameBuffer.writablePixels()[i] = static_cast<std::uint8_t>((i / 7 + i / 640) % 16);
  IndexedImage odd;
  odd.width = 3;
  odd.height = 2;
  odd.pixels = {15, 0, 9, 6, 12, 1};
  // Runs far longer than one match, and noise: every byte value, rows unlike the row above.
  IndexedImage flat, noise;
  flat.width = noise.width = 1999;
  flat.height = noise.height = 37;
  flat.pixels.assign(1999 * 37, 9);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 1999 * 37; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.pixels.push_back(static_cast<std::uint8_t>(seed >> 27));
  }
  struct Case {
    const char* name;
    IndexedImage image;
  };
  const std::vector<Case> cases = {
      {"text", renderDisplayIndexed(pc)},
      {"text-blink-off", renderDisplayIndexed(pc, {false, false})},
      {"graphics", renderDisplayIndexed(graphics)},
      {"odd-width", odd},
      {"flat", flat},
      {"noise", noise},
  };
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.name) + ".png");
    ASSERT_TRUE(writePng(path, c.image).ok()) << c.name;
    png_image image;
    const std::vector<std::uint8_t> decoded = decodePngToRgba(path, image);
    ASSERT_FALSE(decoded.empty()) << c.name;
    EXPECT_TRUE(image.colormap_entries > 0 && image.colormap_entries <= 16) << c.name;
    EXPECT_EQ(image.width, static_cast<unsigned>(c.image.width)) << c.name;
    EXPECT_TRUE(decoded == toRgba(c.image).rgba) << c.name;
    // The header: 4 bits a pixel, colour type 3 (palette).
    const std::string bytes = readWholeFile(path);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[24], 4) << c.name;
    EXPECT_EQ(bytes[25], 3) << c.name;
  }
  EXPECT_TRUE(toRgba(renderDisplayIndexed(pc)).rgba == renderDisplay(pc).rgba);
  std::filesystem::remove_all(dir);
}

// A dump's pictures go through one encoder that keeps the compressed bands of the picture
// before: every picture of a series decodes to its own pixels, whichever bands changed, when
// the size switches between text and graphics and back, when bands move, when a band that the
// bands below were compressed against changes, and in a picture whose last band is short. And a
// picture's bytes do not depend on what came before it (the bands kept, the bands compressed on
// several threads at once): they are the bytes an encoder that saw nothing else makes of it.
TEST(DisplayPng, ASeriesOfPicturesDecodesToEachPicture) {
  const auto dir = freshFolder("png-series");
  NullHost none;
  Pc pc(PcConfig{}, none);
  for (int i = 0; i < kTextRows * kTextCols; ++i) {
    pc.textMemory[i * 2] = static_cast<std::uint8_t>('A' + i % 26);
    pc.textMemory[i * 2 + 1] = static_cast<std::uint8_t>(0x1F + i % 3);
  }
  const IndexedImage text = renderDisplayIndexed(pc);
  auto changed = [](IndexedImage image, int x, int y, std::uint8_t colour) {
    image.pixels[static_cast<std::size_t>(y) * image.width + x] = colour;
    return image;
  };
  IndexedImage graphics;
  graphics.width = kScreenWidth;
  graphics.height = kScreenHeight;
  graphics.pixels.resize(static_cast<std::size_t>(graphics.width) * graphics.height);
  for (std::size_t i = 0; i < graphics.pixels.size(); ++i)
    graphics.pixels[i] = static_cast<std::uint8_t>((i / 5 + i / 640) % 16);
  IndexedImage movedDown = text;  // each band's rows one band lower: all found again
  std::copy(text.pixels.begin(), text.pixels.end() - 16 * 720, movedDown.pixels.begin() + 16 * 720);
  // Every band alike, so that each band's bytes refer back into the bands above; then one of
  // them changed, which the two below it looked back into.
  IndexedImage alike = text;
  for (std::size_t i = 16 * 720; i < alike.pixels.size(); ++i)
    alike.pixels[i] = alike.pixels[i % (16 * 720)];
  IndexedImage alikeButOne = alike;
  for (std::size_t i = 5 * 16 * 720; i < 6 * 16 * 720; ++i)
    alikeButOne.pixels[i] = static_cast<std::uint8_t>(i / 9 % 16);
  IndexedImage shortBand;  // 2 bands, the last of 4 lines, and an odd width
  shortBand.width = 33;
  shortBand.height = 20;
  shortBand.pixels.assign(33 * 20, 4);
  struct Step {
    const char* name;
    IndexedImage image;
  };
  const std::vector<Step> series = {
      {"text", text},
      {"same-again", text},
      {"one-pixel-in-band-3", changed(text, 100, 3 * 16 + 7, 14)},
      {"first-line", changed(text, 0, 0, 9)},
      {"last-line", changed(text, 719, 399, 2)},
      {"moved-down-a-band", movedDown},
      {"bands-alike", alike},
      {"bands-alike-but-one", alikeButOne},
      {"bands-alike-again", alike},
      {"graphics", graphics},
      {"graphics-band-0", changed(graphics, 639, 15, 1)},
      {"back-to-text", changed(text, 360, 200, 5)},
      {"short-band", shortBand},
      {"short-band-changed", changed(shortBand, 32, 19, 11)},
      {"text-after-three-sizes", text},
  };
  PngSequenceEncoder encoder;
  for (const Step& step : series) {
    const auto path = dir / (std::string(step.name) + ".png");
    OutputFile file(path);
    encoder.encode(file, step.image);
    ASSERT_TRUE(file.commit().ok()) << step.name;
    png_image image;
    const std::vector<std::uint8_t> decoded = decodePngToRgba(path, image);
    ASSERT_FALSE(decoded.empty()) << step.name << ": " << image.message;
    EXPECT_EQ(image.width, static_cast<unsigned>(step.image.width)) << step.name;
    EXPECT_EQ(image.height, static_cast<unsigned>(step.image.height)) << step.name;
    EXPECT_TRUE(decoded == toRgba(step.image).rgba) << step.name;
    const auto alone = dir / (std::string(step.name) + "-alone.png");
    OutputFile fresh(alone);
    PngSequenceEncoder().encode(fresh, step.image);
    ASSERT_TRUE(fresh.commit().ok()) << step.name;
    EXPECT_TRUE(readWholeFile(alone) == readWholeFile(path)) << step.name;
  }
  std::filesystem::remove_all(dir);
}

// A picture with no pixels, or fewer pixels than its size says, is refused and leaves no file.
TEST(DisplayPng, AnImpossiblePictureIsRefused) {
  const auto dir = freshFolder("png-refused");
  IndexedImage empty, short_;
  short_.width = 10;
  short_.height = 10;
  short_.pixels.assign(99, 1);
  for (const IndexedImage& image : {empty, short_}) {
    const WriteResult result = writePng(dir / "x.png", image);
    EXPECT_NE(result.error.find("PNG kodlanamad"), std::string::npos) << result.error;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
