#include "platform/platform.h"

#include <algorithm>
#include <cstdio>

#include "base/blocks.h"
#include "platform/fonts.h"

namespace {

std::uint64_t now(Pc& pc) {
  return pc.host->nowMicros();
}

void logEvent(Pc& pc, const char* format, unsigned value) {
  char line[32];
  std::snprintf(line, sizeof line, format, value);
  pc.host->logEvent(line);
}

bool isTextMode(std::uint8_t mode) {
  return mode <= 3 || mode == 7;
}

bool isVgaFamily(Adapter a) {
  return a == Adapter::Vga || a == Adapter::VgaMono;
}

bool hasMonochromeController(Adapter a) {
  return a == Adapter::EgaMono || a == Adapter::Hercules || a == Adapter::Mda;
}

void setBorder(Pc& pc, std::uint8_t colour) {
  if (pc.border != colour) logEvent(pc, "border %02X", colour);
  pc.border = colour;
}

std::uint8_t* textCell(Pc& pc, int row, int col) {
  return &pc.textMemory[(row * kTextCols + col) * 2];
}

// Draws one glyph of the graphics font into a cell of the 640×480 screen.
void drawGraphicsCell(Pc& pc, int row, int col, std::uint8_t character, std::uint8_t foreground,
                      std::uint8_t background) {
  const int height = pc.bios.charHeight;
  if (!pc.graphicsFont || col < 0 || col >= kTextCols || row < 0) return;
  std::uint8_t* pixels = pc.frameBuffer.writablePixels();
  for (int line = 0; line < height; ++line) {
    const int y = row * height + line;
    if (y >= kScreenHeight) return;
    const std::uint8_t bits = pc.graphicsFont[character * height + line];
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = bits & (0x80 >> bit);
      pixels[y * kScreenWidth + col * 8 + bit] = set ? foreground : background;
    }
  }
}

int screenRows(Pc& pc) {
  return isTextMode(pc.bios.videoMode) ? kTextRows : kScreenHeight / pc.bios.charHeight;
}

// The cursor of page 0 moves one line down, scrolling the whole screen at the bottom.
void teletypeLineFeed(Pc& pc, std::uint8_t fill) {
  const int last = screenRows(pc) - 1;
  if (pc.bios.cursorRow < last) {
    ++pc.bios.cursorRow;
  } else {
    biosScrollUp(pc, 1, fill, 0, 0, static_cast<std::uint8_t>(last), kTextCols - 1);
  }
}

void writeAtCursor(Pc& pc, std::uint8_t character, std::uint8_t attribute, bool keepAttribute) {
  BiosData& b = pc.bios;
  if (isTextMode(b.videoMode)) {
    std::uint8_t* cell = textCell(pc, b.cursorRow, b.cursorCol);
    cell[0] = character;
    if (!keepAttribute) cell[1] = attribute;
  } else {
    drawGraphicsCell(pc, b.cursorRow, b.cursorCol, character, attribute & 0x0F, 0);
  }
  if (++b.cursorCol >= kTextCols) {
    b.cursorCol = 0;
    teletypeLineFeed(pc, isTextMode(b.videoMode) ? 0x07 : 0);
  }
}

// DOS and BIOS character output share these rules; they differ in the attribute they write.
void outputCharacter(Pc& pc, std::uint8_t character, std::uint8_t attribute, bool keepAttribute) {
  BiosData& b = pc.bios;
  switch (character) {
    case 7: pc.host->bell(); return;
    case 8:
      if (b.cursorCol > 0) --b.cursorCol;
      return;
    case 10: teletypeLineFeed(pc, isTextMode(b.videoMode) ? 0x07 : 0); return;
    case 13: b.cursorCol = 0; return;
    default: writeAtCursor(pc, character, attribute, keepAttribute);
  }
}

void scrollTextUp(Pc& pc, int lines, std::uint8_t attribute, int top, int left, int bottom,
                  int right) {
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      std::uint8_t* cell = textCell(pc, row, col);
      if (row + lines <= bottom) {
        const std::uint8_t* from = textCell(pc, row + lines, col);
        cell[0] = from[0];
        cell[1] = from[1];
      } else {
        cell[0] = ' ';
        cell[1] = attribute;
      }
    }
  }
}

