#include "hosts/headless.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

#include "platform/cp857.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace {

// What each character code shows, in UTF-8 (at most 3 bytes: all of it is in the BMP): a
// snapshot's text is 2,000 of them.
struct ShownCharacter {
  char bytes[4];
  std::uint8_t size;
};
const std::array<ShownCharacter, 256>& shownCharacters() {
  static const std::array<ShownCharacter, 256> table = [] {
    std::array<ShownCharacter, 256> shown{};
    for (int code = 0; code < 256; ++code) {
      std::string utf8;
      appendUtf8(utf8, cp857DisplayChar(static_cast<std::uint8_t>(code)));
      utf8.copy(shown[code].bytes, sizeof shown[code].bytes);
      shown[code].size = static_cast<std::uint8_t>(std::min(utf8.size(), sizeof shown[code].bytes));
    }
    return shown;
  }();
  return table;
}

// The text screen as the dump's .txt (25 lines of 80 characters) and .attr (25 lines of 80
// two-digit hex attributes).
void textFiles(const Pc& pc, std::string& text, std::string& attributes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.resize(kTextRows * (kTextCols * sizeof(ShownCharacter::bytes) + 1));
  attributes.resize(kTextRows * (kTextCols * 2 + 1));
  char* t = text.data();
  char* a = attributes.data();
  const auto& shown = shownCharacters();
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const std::uint8_t* cell = &pc.textMemory[(row * kTextCols + col) * 2];
      std::memcpy(t, shown[cell[0]].bytes, sizeof(ShownCharacter::bytes));
      t += shown[cell[0]].size;
      *a++ = kDigits[cell[1] >> 4];
      *a++ = kDigits[cell[1] & 0x0F];
    }
    *t++ = '\n';
    *a++ = '\n';
  }
  text.resize(static_cast<std::size_t>(t - text.data()));
}

}  // namespace

std::vector<Key> parseKeyScript(std::string_view script) {
  std::vector<Key> keys;
  const std::optional<std::u32string> decoded = decodeUtf8Strictly(script);
  if (!decoded) throw KeyScriptError("tuş betiği geçerli UTF-8 değil: " + printableText(script));
  const std::u32string& text = *decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'{') {
      if (i + 1 < text.size() && text[i + 1] == U'{') {
        keys.push_back({'{', 0});
        ++i;
        continue;
      }
      const std::size_t close = text.find(U'}', i);
      if (close == std::u32string::npos) throw KeyScriptError("tuş betiğinde kapanmamış '{'");
      std::string name;
      for (std::size_t j = i + 1; j < close; ++j) appendUtf8(name, text[j]);
      const std::optional<Key> key = keyNamed(name);
      if (!key) throw KeyScriptError("bilinmeyen tuş adı: {" + name + "}");
      keys.push_back(*key);
      i = close;
      continue;
    }
    const auto code = unicodeToCp857(text[i]);
    if (!code || *code == 0) {
      std::string shown;
      appendUtf8(shown, text[i]);
      throw KeyScriptError("tuş betiğinde kod sayfası 857'de olmayan karakter: " + shown);
    }
    keys.push_back({*code, 0});
  }
  return keys;
}

namespace {

// A snapshot's number as snapshot() writes it: "%04d" of 1, 2, 3, … ("0042", "12345").
std::optional<int> snapshotNumber(std::string_view digits) {
  if (digits.size() < 4 || digits.size() > 9 || (digits.size() > 4 && digits[0] == '0')) {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number == 0) return std::nullopt;
  return number;
}

struct SnapshotFileName {
  int number;
  std::string_view extension;  // ".txt", ".attr", ".png" or ".json"
};

std::optional<SnapshotFileName> snapshotFileName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto number = snapshotNumber(name.substr(0, dot));
  const std::string_view extension = name.substr(dot);
  if (!number ||
      (extension != ".txt" && extension != ".attr" && extension != ".png" && extension != ".json"))
    return std::nullopt;
  return SnapshotFileName{*number, extension};
}

}  // namespace

