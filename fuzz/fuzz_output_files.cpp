// The files the program writes, in a scratch folder with whatever the input puts in the way: a
// file written through OutputFile is there whole, with what was written, or the name is left
// as it was (a file, a FIFO, a folder, a link); a dump folder is taken only empty or holding an
// earlier dump, by one run at a time; a batch job from options of the table writes its
// calendar, picture and images whole or fails with a line. No temporary file of a write is
// ever left.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/cli.h"
#include "files/files.h"
#include "fuzz_support.h"
#include "hosts/headless.h"
#include "platform/render.h"

namespace fs = std::filesystem;

namespace {

// In memory where there is a tmpfs for it: the inputs write much and often. Removed when the
// process exits (its name is kept where no destructor runs before that).
const fs::path& scratch() {
  static char made[64];
  static const fs::path dir = [] {
    std::snprintf(made, sizeof made, "%s/zamancark-fuzz-files-XXXXXX",
                  fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    if (!mkdtemp(made)) fuzzFailure("no scratch folder");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return fs::path(made);
  }();
  return dir;
}

void emptyScratch() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch())) fs::remove_all(entry.path(), ignored);
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void checkNoTemporaryFile() {
  for (const auto& entry : fs::recursive_directory_iterator(scratch())) {
    FUZZ_CHECK(!isTemporaryFileName(entry.path().filename().string()),
               "a temporary file left: " + entry.path().string());
  }
}

// What may stand under a name before a file is written there.
enum class Obstacle {
  None,
  OldFile,
  Fifo,
  Folder,
  LinkInside,
  LinkOutside,
  DanglingIn,
  DanglingOut
};
constexpr int kObstacles = 8;

void plant(Obstacle obstacle, const fs::path& path) {
  const fs::path real = path.parent_path() / "real";
  switch (obstacle) {
    case Obstacle::None: break;
    case Obstacle::OldFile: std::ofstream(path) << "OLD"; break;
    case Obstacle::Fifo: mkfifo(path.c_str(), 0600); break;
    case Obstacle::Folder: fs::create_directory(path); break;
    case Obstacle::LinkInside:
      std::ofstream(real) << "OLD";
      fs::create_symlink("real", path);
      break;
    case Obstacle::LinkOutside: fs::create_symlink("/dev/null", path); break;
    case Obstacle::DanglingIn: fs::create_symlink("not-yet", path); break;
    case Obstacle::DanglingOut: fs::create_symlink("/nonexistent/zamancark", path); break;
  }
}

bool writable(Obstacle obstacle) {
  return obstacle == Obstacle::None || obstacle == Obstacle::OldFile ||
         obstacle == Obstacle::LinkInside || obstacle == Obstacle::DanglingIn;
}

// Where the bytes of a file written over the obstacle land.
fs::path landing(Obstacle obstacle, const fs::path& path) {
  if (obstacle == Obstacle::LinkInside) return path.parent_path() / "real";
  if (obstacle == Obstacle::DanglingIn) return path.parent_path() / "not-yet";
  return path;
}

// The obstacle as it was planted.
void checkLeftAlone(Obstacle obstacle, const fs::path& path, const std::string& what) {
  struct stat info {};
  const bool there = lstat(path.c_str(), &info) == 0;
  switch (obstacle) {
    case Obstacle::None: FUZZ_CHECK(!there, what + ": a file appeared"); break;
    case Obstacle::OldFile:
      FUZZ_CHECK(there && contentOf(path) == "OLD", what + ": the old file changed");
      break;
    case Obstacle::Fifo: FUZZ_CHECK(there && S_ISFIFO(info.st_mode), what + ": the FIFO"); break;
    case Obstacle::Folder: FUZZ_CHECK(there && S_ISDIR(info.st_mode), what + ": the folder"); break;
    case Obstacle::LinkInside:
      FUZZ_CHECK(contentOf(path.parent_path() / "real") == "OLD",
                 what + ": the linked file changed");
      [[fallthrough]];
    default: FUZZ_CHECK(there && S_ISLNK(info.st_mode), what + ": the link"); break;
  }
}