void scrollGraphicsUp(Pc& pc, int lines, std::uint8_t colour, int top, int left, int bottom,
                      int right) {
  const int h = pc.bios.charHeight;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  const int x0 = left * 8, x1 = right * 8 + 8;
  const int yTop = top * h, yBottom = std::min((bottom + 1) * h, kScreenHeight);
  std::uint8_t* pixels = pc.frameBuffer.writablePixels();
  for (int y = yTop; y < yBottom; ++y) {
    std::uint8_t* line = pixels + y * kScreenWidth;
    const int from = y + lines * h;
    if (from < yBottom) {
      std::copy(pixels + from * kScreenWidth + x0, pixels + from * kScreenWidth + x1, line + x0);
    } else {
      std::fill(line + x0, line + x1, static_cast<std::uint8_t>(colour & 0x0F));
    }
  }
}

// Every cell of text memory a blank in `attribute`.
void blankTextMemory(Pc& pc, std::uint8_t attribute) {
  fillCells(pc.textMemory.data(), kTextBytes / 2, ' ', attribute);
}

// Scan lines of a character cell in the adapter's text modes.
int textCellHeight(Adapter a) {
  switch (a) {
    case Adapter::Vga:
    case Adapter::VgaMono:
    case Adapter::Mcga:
    case Adapter::McgaMono: return 16;
    case Adapter::Ega:
    case Adapter::EgaMono:
    case Adapter::Hercules:
    case Adapter::Mda: return 14;
    case Adapter::Cga: break;
  }
  return 8;
}

// The underline cursor an adapter's BIOS sets at power-on and at every mode set: two lines. The
// 14- and 16-line cells keep their last line free below it (13–14 of 16, 11–12 of 14); the
// 8-line cell of a CGA has no line to spare, its cursor is 6–7.
void setUnderlineCursor(Pc& pc) {
  const int h = pc.bios.charHeight;
  const int end = h >= 14 ? h - 2 : h - 1;
  pc.cursorStart = static_cast<std::uint8_t>(end - 1);
  pc.cursorEnd = static_cast<std::uint8_t>(end);
  pc.cursorHidden = false;
}

}  // namespace

Pc::Pc(const PcConfig& startConfig, Host& connectedHost)
    : config(startConfig), host(&connectedHost) {
  dosFreeParagraphs = config.memoryParagraphs;
  farHeapParagraphs = 0x1000;
  BiosData& b = bios;
  b.charHeight = static_cast<std::uint8_t>(textCellHeight(config.adapter));
  b.crtcPort = hasMonochromeController(config.adapter) ? 0x3B4 : 0x3D4;
  if (isVgaFamily(config.adapter) && config.videoMode == 7) b.crtcPort = 0x3B4;
  b.videoMode = config.videoMode;
  setUnderlineCursor(*this);
  graphicsFont = kFontCp857_8x16;
  blankTextMemory(*this, 0x07);
}

void biosSetMode(Pc& pc, std::uint8_t mode) {
  BiosData& b = pc.bios;
  b.videoMode = mode;
  logEvent(pc, "mode %02X", mode);
  if (isVgaFamily(pc.config.adapter)) b.crtcPort = mode == 7 ? 0x3B4 : 0x3D4;
  blankTextMemory(pc, 0x07);
  pc.frameBuffer.fill(0);
  pc.graphicsText.clear();
  b.cursorRow = 0;
  b.cursorCol = 0;
  setBorder(pc, 0);
  b.charHeight = static_cast<std::uint8_t>(textCellHeight(pc.config.adapter));
  pc.graphicsFont = kFontCp857_8x16;
  setUnderlineCursor(pc);
  displayUpdated(pc);
}

CursorLines emulatedCursorLines(int cellHeight, std::uint8_t start, std::uint8_t end) {
  if (cellHeight <= 8 || start > 7 || end > 7 || end < start || end <= 3) return {start, end};
  const int last = cellHeight - 1;
  if (end - start >= 3) {  // four lines or more: the lower half, or a block down to the bottom
    return {static_cast<std::uint8_t>(start > 2 ? cellHeight / 2 : start),
            static_cast<std::uint8_t>(last)};
  }
  // One to three lines keep their count and end where the cell's own underline ends.
  const int bottom = cellHeight >= 14 ? last - 1 : last;
  return {static_cast<std::uint8_t>(bottom - (end - start)), static_cast<std::uint8_t>(bottom)};
}

