#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>

#include "files/files.h"
#include "json_schema.h"
#include "platform/cp857.h"
#include "run_binary.h"

namespace {

const CalendarDate kToday{2026, 12, 31};

Options parse(const std::vector<std::string>& args) {
  return parseCommandLine(args, kToday);
}

TEST(CommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"stray"},
      {"--birth"},
      {"--birth", "5/3/1970"},
      {"--birth", "30/02/2000"},
      {"--birth", "15/13/1990"},
      {"--birth", "aa/bb/cccc"},
      {"--birth", "05/03/19701"},
      {"--birth", "05/03/1970", "--month", "0"},
      {"--birth", "05/03/1970", "--month", "13"},
      {"--birth", "05/03/1970", "--year", "0"},
      {"--birth", "05/03/1970", "--year", "10000"},
      {"--birth", "05/03/1970", "--format", "xml"},
      {"--month", "3"},
      {"--date", "1995-02-29"},
      {"--date", "95-03-01"},
      {"--date", "yesterday"},
      {"--adapter", "svga"},
      {"--video-mode", "4"},
      {"--graphics", "ascii"},
      {"--scale", "0"},
      {"--keys", "{Bogus}"},
      {"--keys", "{Enter"},
      {"--keys", "€"},
      {"--dump", "x"},
      {"--terminal", "--window"},
      {"--keys", "", "--birth", "05/03/1970"},
      {"--keys", "", "--terminal"},
      {"--fullscreen=yes"},
      {"--date", "1995-03-01", "--date", "1995-03-02"},
      // An option's name where a value belongs: a value left out, not a file of that name.
      {"--birth", "05/03/1970", "--svg", "--today"},
      {"--birth", "05/03/1970", "--ics", "-h"},
      {"--birth", "05/03/1970", "--png", "--critical"},
      {"--birth", "05/03/1970", "--ics", "--svg=k.svg"},
      {"--keys", "--help"},
      {"--keys", "x", "--dump", "--date", "1995-03-07"},
      // An empty path.
      {"--keys", "x", "--dump", ""},
      {"--birth", "05/03/1970", "--png", ""},
      {"--birth", "05/03/1970", "--svg", ""},
      // A report beside a file on stdout, or both files there.
      {"--birth", "05/03/1970", "--ics", "-", "--format", "csv"},
      {"--birth", "05/03/1970", "--svg", "-", "--critical"},
      {"--birth", "05/03/1970", "--ics", "-", "--svg", "-"},
  };
  for (const auto& args : bad) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_THROW(parse(args), UsageError) << shown;
  }
}

TEST(CommandLine, KindsAndValues) {
  EXPECT_EQ(parse({}).kind, RunKind::Interactive);
  EXPECT_EQ(parse({"--help"}).kind, RunKind::Help);
  EXPECT_EQ(parse({"--version"}).kind, RunKind::Version);
  const Options batch =
      parse({"--birth=05/03/1970", "--month", "3", "--year", "1995", "--format", "json"});
  EXPECT_EQ(batch.kind, RunKind::Batch);
  EXPECT_EQ(batch.batch.birthDate, "05/03/1970");
  EXPECT_EQ(batch.batch.month, 3);
  EXPECT_EQ(batch.batch.year, 1995);
  EXPECT_EQ(batch.batch.format, BatchFormat::Json);
  const Options headless = parse({"--keys", "1{Enter}", "--dump", "/tmp/x", "--adapter", "ega-mono",
                                  "--video-mode", "7", "--date", "1995-03-07"});
  EXPECT_EQ(headless.kind, RunKind::Headless);
  EXPECT_EQ(headless.pc.adapter, Adapter::EgaMono);
  EXPECT_EQ(headless.pc.videoMode, 7);
  EXPECT_EQ(headless.pc.year, 1995);
  EXPECT_EQ(headless.pc.month, 3);
  EXPECT_EQ(headless.pc.day, 7);
  const Options today = parse({"--terminal", "--graphics", "sixel", "--scale", "3"});
  EXPECT_EQ(today.pc.year, 2026);
  EXPECT_EQ(today.host, HostChoice::Terminal);
  EXPECT_EQ(today.graphics, "sixel");
  EXPECT_EQ(today.scale, 3);
  // NAME=VALUE gives any value, one that reads like an option too; "-" is stdout.
  const Options files = parse({"--birth", "05/03/1970", "--svg=--today.svg", "--ics", "-"});
  EXPECT_EQ(files.batch.svgFile, "--today.svg");
  EXPECT_EQ(files.batch.icsFile, "-");
  EXPECT_EQ(parse({"--keys=--help"}).keys, "--help");
}

TEST(CommandLine, LeapDayDates) {
  EXPECT_NO_THROW(parse({"--date", "2000-02-29"}));
  EXPECT_THROW(parse({"--date", "1900-02-29"}), UsageError);
}

// The batch job takes a day of the calendar only, in either form, for the birth and the
// partner alike; the interactive field's own check lets 31/04 through, the job does not.
TEST(CommandLine, BirthDatesAreDaysOfTheCalendar) {
  struct Case {
    std::string date;
    bool taken;
  };
  const Case cases[] = {
      {"29/02/1992", true},  {"1992-02-29", true},  {"29/02/2000", true},  {"31/12/1990", true},
      {"01/01/0001", true},  {"29/02/1991", false}, {"1991-02-29", false}, {"29/02/1900", false},
      {"31/04/1990", false}, {"1990-04-31", false}, {"99/12/1990", false}, {"32/08/1972", false},
      {"00/08/1972", false}, {"15/00/1972", false}, {"15/13/1972", false}, {"01/01/0000", false},
      {"05/031/970", false}, {"05-03-1970", false},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--birth", c.date},
          std::vector<std::string>{"--birth", "05/03/1970", "--partner", c.date}}) {
      const std::string& option = args[args.size() - 2];
      std::string refusal;
      try {
        parse(args);
      } catch (const UsageError& e) {
        refusal = e.what();
      }
      EXPECT_EQ(refusal.empty(), c.taken) << option << " " << c.date << ": " << refusal;
      if (!c.taken) {
        EXPECT_EQ(refusal.rfind(option + " için geçersiz doğum tarihi", 0), 0u) << refusal;
      }
    }
  }
  EXPECT_EQ(parse({"--birth", "1992-02-29"}).batch.birthDate, "29/02/1992");
}

