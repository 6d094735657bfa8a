// The terminal host: the real terminal of stdin and stdout, taken over for the run and given
// back exactly however the run ends (normal end, Ctrl-C, any signal that ends the process, a
// crash) or stops (Ctrl-Z, SIGTSTP), and taken again whenever the run is in the foreground
// after a stop, however it got back there.
#include "hosts/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <thread>

#include "hosts/end_signals.h"
#include "hosts/host_calls.h"
#include "hosts/real_time.h"
#include "hosts/terminal_info.h"
#include "platform/cp857.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace {

constexpr int kEscapeTimeoutMs = 30;  // a lone Esc acts after this long
// How often a run in the background looks whether it has been given the terminal: a shell's
// `fg` sends SIGCONT, which wakes it at once, but the terminal can also be handed over alone.
constexpr int kBackgroundLookMs = 100;

// What the signal handlers need, made ready before any of them can run. Only
// async-signal-safe calls touch it there.
struct TerminalSignals {
  termios saved{}, raw{};
  char enter[128] = {}, restore[192] = {};
  std::size_t enterLength = 0, restoreLength = 0;
  volatile std::sig_atomic_t active = 0;  // the terminal is in the run's modes and on its screen
  // Given back for a stop: to be taken again once the run is in the foreground.
  volatile std::sig_atomic_t suspended = 0;
  // The run's code found itself in the background: a shell may have changed the terminal.
  volatile std::sig_atomic_t away = 0;
  volatile std::sig_atomic_t resized = 0, resumed = 0;
  // A pipe that the handlers of a resize and a resume write to: a wait for input that began
  // just after the flag was looked at ends all the same.
  int wakeRead = -1;
  volatile std::sig_atomic_t wakeWrite = -1;
};
TerminalSignals theSignals;

// Async-signal-safe. A write that finds the pipe full fails: a wake is waiting already.
void wakeTheWait() {
  const char byte = 0;
  if (theSignals.wakeWrite >= 0) (void)!::write(theSignals.wakeWrite, &byte, 1);
}

void writeAll(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: nothing more to say to it
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

constexpr int kGiveUpMs =
    1000;  // how long a signal's restore waits for a terminal that reads nothing

std::int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// As writeAll, but a terminal that stops reading is given up on by the deadline: a byte at a
// time, each only once the terminal has room for it, so that no write can block.
// Async-signal-safe.
void writeWithin(const char* data, std::size_t length, std::int64_t deadlineMs) {
  while (length > 0) {
    const std::int64_t leftMs = deadlineMs - monotonicMs();
    if (leftMs <= 0) return;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    const int ready = poll(&out, 1, static_cast<int>(leftMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(out.revents & POLLOUT)) return;  // no room in time, or gone
    const ssize_t n = ::write(STDOUT_FILENO, data, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    ++data;
    --length;
  }
}

enum class Patience { UntilWritten, UpToADeadline };

// The terminal as it was found. In a signal handler the program must end even when the
// terminal no longer reads: the writes give up after a while and the modes are set at once,
// without waiting for the output to drain.
void giveBack(Patience patience) {
  if (!theSignals.active) return;
  theSignals.active = 0;
  if (patience == Patience::UpToADeadline) {
    writeWithin(theSignals.restore, theSignals.restoreLength, monotonicMs() + kGiveUpMs);
  } else {
    writeAll(theSignals.restore, theSignals.restoreLength);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &theSignals.saved);
}

// Whether the run is in the foreground of its terminal, where it may set the terminal's modes,
// read it and write it: in the background that would stop it (SIGTTOU, SIGTTIN) or write over
// the shell's lines. A terminal that is not the run's controlling one has no foreground to lose
// (tcgetpgrp fails). Async-signal-safe.
bool inForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// The run's modes and screen. The terminal is marked as the run's first: an end signal that
// comes between the steps gives it back all the same. The job-control signals are held off.
void takeOver() {
  theSignals.active = 1;
  theSignals.suspended = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &theSignals.raw);
  writeAll(theSignals.enter, theSignals.enterLength);
}

// In the foreground again: the terminal taken again whole after a stop gave it back, or only its
// modes set again after a stop the run could not see (SIGSTOP), in which a shell may have set
// its own; either way the picture is drawn again whole. Async-signal-safe; the job-control
// signals are held off.
void retake() {
  theSignals.away = 0;
  if (theSignals.active) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &theSignals.raw);
  } else if (theSignals.suspended) {
    takeOver();
  }
  theSignals.resumed = 1;
  wakeTheWait();
}

