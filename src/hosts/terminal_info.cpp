// `--terminal-info`: the terminal host's start-up questions asked of the controlling terminal
// as the host asks them, the answers kept as they came, and the host's choices made from them
// by the host's own functions, each with its reason. The terminal is opened as /dev/tty, so
// that the report can go to a file or a pipe for a bug report.
#include "hosts/terminal_info.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hosts/host_calls.h"
#include "hosts/hosts.h"

namespace {

// An unset variable and one set to nothing both come back as an empty string. Where being set is
// itself the fact, as with KITTY_WINDOW_ID, TMUX and STY, surveyTerminal calls getenv directly.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A variable that is set but empty is also shown as undefined, since environment has already
// merged the two cases.
std::string orNone(const std::string& value) {
  return value.empty() ? "(tanımsız)" : value;
}

const char* levelName(ColourLevel level) {
  switch (level) {
    case ColourLevel::TrueColour: return "24 bit RGB";
    case ColourLevel::Ansi256: return "256 renk";
    case ColourLevel::Ansi16: return "16 renk";
    case ColourLevel::Ansi8: return "8 renk, parlaklar kalın";
  }
  return "?";
}

const char* graphicsName(GraphicsProtocol protocol) {
  switch (protocol) {
    case GraphicsProtocol::Sixel: return "sixel";
    case GraphicsProtocol::Kitty: return "kitty";
    case GraphicsProtocol::Iterm: return "iterm";
    case GraphicsProtocol::Blocks: return "simgeler (resim yok)";
  }
  return "?";
}

const char* symbolsName(BlockSymbols symbols) {
  switch (symbols) {
    case BlockSymbols::Halves: return "yarım bloklar";
    case BlockSymbols::Quadrants: return "çeyrek bloklar";
    case BlockSymbols::Sextants: return "altılı bloklar";
  }
  return "?";
}

// Why /dev/tty could not be used, in the words of the rest of the report.
std::string whyNoTerminal(int error) {
  // ENXIO and ENOENT are kept apart because they differ for the reader: in the first the device
  // exists but this process has no controlling terminal, in the second there is no such device.
  if (error == ENXIO) return "bu sürecin denetleyen uçbirimi yok";
  if (error == ENOENT) return "/dev/tty yok";
  if (error == EACCES || error == EPERM) return "izin yok";
  return "sistem hatası " + std::to_string(error);
}

std::string yesNo(bool value) {
  return value ? "var" : "yok";
}

// What a terminal that shows images says of it, for a protocol forced by --graphics: whether
// the answers confirmed it, and if not, what would have.
std::string confirmation(std::string_view option, const TerminalFacts& facts) {
  // Only an answer from the terminal counts as confirmation here; environment variables do not.
  // The empty result for other options, "blocks" among them, tells graphicsReason to leave out the
  // "; " as well.
  if (option == "sixel") {
    return facts.sixel ? "uçbirim doğruladı (DA1 yanıtında 4)"
                       : "uçbirim doğrulamadı (DA1 yanıtında 4 yok)";
  }
  if (option == "kitty") {
    return facts.kittyGraphics ? "uçbirim doğruladı (kitty grafik sorusuna OK)"
                               : "uçbirim doğrulamadı (kitty grafik sorusuna OK gelmedi)";
  }
  if (option == "iterm") {
    return "iTerm2 resimlerini soracak bir soru yok (TERM_PROGRAM ya da LC_TERMINAL söyler)";
  }
  return "";
}

}  // namespace

// The tests run from the strongest evidence to the weakest and the first match is the reason
// given. With colours 256, an empty colorterm, no directColour and probed false, the text is
// "terminfo colors#256", then that COLORTERM is not truecolor/24bit, then that the RGB test was
// not made. A negative colours means that no usable terminfo count was found.
std::string colourLevelReason(int colours, std::string_view colorterm, bool directColour,
                              bool probed) {
  if (colorterm == "truecolor" || colorterm == "24bit") {
    return "COLORTERM=" + std::string(colorterm);
  }
  if (directColour) return "uçbirim kalemine verilen RGB rengi geri bildirdi";
  const std::string entry = colours < 0 ? std::string("terminfo kaydı ya da colors yok")
                                        : "terminfo colors#" + std::to_string(colours);
  const std::string rest = std::string(", COLORTERM truecolor/24bit değil, ") +
                           (probed ? "RGB denemesi tutmadı" : "RGB denemesi yapılmadı");
  // 1 << 24 is 16777216, the number of colours in 24 bit RGB. An entry claiming that many explains
  // the level by itself, so the remarks on COLORTERM and the RGB test are dropped.
  if (colours >= 1 << 24) return entry + " (bir -direct kaydı)";
  return entry + rest;
}