// The emulated date is the one on the user's clock, not UTC's: moments just before and just
// after midnight UTC, in zones either side of Greenwich.
TEST(CommandLine, TodayIsTheLocalDateEitherSideOfMidnightUtc) {
  struct Case {
    const char* zone;
    std::time_t moment;
    CalendarDate expected;
  };
  const Case cases[] = {
      {"UTC0", 1774999800, {2026, 3, 31}},  // 2026-03-31 23:30 UTC
      {"TRT-3", 1774999800, {2026, 4, 1}},  // Istanbul: already April
      {"EST5", 1775003400, {2026, 3, 31}},  // 2026-04-01 00:30 UTC, New York: still March
      {"UTC0", 1775003400, {2026, 4, 1}},
      {"TRT-3", 1798761540, {2027, 1, 1}},  // 2026-12-31 23:59 UTC: a new year
      {"HST10", 1798761540, {2026, 12, 31}},
  };
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    const CalendarDate d = localDateAt(c.moment);
    EXPECT_EQ(std::tie(d.year, d.month, d.day),
              std::tie(c.expected.year, c.expected.month, c.expected.day))
        << c.zone << " at " << c.moment;
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(CommandLine, RestartKeepsTheArgumentsInModeTwo) {
  EXPECT_EQ(restartArguments({"--keys", "a", "--video-mode", "7"}),
            (std::vector<std::string>{"--keys", "a", "--video-mode", "2"}));
  EXPECT_EQ(restartArguments({"--video-mode=7", "--dump", "d"}),
            (std::vector<std::string>{"--dump", "d", "--video-mode", "2"}));
  // A key script that reads like an option stays the script.
  EXPECT_EQ(
      restartArguments({"--keys", "--video-mode", "--dump", "d", "--video-mode", "7"}),
      (std::vector<std::string>{"--keys", "--video-mode", "--dump", "d", "--video-mode", "2"}));
}

// Every option of the table: one that takes a value keeps it through the restart even when the
// value reads like an option, and one that belongs to some runs only is refused in the others.
TEST(CommandLine, EveryOptionOfTheTable) {
  for (const OptionSpec& option : optionTable()) {
    // The restart sets these two anew.
    if (option.value.empty() || option.name == "--video-mode" || option.name == "--restart-dump-fd")
      continue;
    EXPECT_EQ(restartArguments({option.name, "--video-mode"}),
              (std::vector<std::string>{option.name, "--video-mode", "--video-mode", "2"}))
        << option.name;
  }
  const std::vector<std::pair<unsigned, std::vector<std::string>>> runs = {
      {kInteractiveRun, {}},
      {kHeadlessRun, {"--keys", ""}},
      {kBatchRun, {"--birth", "05/03/1970"}},
  };
  for (const OptionSpec& option : optionTable()) {
    if (option.words.empty() && !option.value.empty()) continue;  // no value known to be good
    for (const auto& [run, args] : runs) {
      std::vector<std::string> line = args;
      line.push_back(option.name);
      if (!option.value.empty()) line.push_back(std::string(option.words.front()));
      std::string refusal;
      try {
        parse(line);
      } catch (const UsageError& e) {
        refusal = e.what();
      }
      // Some options need another (--ascii needs --today); none is refused for its run there.
      const bool refusedForTheRun =
          refusal.find(" yalnızca ") != std::string::npos && refusal.rfind(option.name, 0) == 0;
      EXPECT_EQ(refusedForTheRun, (option.runs & run) == 0)
          << option.name << " in run " << run << ": " << refusal;
    }
  }
}

// --- command lines made from the table's rows ---

// A value each option takes (a file named after the option, so that no two files are one).
std::string goodValue(const OptionSpec& option) {
  if (!option.words.empty()) return std::string(option.words.front());
  if (option.value == "DOSYA") return option.name.substr(2) + ".out";
  static const std::map<std::string, std::string> byPlaceholder = {
      {"N", "3"},       {"YYYY-AA-GG", "2027-01-15"}, {"GG/AA/YYYY", "05/03/1970"},
      {"YYYY", "1995"}, {"KLASÖR", "klasor"},         {"BETİK", ""},
      {"AD", "Ayşe"}};
  const auto found = byPlaceholder.find(option.value);
  EXPECT_NE(found, byPlaceholder.end()) << "no value known for " << option.name;
  return found == byPlaceholder.end() ? "" : found->second;
}

std::vector<std::string> withValue(const OptionSpec& option) {
  if (option.value.empty()) return {option.name};
  return {option.name, goodValue(option)};
}

const OptionSpec& tableRow(std::string_view name) {
  for (const OptionSpec& option : optionTable()) {
    if (option.name == name) return option;
  }
  ADD_FAILURE() << name << " is no row of the table";
  return optionTable().front();
}

// The kinds of a choice an option belongs to: those it names, or all of them.
unsigned kindsIn(unsigned choice, unsigned runs) {
  return (runs & choice) ? runs & choice : choice;
}

// The first option asking for kind that needs no other, with its value (nothing for a kind no
// option asks for).
std::vector<std::string> askingFor(unsigned kind) {
  for (const OptionSpec& option : optionTable()) {
    if (option.asks == kind && option.needs.empty()) return withValue(option);
  }
  return {};
}

// What puts an option in the one run it belongs to, if it belongs to one (--birth for a batch
// job's option).
std::vector<std::string> itsRun(const OptionSpec& option) {
  const unsigned run = kindsIn(kAnyRun, option.runs);
  return run == kAnyRun ? std::vector<std::string>{} : askingFor(run);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string refusalOf(const std::vector<std::string>& args) {
  try {
    parse(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  return {};
}

// Whether text names the option: its name not followed by more of a name ("--to" is not in
// "--today").
bool names(const std::string& text, const std::string& option) {
  for (std::size_t at = text.find(option); at != std::string::npos;
       at = text.find(option, at + 1)) {
    const char next = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-') return true;
  }
  return false;
}

// A command line with a fault that the table's rows describe, the same line without it, and
// the options the refusal names.
struct RuleCase {
  std::vector<std::string> taken, refused;
  std::vector<std::string> named;
};

// The option given where a kind of its run, or of the batch job's period or report, is asked
// for that it does not belong to.
void addOutsideKinds(const OptionSpec& option, std::vector<RuleCase>& cases) {
  for (const unsigned choice : {kAnyRun, kAnyPeriod, kAnyReport}) {
    const bool jobChoice = choice != kAnyRun;
    if ((option.asks & choice) || (jobChoice && !(kindsIn(kAnyRun, option.runs) & kBatchRun)))
      continue;
    // Within the batch job, what the option needs is given too: the kind is at fault alone.
    std::vector<std::string> self = withValue(option);
    if (jobChoice && !option.needs.empty()) self = self + withValue(tableRow(option.needs[0]));
    for (unsigned kind = 1; kind <= choice; kind <<= 1) {
      if (!(kind & choice) || (kind & kindsIn(choice, option.runs))) continue;
      const std::vector<std::string> line =
          (jobChoice ? askingFor(kBatchRun) : std::vector<std::string>{}) + askingFor(kind);
      cases.push_back({line, line + self, {option.name}});
    }
  }
}

// The option without each one it needs, or with one it excludes.
void addPairs(const OptionSpec& option, std::vector<RuleCase>& cases) {
  const std::vector<std::string> line = itsRun(option) + withValue(option);
  for (std::string_view needed : option.needs)
    cases.push_back({line + withValue(tableRow(needed)), line, {option.name, std::string(needed)}});
  for (std::string_view excluded : option.excludes)
    cases.push_back(
        {line, line + withValue(tableRow(excluded)), {option.name, std::string(excluded)}});
}

// Options asking for two kinds of one choice, either first; each alone is taken.
void addClashes(std::vector<RuleCase>& cases) {
  for (const unsigned choice : {kAnyRun, kAnyHost, kAnyPeriod, kAnyReport}) {
    for (unsigned one = 1; one <= choice; one <<= 1) {
      for (unsigned other = one << 1; other <= choice; other <<= 1) {
        if (!(one & choice) || !(other & choice)) continue;
        const std::vector<std::string> a = askingFor(one), b = askingFor(other);
        if (a.empty() || b.empty()) continue;
        const std::vector<std::string> run = itsRun(tableRow(a[0]));
        cases.push_back({run + a, run + a + b, {a[0], b[0]}});
        cases.push_back({run + b, run + b + a, {a[0], b[0]}});
      }
    }
  }
}

// A report asked for beside a file on stdout; two files on stdout, or in one file.
void addFiles(const OptionSpec& file, std::vector<RuleCase>& cases) {
  const std::vector<std::string> batch = askingFor(kBatchRun);
  const std::vector<std::string> onStdout = {file.name, "-"};
  for (const OptionSpec& report : optionTable()) {
    if (report.printed)
      cases.push_back({batch + withValue(report) + withValue(file),
                       batch + withValue(report) + onStdout,
                       {report.name, file.name}});
  }
  for (const OptionSpec& other : optionTable()) {
    if (!other.writesFile || &other <= &file) continue;
    const std::vector<std::string> both = batch + withValue(file) + withValue(other);
    cases.push_back({both,
                     batch + onStdout + std::vector<std::string>{other.name, "-"},
                     {file.name, other.name}});
    cases.push_back({both,
                     batch + std::vector<std::string>{file.name, "x", other.name, "x"},
                     {file.name, other.name}});
  }
}

// Every rule the table's rows hold: an option given where its kind of run, of period or of
// report is not; two options asking for kinds of one choice; an option without one it needs or
// with one it excludes; a report beside a file on stdout; two files on stdout or in one file.
// Each is refused with one line that names the options at fault, and the line without the
// fault is taken.
TEST(CommandLine, EveryRuleOfTheTableIsOneUsageErrorNamingItsOptions) {
  std::vector<RuleCase> cases;
  for (const OptionSpec& option : optionTable()) {
    if (option.wholeRun) continue;
    addOutsideKinds(option, cases);
    addPairs(option, cases);
    if (option.writesFile) addFiles(option, cases);
  }
  addClashes(cases);
  ASSERT_FALSE(cases.empty());
  for (const RuleCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.refused) shown += (a.empty() ? "''" : a) + " ";
    EXPECT_EQ(refusalOf(c.taken), "") << "taken: " << shown;
    const std::string refusal = refusalOf(c.refused);
    EXPECT_FALSE(refusal.empty()) << shown;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << shown << ": " << refusal;
    for (const std::string& name : c.named)
      EXPECT_TRUE(names(refusal, name)) << shown << ": " << refusal << " (names no " << name << ")";
  }
}

// A line on which an option is taken, but for what another option given beside it brings:
// the option, the options asking for the one kind of run, period or report it belongs to
// (--birth for --cycles, --today for --ascii), and the first option it needs; none twice.
std::vector<std::string> lineTaking(const std::vector<const OptionSpec*>& options) {
  std::vector<const OptionSpec*> on = options;
  const auto add = [&](const OptionSpec& option) {
    if (std::find(on.begin(), on.end(), &option) == on.end()) on.push_back(&option);
  };
  for (const OptionSpec* option : options) {
    for (const unsigned choice : {kAnyRun, kAnyPeriod, kAnyReport}) {
      const unsigned kind = kindsIn(choice, option->runs);
      if ((option->asks & choice) || (kind & (kind - 1))) continue;
      const std::vector<std::string> asker = askingFor(kind);
      if (!asker.empty()) add(tableRow(asker[0]));
    }
    const bool needsMet = std::any_of(on.begin(), on.end(), [&](const OptionSpec* given) {
      return std::find(option->needs.begin(), option->needs.end(), given->name) !=
             option->needs.end();
    });
    if (!option->needs.empty() && !needsMet) add(tableRow(option->needs[0]));
  }
  std::vector<std::string> line;
  for (const OptionSpec* option : on) line = line + withValue(*option);
  return line;
}

// What the shells' completions take for options that may go together is what the command line
// takes: every two options the completions offer together make a line that is taken, and every
// two they keep apart one that is refused.
TEST(CommandLine, OptionsGivenTogetherAreThoseTheCommandLineTakes) {
  for (const OptionSpec& one : optionTable()) {
    for (const OptionSpec& other : optionTable()) {
      if (&other <= &one || one.wholeRun || other.wholeRun || !one.offered || !other.offered)
        continue;
      const std::vector<std::string> line = lineTaking({&one, &other});
      std::string shown;
      for (const std::string& a : line) shown += (a.empty() ? "''" : a) + " ";
      EXPECT_EQ(refusalOf(line).empty(), givenTogether(one, other))
          << shown << ": " << refusalOf(line);
    }
  }
}

// Every option of another kind of run given with --birth is refused in one form, which says
// where the option belongs and that --birth is what it cannot go with.
TEST(CommandLine, OptionsOfOtherRunsAreRefusedWithTheBatchJobAlike) {
  const std::vector<std::vector<std::string>> others = {
      {"--terminal"},   {"--window"},         {"--graphics", "sixel"}, {"--scale", "2"},
      {"--fullscreen"}, {"--adapter", "ega"}, {"--video-mode", "7"},   {"--dump", "klasor"},
  };
  for (const std::vector<std::string>& other : others) {
    const std::string refusal =
        refusalOf(std::vector<std::string>{"--birth", "05/03/1970"} + other);
    EXPECT_EQ(refusal.rfind(other[0] + " yalnızca ", 0), 0u) << other[0] << ": " << refusal;
    EXPECT_TRUE(refusal.ends_with(" geçerlidir, --birth ile verilemez"))
        << other[0] << ": " << refusal;
  }
}

std::string spelledOf(const OptionSpec& option) {
  return option.value.empty() ? option.name : option.name + " " + option.value;
}

// The forms of the command line that --help's synopsis gives, each on one line; its lines have
// at most 80 columns.
std::vector<std::string> synopsisForms(const std::string& help) {
  const std::size_t start = help.find("Kullanım:\n"), end = help.find("Seçenekler:\n");
  EXPECT_LT(start, end);
  std::vector<std::string> forms;
  std::istringstream lines(help.substr(start, end - start));
  for (std::string line; std::getline(lines, line);) {
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(columns, 80) << line;
    if (line.rfind("  zamancark", 0) == 0) forms.emplace_back();
    if (!forms.empty() && !line.empty())
      forms.back() += line.substr(line.find_first_not_of(' ')) + " ";
  }
  return forms;
}

// The form that the asker of a run begins, or the one that begins with none (the interactive).
std::string formOf(const std::vector<std::string>& forms, const std::vector<std::string>& asker) {
  const std::string begins = "zamancark " + (asker.empty() ? "[" : asker[0] + " ");
  for (const std::string& form : forms) {
    if (form.rfind(begins, 0) == 0) return form;
  }
  return {};
}

// On its run's form: the option, what it needs after it as alternatives, and, for an option
// that only a kind of the batch job asked for takes, after that kind's option.
void expectInItsForm(const OptionSpec& option, const std::string& form) {
  const std::string spelled = spelledOf(option);
  EXPECT_TRUE(names(form, spelled)) << spelled << " in\n" << form;
  std::string needed;
  for (std::string_view name : option.needs)
    needed += (needed.empty() ? "" : " | ") + spelledOf(tableRow(name));
  if (!needed.empty()) {
    EXPECT_NE(form.find(spelled + " (" + needed + ")"), std::string::npos) << form;
  }
  for (const unsigned choice : {kAnyPeriod, kAnyReport}) {
    const unsigned kind = kindsIn(choice, option.runs);
    if (option.asks || (kind & (kind - 1)) || refusalOf(itsRun(option) + withValue(option)).empty())
      continue;
    // After that kind's option, within the brackets that hold it, beside the other options of
    // that kind ("--today [--ascii] [--short]").
    const std::string kindOption = spelledOf(tableRow(askingFor(kind)[0])) + " [";
    const std::size_t open = form.find(kindOption);
    ASSERT_NE(open, std::string::npos) << spelled << " in\n" << form;
    std::size_t end = open;
    for (int depth = 0; end < form.size() && depth >= 0; ++end)
      depth += form[end] == '[' ? 1 : form[end] == ']' ? -1 : 0;
    EXPECT_TRUE(names(form.substr(open, end - open), spelled)) << spelled << " in\n" << form;
  }
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every line of --help fits 80 columns, and wrapping loses no word: each option's help text is
// there word for word, in its order.
TEST(CommandLine, HelpFitsEightyColumnsWithEveryWord) {
  const std::string help = helpText();
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(columns, 80) << line;
  }
  const std::vector<std::string> all = wordsOf(help);
  for (const OptionSpec& option : optionTable()) {
    const std::vector<std::string> own = wordsOf(option.help);
    if (own.empty()) continue;
    EXPECT_NE(std::search(all.begin(), all.end(), own.begin(), own.end()), all.end())
        << option.name;
  }
}

// The synopsis at the top of --help: every option of the table spelled with its value, on the
// form of the one run it belongs to or asks for, or, taken by every run, as "[seçenekler]" and
// in the options' lines. Every example the help gives is a command line that is taken and
// shows its option.
TEST(CommandLine, HelpSynopsisAndExamplesComeFromTheTable) {
  const std::string help = helpText();
  const std::vector<std::string> forms = synopsisForms(help);
  ASSERT_FALSE(forms.empty());
  const std::string options = help.substr(help.find("Seçenekler:\n"));
  for (const OptionSpec& option : optionTable()) {
    const bool alias = std::any_of(optionTable().data(), &option, [&](const OptionSpec& earlier) {
      return earlier.apply == option.apply;
    });
    if (!option.offered || alias) continue;
    const unsigned run = kindsIn(kAnyRun, option.runs | (option.asks & kAnyRun));
    if (option.wholeRun) {
      EXPECT_TRUE(names(forms.back(), option.name)) << option.name << " in\n" << forms.back();
    } else if ((run & (run - 1)) == 0) {  // one run's own
      expectInItsForm(option, formOf(forms, askingFor(run)));
    } else {
      EXPECT_TRUE(names(options, spelledOf(option))) << option.name;
      EXPECT_NE(formOf(forms, {}).find("[seçenekler]"), std::string::npos);
    }
  }
  for (const OptionSpec& option : optionTable()) {
    const std::string& example = option.example.arguments;
    if (example.empty()) continue;
    std::vector<std::string> args;
    std::istringstream words(example);
    for (std::string word; words >> word;) args.push_back(word);
    EXPECT_EQ(refusalOf(args), "") << example;
    EXPECT_TRUE(names(example, option.name)) << example;
    EXPECT_NE(help.find("  zamancark " + example), std::string::npos) << example;
  }
}

// What each shell's own completion offers at the end of a command line, one a line: bash's
// completion function given the words as readline splits them ("--format=" is "--format", "=");
// fish's complete -C; an interactive zsh in a pseudo-terminal, given the line and a Tab.
std::set<std::string> bashOffers(const std::string& line) {
  std::string words;
  std::istringstream in(line);
  int count = 0;
  for (std::string word; in >> word; ++count) {
    const std::size_t equals = word.find('=');
    if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
      words += " \"" + word.substr(0, equals) + "\" \"=\"";
      ++count;
      if (equals + 1 == word.size()) continue;
      word = word.substr(equals + 1);
      ++count;
    }
    words += " \"" + word + "\"";
  }
  const std::string out = commandOutput(
      "bash -c 'source " + std::string(ZAMANCARK_COMPLETIONS_DIR) +
      "/bash/zamancark; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(count - 1) +
      "; _zamancark 2>/dev/null; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
  std::set<std::string> offered;
  std::istringstream lines(out);
  for (std::string o; std::getline(lines, o);) {
    if (!o.empty()) offered.insert(o);
  }
  return offered;
}

std::set<std::string> linesOf(const std::string& text) {
  std::set<std::string> offered;
  std::istringstream lines(text);
  for (std::string o; std::getline(lines, o);) {
    // A value completed after "--name=" is shown with it by fish and zsh.
    if (o.rfind("--", 0) == 0 && o.find('=') != std::string::npos) o = o.substr(o.find('=') + 1);
    if (!o.empty()) offered.insert(o);
  }
  return offered;
}

std::set<std::string> fishOffers(const std::string& line) {
  return linesOf(commandOutput("fish -c 'source " + std::string(ZAMANCARK_COMPLETIONS_DIR) +
                               "/fish/zamancark.fish; complete -C \"" + line + "\"' | cut -f1"));
}

std::set<std::string> zshOffers(const std::string& line) {
  return linesOf(commandOutput("timeout 60 zsh -f " + std::string(ZAMANCARK_SOURCE_DIR) +
                               "/tests/shells/zsh-matches " + ZAMANCARK_COMPLETIONS_DIR + "/zsh '" +
                               line + "' 2>&1"));
}

// Every option the table offers completes from its name in bash, fish and zsh, and the values
// of each option with a list complete after it; zsh reads its file without a fault.
TEST(Completions, MadeFromTheTableInBashZshAndFish) {
  const std::string dir = ZAMANCARK_COMPLETIONS_DIR;
  const auto bash = [&](const std::string& words, int current) {
    return commandOutput("bash -c 'source " + dir + "/bash/zamancark; COMP_WORDS=(" + words +
                         "); COMP_CWORD=" + std::to_string(current) +
                         "; _zamancark 2>/dev/null; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
  };
  const auto fish = [&](const std::string& line) {
    return commandOutput("fish -c 'source " + dir + "/fish/zamancark.fish; complete -C \"" + line +
                         "\"' | cut -f1");
  };
  const std::set<std::string> zshOffered = zshOffers("zamancark -");
  for (const OptionSpec& option : optionTable()) {
    EXPECT_EQ(zshOffered.count(option.name), option.offered ? 1u : 0u) << option.name;
    const std::string offered = bash("zamancark " + option.name, 1);
    EXPECT_EQ(offered.find(option.name + "\n") != std::string::npos, option.offered) << option.name;
    if (option.name.rfind("--", 0) == 0) {
      EXPECT_EQ(fish("zamancark " + option.name).find(option.name + "\n") != std::string::npos,
                option.offered)
          << option.name;
    }
    if (option.completion != ValueCompletion::Words || !option.offered) continue;
    std::string values;
    for (std::string_view w : option.words) values += std::string(w) + "\n";
    EXPECT_EQ(bash("zamancark " + option.name + " ''", 2), values) << option.name;
    std::string fishValues = fish("zamancark " + option.name + " ");
    std::vector<std::string> got, expected;
    for (std::istringstream in(fishValues); std::getline(in, fishValues);)
      got.push_back(fishValues);
    for (std::string_view w : option.words) expected.emplace_back(w);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << option.name;
  }
  EXPECT_EQ(commandOutput("zsh -n " + dir + "/zsh/_zamancark 2>&1; echo $?"), "0\n");
}

// A comma list completes item by item, leaving out the items it holds, in either form of the
// option; "--format=" completes its value; after an option of one kind of run (or of the batch
// job's period or report) only the options that may go with it are offered.
TEST(Completions, ListsItemByItemAndOnlyWhatMayStillBeGiven) {
  struct Case {
    std::string line;
    std::set<std::string> offered;  // at least these
    std::set<std::string> not_offered;
    bool exactly;  // and nothing else
  };
  const std::vector<Case> cases = {
      {"zamancark --cycles duygusal,",
       {"duygusal,zihinsel", "duygusal,fiziksel", "duygusal,sezgisel", "duygusal,estetik",
        "duygusal,farkındalık", "duygusal,ruhsal"},
       {},
       true},
      {"zamancark --cycles=duygusal,zihinsel,f",
       {"duygusal,zihinsel,fiziksel", "duygusal,zihinsel,farkındalık"},
       {},
       true},
      {"zamancark --birth 05/03/1970 --cycles ruhsal,duygusal,z",
       {"ruhsal,duygusal,zihinsel"},
       {},
       true},
      {"zamancark --format=", {"table", "csv", "json", "plot"}, {}, true},
      {"zamancark --birth 05/03/1970 --",
       {"--month", "--year", "--from", "--to", "--days", "--today", "--ascii", "--critical",
        "--partner", "--cycles", "--format", "--png", "--ics", "--svg", "--date"},
       {"--keys", "--dump", "--terminal", "--window", "--graphics", "--scale", "--fullscreen",
        "--adapter", "--video-mode", "--birth", "--help", "--version"},
       false},
      {"zamancark --birth 05/03/1970 --today --",
       {"--ascii", "--format", "--cycles", "--partner", "--date"},
       {"--critical", "--from", "--to", "--days", "--month", "--year", "--png", "--ics", "--svg",
        "--today"},
       false},
      {"zamancark --birth 05/03/1970 --from 2027-01-01 --",
       {"--to", "--days", "--critical", "--svg"},
       {"--month", "--year", "--png", "--from"},
       false},
      {"zamancark --keys x --",
       {"--dump", "--date", "--adapter", "--video-mode"},
       {"--birth", "--terminal", "--graphics", "--scale", "--fullscreen", "--keys"},
       false},
      {"zamancark --terminal --",
       {"--graphics", "--scale", "--fullscreen", "--date", "--adapter", "--video-mode"},
       {"--window", "--keys", "--dump", "--birth", "--terminal"},
       false},
  };
  const std::vector<std::pair<std::string, std::set<std::string> (*)(const std::string&)>> shells =
      {{"bash", bashOffers}, {"fish", fishOffers}, {"zsh", zshOffers}};
  for (const Case& c : cases) {
    for (const auto& [shell, offers] : shells) {
      const std::set<std::string> got = offers(c.line);
      std::string shown;
      for (const std::string& o : got) shown += o + " ";
      if (c.exactly) {
        EXPECT_EQ(got, c.offered) << shell << ": " << c.line << " -> " << shown;
        continue;
      }
      for (const std::string& o : c.offered)
        EXPECT_TRUE(got.count(o)) << shell << ": " << c.line << " lacks " << o << " -> " << shown;
      for (const std::string& o : c.not_offered)
        EXPECT_FALSE(got.count(o)) << shell << ": " << c.line << " offers " << o;
    }
  }
}

// Each option is shown with its own description, the table's, in fish and zsh: none empty and
// no two options alike but the spellings of one (-h, --help); in Turkish where the shell's
// locale is Turkish, in English everywhere else.
TEST(Completions, EveryOptionDescribedInItsOwnWords) {
  struct Case {
    std::string environment;
    std::string_view language;
  };
  const Case cases[] = {
      {"LANG=tr_TR.UTF-8", "tr"},
      {"LANG=en_US.UTF-8", "en"},
      {"LANG=C.UTF-8", "en"},
      {"LANGUAGE=tr:en LANG=en_US.UTF-8", "tr"},
      {"LC_ALL=en_GB.UTF-8 LANG=tr_TR.UTF-8", "en"},
  };
  const std::string zshFile =
      readWholeFile(std::string(ZAMANCARK_COMPLETIONS_DIR) + "/zsh/_zamancark");
  for (const Case& c : cases) {
    const Language language = languageNamed(c.language).value();
    const std::string listed =
        commandOutput("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES " + c.environment +
                      " fish -c 'source " + std::string(ZAMANCARK_COMPLETIONS_DIR) +
                      "/fish/zamancark.fish; complete -C \"zamancark -\"'");
    std::map<std::string, std::string> shown;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) shown[line.substr(0, tab)] = line.substr(tab + 1);
    }
    for (const OptionSpec& option : optionTable()) {
      if (!option.offered) continue;
      EXPECT_FALSE(option.about.empty()) << option.name;
      EXPECT_TRUE(hasTranslation(option.about)) << option.name << ": " << option.about;
      const std::string about(translated(language, option.about));
      EXPECT_EQ(shown[option.name], about) << c.environment << ": " << option.name;
      std::string escaped;  // as zsh's _arguments reads it, in single quotes
      for (const char ch : about)
        escaped += ch == ':' ? "\\:" : ch == '\'' ? "'\\''" : std::string(1, ch);
      EXPECT_NE(zshFile.find(option.name + (option.value.empty() ? "" : "=") + "[" + escaped + "]"),
                std::string::npos)
          << option.name;
      for (const OptionSpec& other : optionTable()) {
        if (&other != &option && other.offered && other.apply != option.apply) {
          EXPECT_NE(translated(language, other.about), about)
              << option.name << " and " << other.name;
        }
      }
    }
  }
}

std::string batch(const std::vector<std::string>& args) {
  std::ostringstream out;
  runBatch(parse(args), out);
  return out.str();
}

TEST(Batch, CsvOfTheWorkedExample) {
  const std::string csv =
      batch({"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--format", "csv"});
  std::istringstream lines(csv);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows[0],
            "date,emotional,intellectual,physical,emotional_critical,intellectual_critical,"
            "physical_critical");
  EXPECT_EQ(rows[1], "1995-03-01,-23,-46,-89,0,0,0");
  EXPECT_EQ(rows[16], "1995-03-16,0,18,13,1,0,1");
  EXPECT_EQ(rows[23], "1995-03-23,-100,99,-98,0,0,0");
  EXPECT_EQ(rows[31], "1995-03-31,22,9,72,0,1,0");
}

TEST(Batch, JsonAndTableName) {
  const std::string json =
      batch({"--birth", "05/03/1970", "--month", "2", "--year", "1996", "--format", "json"});
  SchemaChecked documents;
  const nlohmann::json j = documents.parse(json);
  EXPECT_EQ(j["birthDayNumber"], 719241);
  EXPECT_EQ(j["birthWeekday"], "Perşembe");
  EXPECT_EQ(j["monthLength"], 29);
  EXPECT_EQ(j["emotional"].size(), 29u);
  const std::string table = batch({"--birth", "05/03/1970", "--month", "8", "--year", "1995"});
  EXPECT_NE(table.find("Ağustos 1995"), std::string::npos);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4 + 31);
}

