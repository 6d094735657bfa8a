// A host that shows nothing, has no keys and plays nothing: for a PC that only draws (the batch
// job's chart images, tests of the drawing). Its clock moves only when waited on, as the
// headless host's does, so the paced steps of the program take no real time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/host.h"

class NullHost final : public Host {
 public:
  void present(const Pc&) override {}
  std::optional<Key> readKey(Pc&, bool) override { return std::nullopt; }
  std::uint64_t nowMicros() override { return nowMicros_; }
  void waitUntil(std::uint64_t micros) override { nowMicros_ = std::max(nowMicros_, micros); }
  bool clockIsVirtual() const override { return true; }
  void tone(int, int) override {}
  void bell() override {}

 private:
  std::uint64_t nowMicros_ = 0;
};