// The report prints this text beside the result of chooseGraphics, but the chain below decides for
// itself. The order of its tests must therefore agree with that function, or the report would give
// a reason for a different protocol.
std::string graphicsReason(std::string_view option, const TerminalFacts& facts) {
  if (option == "sixel" || option == "kitty" || option == "iterm" || option == "blocks") {
    const std::string confirmed = confirmation(option, facts);
    return "--graphics " + std::string(option) + " ile seçildi" +
           (confirmed.empty() ? "" : "; " + confirmed);
  }
  // This stands ahead of the answers and the environment because variables such as KITTY_WINDOW_ID
  // can be inherited from the outer terminal and still be set inside the multiplexer.
  if (facts.multiplexer) return "bir çoklayıcının içinde: resimler dıştaki uçbirime geçmez";
  if (facts.kittyGraphics) return "kitty grafik sorusuna OK yanıtı geldi";
  if (facts.term == "xterm-kitty") return "TERM=xterm-kitty";
  if (facts.kittyWindow) return "KITTY_WINDOW_ID tanımlı";
  if (facts.termProgram == "iTerm.app" || facts.termProgram == "WezTerm") {
    return "TERM_PROGRAM=" + facts.termProgram;
  }
  if (facts.lcTerminal == "iTerm2") return "LC_TERMINAL=iTerm2";
  if (facts.sixel) return "DA1 yanıtı 4'ü (sixel) listeliyor";
  return "ne kitty ne iTerm2 ne sixel bildirildi (DA1 yanıtında 4 yok)";
}

// Returns an empty string when there is nothing to warn of: no protocol forced, "blocks", or a
// protocol with some evidence for it. It accepts more than confirmation does: with option "kitty",
// no OK answer but kittyWindow set, confirmation reports it as unconfirmed while this stays
// silent.
std::string unconfirmedGraphics(std::string_view option, const TerminalFacts& facts) {
  std::string what;
  if (option == "sixel" && !facts.sixel) {
    what = "sixel gösterdiğini bildirmedi (DA1 yanıtında 4 yok)";
  } else if (option == "kitty" && !facts.kittyGraphics && facts.term != "xterm-kitty" &&
             !facts.kittyWindow) {
    what = "kitty resimlerini gösterdiğini bildirmedi (kitty grafik sorusuna OK gelmedi)";
  } else if (option == "iterm" && facts.termProgram != "iTerm.app" &&
             facts.termProgram != "WezTerm" && facts.lcTerminal != "iTerm2") {
    what = "iTerm2 resimlerini gösterdiğini söylemedi (TERM_PROGRAM ya da LC_TERMINAL)";
  } else {
    return "";
  }
  return "--graphics " + std::string(option) + ": uçbirim " + what +
         "; grafik ekran resmin altına simgelerle de çizildi";
}

// rfind(x, 0) == 0 is a prefix test, so "linux-16color" and "foot-extra" match too. The console is
// tested first, whatever the other facts say.
std::string blockSymbolsReason(const TerminalFacts& facts) {
  if (facts.term.rfind("linux", 0) == 0) return "Linux konsolu: yazı tipinde yalnız yarım bloklar";
  const bool drawsSextants = facts.kittyWindow || facts.term == "xterm-kitty" ||
                             facts.term.rfind("foot", 0) == 0 || facts.termProgram == "WezTerm";
  // A kitty window with tmux running in it lands here: kittyWindow is true, but what is drawn
  // passes through the multiplexer, so the terminal behind it is not relied on.
  if (drawsSextants && facts.multiplexer) return "çoklayıcının dışındaki uçbirim bilinmiyor";
  if (drawsSextants) return "altılıları kendisi çizen bir uçbirim (kitty, foot, WezTerm)";
  return "her yaygın eş aralıklı yazı tipinde olanlar";
}

