// The program itself: start-up and video check, the text-mode screens and the values that
// live for the whole run.
#pragma once

#include <functional>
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
AppState& app();

// Detects the display adapter: class 1 MDA, 2 Hercules, 3 CGA, 4 EGA, 5 MCGA, 6 VGA, and
// whether the display is monochrome (1) or colour (0).
void GADAPTER(int16& adapterClass, int16& monoFlag);

// Refuses an adapter below VGA (ends the program), re-runs the program from mode 7 (ends this
// run), or prepares the run-wide values.
void StartUp();

// The whole program: start-up, then the screens until the user leaves. It ends by throwing
// ProgramEnd or ProgramRestart (platform.h).
void RunProgram();

// Every library of the program as a fresh process has it, and the emulated PC powered on with
// config and connected to host (none: a PC that only draws), so that runs in one process never
// meet.
void ResetProgram(const PcConfig& config, Host* host);

// How one run ended: the program's exit status, or (none) its request to run again, which a
// fresh run in video mode 2 answers.
struct RunOutcome {
  std::optional<int> exitCode;
};

// Runs the program once on host from clean state; the host then gives back what it took.
RunOutcome RunProgramOnce(const PcConfig& config, Host& host);

// Every library's state at one moment of a run, for runs that start there instead of at the
// beginning: the fuzz targets, which would otherwise spend most of each input on the title
// screen's animations. The host's clock stands at clockMicros.
struct ProgramState;
// The state once the start-up and the title screen are done, reached on host (a virtual clock,
// no keys), into a state kept for it as SaveProgramState saves; false, and `into` left as it
// was, when the run ends or restarts before (a refused adapter, mode 7).
bool ProgramStateAfterTitle(const PcConfig& config, Host& host, ProgramState& into);
// Goes on from that state on host, as the run that made it would have: the birth-date loop
// first. The host's virtual clock is brought to the state's moment.
RunOutcome RunProgramAfterTitle(const ProgramState& state, Host& host);
// Called at the top of each pass of the birth-date loop, where the whole state of the run lies
// in the libraries and the host, none of it on the stack: the state taken there
// (SaveProgramState) goes on through RunProgramAfterTitle exactly as the run itself goes on.
// Nothing is called by default; an empty function stops the calls.
void SetMainLoopObserver(std::function<void()> observer);
// Every library's state now, and the clock of the host the program runs on, into a state kept
// for it. Its storage is used again: saving into the same state over and over allocates only
// to hold more than it ever held, never once for each save.
void SaveProgramState(ProgramState& into, Host& host);

// Runs the program on host until it ends, answering its restart with a run in this process
// (where no executable can be run again: the browser, tests). Returns the exit status; a
// restarted run that asks to restart again is a fault (std::logic_error).
int RunProgramInProcess(PcConfig config, Host& host);

// The check of a submitted birth date: true when it is refused. Ended with Enter, the text must
// be ten characters with its first "/" third and no February day above 29; ended by an
// extended key, these tests are skipped. Either way a month outside 1–12, which no table of the
// calendar has an entry for, is refused.
bool BirthDateRefused(std::string_view birthDate, bool byEnter);
