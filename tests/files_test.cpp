#include "files/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>

#include "run_binary.h"

namespace {

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a forked child and returns its exit status (128 + N for signal N).
int inChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a target name may be: written over when it is a file or new, refused at once when it
// is anything that could block, write elsewhere or is no file.
TEST(OutputFile, WritesFilesAndNewNamesRefusesTheRest) {
  const auto dir = freshFolder("output-targets");
  std::ofstream(dir / "old.txt") << "old content";
  chmod((dir / "old.txt").c_str(), 0640);
  std::ofstream(dir / "real.txt") << "real";
  std::filesystem::create_symlink("real.txt", dir / "inside-link.txt");
  std::filesystem::create_symlink("/dev/null", dir / "device-link.txt");
  std::filesystem::create_symlink("../elsewhere.txt", dir / "outside-link.txt");
  ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder.txt");
  struct Case {
    std::filesystem::path target;
    std::string refusal;              // empty: written
    std::filesystem::path writtenAs;  // where the content lands
  };
  const std::vector<Case> cases = {
      {dir / "new.txt", "", dir / "new.txt"},
      {dir / "old.txt", "", dir / "old.txt"},
      {dir / "inside-link.txt", "", dir / "real.txt"},
      {dir / "fifo.txt", "FIFO", {}},
      {dir / "device-link.txt", "klasörün dışını", {}},
      {dir / "outside-link.txt", "klasörün dışını", {}},
      {"/dev/null", "aygıt", {}},
      {dir / "folder.txt", "klasör", {}},
      {dir / "missing" / "x.txt", "böyle bir klasör yok", {}},
      {dir / "old.txt" / "x.txt", "klasör değil", {}},
      {dir / "", "dosya adı yok", {}},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const WriteResult result = writeFileWhole(c.target, "new content");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.target;
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.ok()) << c.target << ": " << result.error;
      EXPECT_EQ(readWholeFile(c.writtenAs), "new content") << c.target;
    } else {
      EXPECT_NE(result.error.find(c.refusal), std::string::npos)
          << c.target << ": " << result.error;
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "inside-link.txt")) << "the link stays a link";
  struct stat old {};
  ASSERT_EQ(stat((dir / "old.txt").c_str(), &old), 0);
  EXPECT_EQ(old.st_mode & 0777, 0640u) << "a file written over keeps its permissions";
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"device-link.txt", "fifo.txt", "folder.txt",
                                                    "inside-link.txt", "new.txt", "old.txt",
                                                    "outside-link.txt", "real.txt"}))
      << "no temporary file is left";
  std::filesystem::remove_all(dir);
}

