// Files written whole or not at all, and output folders that one run holds alone.
//
// Every file the program writes (images, dumps, calendars, drawings) goes through OutputFile:
// the bytes go to a temporary name beside the target, which is renamed into place only when
// all of them are written, so a full disk, a file-size limit or a kill never leaves part of a
// file under its final name. The target itself is never opened: a FIFO, a device, a folder or
// a link out of the folder under that name is refused at once instead of blocking or being
// written through, and so is a file the user may not write (a read-only one), which the rename
// would otherwise replace. A new file has the mode the umask leaves; one written over keeps its
// own. The temporaries of that name that killed runs left beside it are taken away first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Why something could not be written, as a short Turkish phrase ("diskte yer kalmadı"); empty
// when it was written. The caller names the file in its message.
struct WriteResult {
  std::string error;
  bool ok() const { return error.empty(); }
};

// The Turkish phrase for an errno value of a failed file operation.
std::string describeFileError(int errnoValue);
// Why path (a file or a folder) could not be made, the making having failed with errnoValue:
// the folder of the way that is not there, a file system of the kernel's objects (/proc), a
// folder without write permission, a read-only file system, named.
std::string whyNotMade(const std::filesystem::path& path, int errnoValue);

class OutputFolder;

class OutputFile {
 public:
  // Checks the target and opens a temporary file beside it; see ok() and error().
  explicit OutputFile(const std::filesystem::path& target);
  // A file named name in a folder that this run holds (OutputFolder): made through the
  // folder's descriptor, and only once its bytes are written out (at commit, or when they
  // outgrow the buffer), so that another thread may make it (CommitQueue). The name is not
  // checked as a target is: the folder held nothing but this program's files when it was
  // taken, and the rename replaces whatever else came under the name without opening it.
  OutputFile(const OutputFolder& folder, std::string name);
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
  bool openTemporary();
  bool flushBuffer();
  void fail(std::string why);
  void discard();

  std::filesystem::path target_;
  // The folder the names below are in (AT_FDCWD: they are paths), the temporary file's name
  // and the target's.
  int folder_;
  std::string temporaryName_, targetName_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

// Writes content as path, whole or not at all.
WriteResult writeFileWhole(const std::filesystem::path& path, std::string_view content);

// Whether a name in a folder is one of the program's own temporary files, as a killed run
// leaves them (".NAME.tmp-XXXXXX").
bool isTemporaryFileName(std::string_view name);
// The NAME of such a temporary file: the file it was to become (empty when name is none).
std::string_view temporaryFileTarget(std::string_view name);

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
  // Empties the folder for a fresh run when what it holds is an earlier run's; otherwise leaves
  // it alone and says what is in the way. Only regular files can be: anything else under a name
  // (a folder, a link, a FIFO) is refused here. notOfEarlierRun is given the files' names, in no
  // particular order, reads them as it needs (readFile) and returns the first that is not the
  // earlier run's, or nothing when all of them are: it alone decides what may be removed.
  WriteResult clearEarlierRun(
      const std::function<std::optional<std::string>(const std::vector<std::string>&)>&
          notOfEarlierRun);
  // A regular file of the folder read whole, without following a link or opening anything that
  // could block; nothing when there is no such file under that name or it holds more than
  // maxBytes.
  std::optional<std::string> readFile(const std::string& name, std::size_t maxBytes) const;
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

// Commits files on a thread of its own, one after another in the order they are handed over,
// so that a run writing many (a dump's snapshots) goes on while they are made. The first file
// that fails stops it: that file is given up (nothing of it is left) and every file handed over
// after it is dropped unwritten, as if the writer had stopped there.
class CommitQueue {
 public:
  // The file that failed, why, and the mark its caller gave it.
  struct Failure {
    std::filesystem::path file;
    std::string why;
    std::size_t mark = 0;
  };

  CommitQueue() = default;
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;
  // Waits for the files handed over.
  ~CommitQueue();

  // Hands a file over to be committed after those before it.
  void commit(std::unique_ptr<OutputFile> file, std::size_t mark);
  // Whether a file has failed; the answer may come a while after the failure.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // Waits until every file handed over is committed or dropped: the first failure, if any.
  std::optional<Failure> finish();

 private:
  struct Item {
    std::unique_ptr<OutputFile> file;
    std::size_t mark;
  };
  void work();
  void commitOne(Item& item);  // with the lock not held
  std::vector<std::unique_ptr<OutputFile>> takeSpent();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Item> queue_;
  // Files committed, for the thread that hands them over to free: memory freed on the thread
  // that took it, whose heap is then not locked by both threads at once.
  std::vector<std::unique_ptr<OutputFile>> spent_;
  bool busy_ = false, stopping_ = false, waiting_ = false;
  // The first file that failed, given up, its reason in it: described by finish() on the
  // caller's thread, since on this one running out of memory could not even copy its name.
  std::unique_ptr<OutputFile> failedFile_;
  std::size_t failedMark_ = 0;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};
