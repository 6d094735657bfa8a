/*
 * Checks how the program starts: which adapter it detects, whether it refuses it, and when it
 * restarts itself to leave video mode 7. Some tests call the program's functions in-process on a
 * RecordingHost, whose clock is virtual; the others run the real binary and read back the exit
 * status, screens and events.log it leaves in a dump folder. One table of adapters serves both
 * kinds, so detection and the refusal screen are held to the same list. The last test pins which
 * birth-date texts are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "app/machine.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "platform/cp857.h"
#include "recording_host.h"
#include "run_binary.h"

namespace {

// One row drives two tests: adapter configures the in-process Pc, while name is passed to the
// binary as its --adapter value and labels failures.
struct AdapterCase {
  const char* name;
  Adapter adapter;
  int16 adapterClass, monoFlag;
  const char* line;  // the refusal screen's adapter line, UTF-8; nullptr when VGA passes
};

// The class alone decides the refusal: both rows of class 6 pass, monochrome or not, and every
// lower class has a line.
const AdapterCase kAdapters[] = {
    {"vga", Adapter::Vga, 6, 0, nullptr},
    {"vga-mono", Adapter::VgaMono, 6, 1, nullptr},
    {"mcga", Adapter::Mcga, 5, 0, "Video kartınız uyumsuz! ===> MCGA Color"},
    {"mcga-mono", Adapter::McgaMono, 5, 1, "Video kartınız uyumsuz! ===> MCGA Monochrome"},
    {"ega", Adapter::Ega, 4, 0, "Video kartınız uyumsuz! ===> EGA Color"},
    {"ega-mono", Adapter::EgaMono, 4, 1, "Video kartınız uyumsuz! ===> EGA Monochrome"},
    {"cga", Adapter::Cga, 3, 0, "Video kartınız uyumsuz! ===> CGA Color"},
    {"hercules", Adapter::Hercules, 2, 1, "Video kartınız uyumsuz! ===> Hercules Monochrome"},
    {"mda", Adapter::Mda, 1, 1, "Video kartınız uyumsuz! ===> MDA Monochrome"},
};

TEST(GADAPTER, EveryAdapterClass) {
  for (const AdapterCase& c : kAdapters) {
    RecordingHost host;
    PcConfig config;
    config.adapter = c.adapter;
    Pc pc(config, host);
    // No row expects class 0, so a GADAPTER that left the class unset would fail on every adapter.
    int16 adapterClass = 0, monoFlag = 0;
    GADAPTER(pc, adapterClass, monoFlag);
    EXPECT_EQ(adapterClass, c.adapterClass) << c.name;
    EXPECT_EQ(monoFlag, c.monoFlag) << c.name;
  }
}

// host.clock starts at 0 and moves only when something waits on the host, so afterwards it holds
// the emulated time the detection took; nothing really sleeps. A PC timer tick is about 54,925
// microseconds, which gives the bounds for the Mda.
TEST(GADAPTER, RetraceTestTakesOneToTwoTicks) {
  for (Adapter adapter : {Adapter::Hercules, Adapter::Mda}) {
    RecordingHost host;
    PcConfig config;
    config.adapter = adapter;
    Pc pc(config, host);
    int16 adapterClass = 0, monoFlag = 0;
    GADAPTER(pc, adapterClass, monoFlag);
    if (adapter == Adapter::Mda) {
      EXPECT_GE(host.clock, 55000u);  // two tick changes: between one and two ticks
      EXPECT_LE(host.clock, 110000u);
    } else {
      // Less than half a tick, so the Hercules was recognised without waiting for the two tick
      // changes.
      EXPECT_LT(host.clock, 25000u);  // the first vertical retrace gives it away
    }
  }
}

// Dumped rows may be padded with spaces; a row of nothing but spaces becomes "", which is how the
// expected screen writes a blank one.
std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(StartUp, RefusalScreenForEveryClassBelowVga) {
  for (const AdapterCase& c : kAdapters) {
    const auto dir = freshFolder(std::string("refusal-") + c.name);
    // The key script is empty: a refusal must reach its end without a key, while an accepted
    // adapter stops with status 3 at its first wait for one.
    const BinaryResult run =
        runZamancark({"--keys", "", "--dump", dir.string(), "--adapter", c.name});
    const auto screen = fileLines(dir / "0001.txt");
    // Stops the test on a short screen, so the row lookups below stay within the vector.
    ASSERT_EQ(screen.size(), 25u) << c.name;
    const auto events = fileLines(dir / "events.log");
    if (!c.line) {  // a VGA goes on to the title screen and waits for the birth date
      EXPECT_EQ(run.status, 3) << c.name << run.err;
      // The box corner takes three bytes in UTF-8, hence substr(0, 3) for a single character.
      EXPECT_EQ(screen[0].substr(0, 3), "┌") << c.name;
      EXPECT_EQ(events.back(), "exit 3") << c.name;
      continue;
    }
    EXPECT_EQ(run.status, 0) << c.name << run.err;
    // c.line becomes a std::string here, which a null pointer must not; the continue above keeps
    // the VGA rows away.
    const std::vector<std::string> expected = {
        "DONANIM HATASI!",
        "",
        c.line,
        "",
        "Bu program VGA yada daha üst video kartlarında çalışır!",
        ""};
    for (std::size_t row = 0; row < expected.size(); ++row) {
      EXPECT_EQ(rstrip(screen[row]), expected[row]) << c.name << " row " << row;
    }
    // The whole log is compared, so a second bell or a mode change before the refusal would fail
    // too.
    EXPECT_EQ(events, (std::vector<std::string>{"bell", "snapshot 0001", "exit 0"})) << c.name;
  }
}

TEST(StartUp, ModeSevenRestartsOnceIntoModeTwo) {
  const auto dir = freshFolder("restart");
  std::filesystem::create_directories(dir);
  const BinaryResult run =
      runZamancark({"--keys", "{Esc}x", "--dump", dir.string(), "--video-mode", "7"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto events = fileLines(dir / "events.log");
  ASSERT_GE(events.size(), 3u);
  // Events from before and after the restart stand in one log, in order, so the restarted program
  // goes on with the dump instead of beginning it anew.
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"mode 02", "restart", "border 01"}));
  // The restarted run finds mode 2 and must not restart again.
  EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 1);
  EXPECT_EQ(events.back(), "exit 0");
  EXPECT_NE(readWholeFile(dir / "0001.json").find("\"mode\": 2"), std::string::npos);
}

TEST(StartUp, RestartRunsTheRealExecutableFromAnyFolder) {
  // Started from a folder holding a decoy of the old executable name: the decoy never runs.
  const auto dir = freshFolder("restart-elsewhere");
  {
    // The inner block closes the stream, so the script is complete on disk before the program
    // runs.
    std::ofstream decoy(dir / "ZAMANCRK.EXE");
    // The decoy's only effect is a marker file, whose absence at the end shows that it never ran.
    decoy << "#!/bin/sh\ntouch " << (dir / "decoy-ran").string() << "\n";
  }
  // Without the execute permission the decoy could not run at all, and the test would prove
  // nothing.
  std::filesystem::permissions(dir / "ZAMANCRK.EXE", std::filesystem::perms::owner_all);
  const auto previous = std::filesystem::current_path();
  // The child inherits this folder through fork, and execv takes the path as it is, so a relative
  // ZAMANCARK_BINARY would not be found from here. The folder belongs to the whole test process
  // and is therefore put back straight after the run.
  std::filesystem::current_path(dir);
  const BinaryResult run =
      runZamancark({"--keys", "{Esc}x", "--dump", (dir / "dump").string(), "--video-mode=7"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "decoy-ran"));
  EXPECT_EQ(fileLines(dir / "dump" / "events.log").back(), "exit 0");
}

// The restart's state cannot come from the environment: a ZAMANCARK_RESTARTED or anything else
// inherited makes no run continue an old dump. And it needs no /proc: here /proc is hidden
// under an empty tmpfs in a mount namespace of the test's own.
TEST(StartUp, RestartStateIsNoEnvironmentAndNeedsNoProc) {
  const auto dir = freshFolder("restart-state");
  ASSERT_EQ(runZamancark({"--keys", "{Esc}x", "--dump", dir.string()}).status, 0);
  const auto fresh = fileLines(dir / "events.log");
  const BinaryResult faked =
      runZamancark({"--keys", "{Esc}x", "--dump", dir.string()}, {"ZAMANCARK_RESTARTED=1"});
  EXPECT_EQ(faked.status, 0) << faked.err;
  // Both runs use the same folder and keys, so a run that continued the old dump would leave a
  // longer log.
  EXPECT_EQ(fileLines(dir / "events.log"), fresh) << "a fresh dump, not one appended to";
  // Only the restart may pass the folder's descriptor, and only a descriptor of that folder.
  EXPECT_EQ(runZamancark({"--keys", "x", "--dump", dir.string(), "--restart-dump-fd", "0"}).status,
            1);
  // Without --dump there is no folder the descriptor could belong to, and the status is 2 instead
  // of 1.
  EXPECT_EQ(runZamancark({"--keys", "x", "--restart-dump-fd", "5"}).status, 2);

#ifdef __SANITIZE_ADDRESS__
  // A sanitized binary reads its options and its threads from /proc and stops without it.
  GTEST_SKIP() << "the sanitizer runtime cannot run without /proc; the plain build checks this";
#endif
  // Tries the same unshare options first: -r maps the user to root in a new user namespace, which
  // the mount needs, and -m keeps that mount out of the rest of the system.
  if (std::system("unshare -rm true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no user namespaces here to hide /proc in";
  }
  const auto noProc = freshFolder("restart-no-proc");
  // Each && stops the script with a failing status, so the binary starts only once /proc/self is
  // really gone.
  const std::string script = "mount -t tmpfs none /proc && test ! -e /proc/self && exec " +
                             std::string(ZAMANCARK_BINARY) + " --keys '{Esc}x' --dump " +
                             noProc.string() + " --video-mode 7";
  // The callback runs after runBinary has redirected the output, so the namespaced run is still
  // captured. execlp replaces the child, and the empty argument list is never used.
  const BinaryResult run = runZamancark({}, {}, [&] {
    execlp("unshare", "unshare", "-rm", "sh", "-c", script.c_str(), nullptr);
    // If unshare cannot start, returning would let runBinary start the plain binary with /proc in
    // view.
    _exit(127);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  const auto events = fileLines(noProc / "events.log");
  EXPECT_EQ(std::count(events.begin(), events.end(), "restart"), 1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "exit 0");
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(noProc);
}

// Mode 2 is where the restart from mode 7 leads, so its going straight on is what ends the
// restarts.
TEST(StartUp, OtherModesGoStraightOn) {
  for (std::uint8_t mode : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{0x12}}) {
    RecordingHost host;
    PcConfig config;
    config.videoMode = mode;
    config.year = 2024;
    Machine m(config, host);
    StartUp(m);
    EXPECT_EQ(m.pc.bios.videoMode, mode);
    // The cast prints the mode as a number; a std::uint8_t would be streamed as a character.
    EXPECT_TRUE(host.events.empty()) << int(mode);
    EXPECT_EQ(m.sequence.currentYear, 2024);
    EXPECT_FALSE(m.app.creditName.empty());
  }
}

// The check is looser than a calendar: 29/02/1991 and 31/04/1990 are accepted, while 30 and 31
// February are refused. The layout counts as well: of two texts of ten characters, 12/3/45678
// passes and 1/02/19900 does not. Making the check stricter would break these rows.
TEST(BirthDateRefused, EnterTests) {
  const struct {
    const char* text;
    bool refused;
  } cases[] = {
      {"", true},           {"30/02/2000", true}, {"31/02/1990", true},  {"29/02/1991", false},
      {"1/02/19900", true}, {"120/2/1990", true}, {"31/04/1990", false}, {"12/3/45678", false},
      {"15/13/1990", true}, {"15/00/1990", true}, {"00/00/0000", true},  {"05/03/1970", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BirthDateRefused(c.text, true), c.refused) << c.text;
}

}  // namespace
