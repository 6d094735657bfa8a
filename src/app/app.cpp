#include "app/app.h"

#include <stdexcept>

#include "calc/calc.h"
#include "chart/chart.h"
#include "screens.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

void ResetLibraries() {
  app() = AppState{};
  chartSequence() = ChartSequence{};
  chartReset();
  vgaReset();
  windowLibraryReset();
}

}  // namespace

void RunProgram() {
  StartUp();
  TitleScreen();
  BirthDateLoop();
}

void ResetProgram(const PcConfig& config, Host* host) {
  pcReset(config, host);
  ResetLibraries();
}

RunOutcome RunProgramOnce(const PcConfig& config, Host& host) {
  ResetProgram(config, &host);
  try {
    RunProgram();
    programEnd(0);
  } catch (const ProgramEnd& end) {
    host.end(end.exitCode, pc());
    return {end.exitCode};
  } catch (const ProgramRestart&) {
    host.end(std::nullopt, pc());
    return {};
  }
}

int RunProgramInProcess(PcConfig config, Host& host) {
  RunOutcome outcome = RunProgramOnce(config, host);
  if (outcome.exitCode) return *outcome.exitCode;
  config.videoMode = 2;  // as the restarted executable is told
  outcome = RunProgramOnce(config, host);
  if (!outcome.exitCode) throw std::logic_error("the restarted run restarted again");
  return *outcome.exitCode;
}