TEST(Batch, DefaultsToTheEmulatedMonth) {
  const std::string json =
      batch({"--birth", "05/03/1970", "--date", "1995-02-10", "--format", "json"});
  SchemaChecked documents;
  const nlohmann::json j = documents.parse(json);
  EXPECT_EQ(j["year"], 1995);
  EXPECT_EQ(j["month"], 2);
  EXPECT_EQ(j["monthLength"], 28);
}

std::string batchIn(std::size_t columns, const std::vector<std::string>& args) {
  Options options = parse(args);
  options.batch.columns = columns;
  std::ostringstream out;
  runBatch(options, out);
  return out.str();
}

std::size_t columnsOf(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A table's blocks as its data rows: for each block, its rows' cells after the day's own columns
// (the marks of critical days taken off).
std::vector<std::vector<std::vector<std::string>>> tableBlocks(const std::string& table,
                                                               bool range) {
  std::vector<std::vector<std::vector<std::string>>> blocks;
  bool inBlock = false;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(range ? "Tarih " : " Gün", 0) == 0) {
      blocks.emplace_back();
      inBlock = true;
      continue;
    }
    if (line.empty()) inBlock = false;
    if (!inBlock) continue;
    std::vector<std::string> cells = wordsOf(line);
    cells.erase(cells.begin(), cells.begin() + (range ? 2 : 1));
    for (std::string& cell : cells) {
      if (!cell.empty() && cell.back() == '*') cell.pop_back();
    }
    blocks.back().push_back(cells);
  }
  return blocks;
}

