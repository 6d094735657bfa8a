// Golden screens: every screen of the program, pinned. Each folder of tests/golden/ holds the
// arguments of one headless run of the real binary (`args`, one argument a line) and the dump
// that run must give: events.log, and for each snapshot its .json, its .txt and .attr in text
// mode, its .png in graphics mode. The run is compared byte for byte (the pictures pixel for
// pixel). On a mismatch the test names the first differing cell or pixel and leaves the
// snapshot's files, NNNN.* as committed and NNNN-ACTUAL.* as made, in the build's
// tests/golden/CASE folder.
//
// With ZC_BLESS_GOLDEN=1 in the environment (tools/bless-golden) the runs rewrite the committed
// files that changed instead (a picture when its pixels did): only for an intended change of a
// screen.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/app.h"
#include "cli/cli.h"
#include "hosts/headless.h"
#include "platform/cp857.h"
#include "platform/render.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(ZAMANCARK_SOURCE_DIR) / "tests" / "golden";
const fs::path kResultsDir = GOLDEN_RESULTS_DIR;

bool blessing() {
  const char* value = std::getenv("ZC_BLESS_GOLDEN");
  return value && std::string_view(value) == "1";
}

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kGoldenDir)) {
    if (fs::exists(entry.path() / "args")) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The files of a dump that a golden case keeps: the log, every snapshot's state, and its
// picture only in graphics mode (a text screen is pinned by its characters and attributes).
std::set<std::string> keptFiles(const fs::path& dump) {
  std::set<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dump)) {
    const fs::path& path = entry.path();
    if (path.filename() == "events.log") kept.insert("events.log");
    if (path.extension() != ".json") continue;
    const std::string stem = path.stem().string();
    kept.insert(stem + ".json");
    if (fs::exists(dump / (stem + ".txt"))) {
      kept.insert(stem + ".txt");
      kept.insert(stem + ".attr");
    } else {
      kept.insert(stem + ".png");
    }
  }
  return kept;
}

// The cases whose wait banner, which no snapshot holds, is pinned too, and its file.
struct BannerCase {
  std::string_view caseName, file;
};
constexpr BannerCase kBannerCases[] = {{"month-and-charts", "bekleyiniz.png"},
                                       {"english-flow", "please-wait.png"}};

std::set<std::string> committedFiles(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    bool banner = false;
    for (const BannerCase& b : kBannerCases) banner = banner || name == b.file;
    if (name != "args" && !banner) files.insert(name);
  }
  return files;
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
  return out.empty() ? "(none)" : out;
}

// The characters of a .txt snapshot and the attributes of its .attr, cell by cell.
struct TextScreen {
  std::vector<std::u32string> rows;
  std::vector<std::string> attributes;
};

TextScreen readTextScreen(const fs::path& stem) {
  TextScreen screen;
  for (const auto& line : fileLines(stem.string() + ".txt"))
    screen.rows.push_back(decodeUtf8(line));
  screen.attributes = fileLines(stem.string() + ".attr");
  return screen;
}

std::string cellText(const TextScreen& screen, int row, int col) {
  std::string out = "'";
  if (row < static_cast<int>(screen.rows.size()) && col < static_cast<int>(screen.rows[row].size()))
    appendUtf8(out, screen.rows[row][col]);
  out += "' attribute ";
  if (row < static_cast<int>(screen.attributes.size()) &&
      2 * col + 2 <= static_cast<int>(screen.attributes[row].size())) {
    out += screen.attributes[row].substr(2 * col, 2);
  } else {
    out += "--";
  }
  return out;
}

// "row 7, column 12 (1-based): expected '╗' attribute 1F, actual ' ' attribute 17".
std::string firstDifferingCell(const fs::path& expectedStem, const fs::path& actualStem) {
  const TextScreen expected = readTextScreen(expectedStem), actual = readTextScreen(actualStem);
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const std::string e = cellText(expected, row, col), a = cellText(actual, row, col);
      if (e != a) {
        return "first differing cell: row " + std::to_string(row + 1) + ", column " +
               std::to_string(col + 1) + " (1-based): expected " + e + ", actual " + a;
      }
    }
  }
  return "the files differ outside the 25 x 80 cells (line ends, extra lines)";
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  bool read = false;
};

Picture readPicture(const fs::path& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.read = true;
  return picture;
}

std::string rgbText(const Picture& picture, std::size_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", picture.rgb[offset], picture.rgb[offset + 1],
                picture.rgb[offset + 2]);
  return text;
}

