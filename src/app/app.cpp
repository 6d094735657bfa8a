/*
 * Runs the program's parts in order and turns the two exceptions that end a run into a RunOutcome,
 * after telling the host. A restart gives an empty outcome, which the in-process runner answers
 * once, with a fresh machine in video mode 2.
 */
#include "app/app.h"

#include <memory>
#include <stdexcept>

#include "app/machine.h"
#include "screens.h"

void RunProgram(Machine& m) {
  StartUp(m);
  TitleScreen(m);
  BirthDateLoop(m);
}

RunOutcome RunToTheEnd(Machine& m, void (*part)(Machine&)) {
  try {
    part(m);
    // A part that simply returns ends here with status 0, through the same handler as any other
    // end.
    programEnd(0);
  } catch (const ProgramEnd& end) {
    m.pc.host->end(end.exitCode, m.pc);
    return {end.exitCode};
  } catch (const ProgramRestart&) {
    m.pc.host->end(std::nullopt, m.pc);
    return {};
  }
}

RunOutcome RunProgramToTheEnd(Machine& m) {
  return RunToTheEnd(m, RunProgram);
}

RunOutcome RunProgramOnce(const PcConfig& config, Host& host) {
  // On the heap: the frame buffer alone is more than a browser's stack holds.
  const auto machine = std::make_unique<Machine>(config, host);
  return RunProgramToTheEnd(*machine);
}

int RunProgramInProcess(PcConfig config, Host& host) {
  RunOutcome outcome = RunProgramOnce(config, host);
  if (outcome.exitCode) return *outcome.exitCode;
  config.videoMode = 2;  // as the restarted executable is told
  outcome = RunProgramOnce(config, host);
  if (!outcome.exitCode) throw std::logic_error("the restarted run restarted again");
  return *outcome.exitCode;
}
