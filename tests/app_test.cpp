// The whole program driven by key scripts through the real binary, checked in its snapshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/cp857.h"
#include "run_binary.h"

namespace {

// One finished run of the program: its exit result, the folder it dumped into and the lines of its
// event log. The accessors read the snapshot files again on each call, so the folder must not be
// reused before the checks are done.
struct ScriptRun {
  BinaryResult result;
  std::filesystem::path dir;
  std::vector<std::string> events;

  int snapshots() const {
    // Snapshots are numbered from 1, so their count is also the number of the last one.
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const std::string& e) {
      return e.rfind("snapshot ", 0) == 0;
    }));
  }
  std::string name(int n) const {
    char text[16];
    // Four digits with leading zeros, matching the file names and the log: 7 becomes 0007.
    std::snprintf(text, sizeof text, "%04d", n);
    return text;
  }
  // Row `row` (0-based) of text snapshot n as Unicode characters.
  std::u32string row(int n, int row) const {
    const auto lines = fileLines(dir / (name(n) + ".txt"));
    // A missing row gives an empty string, so a comparison fails with a readable difference
    // instead of ending the test.
    return row < static_cast<int>(lines.size()) ? decodeUtf8(lines[row]) : U"";
  }
  // Counts columns in characters, not bytes, since Turkish letters and frame characters take
  // several bytes in UTF-8. A row that ends early gives a shorter string.
  std::string cells(int n, int r, int col, int count) const {
    std::string out;
    const std::u32string line = row(n, r);
    for (int c = col; c < col + count && c < static_cast<int>(line.size()); ++c)
      appendUtf8(out, line[c]);
    return out;
  }
  // Two hex digits per column, so column 18 starts at offset 36. Unlike row, this throws when the
  // row does not exist.
  std::string attributes(int n, int r) const { return fileLines(dir / (name(n) + ".attr")).at(r); }
  std::string json(int n) const { return readWholeFile(dir / (name(n) + ".json")); }
  int last() const { return snapshots(); }
  bool logged(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
};

ScriptRun runScript(const std::string& name, const std::string& keys) {
  ScriptRun run;
  run.dir = freshFolder("app-" + name);
  // The fixed date makes the current month predictable; the month tests rely on it when they
  // expect Mart.
  run.result = runZamancark({"--keys", keys, "--dump", run.dir.string(), "--date", "1995-03-07"});
  run.events = fileLines(run.dir / "events.log");
  return run;
}

// The screen at the birth-date field: row 10 (0-based) holds the field from column 18.
std::string dateField(const ScriptRun& run, int n) {
  // Ten columns, the length of a full date; the hint occupies the same columns one row lower.
  return run.cells(n, 10, 18, 10);
}
std::string dateHint(const ScriptRun& run, int n) {
  return run.cells(n, 11, 18, 10);
}

