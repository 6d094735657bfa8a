#include "app/app.h"

#include "screens.h"

void RunProgram() {
  StartUp();
  TitleScreen();
  BirthDateLoop();
}
