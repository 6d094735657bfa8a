#include "hosts/real_time.h"

#include <gtest/gtest.h>

namespace {

// Steps of a wait, each with the real clock at that step and what the step must say.
struct Step {
  std::uint64_t until, real;
  std::optional<std::uint64_t> sleepUntil;
  std::uint64_t emulatedAfter;
};

TEST(RealTimeClock, WaitsWithinARefreshMoveTheClockAndSleepOnlyAtRefreshes) {
  const std::uint64_t r = kRefreshMicros;
  const Step steps[] = {
      {10, 0, std::nullopt, 10},                    // a status-port read: the clock moves, no sleep
      {11, 0, std::nullopt, 11},                    // the next read, the real clock still at 0
      {r - 1, 5, std::nullopt, r - 1},              // up to the moment before the refresh
      {r + 40, 6, r, r - 1},                        // past it: sleep until the real clock is there
      {r + 40, r, std::nullopt, r + 40},            // woken at the refresh, the rest within it
      {5, r + 50, std::nullopt, r + 50},            // a moment already past: nothing to wait for
      {3 * r, r + 60, 2 * r, r + 60},               // a long wait sleeps refresh by refresh
      {3 * r, 2 * r, 3 * r, 2 * r},                 //
      {3 * r, 3 * r + 9, std::nullopt, 3 * r + 9},  // a late wake: the real clock leads
  };
  RealTimeClock clock;
  int n = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(clock.step(s.until, s.real), s.sleepUntil) << "step " << n;
    EXPECT_EQ(clock.now(s.real), s.emulatedAfter) << "step " << n;
    ++n;
  }
}

TEST(RealTimeClock, NeverGoesBackwards) {
  RealTimeClock clock;
  clock.step(kRefreshMicros - 10, 0);
  EXPECT_EQ(clock.now(0), kRefreshMicros - 10);
  EXPECT_EQ(clock.now(100), kRefreshMicros - 10);
  EXPECT_EQ(clock.now(kRefreshMicros), kRefreshMicros);
}

}  // namespace