// A table of any width is printed in blocks that each fit the width asked for, a block per
// part of the columns with the days again; put side by side they give every value of the CSV,
// in its order. Three cycles and a partner fit 80 columns in one block; a width too small for
// the day and one value says so.
TEST(BatchWidth, TablesFitTheirWidthAndKeepEveryValue) {
  const std::string all = "duygusal,zihinsel,fiziksel,sezgisel,estetik,farkındalık,ruhsal";
  struct Case {
    std::vector<std::string> args;
    std::size_t columns;
    std::size_t blocks;  // 0: as many as it takes
  };
  const std::vector<Case> cases = {
      {{"--partner", "12/08/1972", "--from", "2027-01-01", "--days", "40"}, 80, 1},
      {{"--partner", "12/08/1972", "--month", "2", "--year", "2027"}, 80, 1},
      {{"--cycles", all, "--from", "2027-01-01", "--days", "20"}, 80, 0},
      {{"--cycles", all, "--partner", "12/08/1972", "--from", "2027-01-01", "--days", "20"}, 80, 0},
      {{"--cycles", all, "--partner", "12/08/1972", "--from", "2027-01-01", "--days", "20"},
       200,
       1},
      {{"--cycles", all, "--partner", "12/08/1972", "--month", "3", "--year", "1995"}, 60, 0},
      {{"--cycles", all, "--partner", "12/08/1972", "--from", "2027-01-01", "--days", "5"}, 62, 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args =
        std::vector<std::string>{"--birth", "05/03/1970"} + c.args;
    const bool range = std::find(args.begin(), args.end(), "--from") != args.end();
    const std::string table = batchIn(c.columns, args);
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(columnsOf(line), c.columns) << line;
    }
    const auto blocks = tableBlocks(table, range);
    if (c.blocks) {
      EXPECT_EQ(blocks.size(), c.blocks) << c.columns << "\n" << table;
    }
    std::istringstream csv(batchIn(c.columns, args + std::vector<std::string>{"--format", "csv"}));
    std::string line;
    std::getline(csv, line);
    const bool partner = line.find("partner_") != std::string::npos;
    for (std::size_t day = 0; std::getline(csv, line); ++day) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
      const std::size_t cycles = (fields.size() - 1) / (partner ? 3 : 2);
      const std::vector<std::string> expected(fields.begin() + 1,
                                              fields.begin() + 1 + cycles * (partner ? 2 : 1));
      std::vector<std::string> shown;
      for (const auto& block : blocks) {
        ASSERT_LT(day, block.size()) << table;
        shown.insert(shown.end(), block[day].begin(), block[day].end());
      }
      EXPECT_EQ(shown, expected) << "day " << day << " of\n" << table;
    }
  }
  // The partner's columns carry the partner's name, cut to fit them.
  const std::string named = batchIn(80, {"--birth", "05/03/1970", "--partner", "Ayşe=12/08/1972",
                                         "--from", "2027-01-01", "--days", "2"});
  EXPECT_NE(named.find("- Ayşe -"), std::string::npos) << named;
  const std::string longName(40, 'n');
  const std::string cut =
      batchIn(80, {"--birth", "05/03/1970", "--partner", longName + "=12/08/1972", "--from",
                   "2027-01-01", "--days", "2"});
  std::istringstream cutLines(cut);
  for (std::string line; std::getline(cutLines, line);) {
    if (line.find("nnn") != std::string::npos && line.find("doğumu") == std::string::npos) {
      EXPECT_LE(columnsOf(line), 80u) << line;
      EXPECT_TRUE(line.ends_with("n…")) << line;
    }
  }
  const std::string narrow =
      batchIn(25, {"--birth", "05/03/1970", "--from", "2027-01-01", "--days", "3"});
  EXPECT_NE(narrow.find("tablo 25 sütuna sığmıyor, en az 30 sütun gerekir"), std::string::npos)
      << narrow;
}

