// A host module's host reaches the program through C calls: each call's result, and whatever
// the module's host throws, must arrive as the same result or the same exception, and the
// module's host must be given back when the program lets go of it.
#include "hosts/host_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/null_host.h"
#include "platform/platform.h"

namespace {

// A host whose every call runs one chosen action and records what it was given.
class ScriptedHost final : public Host {
 public:
  // The test keeps seen and gone and the host only refers to them, so they can still be read once
  // the host is destroyed. Both must outlive it.
  ScriptedHost(std::function<void()> action, std::vector<std::string>& seen, bool& gone)
      : action_(std::move(action)), seen_(seen), gone_(gone) {}
  ~ScriptedHost() override { gone_ = true; }

  void present(const Pc& pc) override { note("present " + std::to_string(pc.consoleAttribute)); }
  std::optional<Key> readKey(Pc& pc, bool wait) override {
    note(std::string("readKey ") + (wait ? "wait" : "poll"));
    // Written through the reference so that the caller can tell whether its own Pc was changed or
    // just a copy.
    pc.consoleAttribute = 0x1e;
    if (!wait) return std::nullopt;
    return Key{.character = 'a', .scanCode = 0x1e};
  }
  std::uint64_t nowMicros() override {
    note("nowMicros");
    // Needs 45 bits, so a result squeezed through a 32-bit type on the way would not match.
    return 0x123456789abcULL;
  }
  void waitUntil(std::uint64_t micros) override { note("waitUntil " + std::to_string(micros)); }
  // Being const, it cannot call note, so it runs the action directly and leaves no line in seen.
  bool clockIsVirtual() const override {
    action_();
    return true;
  }
  void tone(int hz, int ticks) override {
    note("tone " + std::to_string(hz) + " " + std::to_string(ticks));
  }
  void bell() override { note("bell"); }
  void logEvent(std::string_view line) override { note("log " + std::string(line)); }
  void end(std::optional<int> exitCode, const Pc&) override {
    note("end " + (exitCode ? std::to_string(*exitCode) : std::string("restart")));
  }

 private:
  // Records before acting, because the action may throw; the call is then on record even though it
  // never returned normally.
  void note(std::string what) {
    seen_.push_back(std::move(what));
    action_();
  }
  std::function<void()> action_;
  std::vector<std::string>& seen_;
  bool& gone_;
};

TEST(HostCalls, EveryCallArrivesWithItsArgumentsAndResult) {
  std::vector<std::string> seen;
  bool gone = false;
  {
    // Ownership goes through exportHost into the imported host. Leaving this scope must therefore
    // destroy the ScriptedHost, which sets gone.
    const std::unique_ptr<Host> host =
        importHost(exportHost(std::make_unique<ScriptedHost>([] {}, seen, gone)));
    // The Pc gets a host of its own, so the calls recorded in seen are those made directly through
    // the imported host.
    NullHost machineHost;
    Pc pc(PcConfig{}, machineHost);
    pc.consoleAttribute = 0x07;
    host->present(pc);
    EXPECT_EQ(host->readKey(pc, false), std::nullopt);
    EXPECT_EQ(host->readKey(pc, true), (Key{.character = 'a', .scanCode = 0x1e}));
    EXPECT_EQ(pc.consoleAttribute, 0x1e);  // the module's host changed the PC in place
    EXPECT_EQ(host->nowMicros(), 0x123456789abcULL);
    // This is 2^40 - 1, or 1099511627775 in the expected list, again too large for 32 bits.
    host->waitUntil(0xffffffffffULL);
    EXPECT_TRUE(host->clockIsVirtual());
    host->tone(880, 9);
    host->bell();
    // The view covers eight characters of a longer literal with no terminator after them. If only
    // the pointer crossed, the log would show the rest of the text too.
    host->logEvent(std::string_view("mode 12h, more after", 8));
    host->end(std::nullopt, pc);
    host->end(130, pc);
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone);
  // Ten lines for eleven calls: clockIsVirtual records nothing. The end calls show that a missing
  // exit code stays distinct from a number.
  const std::vector<std::string> expected = {
      "present 7",  "readKey poll", "readKey wait", "nowMicros",   "waitUntil 1099511627775",
      "tone 880 9", "bell",         "log mode 12h", "end restart", "end 130"};
  EXPECT_EQ(seen, expected);
}

struct ThrownCase {
  const char* name;
  std::function<void()> action;
  std::optional<int> exitCode;  // ProgramEnd expected; otherwise a runtime_error with message
  const char* message;
};

TEST(HostCalls, WhatTheModulesHostThrowsIsThrownAgainInTheProgram) {
  // ProgramEnd keeps its type and code, while the other exceptions arrive as runtime_error.
  // bad_alloc passes on its own what(), taken from the library here because the text is not
  // standardised, and a thrown int, which has no text, gets a fixed message.
  const ThrownCase cases[] = {
      {"end of input", [] { throw ProgramEnd{3}; }, 3, ""},
      {"interrupt", [] { throw ProgramEnd{130}; }, 130, ""},
      {"host failure", [] { throw std::runtime_error("pencere kayboldu"); }, std::nullopt,
       "pencere kayboldu"},
      {"no memory", [] { throw std::bad_alloc(); }, std::nullopt, std::bad_alloc().what()},
      {"anything else", [] { throw 42; }, std::nullopt, "konak bilinmeyen bir hatayla durdu"},
  };
  for (const ThrownCase& c : cases) {
    std::vector<std::string> seen;
    bool gone = false;
    const std::unique_ptr<Host> host =
        importHost(exportHost(std::make_unique<ScriptedHost>(c.action, seen, gone)));
    NullHost machineHost;
    Pc pc(PcConfig{}, machineHost);
    // Covers the nine calls ScriptedHost overrides. They share one host, so it must stay usable
    // after a call has thrown.
    const std::vector<std::function<void()>> calls = {
        [&] { host->present(pc); },  [&] { host->readKey(pc, true); }, [&] { host->nowMicros(); },
        [&] { host->waitUntil(1); }, [&] { host->clockIsVirtual(); },  [&] { host->tone(440, 1); },
        [&] { host->bell(); },       [&] { host->logEvent("x"); },     [&] { host->end(0, pc); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(i));
      try {
        calls[i]();
        ADD_FAILURE() << "nothing thrown";
      } catch (const ProgramEnd& end) {
        ASSERT_TRUE(c.exitCode.has_value());
        EXPECT_EQ(end.exitCode, *c.exitCode);
      } catch (const std::runtime_error& error) {
        ASSERT_FALSE(c.exitCode.has_value()) << error.what();
        EXPECT_STREQ(error.what(), c.message);
      }
    }
  }
}

// A module that cannot open its host says why through the same outcome.
TEST(HostCalls, AnOutcomeWithoutAMessageStillFails) {
  // A runtime_error cannot be built from a null pointer, so throwOutcome has to deal with a
  // missing message itself.
  ZcOutcome outcome{.kind = zcFailed, .exitCode = 0, .message = nullptr};
  EXPECT_THROW(throwOutcome(outcome), std::runtime_error);
  // The kind alone decides: the same null message with zcReturned throws nothing.
  ZcOutcome returned{.kind = zcReturned, .exitCode = 0, .message = nullptr};
  EXPECT_NO_THROW(throwOutcome(returned));
}

}  // namespace