bool isDumpFileName(std::string_view name) {
  return name == "events.log" || snapshotFileName(name);
}

namespace {

// What the dump writes, told apart from everything else by its shape: only a folder whose files
// all have it is removed. Each check takes whole = false for a temporary that a killed run left,
// which holds any beginning of its file, down to nothing.

// How one element of a pattern meets the text at t, which it moves past what it matched: the
// text may end before the element does, which a beginning of the text allows.
enum class Meets { kYes, kNo, kTextEnds };

// '#': a decimal number of up to 10 digits.
Meets meetsNumber(std::string_view text, std::size_t& t) {
  const std::size_t start = t;
  while (t < text.size() && t - start < 10 && text[t] >= '0' && text[t] <= '9') ++t;
  return t == start ? Meets::kNo : Meets::kYes;
}

bool isUpperHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// '%': two upper-case hexadecimal digits.
Meets meetsHexByte(std::string_view text, std::size_t& t) {
  for (int digit = 0; digit < 2; ++digit, ++t) {
    if (t == text.size()) return Meets::kTextEnds;
    if (!isUpperHexDigit(text[t])) return Meets::kNo;
  }
  return Meets::kYes;
}

// The characters of word, one after the other.
Meets meetsWord(std::string_view word, std::string_view text, std::size_t& t) {
  for (const char c : word) {
    if (t == text.size()) return Meets::kTextEnds;
    if (text[t++] != c) return Meets::kNo;
  }
  return Meets::kYes;
}

// '?': true or false, told apart by the first letter.
Meets meetsBoolean(std::string_view text, std::size_t& t) {
  return meetsWord(text[t] == 't' ? "true" : "false", text, t);
}

// '*': the rest of the text; t is short of its end, so one character at least.
Meets meetsRest(std::string_view text, std::size_t& t) {
  t = text.size();
  return Meets::kYes;
}

// t is short of the text's end: an element meets at least one character.
Meets meetsElement(char element, std::string_view text, std::size_t& t) {
  switch (element) {
    case '#': return meetsNumber(text, t);
    case '%': return meetsHexByte(text, t);
    case '?': return meetsBoolean(text, t);
    case '*': return meetsRest(text, t);
    default: return meetsWord(std::string_view(&element, 1), text, t);
  }
}

// Whether text is what pattern describes, or (not whole) a beginning of it. In the pattern '#'
// stands for a decimal number, '%' for two upper-case hexadecimal digits, '?' for true or false,
// and '*' for the rest of the text, one character at least.
bool matchesPattern(std::string_view pattern, std::string_view text, bool whole) {
  std::size_t t = 0;
  for (char element : pattern) {
    if (t == text.size()) return !whole;
    const Meets meets = meetsElement(element, text, t);
    if (meets != Meets::kYes) return meets == Meets::kTextEnds && !whole;
  }
  return t == text.size();
}

// What an earlier dump's events.log says about its snapshot files.
struct EarlierLog {
  std::set<int> snapshots;  // the numbers of its "snapshot NNNN" lines
  bool finished = false;    // it ends with "exit N": no run took a snapshot after it
};

// The lines end() and the emulated PC log (README, "Dumps"); the snapshot lines apart.
constexpr std::string_view kEventForms[] = {"mode %",     "border %", "flags %",
                                            "tone # #",   "bell",     "restart",
                                            "script-end", "exit #",   "write-failed *"};

// events.log read as a dump's log: every line one of its events, "exit N" only as the last.
std::optional<EarlierLog> readsAsEventsLog(std::string_view log, bool whole) {
  if (whole && (log.empty() || log.back() != '\n')) return std::nullopt;
  EarlierLog read;
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    const bool complete = end != std::string_view::npos;
    const std::string_view line = log.substr(0, end);
    log.remove_prefix(complete ? end + 1 : log.size());
    if (read.finished) return std::nullopt;  // a line after the exit
    constexpr std::string_view kSnapshot = "snapshot ";
    if (complete && line.substr(0, kSnapshot.size()) == kSnapshot) {
      const auto number = snapshotNumber(line.substr(kSnapshot.size()));
      if (!number) return std::nullopt;
      read.snapshots.insert(*number);
      continue;
    }
    const auto form =
        std::find_if(std::begin(kEventForms), std::end(kEventForms),
                     [&](std::string_view f) { return matchesPattern(f, line, complete); });
    if (form == std::end(kEventForms) && !(!complete && matchesPattern("snapshot #", line, false)))
      return std::nullopt;
    read.finished = complete && line.substr(0, 5) == "exit ";
  }
  return read;
}

