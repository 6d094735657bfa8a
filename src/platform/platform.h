// The emulated PC: the BIOS data cells, text memory, the 640×480 frame buffer, the video and
// keyboard services, the speaker, the date, memory blocks, the console, the restart and the
// program end. Everything the program's code reaches of "the machine" is here; a Host (host.h)
// connects it to a terminal, a window, a browser or a key script.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"
#include "platform/host.h"
#include "texts/texts.h"

// What the video BIOS reports: the adapter behind display combination, EGA information, the
// CRTC port and the status port.
enum class Adapter { Vga, VgaMono, Mcga, McgaMono, Ega, EgaMono, Cga, Hercules, Mda };

constexpr int kTextRows = 25;
constexpr int kTextCols = 80;
constexpr int kTextBytes = kTextRows * kTextCols * 2;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// Keyboard flag bits of the BIOS cell 0:0417.
constexpr std::uint8_t kScrollLock = 0x10;
constexpr std::uint8_t kNumLock = 0x20;
constexpr std::uint8_t kCapsLock = 0x40;
constexpr std::uint8_t kInsertState = 0x80;

constexpr std::uint32_t kTimerHz_x1000 = 18206;  // 1,193,182 / 65,536 ticks per second, ×1000
constexpr std::uint64_t kRefreshMicros = 14286;  // one 70 Hz display refresh
constexpr double kHorizontalRetraceHz = 31469.0;

// The BIOS data cells the program uses (segment 0 unless noted).
struct BiosData {
  std::uint8_t keyboardFlags = 0;  // 0417h; change it through setKeyboardFlags()
  std::uint8_t videoMode = 3;      // 0449h
  std::uint8_t cursorCol = 0;      // 0450h, page 0
  std::uint8_t cursorRow = 0;      // 0451h, page 0
  std::uint16_t crtcPort = 0x3D4;  // 0463h
  std::uint8_t charHeight = 16;    // 0485h
  std::uint8_t egaControl = 0x60;  // 0487h; bit 0 set: the BIOS does not emulate cursor shapes
  std::uint8_t modelByte = 0xFC;   // F000:FFFE
};

// How an emulated PC starts: what the command line's emulation options choose.
struct PcConfig {
  Adapter adapter = Adapter::Vga;
  std::uint8_t videoMode = 3;
  int year = 2000, month = 1, day = 1;      // the DOS date
  std::uint32_t memoryParagraphs = 0x8000;  // what DOS can hand out (512 KB)
  // The language of every text the program shows, as DOS's country setting was the machine's.
  Language language = kTurkish;
  friend bool operator==(const PcConfig&, const PcConfig&) = default;
};

// A glyph the program drew on the graphics screen: its code, colour and the pixel box it covers.
struct GraphicsGlyph {
  int x = 0, y = 0, width = 8, height = 16;
  std::uint8_t code = ' ', colour = 15;
  friend bool operator==(const GraphicsGlyph&, const GraphicsGlyph&) = default;
};

// The 640×480 pixels, colour 0–15 each, row by row. Read freely; written through
// writablePixels() or fill(), which note whether any pixel may be other than 0. A mode set
// clears them, and a clear or a copy of pixels known to be all 0 writes nothing where they are
// known to be all 0 already: the states saved in a text mode, the most of them, then cost no
// copy of 300 KB, nor the clears that follow a mode set. A new frame buffer is all 0, cleared
// once as it is made.
class FrameBuffer {
 public:
  static constexpr std::size_t kPixels = std::size_t{kScreenWidth} * kScreenHeight;

  FrameBuffer& operator=(const FrameBuffer& other) {
    if (other.coloured_) {
      pixels_ = other.pixels_;
      coloured_ = true;
    } else {
      fill(0);
    }
    return *this;
  }
  FrameBuffer() = default;
  FrameBuffer(const FrameBuffer&) = default;

  // Every pixel in `colour`; nothing to do for 0 when they are all 0 already.
  void fill(std::uint8_t colour) {
    if (colour == 0 && !coloured_) return;
    pixels_.fill(colour);
    coloured_ = colour != 0;
  }
  // The pixels to write; from now on they may be other than 0.
  std::uint8_t* writablePixels() {
    coloured_ = true;
    return pixels_.data();
  }

