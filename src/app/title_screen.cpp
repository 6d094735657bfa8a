// The title screen: the patterned banner, the birth-date window and the explanation.
#include "platform/cp857.h"
#include "screens.h"
#include "vga/vga.h"
#include "windows/windows.h"

namespace {

// In code page 857 each letter is one byte, Ç included, so the byte positions BannerLine cuts at
// are letter positions.
constexpr auto kTitleWord = "ZAMANÇARK"_cp;

// Line A: the word and four blanks five times, then the word, three blanks, its first letter
// and a blank. Line B stands six columns further right: it starts with the word's last two
// letters. Both are 79 characters, the banner's width.
std::string BannerLine(bool shifted) {
  const std::string word(kTitleWord);
  // Shifted: 2 letters and 4 blanks make 6, five repeats of 13 bring 71, and 7 letters with a
  // blank reach 79. Unshifted: 65 + 9 + 3 + 1 + 1 = 79.
  std::string line = shifted ? word.substr(7) + "    " : "";
  for (int i = 0; i < 5; ++i) line += word + "    ";
  line += shifted ? word.substr(0, 7) + " " : word + "   " + word.substr(0, 1) + " ";
  return line;
}

void WriteBannerPattern(Machine& m, int16 window) {
  const std::string lineA = BannerLine(false), lineB = BannerLine(true);
  // Six groups of four lines and the closing line A make 25, the rows of the banner's virtual
  // screen. The lines carry no line ends, so each has to fill its 79 columns exactly or the
  // pattern would drift.
  for (int group = 0; group < 6; ++group) {
    WPRINT(m.textWindows(), window, lineA);
    WPRINT(m.textWindows(), window, lineB);
    WPRINT(m.textWindows(), window, lineA);
    WPRINT(m.textWindows(), window, lineB);
  }
  WPRINT(m.textWindows(), window, lineA);
}

void OpenBanner(Machine& m) {
  AppState& a = m.app;
  // The rectangle shows 23 rows and 78 columns of the 25 by 79 virtual screen, so not all of the
  // pattern fits in it.
  int16 rows = 25, cols = 79, top = 2, left = 2, bottom = 24, right = 79, status = 0;
  WCREATE(m.textWindows(), rows, cols, top, left, bottom, right, a.bannerWindow, status);
  WBORDER(m.textWindows(), a.bannerWindow, 1, 7, 1);
  WTITLE(m.textWindows(), a.bannerWindow, TextOf(m, TextKey::BannerTitle), 14, 1);
  WCOLOR(m.textWindows(), a.bannerWindow, 7, 1);
  WCLS(m.textWindows(), a.bannerWindow);
  WriteBannerPattern(m, a.bannerWindow);
  // The explosion comes last, when title, colours and pattern are already in the window.
  WEXPLODE(m.textWindows(), a.bannerWindow);
}

void OpenExplanation(Machine& m) {
  AppState& a = m.app;
  // The virtual size equals the rectangle: 13 - 10 + 1 = 4 rows and 72 - 45 + 1 = 28 columns.
  // Column 45 leaves a gap after the date window, which ends at 39.
  a.explainWindow = OpenBoxWindow(m, {.rows = 4,
                                      .cols = 28,
                                      .top = 10,
                                      .left = 45,
                                      .bottom = 13,
                                      .right = 72,
                                      .border = 1,
                                      .borderColours = {15, 4},
                                      .shadow = true,
                                      .title = TextOf(m, TextKey::ExplainTitle),
                                      .titleColours = {15, 4},
                                      .textColours = {14, 4}});
  PrintLines(m, a.explainWindow, TextOf(m, TextKey::DateExplanation));
  WEXPLODE(m.textWindows(), a.explainWindow);
  a.explainWindowOpen = true;
}

}  // namespace

// WSTART comes before the first window is created. The banner opens ahead of the two smaller
// windows because they lie within its rectangle, and WSNOW is set to 1 only while it opens. The
// window handles stay in m.app after the return.
void TitleScreen(Machine& m) {
  int16 rows = 25, cols = 80, status = 0;
  WSTART(m.textWindows(), rows, cols, status);
  WSNOW(m.textWindows(), 1);
  OpenBanner(m);
  GBORDER(m.graphics(), 1);
  WSNOW(m.textWindows(), 0);
  LockFlagsOn(m);
  AppState& a = m.app;
  a.dateWindow = OpenBoxWindow(m, {.rows = 3,
                                   .cols = 30,
                                   .top = 10,
                                   .left = 10,
                                   .bottom = 12,
                                   .right = 39,
                                   .border = 1,
                                   .borderColours = {15, 3},
                                   .shadow = true,
                                   .title = TextOf(m, TextKey::DateTitle),
                                   .titleColours = {15, 3},
                                   .textColours = {14, 3}});
  WEXPLODE(m.textWindows(), a.dateWindow);
  OpenExplanation(m);
}
