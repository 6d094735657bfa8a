/*
 * Tests the program's texts at three depths: the catalogue's functions called directly, the
 * command-line parser called in process, and the built program run through runZamancark, whose
 * output, error text and exit status are read back. Turkish is the constant kTurkish and the
 * fallback, while English is looked up by its code through english(). The larger tests walk a
 * table of cases and print the case at hand when a check fails. Tests that need files make a
 * folder with freshFolder and remove it when they are done, so none depends on another having run
 * first.
 */
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "app/saved_state.h"
#include "calc/calc.h"
#include "cli/cli.h"
#include "hosts/headless.h"
#include "platform/cp857.h"
#include "run_binary.h"

namespace {

// value() throws when the catalogue has no "en", so a build without English fails the calling test
// at once instead of going on in some other language.
Language english() {
  return languageNamed("en").value();
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty is the locale, and a locale
// that is C, POSIX or a language not in the catalogue gives Turkish. LANGUAGE is looked at only
// once that locale is something other than C: with LANGUAGE=fr:en:tr and LANG=tr_TR.UTF-8, fr is
// passed over and en is taken before tr is reached.
TEST(Language, OfTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string_view expected;
  };
  const Case cases[] = {
      {{}, "tr"},
      {{{"LANG", "en_US.UTF-8"}}, "en"},
      {{{"LANG", "en"}}, "en"},
      {{{"LANG", "tr_TR.UTF-8"}}, "tr"},
      {{{"LANG", "C"}}, "tr"},
      {{{"LANG", "C.UTF-8"}}, "tr"},
      {{{"LANG", "POSIX"}}, "tr"},
      {{{"LANG", "de_DE.UTF-8"}}, "tr"},
      {{{"LC_MESSAGES", "en_GB"}, {"LANG", "tr_TR"}}, "en"},
      {{{"LC_ALL", "en_GB@euro"}, {"LC_MESSAGES", "tr_TR"}}, "en"},
      {{{"LC_ALL", ""}, {"LANG", "en_US"}}, "en"},  // set but empty counts as not set
      // The C locale is the original's, whatever LANGUAGE lists: scripts and CI see Turkish.
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, "tr"},
      {{{"LANGUAGE", "en"}, {"LANG", "C.UTF-8"}}, "tr"},
      {{{"LANGUAGE", "en"}}, "tr"},
      // LANGUAGE's list goes first, past the languages we lack, then the locale.
      {{{"LANGUAGE", "fr:en:tr"}, {"LANG", "tr_TR.UTF-8"}}, "en"},
      {{{"LANGUAGE", "fr:de"}, {"LANG", "en_US.UTF-8"}}, "en"},
      {{{"LANGUAGE", "EN_us"}, {"LANG", "tr_TR"}}, "en"},
      {{{"LANGUAGE", ""}, {"LANG", "en_US"}}, "en"},
  };
  for (const Case& c : cases) {
    // The lookup below captures nothing, so that it can be given as a plain function pointer. A
    // static pointer can be used without a capture, and it is set anew for each case before the
    // call.
    static const std::map<std::string, std::string>* variables;
    variables = &c.variables;
    // Answers as getenv does: null for a variable that is not set, an empty string for one set to
    // nothing. The pointers handed out belong to the case's map, which outlives the call.
    const Language found = languageOfEnvironment([](const char* name) -> const char* {
      const auto at = variables->find(name);
      return at == variables->end() ? nullptr : at->second.c_str();
    });
    std::string given;
    for (const auto& [name, value] : c.variables) given += name + "=" + value + " ";
    EXPECT_EQ(languageCode(found), c.expected) << given;
  }
}