sigset_t signalSet(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  return set;
}

// Held off while a stop or a resume changes the terminal, so that neither comes between the
// other's steps.
sigset_t jobControlSignals() {
  return signalSet({SIGTSTP, SIGCONT});
}

// Held off while the terminal is given back for the end: no other signal's handler cuts it
// short, and a run in the background is not stopped half way by SIGTTOU (its modes are on the
// terminal: they are put back all the same).
sigset_t whileEnding() {
  sigset_t set = signalSet({SIGTSTP, SIGCONT, SIGWINCH, SIGTTOU, SIGTTIN});
  forEachEndSignal([&](int s, SignalEnd) { sigaddset(&set, s); });
  return set;
}

// Holds off the job-control signals while the run's own code takes the terminal.
class JobControlHeld {
 public:
  JobControlHeld() {
    const sigset_t held = jobControlSignals();
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~JobControlHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  JobControlHeld(const JobControlHeld&) = delete;
  JobControlHeld& operator=(const JobControlHeld&) = delete;

 private:
  sigset_t before_;
};

extern "C" void onEndSignal(int signal) {
  giveBack(Patience::UpToADeadline);
  _exit(128 + signal);
}

extern "C" void onFault(int signal) {
  giveBack(Patience::UpToADeadline);
  // The handler was reset to the default: the signal, raised again, ends the process as usual
  // once this handler returns (a fault happens again at once).
  raise(signal);
}

void installHandler(int signal, void (*handler)(int), int flags, const sigset_t& mask) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = mask;
  sigaction(signal, &action, nullptr);
}

void installHandler(int signal, void (*handler)(int)) {
  installHandler(signal, handler, 0, signalSet({}));
}

// SIGTSTP: the terminal given back, then the stop. A run stopped in the background has nothing
// to give back: the terminal is the shell's. SIGCONT is held off meanwhile; its handler runs
// once this one has returned.
extern "C" void onStop(int) {
  const int savedErrno = errno;
  if (theSignals.active && inForeground()) {
    theSignals.suspended = 1;
    giveBack(Patience::UpToADeadline);
  }
  installHandler(SIGTSTP, SIG_DFL);
  // The stop is the default action of a SIGTSTP waiting while it is held off, so that the
  // last of a storm of stops and resumes has the last word: a SIGCONT sent since this handler
  // began, or after the raise, clears the waiting SIGTSTP and the run goes on; a SIGTSTP that
  // came meanwhile is the one that stops it.
  sigset_t waiting;
  sigpending(&waiting);
  if (!sigismember(&waiting, SIGCONT) && !sigismember(&waiting, SIGTSTP)) raise(SIGTSTP);
  const sigset_t stop = signalSet({SIGTSTP});
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Running again, in the foreground (`fg`) or in the background (`bg`, `kill -CONT`), where
  // the terminal is left alone until the run is given it.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  installHandler(SIGTSTP, onStop, 0, jobControlSignals());
  if (inForeground()) retake();
  wakeTheWait();
  errno = savedErrno;
}

extern "C" void onContinue(int) {
  const int savedErrno = errno;
  if (inForeground()) retake();
  wakeTheWait();
  errno = savedErrno;
}

extern "C" void onResize(int) {
  const int savedErrno = errno;
  theSignals.resized = 1;
  wakeTheWait();
  errno = savedErrno;
}

void installHandlers() {
  const sigset_t ending = whileEnding();
  forEachEndSignal([&](int s, SignalEnd end) {
    if (end == SignalEnd::Exit) {
      installHandler(s, onEndSignal, 0, ending);
    } else {
      sigset_t mask = ending;
      sigdelset(&mask, s);  // raised again inside the handler, it must not wait
      installHandler(s, onFault, SA_RESETHAND | SA_NODEFER, mask);
    }
  });
  installHandler(SIGTSTP, onStop, 0, jobControlSignals());
  installHandler(SIGCONT, onContinue, 0, jobControlSignals());
  installHandler(SIGWINCH, onResize);  // no SA_RESTART: a resize wakes a waiting poll
}

void removeHandlers() {
  forEachEndSignal([](int s, SignalEnd) { installHandler(s, SIG_DFL); });
  for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) installHandler(s, SIG_DFL);
}

