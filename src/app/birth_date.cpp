// The main loop: the birth-date field, its check, the help key and the way out.
#include "calc/calc.h"
#include "platform/cp857.h"
#include "screens.h"
#include "windows/windows.h"

namespace {

void ShowHint(int16 window) {
  WCOLOR(textWindows(), window, 15, 3);
  WLOCATE(textWindows(), window, 3, 10);
  WPRINT(textWindows(), window, "gg/aa/yyyy");
}

void ReadBirthDate(int16 window) {
  WCOLOR(textWindows(), window, 14, 3);
  WLOCATE(textWindows(), window, 2, 10);
  std::string allowed = "0123456789/";
  std::string terminators = "?\r\x1B";
  std::string extendedTerminators = {13, 27, 63};  // second codes; 63 is F5
  int16 maxLength = 10;
  int16 handle = window;
  AppState& a = app();
  WINPUT(textWindows(), handle, allowed, terminators, extendedTerminators, maxLength, a.birthDate,
         a.exitKey);
}

void RefuseEntry(int16 window) {
  app().birthDate.clear();
  Buzz();
  WCLS(textWindows(), window);
}

}  // namespace

void BirthDateLoop() {
  AppState& a = app();
  for (;;) {
    MainLoopReached();
    ShowHint(a.dateWindow);
    ReadBirthDate(a.dateWindow);
    if (a.exitKey == "?") {
      HelpPages();
      continue;
    }
    if (a.exitKey == "\x1B") ExitScreen();
    if (BirthDateRefused(a.birthDate, a.exitKey == "\r")) {
      RefuseEntry(a.dateWindow);
      continue;
    }
    MonthSelection();
  }
}

bool BirthDateRefused(std::string_view birthDate, bool byEnter) {
  if (byEnter) {
    if (birthDate.size() != 10) return true;
    if (birthDate.find('/') != 2) return true;
    if (birthDate.substr(3, 2) == "02" && TextValue(birthDate.substr(0, 2)) > 29) return true;
  }
  // Months have table entries 1–12 only; a date with any other month goes no further.
  const float month = TextValue(birthDate.size() > 3 ? birthDate.substr(3, 2) : "");
  return month < 1 || month > 12;
}