void biosSetCursorShape(Pc& pc, std::uint8_t start, std::uint8_t end) {
  pc.cursorHidden = (start & 0x20) != 0;
  if (pc.cursorHidden) return;
  start &= 0x1F;
  end &= 0x1F;
  // With cursor emulation on, a VGA BIOS takes every shape of the 8-line cell as meant for
  // its taller cell (a program written for a CGA asks 6–7 and gets the VGA's underline).
  if (isVgaFamily(pc.config.adapter) && !(pc.bios.egaControl & 1)) {
    const CursorLines lines = emulatedCursorLines(pc.bios.charHeight, start, end);
    start = lines.start;
    end = lines.end;
  }
  pc.cursorStart = start;
  pc.cursorEnd = end;
}

void biosSetCursorPosition(Pc& pc, std::uint8_t row, std::uint8_t col) {
  pc.bios.cursorRow = row;
  pc.bios.cursorCol = col;
}

void biosScrollUp(Pc& pc, std::uint8_t lines, std::uint8_t fill, std::uint8_t top,
                  std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  const int lastRow = screenRows(pc) - 1;
  const int b = std::min<int>(bottom, lastRow), r = std::min<int>(right, kTextCols - 1);
  if (top > b || left > r) return;
  if (isTextMode(pc.bios.videoMode)) {
    scrollTextUp(pc, lines, fill, top, left, b, r);
  } else {
    scrollGraphicsUp(pc, lines, fill, top, left, b, r);
    pc.graphicsText.clear();  // moved or gone: where, is not kept
  }
}

void noteGraphicsGlyph(Pc& pc, const GraphicsGlyph& glyph) {
  if (isTextMode(pc.bios.videoMode)) return;
  pc.graphicsText.push_back(glyph);
}

void biosTeletype(Pc& pc, std::uint8_t character, std::uint8_t colour) {
  outputCharacter(pc, character, colour, true);
  displayUpdated(pc);
}

void biosSetBorder(Pc& pc, std::uint8_t colour) {
  setBorder(pc, colour);
}

DisplayCombination biosReadDisplayCombination(Pc& pc) {
  switch (pc.config.adapter) {
    case Adapter::Vga: return {0x1A, 0x08};
    case Adapter::VgaMono: return {0x1A, 0x07};
    case Adapter::Mcga: return {0x1A, 0x0C};
    case Adapter::McgaMono: return {0x1A, 0x0B};
    default: return {0x00, 0x00};  // no such service: AL comes back unchanged
  }
}

EgaInformation biosEgaInformation(Pc& pc) {
  switch (pc.config.adapter) {
    case Adapter::Vga:
    case Adapter::Ega: return {0x00, 0x03};
    case Adapter::VgaMono:
    case Adapter::EgaMono: return {0x01, 0x03};
    default: return {0x00, 0x10};  // no EGA BIOS: BL comes back as 10h
  }
}