// Whether bytes are what textFiles writes for one of the character codes.
bool isShownCharacter(std::string_view bytes) {
  static const std::vector<std::string_view> shown = [] {
    std::vector<std::string_view> all;
    for (const ShownCharacter& c : shownCharacters()) all.emplace_back(c.bytes, c.size);
    std::sort(all.begin(), all.end());
    return all;
  }();
  return std::binary_search(shown.begin(), shown.end(), bytes);
}

// How many bytes the UTF-8 sequence that lead begins has, for the 1 to 3 of a shown character;
// a wrong lead or continuation byte is then no shown character.
std::size_t utf8SequenceSize(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
}

// Where a screen's text has got to: the line, and the characters on it so far.
struct ScreenTextPosition {
  int row = 0;
  int col = 0;

  bool roomForCharacter() const { return row < kTextRows && col < kTextCols; }
  // A line ends only after its 80th character, and there are 25 of them.
  bool endLine() {
    if (col != kTextCols || ++row > kTextRows) return false;
    col = 0;
    return true;
  }
};

// 25 lines of 80 of the characters that textFiles writes.
bool readsAsScreenText(std::string_view text, bool whole) {
  ScreenTextPosition at;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      if (!at.endLine()) return false;
      ++i;
      continue;
    }
    const std::size_t size = utf8SequenceSize(static_cast<unsigned char>(text[i]));
    if (i + size > text.size()) return !whole && at.roomForCharacter();  // cut short
    if (!at.roomForCharacter() || !isShownCharacter(text.substr(i, size))) return false;
    ++at.col;
    i += size;
  }
  return !whole || (at.row == kTextRows && at.col == 0);
}

// 25 lines of 80 two-digit upper-case hexadecimal attributes.
bool readsAsAttributes(std::string_view text, bool whole) {
  constexpr std::size_t kLine = kTextCols * 2 + 1;
  if (text.size() > kTextRows * kLine || (whole && text.size() != kTextRows * kLine)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i % kLine == kLine - 1 ? c != '\n' : !hex) return false;
  }
  return true;
}

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out += static_cast<char>(value >> shift);
}

// What the PNG encoder writes of a picture of that size before its image data: the signature,
// the header and the palette, their CRCs as zeros.
std::string pictureStart(int width, int height) {
  std::string start = "\x89PNG\r\n\x1a\n";
  start += std::string("\0\0\0\x0dIHDR", 8);
  appendBigEndian(start, static_cast<std::uint32_t>(width), 4);
  appendBigEndian(start, static_cast<std::uint32_t>(height), 4);
  start += std::string("\x04\x03\0\0\0", 5);
  start += std::string(4, '\0');  // the header's CRC
  start += std::string("\0\0\0\x30PLTE", 8);
  for (const std::uint32_t colour : kVgaPalette) appendBigEndian(start, colour, 3);
  start += std::string(4, '\0');  // the palette's CRC
  return start;
}

