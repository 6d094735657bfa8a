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
  WLOCATE(textWindows(), a.creditsWindow, 2, 6);
  WPRINT(textWindows(), a.creditsWindow, a.creditName + " sunar");
  WLOCATE(textWindows(), a.creditsWindow, 3, 3);
  WPRINT(textWindows(), a.creditsWindow, "Biyoritim hesaplayıcısı"_cp);
  WLOCATE(textWindows(), a.creditsWindow, 4, 3);
  WPRINT(textWindows(), a.creditsWindow, "Bizi kullandığınız için"_cp);
  WLOCATE(textWindows(), a.creditsWindow, 5, 12);
  WPRINT(textWindows(), a.creditsWindow, "teşekkürler!"_cp);
  WEXPLODE(textWindows(), a.creditsWindow);
}

}  // namespace

void ExitScreen() {
  AppState& a = app();
  LockFlagOff(kNumLock);
  WSNOW(textWindows(), 1);
  WCOLLAPS(textWindows(), a.dateWindow);
  if (a.explainWindowOpen) {
    WCOLLAPS(textWindows(), a.explainWindow);
    a.explainWindowOpen = false;
  }
  ShowCredits();
  LockFlagOff(kCapsLock);
  keyReadBlocking(pc());
  GBORDER(graphics(), 0);
  WCOLLAPS(textWindows(), a.bannerWindow);
  WCOLLAPS(textWindows(), a.creditsWindow);
  LockFlagOff(kScrollLock);
  WDONE(textWindows());
  farHeapGrow(pc(), 999999);
  consoleSetColour(pc(), 7, 0);
  consoleSetCursor(pc(), 23, 1);
  programEnd(0);
}
