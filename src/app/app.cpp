#include "app/app.h"

#include "calc/calc.h"
#include "chart/chart.h"
#include "screens.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

// Every run starts as a fresh process would, also when one process runs the program again.
void ResetLibraries() {
  app() = AppState{};
  chartSequence() = ChartSequence{};
  chartReset();
  vgaReset();
  windowLibraryReset();
}

}  // namespace

void RunProgram() {
  ResetLibraries();
  StartUp();
  TitleScreen();
  BirthDateLoop();
}
