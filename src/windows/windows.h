// The text-window library: up to 15 overlapping windows over the screen (window 0), each
// writing into a virtual screen of its own, composed off-screen and shown by WUPDATE, with the
// explode and collapse animations and a line-input field.
//
// Every row and column at this interface is 1-based; values are 16-bit signed integers, results
// come back through the caller's variables, texts are code page 857 bytes. A handle that is not
// open, handle 0 where it is refused, or an argument outside its range makes a call do nothing;
// only WMEMSIZE, WINIT, WSTART, WOPEN and WCREATE report a status.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

constexpr int kWindowHandles = 16;  // handle 0 is the screen, 1–15 are windows
constexpr int kTitleCapacity = 70;
constexpr int kBorderSets = 9;
constexpr std::uint8_t kEndOfStack = 255;
constexpr std::uint8_t kHiddenFlag = 255;
constexpr std::uint8_t kAttributeOnlyShadow = 255;

// One window; positions are 0-based, the bytes unsigned.
struct WindowRecord {
  std::uint8_t virtualCols = 0, virtualRows = 0;
  std::uint8_t textAttribute = 0;
  std::uint8_t cursorRow = 0, cursorCol = 0;
  std::uint8_t cursorSize = 0;      // scan lines while this is the topmost shown window; 0: none
  std::uint16_t virtualScreen = 0;  // segment of the DOS block
  std::uint8_t visibleCols = 0, visibleRows = 0;
  std::uint8_t viewRow = 0, viewCol = 0;
  std::uint8_t originRow = 0, originCol = 0;
  std::uint8_t borderType = 0, borderAttribute = 0;
  std::uint8_t titleLength = 0;
  std::array<std::uint8_t, kTitleCapacity> title{};
  std::uint8_t titleAttribute = 0;
  std::uint8_t shadowChar = 0, shadowAttribute = 0;
  std::uint8_t hidden = 0;  // kHiddenFlag: left out of the composition
  std::uint8_t scroll = 0;  // non-zero: text past the last row scrolls the virtual screen
};

using BorderSet = std::array<std::uint8_t, 8>;  // ┌ ─ ┐ │ │ └ ─ ┘
using HandleList = std::array<std::uint8_t, kWindowHandles>;

constexpr HandleList emptyStack() {
  HandleList list{};
  list.fill(kEndOfStack);
  return list;
}

// Storage for the screens of cells the composition lends out (the windows below one that
// explodes, collapses or takes a line, composed once), kept when it comes back: the animations
// and fields of a run then take nothing from the heap once one has run. No part of what the
// library holds: a copy of a library starts without any, and a library assigned another keeps
// its own.
struct ComposedCellsStore {
  std::vector<std::vector<std::uint8_t>> spare;

  ComposedCellsStore() = default;
  ComposedCellsStore(const ComposedCellsStore&) {}
  ComposedCellsStore& operator=(const ComposedCellsStore&) { return *this; }
};

