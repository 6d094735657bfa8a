// The terminal host under faults, against the real program in a pseudo-terminal read back
// through libvterm: signals that end or suspend the run, the run as a shell's job stopped,
// continued in the background and brought back in any order, input that ends, storms of
// resizes.
// And the screen's contents never reaching the terminal as anything but printable characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hosts/terminal.h"
#include "platform/cp857.h"
#include "platform/null_host.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "sixel_image.h"
#include "vterm_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// --- The byte stream as a terminal's parser splits it ---

// One piece of what a program sends to a terminal, split as ECMA-48 does it.
struct Piece {
  enum class Kind { Character, Control, Csi, Escape, String, Invalid } kind = Kind::Invalid;
  char32_t character = 0;  // Character; Control: the C0 byte or the C1 code point
  std::string text;        // Csi: parameters, intermediates and final; Escape: what follows
                           // ESC; String: introducer and body; Invalid: the bytes
  std::size_t offset = 0;  // where it starts in the stream
  friend bool operator==(const Piece& a, const Piece& b) {
    return a.kind == b.kind && a.character == b.character && a.text == b.text;
  }
};

std::string describe(const Piece& p) {
  static const char* kNames[] = {"character", "control", "CSI", "ESC", "string", "invalid"};
  std::string text =
      std::string(kNames[static_cast<int>(p.kind)]) + " at byte " + std::to_string(p.offset) + ": ";
  if (p.kind == Piece::Kind::Character || p.kind == Piece::Kind::Control) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(p.character));
    return text + hex;
  }
  return text + escapedBytes(p.text.substr(0, 60));
}

// ESC [ … final; ESC ] P _ ^ X … string terminator; ESC intermediates final.
std::size_t splitEscape(std::string_view s, std::size_t i, Piece& piece) {
  const std::size_t start = i++;
  if (i >= s.size()) {
    piece.text = "\x1b";
    return s.size();
  }
  const char introducer = s[i++];
  if (introducer == '[') {
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x3F) ++i;
    if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7E) {
      piece.kind = Piece::Kind::Csi;
      piece.text = std::string(s.substr(start + 2, i + 1 - start - 2));
      return i + 1;
    }
    piece.text = std::string(s.substr(start, i - start));  // cut short or broken
    return i;
  }
  if (std::string_view("]P_^X").find(introducer) != std::string_view::npos) {
    for (; i < s.size(); ++i) {
      const bool bell = introducer == ']' && s[i] == '\a';
      if (bell || (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\')) {
        piece.kind = Piece::Kind::String;
        piece.text = std::string(s.substr(start + 1, i - start - 1));
        return i + (bell ? 1 : 2);
      }
    }
    piece.text = std::string(s.substr(start));
    return s.size();
  }
  --i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i < s.size() && s[i] >= 0x30 && s[i] <= 0x7E) {
    piece.kind = Piece::Kind::Escape;
    piece.text = std::string(s.substr(start + 1, i + 1 - start - 1));
    return i + 1;
  }
  piece.text = std::string(s.substr(start, i + 1 - start));
  return i + 1;
}

std::vector<Piece> splitStream(std::string_view s) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < s.size();) {
    Piece piece;
    piece.offset = i;
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte == 0x1B) {
      i = splitEscape(s, i, piece);
    } else if (byte < 0x20 || byte == 0x7F) {
      piece.kind = Piece::Kind::Control;
      piece.character = byte;
      ++i;
    } else if (byte < 0x80) {
      piece.kind = Piece::Kind::Character;
      piece.character = byte;
      ++i;
    } else if (std::size_t end = i; const auto u = cp857_detail::nextUtf8(s, end)) {
      // C1 controls written as UTF-8 still act as controls in many terminals.
      piece.character = *u;
      const bool c1 = piece.character >= 0x80 && piece.character <= 0x9F;
      piece.kind = c1 ? Piece::Kind::Control : Piece::Kind::Character;
      i = end;
    } else {
      piece.text = std::string(1, s[i++]);
    }
    pieces.push_back(piece);
  }
  return pieces;
}

// A character that shows as a glyph of its own: no control, no invisible formatting, no
// change of direction, nothing that joins the cell before.
bool showsAsAGlyph(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kInvisible[] = {{0x00, 0x1F},     {0x7F, 0x9F},     {0xAD, 0xAD},
                                         {0x300, 0x36F},   {0x200B, 0x200F}, {0x2028, 0x202E},
                                         {0x2060, 0x206F}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
                                         {0xFFF9, 0xFFFB}, {0xD800, 0xDFFF}};
  for (const Range& r : kInvisible) {
    if (c >= r.first && c <= r.last) return false;
  }
  return c <= 0x10FFFF;
}

bool onlyNumbers(std::string_view parameters) {
  return parameters.find_first_not_of("0123456789;") == std::string_view::npos;
}

// What the cell writer sends: characters, cursor moves (CUP, CUF, CUB, CHA, VPA), blanks
// erased (ECH, and EL and ED to the end), a character repeated (REP), colours and blink (SGR),
// the cursor's visibility and shape.
bool writerPiece(const Piece& p) {
  if (p.kind == Piece::Kind::Character) return showsAsAGlyph(p.character);
  if (p.kind != Piece::Kind::Csi) return false;
  const std::string_view body = std::string_view(p.text).substr(0, p.text.size() - 1);
  switch (p.text.back()) {
    case 'H': return onlyNumbers(body) && std::count(body.begin(), body.end(), ';') <= 1;
    case 'C':
    case 'D':
    case 'G':
    case 'd':
    case 'X':
    case 'b': return body.find_first_not_of("0123456789") == std::string_view::npos;
    case 'K':
    case 'J': return body.empty();
    case 'm': return onlyNumbers(body);
    case 'h':
    case 'l': return body == "?25";
    case 'q': return body == "1 " || body == "3 ";
    default: return false;
  }
}

// The terminfo entry of the runs in a pseudo-terminal.
constexpr const char* kTerm = "xterm-256color";

// What the host sends around the writer's frames: its questions at start-up, the sequences
// that take the terminal over and give it back, and the bell.
bool hostPiece(const Piece& p) {
  static const std::vector<Piece> kOwn = [] {
    std::vector<Piece> own;
    const KeypadTransmit keypad = terminfoKeypadTransmit(kTerm);
    for (const std::string& s : {querySequence(true, true), enterSequence(true, keypad.on),
                                 restoreSequence(true, -1, keypad.off), std::string(kEraseScreen),
                                 std::string(kKittyDeleteImages), std::string("\a")}) {
      for (const Piece& piece : splitStream(s)) own.push_back(piece);
    }
    for (int style = 0; style <= 6; ++style) {  // the cursor's style given back
      for (const Piece& piece : splitStream(restoreSequence(true, style, keypad.off))) {
        own.push_back(piece);
      }
    }
    return own;
  }();
  return writerPiece(p) || std::find(kOwn.begin(), kOwn.end(), p) != kOwn.end();
}

// Empty when every piece of the stream passes; else the first that does not.
std::string firstForeignPiece(std::string_view stream,
                              const std::function<bool(const Piece&)>& ok) {
  for (const Piece& p : splitStream(stream)) {
    if (!ok(p)) return describe(p);
  }
  return {};
}

// --- The terminal's modes, followed through the stream ---

struct TerminalModes {
  bool alternateScreen = false, cursorShown = true, autowrap = true, bracketedPaste = false;
  int kittyFlagsPushed = 0;  // entries on the kitty keyboard protocol's stack
  int cursorShape = 0;       // DECSCUSR; 0 is the terminal's own
  // Keypad-transmit mode: the cursor keys' application mode (DECCKM) and the keypad's (DECKPAM).
  bool cursorKeysApplication = false, keypadApplication = false;
  friend bool operator==(const TerminalModes&, const TerminalModes&) = default;
};

std::string describe(const TerminalModes& m) {
  std::ostringstream text;
  text << "alternate screen " << m.alternateScreen << ", cursor shown " << m.cursorShown
       << ", autowrap " << m.autowrap << ", bracketed paste " << m.bracketedPaste
       << ", kitty flags pushed " << m.kittyFlagsPushed << ", cursor shape " << m.cursorShape
       << ", cursor keys application " << m.cursorKeysApplication << ", keypad application "
       << m.keypadApplication;
  return text.str();
}

int numberOr(std::string_view digits, int fallback) {
  return digits.empty() ? fallback : std::stoi(std::string(digits));
}

TerminalModes modesAfter(std::string_view stream) {
  TerminalModes m;
  for (const Piece& p : splitStream(stream)) {
    if (p.kind == Piece::Kind::Escape && (p.text == "=" || p.text == ">")) {
      m.keypadApplication = p.text == "=";
    }
    if (p.kind != Piece::Kind::Csi) continue;
    const char final = p.text.back();
    const std::string_view body = std::string_view(p.text).substr(0, p.text.size() - 1);
    if ((final == 'h' || final == 'l') && body.starts_with('?')) {
      const bool set = final == 'h';
      for (std::size_t at = 1; at < body.size();) {
        const std::size_t end = std::min(body.find(';', at), body.size());
        const int mode = numberOr(body.substr(at, end - at), 0);
        if (mode == 1049 || mode == 1047 || mode == 47) m.alternateScreen = set;
        if (mode == 25) m.cursorShown = set;
        if (mode == 7) m.autowrap = set;
        if (mode == 2004) m.bracketedPaste = set;
        if (mode == 1) m.cursorKeysApplication = set;
        at = end + 1;
      }
    } else if (final == 'u' && body.starts_with('>')) {
      ++m.kittyFlagsPushed;
    } else if (final == 'u' && body.starts_with('<')) {
      m.kittyFlagsPushed = std::max(0, m.kittyFlagsPushed - numberOr(body.substr(1), 1));
    } else if (final == 'q' && body.ends_with(' ')) {
      m.cursorShape = numberOr(body.substr(0, body.size() - 1), 0);
    }
  }
  return m;
}

