#include "app/app.h"

void RunProgram() {
  StartUp();
  // The screens follow start-up here as they are built; until then a run ends after it.
  programEnd(0);
}
