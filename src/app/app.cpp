#include "app/app.h"

#include <stdexcept>

#include "app/program_state.h"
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

namespace {

// Runs part of the program to its end, which it reaches by throwing.
template <typename Part>
RunOutcome RunToTheEnd(Host& host, Part part) {
  try {
    part();
    programEnd(0);
  } catch (const ProgramEnd& end) {
    host.end(end.exitCode, pc());
    return {end.exitCode};
  } catch (const ProgramRestart&) {
    host.end(std::nullopt, pc());
    return {};
  }
}

}  // namespace

RunOutcome RunProgramOnce(const PcConfig& config, Host& host) {
  ResetProgram(config, &host);
  return RunToTheEnd(host, RunProgram);
}

bool ProgramStateAfterTitle(const PcConfig& config, Host& host, ProgramState& into) {
  ResetProgram(config, &host);
  try {
    StartUp();
    TitleScreen();
  } catch (const ProgramEnd&) {
    return false;
  } catch (const ProgramRestart&) {
    return false;
  }
  SaveProgramState(into, host);
  return true;
}

namespace {

// Gives the saved PC's block map as many nodes as the PC's own before the PC is copied into it,
// all from the spare ones (under keys 0, 1, … of no meaning, all replaced by the copy), and
// keeps the rest aside. The map's copy assignment builds its values afresh in the nodes it
// finds and frees the nodes left over: with exactly as many, it allocates and frees no node.
void MatchBlockNodes(ProgramState& into, std::size_t wanted) {
  auto& saved = into.pc.blocks;
  auto& spare = into.spareBlocks;
  while (!saved.empty()) spare.push_back(saved.extract(saved.begin()));
  for (std::uint16_t key = 0; key < wanted && !spare.empty(); ++key) {
    spare.back().key() = key;
    saved.insert(std::move(spare.back()));
    spare.pop_back();
  }
}

}  // namespace

void SaveProgramState(ProgramState& into, Host& host) {
  MatchBlockNodes(into, pc().blocks.size());
  into.pc = pc();
  into.app = app();
  into.sequence = chartSequence();
  into.chart = chart();
  into.vga = vga();
  into.windows = windowLibrary();
  into.clockMicros = host.nowMicros();
}

namespace {

std::function<void()>& mainLoopObserver() {
  static std::function<void()> observer;
  return observer;
}

}  // namespace

void SetMainLoopObserver(std::function<void()> observer) {
  mainLoopObserver() = std::move(observer);
}

void MainLoopReached() {
  if (mainLoopObserver()) mainLoopObserver()();
}

RunOutcome RunProgramAfterTitle(const ProgramState& state, Host& host) {
  pc() = state.pc;
  pc().host = &host;
  app() = state.app;
  chartSequence() = state.sequence;
  chart() = state.chart;
  vga() = state.vga;
  windowLibrary() = state.windows;
  host.waitUntil(state.clockMicros);
  return RunToTheEnd(host, BirthDateLoop);
}

int RunProgramInProcess(PcConfig config, Host& host) {
  RunOutcome outcome = RunProgramOnce(config, host);
  if (outcome.exitCode) return *outcome.exitCode;
  config.videoMode = 2;  // as the restarted executable is told
  outcome = RunProgramOnce(config, host);
  if (!outcome.exitCode) throw std::logic_error("the restarted run restarted again");
  return *outcome.exitCode;
}