void outputFile(FuzzBytes& in) {
  const auto obstacle = static_cast<Obstacle>(in.pick(0, kObstacles - 1));
  const fs::path path = scratch() / "target";
  plant(obstacle, path);
  std::string written;
  const bool commit = in.byte() % 4 != 0;
  WriteResult result;
  {
    OutputFile file(path);
    for (int chunks = in.pick(0, 6); chunks > 0; --chunks) {
      std::string chunk = in.text(200);
      chunk.append(static_cast<std::size_t>(in.pick(0, 70000)), 'x');  // past the buffer
      if (file.write(chunk)) written += chunk;
    }
    if (commit) result = file.commit();
    FUZZ_CHECK(file.ok() == writable(obstacle) || (commit && !result.ok()),
               "a name refused or taken wrongly");
  }
  if (commit && result.ok()) {
    FUZZ_CHECK(writable(obstacle), "written over what is no file");
    FUZZ_CHECK(contentOf(landing(obstacle, path)) == written, "the file is not what was written");
  } else {
    FUZZ_CHECK(!commit || !result.error.empty(), "a failure without a reason");
    checkLeftAlone(obstacle, path, "a write given up");
  }
}

// What a dump holds under a name (its kind told by the extension), or nothing for a name a
// dump never writes. The log is one a restart wrote: a snapshot of any number may follow it.
std::optional<std::string> dumpContent(std::string_view name) {
  static const std::string picture = [] {
    IndexedImage image{kTextPixelWidth, kTextPixelHeight, {}};
    image.pixels.assign(std::size_t{kTextPixelWidth} * kTextPixelHeight, 7);
    const fs::path file = scratch() / "picture.png";
    if (!writePng(file, image).ok()) fuzzFailure("no PNG for the dump folder");
    std::string content = contentOf(file);
    fs::remove(file);
    return content;
  }();
  if (name == "events.log") return "mode 03\nsnapshot 0001\nrestart\n";
  if (!isDumpFileName(name)) return std::nullopt;
  const std::string_view extension = name.substr(name.find('.'));
  if (extension == ".png") return picture;
  if (extension == ".txt") {
    std::string text;
    for (int row = 0; row < kTextRows; ++row) text += std::string(kTextCols, ' ') + "\n";
    return text;
  }
  if (extension == ".attr") {
    std::string attributes;
    for (int row = 0; row < kTextRows; ++row) {
      for (int col = 0; col < kTextCols; ++col) attributes += "07";
      attributes += "\n";
    }
    return attributes;
  }
  return "{\"mode\": 3, \"border\": 0, \"flags\": 0, \"cursor\": {\"row\": 0, \"col\": 0, "
         "\"start\": 13, \"end\": 14, \"visible\": true}}\n";
}

void dumpFolder(FuzzBytes& in) {
  static constexpr const char* kNames[] = {
      "events.log",           "0001.txt",  "0001.attr", "0002.png", "0003.json", "12345.json",
      ".0004.png.tmp-abc123", "notes.txt", "0001.txt~", "0005.PNG", ".hidden",   "sub"};
  const fs::path dir = scratch() / "dump";
  fs::create_directory(dir);
  // A dump's files only, with what the dump writes in them (a temporary: a beginning of it),
  // and among them the log or a snapshot's .png or .json, whose shapes prove it.
  bool onlyDump = true, proven = false;
  for (int n = in.pick(0, 5); n > 0; --n) {
    const std::string name = kNames[in.pick(0, static_cast<int>(std::size(kNames)) - 1)];
    const int kind = in.pick(0, 2);  // a file, a folder or a FIFO under that name
    if (fs::exists(fs::symlink_status(dir / name))) continue;
    const std::string_view target = temporaryFileTarget(name);
    std::optional<std::string> content = dumpContent(target.empty() ? name : target);
    const bool dumps = kind == 0 && content && in.byte() % 4 != 0;
    if (dumps && !target.empty()) content->resize(in.pick(0, static_cast<int>(content->size())));
    if (kind == 0) std::ofstream(dir / name, std::ios::binary) << (dumps ? *content : "earlier");
    if (kind == 1) fs::create_directory(dir / name);
    if (kind == 2) mkfifo((dir / name).c_str(), 0600);
    onlyDump = onlyDump && dumps;
    proven =
        proven || (dumps && target.empty() && !name.ends_with(".txt") && !name.ends_with(".attr"));
  }
  onlyDump = onlyDump && (proven || fs::is_empty(dir));
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(dir))
    before.push_back(entry.path().filename().string());
  std::sort(before.begin(), before.end());
  try {
    HeadlessHost first({}, dir);
    FUZZ_CHECK(onlyDump, "a folder with more than a dump was taken");
    FUZZ_CHECK(fs::is_empty(dir), "the earlier dump was not removed");
    try {
      HeadlessHost second({}, dir);
      fuzzFailure("two runs in one dump folder");
    } catch (const DumpFolderError&) {
    }
  } catch (const DumpFolderError& e) {
    FUZZ_CHECK(!onlyDump, std::string("an earlier dump refused: ") + e.what());
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(dir))
      after.push_back(entry.path().filename().string());
    std::sort(after.begin(), after.end());
    FUZZ_CHECK(after == before, "a refused folder was changed");
  }
}

