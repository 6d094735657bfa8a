// The command line picks what runs: the program in a terminal or a window, the program driven
// by a key script without a display, or the batch job that prints a month's samples.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "cli/cli.h"
#include "hosts/headless.h"
#include "hosts/hosts.h"
#include "platform/cp857.h"
#include "platform/platform.h"
#include "texts/texts.h"

namespace {

// The real path of this executable, found before anything could change the directory: from
// /proc, or where /proc is not mounted, from the path the kernel ran (as execve was given it,
// relative to the directory the program started in) made absolute.
std::string ownExecutable() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    return path;
  }
  const auto* ran = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (ran && realpath(ran, path)) return path;
  return {};
}

// Why a write failed, in the run's language: the file layer's reasons are the catalogue's
// msgids, and an errno it has no words for is said by its number.
std::string failureReason(Language language, int errnoValue) {
  const std::string turkish = describeFileError(errnoValue);
  if (hasTranslation(turkish)) return std::string(translated(language, turkish));
  return formatText(translated(language, "sistem hatası {}"), {std::to_string(errnoValue)});
}

// A reason the file layer or a host gave as text: in the run's language when it is one of
// their fixed texts, else as it came (a folder's name with its reason, say).
// The file layer builds some reasons from a fixed pattern and a name; these are their patterns,
// so that the name is found again and said inside the run's language's form.
constexpr std::string_view kPiecedReasons[] = {
    "böyle bir klasör yok: {}",
    "{} çekirdeğin sanal dosya sisteminde ({}): içinde dosya yapılamaz",
    "klasöre yazma izni yok: {}",
    "salt okunur dosya sistemi: {}",
    "klasörde yeni dosya yapılamıyor: {}",
    "klasörde dökümden başka bir şey var: {}",
};

constexpr std::string_view kOnlyADumpFolder =
    "{}; yalnızca boş ya da önceki bir dökümü tutan bir klasör kullanılır";

// The values that fill `pattern`'s holes to give `text`, or nothing when it is not of that form.
// Each hole takes the shortest run that lets the next fixed piece follow, the last the rest.
std::optional<std::vector<std::string>> holesOf(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t hole = pattern.find("{}", at);
    pieces.push_back(pattern.substr(at, hole == std::string_view::npos ? hole : hole - at));
    if (hole == std::string_view::npos) break;
    at = hole + 2;
  }
  if (!text.starts_with(pieces.front())) return std::nullopt;
  std::size_t at = pieces.front().size();
  std::vector<std::string> values;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    std::size_t next;
    if (last) {
      if (!text.substr(at).ends_with(pieces[i])) return std::nullopt;
      next = text.size() - pieces[i].size();
    } else {
      next = pieces[i].empty() ? at : text.find(pieces[i], at);
      if (next == std::string_view::npos) return std::nullopt;
    }
    if (next < at) return std::nullopt;
    values.emplace_back(text.substr(at, next - at));
    at = next + pieces[i].size();
  }
  return values;
}

std::string failureReason(Language language, const std::string& turkish) {
  if (hasTranslation(turkish)) return std::string(translated(language, turkish));
  // A folder that holds more than a dump: the reason comes first, then what folder would do.
  if (const auto values = holesOf(kOnlyADumpFolder, turkish))
    return formatText(translated(language, kOnlyADumpFolder),
                      {failureReason(language, (*values)[0])});
  for (std::string_view pattern : kPiecedReasons) {
    const auto values = holesOf(pattern, turkish);
    if (!values) continue;
    const std::string form(translated(language, pattern));
    switch (values->size()) {
      case 1: return formatText(form, {(*values)[0]});
      case 2: return formatText(form, {(*values)[0], (*values)[1]});
      default: break;
    }
  }
  return turkish;
}