struct WindowLibrary {
  std::uint8_t colourMode = 1;  // 0: attributes go through the monochrome translation
  std::uint8_t snow = 0;        // non-zero: one cell per horizontal retrace
  std::array<std::uint8_t, 8> brightness{0, 1, 3, 6, 2, 4, 5, 7};
  std::uint8_t cursorHeight = 0;
  std::array<BorderSet, kBorderSets> borders{{
      {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
      {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
      {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD},
      {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},
  }};
  std::uint16_t compositionBuffer = 0;  // segment; 0: none
  std::uint16_t crtStatusPort = 0x3DA;
  std::uint16_t videoSegment = 0xB800;
  HandleList open{};                   // 1: the handle is an open window
  HandleList stacking = emptyStack();  // bottom to top, then kEndOfStack
  std::array<WindowRecord, kWindowHandles> windows{};
  ComposedCellsStore composedCells;
};

// What the window operations run on: a PC and the library's state on it.
struct TextWindows {
  Pc& pc;
  WindowLibrary& library;
};

// --- Window table ---
// A computation of sizes alone: it reaches no window and no PC.
void WMEMSIZE(int16 rows, int16 cols, std::int32_t& bytes, int16& status);
void WINIT(const TextWindows& tw, int16 rows, int16 cols, int16& status);
void WSTART(const TextWindows& tw, int16& rows, int16& cols, int16& status);
void WOPEN(const TextWindows& tw, int16 virtualRows, int16 virtualCols, int16 top, int16 left,
           int16 bottom, int16 right, int16& handle, int16& status);
void WCREATE(const TextWindows& tw, int16& virtualRows, int16& virtualCols, int16& top, int16& left,
             int16& bottom, int16& right, int16& handle, int16& status);
void WCLOSE(const TextWindows& tw, int16 h);
void WTOP(const TextWindows& tw, int16 h);
void WGETTOP(const TextWindows& tw, int16& h);
void WHIDE(const TextWindows& tw, int16 h, int16 flag);
void WGETHIDE(const TextWindows& tw, int16 h, int16& flag);
void WDONE(const TextWindows& tw);

// --- Composition and display ---
void WUPDATE(const TextWindows& tw);
void WSNOW(const TextWindows& tw, int16 flag);
void WMONO(const TextWindows& tw, int16 flag);

// --- Colours, frame, shadow, title ---
void WCOLOR(const TextWindows& tw, int16 h, int16 foreground, int16 background);
void WGETCOLOR(const TextWindows& tw, int16 h, int16& foreground, int16& background);
void WBORDER(const TextWindows& tw, int16 h, int16 type, int16 foreground, int16 background);
void WGETBORDER(const TextWindows& tw, int16 h, int16& type, int16& foreground, int16& background);
void WDEFBORDER(const TextWindows& tw, int16 type, std::string_view characters);
void WGETDEFBORDER(const TextWindows& tw, int16 type, std::string& characters);
void WSHADOW(const TextWindows& tw, int16 h, std::string_view character, int16 foreground,
             int16 background);
void WGETSHADOW(const TextWindows& tw, int16 h, std::string& character, int16& foreground,
                int16& background);
void WTITLE(const TextWindows& tw, int16 h, std::string_view title, int16 foreground,
            int16 background);
void WGETTITLE(const TextWindows& tw, int16 h, std::string& title, int16& length, int16& foreground,
               int16& background);

// --- Text ---
void WCLS(const TextWindows& tw, int16 h);
void WLOCATE(const TextWindows& tw, int16 h, int16 row, int16 col);
void WGETPOS(const TextWindows& tw, int16 h, int16& row, int16& col);
void WPRINT(const TextWindows& tw, int16 h, std::string_view text);
void WPRINTLN(const TextWindows& tw, int16 h, std::string_view text);
void WSCROLL(const TextWindows& tw, int16 h, int16 flag);
void WGETSCROLL(const TextWindows& tw, int16 h, int16& flag);
void WINSCHAR(const TextWindows& tw, int16 h);
void WDELCHAR(const TextWindows& tw, int16 h);
void WINSLINE(const TextWindows& tw, int16 h);
void WDELLINE(const TextWindows& tw, int16 h);
void WCOPY(const TextWindows& tw, int16 source, int16 destination);
void WCURSOR(const TextWindows& tw, int16 h, int16 size);
void WGETCURSOR(const TextWindows& tw, int16 h, int16& size);

// --- View, size and position ---
void WVIEW(const TextWindows& tw, int16 h, int16 row, int16 col);
void WGETVIEW(const TextWindows& tw, int16 h, int16& row, int16& col);
void WSIZE(const TextWindows& tw, int16 h, int16 rows, int16 cols);
void WGETSIZE(const TextWindows& tw, int16 h, int16& rows, int16& cols);
void WGETVSIZE(const TextWindows& tw, int16 h, int16& rows, int16& cols);
void WMOVE(const TextWindows& tw, int16 h, int16 row, int16 col);
void WGETORIGIN(const TextWindows& tw, int16 h, int16& row, int16& col);

// --- Animations ---
void WEXPLODE(const TextWindows& tw, int16 h);
void WCOLLAPS(const TextWindows& tw, int16 h);

// --- Line input: edits `text` at the window's cursor until a terminator; `key` gets it ---
void WINPUT(const TextWindows& tw, const int16& window, const std::string& allowed,
            const std::string& terminators, const std::string& extendedTerminators,
            const int16& maxLength, std::string& text, std::string& key);