namespace {

// The display status port over time, in whole microseconds. Scan line n lasts from
// n·10⁶/31,469 µs to (n+1)·10⁶/31,469 µs; its phase, in millionths of the line, is exact in
// integers, and its last fifth is the horizontal retrace.
constexpr auto kLinesPerSecond = static_cast<std::uint64_t>(kHorizontalRetraceHz);
constexpr std::uint64_t kRetracePhase = 800000;
constexpr std::uint64_t kVerticalRetraceMicros = 64;  // at the end of each refresh
constexpr std::uint64_t kHerculesFrameMicros = 20000, kHerculesSyncFrom = 18800;  // 50 Hz

std::uint64_t linePhase(std::uint64_t t) {
  return t % 1000000 * kLinesPerSecond % 1000000;
}

std::uint8_t statusAt(Pc& pc, std::uint64_t t) {
  const bool horizontalRetrace = linePhase(t) >= kRetracePhase;
  switch (pc.config.adapter) {
    case Adapter::Mda: return static_cast<std::uint8_t>(0xF0 | (horizontalRetrace ? 1 : 0));
    case Adapter::Hercules: {
      const bool vsync = t % kHerculesFrameMicros >= kHerculesSyncFrom;
      return static_cast<std::uint8_t>(0x70 | (vsync ? 0 : 0x80) | (horizontalRetrace ? 1 : 0));
    }
    default: {
      const bool verticalRetrace = t % kRefreshMicros >= kRefreshMicros - kVerticalRetraceMicros;
      return static_cast<std::uint8_t>((verticalRetrace ? 0x08 : 0) |
                                       (horizontalRetrace || verticalRetrace ? 1 : 0));
    }
  }
}

// How long from t until the status port may show something else: the nearest edge of the
// horizontal retrace, the vertical retrace or the Hercules sync.
std::uint64_t microsToStatusChange(std::uint64_t t) {
  const std::uint64_t phase = linePhase(t);
  const std::uint64_t phaseEdge = phase < kRetracePhase ? kRetracePhase : 1000000;
  const std::uint64_t line = (phaseEdge - phase + kLinesPerSecond - 1) / kLinesPerSecond;
  const auto untilEdge = [t](std::uint64_t period, std::uint64_t from) {
    const std::uint64_t into = t % period;
    return into < from ? from - into : period - into;
  };
  return std::min(line, std::min(untilEdge(kRefreshMicros, kRefreshMicros - kVerticalRetraceMicros),
                                 untilEdge(kHerculesFrameMicros, kHerculesSyncFrom)));
}

// The status port's bit 0 rises (clear at t - 1, set at t) once in each scan line, at the
// first whole microsecond of its horizontal retrace: line n's at ceil((10⁶n + 800,000) /
// 31,469). On the colour adapters the vertical retrace holds the bit set for its 64 µs: the lines'
// rises from its first moment to the moment after it are not rises of the bit, and its start
// is one when the bit was clear just before.
std::uint64_t horizontalRisesUpTo(std::uint64_t t) {
  const std::uint64_t phases = t * kLinesPerSecond;
  return phases < kRetracePhase ? 0 : (phases - kRetracePhase) / 1000000 + 1;
}

bool horizontalRetraceAt(std::uint64_t t) {
  return linePhase(t) >= kRetracePhase;
}

// The rises of bit 0 at moments u with from < u <= to.
std::uint64_t risesBetween(Pc& pc, std::uint64_t from, std::uint64_t to) {
  if (to <= from) return 0;
  std::uint64_t rises = horizontalRisesUpTo(to) - horizontalRisesUpTo(from);
  const Adapter adapter = pc.config.adapter;
  if (adapter == Adapter::Mda || adapter == Adapter::Hercules) return rises;  // no vertical
  const std::uint64_t firstVertical = kRefreshMicros - kVerticalRetraceMicros;
  // Each vertical retrace [s, s + 63] near (from, to]: the lines' rises in [s, s + 64] go,
  // its own start comes when the bit was clear before it.
  std::uint64_t k = from > kRefreshMicros ? from / kRefreshMicros - 1 : 0;
  for (;; ++k) {
    const std::uint64_t s = k * kRefreshMicros + firstVertical;
    if (s > to) break;
    const std::uint64_t lostFrom = std::max(s, from + 1), lostTo = std::min(s + 64, to);
    if (lostFrom <= lostTo) {
      rises -= horizontalRisesUpTo(lostTo) - horizontalRisesUpTo(lostFrom - 1);
    }
    if (s > from && s > 0 && !horizontalRetraceAt(s - 1)) ++rises;
  }
  return rises;
}

bool isStatusPort(Pc& pc, std::uint16_t port) {
  return port == pc.bios.crtcPort + 6;
}

// What a read of the port gives at moment t: only the status port is wired.
std::uint8_t portValueAt(Pc& pc, std::uint16_t port, std::uint64_t t) {
  return isStatusPort(pc, port) ? statusAt(pc, t) : 0xFF;
}

// The timer's tick count at moment t, in microseconds.
std::uint64_t timerTicksAt(std::uint64_t t) {
  return t * kTimerHz_x1000 / 1000000000ull;
}

}  // namespace

bool clockIsVirtual(Pc& pc) {
  return pc.host->clockIsVirtual();
}

