#include "hosts/headless.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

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

bool isDumpFileName(std::string_view name) {
  if (name == "events.log") return true;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot < 4) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  const std::string_view extension = name.substr(dot);
  return extension == ".txt" || extension == ".attr" || extension == ".png" || extension == ".json";
}

namespace {

// What the run before a restart logged: events.log of the folder it handed over.
std::string readEarlierLog(const std::filesystem::path& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return content;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
  }
  ::close(fd);
  return content;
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
    eventsLog_ = readEarlierLog(*dumpDir / "events.log");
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
  const WriteResult cleared = folder.clearEarlierRun(isDumpFileName);
  if (!cleared.ok()) {
    folder.discard();
    throw DumpFolderError(cleared.error + "; yalnızca boş ya da önceki bir dökümü tutan " +
                          "bir klasör kullanılır");
  }
  dump_ = std::move(folder);
}

void HeadlessHost::present(const Pc&) {}

std::optional<Key> HeadlessHost::readKey(const Pc& pc, bool) {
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