// Makes raw terminal bytes printable without ambiguity: a real backslash is doubled, so it can't
// be taken for the start of an escape. ESC [ ? 6 c becomes \e[?6c, and the two UTF-8 bytes of "ü"
// become \xc3\xbc.
std::string visibleBytes(std::string_view bytes) {
  std::string text;
  // The unsigned type matters: as a signed char, 0xC3 would be negative and %02x would print it
  // widened to ffffffc3, too long for the buffer.
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      text += "\\e";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Works from the survey alone and touches neither terminal nor environment. Each choice and its
// reason are computed from the same fields, so the two halves of a line describe the same input.
std::string terminalInfoText(const TerminalSurvey& s) {
  const TerminalFacts& f = s.facts;
  std::string out;
  const auto line = [&](const std::string& name, const std::string& value) {
    out += name + ": " + value + "\n";
  };
  line("TERM", orNone(f.term));
  line("COLORTERM", orNone(f.colorterm));
  line("TERM_PROGRAM", orNone(f.termProgram));
  line("LC_TERMINAL", orNone(f.lcTerminal));
  line("KITTY_WINDOW_ID", f.kittyWindow ? "tanımlı" : "(tanımsız)");
  line("NO_COLOR", s.noColour ? "tanımlı: metin ekranları renksiz, vurgularla" : "(tanımsız)");
  line("çoklayıcı", s.multiplexerName.empty() ? "yok" : s.multiplexerName);
  std::string abilities =
      s.terminfoColours < 0 ? "kayıt bulunamadı" : "colors#" + std::to_string(s.terminfoColours);
  abilities += std::string(", bce ") + yesNo(s.abilities.backgroundErase) + ", ech " +
               yesNo(s.abilities.eraseCharacters) + ", rep " + yesNo(s.abilities.repeatCharacter);
  line("terminfo", abilities);
  // The environment and terminfo lines are already in the text and hold without a terminal.
  // Everything after this depends on its size or its answers, so the report ends here.
  if (!s.terminal) {
    line("uçbirim", "yok (" + s.noTerminalWhy + "): uçbirim konağı burada çalışamaz");
    return out;
  }
  std::string size =
      std::to_string(s.geometry.cols) + "×" + std::to_string(s.geometry.rows) + " hücre";
  if (s.geometry.cellWidth > 0) {
    size += ", hücre " + std::to_string(s.geometry.cellWidth) + "×" +
            std::to_string(s.geometry.cellHeight) + " piksel (" +
            (s.pixelsFromKernel ? "pencere boyutuyla gelen" : "uçbirimin yanıtı") + ")";
  } else {
    size += ", hücrenin pikselleri bilinmiyor";
  }
  // Either dimension is enough: 100×20 gets the remark although it is wide enough.
  if (s.geometry.cols < 80 || s.geometry.rows < 24) size += "; 80×24'ten küçük";
  line("boyut", size);
  const ColourLevel level = colourLevelFor(s.terminfoColours, f.colorterm, s.replies.directColour);
  line("renk düzeyi", std::string(levelName(level)) + " — " +
                          colourLevelReason(s.terminfoColours, f.colorterm, s.replies.directColour,
                                            s.askedStrings));
  const GraphicsProtocol protocol = chooseGraphics(s.graphicsOption, f);
  line("grafik ekran",
       std::string(graphicsName(protocol)) + " — " + graphicsReason(s.graphicsOption, f));
  const BlockSymbols symbols = blockSymbolsFor(f);
  line("simgeler", std::string(symbolsName(symbols)) + " — " + blockSymbolsReason(f));
  line("kitty klavye kipi", s.replies.kittyKeyboard ? "var (yanıt verdi)" : "yok");
  // Zero is a valid DECSCUSR style, so "no answer" is a negative value and the test is >= 0.
  line("imleç biçimi", s.replies.cursorStyle >= 0
                           ? "DECSCUSR " + std::to_string(s.replies.cursorStyle) +
                                 " (kipe göre değiştirilir, sonunda geri verilir)"
                           : "bilinmiyor (imlecin biçimine dokunulmaz)");
  line("DA1", s.replies.deviceAttributes
                  ? std::string("yanıtladı") + (f.sixel ? ", sixel (4) var" : ", sixel (4) yok")
                  : "yanıt gelmedi");
  line("sorular", visibleBytes(s.questions));
  // waitMs is the limit that was set, not the time that passed; readAnswers returns earlier once
  // DA1 is answered.
  line("yanıtlar (" + std::to_string(s.waitMs) + " ms içinde)",
       s.answers.empty() ? "(hiçbiri)" : visibleBytes(s.answers));
  // lateWaitMs is set only when DA1 did not come in time, so this line is absent when no second
  // wait took place.
  if (s.lateWaitMs > 0) {
    line("geç gelenler (sonraki " + std::to_string(s.lateWaitMs) + " ms)",
         s.lateAnswers.empty() ? "(hiçbiri)" : visibleBytes(s.lateAnswers));
  }
  return out;
}

namespace {

// The terminal's modes before the questions, given back however the survey ends.
int theTerminal = -1;
// Must be filled before theTerminal is set, because the signal handler takes a non-negative
// theTerminal to mean that these modes are valid.
termios theSaved{};

// As the host does, the questions are asked on the alternate screen: a terminal that takes one
// for something else (prints a question's body, restores the cursor) does it there, and the
// shell's screen is given back as it was.
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kMainScreen = "\x1b[?1049l";

// Runs in signal context, so it keeps to write, tcsetattr and _exit, which are async-signal-safe;
// exit would run atexit handlers and flush stdio. The status follows the shell convention: SIGINT,
// number 2, gives 130.
extern "C" void onSurveySignal(int signal) {
  if (theTerminal >= 0) {
    (void)!::write(theTerminal, kMainScreen.data(), kMainScreen.size());
    tcsetattr(theTerminal, TCSANOW, &theSaved);
  }
  _exit(128 + signal);
}

// Reads what the terminal sends within ms into bytes (and the decoder), until DA1 is answered
// when untilAnswered.
void readAnswers(int fd, KeyDecoder& decoder, std::string& bytes, int ms, bool untilAnswered) {
  // The deadline is fixed once, so interrupted calls and answers arriving in pieces don't lengthen
  // the wait. The steady clock keeps changes of the system time out of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!(untilAnswered && decoder.replies().deviceAttributes)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    // Everything read is kept, including keys pressed during the wait, so those can appear among
    // the answers in the report.
    bytes.append(buffer, static_cast<std::size_t>(n));
    decoder.push({buffer, static_cast<std::size_t>(n)});
    while (decoder.next()) {
    }  // keys typed meanwhile go nowhere
  }
}

// A write may take only part of the bytes, so the rest is sent again until none is left. False
// means that an unknown part may already have gone out.
bool writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Answers that come later than the host waits are waited for this long more, to be shown.
constexpr int kLateWaitMs = 500;

// Fills in the survey from the live terminal. It needs facts.term and facts.multiplexer set
// beforehand. If the terminal can't be used, s.terminal stays false and noTerminalWhy says why.
void askTheTerminal(TerminalSurvey& s) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    s.noTerminalWhy = "/dev/tty açılamadı: " + whyNoTerminal(errno);
    return;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    s.noTerminalWhy = "/dev/tty bir uçbirim değil";
    ::close(fd);
    return;
  }
  s.terminal = true;
  winsize size{};
  // Terminals may report zero for sizes they don't know. The test on columns and rows also guards
  // the divisions below.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    s.geometry.cols = size.ws_col;
    s.geometry.rows = size.ws_row;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      // The division drops the remainder: 805 pixels over 80 columns gives a cell width of 10.
      s.geometry.cellWidth = size.ws_xpixel / size.ws_col;
      s.geometry.cellHeight = size.ws_ypixel / size.ws_row;
      s.pixelsFromKernel = true;
    }
  }
  // As the host asks: no string questions for the Linux console, which would print them, nor
  // through a multiplexer, which answers none.
  s.askedStrings = s.facts.term.rfind("linux", 0) != 0 && !s.facts.multiplexer;
  s.questions = querySequence(!s.pixelsFromKernel, s.askedStrings);

  // The order here matters: saved modes, then the descriptor, then the handlers, and only then raw
  // mode. A signal arriving after the terminal has been changed thus finds all it needs to restore
  // it.
  theSaved = saved;
  theTerminal = fd;
  struct sigaction action {};
  action.sa_handler = onSurveySignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  termios raw = saved;
  // Without ICANON the answers arrive without waiting for a newline, and without ECHO they aren't
  // printed on the screen. ISIG is left on, so Ctrl-C still raises SIGINT and goes through
  // onSurveySignal.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // These flags would alter or swallow input bytes, such as turning a carriage return into a
  // newline; with them off the report shows what was really sent.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSADRAIN lets pending output finish first and, unlike TCSAFLUSH, keeps input that has not
  // been read yet.
  tcsetattr(fd, TCSADRAIN, &raw);

  KeyDecoder decoder(s.facts.term);
  if (writeAllTo(fd, kAlternateScreen) && writeAllTo(fd, s.questions)) {
    s.waitMs = kTerminalQueryTimeoutMs;
    readAnswers(fd, decoder, s.answers, s.waitMs, true);
    if (!decoder.replies().deviceAttributes) {
      s.lateWaitMs = kLateWaitMs;
      // The same decoder goes on, so an answer cut in two by the end of the first wait can still
      // be completed here.
      readAnswers(fd, decoder, s.lateAnswers, s.lateWaitMs, true);
    }
  }
  (void)writeAllTo(fd, kMainScreen);
  tcsetattr(fd, TCSANOW, &saved);
  // Cleared before the descriptor is closed, so a late signal can't write to a closed or reused
  // number.
  theTerminal = -1;
  action.sa_handler = SIG_DFL;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  ::close(fd);

  // What the host takes from the answers in time; late ones it reads as typed bytes.
  KeyDecoder inTime(s.facts.term);
  // A fresh decoder sees only the bytes that came in time. A sixel answer found only in
  // lateAnswers is shown in the report but leaves facts.sixel false, and so doesn't affect the
  // choices.
  inTime.push(s.answers);
  while (inTime.next()) {
  }
  s.replies = inTime.replies();
  s.facts.sixel = s.replies.sixel;
  s.facts.kittyGraphics = s.replies.kittyGraphics;
  // The kernel's pixel sizes take precedence; the terminal's own answer only fills the gap when
  // there were none.
  if (!s.pixelsFromKernel && s.replies.cellWidth > 0) {
    s.geometry.cellWidth = s.replies.cellWidth;
    s.geometry.cellHeight = s.replies.cellHeight;
  }
}

}  // namespace