// --- What the terminal shows ---

std::string rowText(const Vterm& vt, int row) {
  std::string text;
  for (int col = 0; col < vt.cols(); ++col) appendUtf8(text, vt.character(row, col));
  return text;
}

bool screenShows(const Vterm& vt, std::string_view text) {
  for (int row = 0; row < vt.rows(); ++row) {
    if (rowText(vt, row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::uint32_t colourKey(const VTermColor& c) {
  const std::uint32_t value = VTERM_COLOR_IS_INDEXED(&c)
                                  ? c.indexed.idx
                                  : std::uint32_t(c.rgb.red) << 16 | c.rgb.green << 8 | c.rgb.blue;
  return std::uint32_t(c.type) << 24 | value;
}

struct ShownCell {
  std::vector<std::uint32_t> chars;
  int width = 1;
  std::uint32_t foreground = 0, background = 0;
  bool bold = false, blink = false, reverse = false;
  friend bool operator==(const ShownCell&, const ShownCell&) = default;
};

// Everything the terminal shows: cells with their colours, the cursor.
struct ShownScreen {
  int rows = 0, cols = 0;
  std::vector<ShownCell> cells;
  int cursorRow = 0, cursorCol = 0;
  bool cursorVisible = false;
};

ShownScreen shownScreen(const Vterm& vt) {
  ShownScreen shown{vt.rows(), vt.cols(), {}, vt.cursor().row, vt.cursor().col, vt.cursorVisible};
  for (int row = 0; row < shown.rows; ++row) {
    for (int col = 0; col < shown.cols; ++col) {
      const VTermScreenCell c = vt.cell(row, col);
      ShownCell cell;
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) {
        cell.chars.push_back(c.chars[k]);
      }
      if (cell.chars.empty()) cell.chars.push_back(' ');
      cell.width = c.width;
      cell.foreground = colourKey(c.fg);
      cell.background = colourKey(c.bg);
      cell.bold = c.attrs.bold;
      cell.blink = c.attrs.blink;
      cell.reverse = c.attrs.reverse;
      shown.cells.push_back(cell);
    }
  }
  return shown;
}

std::string rowOf(const ShownScreen& s, int row) {
  std::string text;
  for (int col = 0; col < s.cols; ++col) appendUtf8(text, s.cells[row * s.cols + col].chars[0]);
  return text;
}

// Empty when both show the same; else how many cells differ and the first of them.
std::string screenDifference(const ShownScreen& want, const ShownScreen& got) {
  if (want.rows != got.rows || want.cols != got.cols) {
    return "size " + std::to_string(got.cols) + "×" + std::to_string(got.rows) + " instead of " +
           std::to_string(want.cols) + "×" + std::to_string(want.rows);
  }
  int wrong = 0, firstRow = 0, firstCol = 0;
  for (int i = 0; i < static_cast<int>(want.cells.size()); ++i) {
    if (want.cells[i] != got.cells[i] && wrong++ == 0) {
      firstRow = i / want.cols;
      firstCol = i % want.cols;
    }
  }
  std::string text;
  if (wrong > 0) {
    text = std::to_string(wrong) + " cells differ, first at " + std::to_string(firstRow) + "," +
           std::to_string(firstCol) + "\n  want: " + rowOf(want, firstRow) +
           "\n  got:  " + rowOf(got, firstRow);
  }
  if (want.cursorRow != got.cursorRow || want.cursorCol != got.cursorCol ||
      want.cursorVisible != got.cursorVisible) {
    text += " cursor at " + std::to_string(got.cursorRow) + "," + std::to_string(got.cursorCol) +
            (got.cursorVisible ? " shown" : " hidden") + " instead of " +
            std::to_string(want.cursorRow) + "," + std::to_string(want.cursorCol) +
            (want.cursorVisible ? " shown" : " hidden");
  }
  return text;
}

// --- The real program in a pseudo-terminal ---

struct RunSetup {
  int rows = 26, cols = 80;
  // The pty is the program's controlling terminal, so that its hang-up sends SIGHUP. Without
  // it the program runs in a process group of its own in the test's session, where the
  // default action of SIGTSTP (stop) is not discarded as in an orphaned group.
  bool controllingTerminal = false;
  // The program is a job of a small shell, the session's leader on the pty, which hands the
  // terminal to the job and takes it back as a shell's fg, bg and a stopped job do.
  bool jobControl = false;
  bool kittyKeyboard = false;  // the terminal answers the kitty keyboard query
  bool separateInput = false;  // stdin is a pty of its own: input can end while output is read
  std::vector<std::string> arguments;    // after --terminal and the date
  std::vector<std::string> environment;  // NAME=value, besides TERM and LANG
  std::string cursorStyle;               // what the shell set before (DECSCUSR), if anything
  // How the terminal takes what only some terminals know: the body of an application program
  // command shown as text (rxvt-unicode), "CSI ? u" taken as "restore the cursor" (st).
  bool showsCommandBodies = false, restoresCursorForKittyQuery = false;
  std::string term = kTerm;        // TERM
  bool answersCursorStyle = true;  // DECRQSS for DECSCUSR, which VTE does not answer
};

constexpr const char* kPrompt = "zc$ ";

struct ExitInfo {
  int status = 0;  // as waitpid gives it
  rusage usage{};
  Clock::time_point when;
};

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFSTOPPED(status)) return "stopped by signal " + std::to_string(WSTOPSIG(status));
  if (WIFCONTINUED(status)) return "continued";
  return "status " + std::to_string(status);
}

double cpuSeconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// libvterm 0.1.4 shows the body of an application program command as text, where xterm, VTE
// and kitty take it out of the stream; the terminal played here does as they do.
class ApcFilter {
 public:
  std::string pass(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
      if (heldEscape_) {
        heldEscape_ = false;
        if (inApc_) {
          inApc_ = c != '\\';
          continue;
        }
        if (c == '_') {
          inApc_ = true;
          continue;
        }
        out += '\x1b';
      }
      if (c == '\x1b') {
        heldEscape_ = true;
      } else if (!inApc_) {
        out += c;
      }
    }
    return out;
  }

 private:
  bool inApc_ = false, heldEscape_ = false;
};