void storeSequence(char* target, std::size_t capacity, std::size_t& length,
                   const std::string& sequence) {
  length = std::min(sequence.size(), capacity);
  std::copy_n(sequence.data(), length, target);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

termios rawMode(termios mode) {
  mode.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No signal keys: Ctrl-C and Ctrl-Z arrive as bytes and are acted on in order with the keys.
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

class TerminalHost : public Host {
 public:
  explicit TerminalHost(const TerminalOptions& options);
  ~TerminalHost() override;

  void present(const Pc& pc) override;
  std::optional<Key> readKey(Pc& pc, bool wait) override;
  std::uint64_t nowMicros() override;
  void waitUntil(std::uint64_t micros) override;
  void tone(int, int) override { ring(); }
  void bell() override { ring(); }
  void end(std::optional<int> exitCode, const Pc& pc) override;

 private:
  void askTerminal();
  bool holdTerminal();
  void ring();
  void waitInTheBackground(int timeoutMs);
  TerminalGeometry measure() const;
  void draw(const Pc& pc);
  void endIfInputGone();
  bool frameDue() const;
  void noticeSignals();
  // Reads what stdin has within timeoutMs into the decoder; false when nothing came.
  bool readInput(int timeoutMs);
  // What an input event does: a key for the program, or the end or suspension of the run.
  std::optional<Key> act(const std::optional<InputEvent>& event);
  std::optional<InputEvent> nextEvent();
  std::uint64_t elapsedMicros() const;

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  TerminalFacts facts_;
  KeyDecoder decoder_;
  std::deque<InputEvent> typedEarly_;  // keys decoded with the start-up answers
  std::optional<TerminalDisplay> display_;
  TerminalGeometry geometry_;
  const Pc* pending_ = nullptr;  // a frame waits to be drawn
  const Pc* known_ = nullptr;    // the PC of the run, as present or readKey last gave it
  RealTimeClock clock_;
  std::uint64_t lastFrameSlot_ = 0;
  bool anyFrame_ = false;
  bool ended_ = false;
  std::string frame_;
  // Said after the run: an image protocol forced that the terminal did not confirm.
  std::string unconfirmedGraphics_;
};

TerminalHost::TerminalHost(const TerminalOptions& options) : decoder_(environment("TERM")) {
  facts_.term = environment("TERM");
  facts_.colorterm = environment("COLORTERM");
  facts_.termProgram = environment("TERM_PROGRAM");
  facts_.lcTerminal = environment("LC_TERMINAL");
  facts_.kittyWindow = std::getenv("KITTY_WINDOW_ID") != nullptr;
  facts_.multiplexer = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
  if (tcgetattr(STDIN_FILENO, &theSignals.saved) != 0) {
    throw std::runtime_error("uçbirim ayarları okunamadı");
  }
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error("uçbirim kullanılamıyor: boru açılamadı");
  }
  theSignals.wakeRead = wake[0];
  theSignals.wakeWrite = wake[1];
  theSignals.raw = rawMode(theSignals.saved);
  const KeypadTransmit keypad = terminfoKeypadTransmit(facts_.term);
  // The questions are asked on the alternate screen, after the keypad's mode is set: a
  // terminal that takes one of them for something else (st restores the cursor for the kitty
  // keyboard's, rxvt-unicode prints the graphics question's body) does it there, where the
  // first picture covers it, and the shell's screen is given back as it was.
  storeSequence(theSignals.restore, sizeof theSignals.restore, theSignals.restoreLength,
                restoreSequence(false, -1, keypad.off));
  storeSequence(theSignals.enter, sizeof theSignals.enter, theSignals.enterLength,
                enterSequence(false, keypad.on));
  theSignals.suspended = 0;
  theSignals.away = 0;
  installHandlers();
  // Raw modes for the answers to the questions, and the run's screen. Started in the
  // background (`zamancark &`), the run is stopped there by the terminal (SIGTTOU) until it is
  // brought to the foreground, as any program that sets the terminal's modes: the questions
  // need their answers.
  {
    const JobControlHeld held;
    takeOver();
  }
  askTerminal();
  const bool kittyKeyboard = decoder_.replies().kittyKeyboard;
  // The cursor is shaped where the terminal said how it was (given back as it was), or where
  // its entry says it takes DECSCUSR (given back as the entry's reset says).
  const CursorStyles cursorStyles = terminfoCursorStyles(facts_.term);
  const int cursorStyle =
      decoder_.replies().cursorStyle >= 0 ? decoder_.replies().cursorStyle : cursorStyles.reset;
  {
    // A stop or an end from here on gives back and takes again what these say (held off while
    // they change); the kitty keyboard's mode is pushed once, after its question was answered.
    const sigset_t ending = whileEnding();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    storeSequence(theSignals.restore, sizeof theSignals.restore, theSignals.restoreLength,
                  restoreSequence(kittyKeyboard, cursorStyle, keypad.off));
    storeSequence(theSignals.enter, sizeof theSignals.enter, theSignals.enterLength,
                  enterSequence(kittyKeyboard, keypad.on));
    if (kittyKeyboard && theSignals.active) {
      writeAll(kKittyKeyboardOn.data(), kKittyKeyboardOn.size());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  geometry_ = measure();
  // NO_COLOR (no-color.org): set and not empty.
  display_.emplace(colourLevelFor(terminfoColours(facts_.term), facts_.colorterm,
                                  decoder_.replies().directColour),
                   chooseGraphics(options.graphics, facts_), !environment("NO_COLOR").empty(),
                   cursorStyle >= 0, blockSymbolsFor(facts_), terminfoAbilities(facts_.term));
  unconfirmedGraphics_ = unconfirmedGraphics(options.graphics, facts_);
  display_->drawSymbolsUnderImage(!unconfirmedGraphics_.empty());
}

TerminalHost::~TerminalHost() {
  if (!ended_) {
    giveBack(Patience::UntilWritten);
    removeHandlers();
  }
  const int wakeRead = theSignals.wakeRead, wakeWrite = theSignals.wakeWrite;
  theSignals.wakeWrite = -1;
  theSignals.wakeRead = -1;
  close(wakeRead);
  close(wakeWrite);
}

// The questions go out on the alternate screen, the answers come back as input; DA1, answered
// by every terminal, ends the wait early.
void TerminalHost::askTerminal() {
  winsize size{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  const bool knowsPixels = size.ws_xpixel > 0 && size.ws_ypixel > 0;
  // The Linux console would print a string question as text; a multiplexer answers none.
  const bool askStrings = facts_.term.rfind("linux", 0) != 0 && !facts_.multiplexer;
  const std::string questions = querySequence(!knowsPixels, askStrings);
  writeAll(questions.data(), questions.size());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kTerminalQueryTimeoutMs);
  while (!decoder_.replies().deviceAttributes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readInput(static_cast<int>(left.count()))) break;
    // The answers are taken out as the input is decoded; keys typed meanwhile wait their turn.
    while (std::optional<InputEvent> event = decoder_.next()) typedEarly_.push_back(*event);
  }
  const KeyDecoder::Replies& replies = decoder_.replies();
  facts_.sixel = replies.sixel;
  facts_.kittyGraphics = replies.kittyGraphics;
}

TerminalGeometry TerminalHost::measure() const {
  TerminalGeometry g;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    g.cols = size.ws_col;
    g.rows = size.ws_row;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      g.cellWidth = size.ws_xpixel / size.ws_col;
      g.cellHeight = size.ws_ypixel / size.ws_row;
    }
  }
  if (g.cellWidth == 0) {
    g.cellWidth = decoder_.replies().cellWidth;
    g.cellHeight = decoder_.replies().cellHeight;
  }
  return g;
}

