// Files written whole or not at all, and output folders that one run holds alone.
//
// Every file the program writes (images, dumps, calendars, drawings) goes through OutputFile:
// the bytes go to a temporary name beside the target, which is renamed into place only when
// all of them are written, so a full disk, a file-size limit or a kill never leaves part of a
// file under its final name. The target itself is never opened: a FIFO, a device, a folder or
// a link out of the folder under that name is refused at once instead of blocking or being
// written through.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Why something could not be written, as a short Turkish phrase ("diskte yer kalmadı"); empty
// when it was written. The caller names the file in its message.
struct WriteResult {
  std::string error;
  bool ok() const { return error.empty(); }
};

// The Turkish phrase for an errno value of a failed file operation.
std::string describeFileError(int errnoValue);

class OutputFile {
 public:
  // Checks the target and opens a temporary file beside it; see ok() and error().
  explicit OutputFile(const std::filesystem::path& target);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // A file that was not committed leaves nothing behind.
  ~OutputFile();

  // False once anything failed; error() says what.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Where the file goes (a link inside its folder resolved).
  const std::filesystem::path& target() const { return target_; }

  // Appends bytes; false (and nothing more is written) after the first failure.
  bool write(const void* bytes, std::size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Gives the file up for a reason of the caller's (an encoder that failed).
  void abandon(std::string why) { fail(std::move(why)); }
  // Writes what is buffered, closes the file and renames it into place. The result of the
  // whole file: on failure nothing of it is left.
  WriteResult commit();

 private:
  bool flushBuffer();
  void fail(std::string why);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

// Writes content as path, whole or not at all.
WriteResult writeFileWhole(const std::filesystem::path& path, std::string_view content);

// Whether a name in a folder is one of the program's own temporary files, as a killed run
// leaves them (".NAME.tmp-XXXXXX").
bool isTemporaryFileName(std::string_view name);

// A folder for the output of one run: made with any missing parents (which discard() removes
// again after a failed run, when they are empty), and held against other runs by a lock on the
// folder itself, which a restarted run inherits with its descriptor.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // Makes the folder (and its missing parents) if needed. Fails with a Turkish phrase when
  // the path is empty or names something that is not a folder.
  static OutputFolder make(const std::filesystem::path& dir, std::string& error);
  // The folder an earlier run of this process's executable locked and handed over as an open
  // descriptor; it must be the folder at dir.
  static OutputFolder inherit(const std::filesystem::path& dir, int descriptor, std::string& error);

  // Takes the folder for this run alone; false when another run holds it.
  bool lock();
  // Empties the folder for a fresh run when everything in it passes belongsToEarlierRun;
  // otherwise leaves it alone and says what is in the way.
  WriteResult clearEarlierRun(const std::function<bool(std::string_view)>& belongsToEarlierRun);
  // After a failed run: removes the folders make() created, where they are empty.
  void discard();

  const std::filesystem::path& path() const { return path_; }
  // The open descriptor of the folder, for a restart to inherit (-1 when none).
  int descriptor() const { return fd_; }
  // Lets the descriptor survive exec, for the restarted run.
  bool keepAcrossExec();

 private:
  std::filesystem::path path_;
  std::vector<std::filesystem::path> created_;  // deepest first
  int fd_ = -1;
};