void waitForRetraceStarts(Pc& pc, std::uint16_t port, int count, int maxReads) {
  // The counting covers the status port on a virtual clock, where neither poll can run out of
  // reads: no wait for the bit lasts near maxReads microseconds.
  if (!clockIsVirtual(pc) || !isStatusPort(pc, port) || maxReads < 200) {
    for (int i = 0; i < count; ++i) {
      portPoll(pc, port, 1, 0, maxReads);
      portPoll(pc, port, 1, 1, maxReads);
    }
    return;
  }
  if (count <= 0) return;
  // Each round ends at the first rise at least two moments on: a read to see the bit clear,
  // one to see it set.
  const std::uint64_t start = now(pc);
  const auto wanted = static_cast<std::uint64_t>(count);
  std::uint64_t low = start + 2, high = start + 2 + wanted * 64 + 2 * kRefreshMicros;
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (risesBetween(pc, start + 1, middle) >= wanted) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  pc.host->waitUntil(low);
}

std::uint8_t portIn(Pc& pc, std::uint16_t port) {
  if (!isStatusPort(pc, port)) return 0xFF;
  // Reading a port takes a moment; polling loops advance the clock, virtual or real.
  pc.host->waitUntil(now(pc) + 1);
  return statusAt(pc, now(pc));
}

int portPoll(Pc& pc, std::uint16_t port, std::uint8_t mask, std::uint8_t wanted, int maxReads) {
  if (maxReads <= 0) return 0;
  if (!isStatusPort(pc, port)) {  // the same value at every read
    return (portValueAt(pc, port, now(pc)) & mask) == wanted ? 1 : maxReads;
  }
  // Read k happens at start + k, as a loop of portIn makes it on a clock that keeps up.
  const std::uint64_t start = now(pc);
  int reads = 1;
  while (reads < maxReads && (statusAt(pc, start + reads) & mask) != wanted) {
    const std::uint64_t next = static_cast<std::uint64_t>(reads) +
                               microsToStatusChange(start + static_cast<std::uint64_t>(reads));
    reads = static_cast<int>(std::min<std::uint64_t>(next, static_cast<std::uint64_t>(maxReads)));
  }
  // Real hosts return at once from so short a wait, as from each read of the loop: keep asking
  // until their clock is there, but never more often than the loop may read.
  const std::uint64_t until = start + static_cast<std::uint64_t>(reads);
  int asked = 0;
  do {
    pc.host->waitUntil(until);
  } while (++asked < maxReads && now(pc) < until);
  return reads;
}

bool portPollForTicks(Pc& pc, std::uint16_t port, std::uint8_t mask, std::uint8_t wanted,
                      int tickChanges) {
  // Read k is at start + k; the changes are seen one by one (the tick is far longer than a
  // read), so the last read is the one at the first moment of tick `ticks + tickChanges`.
  const std::uint64_t start = now(pc);
  const std::uint64_t target =
      timerTicksAt(start) + static_cast<std::uint64_t>(std::max(tickChanges, 1));
  const std::uint64_t last = (target * 1000000000ull + kTimerHz_x1000 - 1) / kTimerHz_x1000;
  const int reads = portPoll(pc, port, mask, wanted, static_cast<int>(last - start));
  return (portValueAt(pc, port, start + static_cast<std::uint64_t>(reads)) & mask) == wanted;
}

std::uint8_t timerTicksLow(Pc& pc) {
  return static_cast<std::uint8_t>(timerTicksAt(now(pc)));
}

void setKeyboardFlags(Pc& pc, std::uint8_t flags) {
  if (flags != pc.bios.keyboardFlags) logEvent(pc, "flags %02X", flags);
  pc.bios.keyboardFlags = flags;
}

void displayUpdated(Pc& pc) {
  pc.host->present(pc);
  const std::uint64_t next = (now(pc) / kRefreshMicros + 1) * kRefreshMicros;
  pc.host->waitUntil(next);
}

namespace {

// What the keyboard handler does as a key arrives: Ins flips the insert state.
void keyArrived(Pc& pc, const Key& key) {
  if (key.extended() && key.scanCode == scan::Ins) {
    setKeyboardFlags(pc, pc.bios.keyboardFlags ^ kInsertState);
  }
}

Key readHostKey(Pc& pc, bool wait) {
  std::optional<Key> key = pc.host->readKey(pc, wait);
  if (!key) {
    if (wait) throw ProgramEnd{3};  // input ended while the program waits for a key
    return Key{0, 0};
  }
  keyArrived(pc, *key);
  return *key;
}

std::string typedKey(const Key& key) {
  if (key == Key{0, 0}) return "";
  if (key.extended()) return std::string{'\0', static_cast<char>(key.scanCode)};
  return std::string(1, static_cast<char>(key.character));
}

}  // namespace