std::uint64_t TerminalHost::nowMicros() {
  clock_.startOnce(elapsedMicros());
  return clock_.now();
}

std::uint64_t TerminalHost::elapsedMicros() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start_)
                                        .count());
}

void TerminalHost::noticeSignals() {
  if (theSignals.resized) {
    theSignals.resized = 0;
    geometry_ = measure();
    // Whatever size it ends at, the terminal may have cut or reflowed what it showed on the
    // way: a window shrunk to one cell and back has lost the picture at the same size.
    display_->forget();
  }
  if (theSignals.resumed) {
    theSignals.resumed = 0;
    geometry_ = measure();
    display_->forget();
  }
}

// Input that has ended for good ends the run at the next frame as well, not only at the next
// key read: the program may draw for seconds without asking for a key.
void TerminalHost::endIfInputGone() {
  pollfd in{STDIN_FILENO, 0, 0};
  if (poll(&in, 1, 0) == 1 && (in.revents & POLLHUP)) throw ProgramEnd{3};
}

// True when the run is in the foreground with the terminal taken; else the run's code leaves
// the terminal alone. Back in the foreground without a SIGCONT there (continued in the
// background, then handed the terminal alone), or after any time in the background, in which a
// shell may have changed the terminal's modes, the terminal is taken again here.
bool TerminalHost::holdTerminal() {
  if (!inForeground()) {
    theSignals.away = 1;
    return false;
  }
  if (theSignals.away || theSignals.suspended) {
    const JobControlHeld held;
    if (inForeground()) retake();
  }
  return theSignals.active;
}