// Every text of every language is there and fits its place, the places made of several texts
// too: the Enter line of the month window with every month, the chart's footer lines with every
// month and weekday, the banners on the 640-pixel screen.
TEST(Catalogue, EveryTextOfEveryLanguageFitsItsPlace) {
  // Languages are taken by index up to languageCount(), so one that is added to the catalogue
  // comes under these limits with no change here.
  for (std::size_t l = 0; l < languageCount(); ++l) {
    const Language language = languageAt(l);
    const std::string code(languageCode(language));
    for (std::size_t k = 0; k < kTextCount; ++k) {
      const TextKey key = static_cast<TextKey>(k);
      const std::string_view text = textOf(language, key);
      EXPECT_FALSE(text.empty()) << code << ": text " << k << " missing";
      // A zero in columns or rows means no limit of that kind, which is why both checks below are
      // guarded.
      const TextLimits& limits = limitsOf(key);
      std::size_t rows = 0;
      // The bound is <= so that a newline at the very end counts as one more, empty, row: "a\nb"
      // and "a\n" both give 2 rows, and a text without a newline gives 1.
      for (std::size_t start = 0; start <= text.size(); ++rows) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // Screen texts are in the one-byte code page, where a byte is a column. The others are
        // UTF-8 and must be decoded first: "ğ" is two bytes but one column.
        const std::size_t columns = limits.screen ? line.size() : decodeUtf8(line).size();
        if (limits.columns) {
          EXPECT_LE(columns, limits.columns) << code << ": " << line;
        }
        start = end + 1;
      }
      if (limits.rows) {
        EXPECT_LE(rows, limits.rows) << code << ": text " << k;
      }
    }
    for (int month = 1; month <= 12; ++month) {
      const std::string name(monthNameOf(language, month));
      // "ENTER = 2024 Mart" in the 29 columns the month window's lines may take.
      EXPECT_LE(textOf(language, TextKey::MonthOffer).size() + 6 + name.size(), 29u) << name;
      // The bottom line ends before the key prompt at column 70.
      EXPECT_LE(textOf(language, TextKey::ChartMonthLabel).size() + name.size() + 7, 69u) << name;
      for (int weekday = 1; weekday <= 7; ++weekday) {
        // The day has two digits and the year four, as wide as they get, so one date stands for
        // all. They take 10 columns with their spaces and comma, which leaves 70 of the 80 for the
        // label, the month and the weekday together.
        const std::string line = std::string(textOf(language, TextKey::ChartBirthLabel)) + "05 " +
                                 name + " 1970, " + std::string(weekdayNameOf(language, weekday));
        EXPECT_LE(line.size(), 80u) << code << ": " << line;
      }
    }
    // The prompt starts at column 70, after 69 others, so it may have 11 characters at most.
    EXPECT_LE(69 + textOf(language, TextKey::ChartKeyPrompt).size(), 80u) << code;
    // Titles start 110 pixels in and take 16 pixels a character: 33 characters end at 638, and a
    // 34th would run past 640.
    for (TextKey title :
         {TextKey::EmotionalTitle, TextKey::IntellectualTitle, TextKey::PhysicalTitle})
      EXPECT_LE(110 + 16 * textOf(language, title).size(), 640u) << code;
    // At 32 pixels a character from pixel 100, 16 characters end at 612 and a 17th would not fit.
    EXPECT_LE(100 + 32 * textOf(language, TextKey::WaitBanner).size(), 640u) << code;
  }
}

// The batch job takes its Turkish names from the calendar's tables, the screens from the
// catalogue: the two say the same.
TEST(Catalogue, TurkishNamesAreTheCalendars) {
  // Months and weekdays count from 1 in the catalogue's functions and in the calendar's tables
  // alike, so both are asked with the same number.
  for (int month = 1; month <= 12; ++month)
    EXPECT_EQ(monthNameOf(kTurkish, month), monthNames[month]) << month;
  for (int weekday = 1; weekday <= 7; ++weekday)
    EXPECT_EQ(weekdayNameOf(kTurkish, weekday), dayNames[weekday]) << weekday;
  // Numbers outside the range give an empty name, so a caller need not check the month or weekday
  // before asking.
  EXPECT_EQ(monthNameOf(kTurkish, 0), "");
  EXPECT_EQ(monthNameOf(kTurkish, 13), "");
  EXPECT_EQ(weekdayNameOf(kTurkish, 8), "");
}

// Places are filled from left to right. One with no argument left stays as "{}", and text that was
// put in is not searched again, so an argument that is itself "{}" comes out unchanged.
TEST(Catalogue, FormatFillsEachPlaceInTurn) {
  EXPECT_EQ(formatText("{} ve {}", {"a", "b"}), "a ve b");
  EXPECT_EQ(formatText("{} ve {}", {"a"}), "a ve {}");
  EXPECT_EQ(formatText("{}", {"{}"}), "{}");
}