TEST(FirstScreen, BannerDateAndExplanation) {
  const ScriptRun run = runScript("first", "");
  // The tests see status 3 when the script runs out while the program still waits for a key; a
  // regular exit gives 0.
  EXPECT_EQ(run.result.status, 3);
  // An assertion, because the checks below need the files of snapshot 1.
  ASSERT_GE(run.snapshots(), 1);
  EXPECT_EQ(run.cells(1, 0, 0, 3), "┌─ ");
  EXPECT_EQ(run.cells(1, 0, 2, 25), " ZAMANÇARK, Uyarlama 1.0 ");
  EXPECT_EQ(run.cells(1, 0, 79, 1), "┐");
  EXPECT_EQ(run.cells(1, 24, 0, 1), "└");
  EXPECT_EQ(run.cells(1, 24, 79, 1), "┘");
  EXPECT_EQ(run.cells(1, 12, 0, 1), "│");
  EXPECT_EQ(run.cells(1, 1, 1, 18), "ZAMANÇARK    ZAMAN");
  // The background repeats every 13 columns, nine letters and four blanks, and row 2 starts seven
  // characters into it, at the R.
  EXPECT_EQ(run.cells(1, 2, 1, 12), "RK    ZAMANÇ");
  EXPECT_EQ(run.cells(1, 23, 1, 9), "ZAMANÇARK");  // pattern row 23, line A
  EXPECT_EQ(run.cells(1, 8, 10, 15), "Doğum Tarihiniz");
  EXPECT_EQ(dateHint(run, 1), "gg/aa/yyyy");
  EXPECT_EQ(run.cells(1, 9, 44, 27), "Doğum tarihinizi belirtilen");
  EXPECT_EQ(run.cells(1, 10, 44, 27), "formda tam olarak yazınız. ");
  EXPECT_EQ(run.cells(1, 11, 44, 12), "?   = Yardım");
  EXPECT_EQ(run.cells(1, 12, 44, 18), "ESC = DOS'a çıkış.");
  // The JSON gives the flags in decimal and the log in hex: 112 is the 70 of the last flags event
  // below.
  EXPECT_NE(
      run.json(1).find("\"border\": 1, \"flags\": 112, \"cursor\": {\"row\": 10, \"col\": 18"),
      std::string::npos)
      << run.json(1);
  EXPECT_EQ(run.attributes(1, 10).substr(18 * 2, 2), "3E");  // yellow on cyan field
  EXPECT_EQ(run.attributes(1, 11).substr(18 * 2, 2), "3F");  // white on cyan hint
  const auto order = std::vector<std::string>(run.events.begin(), run.events.begin() + 4);
  EXPECT_EQ(order, (std::vector<std::string>{"border 01", "flags 20", "flags 60", "flags 70"}));
}

// Covers an empty entry, days a month does not have, a month 13, and parts with too many digits.
// Each must sound the tone and bring back an empty field with its hint.
TEST(BirthDate, RefusedEntriesBuzzAndComeBackEmpty) {
  for (const char* entry :
       {"", "30/02/2000", "1/02/19900", "120/2/1990", "15/13/1990", "31/02/1990"}) {
    const ScriptRun run = runScript("refused", std::string(entry) + "{Enter}");
    EXPECT_TRUE(run.logged("tone 50 5")) << entry;
    EXPECT_EQ(dateField(run, run.last()), std::string(10, ' ')) << entry;
    EXPECT_EQ(dateHint(run, run.last()), "gg/aa/yyyy") << entry;
  }
}

// The date check is looser than the calendar, and these entries hold it to that: 31 April, 29
// February of a common year and a five-digit year all pass. F5 ends the field just as Enter does.
TEST(BirthDate, AcceptedEntriesReachTheMonthField) {
  for (const char* entry :
       {"31/04/1990{Enter}", "29/02/1991{Enter}", "5/03/1990{F5}", "12/3/45678{Enter}"}) {
    const ScriptRun run = runScript("accepted", entry);
    EXPECT_FALSE(run.logged("tone 50 5")) << entry;
    EXPECT_EQ(run.cells(run.last(), 17, 20, 8), "Hangi Ay") << entry;
    EXPECT_EQ(run.cells(run.last(), 18, 23, 2), "03") << entry;  // the current month offered
    EXPECT_EQ(run.cells(run.last(), 21, 34, 18), "ENTER = 1995 Mart ") << entry;
  }
}

TEST(BirthDate, ExtendedKeyWithAMonthOutsideTheTablesIsRefused) {
  for (const char* entry : {"{F5}", "15/13/1990{F5}", "1/0"}) {
    // The loop adds another F5, so the first two entries press it twice and the last, an
    // unfinished date, once.
    const ScriptRun run = runScript("f5-refused", std::string(entry) + "{F5}");
    EXPECT_TRUE(run.logged("tone 50 5")) << entry;
    EXPECT_EQ(dateField(run, run.last()), std::string(10, ' ')) << entry;
  }
}