// Whether png begins as start does, or (shorter) is a beginning of it; the CRCs are not
// compared.
bool beginsAsPicture(std::string_view png, std::string_view start) {
  constexpr std::size_t kHeaderCrcAt = 29;  // after the signature and the header's 13 bytes
  const std::size_t compared = std::min(png.size(), start.size());
  for (std::size_t i = 0; i < compared; ++i) {
    const bool crc = (i >= kHeaderCrcAt && i < kHeaderCrcAt + 4) || i + 4 >= start.size();
    if (!crc && png[i] != start[i]) return false;
  }
  return true;
}

// Whether what follows the palette is one IDAT chunk, as long as its length says, and the end.
bool endsAsPicture(std::string_view png, std::size_t startSize) {
  constexpr std::string_view kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  if (png.size() < startSize + 12 + kEnd.size() || !png.ends_with(kEnd)) return false;
  const std::string_view data = png.substr(startSize);
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(data[i]);
  return data.substr(4, 4) == "IDAT" && data.size() == 12 + std::size_t{length} + kEnd.size();
}

bool readsAsPictureOfSize(std::string_view png, int width, int height, bool whole) {
  const std::string start = pictureStart(width, height);
  return beginsAsPicture(png, start) && (!whole || endsAsPicture(png, start.size()));
}

// What the PNG encoder writes: the signature, a header of 4 bits a pixel in a palette, the VGA
// palette, one IDAT chunk and the end; the sizes of a text and a graphics screen only.
bool readsAsScreenPicture(std::string_view png, bool whole) {
  return readsAsPictureOfSize(png, kTextPixelWidth, kTextPixelHeight, whole) ||
         readsAsPictureOfSize(png, kScreenWidth, kScreenHeight, whole);
}

bool readsAsSnapshotFile(std::string_view extension, std::string_view content, bool whole) {
  if (extension == ".json") {
    return matchesPattern(
        "{\"mode\": #, \"border\": #, \"flags\": #, \"cursor\": {\"row\": #, \"col\": #, "
        "\"start\": #, \"end\": #, \"visible\": ?}}\n",
        content, whole);
  }
  if (extension == ".txt") return readsAsScreenText(content, whole);
  if (extension == ".attr") return readsAsAttributes(content, whole);
  return readsAsScreenPicture(content, whole);
}

constexpr std::size_t kLogBytesAtMost = std::size_t{64} << 20;
constexpr std::size_t kSnapshotFileBytesAtMost = std::size_t{1} << 20;

// The folder's events.log read as a dump's log: nothing when it is not one.
std::optional<EarlierLog> readEarlierLog(const OutputFolder& folder) {
  const auto content = folder.readFile("events.log", kLogBytesAtMost);
  if (!content) return std::nullopt;
  return readsAsEventsLog(*content, true);
}

// Whether a log, if the folder has one, leaves room for the snapshot numbered: it names it, or
// the snapshot came after the last it names, taken by a run that never got to its exit.
bool logAllowsSnapshot(const std::optional<EarlierLog>& log, int number) {
  if (!log || log->snapshots.contains(number)) return true;
  const int lastLogged = log->snapshots.empty() ? 0 : *log->snapshots.rbegin();
  return !log->finished && number > lastLogged;
}

// A file of the folder by the name the dump gives it: a temporary stands for the file it was
// to become, with any beginning of that file's content.
struct DumpFile {
  std::string_view name;
  bool whole;
};

DumpFile dumpFileNamed(std::string_view name) {
  const std::string_view target = temporaryFileTarget(name);
  if (target.empty()) return {name, true};
  return {target, false};
}

// Whether the file named, other than events.log itself, is one that an earlier dump with that
// log (if any) left.
bool isOfAnEarlierDump(const OutputFolder& folder, const std::string& name,
                       const std::optional<EarlierLog>& log) {
  const DumpFile file = dumpFileNamed(name);
  if (file.name == "events.log") {
    const auto content = folder.readFile(name, kLogBytesAtMost);
    return content && readsAsEventsLog(*content, false);
  }
  const auto snapshot = snapshotFileName(file.name);
  if (!snapshot || !logAllowsSnapshot(log, snapshot->number)) return false;
  const auto content = folder.readFile(name, kSnapshotFileBytesAtMost);
  return content && readsAsSnapshotFile(snapshot->extension, *content, file.whole);
}