// Gathers the environment and terminfo facts first, since the questions depend on them, then asks
// the terminal and writes the text. There is a report even when no terminal can be asked.
TerminalInfo surveyTerminal(const TerminalOptions& options) {
  TerminalSurvey s;
  s.facts.term = environment("TERM");
  s.facts.colorterm = environment("COLORTERM");
  s.facts.termProgram = environment("TERM_PROGRAM");
  s.facts.lcTerminal = environment("LC_TERMINAL");
  s.facts.kittyWindow = std::getenv("KITTY_WINDOW_ID") != nullptr;
  const bool tmux = std::getenv("TMUX") != nullptr, screen = std::getenv("STY") != nullptr;
  s.facts.multiplexer = tmux || screen;
  // tmux is named when both variables are set, as when one multiplexer runs inside the other.
  s.multiplexerName = tmux ? "tmux (TMUX tanımlı)" : screen ? "screen (STY tanımlı)" : "";
  s.graphicsOption = options.graphics;
  // Unlike KITTY_WINDOW_ID, NO_COLOR counts only when it has a non-empty value.
  s.noColour = !environment("NO_COLOR").empty();
  s.terminfoColours = terminfoColours(s.facts.term);
  s.abilities = terminfoAbilities(s.facts.term);
  if (s.facts.term.empty() || s.facts.term == "dumb") {
    s.noTerminalWhy = "TERM tanımsız ya da \"dumb\"";
  } else {
    askTheTerminal(s);
  }
  return {.text = terminalInfoText(s), .terminal = s.terminal};
}

// The C entry point. options, text and terminal must not be null. On success *text is a strdup
// copy that belongs to the caller.
void zcTerminalInfo(const ZcTerminalOptions* options, char** text, int* terminal,
                    ZcOutcome* outcome) {
  guardCall(outcome, [&] {
    const TerminalInfo info = surveyTerminal({.graphics = options->graphics});
    *text = strdup(info.text.c_str());
    // strdup reports lack of memory by returning null; throwing inside the lambda hands that to
    // guardCall like other exceptions. *terminal is written only after the copy has succeeded.
    if (!*text) throw std::bad_alloc();
    *terminal = info.terminal ? 1 : 0;
  });
}