void TerminalHost::ring() {
  if (holdTerminal()) writeAll("\a", 1);
}

void TerminalHost::draw(const Pc& pc) {
  endIfInputGone();
  // In the background the picture waits: what is pending is drawn whole once the terminal is
  // taken again.
  if (!holdTerminal()) return;
  noticeSignals();
  frame_.clear();
  display_->render(pc, geometry_, frame_);
  writeAll(frame_.data(), frame_.size());
  pending_ = nullptr;
  lastFrameSlot_ = nowMicros() / kRefreshMicros;
  anyFrame_ = true;
}

// At most one frame per display refresh, and none while the host is behind the program's
// clock (the frame after it has caught up shows what these would have).
bool TerminalHost::frameDue() const {
  return !anyFrame_ ||
         (clock_.now() / kRefreshMicros > lastFrameSlot_ && clock_.onTime(elapsedMicros()));
}

// The graphics screen is presented only when the program has finished a picture it leaves on
// the display (a mode set, the wait banner while it computes): each one is shown, whatever
// the refresh. Text frames come at the pace of the refresh and wait for the next one.
void TerminalHost::present(const Pc& pc) {
  clock_.startOnce(elapsedMicros());
  pending_ = &pc;
  known_ = &pc;
  if (!isTextMode(pc) || frameDue()) draw(pc);
}

// Sleeps refresh by refresh, each until its deadline. At each refresh the terminal shows what
// is pending, and in text mode what text memory holds now: a paced copy is seen as it is
// written, as on a VGA. A refresh the host reaches too late is not drawn.
void TerminalHost::waitUntil(std::uint64_t micros) {
  clock_.startOnce(elapsedMicros());
  while (const std::optional<std::uint64_t> refresh = clock_.step(micros)) {
    const std::uint64_t real = elapsedMicros();
    if (*refresh > real) std::this_thread::sleep_for(std::chrono::microseconds(*refresh - real));
    if (!clock_.onTime(elapsedMicros())) continue;
    if (pending_) {
      draw(*pending_);
    } else if (known_ && isTextMode(*known_)) {
      draw(*known_);
    }
  }
}

void takeWakes() {
  char wakes[64];
  while (::read(theSignals.wakeRead, wakes, sizeof wakes) > 0) {
  }
}

// The terminal is not read in the background (that would stop the run with SIGTTIN): the wait
// is for a signal, or as long as timeoutMs (-1: no limit) but no longer than a look's interval.
void TerminalHost::waitInTheBackground(int timeoutMs) {
  pollfd wake{theSignals.wakeRead, POLLIN, 0};
  const int lookMs = timeoutMs < 0 ? kBackgroundLookMs : std::min(timeoutMs, kBackgroundLookMs);
  if (poll(&wake, 1, lookMs) > 0) takeWakes();
}

bool TerminalHost::readInput(int timeoutMs) {
  pollfd in[2] = {{STDIN_FILENO, POLLIN, 0}, {theSignals.wakeRead, POLLIN, 0}};
  const int ready = poll(in, 2, timeoutMs);
  if (ready < 0 && errno == EINTR) return true;  // a signal: let the caller look again
  if (ready < 0) throw ProgramEnd{3};
  if (ready == 0) return false;
  if (in[1].revents) {  // a resize or a resume
    takeWakes();
    return true;
  }
  char bytes[4096];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // End of input or a hang-up: no key will ever come.
  if (n <= 0) throw ProgramEnd{3};
  decoder_.push({bytes, static_cast<std::size_t>(n)});
  return true;
}

std::optional<Key> TerminalHost::act(const std::optional<InputEvent>& event) {
  if (!event) return std::nullopt;
  switch (event->kind) {
    case InputEvent::Kind::Interrupt: throw ProgramEnd{130};
    case InputEvent::Kind::Suspend:
      raise(SIGTSTP);  // the handler gives the terminal back and takes it again on resume
      return std::nullopt;
    case InputEvent::Kind::Key: return event->key;
  }
  return std::nullopt;
}

