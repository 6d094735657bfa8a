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

#include "files/files.h"
#include "platform/host.h"
#include "platform/render.h"

// A key script that cannot be read: the message says why, in Turkish.
struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A dump folder that cannot be used (made, locked, emptied): the message says why, in Turkish.
struct DumpFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether a file name is one a dump writes (events.log, NNNN.txt/.attr/.png/.json, numbered
// from 0001 as "%04d"). A name alone never lets a file be removed: see HeadlessHost.
bool isDumpFileName(std::string_view name);

// "05/03/1970{Enter}{F5}" → the keys it names: characters stand for themselves (UTF-8,
// delivered as their code page 857 codes), braces name keys, "{{" is a "{".
std::vector<Key> parseKeyScript(std::string_view script);

class HeadlessHost : public Host {
 public:
  // With a dump folder, snapshots and events.log go there, and the folder is this run's alone
  // until it ends: it is locked, and an earlier dump in it is removed first. A folder is an
  // earlier dump only when every file in it has the shape of what a dump writes under its name
  // (events.log a log of the dump's events, each snapshot file named by that log or, where the
  // log has no exit, numbered after it); anything else is refused before anything is removed.
  // A restarted run passes the descriptor of the folder that the run before it held, and the
  // numbering and the log go on from there. Throws DumpFolderError.
  HeadlessHost(std::vector<Key> script, std::optional<std::filesystem::path> dumpDir,
               std::optional<int> inheritedDumpFolder = std::nullopt);

  void present(const Pc& pc) override;
  std::optional<Key> readKey(Pc& pc, bool wait) override;
  std::uint64_t nowMicros() override { return clockMicros_; }
  void waitUntil(std::uint64_t micros) override;
  bool clockIsVirtual() const override { return true; }
  void tone(int hz, int ticks) override;
  void bell() override;
  void logEvent(std::string_view line) override;
  void end(std::optional<int> exitCode, const Pc& pc) override;

  int snapshotsWritten() const { return snapshotNumber_; }
  // The first dump file that could not be written and why. The dump stops there: the run ends
  // with exit status 1 at its next key (or as soon as the failure is known: the files are
  // written on a thread of their own), and events.log says so, as it stood at that snapshot.
  struct FailedWrite {
    std::filesystem::path file;
    std::string why;
  };
  const std::optional<FailedWrite>& failedWrite() const { return failedWrite_; }
  bool scriptEnded() const { return next_ >= script_.size(); }
  // For the restart after end(std::nullopt): the dump folder's descriptor, kept open across
  // exec, or nothing without a dump.
  std::optional<int> handOverDumpFolder();

 private:
  void snapshot(const Pc& pc);
  void writeDumpFile(const std::string& name, std::string_view content, std::size_t mark);
  bool dumpFailed();
  void adopt(const CommitQueue::Failure& failure);
  void writeEventsLog();

  std::vector<Key> script_;
  std::size_t next_ = 0;
  std::optional<OutputFolder> dump_;
  CommitQueue commits_;      // the snapshots' files, each whole, in order (after dump_: it uses it)
  std::string eventsLog_;    // written whole when the run ends or restarts
  IndexedImage picture_;     // the snapshot's, its storage kept from one to the next
  PngSequenceEncoder pngs_;  // keeps what the next snapshot's picture has in common with this
  int snapshotNumber_ = 0;
  std::uint64_t clockMicros_ = 0;
  std::optional<FailedWrite> failedWrite_;
};
