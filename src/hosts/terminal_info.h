// What the terminal host finds out about the terminal it would run in, for `--terminal-info`:
// the environment, the terminal's answers to the start-up questions as they came, and each
// choice the host makes from them with the reason, so that a bug report can show them.
#pragma once

#include <string>
#include <string_view>

#include "hosts/terminal.h"

// Why colourLevelFor chooses what it does, in words; probed: the terminal was asked to give
// back an RGB colour (not through a multiplexer, nor of the Linux console).
std::string colourLevelReason(int terminfoColours, std::string_view colorterm, bool directColour,
                              bool probed);
// Why chooseGraphics chooses what it does for option (auto or a forced one) and facts.
std::string graphicsReason(std::string_view option, const TerminalFacts& facts);
// For an image protocol forced by --graphics that the terminal did not confirm (its answers,
// or for iTerm2 its environment), the one line a run says after it ends; empty otherwise.
std::string unconfirmedGraphics(std::string_view option, const TerminalFacts& facts);
// Why blockSymbolsFor chooses what it does.
std::string blockSymbolsReason(const TerminalFacts& facts);

// Everything the report is made of: found by terminalInfoText's caller, or given by a test.
struct TerminalSurvey {
  bool terminal = false;  // a terminal was there to ask
  std::string noTerminalWhy;
  TerminalFacts facts;
  std::string multiplexerName;  // "tmux", "screen"; empty when none
  std::string graphicsOption = "auto";
  bool noColour = false;  // NO_COLOR set and not empty
  int terminfoColours = -1;
  TerminalAbilities abilities;
  TerminalGeometry geometry;
  bool pixelsFromKernel = false;  // the cell size came with the window size
  KeyDecoder::Replies replies;
  bool askedStrings = false;  // the questions answered by strings were asked
  std::string questions;      // as sent
  std::string answers;        // as received while the host would wait for them
  std::string lateAnswers;    // as received after that
  int waitMs = 0, lateWaitMs = 0;
};

// The report, one fact a line.
std::string terminalInfoText(const TerminalSurvey& survey);

// Control and non-ASCII bytes as \e and \xNN, so that a terminal's answer can be read and pasted.
std::string visibleBytes(std::string_view bytes);