// zamancark --terminal on a pseudo-terminal whose other side this plays: libvterm shows what
// the program writes and answers its questions, as a terminal would.
class PtyRun {
 public:
  explicit PtyRun(const RunSetup& setup) : setup_(setup), vt_(setup.rows, setup.cols) {
    vt_.feed(kPrompt);  // the shell's line the program must leave as it was
    if (!setup.cursorStyle.empty()) vt_.feed(setup.cursorStyle);
    cursorFound_ = {vt_.cursorShape, vt_.cursorBlink};
    const winsize size{
        static_cast<unsigned short>(setup.rows), static_cast<unsigned short>(setup.cols),
        static_cast<unsigned short>(setup.cols * 9), static_cast<unsigned short>(setup.rows * 16)};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("pty");
    if (setup.separateInput && openpty(&inMaster_, &inSlave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("pty");
    }
    tcgetattr(inputSlave(), &termiosBefore_);
    if (setup.jobControl &&
        (pipe2(toShell_, O_CLOEXEC) != 0 || pipe2(fromShell_, O_CLOEXEC) != 0)) {
      throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) runChild();
    if (setup.jobControl) {
      shell_ = pid_;
      close(std::exchange(toShell_[0], -1));
      close(std::exchange(fromShell_[1], -1));
      const std::optional<ShellReply> started = shellReply();
      pid_ = started ? started->got : -1;
    }
  }

  ~PtyRun() {
    if (pid_ > 0 && !exit_) {
      kill(pid_, SIGKILL);
      if (shell_ < 0) waitpid(pid_, nullptr, 0);
    }
    if (shell_ > 0) {  // told to end by the end of its commands, it reaps the program first
      close(std::exchange(toShell_[1], -1));
      waitpid(shell_, nullptr, 0);
    }
    for (int fd : {master_, slave_, inMaster_, inSlave_, toShell_[0], toShell_[1], fromShell_[0],
                   fromShell_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  pid_t pid() const { return pid_; }
  struct CursorStyle {
    int shape = 0;
    bool blink = false;
  };
  CursorStyle cursorFound() const { return cursorFound_; }
  Vterm& terminal() { return vt_; }
  const std::string& output() const { return output_; }
  const termios& termiosBefore() const { return termiosBefore_; }
  termios termiosNow() const {
    termios now{};
    tcgetattr(inputSlave(), &now);
    return now;
  }

  // Reads what the program writes for up to ms; the number of bytes that came.
  std::size_t pump(int ms) {
    std::size_t got = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (master_ < 0 || stalled_) {
        if (left > 0) usleep(left * 1000);
        return got;
      }
      pollfd out{master_, POLLIN, 0};
      if (poll(&out, 1, std::max(left, 0)) <= 0) return got;
      char bytes[65536];
      const ssize_t n = read(master_, bytes, sizeof bytes);
      if (n <= 0) return got;
      got += static_cast<std::size_t>(n);
      take({bytes, static_cast<std::size_t>(n)});
    }
  }

  // Pumps until the date field is up and nothing has come for a while; false after the time.
  bool settle(int timeoutMs = 30000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      if (pump(kQuietMs) == 0 && vt_.altScreen && vt_.cursorVisible &&
          screenShows(vt_, "gg/aa/yyyy")) {
        return true;
      }
    }
    return false;
  }

  // Pumps until the program has taken the terminal over and is drawing its first frames.
  bool drawing(int timeoutMs = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find("\x1b[?1049h") == std::string::npos && Clock::now() < deadline) pump(1);
    pump(20);
    return vt_.altScreen;
  }

  void type(std::string_view bytes) const { writeAll(inputMaster(), bytes); }

  // What a terminal does when its window changes: new size, the picture cut to it, SIGWINCH.
  void resize(int rows, int cols) {
    const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols),
                       static_cast<unsigned short>(cols * 9),
                       static_cast<unsigned short>(rows * 16)};
    ioctl(master_, TIOCSWINSZ, &size);
    vt_.resize(rows, cols);
    // A controlling terminal signals its foreground group itself.
    if (!setup_.controllingTerminal && !setup_.jobControl) kill(pid_, SIGWINCH);
  }

  // The terminal stops reading (a stalled link): its buffer is filled to the brim and nothing
  // more is read from it. False when the buffer could not be filled.
  bool stall() {
    const int fd = open(ptsname(master_), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const std::string filler(4096, 'x');
    std::size_t written = 0;
    // The pty moves what it holds on to the reading side's buffer a moment later, making
    // room again, and keeps a few bytes' room in its last block after refusing a large write:
    // full is when five one-byte writes in a row, 50 ms apart, found no room.
    bool large = true;
    for (int refused = 0; refused < 5;) {
      const ssize_t n = write(fd, filler.data(), large ? filler.size() : 1);
      large = large && n > 0;
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        refused = 0;
      } else if (errno == EAGAIN) {
        ++refused;
        usleep(50000);
      } else {
        break;
      }
    }
    const bool full = errno == EAGAIN && written > 0;
    close(fd);
    stalled_ = true;
    return full;
  }

  // The terminal goes away (its window closed, the line dropped): the input side is closed.
  void closeInput() {
    int& master = setup_.separateInput ? inMaster_ : master_;
    int& slave = setup_.separateInput ? inSlave_ : slave_;
    close(master);
    close(slave);
    master = slave = -1;
  }

  std::optional<ExitInfo> waitForExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      if (std::optional<ExitInfo> info = report(0)) {
        exit_ = info;
        pump(0);  // everything it wrote is in the pty by now
        return info;
      }
      pump(2);
    } while (Clock::now() < deadline);
    return std::nullopt;
  }

  bool waitForStop(int timeoutMs) {
    const std::optional<ExitInfo> change = waitForChange(WUNTRACED, timeoutMs);
    return change && WIFSTOPPED(change->status);
  }

  // The next change that waitpid reports with options (WUNTRACED, WCONTINUED), an end too.
  std::optional<ExitInfo> waitForChange(int options, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      if (std::optional<ExitInfo> info = report(options)) {
        pump(0);
        return info;
      }
      pump(2);
    } while (Clock::now() < deadline);
    return std::nullopt;
  }

  // Still there, neither ended nor crashed (the status stays for waitForExit).
  bool running() {
    if (exit_) return false;
    if (shell_ > 0) {
      const std::optional<ShellReply> reply = askShell('i', 0);
      return reply && reply->got == 0;
    }
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // A job-control run: the terminal handed to the program's process group or taken by the
  // shell (tcsetpgrp), as `fg` and a stopped job do; true when it was.
  bool handTerminalToProgram() {
    const std::optional<ShellReply> reply = askShell('f', 0);
    return reply && reply->got == 0;
  }
  bool shellTakesTerminal() {
    const std::optional<ShellReply> reply = askShell('b', 0);
    return reply && reply->got == 0;
  }

  // User and system time the program has used so far, from /proc (10 ms steps).
  double cpuSecondsSoFar() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int k = 0; k < 13 && fields >> field; ++k) {
      if (k == 11 || k == 12) ticks += std::stol(field);  // utime, stime
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  static constexpr int kQuietMs = 300;

 private:
  // What the shell of a job-control run is asked, and what it answers.
  struct ShellCommand {
    char what = 0;  // 'w' waitpid, 'i' whether the program has ended, 'f', 'b' tcsetpgrp
    int options = 0;
  };
  struct ShellReply {
    pid_t got = -1;  // waitpid's result; 0 or -1 for tcsetpgrp
    int status = 0;
    rusage usage{};
  };

  // A change of the program that waitpid reports at once (WNOHANG) with options, if any.
  std::optional<ExitInfo> report(int options) {
    ExitInfo info;
    if (shell_ > 0) {
      const std::optional<ShellReply> reply = askShell('w', options);
      if (!reply || reply->got != pid_) return std::nullopt;
      info.status = reply->status;
      info.usage = reply->usage;
    } else if (wait4(pid_, &info.status, WNOHANG | options, &info.usage) != pid_) {
      return std::nullopt;
    }
    info.when = Clock::now();
    return info;
  }

  std::optional<ShellReply> askShell(char what, int options) {
    const ShellCommand command{what, options};
    if (write(toShell_[1], &command, sizeof command) != sizeof command) return std::nullopt;
    return shellReply();
  }

  std::optional<ShellReply> shellReply() {
    pollfd in{fromShell_[0], POLLIN, 0};
    ShellReply reply;
    if (poll(&in, 1, 10000) != 1 || read(fromShell_[0], &reply, sizeof reply) != sizeof reply) {
      return std::nullopt;
    }
    return reply;
  }

  // The shell of a job-control run: it starts the program as a job of its own in the
  // foreground (returning in the program's process), then does what it is asked, until the
  // test closes its commands. It ignores the terminal's job-control signals, as shells do, to
  // hand the terminal around from the background.
  void runShell() {
    constexpr int kShellIgnores[] = {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT};
    for (int s : kShellIgnores) signal(s, SIG_IGN);
    const pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      tcsetpgrp(slave_, getpid());  // in the foreground before the program starts
      for (int s : kShellIgnores) signal(s, SIG_DFL);
      return;
    }
    setpgid(program, program);
    tcsetpgrp(slave_, program);
    for (int fd : {master_, inMaster_, toShell_[1], fromShell_[0]}) {
      if (fd >= 0) close(fd);
    }
    ShellReply reply{program, 0, {}};
    bool reaped = false;
    for (ShellCommand command;;) {
      if (write(fromShell_[1], &reply, sizeof reply) != sizeof reply ||
          read(toShell_[0], &command, sizeof command) != sizeof command) {
        break;
      }
      reply = {};
      if (command.what == 'w') {
        reply.got = wait4(program, &reply.status, WNOHANG | command.options, &reply.usage);
        reaped = reaped ||
                 (reply.got == program && (WIFEXITED(reply.status) || WIFSIGNALED(reply.status)));
      } else if (command.what == 'i') {
        siginfo_t info{};
        reply.got =
            waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0
                ? info.si_pid
                : -1;
      } else {
        reply.got = tcsetpgrp(slave_, command.what == 'f' ? program : getpgrp());
      }
    }
    if (!reaped) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
    }
    _exit(0);
  }

  int inputMaster() const { return setup_.separateInput ? inMaster_ : master_; }
  int inputSlave() const { return setup_.separateInput ? inSlave_ : slave_; }

  static void writeAll(int fd, std::string_view bytes) {
    while (fd >= 0 && !bytes.empty()) {
      const ssize_t n = write(fd, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void take(std::string_view bytes) {
    output_ += bytes;
    std::string shown = setup_.showsCommandBodies ? std::string(bytes) : apcFilter_.pass(bytes);
    for (std::size_t at;
         setup_.restoresCursorForKittyQuery && (at = shown.find("\x1b[?u")) != std::string::npos;) {
      shown.replace(at, 4,
                    "\x1b"
                    "8");  // DECRC
    }
    vt_.feed(shown);
    // The kitty keyboard query is the first thing asked; its answer comes before DA1's.
    if (setup_.kittyKeyboard && !answeredKitty_ && output_.find("\x1b[?u") != std::string::npos) {
      answeredKitty_ = true;
      writeAll(inputMaster(), "\x1b[?0u");
    }
    if (!setup_.answersCursorStyle) {
      for (std::size_t at; (at = vt_.answers.find("$r")) != std::string::npos;) {
        const std::size_t begin = vt_.answers.rfind('\x1b', at);
        const std::size_t end = vt_.answers.find("\x1b\\", at);
        if (begin == std::string::npos || end == std::string::npos ||
            vt_.answers.compare(end - 2, 2, " q") != 0) {
          break;
        }
        vt_.answers.erase(begin, end + 2 - begin);
      }
    }
    writeAll(inputMaster(), vt_.answers);
    vt_.answers.clear();
  }

  [[noreturn]] void runChild() {
    if (setup_.controllingTerminal || setup_.jobControl) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
    } else {
      setpgid(0, 0);
    }
    if (setup_.jobControl) runShell();
    // A program that ends by a fault (as it must on SIGTRAP) leaves no core behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(inputSlave(), STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    dup2(slave_, STDERR_FILENO);
    for (int fd : {master_, slave_, inMaster_, inSlave_}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    // COLORTERM: the colours do not hang on whether the answers to the start-up questions
    // came in time, which a loaded machine may delay; runs compared with each other agree.
    std::vector<std::string> environment = {"TERM=" + setup_.term, "LANG=C.UTF-8",
                                            "COLORTERM=truecolor"};
    environment.insert(environment.end(), setup_.environment.begin(), setup_.environment.end());
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> args = {ZAMANCARK_BINARY, "--terminal", "--date", "2024-03-15"};
    args.insert(args.end(), setup_.arguments.begin(), setup_.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }

  RunSetup setup_;
  Vterm vt_;
  int master_ = -1, slave_ = -1, inMaster_ = -1, inSlave_ = -1;
  int toShell_[2] = {-1, -1}, fromShell_[2] = {-1, -1};
  pid_t shell_ = -1;  // the shell of a job-control run, whose child the program is
  termios termiosBefore_{};
  pid_t pid_ = -1;
  std::optional<ExitInfo> exit_;
  std::string output_;
  bool answeredKitty_ = false;
  bool stalled_ = false;
  CursorStyle cursorFound_;
  ApcFilter apcFilter_;
};

std::string termiosDifference(const termios& want, const termios& got) {
  std::string text;
  if (want.c_iflag != got.c_iflag) text += " c_iflag";
  if (want.c_oflag != got.c_oflag) text += " c_oflag";
  if (want.c_cflag != got.c_cflag) text += " c_cflag";
  if (want.c_lflag != got.c_lflag) text += " c_lflag";
  if (std::memcmp(want.c_cc, got.c_cc, sizeof want.c_cc) != 0) text += " c_cc";
  if (cfgetispeed(&want) != cfgetispeed(&got) || cfgetospeed(&want) != cfgetospeed(&got)) {
    text += " speed";
  }
  return text;
}

// What of the terminal is left to compare with how the program found it.
struct Found {
  bool termios = true;  // the input's pty is still there
  bool prompt = true;   // the main screen kept its line (a resize to one cell loses it)
};

// The terminal is as the program found it: its modes, its pen, the shell's line with the
// cursor after it on the main screen, and the line discipline.
void expectTerminalAsFound(PtyRun& run, Found found = {}) {
  TerminalModes modes = modesAfter(run.output());
  modes.cursorShape = 0;  // the style is checked on the terminal itself
  EXPECT_EQ(describe(modes), describe(TerminalModes{}));
  Vterm& vt = run.terminal();
  EXPECT_EQ(vt.cursorShape, run.cursorFound().shape);
  EXPECT_EQ(vt.cursorBlink, run.cursorFound().blink);
  EXPECT_FALSE(vt.altScreen);
  EXPECT_TRUE(vt.cursorVisible);
  if (found.prompt) {
    EXPECT_EQ(rowText(vt, 0).substr(0, 4), kPrompt);
    EXPECT_EQ(vt.cursor().row, 0);
    EXPECT_EQ(vt.cursor().col, 4);
  }
  VTermValue value{};
  for (VTermAttr attribute : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
    vterm_state_get_penattr(vt.state(), attribute, &value);
    EXPECT_FALSE(value.boolean) << "pen attribute " << attribute;
  }
  vterm_state_get_penattr(vt.state(), VTERM_ATTR_FOREGROUND, &value);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&value.color));
  vterm_state_get_penattr(vt.state(), VTERM_ATTR_BACKGROUND, &value);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&value.color));
  if (found.termios) {
    EXPECT_EQ(termiosDifference(run.termiosBefore(), run.termiosNow()), "");
  }
  EXPECT_EQ(firstForeignPiece(run.output(), hostPiece), "");
}

