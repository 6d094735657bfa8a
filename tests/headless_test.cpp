/*
 * Drives a headless host from scripted keys and checks what it leaves in a dump folder. A script
 * becomes a list of keys, the host feeds them to a Pc, and a blocking read for a new key first
 * takes a numbered snapshot; end() with an exit code takes a last one and closes events.log, while
 * end() without one marks a restart and adds neither. The folder tests pin down which folders a
 * run may take over, both by building hosts here and by running the built program. Tests that
 * reuse a folder must let the earlier host go first, because a live host keeps the folder locked.
 */
#include "hosts/headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "platform/cp857.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "run_binary.h"

namespace {

// Expected keys are a character and a scan code. Plain characters carry scan code 0, keys without
// a character carry character 0, and a few have both, such as {Enter} with 13 and 28. Ctrl with a
// letter gives the letter's place in the alphabet, so V is 22. Modifier names ignore case. In
// "{{}" the doubled brace stands for one '{', and the '}' left over stands for itself. Turkish
// letters come out as single CP857 bytes.
TEST(KeyScript, NamesCharactersAndBraces) {
  const struct {
    const char* script;
    std::vector<Key> keys;
  } cases[] = {
      {"", {}},
      {"5/3", {{'5', 0}, {'/', 0}, {'3', 0}}},
      {"{Enter}{Esc}{Tab}{Backspace}", {{13, 28}, {27, 1}, {9, 15}, {8, 14}}},
      {"{Shift-Tab}{Alt-X}{alt-1}", {{0, 15}, {0, 45}, {0, 120}}},
      {"{F5}{F1}{F12}", {{0, scan::F5}, {0, scan::F1}, {0, scan::F12}}},
      {"{Ins}{Del}{Home}{End}{PgUp}{PgDn}", {{0, 82}, {0, 83}, {0, 71}, {0, 79}, {0, 73}, {0, 81}}},
      {"{Up}{Down}{Left}{Right}", {{0, 72}, {0, 80}, {0, 75}, {0, 77}}},
      {"{Ctrl-A}{ctrl-v}{CTRL-Z}", {{1, 0}, {22, 0}, {26, 0}}},
      {"{{}", {{'{', 0}, {'}', 0}}},
      {"ğŞı", {{0xA7, 0}, {0x9E, 0}, {0x8D, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseKeyScript(c.script), c.keys) << c.script;
  // Besides unknown, unclosed and empty names, the list holds malformed UTF-8: an overlong '/', an
  // encoded surrogate, a value above U+10FFFF and a sequence cut short. The literal with \xaf is
  // split in two because a hex escape takes in every hex digit that follows, so 03 would become
  // part of it.
  for (const char* bad : {"{Bogus}", "{Enter", "{F13}", "{Ctrl-1}", "{}", "€", "{İns}",
                          "05\xc0\xaf"
                          "03",
                          "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82", "{Alt-\xc4}"}) {
    EXPECT_THROW(parseKeyScript(bad), KeyScriptError) << bad;
  }
}

TEST(Snapshots, TextModeFilesAndEvents) {
  const auto dir = freshFolder("snapshot");
  HeadlessHost host({{'x', 0}}, dir);
  Pc pc(PcConfig{}, host);
  // Text memory holds two bytes a cell, the character at the even offset and its attribute at the
  // odd one. Offset 2 is therefore the second cell, whose attribute is left as it was.
  pc.textMemory[0] = 1;     // ☺
  pc.textMemory[1] = 0x1E;  // yellow on blue
  pc.textMemory[2] = 0xA7;  // ğ
  setKeyboardFlags(pc, 0x70);
  biosSetBorder(pc, 1);
  // The cursor move shows up in the JSON only; unlike the flags and the border it adds no line to
  // events.log.
  biosSetCursorPosition(pc, 11, 19);
  EXPECT_EQ(keyReadBlocking(pc), 'x');
  // Takes snapshot 0002 and writes the log, so events.log can be read only after this call.
  host.end(0, pc);
  const auto text = fileLines(dir / "0001.txt");
  ASSERT_EQ(text.size(), 25u);
  // Counts characters, not bytes: ☺ takes three bytes in UTF-8 and ğ two, so the first line is
  // longer than 80 bytes.
  for (const auto& line : text) EXPECT_EQ(decodeUtf8(line).size(), 80u);
  EXPECT_EQ(text[0].substr(0, 5), "☺ğ");
  const auto attributes = fileLines(dir / "0001.attr");
  ASSERT_EQ(attributes.size(), 25u);
  // Two hex digits a cell, so the first four are 1E for the cell set above and 07 for its
  // untouched neighbour. A full row is 80 cells, hence 160 digits.
  EXPECT_EQ(attributes[0].substr(0, 4), "1E07");
  EXPECT_EQ(attributes[24].size(), 160u);
  // The JSON gives numbers in decimal and the log in hex: the flags set as 0x70 are 112 here and
  // "flags 70" there.
  EXPECT_EQ(readWholeFile(dir / "0001.json"),
            "{\"mode\": 3, \"border\": 1, \"flags\": 112, \"cursor\": {\"row\": 11, \"col\": 19, "
            "\"start\": 13, \"end\": 14, \"visible\": true}}\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "0001.png"));
  EXPECT_EQ(fileLines(dir / "events.log"),
            (std::vector<std::string>{"flags 70", "border 01", "snapshot 0001", "snapshot 0002",
                                      "exit 0"}));
}

TEST(Snapshots, ExtendedKeyIsOneSnapshotAndTheScriptEndIsLogged) {
  const auto dir = freshFolder("extended");
  HeadlessHost host({{0, scan::F5}}, dir);
  Pc pc(PcConfig{}, host);
  // A key without a character takes two reads: the first gives 0, the second the scan code. Only
  // the first counts as waiting for a new key, so the pair makes one snapshot.
  EXPECT_EQ(keyReadBlocking(pc), 0);
  EXPECT_EQ(keyReadBlocking(pc), scan::F5);
  // With the script used up, the read logs script-end and throws. The macro swallows the
  // exception, so the exit code is handed to end() by hand below.
  EXPECT_THROW(keyReadBlocking(pc), ProgramEnd);
  host.end(3, pc);
  EXPECT_EQ(fileLines(dir / "events.log"),
            (std::vector<std::string>{"snapshot 0001", "script-end", "snapshot 0002", "exit 3"}));
}

// The files are written while the run goes on, but a file that fails stops the dump at its
// snapshot all the same: what the run did after that snapshot is not in the log, no later file
// is written, and the log ends with why and exit 1.
TEST(Snapshots, AFailedFileStopsTheDumpAtItsSnapshot) {
  const auto dir = freshFolder("failed-file");
  HeadlessHost host({{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}}, dir);
  // Made after the host, because the constructor takes an empty folder or an earlier dump, and a
  // folder with this directory in it is neither.
  std::filesystem::create_directories(dir / "0002.png");  // what the rename cannot replace
  Pc pc(PcConfig{}, host);
  int status = 0;
  try {
    // Only an exception leaves this loop. The read runs before its line is logged, so "snapshot
    // 0001" comes before "key a". Keys read after the failing snapshot may log lines too, but
    // those must not reach the file.
    for (;;) host.logEvent(std::string("key ") + char(keyReadBlocking(pc)));
  } catch (const ProgramEnd& end) {
    status = end.exitCode;
  }
  host.end(status, pc);
  EXPECT_EQ(fileLines(dir / "events.log"),
            (std::vector<std::string>{"snapshot 0001", "key a", "snapshot 0002",
                                      "write-failed 0002.png: bir klasör, dosya değil", "exit 1"}));
  ASSERT_TRUE(host.failedWrite());
  EXPECT_EQ(host.failedWrite()->file, dir / "0002.png");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // The 0002.png listed is the obstructing directory itself. 0002.txt and 0002.attr are there but
  // 0002.json is not, since it comes after the picture in the order of writing.
  EXPECT_EQ(names, (std::vector<std::string>{"0001.attr", "0001.json", "0001.png", "0001.txt",
                                             "0002.attr", "0002.png", "0002.txt", "events.log"}));
  std::filesystem::remove_all(dir);
}

// A restart hands the locked folder on: the next run numbers on and logs after the first.
TEST(Snapshots, ContinuingRunNumbersOn) {
  const auto dir = freshFolder("continue");
  std::optional<int> handedOver;
  {
    HeadlessHost first({{'x', 0}}, dir);
    Pc pc(PcConfig{}, first);
    EXPECT_EQ(keyReadBlocking(pc), 'x');
    // No exit code means a restart: no closing snapshot and no exit line, which leaves 0002 as the
    // next number.
    first.end(std::nullopt, pc);
    handedOver = first.handOverDumpFolder();
    ASSERT_TRUE(handedOver);
    // What exec keeps open: a copy of the descriptor, as the first run's object goes away.
    handedOver = dup(*handedOver);
  }
  // Without the descriptor this would count as a new run and start again at 0001. With an empty
  // script, its one snapshot is the one end() takes.
  HeadlessHost second({}, dir, handedOver);
  Pc pc(PcConfig{}, second);
  second.end(0, pc);
  EXPECT_TRUE(std::filesystem::exists(dir / "0002.json"));
  EXPECT_EQ(fileLines(dir / "events.log"),
            (std::vector<std::string>{"snapshot 0001", "snapshot 0002", "exit 0"}));
}

// A descriptor that is not the dump folder's is no restart.
TEST(DumpFolder, InheritedDescriptorMustBeTheFolder) {
  const auto dir = freshFolder("inherit-other");
  // A real, open directory, but not the dump folder, so being open is not enough. The 999 below
  // stands for a descriptor number the process is not expected to have open.
  const int other = open("/tmp", O_RDONLY | O_DIRECTORY);
  EXPECT_THROW(HeadlessHost({}, dir, other), DumpFolderError);
  EXPECT_THROW(HeadlessHost({}, dir, 999), DumpFolderError);
  close(other);
  std::filesystem::remove_all(dir);
}

TEST(DumpFolder, OnlyAnEarlierDumpIsClearedAnythingElseRefused) {
  const auto base = freshFolder("dump-rules");
  struct Case {
    const char* name;
    bool earlierDump;  // made by a run of the program first
    std::vector<std::string> files, folders;
    // Opening a FIFO to read blocks until a writer appears, so a check that opened events.log
    // before looking at its type could hang here instead of refusing.
    bool fifo;  // a FIFO named events.log
    bool used;  // the run may use it
  } cases[] = {
      {"empty", false, {}, {}, false, true},
      {"earlier-dump", true, {}, {}, false, true},
      {"foreign-file", false, {"0001.json", "notes.txt"}, {}, false, false},
      {"foreign-folder", false, {"events.log"}, {"0001.png"}, false, false},
      {"fifo", false, {}, {}, true, false},
  };
  for (const Case& c : cases) {
    const auto dir = base / c.name;
    std::filesystem::create_directories(dir);
    if (c.earlierDump) {
      ASSERT_EQ(runZamancark({"--date", "1995-03-07", "--keys", "05/03/1970{Enter}{Enter}abc{Esc}x",
                              "--dump", dir.string()})
                    .status,
                0);
    }
    for (const auto& f : c.files) std::ofstream(dir / f) << "earlier";
    for (const auto& f : c.folders) std::filesystem::create_directories(dir / f);
    if (c.fifo) {
      ASSERT_EQ(mkfifo((dir / "events.log").c_str(), 0600), 0);
    }
    std::vector<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      before.push_back(e.path().filename().string());
    std::sort(before.begin(), before.end());
    // A refusal has to come before anything is touched, so the names are compared with those
    // recorded before the constructor ran.
    if (!c.used) {
      EXPECT_THROW(HeadlessHost({}, dir), DumpFolderError) << c.name;
      std::vector<std::string> after;
      for (const auto& e : std::filesystem::directory_iterator(dir))
        after.push_back(e.path().filename().string());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before) << c.name << ": a refused folder is left as it was";
      continue;
    }
    HeadlessHost host({}, dir);
    Pc pc(PcConfig{}, host);
    host.end(0, pc);
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    // The new run has no keys, so end() makes its only snapshot. Higher numbers left from the
    // earlier run would show up here as extra names.
    EXPECT_EQ(after, (std::vector<std::string>{"0001.attr", "0001.json", "0001.png", "0001.txt",
                                               "events.log"}))
        << c.name;
    EXPECT_EQ(fileLines(dir / "events.log"), (std::vector<std::string>{"snapshot 0001", "exit 0"}))
        << c.name;
  }
  std::filesystem::remove_all(base);
}

// The files of a folder and what each holds.
std::map<std::string, std::string> contentsOf(const std::filesystem::path& dir) {
  // A map keeps names in order, so two folders compare directly with == and name lists taken from
  // it need no sorting.
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    contents[entry.path().filename().string()] = readWholeFile(entry.path());
  return contents;
}

// A dump as a run of the program leaves it, through the whole program.
void dumpOfARun(const std::filesystem::path& dir) {
  const BinaryResult run =
      runZamancark({"--date", "1995-03-07", "--keys", "05/03/1970{Enter}{Enter}abc{Esc}x", "--dump",
                    dir.string()});
  // A fatal assertion returns from this helper only; the test that called it carries on.
  ASSERT_EQ(run.status, 0) << run.err;
}

// Snapshots taken and the host gone without its end, as a kill leaves the folder (a kill
// waits for no file, but whatever the queue got to is there whole): the log is written only
// at the end or at a restart. Restarted, the run before handed the folder over first.
void dumpOfARunKilled(const std::filesystem::path& dir, bool restarted) {
  std::optional<int> handedOver;
  if (restarted) {
    HeadlessHost first({}, dir);
    Pc pc(PcConfig{}, first);
    // This first run reads no key and so takes no snapshot. Numbering still starts at 0001
    // afterwards, and four reads reach 0004 with or without a restart.
    EXPECT_THROW(programRestart(pc), ProgramRestart);
    first.end(std::nullopt, pc);
    handedOver = first.handOverDumpFolder();
    ASSERT_TRUE(handedOver);
    handedOver = dup(*handedOver);  // what exec keeps open
  }
  auto host = std::make_unique<HeadlessHost>(parseKeyScript("05/03/1970{Enter}"), dir, handedOver);
  Pc pc(PcConfig{}, *host);
  for (int key = 0; key < 4; ++key) keyReadBlocking(pc);
  // Destroys the host without end(). The check follows at once, so the destructor must not return
  // before 0004.json, the last file of the fourth snapshot, is in place.
  host.reset();
  ASSERT_TRUE(std::filesystem::exists(dir / "0004.json"));
  ASSERT_EQ(std::filesystem::exists(dir / "events.log"), restarted);
}

// A dump folder is emptied only when what it holds proves to be an earlier dump: a run's whole
// dump, or one cut short by a kill, with or without a restart before it, is replaced; a
// folder of anything else, or a dump with anything else beside it, is refused with one line
// and exit 1 before anything is removed or written. Through the whole program, as a user
// would run it.
TEST(DumpFolder, NothingButAnEarlierDumpIsEverRemoved) {
  const auto base = freshFolder("dump-proof");
  const auto fresh = base / "fresh";
  const std::vector<std::string> args = {"--date", "1995-03-07", "--keys", "x", "--dump"};
  std::vector<std::string> freshArgs = args;
  freshArgs.push_back(fresh.string());
  // The yardstick for accepted folders: the same arguments with a folder nobody has used. One key
  // and then the end of the script gives exit status 3.
  const BinaryResult freshRun = runZamancark(freshArgs);
  ASSERT_EQ(freshRun.status, 3) << freshRun.err;
  const auto dump = base / "dump";
  dumpOfARun(dump);
  const auto dumpFiles = contentsOf(dump);
  // Replaces a file that already exists. The stream is a temporary, so the content is flushed and
  // closed by the end of the statement.
  const auto put = [](const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
  };
  // A valid picture of the text screen's size in one flat colour, written by the same PNG writer:
  // format and size alone must not make a file pass as part of a dump.
  IndexedImage picture{kTextPixelWidth, kTextPixelHeight, {}};
  picture.pixels.assign(std::size_t{kTextPixelWidth} * kTextPixelHeight, 7);

  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string inTheWay;  // the name the refusal gives; empty: the folder is used
  };
  const Case cases[] = {
      {"50 photos named as frames",
       [&](const auto& dir) {
         for (int i = 1; i <= 50; ++i) {
           char name[16];
           std::snprintf(name, sizeof name, "%04d.png", i);
           put(dir / name, "photo\n");
         }
       },
       "0001.png"},
      {"another program's events.log",
       [&](const auto& dir) { put(dir / "events.log", "2024-05-01 12:00:00 yedekleme başladı\n"); },
       "events.log"},
      {"a log of the dump's lines with a line after the exit",
       [&](const auto& dir) { put(dir / "events.log", "snapshot 0001\nexit 0\nbell\n"); },
       "events.log"},
      {"a lone 9999.txt", [&](const auto& dir) { put(dir / "9999.txt", "scan\n"); }, "9999.txt"},
      {"a dump's text screen alone, which any text could be",
       [&](const auto& dir) { put(dir / "0001.txt", dumpFiles.at("0001.txt")); }, "0001.txt"},
      {"a picture of another program's under a picture's name",
       [&](const auto& dir) { ASSERT_TRUE(writePng(dir / "0001.png", toRgba(picture)).ok()); },
       "0001.png"},
      {"an earlier dump", [&](const auto& dir) { dumpOfARun(dir); }, ""},
      {"an earlier dump and a file of the user's",
       [&](const auto& dir) {
         dumpOfARun(dir);
         put(dir / "notes.txt", "mine\n");
       },
       "notes.txt"},
      {"an earlier dump and a snapshot file its finished log does not name",
       [&](const auto& dir) {
         dumpOfARun(dir);
         // The content is genuine; only the number is wrong. A finished log settles which
         // snapshots belong to the dump.
         put(dir / "0099.json", dumpFiles.at("0001.json"));
       },
       "0099.json"},
      {"an earlier dump with a photo for one of its pictures",
       [&](const auto& dir) {
         dumpOfARun(dir);
         // Here the name is one the log accounts for and the content is wrong, so both have to be
         // checked.
         put(dir / "0005.png", "photo\n");
       },
       "0005.png"},
      {"a run killed before its end, its temporaries left",
       [&](const auto& dir) {
         dumpOfARunKilled(dir, false);
         // What a kill during a rename's write leaves: a beginning of the file, or nothing.
         put(dir / ".0005.txt.tmp-k1ll3d", dumpFiles.at("0005.txt").substr(0, 1001));
         // The killed run got as far as 0004, so its temporaries belong to 0005. A truncated
         // beginning of a real file is accepted, and so is an empty one.
         put(dir / ".0005.png.tmp-a1b2c3", dumpFiles.at("0005.png").substr(0, 50));
         put(dir / ".0005.json.tmp-000000", "");
       },
       ""},
      {"a run killed with a temporary that holds something else",
       [&](const auto& dir) {
         dumpOfARunKilled(dir, false);
         put(dir / ".0005.png.tmp-a1b2c3", "photo\n");
       },
       ".0005.png.tmp-a1b2c3"},
      {"a restarted run killed before its end",
       [&](const auto& dir) { dumpOfARunKilled(dir, true); }, ""},
      {"a dump that stopped at a file it could not write, the obstacle taken away",
       [&](const auto& dir) {
         {
           // The inner scope ends this host before the program is started on the same folder;
           // otherwise the lock would cause the refusal or failure.
           HeadlessHost host(parseKeyScript("abc"), dir);
           std::filesystem::create_directories(dir / "0002.png");
           Pc pc(PcConfig{}, host);
           EXPECT_THROW(for (;;) keyReadBlocking(pc), ProgramEnd);
           host.end(1, pc);
           ASSERT_TRUE(host.failedWrite());
         }
         std::filesystem::remove(dir / "0002.png");
         ASSERT_EQ(fileLines(dir / "events.log").back(), "exit 1");
       },
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Case names contain spaces and quotes, so the folders are numbered instead.
    const auto dir = base / std::to_string(++n);
    std::filesystem::create_directories(dir);
    c.make(dir);
    const auto before = contentsOf(dir);
    std::vector<std::string> run = args;
    run.push_back(dir.string());
    const BinaryResult result = runZamancark(run);
    EXPECT_EQ(result.out, "") << c.name;
    if (c.inTheWay.empty()) {
      EXPECT_EQ(result.status, freshRun.status) << c.name << ": " << result.err;
      EXPECT_EQ(result.err, "") << c.name;
      std::vector<std::string> names, freshNames;
      for (const auto& [name, content] : contentsOf(dir)) names.push_back(name);
      for (const auto& [name, content] : contentsOf(fresh)) freshNames.push_back(name);
      EXPECT_EQ(names, freshNames) << c.name << ": the earlier dump is replaced";
      // Names and log must match the fresh run; the contents of the snapshot files are not
      // compared here.
      EXPECT_EQ(readWholeFile(dir / "events.log"), readWholeFile(fresh / "events.log")) << c.name;
      continue;
    }
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    // The whole of stderr is compared, so a second line, or another file name than the expected
    // one, fails the case.
    EXPECT_EQ(result.err,
              "zamancark: döküm klasörü yazılamıyor: " + dir.string() +
                  " — klasörde dökümden başka bir şey var: " + c.inTheWay +
                  "; yalnızca boş ya da önceki bir dökümü tutan bir klasör kullanılır\n")
        << c.name;
    const auto after = contentsOf(dir);
    EXPECT_EQ(after.size(), before.size()) << c.name << ": nothing removed, nothing written";
    EXPECT_TRUE(after == before) << c.name << ": every file keeps its content";
  }
  std::filesystem::remove_all(base);
}

TEST(DumpFolder, OneRunAtATime) {
  const auto dir = freshFolder("dump-lock");
  // make_unique cannot deduce a bare {}, so the empty key list is spelled out.
  auto first = std::make_unique<HeadlessHost>(std::vector<Key>{}, dir);
  try {
    // Both hosts live in one process, so the lock must hold within a process too. A lock owned by
    // the process as a whole, such as fcntl's F_SETLK, would let the second one in.
    HeadlessHost second({}, dir);
    ADD_FAILURE() << "a second run took a folder in use";
  } catch (const DumpFolderError& e) {
    EXPECT_NE(std::string(e.what()).find("başka bir çalışma"), std::string::npos) << e.what();
  }
  first.reset();
  EXPECT_NO_THROW(HeadlessHost({}, dir)) << "free again once the first run has ended";
  std::filesystem::remove_all(dir);
}

// Numbers start at 1 and are padded to four digits, growing only when needed: 12345 is a dump's
// number, while 0000, 00001 and 01234 are not. Extensions are case-sensitive.
TEST(DumpFolder, NamesThatAreDumpFiles) {
  for (const char* name : {"events.log", "0001.txt", "0042.attr", "9999.png", "12345.json"})
    EXPECT_TRUE(isDumpFileName(name)) << name;
  for (const char* name : {"001.txt", "0001.txt.bak", "abcd.png", "0001", "events.log~", "x.json",
                           "0001.PNG", ".0001.png", "0000.png", "00001.txt", "01234.json"})
    EXPECT_FALSE(isDumpFileName(name)) << name;
}

TEST(VirtualClock, NeverWaitsForReal) {
  HeadlessHost host({}, std::nullopt);
  Pc pc(PcConfig{}, host);
  // Moves the clock a full minute at once; no dump folder is given, so nothing is written.
  host.waitUntil(60'000'000);
  EXPECT_EQ(host.nowMicros(), 60'000'000u);
  displayUpdated(pc);  // on to the next 1/70 s refresh
  EXPECT_EQ(host.nowMicros() % kRefreshMicros, 0u);
  // Needed beside the remainder check, which a clock that had gone back to zero would pass as
  // well.
  EXPECT_GT(host.nowMicros(), 60'000'000u);
}

}  // namespace
