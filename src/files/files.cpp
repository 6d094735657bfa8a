#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <system_error>

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporarySuffixLength = 6;

// Past a file-size limit the kernel sends SIGXFSZ, whose default kills the process in the
// middle of a file; ignored, the write fails with EFBIG and the file is given up cleanly.
void sizeLimitFailsWrites() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// Six letters and digits that differ between processes and between calls; O_EXCL settles
// the rare collision.
std::string temporarySuffix() {
  static std::atomic<unsigned> counter = 0;
  static const unsigned long long process = static_cast<unsigned long long>(getpid()) * 1000003ULL;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long seed =
      process ^ static_cast<unsigned long long>(now.tv_nsec) ^ (++counter * 7919ULL);
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
    suffix += kDigits[seed % 36];
    seed = seed / 36 + (seed % 36) * 2654435761ULL;
  }
  return suffix;
}

// Why a name cannot be written over: it is there and is no regular file.
std::string notARegularFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "bir FIFO (adlandırılmış boru), normal bir dosya değil";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "bir aygıt, normal bir dosya değil";
  if (S_ISDIR(mode)) return "bir klasör, dosya değil";
  if (S_ISSOCK(mode)) return "bir soket, normal bir dosya değil";
  return "normal bir dosya değil";
}

std::filesystem::path folderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// The name of the kernel's file system that folder is on when it is one of those that show the
// kernel's own objects, in which no file can be made (whatever the error says: /proc answers
// "no such file", /sys "permission denied").
const char* kernelFileSystem(const std::filesystem::path& folder) {
  struct statfs system {};
  if (statfs(folder.c_str(), &system) != 0) return nullptr;
  switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC: return "proc";
    case SYSFS_MAGIC: return "sysfs";
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC: return "cgroup";
    case DEVPTS_SUPER_MAGIC: return "devpts";
    case DEBUGFS_MAGIC: return "debugfs";
    case TRACEFS_MAGIC: return "tracefs";
    case SECURITYFS_MAGIC: return "securityfs";
    case BPF_FS_MAGIC: return "bpf";
    case PSTOREFS_MAGIC: return "pstore";
    case EFIVARFS_MAGIC: return "efivarfs";
    default: return nullptr;
  }
}

}  // namespace

std::string whyNotMade(const std::filesystem::path& path, int error) {
  const std::filesystem::path folder = folderOf(path);
  // The first folder of the way that is not there, if any.
  std::error_code failure;
  std::filesystem::path there = folder, missing;
  while (!std::filesystem::exists(there, failure)) {
    missing = there;
    if (there == folderOf(there)) break;
    there = folderOf(there);
  }
  if (!missing.empty() && (error == ENOENT || error == ENOTDIR))
    return "böyle bir klasör yok: " + missing.string();
  if (const char* system = kernelFileSystem(there))
    return there.string() + " çekirdeğin sanal dosya sisteminde (" + system +
           "): içinde dosya yapılamaz";
  switch (error) {
    case EACCES:
    case EPERM: return "klasöre yazma izni yok: " + folder.string();
    case EROFS: return "salt okunur dosya sistemi: " + folder.string();
    case ENOENT: return "klasörde yeni dosya yapılamıyor: " + folder.string();
    default: return describeFileError(error);
  }
}