// Whether a file of an earlier dump, found by its shape, shows that a dump left the folder: a
// whole .json or .png does, text files alone do not.
bool provesAnEarlierDump(std::string_view name) {
  const DumpFile file = dumpFileNamed(name);
  const auto snapshot = snapshotFileName(file.name);
  return file.whole && snapshot && snapshot->extension != ".txt" && snapshot->extension != ".attr";
}

// The first of the files named that is not what an earlier dump in folder left, or nothing
// when they are all of one: events.log a log, every other file a snapshot file that the log
// names, or one after its last snapshot where no exit ended it (a restarted run, cut short), or
// a temporary of one of those. A run killed before its end leaves no log: then a .json or .png
// of the snapshots is the proof, which a folder of text files alone never gives.
std::optional<std::string> notOfAnEarlierDump(const OutputFolder& folder,
                                              std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::optional<EarlierLog> log;
  if (std::binary_search(names.begin(), names.end(), "events.log")) {
    log = readEarlierLog(folder);
    if (!log) return "events.log";
  }
  bool proven = log.has_value();
  for (const std::string& name : names) {
    if (name == "events.log") continue;
    if (!isOfAnEarlierDump(folder, name, log)) return name;
    proven = proven || provesAnEarlierDump(name);
  }
  if (!proven && !names.empty()) return names.front();
  return std::nullopt;
}

}  // namespace

HeadlessHost::HeadlessHost(std::vector<Key> script, std::optional<std::filesystem::path> dumpDir,
                           std::optional<int> inheritedDumpFolder)
    : script_(std::move(script)) {
  if (!dumpDir) return;
  std::string error;
  if (inheritedDumpFolder) {
    OutputFolder folder = OutputFolder::inherit(*dumpDir, *inheritedDumpFolder, error);
    if (!error.empty()) throw DumpFolderError(error);
    if (!folder.lock()) throw DumpFolderError("devralınan klasör kilitlenemiyor");
    eventsLog_ = folder.readFile("events.log", SIZE_MAX).value_or("");
    char name[32];
    for (;;) {
      std::snprintf(name, sizeof name, "%04d.json", snapshotNumber_ + 1);
      if (!std::filesystem::exists(*dumpDir / name)) break;
      ++snapshotNumber_;
    }
    dump_ = std::move(folder);
    return;
  }
  OutputFolder folder = OutputFolder::make(*dumpDir, error);
  if (!error.empty()) throw DumpFolderError(error);
  if (!folder.lock()) throw DumpFolderError("başka bir çalışma bu klasöre döküm yazıyor");
  const WriteResult cleared = folder.clearEarlierRun(
      [&](const std::vector<std::string>& names) { return notOfAnEarlierDump(folder, names); });
  if (!cleared.ok()) {
    folder.discard();
    throw DumpFolderError(cleared.error + "; yalnızca boş ya da önceki bir dökümü tutan " +
                          "bir klasör kullanılır");
  }
  dump_ = std::move(folder);
}

void HeadlessHost::present(const Pc&) {}

std::optional<Key> HeadlessHost::readKey(Pc& pc, bool) {
  if (next_ >= script_.size()) {
    logEvent("script-end");
    throw ProgramEnd{3};  // the program still waits for a key that will never come
  }
  snapshot(pc);
  if (dumpFailed()) throw ProgramEnd{1};  // the dump is incomplete: nothing more to show
  return script_[next_++];
}

void HeadlessHost::waitUntil(std::uint64_t micros) {
  if (micros > clockMicros_) clockMicros_ = micros;
}

