// The command line: one table of options, their checks, the help and version texts; the batch
// job it asks for runs in batch/.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "cli/settings.h"
#include "platform/platform.h"

// A command line that cannot be used; the message is one Turkish line.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class RunKind { Interactive, Headless, Batch, Help, Version, TerminalInfo };
enum class HostChoice { Automatic, Terminal, Window };

struct Options {
  RunKind kind = RunKind::Interactive;
  HostChoice host = HostChoice::Automatic;
  std::string graphics = "auto";  // auto, sixel, kitty, iterm, blocks
  int scale = 0;                  // 0: the window host chooses
  bool fullscreen = false;
  PcConfig pc;       // adapter, video mode, date
  std::string keys;  // the key script, UTF-8
  std::optional<std::filesystem::path> dumpDir;
  // A restarted run: the descriptor of the dump folder that the run it replaces held, open
  // and locked (--restart-dump-fd, which only the restart passes).
  std::optional<int> inheritedDumpFolder;
  BatchRequest batch;  // the batch job's birth date, range, reports and files
  int rangeDays = 0;   // --days, which settles batch.last
};

// The kinds of run an option belongs to or asks for (bits), in four choices: the run, the
// interactive run's host, the batch job's period and its report. The kinds of one choice
// exclude one another; a refusal of two names them in the order of their bits.
enum RunSet : unsigned {
  kInteractiveRun = 1u << 0,  // the run: interactive unless an option asks for another
  kBatchRun = 1u << 1,
  kHeadlessRun = 1u << 2,
  kAnyRun = kInteractiveRun | kBatchRun | kHeadlessRun,
  kAutomaticHost = 1u << 3,  // the host: found out when the run starts unless asked for
  kTerminalHost = 1u << 4,
  kWindowHost = 1u << 5,
  kAnyHost = kAutomaticHost | kTerminalHost | kWindowHost,
  kMonthJob = 1u << 6,  // the batch job's period: a month unless a range is asked for
  kRangeJob = 1u << 7,
  kAnyPeriod = kMonthJob | kRangeJob,
  kValuesJob = 1u << 8,  // its report: the values unless today's line or critical days
  kTodayJob = 1u << 9,
  kCriticalJob = 1u << 10,
  kAnyReport = kValuesJob | kTodayJob | kCriticalJob,
};

// What a shell's completion offers for an option's value: one of the words, a list of them
// separated by commas (each at most once), a file, a folder.
enum class ValueCompletion { None, Words, WordList, File, Folder };

// A command line that shows an option at work, in --help: its arguments and a note beside.
struct OptionExample {
  std::string arguments{};
  std::string note{};
};

// One option of the command line: everything parsing, its checks, the restart, --help and the
// shells' completions know of it.
struct OptionSpec {
  std::string name{};   // "--scale"
  std::string value{};  // its placeholder ("N"); empty when it takes no value
  // The kinds of run it belongs to: of each choice the kinds named, all of them when it names
  // none. (No option belongs to some hosts only.)
  unsigned runs = kAnyRun;
  unsigned asks = 0;                         // the one kind it asks for, if any
  std::vector<std::string_view> needs{};     // one of these must be given with it
  std::vector<std::string_view> excludes{};  // none of these may be given with it
  bool printed = false;     // asks for a report on stdout, where a file given as "-" goes alone
  bool writesFile = false;  // its value names a file it writes ("-": stdout)
  bool wholeRun = false;    // the whole run when given (--help): the rest is only read
  void (*apply)(Options& options, const OptionSpec& self,
                const std::string& value) = nullptr;  // throws UsageError
  std::string help{};   // its lines in --help; empty when another option's lines show it
  std::string about{};  // what it does, in a few words: the shells' completions show it
  OptionExample example{};
  ValueCompletion completion = ValueCompletion::None;
  std::vector<std::string_view> words{};  // the values offered, for Words and WordList
  bool offered = true;  // false for what only the program itself passes (the restart's)
};

// Every option, in the order --help shows them.
const std::vector<OptionSpec>& optionTable();

// Whether two options may be given on one command line, as the table's kinds, needs and
// exclusions have it (what the shells' completions offer once one of them is given): not an
// option with itself, nor with one that is the whole run.
bool givenTogether(const OptionSpec& one, const OptionSpec& other);

// The names --graphics and --format take (the latter in the order of BatchFormat).
const std::vector<std::string_view>& graphicsNames();
const std::vector<std::string_view>& formatNames();
const std::vector<std::string_view>& themeNames();  // --theme's, in the order of SvgTheme

// Reads the arguments after the program name; today is the local date, the default emulated
// date, and language the environment's (texts/texts.h), which --lang replaces. Throws
// UsageError, said in the language chosen so far.
Options parseCommandLine(const std::vector<std::string>& args, CalendarDate today,
                         Language language = kTurkish);

// The arguments for the run that replaces this one out of mode 7: the same, in mode 2, and
// the descriptor of the dump folder it hands on, if any.
std::vector<std::string> restartArguments(const std::vector<std::string>& args,
                                          std::optional<int> dumpFolder = std::nullopt);

// In a language (texts/texts.h): Turkish, the original, unless told.
std::string helpText(Language language = kTurkish);
std::string versionText(Language language = kTurkish);

// The width the batch job's table is to fit: COLUMNS when it is a number of columns (as ls and
// others take it), else the terminal's width when stdout is one (terminalWidth, 0 when not),
// else 80.
std::size_t outputColumns(const char* columnsVariable, int terminalWidth);

// Runs the options' batch job (batch/): BatchError, its message printable, when something
// could not be written.
void runBatch(const Options& options, std::ostream& out);