// Replaces this process by a fresh run of the same executable, in video mode 2; a dump folder
// goes on to it as an open, locked descriptor.
[[noreturn]] void restart(Language language, const std::string& executable,
                          const std::vector<std::string>& args, std::optional<int> dumpFolder) {
  std::vector<std::string> next = restartArguments(args, dumpFolder);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (std::string& a : next) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (executable.empty()) errno = ENOENT;
  execv(executable.c_str(), argv.data());
  const int why = errno;
  std::cerr << "zamancark: "
            << formatText(translated(language, "program yeniden başlatılamadı: {}"),
                          {failureReason(language, why)})
            << '\n';
  std::exit(1);
}

// One run; a restart replaces this process.
int runOnHost(Host& host, const Options& options, const std::vector<std::string>& args,
              const std::string& executable, HeadlessHost* dumping = nullptr) {
  const RunOutcome outcome = RunProgramOnce(options.pc, host);
  if (!outcome.exitCode)
    restart(options.pc.language, executable, args,
            dumping ? dumping->handOverDumpFolder() : std::nullopt);
  return *outcome.exitCode;
}

int runHeadless(const Options& options, const std::vector<std::string>& args,
                const std::string& executable) {
  std::unique_ptr<HeadlessHost> host;
  try {
    host = std::make_unique<HeadlessHost>(parseKeyScript(options.keys), options.dumpDir,
                                          options.inheritedDumpFolder);
  } catch (const DumpFolderError& e) {
    std::cerr << "zamancark: "
              << formatText(translated(options.pc.language, "döküm klasörü yazılamıyor: {}"),
                            {printableText(options.dumpDir->string() + " — " +
                                           failureReason(options.pc.language, e.what()))})
              << '\n';
    return 1;
  }
  const int status = runOnHost(*host, options, args, executable, host.get());
  if (const auto& failed = host->failedWrite()) {
    std::cerr << "zamancark: "
              << formatText(translated(options.pc.language, "döküm dosyası yazılamadı: {}"),
                            {printableText(failed->file.string() + " (" +
                                           failureReason(options.pc.language, failed->why) + ")")})
              << '\n';
    return 1;
  }
  return status;
}

bool hasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// The terminal host when both ends are a terminal, else the window host when there is a
// display; --terminal and --window choose.
std::unique_ptr<Host> makeInteractiveHost(const Options& options, const std::string& executable) {
  HostChoice choice = options.host;
  if (choice == HostChoice::Automatic) {
    // A terminal that cannot be used (TERM unset or "dumb", an editor's shell) counts as none.
    const char* term = std::getenv("TERM");
    const bool usableTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term &&
                                *term != 0 && std::string_view(term) != "dumb";
    choice = usableTerminal || !hasDisplay() ? HostChoice::Terminal : HostChoice::Window;
  }
  if (choice == HostChoice::Terminal) {
    return openTerminalHost({.graphics = options.graphics}, executable);
  }
  return openWindowHost({.scale = options.scale, .fullscreen = options.fullscreen}, executable);
}

int runInteractive(const Options& options, const std::vector<std::string>& args,
                   const std::string& executable) {
  std::unique_ptr<Host> host;
  try {
    host = makeInteractiveHost(options, executable);
  } catch (const std::exception& e) {
    std::cerr << "zamancark: " << failureReason(options.pc.language, e.what()) << '\n';
    return 1;
  }
  return runOnHost(*host, options, args, executable);
}

// What goes to stdout (help, version, the batch report) must arrive there: 1 and a line that
// says so when stdout is closed or a write fails (a full disk). Written with write(2) itself,
// so that the failure's reason is not lost in a stream's buffer.
bool stdoutOpen(Language language) {
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return true;
  std::cerr << "zamancark: " << translated(language, "standart çıktı kapalı, yazılamadı") << '\n';
  return false;
}