// Empty when the two pictures show the same pixels; otherwise the first pixel that differs.
std::string pictureDifference(const Picture& expected, const Picture& actual) {
  if (!expected.read || !actual.read) return "a picture cannot be read as PNG";
  if (expected.width != actual.width || expected.height != actual.height) {
    return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
           ", expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
  }
  for (std::size_t i = 0; i < expected.rgb.size(); i += 3) {
    if (std::equal(&expected.rgb[i], &expected.rgb[i] + 3, &actual.rgb[i])) continue;
    const std::size_t pixel = i / 3;
    return "first differing pixel: x " + std::to_string(pixel % expected.width) + ", y " +
           std::to_string(pixel / expected.width) + ": expected " + rgbText(expected, i) +
           ", actual " + rgbText(actual, i);
  }
  return "";
}

// The first line where two text files differ.
std::string firstDifferingLine(const fs::path& expected, const fs::path& actual) {
  const auto e = fileLines(expected), a = fileLines(actual);
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    const std::string el = i < e.size() ? e[i] : "(end of file)";
    const std::string al = i < a.size() ? a[i] : "(end of file)";
    if (el != al) {
      return "first differing line " + std::to_string(i + 1) + ": expected \"" + el +
             "\", actual \"" + al + "\"";
    }
  }
  return "the files differ in their line ends";
}

// Leaves the committed NNNN.* and the made NNNN-ACTUAL.* side by side for a look.
void keepForInspection(const std::string& caseName, const fs::path& golden, const fs::path& dump,
                       const std::string& stem) {
  const fs::path out = kResultsDir / caseName;
  fs::create_directories(out);
  for (const char* ext : {".txt", ".attr", ".json", ".png"}) {
    if (fs::exists(golden / (stem + ext)))
      fs::copy_file(golden / (stem + ext), out / (stem + ext),
                    fs::copy_options::overwrite_existing);
    if (fs::exists(dump / (stem + ext))) {
      fs::copy_file(dump / (stem + ext), out / (stem + "-ACTUAL" + ext),
                    fs::copy_options::overwrite_existing);
    }
  }
}

std::vector<std::string> caseArguments(const std::string& caseName) {
  return fileLines(kGoldenDir / caseName / "args");
}

// Runs a case's arguments on the real binary into a fresh dump folder.
fs::path runCase(const std::string& caseName) {
  const fs::path dump = kResultsDir / (caseName + ".dump");
  fs::remove_all(dump);
  std::vector<std::string> args = caseArguments(caseName);
  args.push_back("--dump");
  args.push_back(dump.string());
  const BinaryResult result = runZamancark(args);
  EXPECT_TRUE(result.err.empty()) << caseName << ": " << result.err;
  return dump;
}

// Whether the committed file already holds what the run made: the same bytes, or for a picture
// the same pixels (its bytes follow the PNG encoder, which may change without any screen).
bool holdsTheSame(const fs::path& committed, const fs::path& made) {
  if (!fs::exists(committed)) return false;
  if (made.extension() == ".png")
    return pictureDifference(readPicture(committed), readPicture(made)).empty();
  return readWholeFile(committed) == readWholeFile(made);
}

// The committed file made what the run made, unless it holds the same already.
void blessFile(const fs::path& committed, const fs::path& made) {
  if (!holdsTheSame(committed, made))
    fs::copy_file(made, committed, fs::copy_options::overwrite_existing);
}

// The case's committed files made the dump's: those the run no longer makes removed, the others
// rewritten where they changed only, so that a bless with no screen changed changes no file.
void bless(const fs::path& golden, const fs::path& dump) {
  const std::set<std::string> kept = keptFiles(dump);
  for (const auto& name : committedFiles(golden)) {
    if (!kept.count(name)) fs::remove(golden / name);
  }
  for (const auto& name : kept) blessFile(golden / name, dump / name);
}

class GoldenScreens : public testing::TestWithParam<std::string> {};

