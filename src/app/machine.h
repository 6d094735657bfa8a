// Everything one run of the program holds: the emulated PC and the state of each library on it.
// Whoever runs the program makes one and owns it; two live side by side in one process without
// meeting, a fresh one is a clean start and a copy is a saved state.
#pragma once

#include <functional>

#include "app/app.h"
#include "chart/chart.h"
#include "platform/platform.h"
#include "vga/vga.h"
#include "windows/windows.h"

struct Machine;

// What is called at the top of each pass of the birth-date loop, where the whole state of the
// run lies in the machine and its host, none of it on the stack: a copy of the machine taken
// there goes on from the loop exactly as the run itself goes on (app/saved_state.h). It belongs
// to the machine it was set on, not to the run's state: a copy starts without one, and a machine
// that is assigned a saved state keeps its own.
struct MainLoopObserver {
  std::function<void(const Machine&)> call;

  MainLoopObserver() = default;
  MainLoopObserver(const MainLoopObserver&) {}
  MainLoopObserver& operator=(const MainLoopObserver&) { return *this; }
};

struct Machine {
  // The emulated PC powered on with config and connected to host, every library as a fresh
  // process has it.
  Machine(const PcConfig& config, Host& host) : pc(config, host) {}

  Pc pc;
  VgaState vga;
  WindowLibrary windows;
  ChartState chartState;
  ChartSequence sequence;
  AppState app;
  MainLoopObserver mainLoopObserver;

  // The handles the libraries' operations take, on this machine's PC and states.
  Graphics graphics() { return {pc, vga}; }
  TextWindows textWindows() { return {pc, windows}; }
  Chart chart() { return {graphics(), textWindows(), chartState, sequence}; }
};