// A write that fails part way (a file-size limit, a full disk) leaves neither the file nor
// its temporary; a killed one leaves only its temporary, never part of the file under its name.
TEST(OutputFile, NothingOfAFailedOrKilledWriteUnderTheName) {
  const auto dir = freshFolder("output-failures");
  std::ofstream(dir / "kept.bin") << "earlier";
  const std::string big(200'000, 'x');
  struct Case {
    const char* name;
    std::function<void()> before;  // in the child, before writing
    bool killed;
  } cases[] = {
      {"size-limit",
       [] {
         const rlimit limit{4096, 4096};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       false},
      {"killed", [] {}, true},
  };
  for (const Case& c : cases) {
    for (const char* name : {"fresh.bin", "kept.bin"}) {
      const int status = inChild([&] {
        c.before();
        OutputFile file(dir / name);
        file.write(big);
        if (c.killed) raise(SIGKILL);
        const WriteResult result = file.commit();
        return result.ok() ? 0 : result.error == "dosya boyutu sınırı aşıldı" ? 1 : 2;
      });
      EXPECT_EQ(status, c.killed ? 128 + SIGKILL : 1) << c.name << " " << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh.bin")) << c.name;
    EXPECT_EQ(readWholeFile(dir / "kept.bin"), "earlier") << c.name;
    for (const auto& left : namesIn(dir)) {
      if (left == "kept.bin") continue;
      EXPECT_TRUE(c.killed && isTemporaryFileName(left)) << c.name << " left " << left;
      std::filesystem::remove(dir / left);
    }
  }
  std::filesystem::remove_all(dir);
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

// A new file has what the umask leaves of 0666, whether it is named directly, through a link to
// a name not yet there or in a held folder; a file written over keeps its own mode, whatever
// the umask.
TEST(OutputFile, NewFilesHaveTheUmasksModeFilesWrittenOverTheirOwn) {
  enum class Kind { New, DanglingLink, Existing, LinkToExisting, InHeldFolder };
  struct Case {
    const char* what;
    Kind kind;
    mode_t umask, existing, expected;
  };
  const Case cases[] = {
      {"new, umask 077", Kind::New, 077, 0, 0600},
      {"new, umask 022", Kind::New, 022, 0, 0644},
      {"through a dangling link, umask 077", Kind::DanglingLink, 077, 0, 0600},
      {"through a dangling link, umask 022", Kind::DanglingLink, 022, 0, 0644},
      {"over a 0600 file, umask 022", Kind::Existing, 022, 0600, 0600},
      {"over a 0664 file, umask 077", Kind::Existing, 077, 0664, 0664},
      {"through a link to a 0640 file, umask 077", Kind::LinkToExisting, 077, 0640, 0640},
      {"in a held folder, umask 077", Kind::InHeldFolder, 077, 0, 0600},
      {"in a held folder, umask 022", Kind::InHeldFolder, 022, 0, 0644},
  };
  const auto base = freshFolder("output-modes");
  const mode_t saved = umask(022);
  for (const Case& c : cases) {
    const auto dir = base / std::to_string(&c - cases);
    std::filesystem::create_directories(dir);
    std::filesystem::path lands = dir / "out.ics";
    if (c.kind == Kind::DanglingLink || c.kind == Kind::LinkToExisting) {
      std::filesystem::create_symlink("nowhere", dir / "out.ics");
      lands = dir / "nowhere";
    }
    if (c.kind == Kind::Existing || c.kind == Kind::LinkToExisting) {
      std::ofstream(lands) << "earlier";
      chmod(lands.c_str(), c.existing);
    }
    umask(c.umask);
    WriteResult result;
    if (c.kind == Kind::InHeldFolder) {
      std::string error;
      OutputFolder folder = OutputFolder::make(dir, error);
      OutputFile file(folder, "out.ics");
      file.write("content");
      result = file.commit();
    } else {
      result = writeFileWhole(dir / "out.ics", "content");
    }
    umask(022);
    EXPECT_TRUE(result.ok()) << c.what << ": " << result.error;
    EXPECT_EQ(readWholeFile(lands), "content") << c.what;
    EXPECT_EQ(modeOf(lands), c.expected) << c.what << ": mode " << std::oct << modeOf(lands);
  }
  umask(saved);
  std::filesystem::remove_all(base);
}

// A file the user may not write is refused, not replaced (the rename could replace it): it
// keeps its content and mode, and no temporary is left. One with a write bit is written.
TEST(OutputFile, AReadOnlyFileIsRefusedAndStaysAsItWas) {
  struct Case {
    const char* what;
    mode_t mode;
    bool throughLink;
    bool written;
  };
  const Case cases[] = {
      {"0444", 0444, false, false}, {"0400", 0400, false, false},
      {"0555", 0555, false, false}, {"0444 through a link in the folder", 0444, true, false},
      {"0644", 0644, false, true},  {"0200", 0200, false, true},
  };
  for (const Case& c : cases) {
    const auto dir = freshFolder("output-read-only");
    std::ofstream(dir / "file.ics") << "earlier";
    chmod((dir / "file.ics").c_str(), c.mode);
    if (c.throughLink) std::filesystem::create_symlink("file.ics", dir / "link.ics");
    const WriteResult result =
        writeFileWhole(dir / (c.throughLink ? "link.ics" : "file.ics"), "new content");
    chmod((dir / "file.ics").c_str(), 0600);  // to read it back as any user
    if (c.written) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << result.error;
      EXPECT_EQ(readWholeFile(dir / "file.ics"), "new content") << c.what;
    } else {
      EXPECT_EQ(result.error, "dosya salt okunur (yazma izni yok)") << c.what;
      EXPECT_EQ(readWholeFile(dir / "file.ics"), "earlier") << c.what;
    }
    std::vector<std::string> expected = {"file.ics"};
    if (c.throughLink) expected.insert(expected.begin(), "link.ics");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir), expected) << c.what;
    std::filesystem::remove_all(dir);
  }
}

// A file or folder that cannot be made says why in the terms of what is in the way: the first
// folder of the way that is missing, the kernel's own file systems (where /proc answers "no
// such file" and /sys "permission denied"), a folder the user may not write.
TEST(OutputFile, AFileThatCannotBeMadeNamesTheRealCause) {
  const auto dir = freshFolder("output-causes");
  struct Case {
    std::filesystem::path target;
    std::string why;
    bool asFolder = true;  // a folder there cannot be made either (missing ones are made)
  } cases[] = {
      {"/proc/zamancark-test.svg",
       "/proc çekirdeğin sanal dosya sisteminde (proc): içinde dosya "
       "yapılamaz"},
      {"/sys/zamancark-test.svg",
       "/sys çekirdeğin sanal dosya sisteminde (sysfs): içinde dosya "
       "yapılamaz"},
      {dir / "missing" / "deeper" / "x.svg", "böyle bir klasör yok: " + (dir / "missing").string(),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeFileWhole(c.target, "x").error, c.why) << c.target;
    if (!c.asFolder) continue;
    std::string error;
    const OutputFolder folder = OutputFolder::make(c.target, error);
    EXPECT_EQ(error, c.why) << "folder " << c.target;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // Another user than the folder's owner (the tests may run as root, who may write anywhere).
  std::filesystem::create_directory(dir / "locked");
  chmod((dir / "locked").c_str(), 0555);
  chmod(dir.c_str(), 0755);
  const int status = inChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    const std::string expected = "klasöre yazma izni yok: " + (dir / "locked").string();
    std::string error;
    OutputFolder::make(dir / "locked" / "dump", error);
    return writeFileWhole(dir / "locked" / "x.svg", "x").error == expected && error == expected ? 0
                                                                                                : 1;
  });
  if (getuid() == 0) {
    EXPECT_EQ(status, 0);
  }
  std::filesystem::remove_all(dir);
}

