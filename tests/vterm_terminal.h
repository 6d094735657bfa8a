// A real terminal emulator (libvterm) to show a program's output on, for the tests that read
// the terminal host's output back.
#pragma once

#include <vterm.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "hosts/terminal.h"

class Vterm {
 public:
  Vterm(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    // What the terminal answers (DA1 and the like) is kept for whoever plays the line.
    vterm_output_set_callback(
        vt_,
        [](const char* bytes, std::size_t length, void* user) {
          static_cast<Vterm*>(user)->answers.append(bytes, length);
        },
        this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* self = static_cast<Vterm*>(user);
      if (prop == VTERM_PROP_ALTSCREEN) self->altScreen = value->boolean;
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean;
      if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = value->number;
      if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink = value->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Vterm() { vterm_free(vt_); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
  int rows() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_, &rows, &cols);
    return rows;
  }
  int cols() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_, &rows, &cols);
    return cols;
  }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, {row, col}, &c);
    return c;
  }
  char32_t character(int row, int col) const {
    const char32_t c = cell(row, col).chars[0];
    return c == 0 ? U' ' : c;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  VTermState* state() const { return vterm_obtain_state(vt_); }

  bool altScreen = false, cursorVisible = true, cursorBlink = false;
  int cursorShape = 0;
  std::string answers;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

// The colour level's name, for the trace of a test that runs at each.
inline const char* levelName(ColourLevel level) {
  switch (level) {
    case ColourLevel::TrueColour: return "truecolour";
    case ColourLevel::Ansi256: return "ansi256";
    case ColourLevel::Ansi16: return "ansi16";
    case ColourLevel::Ansi8: return "ansi8";
  }
  return "?";
}

// Bytes as C would write them: control and non-ASCII bytes as \xNN.
inline std::string escapedBytes(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}