TEST(CommandLine, LangChoosesTheLanguageAndNamesTheOnesWeHave) {
  // The parser is handed the day and, as its third argument, the language of the run. --lang wins
  // over that argument, and without either the language is Turkish.
  const CalendarDate today{2026, 12, 31};
  EXPECT_EQ(parseCommandLine({"--lang", "en"}, today).pc.language, english());
  EXPECT_EQ(parseCommandLine({"--lang=tr"}, today, english()).pc.language, kTurkish);
  EXPECT_EQ(parseCommandLine({}, today, english()).pc.language, english());
  EXPECT_EQ(parseCommandLine({}, today).pc.language, kTurkish);
  // "xx" names no language, so the refusal can only be said in the one the run already had. The
  // codes it must list are taken from languageCodes(), so this holds for a longer catalogue too.
  for (const Language language : {kTurkish, english()}) {
    try {
      parseCommandLine({"--lang", "xx"}, today, language);
      // Reached only when the parser did not throw. Without it, a bad code that was accepted would
      // pass the test unseen.
      ADD_FAILURE() << "--lang xx taken";
    } catch (const UsageError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("xx"), std::string::npos) << message;
      EXPECT_NE(message.find(languageCodes()), std::string::npos) << message;
      EXPECT_NE(message.find(language == kTurkish ? "bilinen" : "known"), std::string::npos)
          << message;
    }
  }
}

// Every text of --help has its English form: a help line, value or note the table gains or
// changes without one is named here. The English lines keep to 80 columns.
TEST(CommandLine, HelpIsWholeInEnglish) {
  for (const OptionSpec& option : optionTable()) {
    for (const std::string& text : {option.help, option.example.note}) {
      if (!text.empty()) {
        EXPECT_TRUE(hasTranslation(text)) << option.name << ": " << text;
      }
    }
    // A capital or a byte outside ASCII marks the value as a placeholder to be put into words. The
    // cast is needed because isupper is undefined for the negative values that UTF-8 bytes have
    // where char is signed.
    const bool hasLetters = std::any_of(option.value.begin(), option.value.end(), [](char c) {
      return std::isupper(static_cast<unsigned char>(c)) || (c & 0x80);
    });
    // YYYY, N and lists of choices with a '|' read the same in both languages, so they need no
    // entry.
    if (hasLetters && option.value != "YYYY" && option.value != "N" &&
        option.value.find('|') == std::string::npos) {
      EXPECT_TRUE(hasTranslation(option.value)) << option.name << ": " << option.value;
    }
  }
  const std::string help = helpText(english());
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    EXPECT_LE(decodeUtf8(line).size(), 80u) << line;
    // The name ZAMANÇARK stands in the English help too, so Ç is not among the letters looked for.
    for (std::string_view turkish : {"ı", "ş", "ğ", "İ", "Kullanım", "Seçenek", "varsayılan"})
      EXPECT_EQ(line.find(turkish), std::string::npos) << line;
    start = end + 1;
  }
  EXPECT_TRUE(help.starts_with("ZAMANÇARK — biorhythm calculator\n")) << help;
  EXPECT_TRUE(helpText(kTurkish).starts_with("ZAMANÇARK — biyoritim hesaplayıcı\n"));
  // The built program must print the very bytes helpText gives, with LANG alone choosing English.
  const BinaryResult run = runZamancark({"--help"}, {"LANG=en_US.UTF-8"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, help);
}

// A cycle answers to its Turkish and its English name in any case, with the dotted and dotless i
// taken as one letter, so "FARKINDALIK" and "Farkİndalik" both find awareness. The whole name has
// to match: a shortened name, a trailing space, an accented é or bytes that are not UTF-8 find
// nothing.
TEST(Cycles, NamedInAnySpelling) {
  struct Case {
    std::string_view given, key;  // key empty: no cycle
  };
  const Case cases[] = {
      {"duygusal", "emotional"},
      {"Emotional", "emotional"},
      {"EMOTIONAL", "emotional"},
      {"farkındalık", "awareness"},
      {"farkindalik", "awareness"},
      {"FARKINDALIK", "awareness"},
      {"Farkİndalik", "awareness"},
      {"awareness", "awareness"},
      {"Intellectual", "intellectual"},
      {"ZİHİNSEL", "intellectual"},
      {"zihinsel", "intellectual"},
      {"sezgısel", "intuitive"},
      {"Ruhsal", "spiritual"},
      {"estetik", "aesthetic"},
      {"Aesthetic", "aesthetic"},
      {"fiziksel", "physical"},
      {"", ""},
      {"duygu", ""},
      {"duygusal ", ""},
      {"\xFF\xFE"
       "duygusal",
       ""},
      {"émotional", ""},
  };
  for (const Case& c : cases) {
    const Cycle* cycle = cycleNamed(c.given);
    if (c.key.empty()) {
      EXPECT_EQ(cycle, nullptr) << c.given;
    } else {
      // ASSERT rather than EXPECT, since the pointer is followed on the next line.
      ASSERT_NE(cycle, nullptr) << c.given;
      EXPECT_EQ(cycle->key, c.key) << c.given;
    }
  }
}

