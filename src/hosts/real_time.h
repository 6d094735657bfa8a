// The emulated clock of a host that shows the display as it happens. The program's busy waits
// ask for moments close ahead (each status-port read takes a microsecond; a paced copy waits
// for every scan line); answering each of them on the real clock would spin a core. Instead
// the emulated clock runs ahead of the real one within the current display refresh, and a
// wait that reaches the next refresh sleeps until the real clock is there, where the host
// shows what video memory holds, as a VGA does 70 times a second. The program sees the same
// moments as before, and a wait lasts as long in real time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

class RealTimeClock {
 public:
  // The emulated clock, given the host's real one: never behind a moment already waited for.
  std::uint64_t now(std::uint64_t realMicros) const { return std::max(realMicros, ahead_); }

  // One step of a wait until micros. Nothing: the wait is over (the emulated clock is there).
  // Else the real moment to sleep until, the next refresh, before the host takes the next step
  // (and shows the display when it got there).
  std::optional<std::uint64_t> step(std::uint64_t micros, std::uint64_t realMicros) {
    const std::uint64_t emulated = now(realMicros);
    if (micros <= emulated) return std::nullopt;
    const std::uint64_t refresh = nextRefreshAfter(emulated);
    if (micros < refresh) {
      ahead_ = micros;
      return std::nullopt;
    }
    return refresh;
  }

  // The first refresh after a moment.
  static std::uint64_t nextRefreshAfter(std::uint64_t micros) {
    return (micros / kRefreshMicros + 1) * kRefreshMicros;
  }

 private:
  std::uint64_t ahead_ = 0;
};