  const std::uint8_t* data() const { return pixels_.data(); }
  auto begin() const { return pixels_.begin(); }
  auto end() const { return pixels_.end(); }
  std::uint8_t operator[](std::size_t i) const { return pixels_[i]; }
  static constexpr std::size_t size() { return kPixels; }
  friend bool operator==(const FrameBuffer& a, const FrameBuffer& b) {
    return a.pixels_ == b.pixels_;
  }

 private:
  bool coloured_ = false;                                   // false: every pixel is 0
  alignas(64) std::array<std::uint8_t, kPixels> pixels_{};  // aligned for whole-block access
};

// What the chart on the graphics screen shows, in values, as the program drew it: a host that
// tells the screen in words (the browser page, for its title and its screen readers) reads it
// here. No pixel depends on it.
struct ShownChart {
  std::string title;                    // code page 857; empty until a chart is drawn
  std::string birthDate, birthWeekday;  // code page 857
  int month = 0, year = 0;
  std::vector<int> percents;  // the cycle's values, day 1 first
};

// The text windows the program shows, bottom to top, each by the cells its frame encloses (its
// title on the frame's top row): a host that tells the screen in words reads the screen window by
// window with them. Published at each display update of the window library; no cell depends on
// them.
struct ShownTextWindow {
  int top = 0, left = 0, bottom = 0, right = 0;  // screen cells, the frame included
  friend bool operator==(const ShownTextWindow&, const ShownTextWindow&) = default;
};

// One emulated PC, a value: whoever runs the program makes one and owns it, a copy is a saved
// state. It is always connected to a host (a NullHost where nothing is shown).
struct Pc {
  // Powered on with config and connected to host.
  Pc(const PcConfig& config, Host& host);

  PcConfig config;
  BiosData bios;
  std::array<std::uint8_t, kTextBytes> textMemory;  // character, attribute, row by row; the
                                                    // constructor blanks it
  FrameBuffer frameBuffer;
  std::uint8_t border = 0;
  std::uint8_t cursorStart = 13, cursorEnd = 14;  // scan lines as the CRTC shows them
  bool cursorHidden = false;
  const std::uint8_t* graphicsFont = nullptr;  // interrupt vector 43h: 256 glyphs of charHeight
  // The glyphs drawn on the graphics screen since it was last cleared, in the order drawn: a host
  // that shows the screen in characters writes them as text. No pixel depends on them.
  std::vector<GraphicsGlyph> graphicsText;
  ShownChart shownChart;
  std::vector<ShownTextWindow> shownWindows;
  Host* host;  // never null

  // Keyboard: the scan code of an extended key whose 0 a blocking read has already returned.
  int pendingScanCode = -1;

  // Speaker: when the tone that plays now ends.
  std::uint64_t toneEndsMicros = 0;

  // Memory: DOS's free paragraphs, the program's far heap, and the blocks handed out.
  std::uint32_t dosFreeParagraphs = 0;
  std::uint32_t farHeapParagraphs = 0;
  std::uint16_t nextSegment = 0x1000;
  std::map<std::uint16_t, std::vector<std::uint8_t>> blocks;

  // Console output (DOS): text colour for what follows.
  std::uint8_t consoleAttribute = 0x07;
};

// Ends the run: thrown by programEnd() and caught by main (or by a test).
struct ProgramEnd {
  int exitCode;
};
// Replaces the run by a fresh run of the program's own executable: thrown by programRestart().
struct ProgramRestart {};

// --- Video BIOS (interrupt 10h) ---
void biosSetMode(Pc& pc, std::uint8_t mode);                            // 00h
void biosSetCursorShape(Pc& pc, std::uint8_t start, std::uint8_t end);  // 01h; start 20h hides

// First and last scan line of a cursor shape.
struct CursorLines {
  std::uint8_t start, end;
  friend bool operator==(const CursorLines&, const CursorLines&) = default;
};
// Where a VGA's cursor emulation puts a shape asked for an 8-line cell in a cell of cellHeight
// lines: a short cursor keeps its count, bottom-aligned on the cell's underline.
CursorLines emulatedCursorLines(int cellHeight, std::uint8_t start, std::uint8_t end);
void biosSetCursorPosition(Pc& pc, std::uint8_t row, std::uint8_t col);  // 02h, page 0
void biosScrollUp(Pc& pc, std::uint8_t lines, std::uint8_t fill, std::uint8_t top,
                  std::uint8_t left, std::uint8_t bottom,
                  std::uint8_t right);  // 06h; fill = attribute/colour