// The dump a run made is the committed dump of the case, file for file.
void expectTheCommittedDump(const std::string& caseName, const fs::path& dump) {
  const fs::path golden = kGoldenDir / caseName;
  const std::set<std::string> expected = committedFiles(golden), actual = keptFiles(dump);
  std::set<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      std::inserter(missing, missing.end()));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::inserter(extra, extra.end()));
  EXPECT_TRUE(missing.empty() && extra.empty())
      << caseName << ": the run made other files; not made: " << joined(missing)
      << "; not expected: " << joined(extra);
  if (expected.count("events.log") && actual.count("events.log") &&
      readWholeFile(golden / "events.log") != readWholeFile(dump / "events.log")) {
    ADD_FAILURE() << caseName << "/events.log: "
                  << firstDifferingLine(golden / "events.log", dump / "events.log");
    fs::create_directories(kResultsDir / caseName);
    fs::copy_file(dump / "events.log", kResultsDir / caseName / "events-ACTUAL.log",
                  fs::copy_options::overwrite_existing);
  }
  // The first differing file in detail, the others by name.
  std::vector<std::string> differing;
  for (const std::string& name : expected) {
    if (!actual.count(name) || name == "events.log") continue;
    const std::string stem = fs::path(name).stem().string(), ext = fs::path(name).extension();
    std::string difference;
    if (ext == ".png") {
      difference = pictureDifference(readPicture(golden / name), readPicture(dump / name));
    } else if (readWholeFile(golden / name) != readWholeFile(dump / name)) {
      difference = ext == ".json" ? firstDifferingLine(golden / name, dump / name)
                                  : firstDifferingCell(golden / stem, dump / stem);
    }
    if (difference.empty()) continue;
    keepForInspection(caseName, golden, dump, stem);
    differing.push_back(name);
    if (differing.size() > 1) continue;
    ADD_FAILURE() << caseName << "/" << name << ": " << difference << "\n  committed and actual: "
                  << (kResultsDir / caseName / (stem + ".*")).string() << ", " << stem
                  << "-ACTUAL.*";
  }
  if (differing.size() > 1) {
    ADD_FAILURE() << caseName << ": " << differing.size() - 1
                  << " more files differ: " << joined({differing.begin() + 1, differing.end()});
  }
}

TEST_P(GoldenScreens, RunShowsTheCommittedScreens) {
  const std::string caseName = GetParam();
  fs::remove_all(kResultsDir / caseName);
  const fs::path dump = runCase(caseName);
  if (blessing()) {
    bless(kGoldenDir / caseName, dump);
    return;
  }
  expectTheCommittedDump(caseName, dump);
}

std::string caseTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenScreens, testing::ValuesIn(caseNames()), caseTestName);

// The graphics frames the host is given to show: the "Bekleyiniz..." banner is on the display
// only while the samples are computed, never while a key is awaited, so no snapshot holds it.
class FrameRecordingHost : public HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  std::vector<RgbaImage> graphicsFrames;
  void present(const Pc& pc) override {
    if (isTextMode(pc)) return;
    if (std::all_of(pc.frameBuffer.begin(), pc.frameBuffer.end(), [](auto c) { return c == 0; }))
      return;
    graphicsFrames.push_back(renderDisplay(pc));
  }
};

// The banner before each of the three charts, as the program leaves it on the display while
// it computes, in each language's case.
TEST(GoldenBanner, EachChartIsPrecededByTheCommittedBanner) {
  for (const BannerCase& b : kBannerCases) {
    const std::string caseName(b.caseName);
    const fs::path golden = kGoldenDir / caseName / b.file;
    const Options options = parseCommandLine(caseArguments(caseName), CalendarDate{});
    FrameRecordingHost host(parseKeyScript(options.keys), std::nullopt);
    RunProgramOnce(options.pc, host);
    ASSERT_EQ(host.graphicsFrames.size(), 3u) << caseName << ": frames presented while computing";
    // A folder of its own: the case's test, which may run at the same time, empties its folder.
    const fs::path results = kResultsDir / (caseName + ".banner");
    fs::create_directories(results);
    const fs::path actual = results / (fs::path(b.file).stem().string() + "-ACTUAL.png");
    if (blessing()) {
      ASSERT_TRUE(writePng(actual, host.graphicsFrames[0]).ok());
      blessFile(golden, actual);
      fs::remove(actual);
      continue;
    }
    for (std::size_t i = 0; i < host.graphicsFrames.size(); ++i) {
      ASSERT_TRUE(writePng(actual, host.graphicsFrames[i]).ok());
      const std::string difference = pictureDifference(readPicture(golden), readPicture(actual));
      EXPECT_EQ(difference, "") << caseName << ": banner before chart " << i + 1
                                << "; actual: " << actual;
      if (!difference.empty()) return;
    }
    fs::remove(actual);
  }
}

