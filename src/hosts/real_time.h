// The emulated clock of a host that shows the display as it happens, kept against deadlines.
//
// The program's time is the sum of its waits: the emulated clock moves only when the program
// waits, to the moment it waits for, and a host sleeps until the real clock reaches that
// moment. Work done between two waits therefore shortens the next sleep instead of adding to
// the run, and a wake that comes late costs nothing: the next deadline is reckoned from the
// moment waited for, not from when the host woke. A host that has fallen more than a refresh
// behind sleeps not at all until it has caught up, and shows no frame meanwhile (it drops
// frames, never time); one that keeps up shows every refresh, so each frame of a paced
// animation is seen.
//
// The program's busy waits ask for moments close ahead (each status-port read takes a
// microsecond; a paced copy waits for every scan line). Within one display refresh they only
// move the emulated clock; a wait that reaches the next refresh sleeps until the real clock is
// there, where the host shows what video memory holds, as a VGA does 70 times a second.
//
// While the program waits for a key the user's time passes for it too: the emulated clock is
// brought up to the real one (catchUp), which also forgives what a late host still owed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/platform.h"

class RealTimeClock {
 public:
  // The emulated clock, in microseconds of the host's real clock.
  std::uint64_t now() const { return emulated_; }

  // The program's first call to the host: the host's own start-up (a window opened, a terminal
  // asked what it can do) is not the program's time. Later calls change nothing.
  void startOnce(std::uint64_t realMicros) {
    if (started_) return;
    started_ = true;
    catchUp(realMicros);
  }

  // The program waits for the user: time has passed for it as for the real clock.
  void catchUp(std::uint64_t realMicros) { emulated_ = std::max(emulated_, realMicros); }

  // One step of a wait until micros. Nothing: the wait is over (the emulated clock is there).
  // Else the emulated clock is at the next refresh, and the host sleeps until the real clock
  // is there (not at all when it is past), shows the display when onTime, and steps again.
  std::optional<std::uint64_t> step(std::uint64_t micros) {
    if (micros <= emulated_) return std::nullopt;
    const std::uint64_t refresh = nextRefreshAfter(emulated_);
    emulated_ = std::min(micros, refresh);
    if (micros < refresh) return std::nullopt;
    return refresh;
  }

  // Whether a frame of the emulated moment now can still be shown in its own refresh: false
  // once the real clock is a whole refresh past it.
  bool onTime(std::uint64_t realMicros) const { return realMicros < emulated_ + kRefreshMicros; }

  // The first refresh after a moment.
  static std::uint64_t nextRefreshAfter(std::uint64_t micros) {
    return (micros / kRefreshMicros + 1) * kRefreshMicros;
  }

 private:
  std::uint64_t emulated_ = 0;
  bool started_ = false;
};

// For the length of a key read: the clock is brought up to the real one as the read begins,
// and again as it returns (the key may have been waited for for minutes).
template <typename RealClock>
class CaughtUpWhileReading {
 public:
  CaughtUpWhileReading(RealTimeClock& clock, RealClock realMicros)
      : clock_(clock), realMicros_(std::move(realMicros)) {
    clock_.catchUp(realMicros_());
  }
  ~CaughtUpWhileReading() { clock_.catchUp(realMicros_()); }
  CaughtUpWhileReading(const CaughtUpWhileReading&) = delete;
  CaughtUpWhileReading& operator=(const CaughtUpWhileReading&) = delete;

 private:
  RealTimeClock& clock_;
  RealClock realMicros_;
};