// Writing a name takes away the temporaries that killed runs left for it, and nothing else:
// not another name's, not a name of another pattern, not a link, a folder or a FIFO, not
// another user's file, and not the temporary of a run writing the name right now.
TEST(OutputFile, TakesAwayOnlyTheTemporariesKilledRunsLeftForItsName) {
  const auto dir = freshFolder("output-left-temporaries");
  const int killed = inChild([&] {
    OutputFile file(dir / "k.ics");
    file.write(std::string(200'000, 'x'));
    raise(SIGKILL);
    return 0;
  });
  ASSERT_EQ(killed, 128 + SIGKILL);
  const std::vector<std::string> leftByKill = namesIn(dir);
  ASSERT_EQ(leftByKill.size(), 1u);
  ASSERT_TRUE(isTemporaryFileName(leftByKill[0])) << leftByKill[0];

  std::ofstream(dir / "linked") << "x";
  enum class Kind { File, Link, Folder, Fifo, OtherUsers };
  struct Planted {
    std::string name;
    Kind kind;
    bool stays;
  };
  std::vector<Planted> planted = {
      {".k.ics.tmp-abc123", Kind::File, false},    {".k.ics.tmp-zz9zz9", Kind::File, false},
      {".k.ics.tmp-ABC123", Kind::File, true},     {".k.ics.tmp-abc12", Kind::File, true},
      {".k.ics.tmp-abc1234", Kind::File, true},    {".k.ics.tmp-abc12!", Kind::File, true},
      {"k.ics.tmp-abc123", Kind::File, true},      {".k.icsx.tmp-abc123", Kind::File, true},
      {".other.ics.tmp-abc123", Kind::File, true}, {".k.ics.tmp-lnk000", Kind::Link, true},
      {".k.ics.tmp-dir000", Kind::Folder, true},   {".k.ics.tmp-fifo00", Kind::Fifo, true},
  };
  // Only a privileged user can give a file away.
  if (geteuid() == 0) planted.push_back({".k.ics.tmp-nobody", Kind::OtherUsers, true});
  for (const Planted& p : planted) {
    const auto path = dir / p.name;
    switch (p.kind) {
      case Kind::File: std::ofstream(path) << "left"; break;
      case Kind::Link: std::filesystem::create_symlink("linked", path); break;
      case Kind::Folder: std::filesystem::create_directory(path); break;
      case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
      case Kind::OtherUsers:
        std::ofstream(path) << "left";
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        break;
    }
  }
  // A run writing k.ics now: its temporary is there, on the disk, while the next one starts.
  OutputFile writing(dir / "k.ics");
  writing.write(std::string(200'000, 'w'));
  std::vector<std::string> live;
  for (const auto& name : namesIn(dir)) {
    if (isTemporaryFileName(name) && name != leftByKill[0] &&
        std::none_of(planted.begin(), planted.end(),
                     [&](const Planted& p) { return p.name == name; }))
      live.push_back(name);
  }
  ASSERT_EQ(live.size(), 1u);

  ASSERT_TRUE(writeFileWhole(dir / "k.ics", "next").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / leftByKill[0])) << "the killed run's temporary";
  for (const Planted& p : planted) {
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / p.name)), p.stays)
        << p.name;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / live[0])) << "the temporary of the run writing now";
  EXPECT_EQ(readWholeFile(dir / "linked"), "x");
  EXPECT_TRUE(writing.commit().ok()) << "the run writing now ends whole";
  EXPECT_EQ(readWholeFile(dir / "k.ics"), std::string(200'000, 'w'));
  std::filesystem::remove_all(dir);
}

TEST(OutputFile, TemporaryNames) {
  for (const char* name : {".duygusal.png.tmp-a1b2c3", ".0001.txt.tmp-zzzzzz"})
    EXPECT_TRUE(isTemporaryFileName(name)) << name;
  for (const char* name : {"duygusal.png", ".tmp-a1b2c3", ".x.tmp-abc", "x.tmp-a1b2c3", ".hidden"})
    EXPECT_FALSE(isTemporaryFileName(name)) << name;
}

TEST(OutputFolder, MakesLocksAndTakesBackWhatItMade) {
  const auto base = freshFolder("output-folder");
  std::string error;
  OutputFolder made = OutputFolder::make(base / "a" / "b", error);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(made.lock());
  OutputFolder again = OutputFolder::make(base / "a" / "b", error);
  ASSERT_EQ(error, "");
  EXPECT_FALSE(again.lock()) << "one holder at a time";
  made.discard();
  EXPECT_FALSE(std::filesystem::exists(base / "a")) << "both folders it made are gone";
  EXPECT_TRUE(std::filesystem::exists(base));

  std::ofstream(base / "file") << "x";
  for (const auto& bad : {std::filesystem::path(), base / "file", base / "file" / "below"}) {
    error.clear();
    OutputFolder refused = OutputFolder::make(bad, error);
    EXPECT_NE(error, "") << bad;
    EXPECT_LT(refused.descriptor(), 0) << bad;
  }
  EXPECT_EQ(namesIn(base), std::vector<std::string>{"file"});

  // A folder that holds something besides what the caller made is never removed.
  OutputFolder used = OutputFolder::make(base / "c", error);
  std::ofstream(base / "c" / "kept") << "x";
  used.discard();
  EXPECT_TRUE(std::filesystem::exists(base / "c" / "kept"));
  std::filesystem::remove_all(base);
}

// An earlier run's files go only as the caller judges them, having read them: anything that
// is no regular file is refused before it is asked, a name it gives back leaves the folder as
// it was, and a file is read only as what it is (no link followed, no FIFO opened, nothing
// past the limit).
TEST(OutputFolder, ClearsOnlyWhatItsCallerJudgesTheEarlierRuns) {
  const auto base = freshFolder("output-clear");
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> plant;
    std::optional<std::string> judged;  // the name the judgement gives back
    std::string refusal;                // empty: the folder is emptied
    bool asked;                         // whether the judgement is asked at all
  };
  const Case cases[] = {
      {"all the earlier run's", {}, std::nullopt, "", true},
      {"one judged not to be", {}, "b", "klasörde dökümden başka bir şey var: b", true},
      {"a folder", [](const auto& dir) { std::filesystem::create_directory(dir / "sub"); },
       std::nullopt, "klasörde dökümden başka bir şey var: sub", false},
      {"a FIFO", [](const auto& dir) { ASSERT_EQ(mkfifo((dir / "f").c_str(), 0600), 0); },
       std::nullopt, "klasörde dökümden başka bir şey var: f", false},
      {"a link to one of the files",
       [](const auto& dir) { std::filesystem::create_symlink("a", dir / "l"); }, std::nullopt,
       "klasörde dökümden başka bir şey var: l", false},
  };
  for (const Case& c : cases) {
    const auto dir = base / c.what;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a") << "earlier a";
    std::ofstream(dir / "b") << "earlier b";
    if (c.plant) c.plant(dir);
    const std::vector<std::string> before = namesIn(dir);
    std::string error;
    OutputFolder folder = OutputFolder::make(dir, error);
    ASSERT_EQ(error, "") << c.what;
    std::vector<std::string> shown;
    std::optional<std::string> read;
    const WriteResult result = folder.clearEarlierRun([&](const std::vector<std::string>& names) {
      shown = names;
      read = folder.readFile("b", 100);
      return c.judged;
    });
    EXPECT_EQ(result.error, c.refusal) << c.what;
    EXPECT_EQ(namesIn(dir), c.refusal.empty() ? std::vector<std::string>{} : before) << c.what;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.asked ? before : std::vector<std::string>{}) << c.what;
    EXPECT_EQ(read, c.asked ? std::optional<std::string>("earlier b") : std::nullopt) << c.what;
  }

  const auto dir = base / "read";
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "file") << "content";
  std::filesystem::create_symlink("file", dir / "link");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string error;
  const OutputFolder folder = OutputFolder::make(dir, error);
  EXPECT_EQ(folder.readFile("file", 7), "content");
  for (const auto& [name, limit] : std::vector<std::pair<std::string, std::size_t>>{
           {"file", 6}, {"link", 100}, {"fifo", 100}, {"sub", 100}, {"missing", 100}}) {
    EXPECT_EQ(folder.readFile(name, limit), std::nullopt) << name << " at most " << limit;
  }
  std::filesystem::remove_all(base);
}