// A bless leaves a committed file alone when the run made the same (a picture: the same pixels
// in other bytes), rewrites what changed, adds what is new and removes what the run no longer
// makes.
TEST(GoldenBless, RewritesOnlyWhatChanged) {
  const fs::path golden = freshFolder("bless-golden"), dump = freshFolder("bless-dump");
  IndexedImage picture;
  picture.width = 9;
  picture.height = 5;
  for (int i = 0; i < 45; ++i) picture.pixels.push_back(static_cast<std::uint8_t>(i % 16));
  const auto write = [](const fs::path& path, std::string_view text) {
    OutputFile file(path);
    file.write(text);
    ASSERT_TRUE(file.commit().ok()) << path;
  };
  // The committed picture in other bytes than the run's: RGBA, where the run writes a palette.
  ASSERT_TRUE(writePng(golden / "0001.png", toRgba(picture)).ok());
  ASSERT_TRUE(writePng(dump / "0001.png", picture).ok());
  write(golden / "0001.json", "{\"same\": 1}\n");
  write(dump / "0001.json", "{\"same\": 1}\n");
  write(golden / "0002.json", "{\"was\": 1}\n");
  write(dump / "0002.json", "{\"now\": 2}\n");
  write(dump / "0002.txt", "text\n");
  write(dump / "0002.attr", "attr\n");
  write(golden / "0003.json", "{}\n");
  write(golden / "0003.png", "gone");
  write(golden / "args", "--keys\nx\n");
  const std::string committedPicture = readWholeFile(golden / "0001.png");
  bless(golden, dump);
  struct Expected {
    const char* name;
    std::optional<std::string> content;  // none: no such file
  };
  const Expected expected[] = {
      {"0001.png", committedPicture},  {"0001.json", "{\"same\": 1}\n"},
      {"0002.json", "{\"now\": 2}\n"}, {"0002.txt", "text\n"},
      {"0002.attr", "attr\n"},         {"0003.json", std::nullopt},
      {"0003.png", std::nullopt},      {"args", "--keys\nx\n"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(fs::exists(golden / e.name), e.content.has_value()) << e.name;
    if (e.content && fs::exists(golden / e.name)) {
      EXPECT_TRUE(readWholeFile(golden / e.name) == *e.content) << e.name;
    }
  }
  fs::remove_all(golden);
  fs::remove_all(dump);
}

// Two runs that take turns at every key read: each waits for its turn before it reads a key,
// and gives the turn to the other (while that one is still running) as it asks for one.
class Turns {
 public:
  // Until it is run's turn; false when it never came (runs that met lose each other's turns).
  bool waitFor(int run) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return turn_ == run; });
  }
  void pass(int from) {
    const std::lock_guard lock(mutex_);
    order_.push_back(from);
    if (!ended_[1 - from]) turn_ = 1 - from;
    changed_.notify_all();
  }
  void end(int run) {
    const std::lock_guard lock(mutex_);
    ended_[run] = true;
    turn_ = 1 - run;
    changed_.notify_all();
  }
  // The runs in the order they read their keys.
  std::vector<int> order() {
    const std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
  bool ended_[2] = {false, false};
  std::vector<int> order_;
};

// The headless host of one of the two runs: its own key script and dump folder, its key reads
// in turns with the other run's.
class TakingTurnsHost : public HeadlessHost {
 public:
  TakingTurnsHost(const Options& options, const fs::path& dump, Turns& turns, int run)
      : HeadlessHost(parseKeyScript(options.keys), dump), turns_(turns), run_(run) {}
  std::optional<Key> readKey(Pc& pc, bool wait) override {
    turns_.pass(run_);
    if (!turns_.waitFor(run_)) throw std::runtime_error("the turn never came back");
    return HeadlessHost::readKey(pc, wait);
  }

 private:
  Turns& turns_;
  int run_;
};

// Two machines in one process, driven alternately key by key, each on its own host with its
// own script and dump folder: each run gives exactly its own case's committed dump, whatever
// the other did in between.
TEST(GoldenScreensTogether, TwoMachinesTakingTurnsEachGiveTheirOwnCase) {
  const std::string cases[2] = {"help", "month-and-charts"};
  Turns turns;
  std::optional<int> exitCodes[2];
  fs::path dumps[2];
  std::vector<std::thread> runs;
  for (int run = 0; run < 2; ++run) {
    dumps[run] = kResultsDir / (cases[run] + ".together.dump");
    fs::remove_all(dumps[run]);
    runs.emplace_back([&, run] {
      try {
        if (!turns.waitFor(run)) throw std::runtime_error("the first turn never came");
        const Options options = parseCommandLine(caseArguments(cases[run]), CalendarDate{});
        TakingTurnsHost host(options, dumps[run], turns, run);
        exitCodes[run] = RunProgramOnce(options.pc, host).exitCode;
        if (host.failedWrite()) exitCodes[run].reset();
      } catch (...) {
      }
      turns.end(run);
    });
  }
  for (std::thread& run : runs) run.join();
  // They did take turns: the reads alternate until the shorter run has ended.
  const std::vector<int> order = turns.order();
  const std::size_t together = 2 * std::min(std::count(order.begin(), order.end(), 0),
                                            std::count(order.begin(), order.end(), 1));
  ASSERT_GE(together, 10u);
  for (std::size_t i = 0; i < together; ++i) ASSERT_EQ(order[i], static_cast<int>(i % 2)) << i;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(exitCodes[run], 0) << cases[run];
    expectTheCommittedDump(cases[run], dumps[run]);
  }
}

}  // namespace
