#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "hosts/hosts.h"

namespace {

namespace fs = std::filesystem;

// The module folder relative to the executable's, and the configured install folder; both
// set by the build (src/CMakeLists.txt).
constexpr const char* kBesideExecutable = ZC_MODULE_RELATIVE_DIR;
constexpr const char* kInstalled = ZC_MODULE_INSTALL_DIR;

fs::path modulePath(const std::string& file, const fs::path& executable) {
  if (executable.empty()) return fs::path(kInstalled) / file;
  return (executable.parent_path() / kBesideExecutable / file).lexically_normal();
}

}  // namespace

// The module's entry, loaded once for the run and never unloaded: the module's code lives there.
void* moduleEntry(const std::string& what, const std::string& file, const char* symbol,
                  const fs::path& executable) {
  const fs::path path = modulePath(file, executable);
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw std::runtime_error(what + " bu kurulumda yok: " + path.string() + " bulunamadı");
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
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

std::unique_ptr<Host> openTerminalHost(const TerminalOptions& options, const fs::path& executable) {
  using Open = Host* (*)(const TerminalOptions*);
  const auto open = reinterpret_cast<Open>(
      moduleEntry("uçbirim konağı", "zamancark-terminal.so", "zcOpenTerminalHost", executable));
  return std::unique_ptr<Host>(open(&options));
}

TerminalInfo terminalInfo(const TerminalOptions& options, const fs::path& executable) {
  using Survey = void (*)(const TerminalOptions*, TerminalInfo*);
  const auto survey = reinterpret_cast<Survey>(
      moduleEntry("uçbirim konağı", "zamancark-terminal.so", "zcTerminalInfo", executable));
  TerminalInfo info;
  survey(&options, &info);
  return info;
}

std::unique_ptr<Host> openWindowHost(const WindowOptions& options, const fs::path& executable) {
  using Open = Host* (*)(const WindowOptions*);
  const auto open = reinterpret_cast<Open>(
      moduleEntry("pencere konağı", "zamancark-window.so", "zcOpenWindowHost", executable));
  return std::unique_ptr<Host>(open(&options));
}
