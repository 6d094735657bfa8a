/*
 * Finds the host modules on disk, loads them with dlopen and gives their C entries the shape of
 * the C++ Host interface. The functions that open a host get an entry from moduleEntry, cast it to
 * its real signature and call it with a plain C options struct. What happened inside the module
 * comes back in a ZcOutcome, which throwOutcome turns into an exception on this side before a
 * result is used. A host opened this way is wrapped by importHost, and its later calls take the
 * same route through its table of function pointers.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "hosts/host_calls.h"
#include "hosts/hosts.h"

namespace {

namespace fs = std::filesystem;

// The module folder relative to the executable's, and the configured install folder; both
// set by the build (src/CMakeLists.txt).
constexpr const char* kBesideExecutable = ZC_MODULE_RELATIVE_DIR;
constexpr const char* kInstalled = ZC_MODULE_INSTALL_DIR;

// The path is worked out from the text alone: were kBesideExecutable "../lib", /opt/bin/zamancark
// would give /opt/lib/ and the file. Symbolic links are not resolved by this step.
fs::path modulePath(const std::string& file, const fs::path& executable) {
  if (executable.empty()) return fs::path(kInstalled) / file;
  return (executable.parent_path() / kBesideExecutable / file).lexically_normal();
}

}  // namespace

// The module's entry, loaded once for the run and never unloaded: the module's code lives there.
void* moduleEntry(const std::string& what, const std::string& file, const char* symbol,
                  const fs::path& executable) {
  const fs::path path = modulePath(file, executable);
  // With an error code passed, a path that cannot be examined counts as missing instead of
  // throwing a filesystem_error.
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw std::runtime_error(what + " bu kurulumda yok: " + path.string() + " bulunamadı");
  }
  // RTLD_NOW makes an unresolved function of the module fail here, as a one-line error, and not in
  // the middle of a run. Loading the same module again gives the handle already open.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // Read once and kept: a second dlerror call would return null, as the first clears the
    // message.
    const char* why = dlerror();
    throw std::runtime_error(what + " yüklenemedi: " + (why ? why : path.string()));
  }
  void* found = dlsym(module, symbol);
  if (!found) {
    throw std::runtime_error(what + " yüklenemedi: " + path.string() + " içinde " + symbol +
                             " yok");
  }
  return found;
}

// Ends quietly for a call that returned; otherwise it does not return. A kind of zcProgramEnds
// with exitCode 130 becomes ProgramEnd{130}, and what remains becomes a std::runtime_error.
void throwOutcome(ZcOutcome& outcome) {
  if (outcome.kind == zcReturned) return;
  if (outcome.kind == zcProgramEnds) throw ProgramEnd{outcome.exitCode};
  // The text is copied before its buffer is freed, since the exception outlives it; a null message
  // gets the fixed text.
  std::string message = outcome.message ? outcome.message : "konak durdu (bellek yetmedi)";
  std::free(outcome.message);
  outcome.message = nullptr;
  throw std::runtime_error(message);
}

namespace {

// A module's host, each call made across the boundary and its outcome thrown again here.
class ImportedHost final : public Host {
 public:
  explicit ImportedHost(ZcHost host) : host_(host) {}
  ~ImportedHost() override { host_.calls->destroy(host_.host); }
  // A copy would hold the same host_, and the module's host would be destroyed twice.
  ImportedHost(const ImportedHost&) = delete;
  ImportedHost& operator=(const ImportedHost&) = delete;

  void present(const Pc& pc) override {
    ZcOutcome outcome;
    host_.calls->present(host_.host, &pc, &outcome);
    throwOutcome(outcome);
  }
  std::optional<Key> readKey(Pc& pc, bool wait) override {
    ZcOutcome outcome;
    Key key;
    const int got = host_.calls->readKey(host_.host, &pc, wait ? 1 : 0, &key, &outcome);
    // Checked before got and key are looked at: they mean something only when the call returned
    // normally.
    throwOutcome(outcome);
    if (got) return key;
    return std::nullopt;
  }
  std::uint64_t nowMicros() override {
    ZcOutcome outcome;
    const std::uint64_t now = host_.calls->nowMicros(host_.host, &outcome);
    throwOutcome(outcome);
    return now;
  }
  void waitUntil(std::uint64_t micros) override {
    ZcOutcome outcome;
    host_.calls->waitUntil(host_.host, micros, &outcome);
    throwOutcome(outcome);
  }
  bool clockIsVirtual() const override {
    ZcOutcome outcome;
    const int isVirtual = host_.calls->clockIsVirtual(host_.host, &outcome);
    throwOutcome(outcome);
    return isVirtual != 0;
  }
  void tone(int hz, int ticks) override {
    ZcOutcome outcome;
    host_.calls->tone(host_.host, hz, ticks, &outcome);
    throwOutcome(outcome);
  }
  void bell() override {
    ZcOutcome outcome;
    host_.calls->bell(host_.host, &outcome);
    throwOutcome(outcome);
  }
  void logEvent(std::string_view line) override {
    ZcOutcome outcome;
    // Passed with its length, because a string_view need not end in a zero byte.
    host_.calls->logEvent(host_.host, line.data(), line.size(), &outcome);
    throwOutcome(outcome);
  }
  void end(std::optional<int> exitCode, const Pc& pc) override {
    ZcOutcome outcome;
    // The flag keeps no exit code (0, 0) apart from exit code 0 (1, 0).
    host_.calls->end(host_.host, exitCode ? 1 : 0, exitCode.value_or(0), &pc, &outcome);
    throwOutcome(outcome);
  }

 private:
  ZcHost host_;
};

}  // namespace

// The wrapper takes ownership and destroys the module's host with itself, so a ZcHost is to be
// wrapped only once.
std::unique_ptr<Host> importHost(ZcHost host) {
  return std::make_unique<ImportedHost>(host);
}

std::unique_ptr<Host> openTerminalHost(const TerminalOptions& options, const fs::path& executable) {
  using Open = void (*)(const ZcTerminalOptions*, ZcHost*, ZcOutcome*);
  // dlsym knows nothing of types: Open must match the module's definition of the entry exactly,
  // and a change to one needs the other changed too.
  const auto open = reinterpret_cast<Open>(
      moduleEntry("uçbirim konağı", "zamancark-terminal.so", "zcOpenTerminalHost", executable));
  // Borrows the string's buffer, which lasts through the call because options does.
  const ZcTerminalOptions given = {.graphics = options.graphics.c_str()};
  ZcHost host;
  ZcOutcome outcome;
  open(&given, &host, &outcome);
  // Must come before importHost: the entry fills host in only when the terminal host was made.
  throwOutcome(outcome);
  return importHost(host);
}

TerminalInfo terminalInfo(const TerminalOptions& options, const fs::path& executable) {
  using Survey = void (*)(const ZcTerminalOptions*, char**, int*, ZcOutcome*);
  const auto survey = reinterpret_cast<Survey>(
      moduleEntry("uçbirim konağı", "zamancark-terminal.so", "zcTerminalInfo", executable));
  const ZcTerminalOptions given = {.graphics = options.graphics.c_str()};
  char* text = nullptr;
  int terminal = 0;
  ZcOutcome outcome;
  survey(&given, &text, &terminal, &outcome);
  throwOutcome(outcome);
  TerminalInfo info;
  info.terminal = terminal != 0;
  if (text) {
    // The report's buffer is this side's to free, and is freed even if the copy into info.text
    // throws.
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    info.text = text;
  }
  return info;
}

std::unique_ptr<Host> openWindowHost(const WindowOptions& options, const fs::path& executable) {
  using Open = void (*)(const ZcWindowOptions*, ZcHost*, ZcOutcome*);
  const auto open = reinterpret_cast<Open>(
      moduleEntry("pencere konağı", "zamancark-window.so", "zcOpenWindowHost", executable));
  // A scale of 0 goes through as it is, leaving the choice to the window host.
  const ZcWindowOptions given = {.scale = options.scale, .fullscreen = options.fullscreen ? 1 : 0};
  ZcHost host;
  ZcOutcome outcome;
  open(&given, &host, &outcome);
  throwOutcome(outcome);
  return importHost(host);
}
