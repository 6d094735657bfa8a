// The command line: options, their checks, the help and version texts, and the batch job that
// prints a month's cycle samples.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/settings.h"
#include "platform/platform.h"

// A command line that cannot be used; the message is one Turkish line.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class RunKind { Interactive, Headless, Batch, Help, Version };
enum class HostChoice { Automatic, Terminal, Window };
enum class BatchFormat { Table, Csv, Json };

struct Options {
  RunKind kind = RunKind::Interactive;
  HostChoice host = HostChoice::Automatic;
  std::string graphics = "auto";  // auto, sixel, kitty, iterm, blocks
  int scale = 0;                  // 0: the window host chooses
  bool fullscreen = false;
  PcConfig pc;       // adapter, video mode, date
  std::string keys;  // the key script, UTF-8
  std::optional<std::filesystem::path> dumpDir;
  std::string birthDate;    // code page 857, as the birth-date field holds it
  int month = 0, year = 0;  // batch: 0 means the emulated date's
  BatchFormat format = BatchFormat::Table;
  std::optional<std::filesystem::path> pngDir;
};

// A text from the user (an argument, a path) as it may stand in a message: valid UTF-8 without
// control characters, each of which is shown as \xNN instead, so that nothing reaches the
// terminal as a command or a line break.
std::string printableText(std::string_view text);

// Reads the arguments after the program name; today is the local date, the default emulated
// date. Throws UsageError.
Options parseCommandLine(const std::vector<std::string>& args, CalendarDate today);

// The arguments for the run that replaces this one out of mode 7: the same, in mode 2.
std::vector<std::string> restartArguments(const std::vector<std::string>& args);

std::string helpText();
std::string versionText();

// A batch job that could not write what it was asked to; the message is one Turkish line.
struct BatchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Prints the samples of the three cycles for the options' birth date and month; with pngDir,
// first writes the three chart screens there (BatchError, and nothing left behind, if it
// cannot).
void runBatch(const Options& options, std::ostream& out);
