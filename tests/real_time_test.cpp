#include "hosts/real_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Steps of a wait, each with what the step must say and where the emulated clock is after it.
struct Step {
  std::uint64_t until;
  std::optional<std::uint64_t> sleepUntil;
  std::uint64_t emulatedAfter;
};

TEST(RealTimeClock, WaitsWithinARefreshMoveTheClockAndSleepOnlyAtRefreshes) {
  const std::uint64_t r = kRefreshMicros;
  const Step steps[] = {
      {10, std::nullopt, 10},          // a status-port read: the clock moves, no sleep
      {11, std::nullopt, 11},          // the next read
      {r - 1, std::nullopt, r - 1},    // up to the moment before the refresh
      {r + 40, r, r},                  // past it: the clock is at the refresh, the host sleeps
      {r + 40, std::nullopt, r + 40},  // the rest within the next refresh
      {5, std::nullopt, r + 40},       // a moment already past: nothing to wait for
      {3 * r, 2 * r, 2 * r},           // a long wait sleeps refresh by refresh
      {3 * r, 3 * r, 3 * r},           //
      {3 * r, std::nullopt, 3 * r},    //
  };
  RealTimeClock clock;
  int n = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(clock.step(s.until), s.sleepUntil) << "step " << n;
    EXPECT_EQ(clock.now(), s.emulatedAfter) << "step " << n;
    ++n;
  }
}

TEST(RealTimeClock, CatchesUpWithTheRealClockButNeverGoesBackwards) {
  RealTimeClock clock;
  clock.step(kRefreshMicros - 10);
  clock.catchUp(100);
  EXPECT_EQ(clock.now(), kRefreshMicros - 10);
  clock.catchUp(5 * kRefreshMicros);
  EXPECT_EQ(clock.now(), 5 * kRefreshMicros);
  EXPECT_TRUE(clock.onTime(6 * kRefreshMicros - 1));
  EXPECT_FALSE(clock.onTime(6 * kRefreshMicros));
}

// A host on a simulated real clock running a paced animation as the program makes one: each
// frame is a display update (drawn at once when the host is on time), some work of the
// program's, and a wait for the next refresh, where the host draws what changed. Sleeping costs
// a late wake; drawing and the work cost real time.
struct Animation {
  std::uint64_t workMicros, drawMicros, lateWakeMicros;
};
struct AnimationRun {
  std::uint64_t realMicros = 0;
  int framesDrawn = 0;
};

AnimationRun runAnimation(const Animation& a, int frames, RealTimeClock& clock,
                          std::uint64_t real) {
  AnimationRun run;
  run.realMicros = real;
  bool changed = false;
  const auto draw = [&] {
    run.realMicros += a.drawMicros;
    ++run.framesDrawn;
    changed = false;
  };
  for (int frame = 0; frame < frames; ++frame) {
    changed = true;
    if (clock.onTime(run.realMicros)) draw();
    run.realMicros += a.workMicros;
    const std::uint64_t until = RealTimeClock::nextRefreshAfter(clock.now());
    while (const std::optional<std::uint64_t> refresh = clock.step(until)) {
      if (*refresh > run.realMicros) run.realMicros = *refresh + a.lateWakeMicros;
      if (changed && clock.onTime(run.realMicros)) draw();
    }
  }
  return run;
}

TEST(RealTimeClock, AnAnimationLastsItsWaitsAndALateHostDropsFramesNotTime) {
  constexpr int kFrames = 70;  // one second of refreshes
  const std::uint64_t paced = kFrames * kRefreshMicros;
  struct Case {
    const char* name;
    Animation animation;
    bool everyFrameDrawn;
  } cases[] = {
      {"a host that keeps up", {2000, 1000, 0}, true},
      {"work near a whole refresh shortens the sleeps", {12000, 2000, 0}, true},
      {"every wake late: the next deadline is kept", {2000, 1000, 4000}, true},
      {"drawing slower than the refresh: frames dropped", {2000, 30000, 1000}, false},
      {"a CPU four times slower", {8000, 24000, 4000}, false},
  };
  for (const Case& c : cases) {
    RealTimeClock clock;
    const AnimationRun run = runAnimation(c.animation, kFrames, clock, 0);
    // As long as its waits, less the first refresh's remainder, plus what is past the last one.
    const std::uint64_t slack =
        c.animation.workMicros + 2 * c.animation.drawMicros + c.animation.lateWakeMicros;
    EXPECT_LE(run.realMicros, paced + slack) << c.name;
    EXPECT_GE(run.realMicros, paced - kRefreshMicros) << c.name;
    if (c.everyFrameDrawn) {
      EXPECT_EQ(run.framesDrawn, kFrames) << c.name;
    } else {
      EXPECT_LT(run.framesDrawn, kFrames) << c.name;
      EXPECT_GT(run.framesDrawn, 0) << c.name;
    }
  }
}

// A key waited for for a minute: the animation after it starts from the moment the key came,
// with every frame, instead of racing through a minute of missed deadlines.
TEST(RealTimeClock, TheTimeAKeyTakesIsNotOwed) {
  RealTimeClock clock;
  const Animation animation{2000, 1000, 0};
  const std::uint64_t keyCame = 60'000'000;
  {
    const CaughtUpWhileReading reading(clock, [] { return std::uint64_t{5}; });
    EXPECT_EQ(clock.now(), 5u);
  }
  {
    std::uint64_t real = 5;
    const CaughtUpWhileReading reading(clock, [&real] { return real; });
    real = keyCame;  // the read returns a minute later
  }
  EXPECT_EQ(clock.now(), keyCame);
  const AnimationRun run = runAnimation(animation, 10, clock, keyCame);
  EXPECT_EQ(run.framesDrawn, 10);
  EXPECT_GE(run.realMicros, keyCame + 9 * kRefreshMicros);
}

}  // namespace
