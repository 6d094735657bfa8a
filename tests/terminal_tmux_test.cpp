// The real program in a real terminal: zamancark --terminal run by a shell inside a tmux
// session of its own, watched through capture-pane and tmux's pane flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string runCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class TmuxSession {
 public:
  TmuxSession()
      : socket_("zc-terminal-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    tmux("-f /dev/null new-session -d -x 100 -y 30 -s zc " +
         quoted("env PS1='zc$ ' ENV= TERM=tmux-256color LANG=C.UTF-8 sh -i"));
    waitFor([](const std::string& screen) { return screen.find("zc$") != std::string::npos; });
  }
  ~TmuxSession() { tmux("kill-server"); }

  std::string tmux(const std::string& args) const {
    return runCommand("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args);
  }
  void type(const std::string& keys) const { tmux("send-keys -t zc -l " + quoted(keys)); }
  void press(const std::string& key) const { tmux("send-keys -t zc " + key); }
  std::string screen() const { return tmux("capture-pane -p -t zc"); }
  std::string flag(const std::string& name) const {
    std::string value = tmux("display -p -t zc '#{" + name + "}'");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // Polls the pane until the condition holds (true) or 15 s have passed (false).
  bool waitFor(const std::function<bool(const std::string&)>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool waitForText(const std::string& text) const {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  bool waitForNoText(const std::string& text) const {
    return waitFor([&](const std::string& s) { return s.find(text) == std::string::npos; });
  }
  // Runs the program from a cleared shell screen; the shell says END-status after it.
  void start(const std::string& arguments) const {
    type("clear");
    press("Enter");
    waitFor([](const std::string& s) { return s.find("clear") == std::string::npos; });
    type(std::string(ZAMANCARK_BINARY) + " --terminal " + arguments + "; echo END-$?");
    press("Enter");
  }
  // The process the shell runs in the foreground.
  pid_t program() const {
    const std::string shell = flag("pane_pid");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }

 private:
  static inline int count_ = 0;  // a server of its own for each session
  std::string socket_;
};

std::vector<std::string> nonBlankLines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The shell has its terminal back as it was: main screen, cursor shown, nothing left over.
void expectShellBack(const TmuxSession& tmux, const std::string& status,
                     const std::vector<std::string>& leftBehind = {}) {
  ASSERT_TRUE(tmux.waitForText("END-" + status)) << tmux.screen();
  EXPECT_EQ(tmux.flag("alternate_on"), "0");
  EXPECT_EQ(tmux.flag("cursor_flag"), "1");
  EXPECT_EQ(tmux.flag("keypad_flag"), "0");
  EXPECT_EQ(tmux.flag("wrap_flag"), "1");
  const std::vector<std::string> lines = nonBlankLines(tmux.screen());
  ASSERT_GE(lines.size(), 3u) << tmux.screen();
  EXPECT_NE(lines[0].find("--terminal"), std::string::npos) << tmux.screen();
  const std::vector<std::string> middle(lines.begin() + 1, lines.end() - 2);
  EXPECT_EQ(middle, leftBehind) << tmux.screen();
  EXPECT_EQ(lines[lines.size() - 2], "END-" + status);
  EXPECT_EQ(lines.back(), "zc$");
  // The prompt is written in the shell's plain colours.
  EXPECT_EQ(tmux.tmux("capture-pane -p -e -t zc").find("\x1b[5m"), std::string::npos);
}

TEST(TerminalTmux, RefusalOfAnEgaStaysReadableAfterTheEnd) {
  TmuxSession tmux;
  tmux.start("--adapter ega");
  expectShellBack(tmux, "0",
                  {"DONANIM HATASI!", "Video kartınız uyumsuz! ===> EGA Color",
                   "Bu program VGA yada daha üst video kartlarında çalışır!"});
}

TEST(TerminalTmux, VgaRunShowsTheScreensTakesKeysAndGivesTheShellBack) {
  TmuxSession tmux;
  tmux.start("--date 2024-03-15");
  ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
  EXPECT_EQ(tmux.flag("alternate_on"), "1");
  tmux.type("15/03/1985");
  ASSERT_TRUE(tmux.waitForText("15/03/1985")) << tmux.screen();
  tmux.press("Enter");
  ASSERT_TRUE(tmux.waitForText("Hangi Ay")) << tmux.screen();
  ASSERT_TRUE(tmux.waitForText("2024 Mart")) << tmux.screen();
  tmux.press("Enter");
  // The chart, drawn in block symbols inside tmux; the text windows are gone.
  ASSERT_TRUE(tmux.waitForNoText("Hangi Ay")) << tmux.screen();
  tmux.press("Escape");
  ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
  tmux.press("Escape");
  ASSERT_TRUE(tmux.waitForNoText("Doğum Tarihiniz")) << tmux.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the credits open
  tmux.type("x");
  expectShellBack(tmux, "0");
}

TEST(TerminalTmux, CtrlCEndsTheRunWith130) {
  TmuxSession tmux;
  tmux.start("");
  ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
  tmux.press("C-c");
  expectShellBack(tmux, "130");
}

TEST(TerminalTmux, SigtermEndsTheRunWith143) {
  TmuxSession tmux;
  tmux.start("");
  ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
  const pid_t program = tmux.program();
  ASSERT_GT(program, 0);
  kill(program, SIGTERM);
  expectShellBack(tmux, "143");
}

TEST(TerminalTmux, CtrlZSuspendsAndAResumeRedraws) {
  TmuxSession tmux;
  tmux.start("");
  ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
  tmux.press("C-z");
  ASSERT_TRUE(tmux.waitForText("Stopped")) << tmux.screen();
  EXPECT_EQ(tmux.flag("alternate_on"), "0");
  tmux.type("fg; echo END-$?");
  tmux.press("Enter");
  ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
  EXPECT_EQ(tmux.flag("alternate_on"), "1");
  tmux.type("07/");
  ASSERT_TRUE(tmux.waitForText("07/")) << tmux.screen();
  tmux.press("C-c");
  ASSERT_TRUE(tmux.waitForText("END-130")) << tmux.screen();
  EXPECT_EQ(tmux.flag("alternate_on"), "0");
  EXPECT_EQ(tmux.flag("cursor_flag"), "1");
}

// The pane's line discipline as the program leaves it: raw, no line editing and no echo.
bool paneIsRaw(const TmuxSession& tmux) {
  const int fd = open(tmux.flag("pane_tty").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios mode{};
  const bool read = fd >= 0 && tcgetattr(fd, &mode) == 0;
  if (fd >= 0) close(fd);
  return read && !(mode.c_lflag & (ICANON | ECHO));
}

// Stopped, continued in the background while the shell takes commands, then brought back with
// fg: the program owns the terminal again, raw, and a '?' opens the help where a terminal left
// in line mode would echo it into the date field.
TEST(TerminalTmux, StoppedRunContinuedInTheBackgroundOwnsTheTerminalAgainAfterFg) {
  struct Case {
    const char* name;
    bool typed;  // Ctrl-Z and bg at the shell, else kill -TSTP and kill -CONT from elsewhere
  };
  for (const Case& c : {Case{"Ctrl-Z, bg, fg", true}, Case{"kill -TSTP, kill -CONT, fg", false}}) {
    SCOPED_TRACE(c.name);
    TmuxSession tmux;
    tmux.start("");
    ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
    const pid_t program = tmux.program();
    ASSERT_GT(program, 0);
    if (c.typed) {
      tmux.press("C-z");
    } else {
      kill(program, SIGTSTP);
    }
    ASSERT_TRUE(tmux.waitForText("Stopped")) << tmux.screen();
    tmux.type("clear");
    tmux.press("Enter");
    ASSERT_TRUE(tmux.waitForNoText("Stopped")) << tmux.screen();
    if (c.typed) {
      tmux.type("bg");
      tmux.press("Enter");
    } else {
      kill(program, SIGCONT);
    }
    // The shell has its terminal meanwhile, and the program running in the background neither
    // writes to it nor is stopped for touching it.
    tmux.type("echo BG-$((6 * 7))");
    tmux.press("Enter");
    ASSERT_TRUE(tmux.waitForText("BG-42")) << tmux.screen();
    EXPECT_EQ(tmux.flag("alternate_on"), "0");
    EXPECT_EQ(tmux.screen().find("Stopped"), std::string::npos) << tmux.screen();
    tmux.type("fg; echo END-$?");
    tmux.press("Enter");
    ASSERT_TRUE(tmux.waitForText("Doğum Tarihiniz")) << tmux.screen();
    EXPECT_EQ(tmux.flag("alternate_on"), "1");
    EXPECT_TRUE(tmux.waitFor([&](const std::string&) { return paneIsRaw(tmux); }));
    tmux.type("?");
    EXPECT_TRUE(tmux.waitForText("(1/2)")) << tmux.screen();
    tmux.press("C-c");
    ASSERT_TRUE(tmux.waitForText("END-130")) << tmux.screen();
    EXPECT_EQ(tmux.flag("alternate_on"), "0");
    EXPECT_FALSE(paneIsRaw(tmux));
  }
}

}  // namespace