// --- Signals that end the run ---

// Every signal whose default action ends the process.
TEST(TerminalFaults, EndSignalsGiveTheTerminalBackAndExitWith128PlusTheSignal) {
  struct Case {
    const char* name;
    int signal;          // sent with kill(), or
    const char* typed;   // Ctrl-C typed: a byte, as the terminal's line would not act on it
    bool whileDrawing;   // as soon as the first frame is on its way, else at the date field
    bool kittyKeyboard;  // the terminal offers the kitty keyboard protocol
    int status;
    // A signal of the program's own faults ends it as the fault would: killed by the signal,
    // which a shell shows as 128 + the signal all the same.
    bool fault = false;
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, nullptr, false, false, 130},
      {"SIGTERM", SIGTERM, nullptr, false, false, 143},
      {"SIGHUP", SIGHUP, nullptr, false, false, 129},
      {"SIGQUIT", SIGQUIT, nullptr, false, false, 131},
      {"SIGTERM, kitty keyboard", SIGTERM, nullptr, false, true, 143},
      {"Ctrl-C typed", 0, "\x03", false, false, 130},
      {"Ctrl-C typed, kitty keyboard", 0, "\x1b[99;5u", false, true, 130},
      {"SIGTERM while drawing", SIGTERM, nullptr, true, false, 143},
      {"SIGINT while drawing, kitty keyboard", SIGINT, nullptr, true, true, 130},
      {"SIGUSR1", SIGUSR1, nullptr, false, false, 138},
      {"SIGUSR2", SIGUSR2, nullptr, false, false, 140},
      {"SIGALRM", SIGALRM, nullptr, false, false, 142},
      {"SIGPIPE", SIGPIPE, nullptr, false, false, 141},
      {"SIGXCPU (ulimit -t)", SIGXCPU, nullptr, false, false, 152},
      {"SIGXFSZ", SIGXFSZ, nullptr, false, false, 153},
      {"SIGVTALRM", SIGVTALRM, nullptr, false, false, 154},
      {"SIGPROF", SIGPROF, nullptr, false, false, 155},
      {"SIGPOLL", SIGPOLL, nullptr, false, false, 157},
      {"SIGPWR", SIGPWR, nullptr, false, false, 158},
      {"SIGSTKFLT", SIGSTKFLT, nullptr, false, false, 144},
      {"SIGRTMIN", SIGRTMIN, nullptr, false, false, 128 + SIGRTMIN},
      {"SIGRTMIN + 5", SIGRTMIN + 5, nullptr, false, false, 128 + SIGRTMIN + 5},
      {"SIGRTMAX", SIGRTMAX, nullptr, false, false, 128 + SIGRTMAX},
      {"SIGUSR1 while drawing, kitty keyboard", SIGUSR1, nullptr, true, true, 138},
      {"SIGTRAP", SIGTRAP, nullptr, false, false, 133, true},
      {"SIGSYS", SIGSYS, nullptr, false, false, 159, true},
      {"SIGTRAP while drawing", SIGTRAP, nullptr, true, false, 133, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup;
    setup.kittyKeyboard = c.kittyKeyboard;
    PtyRun run(setup);
    if (c.whileDrawing) {
      ASSERT_TRUE(run.drawing());  // the signal may cut a sequence short
    } else {
      ASSERT_TRUE(run.settle()) << rowText(run.terminal(), 11);
    }
    if (c.typed) {
      run.type(c.typed);
    } else {
      kill(run.pid(), c.signal);
    }
    const std::optional<ExitInfo> exit = run.waitForExit(5000);
    ASSERT_TRUE(exit) << "still running";
    EXPECT_EQ(describeStatus(exit->status),
              c.fault ? "killed by signal " + std::to_string(c.status - 128)
                      : "exit " + std::to_string(c.status));
    expectTerminalAsFound(run);
  }
}

TEST(TerminalFaults, EndSignalsEndTheRunWhenTheTerminalHasStoppedReading) {
  struct Case {
    const char* name;
    int signal;
    const char* typed;  // typed after the stall: the program is blocked writing its echo
    int status;
  };
  const Case cases[] = {{"SIGTERM at the date field", SIGTERM, nullptr, 143},
                        {"SIGINT at the date field", SIGINT, nullptr, 130},
                        {"SIGTERM while writing a frame", SIGTERM, "0", 143},
                        {"SIGHUP while writing a frame", SIGHUP, "0", 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run({});
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.stall());
    if (c.typed) {
      run.type(c.typed);
      run.pump(200);
    }
    const auto sent = Clock::now();
    kill(run.pid(), c.signal);
    const std::optional<ExitInfo> exit = run.waitForExit(5000);
    ASSERT_TRUE(exit) << "still running";
    EXPECT_EQ(describeStatus(exit->status), "exit " + std::to_string(c.status));
    EXPECT_LT(exit->when - sent, std::chrono::seconds(2));
    EXPECT_EQ(termiosDifference(run.termiosBefore(), run.termiosNow()), "");
  }
}

TEST(TerminalColours, NoColorShowsTheTextScreensWithoutColours) {
  struct Case {
    std::vector<std::string> environment;
    bool colours;
  };
  const Case cases[] = {{{}, true}, {{"NO_COLOR=1"}, false}, {{"NO_COLOR="}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.empty() ? "no NO_COLOR" : c.environment[0]);
    RunSetup setup;
    setup.environment = c.environment;
    PtyRun run(setup);
    ASSERT_TRUE(run.settle());
    int coloured = 0, reversed = 0;
    const ShownScreen shown = shownScreen(run.terminal());
    Vterm fresh(1, 1);  // a cell in the terminal's own colours
    const std::uint32_t plainForeground = colourKey(fresh.cell(0, 0).fg),
                        plainBackground = colourKey(fresh.cell(0, 0).bg);
    for (const ShownCell& cell : shown.cells) {
      coloured += cell.foreground != plainForeground || cell.background != plainBackground;
      reversed += cell.reverse;
    }
    if (c.colours) {
      EXPECT_GT(coloured, 1000);
    } else {
      EXPECT_EQ(coloured, 0);
      EXPECT_GT(reversed, 0);  // the field and the windows on light colours
    }
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.waitForExit(5000));
  }
}

// Terminals that take a start-up question for something else do it on the alternate screen:
// the shell's screen holds its line alone afterwards, the cursor after it.
TEST(TerminalFaults, StartUpQuestionsOnTheAlternateScreenLeaveTheShellsScreenAsItWas) {
  struct Case {
    const char* name;
    bool showsCommandBodies, restoresCursorForKittyQuery;
  };
  const Case cases[] = {{"a terminal that answers or ignores every question", false, false},
                        {"one that prints the graphics question's body", true, false},
                        {"one that restores the cursor for the keyboard question", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup;
    setup.showsCommandBodies = c.showsCommandBodies;
    setup.restoresCursorForKittyQuery = c.restoresCursorForKittyQuery;
    PtyRun run(setup);
    ASSERT_TRUE(run.settle());
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.waitForExit(5000));
    const std::string& out = run.output();
    const std::size_t alternate = out.find("\x1b[?1049h");
    ASSERT_NE(alternate, std::string::npos);
    const std::size_t keypad = out.find(terminfoKeypadTransmit(kTerm).on);
    EXPECT_NE(keypad, std::string::npos) << "keypad-transmit mode never set";
    EXPECT_GT(keypad, alternate);
    for (const char* question : {"\x1b[?u", "\x1b_G", "\x1bP$q", "\x1b[c"}) {
      EXPECT_GT(out.find(question), alternate) << escapedBytes(question) << " asked before";
    }
    const Vterm& vt = run.terminal();
    for (int row = 0; row < vt.rows(); ++row) {
      const std::string want =
          (row == 0 ? std::string(kPrompt) : "") + std::string(vt.cols() - (row == 0 ? 4 : 0), ' ');
      EXPECT_EQ(rowText(vt, row), want) << "row " << row;
    }
    expectTerminalAsFound(run);
  }
}