TEST(HelpPages, BothPagesAndTheTextStays) {
  const ScriptRun run = runScript("help", "12?ab");
  // There is one snapshot for each key waited for, showing the screen before that key, and one
  // more at the end of the script: five keys give six. An assertion, since the numbers below
  // depend on it.
  ASSERT_EQ(run.snapshots(), 6);  // 1, 2, ? , page 1, page 2, end
  EXPECT_EQ(run.cells(4, 3, 5, 24), " Biyoritim nedir ? (1/2)");
  EXPECT_EQ(run.cells(4, 5, 4, 20), "     Biyoritim daha ");
  EXPECT_EQ(run.cells(5, 3, 5, 24), " Biyoritim nedir ? (2/2)");
  EXPECT_EQ(run.cells(5, 17, 4, 37), " Devam etmek için bir tuşa basınız...");
  EXPECT_EQ(run.cells(5, 22, 50, 24), "(C) 1995 ZAMANÇARK Ekibi");
  EXPECT_EQ(dateField(run, 6), "12        ");
}

TEST(HelpPages, AnArrowKeyClosesBothPages) {
  const ScriptRun run = runScript("help-arrow", "1?{Down}");
  // Three keys and the end make four: page 2 never waited for a key of its own, so it has no
  // snapshot.
  ASSERT_EQ(run.snapshots(), 4);  // 1, ?, page 1, end: page 2 took the scan code at once
  EXPECT_EQ(dateField(run, 4), "1         ");
  EXPECT_EQ(run.cells(4, 3, 5, 24).find("Biyoritim"), std::string::npos);
}

// An extended key that ends a one-key wait (help page 2, the physical chart) is not typed
// into the birth-date field afterwards: F5's scan code is the code of "?", which would open
// the help pages.
TEST(LeftoverScanCode, AnExtendedKeyAtAOneKeyWaitIsNotTypedIntoTheField) {
  const struct {
    const char* wait;
    const char* keys;
  } cases[] = {
      {"help page 2", "12?a{F5}"},
      {"physical chart", "12/03/1970{Enter}{Enter}ab{F5}"},
  };
  for (const auto& c : cases) {
    const ScriptRun run = runScript("leftover", c.keys);
    EXPECT_EQ(run.result.status, 3) << c.wait;  // the field waits for the next key
    EXPECT_NE(run.json(run.last()).find("\"mode\": 3"), std::string::npos) << c.wait;
    EXPECT_EQ(run.cells(run.last(), 3, 5, 24).find("Biyoritim"), std::string::npos) << c.wait;
    EXPECT_EQ(dateHint(run, run.last()), "gg/aa/yyyy") << c.wait;
    // Only two characters are compared because the cases leave different texts, 12 alone and the
    // full date, which share that beginning.
    EXPECT_EQ(dateField(run, run.last()).substr(0, 2), "12") << c.wait;
  }
}

TEST(MonthField, RefusedAcceptedAndOfferedAgain) {
  const std::string date = "05/03/1970{Enter}";
  // The field comes up filled with the current month, so both digits are deleted before another is
  // typed.
  const ScriptRun refused = runScript("month-13", date + "{Del}{Del}13{Enter}");
  EXPECT_TRUE(refused.logged("tone 50 5"));
  EXPECT_EQ(refused.cells(refused.last(), 18, 23, 2), "  ");
  EXPECT_EQ(refused.cells(refused.last(), 21, 34, 18), "ENTER = 1995 Mart ");

  const ScriptRun july = runScript("month-7", date + "{Del}{Del}7{Enter}{Esc}{Enter}");
  // Two before the end is the wait answered by Esc, with the chart on screen; Esc leads to the
  // date field, and Enter there to the month field, which still holds the 7.
  EXPECT_NE(july.json(july.last() - 2).find("\"mode\": 18"), std::string::npos);
  EXPECT_EQ(july.cells(july.last(), 18, 23, 2), "7 ");
  EXPECT_EQ(july.cells(july.last(), 21, 34, 20), "ENTER = 1995 Temmuz ");

  // An emptied field, a 0 typed without deleting and 00 are all accepted and lead to the chart,
  // unlike 13.
  for (const char* text : {"{Del}{Del}", "0", "{Del}{Del}00"}) {
    const ScriptRun zero = runScript("month-0", date + text + "{Enter}");
    EXPECT_NE(zero.json(zero.last()).find("\"mode\": 18"), std::string::npos) << text;
  }
}

