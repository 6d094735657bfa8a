// The interactive hosts as the program's entry sees them: each one's own options and the call
// that opens it. No host library's header comes in here.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

struct TerminalOptions {
  std::string graphics =
      "auto";  // how the graphics screen is shown: auto, sixel, kitty, iterm, blocks
};

struct WindowOptions {
  int scale = 0;  // window pixels per picture pixel; 0: the host chooses
  bool fullscreen = false;
};

// Open the terminal of stdin and stdout, or a window on the display; each throws
// std::runtime_error (one Turkish line) when it cannot.
std::unique_ptr<Host> makeTerminalHost(const TerminalOptions& options);
std::unique_ptr<Host> makeWindowHost(const WindowOptions& options);