// A terminal that cannot be used says so in one line, and where there is a display, how to run
// in a window instead.
TEST(TerminalFaults, UnusableTerminalIsRefusedWithTheWindowSuggestedWhereThereIsADisplay) {
  struct Case {
    std::string term;
    std::vector<std::string> environment;
    bool suggestsWindow;
  };
  const Case cases[] = {{"dumb", {}, false},
                        {"dumb", {"DISPLAY=:97"}, true},
                        {"", {"WAYLAND_DISPLAY=wayland-7"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("TERM=" + c.term + (c.environment.empty() ? "" : " " + c.environment[0]));
    RunSetup setup;
    setup.term = c.term;
    setup.environment = c.environment;
    PtyRun run(setup);
    const std::optional<ExitInfo> exit = run.waitForExit(10000);
    ASSERT_TRUE(exit);
    EXPECT_EQ(describeStatus(exit->status), "exit 1");
    EXPECT_NE(run.output().find("TERM"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("--window") != std::string::npos, c.suggestsWindow) << run.output();
  }
}

// Insert and overwrite look apart wherever the terminal can change its cursor: it said its style,
// or its entry says it takes DECSCUSR (given back then as the entry's reset says); elsewhere
// the cursor is left as it is.
TEST(TerminalFaults, InsertAndOverwriteLookApartWhereTheCursorCanChange) {
  struct Case {
    const char* term;
    bool answersCursorStyle;
    bool shapes;
    const char* givenBack;  // the last DECSCUSR of the run, "" none
  };
  const Case cases[] = {
      {"xterm-256color", true, true, "\x1b[1 q"},   // as libvterm reported it
      {"xterm-256color", false, true, "\x1b[2 q"},  // the entry's Se
      {"xterm-kitty", true, true, "\x1b[1 q"},
      {"xterm-kitty", false, false, ""},  // no Ss in the entry, no answer: left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.answersCursorStyle ? "" : ", no answer for the style"));
    RunSetup setup;
    setup.term = c.term;
    setup.answersCursorStyle = c.answersCursorStyle;
    PtyRun run(setup);
    ASSERT_TRUE(run.settle());
    const int overwrite = run.terminal().cursorShape;
    run.type("\x1b[2~");  // Ins
    run.pump(PtyRun::kQuietMs);
    const int insert = run.terminal().cursorShape;
    if (c.shapes) {
      EXPECT_EQ(overwrite, VTERM_PROP_CURSORSHAPE_UNDERLINE);
      EXPECT_EQ(insert, VTERM_PROP_CURSORSHAPE_BLOCK);
    }
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.waitForExit(5000));
    std::string last;
    for (const Piece& p : splitStream(run.output())) {
      if (p.kind == Piece::Kind::Csi && p.text.ends_with(" q")) last = "\x1b[" + p.text;
    }
    EXPECT_EQ(escapedBytes(last), escapedBytes(c.givenBack));
    expectTerminalAsFound(run);
  }
}

// A locale of 8-bit characters (Latin-5, Latin-9) is refused in one line before the terminal
// is touched; UTF-8 and the C locale run.
TEST(TerminalFaults, LocaleThatIsNotUtf8IsRefusedInOneLine) {
  namespace fs = std::filesystem;
  const fs::path locales = fs::temp_directory_path() / ("zc-locales-" + std::to_string(getpid()));
  fs::create_directories(locales);
  struct Case {
    const char *source, *charmap, *name;  // localedef's input, "" for a locale at hand
    bool refused;
  };
  const Case cases[] = {{"tr_TR", "ISO-8859-9", "tr_TR.ISO-8859-9", true},
                        {"de_DE", "ISO-8859-15", "de_DE.ISO-8859-15", true},
                        {"", "", "C.UTF-8", false},
                        {"", "", "C", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.source && std::system(("localedef -i " + std::string(c.source) + " -f " + c.charmap +
                                  " " + (locales / c.name).string() + " >/dev/null 2>&1")
                                     .c_str()) != 0) {
      std::printf("skipped %s: localedef could not make it here\n", c.name);
      continue;
    }
    RunSetup setup;
    // LOCPATH makes glibc's newlocale keep a list of its own; the sanitizers' leak check is
    // told so, not the program's allocations.
    setup.environment = {"LOCPATH=" + locales.string(), std::string("LC_ALL=") + c.name,
                         "LSAN_OPTIONS=suppressions=" ZAMANCARK_SOURCE_DIR
                         "/tests/lsan-glibc.supp:print_suppressions=0"};
    PtyRun run(setup);
    if (!c.refused) {
      EXPECT_TRUE(run.settle());
      kill(run.pid(), SIGTERM);
      ASSERT_TRUE(run.waitForExit(5000));
      continue;
    }
    const std::optional<ExitInfo> exit = run.waitForExit(10000);
    ASSERT_TRUE(exit);
    EXPECT_EQ(describeStatus(exit->status), "exit 1");
    const std::string& out = run.output();
    EXPECT_NE(out.find(c.charmap), std::string::npos) << out;
    EXPECT_NE(out.find("UTF-8"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("\x1b"), std::string::npos) << "the terminal was written to: " << out;
  }
  fs::remove_all(locales);
}

TEST(TerminalFaults, CursorStyleOfTheShellIsGivenBack) {
  for (const char* style : {"\x1b[2 q", "\x1b[4 q", "\x1b[5 q"}) {
    SCOPED_TRACE(escapedBytes(style));
    RunSetup setup;
    setup.cursorStyle = style;
    PtyRun run(setup);
    ASSERT_TRUE(run.settle());
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.waitForExit(5000));
    expectTerminalAsFound(run);
  }
}

// --- Suspend and resume ---

// What a run shows once the date field waits, and the modes it has set by then.
struct Settled {
  ShownScreen picture;
  TerminalModes modes;
};

Settled settledState(PtyRun& run) {
  return {shownScreen(run.terminal()), modesAfter(run.output())};
}

std::optional<Settled> undisturbedRun() {
  PtyRun run({});
  if (!run.settle()) return std::nullopt;
  return settledState(run);
}

TEST(TerminalFaults, SuspendGivesTheTerminalBackAndResumeRedrawsTheWholePicture) {
  const std::optional<Settled> undisturbed = undisturbedRun();
  ASSERT_TRUE(undisturbed);
  struct Case {
    const char* name;
    bool kittyKeyboard;
    bool whileDrawing;  // stopped while the windows open, else at the date field
    int rounds;
    bool hangUpWhileStopped;  // ended as a shell that exits ends its stopped jobs
  };
  const Case cases[] = {{"at the date field", false, false, 2, false},
                        {"at the date field, kitty keyboard", true, false, 2, true},
                        {"while the windows open", false, true, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup;
    setup.kittyKeyboard = c.kittyKeyboard;
    PtyRun run(setup);
    ASSERT_TRUE(c.whileDrawing ? run.drawing() : run.settle());
    const Settled want = c.whileDrawing ? *undisturbed : settledState(run);
    EXPECT_EQ(want.modes.kittyFlagsPushed, c.kittyKeyboard ? 1 : 0);
    for (int round = 1; round <= c.rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      kill(run.pid(), SIGTSTP);
      ASSERT_TRUE(run.waitForStop(5000)) << "not stopped";
      expectTerminalAsFound(run);
      kill(run.pid(), SIGCONT);
      ASSERT_TRUE(run.settle());
      const Settled now = settledState(run);
      EXPECT_EQ(describe(now.modes), describe(want.modes));
      EXPECT_EQ(screenDifference(want.picture, now.picture), "");
      EXPECT_FALSE(run.termiosNow().c_lflag & (ICANON | ECHO | ISIG)) << "not in raw mode again";
    }
    // It takes keys again: the first digit of the date goes into the field.
    run.type("1");
    run.pump(PtyRun::kQuietMs);
    EXPECT_EQ(run.terminal().character(want.picture.cursorRow, want.picture.cursorCol), U'1')
        << rowText(run.terminal(), want.picture.cursorRow);
    if (c.hangUpWhileStopped) {
      kill(run.pid(), SIGTSTP);
      ASSERT_TRUE(run.waitForStop(5000)) << "not stopped";
      kill(run.pid(), SIGHUP);
      kill(run.pid(), SIGCONT);
    } else {
      kill(run.pid(), SIGTERM);
    }
    const std::optional<ExitInfo> exit = run.waitForExit(5000);
    ASSERT_TRUE(exit);
    EXPECT_EQ(describeStatus(exit->status), c.hangUpWhileStopped ? "exit 129" : "exit 143");
    expectTerminalAsFound(run);
  }
}

// --- Job control: stops and resumes in any order ---

// What a shell and its user do to a job.
enum class Job {
  CtrlZ,       // Ctrl-Z typed: the job stops, the shell takes the terminal
  Stop,        // kill -TSTP from elsewhere: the same
  Background,  // `bg`, kill -CONT: the job runs on in the background
  Foreground,  // `fg`: the terminal handed to the job, then SIGCONT
  HandOver,    // the terminal handed to the running job alone (tcsetpgrp), with no signal
  Storm,       // SIGCONT and SIGTSTP five times over as fast as they go, then SIGCONT
};

const char* jobName(Job step) {
  static const char* kNames[] = {"Ctrl-Z", "kill -TSTP", "bg", "fg", "tcsetpgrp", "storm"};
  return kNames[static_cast<int>(step)];
}

bool rawMode(const termios& mode) {
  return !(mode.c_lflag & (ICANON | ECHO | ISIG));
}

// In the foreground the job has the terminal whole: raw, on its screen, the date field drawn.
bool holdsTheTerminal(PtyRun& run) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (run.settle(1000) && rawMode(run.termiosNow())) return true;
  }
  return false;
}

// One step, and where it must lead: the job stopped with the terminal given back, running on in
// the background, or holding the terminal in the foreground. done: the step could be taken.
void takeStep(PtyRun& run, Job step, bool& jobHasTerminal, bool& done) {
  const pid_t group = -run.pid();  // the job's process group, as a shell signals it
  switch (step) {
    case Job::CtrlZ:
    case Job::Stop:
      if (step == Job::CtrlZ) {
        run.type("\x1a");
      } else {
        kill(group, SIGTSTP);
      }
      ASSERT_TRUE(run.waitForStop(5000)) << "not stopped";
      ASSERT_TRUE(run.shellTakesTerminal());
      jobHasTerminal = false;
      expectTerminalAsFound(run);
      done = true;
      return;
    case Job::Background: {
      kill(group, SIGCONT);
      const std::optional<ExitInfo> change = run.waitForChange(WCONTINUED | WUNTRACED, 5000);
      EXPECT_TRUE(change && WIFCONTINUED(change->status))
          << (change ? describeStatus(change->status) : "no change");
      break;
    }
    case Job::Foreground:
    case Job::HandOver:
      ASSERT_TRUE(run.handTerminalToProgram());
      if (step == Job::Foreground) kill(group, SIGCONT);
      jobHasTerminal = true;
      EXPECT_TRUE(holdsTheTerminal(run)) << "raw " << rawMode(run.termiosNow());
      done = true;
      return;
    case Job::Storm:
      for (int round = 0; round < 5; ++round) {
        kill(group, SIGCONT);
        kill(group, SIGTSTP);
      }
      kill(group, SIGCONT);
      if (jobHasTerminal) {
        EXPECT_TRUE(holdsTheTerminal(run)) << "raw " << rawMode(run.termiosNow());
        done = true;
        return;
      }
      break;
  }
  // Running on in the background, the job leaves the terminal alone: nothing written, the
  // shell's modes kept, and no stop for having touched it (SIGTTOU, SIGTTIN).
  const std::size_t written = run.output().size();
  run.pump(PtyRun::kQuietMs);
  const std::optional<ExitInfo> change = run.waitForChange(WUNTRACED, 0);
  EXPECT_FALSE(change) << describeStatus(change->status) << " in the background";
  EXPECT_EQ(termiosDifference(run.termiosBefore(), run.termiosNow()), "");
  EXPECT_EQ(escapedBytes(run.output().substr(written, 60)), "");  // the start is enough
  done = true;
}

// However a job is stopped, continued in the background and brought back, in the foreground it
// owns the terminal again in raw mode with its whole picture, and takes keys at once; in the
// background it leaves the terminal alone.
TEST(TerminalFaults, JobBackInTheForegroundAfterAnyStopsOwnsTheTerminalAgain) {
  struct Case {
    std::vector<Job> steps;
    bool kittyKeyboard = false;
  };
  using enum Job;
  const Case cases[] = {
      {{CtrlZ, Background, Foreground}},
      {{Stop, Background, Foreground}, true},
      {{Stop, Background, HandOver}},
      {{CtrlZ, Background, Stop, Background, Foreground, CtrlZ, Foreground}},
      {{Stop, Background, Storm, Foreground}},
      {{Storm, CtrlZ, Background, Storm, HandOver}, true},
  };
  for (const Case& c : cases) {
    std::string name = c.kittyKeyboard ? "kitty keyboard:" : "";
    for (Job step : c.steps) name += std::string(" ") + jobName(step);
    SCOPED_TRACE(name);
    RunSetup setup;
    setup.jobControl = true;
    setup.kittyKeyboard = c.kittyKeyboard;
    PtyRun run(setup);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.settle());
    const Settled want = settledState(run);
    bool jobHasTerminal = true;
    bool stepsDone = true;
    for (Job step : c.steps) {
      SCOPED_TRACE(jobName(step));
      stepsDone = false;
      takeStep(run, step, jobHasTerminal, stepsDone);
      if (!stepsDone) break;
    }
    if (stepsDone) {
      EXPECT_TRUE(rawMode(run.termiosNow())) << "not in raw mode in the foreground";
      EXPECT_EQ(describe(settledState(run).modes), describe(want.modes));
      EXPECT_EQ(screenDifference(want.picture, shownScreen(run.terminal())), "");
      run.type("?");  // the help opens, where a terminal in line mode would echo the '?'
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < deadline && !screenShows(run.terminal(), "(1/2)")) run.pump(20);
      EXPECT_TRUE(screenShows(run.terminal(), "(1/2)")) << rowText(run.terminal(), 11);
    }
    kill(run.pid(), SIGTERM);
    kill(run.pid(), SIGCONT);
    const std::optional<ExitInfo> exit = run.waitForExit(5000);
    ASSERT_TRUE(exit) << "still running";
    EXPECT_EQ(describeStatus(exit->status), "exit 143");
    expectTerminalAsFound(run);
  }
}