TEST(MonthField, EscReturnsToTheDateWithoutTheExplanation) {
  const ScriptRun run = runScript("month-esc", "05/03/1970{Enter}{Esc}");
  EXPECT_EQ(dateField(run, run.last()), "05/03/1970");
  // The explanation belongs to the first display of the date field and is not drawn again on the
  // way back.
  EXPECT_NE(run.cells(run.last(), 9, 44, 27), "Doğum tarihinizi belirtilen");
  EXPECT_EQ(run.cells(run.last(), 17, 20, 8).find("Hangi"), std::string::npos);
}

TEST(MonthField, AfterEscAValueOutsideTheTableNamesTheCurrentMonth) {
  // Esc leaves the month field without checking it, so 99 survives and is offered again; having no
  // month name, it falls back to the current month's.
  const ScriptRun run = runScript("month-99", "05/03/1970{Enter}{Del}{Del}99{Esc}{Enter}");
  EXPECT_EQ(run.cells(run.last(), 18, 23, 2), "99");
  EXPECT_EQ(run.cells(run.last(), 21, 34, 18), "ENTER = 1995 Mart ");
}

TEST(WholeRun, ThreeChartsThenTheDateAgain) {
  const ScriptRun run = runScript("whole", "05/03/1970{Enter}{Enter}abc");
  // Snapshots: ten typed characters, Enter, Enter, then three charts, then the date field.
  const int firstChart = 13;
  for (int n = firstChart; n < firstChart + 3; ++n) {
    EXPECT_NE(run.json(n).find("\"mode\": 18"), std::string::npos) << n;
  }
  const int back = firstChart + 3;
  // The border is now 0, where the first screen had 1.
  EXPECT_NE(run.json(back).find("\"mode\": 3, \"border\": 0"), std::string::npos);
  EXPECT_EQ(dateField(run, back), "05/03/1970");
  // The log writes modes in hex: 12 is the mode 18 seen in the JSON.
  EXPECT_TRUE(run.logged("mode 12"));
}

TEST(WholeRun, EscOnTheFirstChartReturnsAtOnce) {
  // One Esc is enough to skip the remaining charts; the date typed before is still in the field.
  const ScriptRun run = runScript("chart-esc", "05/03/1970{Enter}{Enter}{Esc}");
  EXPECT_NE(run.json(run.last()).find("\"mode\": 3"), std::string::npos);
  EXPECT_EQ(dateField(run, run.last()), "05/03/1970");
}

TEST(Exit, CreditsLockFlagsAndAClearScreen) {
  const ScriptRun run = runScript("exit", "{Esc}x");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.cells(2, 8, 25, 23), "ZAMANÇARK, Uyarlama 1.0");
  std::vector<std::string> flags;
  for (const std::string& e : run.events) {
    // Flags and snapshots are kept in one list so that their relative order is checked too: 50 and
    // 10 come before the credits are captured, 00 only after them.
    if (e.rfind("flags ", 0) == 0 || e.rfind("snapshot", 0) == 0) flags.push_back(e);
  }
  // The bits 20, 40 and 10 go on one after the other and off in the same order: 70 less 20 is 50,
  // less 40 is 10, less 10 is 00.
  EXPECT_EQ(flags, (std::vector<std::string>{"flags 20", "flags 60", "flags 70", "snapshot 0001",
                                             "flags 50", "flags 10", "snapshot 0002", "flags 00",
                                             "snapshot 0003"}));
  EXPECT_EQ(run.events.back(), "exit 0");
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(run.cells(3, r, 0, 80), std::string(80, ' ')) << r;
    EXPECT_EQ(run.attributes(3, r), [] {
      std::string s;
      // 80 columns of attribute 07, the usual light grey on black, make a string of 160 digits.
      for (int i = 0; i < 80; ++i) s += "07";
      return s;
    }()) << r;
  }
  EXPECT_NE(run.json(3).find("\"border\": 0, \"flags\": 0, \"cursor\": {\"row\": 22, \"col\": 0"),
            std::string::npos)
      << run.json(3);
}

}  // namespace