// The usage errors the catalogue has so far, said in the language of the run, --lang's too
// wherever it stands.
TEST(CommandLine, UsageErrorsInEnglish) {
  struct Case {
    std::vector<std::string> args;
    std::string_view message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option: --bogus (for help: zamancark --help)"},
      {{"stray"}, "unexpected argument: stray"},
      {{"--birth"}, "--birth needs a value"},
      {{"--birth", "--today"}, "--birth needs a value, and an option came next: --today"},
      {{"--help=x"}, "--help takes no value"},
      {{"--scale", "0"}, "--scale needs a number from 1 to 16: 0"},
      {{"--birth", "5/3/1970"}, "--birth: not a birth date (DD/MM/YYYY expected): 5/3/1970"},
      {{"--birth", "30/02/2000"}, "--birth: not a birth date (the calendar has no such day)"},
      {{"--date", "yesterday"}, "--date: not a date (YYYY-MM-DD expected): yesterday"},
      {{"--dump", ""}, "--dump needs a folder name"},
      {{"--birth", "05/03/1970", "--svg", "x/"}, "--svg needs a file name: x/"},
      {{"--date", "1995-03-07", "--date", "1995-03-08"}, "--date was given more than once"},
  };
  for (const Case& c : cases) {
    // With --lang at the end, the parser meets the mistake before it meets the language, and the
    // message must be English all the same.
    for (const bool langFirst : {true, false}) {
      std::vector<std::string> args = c.args;
      args.insert(langFirst ? args.begin() : args.end(), {"--lang", "en"});
      try {
        parseCommandLine(args, CalendarDate{2026, 12, 31});
        ADD_FAILURE() << c.message << ": taken";
      } catch (const UsageError& e) {
        // Only the start is compared, because the place of --lang can lengthen a message:
        // "--birth" followed by "--lang en" is told that an option came next, where "--birth" at
        // the end is told only that it needs a value.
        EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
      }
    }
  }
}

// Two machines in one process, one in each language, each shows its own.
TEST(Catalogue, EachMachineSpeaksItsOwnLanguage) {
  // Both machines run on this one host, so the language has to live in each machine and not in
  // anything they share.
  HeadlessHost host({}, std::nullopt);
  const auto turkish = std::make_unique<ProgramState>(), other = std::make_unique<ProgramState>();
  PcConfig config;
  ASSERT_TRUE(ProgramStateAfterTitle(config, host, *turkish));
  config.language = english();
  ASSERT_TRUE(ProgramStateAfterTitle(config, host, *other));
  // Text memory alternates a character byte with its attribute byte, so a step of 2 collects the
  // characters alone. They are in code page 857, which is why the Turkish text looked for below
  // goes through _cp, while the English one is plain ASCII.
  const auto screenText = [](const Pc& pc) {
    std::string text;
    for (int i = 0; i < kTextBytes; i += 2) text += static_cast<char>(pc.textMemory[i]);
    return text;
  };
  // Both screens are read only after the second machine has started, so a language kept in common
  // would show up on the first one's screen.
  const std::string turkishScreen = screenText(turkish->machine->pc);
  const std::string englishScreen = screenText(other->machine->pc);
  EXPECT_NE(turkishScreen.find("Doğum Tarihiniz"_cp.view()), std::string::npos);
  EXPECT_EQ(turkishScreen.find("Your Birth Date"), std::string::npos);
  EXPECT_NE(englishScreen.find("Your Birth Date"), std::string::npos);
  EXPECT_EQ(englishScreen.find("Doğum Tarihiniz"_cp.view()), std::string::npos);
}