// --- Input that ends ---

TEST(TerminalFaults, InputClosedEndsWithinASecondWithoutABusyLoop) {
  struct Case {
    const char* name;
    RunSetup setup;
    bool whileDrawing;  // while the windows open and no key is asked for, else at the date field
    int status;
  };
  RunSetup controlling, plain, separate;
  controlling.controllingTerminal = true;
  separate.separateInput = true;
  const Case cases[] = {
      {"hang-up of the controlling terminal: SIGHUP", controlling, false, 128 + SIGHUP},
      {"hang-up of a terminal that is not the controlling one: end of input", plain, false, 3},
      {"the input's terminal gone, output still shown: end of input", separate, false, 3},
      {"hang-up while drawing, no SIGHUP", plain, true, 3},
      {"the input's terminal gone while drawing", separate, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run(c.setup);
    if (c.whileDrawing) {
      ASSERT_TRUE(run.drawing());
    } else {
      ASSERT_TRUE(run.settle());
    }
    const double cpuBefore = run.cpuSecondsSoFar();
    const auto idleStart = Clock::now();
    if (!c.whileDrawing) run.pump(500);  // waiting for a key costs nothing
    const auto closed = Clock::now();
    run.closeInput();
    const std::optional<ExitInfo> exit = run.waitForExit(5000);
    ASSERT_TRUE(exit) << "still running 5 s after the input closed";
    EXPECT_EQ(describeStatus(exit->status), "exit " + std::to_string(c.status));
    EXPECT_LT(std::chrono::duration<double>(exit->when - closed).count(), 1.0);
    const double wall = std::chrono::duration<double>(exit->when - idleStart).count();
    const double cpu = cpuSeconds(exit->usage) - cpuBefore;
    if (!c.whileDrawing) {
      EXPECT_LT(cpu, wall / 4) << cpu << " s of CPU in " << wall << " s";
    }
    // Only the output's terminal is left to look at.
    if (c.setup.separateInput) {
      expectTerminalAsFound(run, {.termios = false});
    }
  }
}

// --- Resizes ---

// Sizes a window can pass through, down to a single cell.
constexpr std::pair<int, int> kSizes[] = {{1, 1},    {1, 80},  {26, 1},  {2, 2},    {3, 10},
                                          {24, 80},  {25, 79}, {25, 80}, {50, 132}, {26, 81},
                                          {60, 200}, {10, 40}, {26, 80}};

TEST(TerminalFaults, ResizeStormsLeaveThePictureOfAnUndisturbedRun) {
  const std::optional<Settled> undisturbed = undisturbedRun();
  ASSERT_TRUE(undisturbed);
  struct Case {
    const char* name;
    bool duringStartUp;  // storm while the windows open, else once the date field waits
    std::vector<std::pair<int, int>> sizes;  // rows, cols
    int pauseMs;                 // pumped after each resize: the program draws at odd sizes
    const char* shownMeanwhile;  // on the terminal at the storm's last size
  };
  std::mt19937 random(7);
  const auto storm = [&](int resizes) {
    std::vector<std::pair<int, int>> sizes;
    for (int n = 0; n < resizes; ++n) sizes.push_back(kSizes[random() % std::size(kSizes)]);
    return sizes;
  };
  const Case cases[] = {{"one cell", false, {{1, 1}}, 200, "U"},
                        {"one cell and straight back", false, {{1, 1}}, 0, nullptr},
                        {"one row, then one column", false, {{1, 80}, {26, 1}}, 200, "U"},
                        {"burst", false, storm(400), 0, nullptr},
                        {"slow storm", false, storm(40), 15, nullptr},
                        {"storm while the windows open", true, storm(200), 3, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run({});
    if (!c.duringStartUp) {
      ASSERT_TRUE(run.settle());
    }
    for (const auto& [rows, cols] : c.sizes) {
      run.resize(rows, cols);
      run.pump(c.pauseMs);
    }
    if (c.shownMeanwhile) {
      EXPECT_TRUE(screenShows(run.terminal(), c.shownMeanwhile))
          << "the notice of a too small terminal is missing";
    }
    run.resize(26, 80);
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.running());
    EXPECT_EQ(screenDifference(undisturbed->picture, shownScreen(run.terminal())), "");
    kill(run.pid(), SIGTERM);
    const std::optional<ExitInfo> exit = run.waitForExit(5000);
    ASSERT_TRUE(exit);
    EXPECT_EQ(describeStatus(exit->status), "exit 143");
    expectTerminalAsFound(run, {.prompt = false});
  }
}

// --- Terminals of 24 rows ---

// Pumps until the program has written nothing for longer than a wrong entry's buzz (5 ticks,
// 275 ms, with nothing written), with room for a loaded machine; false after the time.
bool quiet(PtyRun& run, int timeoutMs = 30000) {
  constexpr int kQuietLongerThanABuzzMs = 800;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (run.pump(kQuietLongerThanABuzzMs) == 0) return true;
  }
  return false;
}

