#include "hosts/headless.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/cp857.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace {

// Writes a whole file; false when any of it could not be written (a full disk, a folder in
// the way).
bool writeWholeFile(const std::filesystem::path& path, const std::string& content,
                    std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(path, std::ios::binary | std::ios::out | mode);
  out << content;
  out.close();
  return !out.fail();
}

// Key names compare in ASCII only, so that no locale's case rules (the Turkish dotted and
// dotless i) change what a name means.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const std::map<std::string, Key>& namedKeys() {
  static const std::map<std::string, Key> keys = [] {
    std::map<std::string, Key> k = {
        {"enter", {13, 28}},       {"esc", {27, 1}},
        {"tab", {9, 15}},          {"backspace", {8, 14}},
        {"ins", {0, scan::Ins}},   {"del", {0, scan::Del}},
        {"home", {0, scan::Home}}, {"end", {0, scan::End}},
        {"pgup", {0, scan::PgUp}}, {"pgdn", {0, scan::PgDn}},
        {"up", {0, scan::Up}},     {"down", {0, scan::Down}},
        {"left", {0, scan::Left}}, {"right", {0, scan::Right}},
    };
    const std::uint8_t functionScan[12] = {scan::F1, scan::F2,  scan::F3,  scan::F4,
                                           scan::F5, scan::F6,  scan::F7,  scan::F8,
                                           scan::F9, scan::F10, scan::F11, scan::F12};
    for (int i = 0; i < 12; ++i) k["f" + std::to_string(i + 1)] = {0, functionScan[i]};
    for (char c = 'a'; c <= 'z'; ++c)
      k[std::string("ctrl-") + c] = {static_cast<std::uint8_t>(c - 'a' + 1), 0};
    return k;
  }();
  return keys;
}

std::string hex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

}  // namespace

std::vector<Key> parseKeyScript(std::string_view script) {
  std::vector<Key> keys;
  const std::u32string text = decodeUtf8(script);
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
      const auto key = namedKeys().find(asciiLower(name));
      if (key == namedKeys().end()) throw KeyScriptError("bilinmeyen tuş adı: {" + name + "}");
      keys.push_back(key->second);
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

HeadlessHost::HeadlessHost(std::vector<Key> script, std::optional<std::filesystem::path> dumpDir,
                           bool continuing)
    : script_(std::move(script)), dumpDir_(std::move(dumpDir)) {
  if (!dumpDir_) return;
  std::filesystem::create_directories(*dumpDir_);
  if (continuing) {
    char name[32];
    for (;;) {
      std::snprintf(name, sizeof name, "%04d.json", snapshotNumber_ + 1);
      if (!std::filesystem::exists(*dumpDir_ / name)) break;
      ++snapshotNumber_;
    }
  } else if (!writeWholeFile(*dumpDir_ / "events.log", "")) {
    throw std::filesystem::filesystem_error("events.log", *dumpDir_ / "events.log",
                                            std::make_error_code(std::errc::io_error));
  }
}

void HeadlessHost::present(const Pc&) {}

std::optional<Key> HeadlessHost::readKey(const Pc& pc, bool) {
  if (next_ >= script_.size()) {
    logEvent("script-end");
    throw ProgramEnd{3};  // the program still waits for a key that will never come
  }
  snapshot(pc);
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
  if (!dumpDir_) return;
  written(*dumpDir_ / "events.log",
          writeWholeFile(*dumpDir_ / "events.log", std::string(line) + '\n', std::ios::app));
}

void HeadlessHost::written(const std::filesystem::path& path, bool ok) {
  if (!ok && !failedWrite_) failedWrite_ = path;
}

void HeadlessHost::end(std::optional<int> exitCode, const Pc& pc) {
  if (!exitCode) return;  // a restart: the next run goes on with this folder
  snapshot(pc);
  logEvent("exit " + std::to_string(*exitCode));
}

void HeadlessHost::snapshot(const Pc& pc) {
  if (!dumpDir_) return;
  char base[32];
  std::snprintf(base, sizeof base, "%04d", ++snapshotNumber_);
  const std::filesystem::path stem = *dumpDir_ / base;
  logEvent(std::string("snapshot ") + base);
  if (isTextMode(pc)) {
    std::string text, attributes;
    for (int row = 0; row < kTextRows; ++row) {
      for (int col = 0; col < kTextCols; ++col) {
        const std::uint8_t* cell = &pc.textMemory[(row * kTextCols + col) * 2];
        appendUtf8(text, cp857DisplayChar(cell[0]));
        attributes += hex2(cell[1]);
      }
      text += '\n';
      attributes += '\n';
    }
    written(stem.string() + ".txt", writeWholeFile(stem.string() + ".txt", text));
    written(stem.string() + ".attr", writeWholeFile(stem.string() + ".attr", attributes));
  }
  written(stem.string() + ".png", writePng(stem.string() + ".png", renderDisplay(pc)));
  std::ostringstream json;
  json << "{\"mode\": " << int(pc.bios.videoMode) << ", \"border\": " << int(pc.border)
       << ", \"flags\": " << int(pc.bios.keyboardFlags)
       << ", \"cursor\": {\"row\": " << int(pc.bios.cursorRow)
       << ", \"col\": " << int(pc.bios.cursorCol) << ", \"start\": " << int(pc.cursorStart)
       << ", \"end\": " << int(pc.cursorEnd)
       << ", \"visible\": " << (pc.cursorHidden ? "false" : "true") << "}}\n";
  written(stem.string() + ".json", writeWholeFile(stem.string() + ".json", json.str()));
}
