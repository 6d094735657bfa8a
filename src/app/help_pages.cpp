// The two help pages about biorhythms, with the credit footer.
#include "platform/cp857.h"
#include "screens.h"
#include "windows/windows.h"

namespace {

// The footer's credit line fills its 24 columns exactly.
std::string FooterCredit(Machine& m) {
  std::string line = formatText(TextOf(m, TextKey::HelpFooter), {m.app.creditName});
  // Pads or cuts: a line of 20 characters gets 4 spaces, one of 30 loses its last 6. In code page
  // 857 a character is one byte, so the length is also the number of columns.
  line.resize(24, ' ');
  return line;
}

// Shows one page and waits for a key. Both pages use the same helpWindow field, so a page must be
// collapsed before the next is opened, or its handle would be lost.
void ShowPage(Machine& m, std::string_view title, std::string_view lines) {
  AppState& a = m.app;
  a.helpWindow = OpenBoxWindow(m, {.rows = 15,
                                   .cols = 70,
                                   .top = 5,
                                   .left = 5,
                                   .bottom = 19,
                                   .right = 74,
                                   .border = 1,
                                   .borderColours = {15, 4},
                                   .shadow = true,
                                   .title = title,
                                   .titleColours = {14, 4},
                                   .textColours = {15, 4}});
  PrintLines(m, a.helpWindow, lines);
  WEXPLODE(m.textWindows(), a.helpWindow);
  keyReadBlocking(m.pc);
  WCOLLAPS(m.textWindows(), a.helpWindow);
}

}  // namespace

void HelpPages(Machine& m) {
  AppState& a = m.app;
  // Opened before the first page and collapsed after the second, so it stays up throughout.
  // Columns 51 to 74 are the 24 that FooterCredit fills, and row 23 lies below the pages, which
  // end at row 19.
  a.footerWindow = OpenBoxWindow(m, {.rows = 1,
                                     .cols = 24,
                                     .top = 23,
                                     .left = 51,
                                     .bottom = 23,
                                     .right = 74,
                                     .border = 4,
                                     .borderColours = {15, 7},
                                     .shadow = true,
                                     .textColours = {11, 7}});
  WPRINT(m.textWindows(), a.footerWindow, FooterCredit(m));
  WEXPLODE(m.textWindows(), a.footerWindow);
  ShowPage(m, TextOf(m, TextKey::HelpTitle1), TextOf(m, TextKey::HelpPage1));
  ShowPage(m, TextOf(m, TextKey::HelpTitle2), TextOf(m, TextKey::HelpPage2));
  WCOLLAPS(m.textWindows(), a.footerWindow);
}