// A file in a held folder is made through the folder's descriptor, and only when its bytes
// are written out: until then nothing of it is on the disk; when they outgrow the buffer, a
// temporary holds them, never the name. It replaces what was under the name, whole.
TEST(OutputFile, InAHeldFolderIsMadeOnlyWhenWrittenOut) {
  const auto base = freshFolder("output-in-folder");
  std::string error;
  OutputFolder folder = OutputFolder::make(base / "dump", error);
  ASSERT_EQ(error, "");
  std::ofstream(base / "dump" / "old.txt") << "earlier";
  {
    OutputFile small(folder, "small.txt");
    small.write("small content");
    EXPECT_EQ(namesIn(base / "dump"), std::vector<std::string>{"old.txt"}) << "nothing made yet";
    EXPECT_TRUE(small.commit().ok());
  }
  const std::string big(200'000, 'b');
  OutputFile large(folder, "old.txt");
  large.write(big);
  const auto during = namesIn(base / "dump");
  ASSERT_EQ(during.size(), 3u);
  EXPECT_TRUE(isTemporaryFileName(during[0])) << during[0];
  EXPECT_EQ(readWholeFile(base / "dump" / "old.txt"), "earlier") << "the name is untouched";
  EXPECT_TRUE(large.commit().ok());
  EXPECT_EQ(large.target(), base / "dump" / "old.txt");
  EXPECT_EQ(readWholeFile(base / "dump" / "old.txt"), big);
  EXPECT_EQ(readWholeFile(base / "dump" / "small.txt"), "small content");
  for (const char* bad : {"", ".", "..", "sub/x.txt"}) {
    OutputFile refused(folder, bad);
    EXPECT_FALSE(refused.ok()) << bad;
    EXPECT_FALSE(refused.commit().ok()) << bad;
  }
  OutputFile unheld(OutputFolder{}, "x.txt");
  EXPECT_EQ(unheld.commit().error, "dosya açık değil");
  EXPECT_EQ(namesIn(base / "dump"), (std::vector<std::string>{"old.txt", "small.txt"}));
  std::filesystem::remove_all(base);
}

// The queue commits in the order it is given; the first file that fails stops it: the files
// before it are whole, it and every later one are not there, and the failure names the file,
// the reason and its caller's mark. A queue that goes away commits what it holds first.
TEST(CommitQueue, InOrderAndStopsAtTheFirstFailure) {
  const auto base = freshFolder("commit-queue");
  std::string error;
  OutputFolder folder = OutputFolder::make(base, error);
  ASSERT_EQ(error, "");
  const auto file = [&](const std::string& name, const std::string& content) {
    auto f = std::make_unique<OutputFile>(folder, name);
    f->write(content);
    return f;
  };
  {
    CommitQueue queue;
    for (int i = 0; i < 20; ++i) queue.commit(file("a" + std::to_string(i), "a"), i);
    EXPECT_EQ(queue.finish(), std::nullopt);
    EXPECT_FALSE(queue.failed());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(readWholeFile(base / ("a" + std::to_string(i))), "a");

    // The same name over and over: the last one given is what stays.
    for (int i = 0; i < 30; ++i) queue.commit(file("same", std::to_string(i)), 0);
    queue.commit(file("b1", "b"), 1);
    auto failing = file("b2", "b");
    failing->abandon("kodlanamadı");
    queue.commit(std::move(failing), 2);
    queue.commit(file("b3", "b"), 3);
    const std::optional<CommitQueue::Failure> failure = queue.finish();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(queue.failed());
    EXPECT_EQ(failure->file, base / "b2");
    EXPECT_EQ(failure->why, "kodlanamadı");
    EXPECT_EQ(failure->mark, 2u);
    queue.commit(file("b4", "b"), 4);  // after the failure: dropped too
    EXPECT_EQ(queue.finish()->mark, 2u) << "the first failure stays the one said";
    EXPECT_EQ(readWholeFile(base / "same"), "29");
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("a" + std::to_string(i));
  expected.insert(expected.end(), {"b1", "same"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(base), expected);

  {
    CommitQueue queue;
    for (int i = 0; i < 10; ++i) queue.commit(file("c" + std::to_string(i), "c"), 0);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(readWholeFile(base / ("c" + std::to_string(i))), "c");
  std::filesystem::remove_all(base);
}

}  // namespace