TEST(TerminalLayout, EveryTextScreenShowsWholeInTwentyFourRows) {
  RunSetup full, short24;
  short24.rows = 24;
  // One after the other: a run not read meanwhile would get no answers to its questions.
  PtyRun reference(full);
  ASSERT_TRUE(reference.settle());
  PtyRun run(short24);
  ASSERT_TRUE(run.settle());
  struct Step {
    const char* name;
    const char* keys;
  };
  const Step steps[] = {{"the date field", ""},
                        {"help page 1", "?"},
                        {"help page 2", " "},
                        {"the date field again", " "},
                        {"a refused date", "99/99/9999\r"},
                        {"the month field", "05/03/1970\r"},
                        {"the date field after Esc", "\x1b"},
                        {"the credits", "\x1b"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    reference.type(step.keys);
    run.type(step.keys);
    ASSERT_TRUE(quiet(reference));
    ASSERT_TRUE(quiet(run));
    ShownScreen want = shownScreen(reference.terminal());
    want.rows = 24;
    want.cells.resize(24 * 80);  // the banner's bottom frame and the lock states are spared
    const ShownScreen got = shownScreen(run.terminal());
    if (!want.cursorVisible) {  // where a hidden cursor was left is no matter
      want.cursorRow = got.cursorRow;
      want.cursorCol = got.cursorCol;
    }
    EXPECT_EQ(screenDifference(want, got), "");
  }
}

// --- Every picture the program leaves on the display reaches the terminal ---

// What a picture of the graphics screen shows: the wait banner (yellow across its rows and
// nowhere above), a chart (its yellow title at the top), or neither.
char pictureKind(const DecodedImage& image) {
  const std::uint32_t yellow = kVgaPalette[14];
  const auto yellowIn = [&](int y0, int y1) {
    int count = 0;
    for (int y = y0 * image.height / kScreenHeight; y < y1 * image.height / kScreenHeight; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::uint32_t c = image.rgb[static_cast<std::size_t>(y) * image.width + x];
        bool near = true;
        for (int shift = 0; shift <= 16; shift += 8) {
          near = near && std::abs(int((c >> shift) & 0xFF) - int((yellow >> shift) & 0xFF)) <= 2;
        }
        count += near;
      }
    }
    return count;
  };
  const int title = yellowIn(10, 94), banner = yellowIn(160, 272);
  if (title == 0 && banner > 0) return 'B';
  if (title > 0 && banner == 0) return 'C';
  return '-';
}

// The kinds of the pictures sent, one letter each, a repeated kind once.
std::string pictureKinds(const std::string& stream) {
  std::string error, kinds;
  for (const DecodedImage& image : sixelImages(stream, error)) {
    const char kind = pictureKind(image);
    if (kinds.empty() || kinds.back() != kind) kinds += kind;
  }
  EXPECT_EQ(error, "");
  return kinds;
}

TEST(TerminalPictures, WaitBannerReachesTheTerminalBeforeEachChart) {
  for (int round = 0; round < 2; ++round) {  // the refresh falls differently every time
    SCOPED_TRACE("round " + std::to_string(round));
    RunSetup setup;
    setup.rows = 32;
    setup.cols = 90;  // 640×480 fits unscaled
    setup.arguments = {"--graphics", "sixel"};
    PtyRun run(setup);
    ASSERT_TRUE(run.settle());
    run.type("05/03/1970\r");
    run.pump(PtyRun::kQuietMs);
    std::string kinds;
    for (int chart = 1; chart <= 3; ++chart) {
      run.type("\r");  // the month, then a key on each chart
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (std::count(kinds.begin(), kinds.end(), 'C') < chart && Clock::now() < deadline) {
        run.pump(50);
        kinds = pictureKinds(run.output());
      }
    }
    EXPECT_EQ(kinds, "-BCBCBC") << "- blank, B the wait banner, C a chart";
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.waitForExit(5000));
  }
}

// The single-line frame boxes on the terminal: none, one whole box (each corner once, where
// the others say; rows: its height), or anything else. An explode frame of the banner shows one
// whole box.
enum class Boxes { None, Whole, Torn };

Boxes boxesOn(const Vterm& vt, int& rows) {
  std::vector<std::pair<int, int>> corners[4];  // ┌ ┐ └ ┘
  for (int row = 0; row < vt.rows(); ++row) {
    for (int col = 0; col < vt.cols(); ++col) {
      const std::u32string_view kinds = U"┌┐└┘";
      const std::size_t kind = kinds.find(vt.character(row, col));
      if (kind != std::u32string_view::npos) corners[kind].emplace_back(row, col);
    }
  }
  if (std::all_of(std::begin(corners), std::end(corners), [](auto& c) { return c.empty(); })) {
    return Boxes::None;
  }
  if (!std::all_of(std::begin(corners), std::end(corners), [](auto& c) { return c.size() == 1; }))
    return Boxes::Torn;
  const auto [top, left] = corners[0][0];
  const auto [bottom, right] = corners[3][0];
  rows = bottom - top + 1;
  return corners[1][0] == std::pair(top, right) && corners[2][0] == std::pair(bottom, left)
             ? Boxes::Whole
             : Boxes::Torn;
}

// The banner opens with a copy of one cell per scan line, about 64 ms for each frame of its
// explode animation, and the host shows text memory at every display refresh meanwhile, as a
// VGA does: read between two refreshes, the terminal shows a frame half copied, the box's top
// already the next frame's and its bottom still the one before's. A host that showed each copy
// only once it had ended would never tear a box. Only the first small frames are looked at,
// whose pictures reach the terminal in one piece each.
// An image protocol forced on a terminal that did not confirm it (libvterm shows no sixel and
// says so in its DA1 answer): the chart is there in symbols all the same, and after the run
// one line says why.
TEST(TerminalPictures, AForcedImageTheTerminalDidNotConfirmIsDrawnInSymbolsAndSaid) {
  RunSetup setup;
  setup.rows = 32;
  setup.cols = 90;
  setup.arguments = {"--graphics", "sixel"};
  PtyRun run(setup);
  ASSERT_TRUE(run.settle());
  run.type("05/03/1970\r");
  run.pump(PtyRun::kQuietMs);
  run.type("\r");
  const auto waitFor = [&](std::string_view text) {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!screenShows(run.terminal(), text) && Clock::now() < deadline) run.pump(50);
    return screenShows(run.terminal(), text);
  };
  EXPECT_TRUE(waitFor("Duygusal Biyoritminiz")) << "the chart's title, in symbols' text";
  EXPECT_NE(run.output().find("\x1bPq"), std::string::npos) << "and the sixel image over it";
  run.type("\x1b");  // back to the date field
  ASSERT_TRUE(waitFor("gg/aa/yyyy"));
  run.pump(PtyRun::kQuietMs);
  run.type("\x1b");  // the credits
  ASSERT_TRUE(waitFor("ZAMANÇARK Ekibi"));
  run.pump(PtyRun::kQuietMs);
  run.type("x");
  const std::optional<ExitInfo> exit = run.waitForExit(10000);
  ASSERT_TRUE(exit);
  EXPECT_EQ(WEXITSTATUS(exit->status), 0);
  EXPECT_FALSE(run.terminal().altScreen);
  const std::string said = "zamancark: --graphics sixel: uçbirim sixel gösterdiğini bildirmedi";
  EXPECT_TRUE(screenShows(run.terminal(), said));
  const std::size_t first = run.output().find(said);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(run.output().find(said, first + 1), std::string::npos) << "said once";
}

TEST(TerminalPictures, PacedCopyReachesTheTerminalAsItIsWritten) {
  PtyRun run({});
  ASSERT_TRUE(run.drawing());
  bool torn = false;
  int rows = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!torn && rows < 9 && Clock::now() < deadline) {
    run.pump(1);  // the host writes at most once a refresh: one picture at a time
    torn = boxesOn(run.terminal(), rows) == Boxes::Torn;
  }
  EXPECT_TRUE(torn) << "boxes of " << rows << " rows, never a half-copied one";
  kill(run.pid(), SIGTERM);
  ASSERT_TRUE(run.waitForExit(5000));
}

// --- No terminal injection ---

// Every cell shows one glyph of one column: the character the code stands for.
// The help pages' footer frame (double horizontal, single vertical lines) reaches a real
// terminal with its four corners, on both pages.
TEST(TerminalFrames, HelpFooterShowsItsCorners) {
  std::string across;
  for (int i = 0; i < 24; ++i) across += "═";
  const std::string top = "╒" + across + "╕", bottom = "╘" + across + "╛";
  PtyRun run({});
  ASSERT_TRUE(run.settle());
  for (const char* page : {"(1/2)", "(2/2)"}) {
    run.type(page[1] == '1' ? "?" : "x");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline &&
           !(screenShows(run.terminal(), page) && screenShows(run.terminal(), top) &&
             screenShows(run.terminal(), bottom))) {
      run.pump(20);
    }
    EXPECT_TRUE(screenShows(run.terminal(), page)) << "help page " << page << " not shown";
    EXPECT_TRUE(screenShows(run.terminal(), top)) << "footer's top frame row not shown on " << page;
    EXPECT_TRUE(screenShows(run.terminal(), bottom)) << "footer's bottom row not shown on " << page;
  }
}