void biosTeletype(Pc& pc, std::uint8_t character, std::uint8_t colour);  // 0Eh, page 0
void biosSetBorder(Pc& pc, std::uint8_t colour);                         // 10h/01h
struct DisplayCombination {
  std::uint8_t al, bl;
};
DisplayCombination biosReadDisplayCombination(Pc& pc);  // 1Ah/00h
struct EgaInformation {
  std::uint8_t bh, bl;
};
EgaInformation biosEgaInformation(Pc& pc);  // 12h, BL = 10h

// --- I/O ports: the display status port (CRTC port + 6) ---
std::uint8_t portIn(Pc& pc, std::uint16_t port);
// A loop of portIn reads until (value & mask) == wanted, at most maxReads of them: the same
// reads at the same moments, so the same time passes, but the stretches in which the port
// cannot change pass in one wait. A virtual clock then does not step through a scan line a
// microsecond at a time. Returns the number of reads.
int portPoll(Pc& pc, std::uint16_t port, std::uint8_t mask, std::uint8_t wanted, int maxReads);
// The same loop of reads, a microsecond apart, until (value & mask) == wanted or the timer's
// low byte (timerTicksLow, looked at after each read) has changed tickChanges times: true when
// the port gave the value first. The reads the ticks take pass as portPoll passes them.
bool portPollForTicks(Pc& pc, std::uint16_t port, std::uint8_t mask, std::uint8_t wanted,
                      int tickChanges);
// count times in a row: portPoll until bit 0 is clear, then until it is set (the start of the
// next horizontal retrace), each of at most maxReads reads. On a virtual clock the status
// port's moments are counted instead of read: the same end, in one wait.
void waitForRetraceStarts(Pc& pc, std::uint16_t port, int count, int maxReads);
// Whether the host's clock is virtual (Host::clockIsVirtual).
bool clockIsVirtual(Pc& pc);

// --- BIOS data cells that are more than storage ---
std::uint8_t timerTicksLow(Pc& pc);                 // 046Ch, the low byte of the tick count
void setKeyboardFlags(Pc& pc, std::uint8_t flags);  // 0417h, with the change logged

// --- Display pacing ---
// Video memory was written in one go: the display shows it at the next refresh.
void displayUpdated(Pc& pc);
// A glyph drawn on the graphics screen (graphicsText); clearing the screen forgets them.
void noteGraphicsGlyph(Pc& pc, const GraphicsGlyph& glyph);

// --- Keyboard (interrupt 16h / DOS) ---
// Non-blocking: "" when no key waits, one character, or 0 and the scan code. The scan code
// that a blocking read left pending is dropped, never returned as a character.
std::string keyReadNonBlocking(Pc& pc);
// What a loop of non-blocking reads gives when it ends: the first key typed, as
// keyReadNonBlocking gives it. In one call, the host sleeps until the key comes instead of being
// asked for it refresh by refresh.
std::string keyReadNonBlockingUntilTyped(Pc& pc);
// Blocking, no echo: one character; an extended key gives 0, then its scan code to the next
// blocking read.
std::uint8_t keyReadBlocking(Pc& pc);

// --- Speaker ---
void speakerTone(Pc& pc, int hz, int ticks);  // waits for an earlier tone, returns while it plays

// --- DOS ---
std::string dosDate(Pc& pc);  // "mm-dd-yyyy"
bool dosAllocate(Pc& pc, std::uint16_t paragraphs, std::uint16_t& segment);
void dosFree(Pc& pc, std::uint16_t segment);
std::uint8_t* dosBlock(Pc& pc, std::uint16_t segment);  // the block's bytes, nullptr if none
void farHeapRelease(Pc& pc, std::uint32_t bytes);       // the far heap shrinks, DOS gains
void farHeapGrow(Pc& pc, std::uint32_t bytes);          // and back
void consoleClear(Pc& pc);
void consoleWrite(Pc& pc, std::string_view cp857);  // at the cursor, CR LF and BEL as DOS
void consoleSetColour(Pc& pc, std::uint8_t foreground, std::uint8_t background);
void consoleSetCursor(Pc& pc, std::uint8_t row, std::uint8_t col);  // 1-based
[[noreturn]] void programEnd(int exitCode);
[[noreturn]] void programRestart(Pc& pc);