namespace {

// A link is written through only when what it names lies in the same folder.
std::optional<std::filesystem::path> linkInsideFolder(const std::filesystem::path& link) {
  std::error_code error;
  const auto folder = std::filesystem::canonical(folderOf(link), error);
  if (error) return std::nullopt;
  // What the link names, itself resolved as far as it exists (it may name a new file).
  std::filesystem::path named = std::filesystem::read_symlink(link, error);
  if (error) return std::nullopt;
  if (named.is_relative()) named = folderOf(link) / named;
  const auto resolved = std::filesystem::weakly_canonical(named, error);
  if (error || resolved.parent_path() != folder) return std::nullopt;
  return resolved;
}

// Why a file that is there may not be written over, or empty when it may: the user's own
// permission (ACLs and a read-only mount included), and for a user whom no permission bit binds
// (root) the file's bits all the same, since a file made read-only for everyone is meant to stay
// as it is. The rename would replace it whatever its bits, so this is asked first.
std::string whyNotWritable(const std::filesystem::path& file, const struct stat& existing) {
  if ((existing.st_mode & 0222) == 0) return "dosya salt okunur (yazma izni yok)";
  if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return {};
  if (errno == EACCES || errno == EPERM) return "dosya salt okunur (yazma izni yok)";
  return describeFileError(errno);
}

// Whether name is a temporary that a run writing target (a name in the same folder) makes:
// "." + target + ".tmp-" and six of the letters and digits temporarySuffix gives.
bool isTemporaryOf(std::string_view name, std::string_view target) {
  const std::string start = "." + std::string(target) + std::string(kTemporaryMark);
  if (name.size() != start.size() + kTemporarySuffixLength || name.rfind(start, 0) != 0)
    return false;
  for (const char c : name.substr(start.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// Takes away the temporaries that killed runs left beside target: names of exactly its
// pattern, regular files of this user's, that no run is writing now (a writer holds a lock on
// its temporary, which dies with it). Anything else under such a name is left alone.
void removeLeftTemporaries(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  DIR* listing = opendir(folderOf(target).c_str());
  if (!listing) return;
  const int folder = dirfd(listing);
  std::vector<std::string> left;
  while (const dirent* entry = readdir(listing)) {
    if (isTemporaryOf(entry->d_name, name)) left.emplace_back(entry->d_name);
  }
  for (const std::string& temporary : left) {
    struct stat named {};
    struct stat opened {};
    if (fstatat(folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || named.st_uid != geteuid())
      continue;
    int fd = openat(folder, temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      fd = openat(folder, temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Still the file looked at, and no writer's: then it goes.
    if (fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(folder, temporary.c_str(), 0);
    }
    ::close(fd);
  }
  closedir(listing);
}

}  // namespace

std::string describeFileError(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC: return "diskte yer kalmadı";
    case EDQUOT: return "disk kotası doldu";
    case EFBIG: return "dosya boyutu sınırı aşıldı";
    case EACCES:
    case EPERM: return "izin yok";
    case EROFS: return "salt okunur dosya sistemi";
    case ENOENT: return "böyle bir klasör yok";
    case ENOTDIR: return "yolun bir parçası klasör değil";
    case EISDIR: return "bir klasör, dosya değil";
    case EIO: return "giriş/çıkış hatası";
    case ENAMETOOLONG: return "ad çok uzun";
    case ELOOP: return "çok fazla sembolik bağlantı";
    case EEXIST: return "bu adda bir şey zaten var";
    case EPIPE: return "okuyan taraf kapandı";
    case EBADF: return "dosya açık değil";
    case ENXIO: return "okuyan taraf yok";
    case EAGAIN: return "şimdi yazılamıyor (engellenirdi)";
    default: return "sistem hatası " + std::to_string(errnoValue);
  }
}

OutputFile::OutputFile(const std::filesystem::path& target) : target_(target), folder_(AT_FDCWD) {
  sizeLimitFailsWrites();
  const std::string name = target_.filename().string();
  if (name.empty() || name == "." || name == "..") {
    fail("dosya adı yok");
    return;
  }
  struct stat existing {};
  bool there = lstat(target_.c_str(), &existing) == 0;
  if (there && S_ISLNK(existing.st_mode)) {
    const auto inside = linkInsideFolder(target_);
    if (!inside) {
      fail("klasörün dışını gösteren bir bağlantı");
      return;
    }
    target_ = *inside;
    there = lstat(target_.c_str(), &existing) == 0;  // a link to a name not yet there: a new file
  }
  if (there) {
    std::string why = S_ISREG(existing.st_mode) ? whyNotWritable(target_, existing)
                                                : notARegularFile(existing.st_mode);
    if (!why.empty()) {
      fail(std::move(why));
      return;
    }
  } else if (errno != ENOENT) {
    fail(describeFileError(errno));
    return;
  }
  targetName_ = target_.string();
  removeLeftTemporaries(target_);
  if (!openTemporary()) return;
  // A file written over keeps its permission bits, as it would if it were rewritten in place
  // (not set-id bits: the file is now this user's); a new one keeps what the umask leaves of
  // 0666, as openTemporary made it.
  if (there && fchmod(fd_, existing.st_mode & 0777) != 0) fail(describeFileError(errno));
}

OutputFile::OutputFile(const OutputFolder& folder, std::string name)
    : target_(folder.path() / name), folder_(folder.descriptor()), targetName_(std::move(name)) {
  sizeLimitFailsWrites();
  if (targetName_.empty() || targetName_ == "." || targetName_ == ".." ||
      targetName_.find('/') != std::string::npos) {
    fail("dosya adı yok");
  } else if (folder_ < 0) {
    fail(describeFileError(EBADF));
  }
}

// The temporary file beside the target, under a name no other file has.
bool OutputFile::openTemporary() {
  const std::string base = folder_ == AT_FDCWD
                               ? (folderOf(target_) / ("." + target_.filename().string())).string()
                               : "." + targetName_;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporaryName_ = base + std::string(kTemporaryMark) + temporarySuffix();
    fd_ = ::openat(folder_, temporaryName_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ >= 0) {
    // Held while it is written, so that a run writing the same name later tells it from one
    // that a killed run left (removeLeftTemporaries); the lock goes with the descriptor.
    flock(fd_, LOCK_EX | LOCK_NB);
    return true;
  }
  const int why = errno;
  temporaryName_.clear();
  // In a folder held open, its path is not where the file is made: the error alone says it.
  fail(folder_ == AT_FDCWD ? whyNotMade(target_, why) : describeFileError(why));
  return false;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::fail(std::string why) {
  if (error_.empty()) error_ = why.empty() ? "bilinmeyen hata" : std::move(why);
  discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporaryName_.empty()) ::unlinkat(folder_, temporaryName_.c_str(), 0);
  temporaryName_.clear();
  buffer_.clear();
}

bool OutputFile::flushBuffer() {
  if (fd_ < 0 && !openTemporary()) return false;
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(describeFileError(n < 0 ? errno : ENOSPC));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::write(const void* bytes, std::size_t size) {
  if (!ok()) return false;
  buffer_.append(static_cast<const char*>(bytes), size);
  return buffer_.size() < kBufferBytes || flushBuffer();
}

WriteResult OutputFile::commit() {
  if (!ok() || !flushBuffer()) return {error_};
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    fail(describeFileError(errno));
    return {error_};
  }
  if (::renameat(folder_, temporaryName_.c_str(), folder_, targetName_.c_str()) != 0) {
    fail(describeFileError(errno));
    return {error_};
  }
  temporaryName_.clear();
  return {};
}

WriteResult writeFileWhole(const std::filesystem::path& path, std::string_view content) {
  OutputFile file(path);
  file.write(content);
  return file.commit();
}

bool isTemporaryFileName(std::string_view name) {
  const std::size_t mark = name.rfind(kTemporaryMark);
  return name.size() > 1 && name[0] == '.' && mark != std::string_view::npos && mark > 1 &&
         name.size() - mark - kTemporaryMark.size() == kTemporarySuffixLength;
}

std::string_view temporaryFileTarget(std::string_view name) {
  if (!isTemporaryFileName(name)) return {};
  return name.substr(1, name.rfind(kTemporaryMark) - 1);
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : path_(std::move(other.path_)), created_(std::move(other.created_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.created_.clear();
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    created_ = std::move(other.created_);
    fd_ = other.fd_;
    other.fd_ = -1;
    other.created_.clear();
  }
  return *this;
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OutputFolder OutputFolder::make(const std::filesystem::path& dir, std::string& error) {
  OutputFolder folder;
  if (dir.empty()) {
    error = "klasör adı boş";
    return folder;
  }
  folder.path_ = dir;
  std::error_code failure;
  std::filesystem::path p = std::filesystem::absolute(dir, failure);
  if (!p.has_filename()) p = p.parent_path();  // "out/" names the folder "out"
  while (!p.empty() && !std::filesystem::exists(std::filesystem::symlink_status(p, failure))) {
    folder.created_.push_back(p);
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  folder.fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd_ < 0) {
    const int why = errno;
    if (made && !folder.created_.empty()) {
      // The first folder that could not be made, and why.
      error = whyNotMade(folder.created_.back(), made.value());
    } else {
      error = why == ENOTDIR ? "bir klasör değil" : describeFileError(why);
    }
    folder.discard();
  }
  return folder;
}

OutputFolder OutputFolder::inherit(const std::filesystem::path& dir, int descriptor,
                                   std::string& error) {
  OutputFolder folder;
  folder.path_ = dir;
  struct stat held {
  }, named{};
  if (descriptor < 0 || fstat(descriptor, &held) != 0 || !S_ISDIR(held.st_mode) ||
      stat(dir.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    error = "devralınan klasör tanımlayıcısı bu klasör değil";
    return folder;
  }
  folder.fd_ = descriptor;
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return folder;
}

bool OutputFolder::lock() {
  return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

bool OutputFolder::keepAcrossExec() {
  return fd_ >= 0 && fcntl(fd_, F_SETFD, 0) == 0;
}

WriteResult OutputFolder::clearEarlierRun(
    const std::function<std::optional<std::string>(const std::vector<std::string>&)>&
        notOfEarlierRun) {
  static constexpr const char* kInTheWay = "klasörde dökümden başka bir şey var: ";
  if (fd_ < 0) return {describeFileError(EBADF)};
  std::error_code failure;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_, failure)) {
    names.push_back(entry.path().filename().string());
  }
  if (failure) return {describeFileError(failure.value())};
  // Looked at through the folder held, as the files are read and removed.
  for (const std::string& name : names) {
    struct stat info {};
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      return {kInTheWay + name};
    }
  }
  if (const auto name = notOfEarlierRun(names)) return {kInTheWay + *name};
  for (const std::string& name : names) {
    if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return {describeFileError(errno)};
  }
  return {};
}

std::optional<std::string> OutputFolder::readFile(const std::string& name,
                                                  std::size_t maxBytes) const {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<unsigned long long>(info.st_size) <= maxBytes) {
    content.emplace();
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || content->size() + static_cast<std::size_t>(n) > maxBytes) {
        content.reset();  // unreadable, or grown past the limit while it was read
        break;
      }
      if (n == 0) break;
      content->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return content;
}

void OutputFolder::discard() {
  for (const auto& folder : created_) {
    if (::rmdir(folder.c_str()) != 0) break;
  }
  created_.clear();
}

CommitQueue::~CommitQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CommitQueue::commit(std::unique_ptr<OutputFile> file, std::size_t mark) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&CommitQueue::work, this);
    } catch (const std::system_error&) {
      // No thread to be had: the file is committed here and now, in its turn all the same.
      idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
      busy_ = true;
      lock.unlock();
      Item item{std::move(file), mark};
      commitOne(item);
      lock.lock();
      busy_ = false;
      return;
    }
  }
  queue_.push_back({std::move(file), mark});
  if (waiting_) wake_.notify_one();
  std::vector<std::unique_ptr<OutputFile>> spent = takeSpent();
  lock.unlock();  // (and the spent files freed here)
}

std::vector<std::unique_ptr<OutputFile>> CommitQueue::takeSpent() {
  std::vector<std::unique_ptr<OutputFile>> spent;
  spent.swap(spent_);
  return spent;
}

void CommitQueue::commitOne(Item& item) {
  bool dropped;
  {
    const std::lock_guard lock(mutex_);
    dropped = failedFile_ != nullptr;
  }
  if (dropped) {
    item.file.reset();  // never opened: nothing of it is left
    return;
  }
  // Out of memory here is a failed file like any other: an exception would end the process.
  // (A reason that short is kept in the string itself, without allocating.)
  try {
    item.file->commit();
  } catch (const std::bad_alloc&) {
    item.file->abandon("bellek yetmedi");
  }
  if (item.file->ok()) return;
  const std::lock_guard lock(mutex_);
  if (!failedFile_) {
    failedFile_ = std::move(item.file);
    failedMark_ = item.mark;
  }
  failed_.store(true, std::memory_order_release);
}

void CommitQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      busy_ = false;
      idle_.notify_all();
      if (stopping_) return;
      waiting_ = true;
      wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      waiting_ = false;
      continue;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    commitOne(item);
    lock.lock();
    try {
      if (item.file) spent_.push_back(std::move(item.file));
    } catch (const std::bad_alloc&) {
      item.file.reset();  // freed here after all
    }
  }
}

std::optional<CommitQueue::Failure> CommitQueue::finish() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  const std::vector<std::unique_ptr<OutputFile>> spent = takeSpent();
  if (!failedFile_) return std::nullopt;
  return Failure{failedFile_->target(), failedFile_->error(), failedMark_};
}
