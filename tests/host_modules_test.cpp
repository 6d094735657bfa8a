// The interactive hosts are modules loaded when chosen: runs that need no host load none of
// their libraries, a chosen host's module loads with all its symbols resolved, and a missing
// module is said in one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The shared objects the dynamic loader initialised in a run, from its LD_DEBUG=libs report.
std::set<std::string> librariesInitialised(const std::string& loaderReport) {
  std::set<std::string> names;
  for (const std::string& line : lines(loaderReport)) {
    const std::size_t at = line.find("calling init: ");
    if (at == std::string::npos) continue;
    names.insert(fs::path(line.substr(at + 14)).filename().string());
  }
  return names;
}

// The C and C++ runtime, libpng and zlib; the sanitizers' runtimes in a sanitized build.
bool runtimeOrPng(const std::string& name) {
  static const char* const kAllowed[] = {"libc.so",     "libm.so",   "libstdc++.so", "libgcc_s.so",
                                         "libpng16.so", "libz.so",   "ld-linux",     "libasan.so",
                                         "libubsan.so", "liblsan.so"};
  return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                     [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

TEST(HostModules, RunsWithoutAHostLoadOnlyTheRuntimeAndLibpng) {
  const fs::path dump = freshFolder("modules-dump");
  const std::vector<std::vector<std::string>> runs = {
      {"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--format", "csv"},
      {"--birth", "05/03/1970", "--png", (dump / "png").string()},
      {"--keys", "{Esc}x", "--date", "1995-03-07", "--dump", (dump / "keys").string()},
      {"--help"},
  };
  for (const auto& args : runs) {
    const BinaryResult run = runZamancark(args, {"LD_DEBUG=libs"});
    EXPECT_EQ(run.status, 0) << args[0];
    const std::set<std::string> loaded = librariesInitialised(run.err);
    EXPECT_FALSE(loaded.empty()) << "no loader report for " << args[0];
    for (const std::string& name : loaded)
      EXPECT_TRUE(runtimeOrPng(name)) << args[0] << ": " << name;
  }
  fs::remove_all(dump);
}

// Each case ends before a host could show anything, with the host module's own message: the
// module was found and loaded with every symbol it needs from the program.
struct HostCase {
  const char* option;
  const char* message;  // how the one line on stderr begins
};

TEST(HostModules, AChosenHostLoadsItsModule) {
  const fs::path runtime = freshFolder("modules-runtime");
  fs::permissions(runtime, fs::perms::owner_all);
  const HostCase cases[] = {
      {"--terminal", "zamancark: uçbirim kullanılamıyor"},
      {"--window", "zamancark: pencere açılamadı"},
  };
  for (const HostCase& c : cases) {
    // stdin is not a terminal; no display is named.
    const BinaryResult run = runZamancark(
        {c.option},
        {"LD_BIND_NOW=1", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + runtime.string()});
    EXPECT_EQ(run.status, 1) << c.option;
    const std::vector<std::string> said = lines(run.err);
    ASSERT_FALSE(said.empty()) << c.option;
    EXPECT_EQ(said.back().rfind(c.message, 0), 0u) << c.option << ": " << run.err;
  }
  fs::remove_all(runtime);
}

TEST(HostModules, AMissingModuleIsOneLineAndExitOne) {
  const fs::path alone = freshFolder("modules-missing");
  const fs::path copy = alone / "zamancark";
  fs::copy_file(ZAMANCARK_BINARY, copy);
  const HostCase cases[] = {
      {"--terminal", "zamancark: uçbirim konağı bu kurulumda yok: "},
      {"--window", "zamancark: pencere konağı bu kurulumda yok: "},
  };
  for (const HostCase& c : cases) {
    const BinaryResult run = runBinary(copy.string(), {c.option});
    EXPECT_EQ(run.status, 1) << c.option;
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "") << c.option;
  }
  // The copy still does everything that needs no host.
  const BinaryResult batch = runBinary(copy.string(), {"--birth", "05/03/1970", "--format", "csv"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.out.rfind("date,emotional,intellectual,physical,", 0), 0u);
  fs::remove_all(alone);
}

}  // namespace
