// The interactive hosts as the program's entry sees them: each one's own options and the call
// that opens it. The terminal and window hosts are modules of their own (zamancark-terminal.so,
// zamancark-window.so), loaded only when chosen, so that a batch job or a headless run loads
// none of their libraries. No host library's header comes in here.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/host.h"

struct TerminalOptions {
  std::string graphics = "auto";  // the graphics screen: auto, sixel, kitty, iterm, blocks
};

// What --terminal-info found: the report, and whether there was a terminal to ask.
struct TerminalInfo {
  std::string text;
  bool terminal = false;
};

struct WindowOptions {
  int scale = 0;  // window pixels per picture pixel; 0: the host chooses
  bool fullscreen = false;
};

// Load the host's module from beside the executable (the build tree and every install keep
// it at the same place relative to the program; with the executable unknown, the configured
// install folder) and open the terminal of stdin and stdout, or a window on the display. Each
// throws std::runtime_error (one Turkish line) when the module cannot be loaded or the host
// cannot open.
std::unique_ptr<Host> openTerminalHost(const TerminalOptions& options,
                                       const std::filesystem::path& executable);
std::unique_ptr<Host> openWindowHost(const WindowOptions& options,
                                     const std::filesystem::path& executable);
// The terminal host's findings about the controlling terminal, from the terminal's module.
TerminalInfo terminalInfo(const TerminalOptions& options, const std::filesystem::path& executable);

// The entry symbol of one of the program's modules (file), found as the hosts' modules are and
// loaded once for the run; what names the module in the one-line std::runtime_error when it
// cannot be loaded ("uçbirim konağı").
void* moduleEntry(const std::string& what, const std::string& file, const char* symbol,
                  const std::filesystem::path& executable);

// What each module makes its host with (terminal.cpp, window.cpp): a new host, or a
// std::runtime_error. The entries the loader finds are C (host_calls.h).
std::unique_ptr<Host> makeTerminalHost(const TerminalOptions& options);
std::unique_ptr<Host> makeWindowHost(const WindowOptions& options);
TerminalInfo surveyTerminal(const TerminalOptions& options);
