#include "hosts/web.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "cli/settings.h"
#include "platform/cp857.h"

namespace {

constexpr Key kEnter{13, 28}, kEscape{27, 1}, kTab{9, 15}, kBackspace{8, 14};
constexpr int kBorderShare = 80;  // the border is 1/80 of the picture on each side

Key extended(std::uint8_t scanCode) {
  return Key{0, scanCode};
}

WebKeyAction press(Key key) {
  WebKeyAction action;
  action.key = key;
  return action;
}

std::optional<Key> namedKey(std::string_view name, bool shift) {
  static const std::map<std::string_view, Key> keys = [] {
    std::map<std::string_view, Key> k = {
        {"Enter", kEnter},
        {"Escape", kEscape},
        {"Backspace", kBackspace},
        {"Insert", extended(scan::Ins)},
        {"Delete", extended(scan::Del)},
        {"Home", extended(scan::Home)},
        {"End", extended(scan::End)},
        {"PageUp", extended(scan::PgUp)},
        {"PageDown", extended(scan::PgDn)},
        {"ArrowUp", extended(scan::Up)},
        {"ArrowDown", extended(scan::Down)},
        {"ArrowLeft", extended(scan::Left)},
        {"ArrowRight", extended(scan::Right)},
    };
    static constexpr std::array<std::string_view, 12> kFunctionNames = {
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    static constexpr std::array<std::uint8_t, 12> kFunctionScans = {
        scan::F1, scan::F2, scan::F3, scan::F4,  scan::F5,  scan::F6,
        scan::F7, scan::F8, scan::F9, scan::F10, scan::F11, scan::F12};
    for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
      k[kFunctionNames[i]] = extended(kFunctionScans[i]);
    }
    return k;
  }();
  if (name == "Tab") return shift ? extended(15) : kTab;
  const auto found = keys.find(name);
  if (found == keys.end()) return std::nullopt;
  return found->second;
}

// The keypad by its physical keys: the digit keys type digits with Num Lock, else the keys
// printed under them; the grey keys always type their characters.
std::optional<WebKeyAction> keypadKey(std::string_view code, bool numLock) {
  struct Pad {
    std::string_view code;
    char digit;
    std::uint8_t scanCode;  // 0: no key without Num Lock (the keypad 5)
  };
  static constexpr Pad kPad[] = {{"Numpad7", '7', scan::Home},
                                 {"Numpad8", '8', scan::Up},
                                 {"Numpad9", '9', scan::PgUp},
                                 {"Numpad4", '4', scan::Left},
                                 {"Numpad5", '5', 0},
                                 {"Numpad6", '6', scan::Right},
                                 {"Numpad1", '1', scan::End},
                                 {"Numpad2", '2', scan::Down},
                                 {"Numpad3", '3', scan::PgDn},
                                 {"Numpad0", '0', scan::Ins},
                                 {"NumpadDecimal", '.', scan::Del}};
  for (const Pad& pad : kPad) {
    if (pad.code != code) continue;
    if (numLock) return press(Key{static_cast<std::uint8_t>(pad.digit), 0});
    return pad.scanCode ? press(extended(pad.scanCode)) : WebKeyAction{};
  }
  static constexpr std::pair<std::string_view, char> kGrey[] = {
      {"NumpadDivide", '/'}, {"NumpadMultiply", '*'}, {"NumpadSubtract", '-'}, {"NumpadAdd", '+'}};
  for (const auto& [greyCode, character] : kGrey) {
    if (greyCode == code) return press(Key{static_cast<std::uint8_t>(character), 0});
  }
  if (code == "NumpadEnter") return press(kEnter);
  return std::nullopt;
}

std::uint8_t lockOf(std::string_view code) {
  if (code == "CapsLock") return kCapsLock;
  if (code == "NumLock") return kNumLock;
  if (code == "ScrollLock") return kScrollLock;
  return 0;
}

// Ctrl and a letter: its control code 1–26, by the letter the key types or, where that is no
// Latin letter (another layout), by the key's place.
std::optional<Key> controlLetter(const BrowserKeyEvent& event) {
  char letter = 0;
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (event.key.size() == 1 && isLetter(event.key[0])) {
    letter = static_cast<char>(event.key[0] | 0x20);
  } else if (event.code.size() == 4 && event.code.substr(0, 3) == "Key") {
    letter = static_cast<char>(event.code[3] | 0x20);
  }
  if (letter < 'a' || letter > 'z') return std::nullopt;
  return Key{static_cast<std::uint8_t>(letter - 'a' + 1), 0};
}

// A key that types one character: its code page 857 code, when the code page has it.
std::optional<Key> characterKey(std::string_view key) {
  const std::u32string characters = decodeUtf8(key);
  if (characters.size() != 1) return std::nullopt;
  const char32_t u = characters[0];
  if (u < 0x20 || u == 0x7F || u == 0xFFFD) return std::nullopt;
  const auto code = unicodeToCp857(u);
  if (!code) return std::nullopt;
  return Key{*code, 0};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded: "+" is a blank, "%HH" a byte.
std::string formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
               hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void applyDate(const std::string& value, PcConfig& config) {
  const std::optional<CalendarDate> d = isoDate(value);
  if (!d) throw WebQueryError("date için geçersiz tarih (YYYY-AA-GG bekleniyor): " + value);
  config.year = d->year;
  config.month = d->month;
  config.day = d->day;
}

void applyAdapter(const std::string& value, PcConfig& config) {
  const std::optional<Adapter> adapter = adapterNamed(value);
  if (!adapter) {
    throw WebQueryError("adapter için " + oneOf(adapterNames()) + " gerekir: " + value);
  }
  config.adapter = *adapter;
}

void applyVideoMode(const std::string& value, PcConfig& config) {
  const std::optional<std::uint8_t> mode = videoModeNamed(value);
  if (!mode) throw WebQueryError("video-mode için 2, 3, 7 ya da 18 (12h) gerekir: " + value);
  config.videoMode = *mode;
}

}  // namespace

WebKeyAction mapBrowserKey(const BrowserKeyEvent& event, std::uint8_t keyboardFlags) {
  const bool numLock = ((keyboardFlags & kNumLock) != 0) != event.shift;
  if (auto pad = keypadKey(event.code, numLock)) return *pad;
  if (const std::uint8_t lock = lockOf(event.code)) {
    WebKeyAction action;
    action.toggledFlags = lock;
    return action;
  }
  if (auto named = namedKey(event.key, event.shift)) return press(*named);
  // AltGr comes as Ctrl and Alt together on some systems: then the key types its character.
  const bool control = event.ctrl && !event.alt;
  if (control && !event.meta) {
    if (auto letter = controlLetter(event)) return press(*letter);
  }
  if (control || event.meta) return {};
  if (auto character = characterKey(event.key)) return press(*character);
  return {};
}

CanvasLayout canvasLayout(int pictureWidth, int pictureHeight) {
  const int borderX = pictureWidth / kBorderShare, borderY = pictureHeight / kBorderShare;
  return {pictureWidth + 2 * borderX, pictureHeight + 2 * borderY, borderX, borderY};
}

RgbaImage composeCanvas(const RgbaImage& picture, std::uint8_t border) {
  const CanvasLayout layout = canvasLayout(picture.width, picture.height);
  RgbaImage canvas;
  canvas.width = layout.width;
  canvas.height = layout.height;
  canvas.rgba.resize(static_cast<std::size_t>(layout.width) * layout.height * 4);
  const std::uint32_t rgb = kVgaPalette[border & 0x0F];
  for (std::size_t i = 0; i < canvas.rgba.size(); i += 4) {
    canvas.rgba[i] = static_cast<std::uint8_t>(rgb >> 16);
    canvas.rgba[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    canvas.rgba[i + 2] = static_cast<std::uint8_t>(rgb);
    canvas.rgba[i + 3] = 0xFF;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(&canvas.rgba[(static_cast<std::size_t>(y + layout.pictureY) * layout.width +
                              layout.pictureX) *
                             4],
                &picture.rgba[y * rowBytes], rowBytes);
  }
  return canvas;
}

double toneSeconds(int ticks) {
  return ticks * 1000.0 / kTimerHz_x1000;
}

PcConfig parseWebQuery(std::string_view query, PcConfig config) {
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  std::set<std::string> seen;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    const std::string name = formDecode(part.substr(0, equals));
    if (equals == std::string_view::npos) throw WebQueryError(name + " bir değer bekliyor");
    const std::string value = formDecode(part.substr(equals + 1));
    if (!seen.insert(name).second) throw WebQueryError(name + " birden çok kez verildi");
    if (name == "date") {
      applyDate(value, config);
    } else if (name == "adapter") {
      applyAdapter(value, config);
    } else if (name == "video-mode") {
      applyVideoMode(value, config);
    } else {
      throw WebQueryError("bilinmeyen seçenek: " + name + " (date, adapter ya da video-mode)");
    }
  }
  return config;
}