// The width: COLUMNS when it is a number, else the terminal's, else 80; the binary's table
// fits COLUMNS.
TEST(BatchWidth, ColumnsFromTheEnvironmentTheTerminalOrEighty) {
  struct Case {
    const char* variable;
    int terminal;
    std::size_t columns;
  };
  const Case cases[] = {{"120", 0, 120},  {"120", 90, 120}, {nullptr, 132, 132},
                        {nullptr, 0, 80}, {"", 90, 90},     {"abc", 100, 100},
                        {"0", 0, 80},     {"-5", 0, 80},    {"99999", 70, 70}};
  for (const Case& c : cases) {
    EXPECT_EQ(outputColumns(c.variable, c.terminal), c.columns)
        << (c.variable ? c.variable : "unset") << " " << c.terminal;
  }
  const std::vector<std::string> args = {"--birth", "05/03/1970", "--partner", "12/08/1972",
                                         "--from",  "2027-01-01", "--days",    "3"};
  for (const auto& [environment, widest] :
       {std::pair<std::string, std::size_t>{"COLUMNS=62", 62}, {"COLUMNS=", 80}}) {
    const BinaryResult run = runZamancark(args, {environment});
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t most = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) most = std::max(most, columnsOf(line));
    EXPECT_LE(most, widest) << environment << "\n" << run.out;
    EXPECT_GT(most, widest - 12) << environment << ": the width is used\n" << run.out;
  }
}