// Bytes that are no key, typed into the date field between the digits of a date: the field
// stays open and takes the date whole (any of them taken as Esc would open the exit screen).
TEST(TerminalKeys, BytesThatAreNoKeyLeaveTheDateFieldAlone) {
  PtyRun run({});
  ASSERT_TRUE(run.settle());
  const char* const typed[] = {"0",      "\x8e", "5",        "\x9b", "/",         "\xc2\x8e", "0",
                               "\x1b[?", "3",    "\xc0\xaf", "/19",  "\x1b[?62;", "70"};
  for (const char* bytes : typed) {
    run.type(bytes);
    run.pump(300);  // past the Esc timeout: a sequence cut short ends here
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && !screenShows(run.terminal(), "05/03/1970")) run.pump(20);
  EXPECT_TRUE(screenShows(run.terminal(), "05/03/1970"));
  EXPECT_TRUE(screenShows(run.terminal(), "gg/aa/yyyy"));
}

// Control strings between the digits of a date, as an earlier program's late answers come:
// ended by BEL or ST, 7-bit or 8-bit, or never ended (dropped when the Esc timeout passes).
// None of their bytes reaches the date field.
TEST(TerminalKeys, ControlStringsBetweenTheDigitsLeaveTheDateFieldAlone) {
  PtyRun run({});
  ASSERT_TRUE(run.settle());
  const char* const typed[] = {"\x1b]11;rgb:0000/0000/0000\a",
                               "05",
                               "\x1b]1",
                               "/0",
                               "\x9d"
                               "11;rgb:0/0/0\x9c",
                               "3/",
                               "\x9d"
                               "11;rgb:1",
                               "19",
                               "\x90"
                               "1$r2 q",
                               "7",
                               "\x9b"
                               "2;1$y",
                               "0"};
  for (const char* bytes : typed) {
    run.type(bytes);
    run.pump(300);  // past the Esc timeout: a string that never ends is dropped here
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && !screenShows(run.terminal(), "05/03/1970")) run.pump(20);
  EXPECT_TRUE(screenShows(run.terminal(), "05/03/1970"));
  EXPECT_TRUE(screenShows(run.terminal(), "gg/aa/yyyy"));
}

std::string firstCellNotShownAsItsGlyph(const Pc& pc, const Vterm& vt, int top, int left) {
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const std::uint8_t code = pc.textMemory[(row * kTextCols + col) * 2];
      const VTermScreenCell c = vt.cell(top + row, left + col);
      const char32_t shown = c.chars[0] == 0 ? U' ' : c.chars[0];
      if (shown != cp857DisplayChar(code) || !showsAsAGlyph(shown) || c.chars[1] != 0 ||
          c.width != 1) {
        char text[96];
        std::snprintf(text, sizeof text, "cell %d,%d code %02X attribute %02X: U+%04X width %d",
                      row, col, code, pc.textMemory[(row * kTextCols + col) * 2 + 1],
                      static_cast<unsigned>(shown), c.width);
        return text;
      }
    }
  }
  return {};
}

TEST(TerminalInjection, EveryCodeInEveryAttributeReachesTheTerminalAsAPrintableCharacter) {
  constexpr int kCells = kTextRows * kTextCols;
  constexpr int kPairs = 256 * 256;
  for (ColourLevel level : {ColourLevel::TrueColour, ColourLevel::Ansi16, ColourLevel::Ansi8}) {
    SCOPED_TRACE(levelName(level));
    NullHost none;
    const auto ownPc = std::make_unique<Pc>(PcConfig{}, none);
    Pc& pc = *ownPc;
    const TerminalGeometry geometry{90, 27};  // centred in a border, with the lock states
    const TextLayout layout = textLayoutFor(geometry.cols, geometry.rows);
    Vterm vt(geometry.rows, geometry.cols);
    TerminalDisplay display(level, GraphicsProtocol::Blocks);
    setKeyboardFlags(pc, kNumLock | kCapsLock | kScrollLock | kInsertState);
    // Screen after screen as the program changes it, until each code has stood in each
    // attribute. Pair p is code p mod 256 in attribute p / 256 + p: each neighbour differs in
    // both, so every cell needs its own colours.
    for (int first = 0; first < kPairs; first += kCells) {
      for (int cell = 0; cell < kCells; ++cell) {
        const int pair = (first + cell) % kPairs;
        pc.textMemory[cell * 2] = static_cast<std::uint8_t>(pair);
        pc.textMemory[cell * 2 + 1] = static_cast<std::uint8_t>((pair >> 8) + pair);
      }
      biosSetCursorPosition(pc, first / kCells % kTextRows, first / kCells);
      std::string out;
      display.render(pc, geometry, out);
      ASSERT_EQ(firstForeignPiece(out, writerPiece), "") << "screen from pair " << first;
      vt.feed(out);
      ASSERT_EQ(firstCellNotShownAsItsGlyph(pc, vt, layout.top, layout.left), "")
          << "screen from pair " << first;
    }
  }
}

TEST(TerminalInjection, TextLeftBehindAndBlockGraphicsAreOnlyPrintable) {
  NullHost none;
  const auto ownPc = std::make_unique<Pc>(PcConfig{}, none);
  Pc& pc = *ownPc;
  for (int cell = 0; cell < kTextRows * kTextCols; ++cell) {
    pc.textMemory[cell * 2] = static_cast<std::uint8_t>(cell);
    pc.textMemory[cell * 2 + 1] = static_cast<std::uint8_t>(cell / 7);
  }
  // What stays on the main screen after a run: lines of glyphs, nothing else.
  EXPECT_EQ(
      firstForeignPiece(textLeftBehind(pc),
                        [](const Piece& p) {
                          return (p.kind == Piece::Kind::Control && p.character == '\n') ||
                                 (p.kind == Piece::Kind::Character && showsAsAGlyph(p.character));
                        }),
      "");
  // The graphics screen in block symbols: whatever the pixels, only glyphs of one column.
  biosSetMode(pc, 0x12);
  std::mt19937 random(99);
  std::uint8_t* pixels = pc.frameBuffer.writablePixels();
  for (std::size_t i = 0; i < FrameBuffer::kPixels; ++i) pixels[i] = random() % 16;
  for (int y = 0; y < kScreenHeight / 2; ++y) {  // and fields, lines and edges
    for (int x = 0; x < kScreenWidth; ++x) {
      pc.frameBuffer.writablePixels()[y * kScreenWidth + x] =
          static_cast<std::uint8_t>((x / 13 + y / 7) % 16);
    }
  }
  for (ColourLevel level : {ColourLevel::TrueColour, ColourLevel::Ansi16, ColourLevel::Ansi8}) {
    SCOPED_TRACE(levelName(level));
    Vterm vt(30, 100);
    TerminalDisplay display(level, GraphicsProtocol::Blocks);
    std::string out;
    display.render(pc, {100, 30}, out);
    EXPECT_EQ(firstForeignPiece(out, writerPiece), "");
    vt.feed(out);
    for (int row = 0; row < 30; ++row) {
      for (int col = 0; col < 100; ++col) {
        const VTermScreenCell c = vt.cell(row, col);
        ASSERT_TRUE(showsAsAGlyph(c.chars[0] == 0 ? U' ' : c.chars[0]) && c.chars[1] == 0 &&
                    c.width == 1)
            << row << "," << col << " U+" << std::hex << c.chars[0];
      }
    }
  }
}

// The stream checks themselves: what they must let through and what they must catch.
TEST(TerminalInjection, StreamCheckCatchesEveryKindOfForeignSequence) {
  struct Case {
    const char* bytes;
    bool writer;  // passes as the writer's
  };
  const Case cases[] = {
      {"\x1b[H\x1b[12;40Habc\x1b[3C\x1b[C\x1b[0;38;2;170;0;0;48;2;0;0;170;5mx", true},
      {"\x1b[?25l\x1b[?25h\x1b[1 q\x1b[3 q\xe2\x98\xba\xc4\x9f", true},
      {"\x1b[5D\x1b[G\x1b[12d\x1b[30X\x1b[K\x1b[J\xe2\x94\x80\x1b[9b", true},
      {"a\rb", false},   // C0
      {"a\x7f", false},  // DEL
      {"\xc2\x9b"
       "31m",
       false},  // C1 CSI as UTF-8
      {"\x9b"
       "31m",
       false},                    // C1 as a raw byte: not UTF-8 either
      {"\xc0\xaf", false},        // overlong
      {"\xed\xa0\x80", false},    // surrogate
      {"\xe2\x98", false},        // cut short
      {"\x1b]0;title\a", false},  // OSC
      {"\x1b"
       "c",
       false},                  // RIS
      {"\x1b[2J", false},       // erase the whole screen, the writer's own cells too
      {"\x1b[1K", false},       // erase before the cursor
      {"\x1b[?1049l", false},   // a mode the writer never sets
      {"\x1b[6n", false},       // a question
      {"\x1b[38;5", false},     // unfinished
      {"\xe2\x80\xae", false},  // right-to-left override
      {"e\xcc\x81", false},     // combining accent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstForeignPiece(c.bytes, writerPiece).empty(), c.writer) << escapedBytes(c.bytes);
  }
  const KeypadTransmit keypad = terminfoKeypadTransmit(kTerm);
  const std::string enter = enterSequence(true, keypad.on);
  EXPECT_EQ(firstForeignPiece(enter + restoreSequence(true, 2, keypad.off), hostPiece), "");
  EXPECT_NE(firstForeignPiece("\x1b[?1000h", hostPiece), "");  // mouse reports: not the host's
  const TerminalModes changed = modesAfter(enter);
  EXPECT_TRUE(changed.alternateScreen && !changed.cursorShown && !changed.autowrap &&
              changed.bracketedPaste && changed.kittyFlagsPushed == 1 &&
              changed.cursorKeysApplication && changed.keypadApplication)
      << describe(changed);
  EXPECT_EQ(modesAfter(enter + "\x1b[1 q" + restoreSequence(true, 0, keypad.off)), TerminalModes{});
}

}  // namespace