std::optional<InputEvent> TerminalHost::nextEvent() {
  if (typedEarly_.empty()) return decoder_.next();
  const InputEvent event = typedEarly_.front();
  typedEarly_.pop_front();
  return event;
}

std::optional<Key> TerminalHost::readKey(Pc& pc, bool wait) {
  known_ = &pc;
  // The user's time passes for the program too.
  const CaughtUpWhileReading caughtUp(clock_, [this] { return elapsedMicros(); });
  if (wait || frameDue()) draw(pc);  // the program waits for the user: show the latest
  // A look for a key lasts until the next refresh: a program that polls the keyboard in a
  // loop wakes the host at most 70 times a second.
  const std::uint64_t giveUp = RealTimeClock::nextRefreshAfter(nowMicros());
  for (;;) {
    if (!holdTerminal()) {  // no key comes to a run in the background
      int timeoutMs = -1;
      if (!wait) {
        clock_.catchUp(elapsedMicros());
        const std::uint64_t now = nowMicros();
        if (now >= giveUp) return std::nullopt;
        timeoutMs = static_cast<int>((giveUp - now + 999) / 1000);
      }
      waitInTheBackground(timeoutMs);
      continue;
    }
    if (theSignals.resized || theSignals.resumed) draw(pc);
    if (std::optional<Key> key = act(nextEvent())) return key;
    if (theSignals.resumed) continue;
    int timeoutMs = -1;
    if (decoder_.waitingForMore()) {
      timeoutMs = kEscapeTimeoutMs;
    } else if (!wait) {
      clock_.catchUp(elapsedMicros());
      const std::uint64_t now = nowMicros();
      if (now >= giveUp) return std::nullopt;
      timeoutMs = static_cast<int>((giveUp - now + 999) / 1000);
    }
    if (!readInput(timeoutMs) && decoder_.waitingForMore()) {
      if (std::optional<Key> key = act(decoder_.flush())) return key;
    }
  }
}

void TerminalHost::end(std::optional<int> exitCode, const Pc& pc) {
  if (ended_) return;
  ended_ = true;
  pending_ = known_ = nullptr;  // the run's PC goes with the run
  giveBack(Patience::UntilWritten);
  removeHandlers();
  // As DOS leaves its last screen: a run that ends normally in text mode (the refusal of an
  // adapter below VGA) leaves its non-blank lines on the main screen.
  if (exitCode == 0 && isTextMode(pc)) {
    const std::string text = textLeftBehind(pc);
    writeAll(text.data(), text.size());
  }
  if (!unconfirmedGraphics_.empty() && display_->graphicsShown()) {
    const std::string line = "zamancark: " + unconfirmedGraphics_ + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
}

}  // namespace

namespace {

// The character set of the locale the environment names (LC_ALL, LC_CTYPE, LANG) when it is
// one of 8 bits; empty for UTF-8, for the C locale (which says nothing of the terminal) and for
// a locale that is not installed.
std::string localeCharset() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!locale) return {};
  const std::string charset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  if (charset == "UTF-8" || charset == "ANSI_X3.4-1968") return {};
  return charset;
}

}  // namespace

std::unique_ptr<Host> makeTerminalHost(const TerminalOptions& options) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error("uçbirim kullanılamıyor: standart giriş ve çıkış bir uçbirim değil");
  }
  const std::string term = environment("TERM");
  // With a display at hand the window is the way out.
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // Every character goes out in UTF-8: a terminal set to the 8-bit character set of its locale
  // (Latin-5, Latin-9) would show two wrong characters for each letter and broken frames.
  if (const std::string charset = localeCharset(); !charset.empty()) {
    throw std::runtime_error("uçbirim kullanılamıyor: yerel ayarın karakter kümesi " +
                             printableText(charset) +
                             ", UTF-8 değil; UTF-8 bir yerel ayar gerekir (örneğin "
                             "LC_ALL=tr_TR.UTF-8)" +
                             (display ? "; pencerede açmak için: zamancark --window" : ""));
  }
  if (term.empty() || term == "dumb") {
    throw std::runtime_error(std::string("uçbirim kullanılamıyor: TERM tanımsız ya da \"dumb\"") +
                             (display ? "; pencerede açmak için: zamancark --window" : ""));
  }
  return std::make_unique<TerminalHost>(options);
}

void zcOpenTerminalHost(const ZcTerminalOptions* options, ZcHost* host, ZcOutcome* outcome) {
  guardCall(outcome,
            [&] { *host = exportHost(makeTerminalHost({.graphics = options->graphics})); });
}