TEST(Binary, ExitStatusesAndMessages) {
  const BinaryResult csv =
      runZamancark({"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--format", "csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, 36), "date,emotional,intellectual,physical");
  const BinaryResult bad = runZamancark({"--month", "13"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  EXPECT_EQ(bad.err.rfind("zamancark: ", 0), 0u);
  const BinaryResult help = runZamancark({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--birth"), std::string::npos);
  const BinaryResult version = runZamancark({"--version"});
  EXPECT_NE(version.out.find("GPL-2.0-or-later"), std::string::npos);
}

// Every refusal of the real binary: one Turkish line on stderr that names what was wrong, in
// printable characters only, nothing on stdout, exit 2 for the command line and 1 for a folder
// that cannot be written.
TEST(Binary, BadInputIsOneClearLineAndNothingElse) {
  const auto base = freshFolder("bad-input");
  std::ofstream(base / "file") << "x";
  std::filesystem::create_directories(base / "log-taken" / "events.log");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--birth", "5/3/1970"}, 2, "geçersiz doğum tarihi (GG/AA/YYYY bekleniyor): 5/3/1970"},
      {{"--birth", "30/02/2000"}, 2, "geçersiz doğum tarihi"},
      {{"--birth", "31/04/1990"}, 2, "böyle bir gün yok): 31/04/1990"},
      {{"--birth", "99/12/1990", "--days", "1"}, 2, "böyle bir gün yok): 99/12/1990"},
      {{"--birth", "05/03/1970", "--partner", "32/08/1972"},
       2,
       "--partner için geçersiz doğum tarihi (takvimde böyle bir gün yok): 32/08/1972"},
      {{"--birth", "05/03/1970", "--scale", "2"},
       2,
       "--scale yalnızca etkileşimli çalışmada geçerlidir, --birth ile verilemez"},
      {{"--birth", "05/03/1970", "--month", "0"}, 2, "1 ile 12 arasında bir sayı gerekir: 0"},
      {{"--birth", "05/03/1970", "--month", "13"}, 2, "1 ile 12 arasında bir sayı gerekir: 13"},
      {{"--birth", "05/03/1970", "--year", "0"}, 2, "1 ile 9999 arasında bir sayı gerekir: 0"},
      {{"--birth", "05/03/1970", "--year", "10000"},
       2,
       "1 ile 9999 arasında bir sayı gerekir: 10000"},
      {{"--date", "dün"}, 2, "geçersiz tarih (YYYY-AA-GG bekleniyor): dün"},
      {{"--tarih"}, 2, "bilinmeyen seçenek: --tarih"},
      {{"--keys", "{Giriş}"}, 2, "bilinmeyen tuş adı: {Giriş}"},
      // A control sequence in an argument is shown, not sent to the terminal.
      {{"--birth", "05/03\x1b[2J/1970"}, 2, "05/03\\x1B[2J/1970"},
      // Malformed UTF-8 is refused and shown byte by byte; so are C1 and bidi controls.
      {{"--keys",
        "05\xc0\xaf"
        "03\xe0\x80\xaf"
        "1970"},
       2,
       "tuş betiği geçerli UTF-8 değil: 05\\xC0\\xAF03\\xE0\\x80\\xAF1970"},
      {{"--keys", "\xed\xa0\x80{Enter}"}, 2, "\\xED\\xA0\\x80{Enter}"},
      {{"--keys", "\xf4\x90\x80\x80"}, 2, "\\xF4\\x90\\x80\\x80"},
      {{"--birth", "\xf8\x88\x80\x80\x80"}, 2, "\\xF8\\x88\\x80\\x80\\x80"},
      {{"--birth", "05/03/1970\xe2\x80\xae"}, 2, "05/03/1970\\xE2\\x80\\xAE"},
      {{"--birth",
        "05\xc2\x9b"
        "03/1970"},
       2,
       "05\\xC2\\x9B03/1970"},
      {{"--keys",
        "{\xe2\x80\xae"
        "Enter}"},
       2,
       "{\\xE2\\x80\\xAEEnter}"},
      {{"--keys", "", "--dump", (base / "file" / "below").string()},
       1,
       "döküm klasörü yazılamıyor"},
      {{"--keys", "", "--dump", (base / "log-taken").string()}, 1, "döküm klasörü yazılamıyor"},
      {{"--birth", "05/03/1970", "--svg", "--today"},
       2,
       "--svg bir değer bekliyor, ardından bir seçenek geldi: --today (değer buysa: "
       "--svg=--today)"},
      {{"--keys", "x", "--dump", "--date=1995-03-07"},
       2,
       "--dump bir değer bekliyor, ardından bir seçenek geldi: --date"},
      {{"--keys", "x", "--dump", ""}, 2, "--dump için bir klasör adı gerekir"},
      {{"--birth", "05/03/1970", "--png", ""}, 2, "--png için bir klasör adı gerekir"},
      {{"--birth", "05/03/1970", "--ics", ""}, 2, "--ics için bir dosya adı gerekir"},
  };
  for (const Case& c : cases) {
    const BinaryResult run = runZamancark(c.args);
    const std::string shown = c.args.back();
    EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("zamancark: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find_first_of("\x1b\r\t"), std::string::npos) << run.err;
    EXPECT_TRUE(decodeUtf8Strictly(run.err)) << printableText(run.err);
    EXPECT_EQ(run.err.find("\xe2\x80\xae"), std::string::npos) << printableText(run.err);
    EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos) << printableText(run.err);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(base / "file" / "below"));
  std::filesystem::remove_all(base);
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A dump that cannot be written stops at its first failed file: the run ends with 1, one
// line names the file and why, events.log says so too and does not end with exit 0, and no
// part of a file or temporary is left. With nothing written at all, the folders it made go.
TEST(Binary, DumpThatFailsStopsAndSaysWhy) {
  const auto base = freshFolder("dump-fails");
  const std::vector<std::string> script = {"--keys", "05/03/1970{Enter}{Enter}{Esc}{Esc}{Esc}x",
                                           "--date", "1995-03-07", "--dump"};
  const auto limitedTo = [](rlim_t bytes) {
    return [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
  };
  std::vector<std::string> args = script;
  args.push_back((base / "limited").string());
  BinaryResult run = runZamancark(args, {}, limitedTo(4096));  // the .attr fits, the .png not
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "zamancark: döküm dosyası yazılamadı: " + (base / "limited" / "0001.png").string() +
                " (dosya boyutu sınırı aşıldı)\n");
  const auto events = fileLines(base / "limited" / "events.log");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{
                "snapshot 0001", "write-failed 0001.png: dosya boyutu sınırı aşıldı", "exit 1"}));
  EXPECT_EQ(namesIn(base / "limited"),
            (std::vector<std::string>{"0001.attr", "0001.txt", "events.log"}));

  // No byte may be written (its stderr, a file too, stays empty).
  args.back() = (base / "made" / "for" / "it").string();
  run = runZamancark(args, {}, limitedTo(0));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(namesIn(base), (std::vector<std::string>{"limited"})) << "the folders it made are gone";
  std::filesystem::remove_all(base);
}

// A full disk for real: a 12 KB tmpfs in a mount namespace of the test's own. The dump and
// the images fail with a line each, nothing of libpng's on stderr, no file but whole ones.
TEST(Binary, FullDiskIsSaidAndLeavesOnlyWholeFiles) {
  if (std::system("unshare -rm true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no user namespaces here to mount a small tmpfs in";
  }
  const auto disk = freshFolder("full-disk");
  const std::string binary = ZAMANCARK_BINARY;
  const std::string script =
      "mount -t tmpfs -o size=12k none " + disk.string() + " || exit 99; cd " + disk.string() +
      "; " + binary + " --keys '05/03/1970{Enter}{Enter}{Esc}{Esc}{Esc}x' --dump d; echo $?; " +
      binary + " --birth 05/03/1970 --png p; echo $?; test -e p || echo no-p; ls -A d; " +
      "tail -n 2 d/events.log";
  const BinaryResult run = runZamancark({}, {}, [&] {
    execlp("unshare", "unshare", "-rm", "sh", "-c", script.c_str(), nullptr);
    _exit(127);
  });
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream out(run.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], "1") << run.out;
  EXPECT_EQ(lines[1], "1") << run.out;
  EXPECT_EQ(lines[2], "no-p") << "the folder the images were to go into is gone again";
  EXPECT_EQ(run.out.find(".tmp-"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("write-failed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("diskte yer kalmadı\nexit 1\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("zamancark: döküm dosyası yazılamadı: d/"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("zamancark: grafik dosyası yazılamadı: p/"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  std::filesystem::remove_all(disk);
}

// What could block or write elsewhere under an output name is refused at once, and a second
// run into a dump folder in use says so.
TEST(Binary, FifosDevicesAndFoldersInUseAreRefusedAtOnce) {
  const auto base = freshFolder("refused-at-once");
  std::filesystem::create_directories(base / "png-fifo");
  ASSERT_EQ(mkfifo((base / "png-fifo" / "zihinsel.png").c_str(), 0600), 0);
  std::filesystem::create_directories(base / "png-device");
  std::filesystem::create_symlink("/dev/full", base / "png-device" / "duygusal.png");
  std::filesystem::create_directories(base / "dump-fifo");
  ASSERT_EQ(mkfifo((base / "dump-fifo" / "events.log").c_str(), 0600), 0);
  std::string error;
  OutputFolder held = OutputFolder::make(base / "dump-held", error);
  ASSERT_TRUE(held.lock()) << error;
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--birth", "05/03/1970", "--png", (base / "png-fifo").string()}, "FIFO"},
      {{"--birth", "05/03/1970", "--png", (base / "png-device").string()}, "klasörün dışını"},
      {{"--keys", "x", "--dump", (base / "dump-fifo").string()}, "events.log"},
      {{"--keys", "x", "--dump", (base / "dump-held").string()}, "başka bir çalışma"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const BinaryResult run = runZamancark(c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.says;
    EXPECT_EQ(run.status, 1) << c.says;
    EXPECT_EQ(run.out, "") << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(namesIn(base / "png-fifo"), std::vector<std::string>{"zihinsel.png"});
  EXPECT_EQ(namesIn(base / "png-device"), std::vector<std::string>{"duygusal.png"});
  EXPECT_EQ(namesIn(base / "dump-held"), std::vector<std::string>{});
  std::filesystem::remove_all(base);
}

// Every file a run makes has the mode the umask leaves of 0666: calendars and pictures (named
// directly or through a link to a name not yet there), chart images, dumps; a file written over
// keeps its own.
TEST(Binary, FilesHaveTheModeTheUmaskLeavesOrTheirOwn) {
  const auto base = freshFolder("umask");
  struct Case {
    mode_t umask;
    std::vector<std::string> args;   // DIR stands for the case's own folder
    std::vector<std::string> files;  // made in DIR, each with the mode expected
    mode_t expected;
  };
  const std::vector<Case> cases = {
      {077,
       {"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--ics", "DIR/l4.ics"},
       {"nowhere"},
       0600},
      {022, {"--birth", "05/03/1970", "--svg", "DIR/l4.ics"}, {"nowhere"}, 0644},
      {077,
       {"--birth", "05/03/1970", "--ics", "DIR/k.ics", "--svg", "DIR/k.svg"},
       {"k.ics", "k.svg"},
       0600},
      {077,
       {"--birth", "05/03/1970", "--png", "DIR/png"},
       {"png/duygusal.png", "png/zihinsel.png", "png/fiziksel.png"},
       0600},
      {077,
       {"--date", "1995-03-07", "--keys", "05/03/1970{Enter}{Enter}{Esc}{Esc}{Esc}x", "--dump",
        "DIR/dump"},
       {"dump/0001.txt", "dump/0001.png", "dump/events.log"},
       0600},
      {027, {"--birth", "05/03/1970", "--ics", "DIR/old.ics"}, {"old.ics"}, 0664},
  };
  for (const Case& c : cases) {
    const auto dir = base / std::to_string(&c - cases.data());
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("nowhere", dir / "l4.ics");
    std::ofstream(dir / "old.ics") << "earlier";
    chmod((dir / "old.ics").c_str(), 0664);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a.rfind("DIR", 0) == 0) a = dir.string() + a.substr(3);
    }
    const mode_t mask = c.umask;
    const BinaryResult run = runZamancark(args, {}, [mask] { umask(mask); });
    EXPECT_EQ(run.status, 0) << args.back() << ": " << run.err;
    for (const std::string& file : c.files) {
      struct stat info {};
      ASSERT_EQ(stat((dir / file).c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 07777, c.expected)
          << file << " under umask " << std::oct << c.umask << ": " << (info.st_mode & 07777);
    }
  }
  std::filesystem::remove_all(base);
}

// A value of any length is quoted in its error cut to a readable length: its first 48
// characters as the line shows them, then an ellipsis, never inside a character or an escaped
// byte; the line stays one printable line.
TEST(Binary, LongValuesAreQuotedCutShort) {
  const std::string ones(10'000, '1');
  std::string turkish, controls, malformed;
  for (int i = 0; i < 5'000; ++i) turkish += "ş";
  for (int i = 0; i < 5'000; ++i) controls += "\x1b";
  for (int i = 0; i < 5'000; ++i) malformed += "\xc0";
  struct Case {
    std::vector<std::string> args;
    std::string quote;  // the value's part the line shows, the ellipsis after it
  };
  const std::vector<Case> cases = {
      {{"--birth", ones}, "bekleniyor): " + ones.substr(0, 48) + "…"},
      {{"--birth", "05/03/1970", "--month", ones}, "sayı gerekir: " + ones.substr(0, 48) + "…"},
      {{"--date", turkish}, "bekleniyor): " + turkish.substr(0, 48 * 2) + "…"},
      {{"--birth", controls}, "bekleniyor): " + std::string(12 * 4, 'x') + "…"},
      {{"--keys", malformed}, "UTF-8 değil: " + std::string(12 * 4, 'x') + "…"},
      {{"--keys", "{" + std::string(10'000, 'a') + "}"}, "tuş adı: {" + std::string(47, 'a') + "…"},
      {{std::string(10'000, 'x')}, "değişken: " + std::string(48, 'x') + "…"},
      {{"--" + std::string(10'000, 'y')}, "seçenek: --" + std::string(46, 'y') + "…"},
      {{"--birth", "05/03/1970", "--cycles", std::string(10'000, 'c')},
       "gerekir: " + std::string(48, 'c') + "…"},
      {{"--birth", "05/03/1970", "--svg", std::string(10'000, 's') + "/"},
       "gerekir: " + std::string(48, 's') + "…"},
  };
  for (const Case& c : cases) {
    const BinaryResult run = runZamancark(c.args);
    const std::string shown = printableText(c.args.back().substr(0, 20));
    const std::string said = printableText(run.err.substr(0, 300));  // a failure's line, cut too
    EXPECT_EQ(run.status, 2) << shown << ": " << said;
    ASSERT_FALSE(run.err.empty()) << shown;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << said;
    EXPECT_TRUE(decodeUtf8Strictly(run.err)) << said;
    EXPECT_LT(run.err.size(), 200u) << said;
    // The escaped bytes stand for themselves in the expected quote ('x' for each character).
    std::string line = run.err;
    for (const char* escaped : {"\\x1B", "\\xC0"}) {
      for (std::size_t at; (at = line.find(escaped)) != std::string::npos;)
        line.replace(at, 4, "xxxx");
    }
    EXPECT_NE(line.find(c.quote), std::string::npos) << shown << ": " << said;
  }
}

// A Turkish locale made for the test in a folder of its own (LOCPATH), so that it is really in
// force in the runs below whatever locales the machine has.
std::filesystem::path turkishLocaleFolder() {
  static const std::filesystem::path folder = [] {
    const auto dir = freshFolder("locale");
    const std::string command = "localedef -i tr_TR -f UTF-8 " + (dir / "tr_TR.UTF-8").string();
    return std::system(command.c_str()) == 0 ? dir : std::filesystem::path();
  }();
  return folder;
}

// Under the Turkish locale (where "I" lowers to "ı" and "i" uppers to "İ") and under C, option
// and key names mean what they mean everywhere, and the batch job and a whole headless run give
// byte for byte what they give with no locale at all.
TEST(Binary, LocalesChangeNothing) {
  const auto locales = turkishLocaleFolder();
  ASSERT_FALSE(locales.empty()) << "localedef could not make tr_TR.UTF-8 (package locales)";
  const std::string locpath = "LOCPATH=" + locales.string();
  // In force: Turkish writes a decimal comma.
  const std::string probe =
      "LOCPATH=" + locales.string() + " LC_ALL=tr_TR.UTF-8 locale -k decimal_point 2>&1";
  std::string answer(64, '\0');
  FILE* locale = popen(probe.c_str(), "r");
  ASSERT_NE(locale, nullptr);
  answer.resize(std::fread(answer.data(), 1, answer.size(), locale));
  pclose(locale);
  ASSERT_EQ(answer, "decimal_point=\",\"\n") << "the made locale does not load";

  const std::vector<std::string> batchJob = {"--birth", "05/03/1970", "--month",  "3",
                                             "--year",  "1995",       "--format", "table"};
  const auto wholeRun = [](const std::filesystem::path& dir) {
    return std::vector<std::string>{"--date", "1995-03-07",
                                    "--keys", "{INS}{Ins}{ins}?xy05/03/1970{ENTER}{enter}abc{ESC}x",
                                    "--dump", dir.string()};
  };
  const auto dumpOf = [](const std::filesystem::path& dir) {  // the log and the text screens
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".png") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files) all += file.filename().string() + readWholeFile(file);
    return all;
  };
  const BinaryResult batchPlain = runZamancark(batchJob, {"LC_ALL=", "LANG="});
  const auto plainDir = freshFolder("locale-plain");
  const BinaryResult runPlain = runZamancark(wholeRun(plainDir), {"LC_ALL=", "LANG="});
  ASSERT_EQ(runPlain.status, 0) << runPlain.err;
  ASSERT_NE(readWholeFile(plainDir / "events.log").find("exit 0"), std::string::npos);

  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{"LC_ALL=tr_TR.UTF-8", locpath},
        std::vector<std::string>{"LC_ALL=C"}}) {
    const std::string name = environment.front();
    EXPECT_EQ(runZamancark({"--KEYS", ""}, environment).status, 2)
        << name << ": options are lower case";
    EXPECT_EQ(runZamancark({"--keys", "{INS}{Ins}{ins}", "--adapter", "ega"}, environment).status,
              0)
        << name;
    EXPECT_EQ(runZamancark(batchJob, environment).out, batchPlain.out) << name;
    const auto dir = freshFolder("locale-run");
    const BinaryResult run = runZamancark(wholeRun(dir), environment);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(dumpOf(dir), dumpOf(plainDir)) << name;
    std::filesystem::remove_all(dir);
  }
  std::filesystem::remove_all(plainDir);
  std::filesystem::remove_all(locales);
}

}  // namespace
