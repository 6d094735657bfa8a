// The month of the current year whose charts the user wants, then the chart sequence.
#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/cp857.h"
#include "screens.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

// The month an "ENTER =" line names: the field's value, or the current month for a value that
// has no entry in the table (0, 00 or 13–99 left behind by an Esc).
int OfferedMonth(Machine& m, std::string_view monthText) {
  const int month = RoundToEven(TextValue(monthText));
  if (month >= 1 && month <= 12) return month;
  // Only the offer line falls back to the current month; the field's text itself is left as it
  // was.
  return RoundToEven(TextValue(CurrentMonthText(m)));
}

void OpenMonthWindows(Machine& m) {
  AppState& a = m.app;
  // True only the first time a birth date is accepted; on later passes the window is already gone
  // and its old handle must not be used.
  if (a.explainWindowOpen) {
    WCOLLAPS(m.textWindows(), a.explainWindow);
    a.explainWindowOpen = false;
  }
  // Columns 20 to 29 here and 35 to 64 for the explanation put the two windows side by side from
  // row 19, with 5 columns between them.
  a.monthWindow = OpenBoxWindow(m, {.rows = 1,
                                    .cols = 10,
                                    .top = 19,
                                    .left = 20,
                                    .bottom = 19,
                                    .right = 29,
                                    .border = 1,
                                    .borderColours = {15, 3},
                                    .shadow = true,
                                    .title = TextOf(m, TextKey::MonthTitle),
                                    .titleColours = {15, 3},
                                    .textColours = {14, 3}});
  WEXPLODE(m.textWindows(), a.monthWindow);
  a.monthExplainWindow = OpenBoxWindow(m, {.rows = 4,
                                           .cols = 30,
                                           .top = 19,
                                           .left = 35,
                                           .bottom = 22,
                                           .right = 64,
                                           .border = 1,
                                           .borderColours = {15, 4},
                                           .shadow = true,
                                           .title = TextOf(m, TextKey::ExplainTitle),
                                           .titleColours = {15, 4},
                                           .textColours = {14, 4}});
  PrintLines(m, a.monthExplainWindow, TextOf(m, TextKey::MonthExplanation));
  // Filled in only when empty, so a month chosen on an earlier pass is offered again.
  if (a.monthText.empty()) a.monthText = CurrentMonthText(m);
  const std::string line =
      std::string(TextOf(m, TextKey::MonthOffer)) + NumberText(m.sequence.currentYear) + " " +
      std::string(monthNameOf(m.pc.config.language, OfferedMonth(m, a.monthText)));
  WPRINTLN(m.textWindows(), a.monthExplainWindow, line);
  WEXPLODE(m.textWindows(), a.monthExplainWindow);
}

// The month field until a month is accepted (true) or Esc is pressed (false).
bool ReadMonth(Machine& m) {
  AppState& a = m.app;
  for (;;) {
    WCOLOR(m.textWindows(), a.monthWindow, 14, 3);
    WLOCATE(m.textWindows(), a.monthWindow, 1, 5);
    std::string allowed = "0123456789", terminators = "\r\x1B", extendedTerminators = "\r\x1B";
    int16 maxLength = 2, handle = a.monthWindow;
    WINPUT(m.textWindows(), handle, allowed, terminators, extendedTerminators, maxLength,
           a.monthText, a.exitKey);
    // Tested before the value, so Esc leaves whatever was typed in monthText, unchecked; that is
    // why OfferedMonth has to cope with a value such as 45 on the next pass.
    if (a.exitKey == "\x1B") return false;
    const float value = TextValue(a.monthText);
    // "13" is refused and the field starts again empty; 0 gets through and is dealt with below.
    if (value < 0 || value > 12) {
      a.monthText.clear();
      Buzz(m);
      WCLS(m.textWindows(), a.monthWindow);
      continue;
    }
    // "0" or "00" stands for the current month. After this the text holds a month the calendar has
    // an entry for, as StartCharts needs.
    if (value == 0) a.monthText = CurrentMonthText(m);
    return true;
  }
}

// Goes from the text screen to the first chart. It expects an accepted birth date and an accepted
// month, and checks neither again.
void StartCharts(Machine& m) {
  AppState& a = m.app;
  const std::string date = dosDate(m.pc);
  // The year is the last four characters of the DOS date: "07-15-1994" gives 1994. A date shorter
  // than four characters would make the start wrap round and substr throw.
  const auto year = static_cast<int16>(RoundToEven(TextValue(date.substr(date.size() - 4))));
  const auto month = static_cast<int16>(RoundToEven(TextValue(a.monthText)));
  // Comes before SampleCycle and SelectChart, which work on the sequence it sets up.
  PrepareChartSequence(m.sequence, a.birthDate, year, month);
  GSCREEN(m.graphics(), 1);
  GCOLOR(m.graphics(), 14, 0);
  GFONT(m.graphics(), 1);
  // Put up before the sampling, so that the user has something to look at while the first cycle is
  // worked out.
  ShowWaitBanner(m.graphics());
  SampleCycle(m.sequence, kEmotionalPeriod);
  SelectChart(m.chart(), ChartStep::Emotional);
  // The month window is still open at this point and its handle goes along to the chart;
  // MonthSelection does not collapse it on this path.
  ShowChart(m.chart(), a.birthDate, a.monthWindow);
}

}  // namespace

void MonthSelection(Machine& m) {
  AppState& a = m.app;
  OpenMonthWindows(m);
  // Esc takes both windows down and returns to the birth-date loop, which asks for a date again.
  // With a month accepted, only the explanation is collapsed before the charts start.
  if (!ReadMonth(m)) {
    WCOLLAPS(m.textWindows(), a.monthExplainWindow);
    WCOLLAPS(m.textWindows(), a.monthWindow);
    return;
  }
  WCOLLAPS(m.textWindows(), a.monthExplainWindow);
  StartCharts(m);
}