void HeadlessHost::tone(int hz, int ticks) {
  logEvent("tone " + std::to_string(hz) + " " + std::to_string(ticks));
}

void HeadlessHost::bell() {
  logEvent("bell");
}

void HeadlessHost::logEvent(std::string_view line) {
  if (!dump_) return;
  eventsLog_ += line;
  eventsLog_ += '\n';
}

void HeadlessHost::writeDumpFile(const std::string& name, std::string_view content,
                                 std::size_t mark) {
  auto file = std::make_unique<OutputFile>(*dump_, name);
  file->write(content);
  commits_.commit(std::move(file), mark);
}

// Whether a dump file could not be written, once the failure is known.
bool HeadlessHost::dumpFailed() {
  if (!failedWrite_ && commits_.failed()) {
    if (const auto failure = commits_.finish()) adopt(*failure);
  }
  return failedWrite_.has_value();
}

// The dump stopped at the snapshot whose file failed: the run went on while the file was
// written, but for the dump nothing after that snapshot happened, as its log says.
void HeadlessHost::adopt(const CommitQueue::Failure& failure) {
  failedWrite_ = FailedWrite{failure.file, failure.why};
  eventsLog_.resize(std::min(eventsLog_.size(), failure.mark));
}

void HeadlessHost::writeEventsLog() {
  OutputFile file(*dump_, "events.log");
  file.write(eventsLog_);
  const WriteResult result = file.commit();
  if (result.ok()) return;
  if (!failedWrite_) failedWrite_ = FailedWrite{file.target(), result.error};
  dump_->discard();  // nothing says why the folder is there: take away what this run made
}

void HeadlessHost::end(std::optional<int> exitCode, const Pc& pc) {
  if (!dump_) return;
  if (exitCode) snapshot(pc);  // not at a restart: the next run goes on with this folder
  if (const auto failure = commits_.finish(); failure && !failedWrite_) adopt(*failure);
  if (failedWrite_) {
    logEvent("write-failed " + failedWrite_->file.filename().string() + ": " + failedWrite_->why);
  }
  if (exitCode) logEvent("exit " + std::to_string(failedWrite_ ? 1 : *exitCode));
  writeEventsLog();
}

std::optional<int> HeadlessHost::handOverDumpFolder() {
  if (!dump_ || !dump_->keepAcrossExec()) return std::nullopt;
  return dump_->descriptor();
}

void HeadlessHost::snapshot(const Pc& pc) {
  if (!dump_ || dumpFailed()) return;
  char base[32];
  std::snprintf(base, sizeof base, "%04d", ++snapshotNumber_);
  logEvent(std::string("snapshot ") + base);
  const std::size_t mark = eventsLog_.size();  // the log up to this snapshot
  if (isTextMode(pc)) {
    std::string text, attributes;
    textFiles(pc, text, attributes);
    writeDumpFile(std::string(base) + ".txt", text, mark);
    writeDumpFile(std::string(base) + ".attr", attributes, mark);
  }
  renderDisplayIndexed(pc, {}, picture_);
  auto png = std::make_unique<OutputFile>(*dump_, std::string(base) + ".png");
  pngs_.encode(*png, picture_);
  commits_.commit(std::move(png), mark);
  char json[160];
  const int length = std::snprintf(
      json, sizeof json,
      "{\"mode\": %d, \"border\": %d, \"flags\": %d, \"cursor\": {\"row\": %d, \"col\": %d, "
      "\"start\": %d, \"end\": %d, \"visible\": %s}}\n",
      int(pc.bios.videoMode), int(pc.border), int(pc.bios.keyboardFlags), int(pc.bios.cursorRow),
      int(pc.bios.cursorCol), int(pc.cursorStart), int(pc.cursorEnd),
      pc.cursorHidden ? "false" : "true");
  writeDumpFile(std::string(base) + ".json",
                std::string_view(json, static_cast<std::size_t>(length)), mark);
}