// A batch job from options of the table, its files asked for under names with obstacles.
void batchJob(FuzzBytes& in) {
  const std::vector<OptionSpec>& table = optionTable();
  std::vector<std::string> args = {"--birth", in.byte() % 8 ? "05/03/1970" : in.text(12)};
  for (int n = in.pick(0, 6); n > 0; --n) {
    const OptionSpec& option = table[in.pick(0, static_cast<int>(table.size()) - 1)];
    if (option.name == "--png" || option.name == "--ics" || option.name == "--svg") continue;
    args.push_back(option.name);
    if (option.value.empty()) continue;
    // A value it names, one of the kinds of values options take, or any text.
    static constexpr const char* kValues[] = {
        "1995-03-07", "2000-02-29", "9999-12-31",       "0", "7", "31", "36525", "05/03/1970",
        "29/02/1996", "emotional",  "physical,duygusal"};
    const int kind = in.pick(0, 3);
    if (kind < 2 && !option.words.empty()) {
      args.emplace_back(option.words[in.pick(0, static_cast<int>(option.words.size()) - 1)]);
    } else if (kind < 3) {
      args.emplace_back(kValues[in.pick(0, static_cast<int>(std::size(kValues)) - 1)]);
    } else {
      args.push_back(in.text(16));
    }
  }
  struct Output {
    const char* option;
    fs::path path;
    Obstacle obstacle;
  };
  std::vector<Output> outputs;
  for (const char* option : {"--ics", "--svg", "--png"}) {
    if (in.byte() % 3 != 0) continue;
    const auto obstacle = static_cast<Obstacle>(in.pick(0, kObstacles - 1));
    const fs::path path = scratch() / (std::string(option + 2) + "-out");
    outputs.push_back({option, path, obstacle});
    args.push_back(option);
    args.push_back(path.string());
  }
  Options options;
  try {
    options = parseCommandLine(args, CalendarDate{1995, 3, 7});
  } catch (const UsageError&) {
    return;
  }
  if (options.kind != RunKind::Batch) return;
  for (const Output& o : outputs) {
    // --png names a folder: an obstacle there stands where duygusal.png goes.
    const bool folder = std::string(o.option) == "--png";
    if (folder) fs::create_directory(o.path);
    plant(o.obstacle, folder ? o.path / "duygusal.png" : o.path);
  }
  std::ostringstream out;
  bool failed = false;
  try {
    runBatch(options, out);
  } catch (const BatchError& e) {
    failed = true;
    FUZZ_CHECK(std::string(e.what()).find('\n') == std::string::npos, "more than one line");
  }
  for (const Output& o : outputs) {
    const bool folder = std::string(o.option) == "--png";
    const fs::path file = folder ? o.path / "duygusal.png" : o.path;
    if (!failed) {
      FUZZ_CHECK(writable(o.obstacle), std::string(o.option) + " written over what is no file");
      const std::string content = contentOf(landing(o.obstacle, file));
      const std::string_view end = std::string(o.option) == "--ics"   ? "END:VCALENDAR\r\n"
                                   : std::string(o.option) == "--svg" ? "</svg>\n"
                                                                      : "IEND\xAE\x42\x60\x82";
      FUZZ_CHECK(content.size() >= end.size() &&
                     content.compare(content.size() - end.size(), end.size(), end) == 0,
                 std::string(o.option) + " file not whole");
    } else if (!writable(o.obstacle)) {
      checkLeftAlone(o.obstacle, file, o.option);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  emptyScratch();
  switch (in.byte() % 3) {
    case 0: outputFile(in); break;
    case 1: dumpFolder(in); return 0;  // its temporary names are the input's own
    default: batchJob(in); break;
  }
  checkNoTemporaryFile();
  return 0;
}