int printText(Language language, std::string_view text) {
  if (!stdoutOpen(language)) return 1;
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::cerr << "zamancark: "
                << formatText(translated(language, "standart çıktıya yazılamadı ({})"),
                              {failureReason(language, n < 0 ? errno : ENOSPC)})
                << '\n';
      return 1;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// What the terminal host finds in the controlling terminal; 1 when there is none to ask, or the
// report could not be written.
int printTerminalInfo(const Options& options, const std::string& executable) {
  if (!stdoutOpen(options.pc.language)) return 1;
  TerminalInfo info;
  try {
    info = terminalInfo({.graphics = options.graphics}, executable);
  } catch (const std::exception& e) {
    std::cerr << "zamancark: " << failureReason(options.pc.language, e.what()) << '\n';
    return 1;
  }
  const int status = printText(options.pc.language, info.text);
  return status != 0 || !info.terminal ? 1 : 0;
}

// The batch job: 1 when it could not write its files or its report. The report goes out as it
// is written, a chunk at a time, each write checked: a century is never held whole.
int runBatchJob(Options options, const std::string& executable) {
  if (!stdoutOpen(options.pc.language)) return 1;
  options.batch.executable = executable;
  winsize size{};
  const bool sized = isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
  options.batch.columns = outputColumns(std::getenv("COLUMNS"), sized ? size.ws_col : 0);
  int failure = 0;
  ChunkBuffer buffer([&failure](const char* bytes, std::size_t size) {
    std::string_view rest(bytes, size);
    while (!rest.empty()) {
      const ssize_t n = write(STDOUT_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = n < 0 ? errno : ENOSPC;
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  });
  std::ostream report(&buffer);
  try {
    runBatch(options, report);
  } catch (const BatchError& e) {
    std::cerr << "zamancark: " << e.what() << '\n';
    return 1;
  }
  report.flush();
  if (buffer.failed()) {
    std::cerr << "zamancark: "
              << formatText(translated(options.pc.language, "standart çıktıya yazılamadı ({})"),
                            {failureReason(options.pc.language, failure)})
              << '\n';
    return 1;
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  const std::string executable = ownExecutable();
  Options options;
  try {
    options = parseCommandLine(
        args, localDateAt(std::time(nullptr)),
        languageOfEnvironment([](const char* name) -> const char* { return std::getenv(name); }));
  } catch (const UsageError& e) {
    std::cerr << "zamancark: " << e.what() << '\n';
    return 2;
  }
  // Past a file-size limit the kernel sends SIGXFSZ, whose default kills the run in the middle
  // of a write; ignored, the write fails with EFBIG, which every write checks and reports in one
  // line (the report on a redirected stdout too). An interactive host writes to a terminal or a
  // window, which no such limit binds.
  if (options.kind != RunKind::Interactive) std::signal(SIGXFSZ, SIG_IGN);
  switch (options.kind) {
    case RunKind::Help: return printText(options.pc.language, helpText(options.pc.language));
    case RunKind::Version: return printText(options.pc.language, versionText(options.pc.language));
    case RunKind::TerminalInfo: return printTerminalInfo(options, executable);
    case RunKind::Batch: return runBatchJob(options, executable);
    case RunKind::Headless: return runHeadless(options, args, executable);
    case RunKind::Interactive: return runInteractive(options, args, executable);
  }
  return 0;
}

// Out of memory while the program's statics are made (an address-space limit just under what
// the start needs): main's handler is not there yet, so the failed allocation would end in an
// abort. Nothing made before main throws anything but a failed allocation, so until main
// begins an exception that ends the run is said as main says it, and the run ends with 1.
std::terminate_handler defaultTerminate = nullptr;

[[noreturn]] void outOfMemoryBeforeMain() {
  static constexpr std::string_view line = "zamancark: bellek yetmedi\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  _exit(1);
}

// Before every other static of the program is made.
__attribute__((constructor(101))) void handleOutOfMemoryBeforeMain() {
  defaultTerminate = std::set_terminate(outOfMemoryBeforeMain);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(defaultTerminate);
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Out of memory (an address-space limit, say), wherever it happened: on the way here every
    // file not yet whole was given up and its temporary removed. The line is a literal, written
    // without allocating.
    std::cerr << "zamancark: bellek yetmedi\n";
    return 1;
  }
}
