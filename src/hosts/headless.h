// The headless host: keys from a script, a virtual clock that never waits for real, and
// snapshots of the display in a dump folder for tests and scripts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

// A key script that cannot be read: the message says why, in Turkish.
struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "05/03/1970{Enter}{F5}" → the keys it names: characters stand for themselves (UTF-8,
// delivered as their code page 857 codes), braces name keys, "{{" is a "{".
std::vector<Key> parseKeyScript(std::string_view script);

class HeadlessHost : public Host {
 public:
  // With a dump folder, snapshots and events.log go there; continuing, the numbering and the
  // log go on from an earlier run (a restart) instead of starting afresh.
  HeadlessHost(std::vector<Key> script, std::optional<std::filesystem::path> dumpDir,
               bool continuing = false);

  void present(const Pc& pc) override;
  std::optional<Key> readKey(const Pc& pc, bool wait) override;
  std::uint64_t nowMicros() override { return clockMicros_; }
  void waitUntil(std::uint64_t micros) override;
  void tone(int hz, int ticks) override;
  void bell() override;
  void logEvent(std::string_view line) override;
  void end(std::optional<int> exitCode, const Pc& pc) override;

  int snapshotsWritten() const { return snapshotNumber_; }
  // The first file of the dump that could not be written in full, if any: the run goes on,
  // and the caller reports it when the run is over.
  const std::optional<std::filesystem::path>& failedWrite() const { return failedWrite_; }
  bool scriptEnded() const { return next_ >= script_.size(); }

 private:
  void snapshot(const Pc& pc);
  void written(const std::filesystem::path& path, bool ok);

  std::vector<Key> script_;
  std::size_t next_ = 0;
  std::optional<std::filesystem::path> dumpDir_;
  int snapshotNumber_ = 0;
  std::uint64_t clockMicros_ = 0;
  std::optional<std::filesystem::path> failedWrite_;
};
