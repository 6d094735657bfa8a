// A host for tests: keys from a queue, a virtual clock, and a record of what the platform
// told it (events, tones, bells, presented frames).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

class RecordingHost : public Host {
 public:
  std::deque<Key> keys;
  std::vector<std::string> events;
  int frames = 0;
  std::uint64_t clock = 0;

  void present(const Pc&) override { ++frames; }
  std::optional<Key> readKey(Pc&, bool wait) override {
    if (keys.empty()) {
      if (wait) throw ProgramEnd{3};
      return std::nullopt;
    }
    const Key key = keys.front();
    keys.pop_front();
    return key;
  }
  std::uint64_t nowMicros() override { return clock; }
  void waitUntil(std::uint64_t micros) override {
    if (micros > clock) clock = micros;
  }
  void tone(int hz, int ticks) override {
    events.push_back("tone " + std::to_string(hz) + " " + std::to_string(ticks));
  }
  void bell() override { events.push_back("bell"); }
  void logEvent(std::string_view line) override { events.emplace_back(line); }
};

// The text of one row of text memory, character bytes only.
inline std::string textRow(const Pc& pc, int row) {
  std::string out;
  for (int col = 0; col < kTextCols; ++col)
    out += static_cast<char>(pc.textMemory[(row * kTextCols + col) * 2]);
  return out;
}
