// The program itself: start-up and video check, the text-mode screens and the values that
// live for the whole run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The run-wide values and the handles of the program's windows.
struct AppState {
  int16 adapterClass = 0;
  int16 monoFlag = 0;
  std::string creditName;  // code page 857
  std::string birthDate;   // the birth-date field's text
  std::string monthText;   // the month field's text
  std::string exitKey;     // the key that ended the last input field

  int16 bannerWindow = 0, dateWindow = 0, explainWindow = 0, footerWindow = 0, helpWindow = 0,
        monthWindow = 0, monthExplainWindow = 0, creditsWindow = 0;
  bool explainWindowOpen = false;  // until a birth date is first accepted
};

struct Machine;  // machine.h

// Detects the display adapter of pc: class 1 MDA, 2 Hercules, 3 CGA, 4 EGA, 5 MCGA, 6 VGA, and
// whether the display is monochrome (1) or colour (0).
void GADAPTER(Pc& pc, int16& adapterClass, int16& monoFlag);

// Refuses an adapter below VGA (ends the program), re-runs the program from mode 7 (ends this
// run), or prepares the run-wide values.
void StartUp(Machine& m);

// The whole program on m: start-up, then the screens until the user leaves. It ends by throwing
// ProgramEnd or ProgramRestart (platform.h).
void RunProgram(Machine& m);

// How one run ended: the program's exit status, or (none) its request to run again, which a
// fresh run in video mode 2 answers.
struct RunOutcome {
  std::optional<int> exitCode;
};

// Runs the program on m, a fresh machine, to its end; its host then gives back what it took.
RunOutcome RunProgramToTheEnd(Machine& m);

// Runs the program once on host, on a machine of its own made for the run (a clean start); the
// host then gives back what it took.
RunOutcome RunProgramOnce(const PcConfig& config, Host& host);

// Runs the program on host until it ends, answering its restart with a run in this process
// (where no executable can be run again: the browser, tests). Returns the exit status; a
// restarted run that asks to restart again is a fault (std::logic_error).
int RunProgramInProcess(PcConfig config, Host& host);

// The check of a submitted birth date: true when it is refused. Ended with Enter, the text must
// be ten characters with its first "/" third and no February day above 29; ended by an
// extended key, these tests are skipped. Either way a month outside 1–12, which no table of the
// calendar has an entry for, is refused.
bool BirthDateRefused(std::string_view birthDate, bool byEnter);
