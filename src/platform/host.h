// The seam between the emulated PC and the real world. A host shows the emulated display,
// delivers keys, plays sounds and keeps the clock; the program never knows which host runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/keys.h"

struct Pc;

// A host reads the emulated PC it is given and changes nothing in it but the lock bits of the
// keyboard flag byte (Scroll, Num and Caps Lock, through setKeyboardFlags), as the PC's keyboard
// handler does when a lock key is pressed. Everything else it hands over through the calls
// below: keys through readKey, the passing of time through nowMicros and waitUntil.
class Host {
 public:
  virtual ~Host() = default;

  // The emulated display may have changed; show it. Called after every block update of video
  // memory and every mode set. Writes in between (pixels, console text) are shown by the
  // host when it next presents or waits for a key: readKey gets the Pc for that.
  virtual void present(const Pc& pc) = 0;

  // The next key. With wait, blocks until there is one; without, returns nothing when none
  // is waiting (a host may spend up to one display refresh looking). When input has ended for
  // good, a host throws ProgramEnd (platform.h) with the status the program ends with. The
  // lock keys pressed since the last read change pc's lock bits here: a host is handed the PC
  // it may change only in this call.
  virtual std::optional<Key> readKey(Pc& pc, bool wait) = 0;

  // Microseconds since the host started; never goes backwards.
  virtual std::uint64_t nowMicros() = 0;

  // Lets time pass until the given moment of nowMicros(). Real hosts may return early when the
  // moment is very near (the caller polls); the headless host moves its virtual clock there.
  virtual void waitUntil(std::uint64_t micros) = 0;

  // A clock that moves only when waited on (the headless host's): nothing is shown between
  // two presents, so a paced copy of video memory may land at once and wait once, where the
  // loop of its polls would end.
  virtual bool clockIsVirtual() const { return false; }

  // The speaker: a square wave of hz for ticks of 1/18.2 s, and the BIOS beep.
  virtual void tone(int hz, int ticks) = 0;
  virtual void bell() = 0;

  // One line of what happened (mode, border, flags, restart, exit …) for hosts that keep a log.
  virtual void logEvent(std::string_view line) { (void)line; }

  // The program ends with exitCode, or (no exit code) is about to re-run itself: a host gives
  // back what it took (the terminal, the window) before the process goes.
  virtual void end(std::optional<int> exitCode, const Pc& pc) {
    (void)exitCode;
    (void)pc;
  }
};
