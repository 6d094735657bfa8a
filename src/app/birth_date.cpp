// The main loop: the birth-date field, its check, the help key and the way out.
#include "calc/calc.h"
#include "platform/cp857.h"
#include "screens.h"
#include "windows/windows.h"

namespace {

void ShowHint(Machine& m, int16 window) {
  WCOLOR(m.textWindows(), window, 15, 3);
  WLOCATE(m.textWindows(), window, 3, 10);
  WPRINT(m.textWindows(), window, TextOf(m, TextKey::DateHint));
}

void ReadBirthDate(Machine& m, int16 window) {
  WCOLOR(m.textWindows(), window, 14, 3);
  WLOCATE(m.textWindows(), window, 2, 10);
  std::string allowed = "0123456789/";
  std::string terminators = "?\r\x1B";
  std::string extendedTerminators = {13, 27, 63};  // second codes; 63 is F5
  int16 maxLength = 10;
  int16 handle = window;
  AppState& a = m.app;
  WINPUT(m.textWindows(), handle, allowed, terminators, extendedTerminators, maxLength, a.birthDate,
         a.exitKey);
}

void RefuseEntry(Machine& m, int16 window) {
  // The text lives in the machine and outlasts a pass of the loop, so it is emptied along with the
  // window.
  m.app.birthDate.clear();
  Buzz(m);
  WCLS(m.textWindows(), window);
}

}  // namespace

void BirthDateLoop(Machine& m) {
  AppState& a = m.app;
  for (;;) {
    if (m.mainLoopObserver.call) m.mainLoopObserver.call(m);
    ShowHint(m, a.dateWindow);
    ReadBirthDate(m, a.dateWindow);
    // Only the pages are shown: birthDate is not cleared, so what was typed before the "?" is
    // still there on the next pass.
    if (a.exitKey == "?") {
      HelpPages(m);
      continue;
    }
    // ExitScreen ends the run by an exception, so after Esc the check below is never reached.
    if (a.exitKey == "\x1B") ExitScreen(m);
    if (BirthDateRefused(a.birthDate, a.exitKey == "\r")) {
      RefuseEntry(m, a.dateWindow);
      continue;
    }
    MonthSelection(m);
  }
}

bool BirthDateRefused(std::string_view birthDate, bool byEnter) {
  if (byEnter) {
    if (birthDate.size() != 10) return true;
    if (birthDate.find('/') != 2) return true;
    // "30/02/1990" is refused here, while "29/02" passes in any year, since the year is not looked
    // at.
    if (birthDate.substr(3, 2) == "02" && TextValue(birthDate.substr(0, 2)) > 29) return true;
  }
  // Months have table entries 1–12 only; a date with any other month goes no further.
  const float month = TextValue(birthDate.size() > 3 ? birthDate.substr(3, 2) : "");
  // After an extended key this is the only test, and the text may be very short: the length guard
  // above keeps substr from throwing on a start past the end.
  return month < 1 || month > 12;
}
