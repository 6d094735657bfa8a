// The way out: the windows collapse, the credits, the lock flags off, a clean console.
#include "platform/cp857.h"
#include "screens.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

void ShowCredits() {
  AppState& a = app();
  a.creditsWindow = OpenBoxWindow({.rows = 5,
                                   .cols = 30,
                                   .top = 10,
                                   .left = 25,
                                   .bottom = 14,
                                   .right = 54,
                                   .border = 1,
                                   .borderColours = {14, 4},
                                   .shadow = true,
                                   .title = "ZAMANÇARK, Uyarlama 1.0"_cp,
                                   .titleColours = {15, 4},
                                   .textColours = {14, 4},
                                   .titleBeforeShadow = true});
  WLOCATE(a.creditsWindow, 2, 6);
  WPRINT(a.creditsWindow, a.creditName + " sunar");
  WLOCATE(a.creditsWindow, 3, 3);
  WPRINT(a.creditsWindow, "Biyoritim hesaplayıcısı"_cp);
  WLOCATE(a.creditsWindow, 4, 3);
  WPRINT(a.creditsWindow, "Bizi kullandığınız için"_cp);
  WLOCATE(a.creditsWindow, 5, 12);
  WPRINT(a.creditsWindow, "teşekkürler!"_cp);
  WEXPLODE(a.creditsWindow);
}

}  // namespace

void ExitScreen() {
  AppState& a = app();
  LockFlagOff(kNumLock);
  WSNOW(1);
  WCOLLAPS(a.dateWindow);
  if (a.explainWindowOpen) {
    WCOLLAPS(a.explainWindow);
    a.explainWindowOpen = false;
  }
  ShowCredits();
  LockFlagOff(kCapsLock);
  keyReadBlocking(pc());
  GBORDER(graphics(), 0);
  WCOLLAPS(a.bannerWindow);
  WCOLLAPS(a.creditsWindow);
  LockFlagOff(kScrollLock);
  WDONE();
  farHeapGrow(pc(), 999999);
  consoleSetColour(pc(), 7, 0);
  consoleSetCursor(pc(), 23, 1);
  programEnd(0);
}
