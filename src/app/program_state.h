// What ProgramState holds (app.h): a copy of every library's state.
#pragma once

#include <cstdint>
#include <vector>

#include "app/app.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/platform.h"
#include "vga/vga.h"
#include "windows/windows.h"

struct ProgramState {
  Pc pc;
  AppState app;
  ChartSequence sequence;
  ChartState chart;
  VgaState vga;
  WindowLibrary windows;
  std::uint64_t clockMicros = 0;
  // Nodes of pc.blocks that a saved state with fewer blocks had no use for, kept for the next
  // save (SaveProgramState): no part of the state.
  std::vector<decltype(Pc::blocks)::node_type> spareBlocks;
};
