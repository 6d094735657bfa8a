// --terminal-info: the host's choices with their reasons, and the real program asking a
// pseudo-terminal the start-up questions while its report goes to a file, as for a bug report.
#include "hosts/terminal_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hosts/terminal.h"
#include "run_binary.h"

namespace {

// The defaults describe a terminal that confirms nothing, so a table row states just the facts
// that matter to it. The flags are positional: factsOf("xterm", false, true) is a terminal outside
// a multiplexer that reports sixel.
TerminalFacts factsOf(std::string term, bool multiplexer = false, bool sixel = false,
                      bool kittyGraphics = false, std::string termProgram = "") {
  TerminalFacts facts;
  facts.term = std::move(term);
  facts.multiplexer = multiplexer;
  facts.sixel = sixel;
  facts.kittyGraphics = kittyGraphics;
  facts.termProgram = std::move(termProgram);
  return facts;
}

// Each reason names the fact that decided, and the protocol is the one the host takes.
TEST(TerminalInfo, GraphicsReasonNamesWhatDecided) {
  // Rows that share a fact show which one wins under "auto": sixel alone gives Sixel, but the same
  // answer inside a multiplexer gives Blocks, and a recognised TERM_PROGRAM takes precedence over
  // sixel. The rows with a named option expect that protocol whether or not the facts confirm it.
  struct Case {
    std::string option;
    TerminalFacts facts;
    GraphicsProtocol protocol;
    std::string reason;
  } cases[] = {
      {"auto", factsOf("xterm", false, true), GraphicsProtocol::Sixel, "DA1 yanıtı 4'ü"},
      {"auto", factsOf("xterm", true, true), GraphicsProtocol::Blocks, "çoklayıcının içinde"},
      {"auto", factsOf("xterm", false, false, true), GraphicsProtocol::Kitty, "kitty grafik"},
      {"auto", factsOf("xterm-kitty"), GraphicsProtocol::Kitty, "TERM=xterm-kitty"},
      {"auto", factsOf("xterm", false, true, false, "WezTerm"), GraphicsProtocol::Iterm,
       "TERM_PROGRAM=WezTerm"},
      {"auto", factsOf("xterm"), GraphicsProtocol::Blocks, "DA1 yanıtında 4 yok"},
      {"sixel", factsOf("xterm"), GraphicsProtocol::Sixel, "uçbirim doğrulamadı (DA1"},
      {"sixel", factsOf("xterm", false, true), GraphicsProtocol::Sixel, "uçbirim doğruladı"},
      {"kitty", factsOf("xterm"), GraphicsProtocol::Kitty, "OK gelmedi"},
      {"blocks", factsOf("xterm", false, true), GraphicsProtocol::Blocks, "--graphics blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.facts.term + " " + c.reason);
    EXPECT_EQ(chooseGraphics(c.option, c.facts), c.protocol);
    // The expected reason is only a fragment, so the wording around it may change without breaking
    // a row. The full sentence is printed when the fragment is missing.
    EXPECT_NE(graphicsReason(c.option, c.facts).find(c.reason), std::string::npos)
        << graphicsReason(c.option, c.facts);
  }
}

// What a run says after it ends: only for a protocol forced that the terminal did not confirm.
TEST(TerminalInfo, OnlyAForcedProtocolTheTerminalDidNotConfirmIsSaid) {
  struct Case {
    std::string option;
    TerminalFacts facts;
    std::string said;  // empty: nothing
  } cases[] = {
      {"sixel", factsOf("xterm"), "--graphics sixel: uçbirim sixel gösterdiğini bildirmedi (DA1"},
      {"sixel", factsOf("xterm", false, true), ""},
      {"kitty", factsOf("xterm"), "--graphics kitty: uçbirim kitty resimlerini"},
      {"kitty", factsOf("xterm-kitty"), ""},
      {"kitty", factsOf("xterm", false, false, true), ""},
      {"iterm", factsOf("xterm"), "--graphics iterm: uçbirim iTerm2 resimlerini"},
      {"iterm", factsOf("xterm", false, false, false, "WezTerm"), ""},
      {"auto", factsOf("xterm"), ""},
      {"blocks", factsOf("xterm"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.facts.term + " " + c.facts.termProgram);
    const std::string said = unconfirmedGraphics(c.option, c.facts);
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
    } else {
      // rfind with position 0 can match only at the very start, so this is a prefix test: the
      // message has to open with the option it is about.
      EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
      EXPECT_NE(said.find("simgelerle de çizildi"), std::string::npos) << said;
    }
  }
}

// The level depends on colours, colorterm and direct; probed reaches only the reason. The two rows
// with 256 colours and no COLORTERM therefore expect the same Ansi256 but different explanations.
// A count of 1 << 24 gives true colour even without COLORTERM or a direct answer, and -1 falls
// back to Ansi8.
TEST(TerminalInfo, ColourAndSymbolReasonsNameWhatDecided) {
  struct Case {
    int colours;
    std::string colorterm;
    bool direct, probed;
    ColourLevel level;
    std::string reason;
  } cases[] = {
      {256, "truecolor", false, true, ColourLevel::TrueColour, "COLORTERM=truecolor"},
      {8, "", true, true, ColourLevel::TrueColour, "RGB rengi geri bildirdi"},
      {1 << 24, "", false, true, ColourLevel::TrueColour, "-direct"},
      {256, "", false, true, ColourLevel::Ansi256, "colors#256, COLORTERM"},
      {256, "", false, false, ColourLevel::Ansi256, "RGB denemesi yapılmadı"},
      {-1, "", false, true, ColourLevel::Ansi8, "terminfo kaydı ya da colors yok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(colourLevelFor(c.colours, c.colorterm, c.direct), c.level);
    EXPECT_NE(colourLevelReason(c.colours, c.colorterm, c.direct, c.probed).find(c.reason),
              std::string::npos);
  }
  EXPECT_NE(blockSymbolsReason(factsOf("linux")).find("Linux konsolu"), std::string::npos);
  EXPECT_NE(blockSymbolsReason(factsOf("xterm-kitty", true)).find("çoklayıcının dışındaki"),
            std::string::npos);
  // The same TERM inside a multiplexer must not raise the choice above Quadrants, which goes with
  // the reason checked just before.
  EXPECT_EQ(blockSymbolsFor(factsOf("xterm-kitty", true)), BlockSymbols::Quadrants);
}

TEST(TerminalInfo, AnswersAreShownAsTheyCameAndCanBePasted) {
  EXPECT_EQ(visibleBytes("\x1b[?62;4c"), "\\e[?62;4c");
  EXPECT_EQ(visibleBytes("\x1bP1$r2 q\x1b\\"), "\\eP1$r2 q\\e\\\\");
  // The explicit length keeps the NUL in the string; built from the literal alone, it would stop
  // after "a".
  EXPECT_EQ(visibleBytes(std::string("a\0\x7f\xc3", 4)), "a\\x00\\x7f\\xc3");
}

// A pseudo-terminal that answers the questions as a terminal would: answer is sent once the
// DA1 question (asked last) has come, or never when empty.
class AnsweringTerminal {
 public:
  // The window size is set as the pair is opened, so the program finds it from its first look. The
  // thread starts last, once master_ is there for serve() to poll.
  AnsweringTerminal(int cols, int rows, std::string answer) : answer_(std::move(answer)) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
    reader_ = std::thread([this] { serve(); });
  }
  // The reader is stopped and joined before the descriptors are closed, since serve() may still be
  // polling or reading master_.
  ~AnsweringTerminal() {
    stop_ = true;
    reader_.join();
    close(master_);
    close(slave_);
  }
  // In the child: the pseudo-terminal becomes its controlling terminal.
  void becomeControllingTerminal() const {
    // TIOCSCTTY needs a session leader that has no controlling terminal yet, and setsid() provides
    // one. The order of the two calls therefore matters.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    close(master_);
  }
  // Joining the reader first makes received_ readable without a lock. An empty thread then takes
  // its place, because the destructor joins again and joining a finished, already joined thread
  // throws. Nothing is read or answered after this call, so it belongs after the program's run.
  std::string received() {
    stop_ = true;
    reader_.join();
    reader_ = std::thread([] {});
    return received_;
  }

 private:
  void serve() {
    bool answered = false;
    while (!stop_) {
      pollfd in{master_, POLLIN, 0};
      // The 20 ms limit brings the loop back to stop_ even when the program is silent; a plain
      // blocking read could keep join() waiting forever.
      if (poll(&in, 1, 20) <= 0) continue;
      char bytes[512];
      const ssize_t n = read(master_, bytes, sizeof bytes);
      if (n <= 0) continue;
      received_.append(bytes, static_cast<std::size_t>(n));
      // The search covers everything received so far, so a question cut between two reads is still
      // found. The answered flag keeps later output from triggering a second reply.
      if (!answered && !answer_.empty() && received_.find("\x1b[c") != std::string::npos) {
        answered = true;
        (void)!write(master_, answer_.data(), answer_.size());
      }
    }
  }

  int master_ = -1, slave_ = -1;
  std::string answer_;
  // Written by the reader thread alone and read only after a join; stop_ is the signal that
  // crosses threads while it runs.
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// Variables that could sway the choices are cleared and TERM is fixed, so the report doesn't
// depend on the terminal the tests are started from.
BinaryResult surveyIn(AnsweringTerminal& terminal, const std::vector<std::string>& args) {
  return runZamancark(args, {}, [&] {
    for (const char* name :
         {"TMUX", "STY", "KITTY_WINDOW_ID", "TERM_PROGRAM", "LC_TERMINAL", "COLORTERM", "NO_COLOR"})
      unsetenv(name);
    setenv("TERM", "xterm-256color", 1);
    terminal.becomeControllingTerminal();
  });
}

// Matches a whole line. The newline put in front lets the first line match too, while a last line
// without its own newline does not count: in "a\nb", "a" is found and "b" is not.
bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(TerminalInfo, AsksTheControllingTerminalAndWritesTheReportToAFile) {
  // The cell size answer gives height before width, so 6;20;10 is reported below as 10×20. The 4
  // in the DA1 answer is what selects sixel.
  AnsweringTerminal terminal(100, 30, "\x1b[6;20;10t\x1b[?62;4;22c");
  const BinaryResult result = surveyIn(terminal, {"--terminal-info"});
  const std::string asked = terminal.received();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The host's own questions, DA1 last, on the alternate screen (a terminal that prints a
  // question leaves nothing on the shell's screen); nothing of the report on the terminal.
  EXPECT_EQ(asked, "\x1b[?1049h" + querySequence(true, true) + "\x1b[?1049l");
  EXPECT_TRUE(hasLine(result.out, "TERM: xterm-256color")) << result.out;
  EXPECT_TRUE(hasLine(result.out, "çoklayıcı: yok")) << result.out;
  EXPECT_TRUE(hasLine(result.out, "boyut: 100×30 hücre, hücre 10×20 piksel (uçbirimin yanıtı)"))
      << result.out;
  EXPECT_TRUE(hasLine(result.out, "grafik ekran: sixel — DA1 yanıtı 4'ü (sixel) listeliyor"))
      << result.out;
  EXPECT_TRUE(hasLine(result.out, "DA1: yanıtladı, sixel (4) var")) << result.out;
  EXPECT_TRUE(hasLine(result.out, "yanıtlar (100 ms içinde): \\e[6;20;10t\\e[?62;4;22c"))
      << result.out;
}

// Silence is not an error: the run still exits with 0, and the forced sixel stays chosen but is
// marked as unconfirmed.
TEST(TerminalInfo, ATerminalThatAnswersNothingIsSaidSoAndAForcedProtocolUnconfirmed) {
  AnsweringTerminal terminal(80, 24, "");
  const BinaryResult result = surveyIn(terminal, {"--graphics", "sixel", "--terminal-info"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(hasLine(result.out, "DA1: yanıt gelmedi")) << result.out;
  EXPECT_TRUE(hasLine(result.out, "yanıtlar (100 ms içinde): (hiçbiri)")) << result.out;
  EXPECT_NE(result.out.find("grafik ekran: sixel — --graphics sixel ile seçildi; uçbirim "
                            "doğrulamadı"),
            std::string::npos)
      << result.out;
}

TEST(TerminalInfo, WithoutATerminalTheEnvironmentIsReportedAndTheRunFails) {
  // setsid() leaves the child without a controlling terminal, so /dev/tty can't be opened even
  // when the tests themselves run in one. The environment part of the report is still expected,
  // along with status 1.
  const BinaryResult result = runZamancark({"--terminal-info"}, {"TERM=xterm"}, [] { setsid(); });
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(hasLine(result.out, "TERM: xterm")) << result.out;
  EXPECT_NE(result.out.find("uçbirim: yok (/dev/tty açılamadı"), std::string::npos) << result.out;
}

}  // namespace