// The program as a person starts it: the locale chooses, --lang overrides it, and a language
// we lack is refused with exit 2 in one line naming the ones we have.
TEST(Program, ChoosesItsLanguageFromTheLocaleOrLang) {
  struct Case {
    std::vector<std::string> environment, args;
    std::string_view shown;  // on the title screen
  };
  const Case cases[] = {
      {{"LANG=en_US.UTF-8"}, {}, "Your Birth Date"},
      {{"LANG=tr_TR.UTF-8"}, {}, "Doğum Tarihiniz"},
      {{}, {}, "Doğum Tarihiniz"},
      {{"LANGUAGE=en"}, {}, "Doğum Tarihiniz"},  // the C locale stays the original
      {{"LANG=en_US.UTF-8"}, {"--lang", "tr"}, "Doğum Tarihiniz"},
      {{}, {"--lang=en"}, "Your Birth Date"},
  };
  for (const Case& c : cases) {
    // A new folder for each run, so that 0001.txt can only come from the case being checked.
    const std::filesystem::path dump = freshFolder("lang");
    // --date keeps the run independent of the clock. The key script leaves the date screen with
    // Escape and the credits with x, so the run ends by itself with status 0.
    std::vector<std::string> args = {"--date", "1995-03-07", "--keys",
                                     "{Esc}x", "--dump",     dump.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BinaryResult result = runZamancark(args, c.environment);
    const std::string what =
        (c.environment.empty() ? "" : c.environment[0]) + " " + (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(result.status, 0) << what << result.err;
    EXPECT_NE(readWholeFile(dump / "0001.txt").find(c.shown), std::string::npos) << what;
    std::filesystem::remove_all(dump);
  }
  // LANG makes the refusal English. The list of codes is written out in full here, so adding a
  // language to the catalogue changes the expected line.
  const BinaryResult refused = runZamancark({"--lang", "xx"}, {"LANG=en_US.UTF-8"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "zamancark: --lang needs a language it knows: xx (known: tr, en)\n");
  EXPECT_EQ(refused.out, "");
}

// The program's refusals, each as a person sees it on stderr under --lang en: the English
// message, one line, exit status 2 for a command line it does not take. Each is also run in
// Turkish, and the English one must differ and read as English, so a refusal whose pattern
// has no English entry is found here (the cycles keep their Turkish names in any language).
TEST(Program, RefusesInEnglish) {
  struct Case {
    std::vector<std::string> args, environment;
    std::string_view message;  // after "zamancark: "
  };
  // A complete batch job by itself, so in the cases that use it the refusal comes from what is
  // added to it.
  const std::string birth = "--birth=05/03/1970";
  const Case cases[] = {
      {{"--terminal", "--window"}, {}, "--terminal and --window cannot be given together"},
      {{"--keys", "x", birth}, {}, "--birth and --keys cannot be given together"},
      {{"--scale", "2", birth},
       {},
       "--scale is valid only in an interactive run, not with --birth"},
      {{"--dump", "d"}, {}, "--dump is valid only in a scripted run (--keys)"},
      {{"--partner", "05/03/1970"}, {}, "--partner is valid only in a batch job (--birth)"},
      {{"--graphics", "x"}, {}, "--graphics needs auto, sixel, kitty, iterm or blocks: x"},
      {{"--video-mode", "5"}, {}, "--video-mode needs 2, 3, 7 or 18 (12h): 5"},
      {{"--keys", "{Nope}"}, {}, "unknown key name: {Nope}"},
      {{"--keys", "{Esc"}, {}, "the key script has a '{' that is not closed"},
      {{birth, "--name", ""}, {}, "--name needs a name of 1-40 characters with no control"},
      {{birth, "--theme", "x"}, {}, "--theme needs dark or light: x"},
      {{birth, "--cycles", "x"}, {}, "--cycles needs a list of the names "},
      {{birth, "--cycles", "emotional,emotional"}, {}, "--cycles names a cycle twice"},
      {{birth, "--ascii"}, {}, "--ascii also needs --today"},
      {{birth, "--today", "--critical"}, {}, "--today and --critical cannot be given together"},
      {{birth, "--from", "2020-01-02", "--to", "2020-01-01"}, {}, "--to cannot come before --from"},
      {{birth, "--from", "9999-12-01", "--days", "100"}, {}, "the range cannot go past 9999-12-31"},
      {{birth, "--svg", "-", "--ics", "-"}, {}, "--ics and --svg cannot both write to standard"},
      {{birth, "--svg", "a", "--ics", "a"}, {}, "--ics and --svg cannot write to the same file"},
      {{birth, "--ics", "a", "--year", "3001"}, {}, "--ics needs a range that ends by 3000-12-31"},
      {{birth, "--ics", "a", "--date", "3001-01-01", "--year", "2000"},
       {},
       "--ics needs --date to be 3000-12-31 at the latest"},
      {{birth, "--ics", "a"},
       {"SOURCE_DATE_EPOCH=x"},
       "SOURCE_DATE_EPOCH must be a number of seconds from 0 to "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--lang", "en"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BinaryResult english = runZamancark(args, c.environment);
    // args[0] and args[1] are "--lang" and "en", so the case's own arguments start at 2. A case
    // may have just one, hence the test of the size.
    const std::string what = args[2] + " " + (args.size() > 3 ? args[3] : "");
    EXPECT_EQ(english.status, 2) << what;
    EXPECT_TRUE(english.err.starts_with("zamancark: " + std::string(c.message))) << english.err;
    // The first newline must also be the last character, which makes the message exactly one
    // finished line.
    EXPECT_EQ(english.err.find('\n'), english.err.size() - 1) << english.err;
    // Drops the leading "--lang en". No case sets a locale, so the same arguments are then refused
    // in Turkish.
    const BinaryResult turkish =
        runZamancark(std::vector<std::string>(args.begin() + 2, args.end()), c.environment);
    EXPECT_EQ(turkish.status, 2) << what;
    EXPECT_NE(turkish.err, english.err) << what;
    // The spaces around "ile" keep it from matching inside English words such as "file". The
    // letter ı is not in the list, since the cycle name farkındalık contains it.
    for (std::string_view word : {" ile ", " için ", "gerekir", "verilemez", "ş", "ğ", "İ"})
      EXPECT_EQ(english.err.find(word), std::string::npos) << english.err;
  }
}

// A write that fails, or a host that cannot open, is said in the run's language, its reason
// too, and the run ends with 1.
TEST(Program, SaysFailuresInEnglish) {
  // On Linux every write to /dev/full fails as if the disk were full. _exit leaves the child
  // without running exit handlers or flushing buffers inherited from the test, and its 126 differs
  // from the expected 1, so a failed reopen is noticed.
  const auto fullStdout = [] {
    if (!std::freopen("/dev/full", "w", stdout)) _exit(126);
  };
  const auto closedStdout = [] { close(STDOUT_FILENO); };
  // A plain file used as if it were a folder: the dump path "file/sub" lies beneath it, so that
  // folder cannot be made.
  const std::filesystem::path file = freshFolder("english-writes") / "file";
  { std::ofstream{file} << "x"; }
  // A folder that exists and can be written, but holds a file no dump would have made. The program
  // must refuse it and name that file.
  const std::filesystem::path notADump = file.parent_path() / "in-use";
  std::filesystem::create_directory(notADump);
  { std::ofstream{notADump / "notes.txt"} << "y"; }
  struct Case {
    std::vector<std::string> args;
    std::function<void()> inChild;
    std::string_view message;
    // A case may leave this out. The view is then empty, and find reports an empty text at
    // position 0 of any string, so the check on it passes.
    std::string_view reason = {};  // the file layer's reason, said with its name inside
  };
  const Case cases[] = {
      {{"--help"}, fullStdout, "could not write to standard output (no space left on the disk)"},
      {{"--birth=05/03/1970"}, fullStdout, "could not write to standard output (no space left"},
      {{"--version"}, closedStdout, "standard output is closed, nothing written"},
      {{"--keys", "x", "--dump", (file / "sub").string()}, {}, "cannot write the dump folder: "},
      {{"--terminal"}, {}, "the terminal cannot be used: standard input and output are not a"},
      {{"--keys", "x", "--dump", notADump.string()},
       {},
       "cannot write the dump folder: ",
       " — the folder holds something that is not a dump: notes.txt; only an empty folder"},
      {{"--keys", "x", "--dump", "/proc/no-such/dump"},
       {},
       "cannot write the dump folder: ",
       " — /proc is on a virtual file system of the kernel (proc): no file can be made in it"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--lang", "en"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const BinaryResult english = runZamancark(args, {}, c.inChild);
    EXPECT_EQ(english.status, 1) << args[2];
    EXPECT_TRUE(english.err.starts_with("zamancark: " + std::string(c.message))) << english.err;
    // The reason is searched for anywhere in the message, because the folder's path, which differs
    // from run to run, stands between it and the start.
    EXPECT_NE(english.err.find(c.reason), std::string::npos) << english.err;
    for (std::string_view turkish : {"ş", "ğ", "ı", "ö", "ü", "ç", " klasör"})
      EXPECT_EQ(english.err.find(turkish), std::string::npos) << english.err;
    const BinaryResult turkish =
        runZamancark(std::vector<std::string>(args.begin() + 2, args.end()), {}, c.inChild);
    EXPECT_EQ(turkish.status, 1) << args[2];
    EXPECT_NE(turkish.err, english.err) << args[2];
  }
  // The parent folder holds both the plain file and the "in-use" folder, so this clears away
  // everything the test made.
  std::filesystem::remove_all(file.parent_path());
}

}  // namespace