std::string keyReadNonBlocking(Pc& pc) {
  // The scan code left by a blocking read belongs to a key that read has already taken: only
  // the next blocking read returns it. Here it would come back as a typed character (F5 as
  // "?"), so it is dropped.
  pc.pendingScanCode = -1;
  return typedKey(readHostKey(pc, false));
}

std::string keyReadNonBlockingUntilTyped(Pc& pc) {
  pc.pendingScanCode = -1;
  std::string key;
  while (key.empty()) key = typedKey(readHostKey(pc, true));
  return key;
}

std::uint8_t keyReadBlocking(Pc& pc) {
  if (pc.pendingScanCode >= 0) {
    const auto scanCode = static_cast<std::uint8_t>(pc.pendingScanCode);
    pc.pendingScanCode = -1;
    return scanCode;
  }
  const Key key = readHostKey(pc, true);
  if (key.extended()) pc.pendingScanCode = key.scanCode;
  return key.character;
}

void speakerTone(Pc& pc, int hz, int ticks) {
  if (pc.toneEndsMicros > now(pc)) pc.host->waitUntil(pc.toneEndsMicros);
  pc.host->tone(hz, ticks);
  pc.toneEndsMicros = now(pc) + static_cast<std::uint64_t>(ticks) * 1000000000ull / kTimerHz_x1000;
}

std::string dosDate(Pc& pc) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", pc.config.month, pc.config.day,
                pc.config.year);
  return text;
}

bool dosAllocate(Pc& pc, std::uint16_t paragraphs, std::uint16_t& segment) {
  if (paragraphs > pc.dosFreeParagraphs) return false;
  std::uint16_t candidate = pc.nextSegment;
  while (candidate == 0 || pc.blocks.count(candidate)) ++candidate;
  pc.nextSegment = static_cast<std::uint16_t>(candidate + 1);
  pc.blocks[candidate].assign(static_cast<std::size_t>(paragraphs) * 16, 0);
  pc.dosFreeParagraphs -= paragraphs;
  segment = candidate;
  return true;
}

void dosFree(Pc& pc, std::uint16_t segment) {
  auto block = pc.blocks.find(segment);
  if (block == pc.blocks.end()) return;
  pc.dosFreeParagraphs += static_cast<std::uint32_t>(block->second.size() / 16);
  pc.blocks.erase(block);
}

std::uint8_t* dosBlock(Pc& pc, std::uint16_t segment) {
  auto block = pc.blocks.find(segment);
  return block == pc.blocks.end() ? nullptr : block->second.data();
}

void farHeapRelease(Pc& pc, std::uint32_t bytes) {
  const std::uint32_t n = std::min((bytes + 15) / 16, pc.farHeapParagraphs);
  pc.farHeapParagraphs -= n;
  pc.dosFreeParagraphs += n;
}

void farHeapGrow(Pc& pc, std::uint32_t bytes) {
  const std::uint32_t n = std::min((bytes + 15) / 16, pc.dosFreeParagraphs);
  pc.dosFreeParagraphs -= n;
  pc.farHeapParagraphs += n;
}

void consoleClear(Pc& pc) {
  blankTextMemory(pc, pc.consoleAttribute);
  biosSetCursorPosition(pc, 0, 0);
  displayUpdated(pc);
}

void consoleWrite(Pc& pc, std::string_view cp857) {
  for (char c : cp857)
    outputCharacter(pc, static_cast<std::uint8_t>(c), pc.consoleAttribute, false);
  displayUpdated(pc);
}

void consoleSetColour(Pc& pc, std::uint8_t foreground, std::uint8_t background) {
  pc.consoleAttribute = static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                                  ((foreground & 0x10) ? 0x80 : 0));
}

void consoleSetCursor(Pc& pc, std::uint8_t row, std::uint8_t col) {
  if (row < 1 || row > kTextRows || col < 1 || col > kTextCols) return;
  biosSetCursorPosition(pc, static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(col - 1));
  displayUpdated(pc);
}

void programEnd(int exitCode) {
  throw ProgramEnd{exitCode};
}

void programRestart(Pc& pc) {
  pc.host->logEvent("restart");
  throw ProgramRestart{};
}
