// The way out: the windows collapse, the credits, the lock flags off, a clean console.
#include "platform/cp857.h"
#include "screens.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

void ShowCredits(Machine& m) {
  AppState& a = m.app;
  // Rows 10 to 14 and columns 25 to 54 are exactly the 5 rows and 30 columns of the window itself;
  // change the one and the other must follow. The lines are printed before WEXPLODE, so the window
  // opens with its text in place.
  a.creditsWindow = OpenBoxWindow(m, {.rows = 5,
                                      .cols = 30,
                                      .top = 10,
                                      .left = 25,
                                      .bottom = 14,
                                      .right = 54,
                                      .border = 1,
                                      .borderColours = {14, 4},
                                      .shadow = true,
                                      .title = TextOf(m, TextKey::CreditsTitle),
                                      .titleColours = {15, 4},
                                      .textColours = {14, 4},
                                      .titleBeforeShadow = true});
  WLOCATE(m.textWindows(), a.creditsWindow, 2, 6);
  WPRINT(m.textWindows(), a.creditsWindow,
         formatText(TextOf(m, TextKey::CreditsPresents), {a.creditName}));
  WLOCATE(m.textWindows(), a.creditsWindow, 3, 3);
  WPRINT(m.textWindows(), a.creditsWindow, TextOf(m, TextKey::CreditsLine2));
  WLOCATE(m.textWindows(), a.creditsWindow, 4, 3);
  WPRINT(m.textWindows(), a.creditsWindow, TextOf(m, TextKey::CreditsLine3));
  WLOCATE(m.textWindows(), a.creditsWindow, 5, 12);
  WPRINT(m.textWindows(), a.creditsWindow, TextOf(m, TextKey::CreditsLine4));
  WEXPLODE(m.textWindows(), a.creditsWindow);
}

}  // namespace

// Does not return: programEnd leaves by throwing ProgramEnd, and the birth-date loop relies on
// that.
void ExitScreen(Machine& m) {
  AppState& a = m.app;
  LockFlagOff(m, kNumLock);
  WSNOW(m.textWindows(), 1);
  WCOLLAPS(m.textWindows(), a.dateWindow);
  // The month selection collapses this window once a birth date is accepted and clears the flag,
  // so the test keeps it from being collapsed twice.
  if (a.explainWindowOpen) {
    WCOLLAPS(m.textWindows(), a.explainWindow);
    a.explainWindowOpen = false;
  }
  ShowCredits(m);
  LockFlagOff(m, kCapsLock);
  // Holds the credits on the screen until a key is pressed.
  keyReadBlocking(m.pc);
  GBORDER(m.graphics(), 0);
  WCOLLAPS(m.textWindows(), a.bannerWindow);
  WCOLLAPS(m.textWindows(), a.creditsWindow);
  LockFlagOff(m, kScrollLock);
  // Must follow the last WCOLLAPS, which still needs the window library running.
  WDONE(m.textWindows());
  farHeapGrow(m.pc, 999999);
  consoleSetColour(m.pc, 7, 0);
  consoleSetCursor(m.pc, 23, 1);
  programEnd(0);
}
