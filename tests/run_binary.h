// Runs the real zamancark binary with arguments and collects its exit status and output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct BinaryResult {
  int status = -1;
  std::string out, err;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh empty folder under the system's temporary folder.
inline std::filesystem::path freshFolder(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zamancark-test-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs the executable at binary (a copy of the program, say) as runZamancark runs the program;
// inChild runs in the child before the binary starts (a resource limit, say).
inline BinaryResult runBinary(const std::string& binary, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment = {},
                              const std::function<void()>& inChild = {}) {
  const auto dir = freshFolder("run");
  const auto outPath = dir / "stdout", errPath = dir / "stderr";
  std::fflush(nullptr);  // nothing buffered here is written again by the child
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    std::string path = binary;
    argv.push_back(path.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program speaks the language of the locale: whatever the one of the person running
    // the tests, the runs see the C.UTF-8 locale, and so Turkish, unless a test says otherwise.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    setenv("LANG", "C.UTF-8", 1);
    for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
    if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
        !freopen("/dev/null", "r", stdin)) {
      _exit(127);
    }
    if (inChild) inChild();
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  BinaryResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readWholeFile(outPath);
  result.err = readWholeFile(errPath);
  std::filesystem::remove_all(dir);
  return result;
}

inline BinaryResult runZamancark(const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment = {},
                                 const std::function<void()>& inChild = {}) {
  return runBinary(ZAMANCARK_BINARY, args, environment, inChild);
}

// What a shell command prints on stdout.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

inline std::vector<std::string> fileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
