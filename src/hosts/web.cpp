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

constexpr int kBorderShare = 80;  // the border is 1/80 of the picture on each side

std::optional<Key> namedKey(std::string_view name) {
  static constexpr std::pair<std::string_view, Key> kKeys[] = {
      {"Enter", kEnter},
      {"Escape", kEsc},
      {"Backspace", kBackspace},
      {"Insert", extendedKey(scan::Ins)},
      {"Delete", extendedKey(scan::Del)},
      {"Home", extendedKey(scan::Home)},
      {"End", extendedKey(scan::End)},
      {"PageUp", extendedKey(scan::PgUp)},
      {"PageDown", extendedKey(scan::PgDn)},
      {"ArrowUp", extendedKey(scan::Up)},
      {"ArrowDown", extendedKey(scan::Down)},
      {"ArrowLeft", extendedKey(scan::Left)},
      {"ArrowRight", extendedKey(scan::Right)},
  };
  // Of the function keys only F5 means something to the program (it submits the birth date
  // unchecked) and F1 is what a user tries for help; the others stay the browser's (F3 find,
  // F6 address bar, F7 caret browsing, F10 menu, F11 full screen, F12 developer tools).
  if (name == "F1") return functionKey(1);
  if (name == "F5") return functionKey(5);
  for (const auto& [keyName, key] : kKeys) {
    if (keyName == name) return key;
  }
  return std::nullopt;
}

// The keypad by its physical keys: KeyboardEvent.code "Numpad0" … "NumpadEnter".
std::optional<KeypadKey> keypadKeyOf(std::string_view code) {
  static constexpr std::pair<std::string_view, KeypadKey> kNames[] = {
      {"NumpadDecimal", KeypadKey::Decimal},   {"NumpadDivide", KeypadKey::Divide},
      {"NumpadMultiply", KeypadKey::Multiply}, {"NumpadSubtract", KeypadKey::Minus},
      {"NumpadAdd", KeypadKey::Plus},          {"NumpadEnter", KeypadKey::Enter}};
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return static_cast<KeypadKey>(static_cast<int>(KeypadKey::Digit0) + (code[6] - '0'));
  }
  for (const auto& [name, key] : kNames) {
    if (name == code) return key;
  }
  return std::nullopt;
}

std::uint8_t lockOf(std::string_view code) {
  if (code == "CapsLock") return kCapsLock;
  if (code == "NumLock") return kNumLock;
  if (code == "ScrollLock") return kScrollLock;
  return 0;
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
  if (!d) throw WebQueryError("date", "date için geçersiz tarih (YYYY-AA-GG bekleniyor): " + value);
  config.year = d->year;
  config.month = d->month;
  config.day = d->day;
}

void applyAdapter(const std::string& value, PcConfig& config) {
  const std::optional<Adapter> adapter = adapterNamed(value);
  if (!adapter) {
    throw WebQueryError("adapter", "adapter için " + oneOf(adapterNames()) + " gerekir: " + value);
  }
  config.adapter = *adapter;
}

void applyVideoMode(const std::string& value, PcConfig& config) {
  const std::optional<std::uint8_t> mode = videoModeNamed(value);
  if (!mode) {
    throw WebQueryError("video-mode", "video-mode için 2, 3, 7 ya da 18 (12h) gerekir: " + value);
  }
  config.videoMode = *mode;
}

// The language of the program's screens, as --lang gives it; the page chooses it from the
// address, the choice kept in the browser or the browser's languages.
void applyLanguage(const std::string& value, PcConfig& config) {
  const std::optional<Language> language = languageNamed(value);
  if (!language) {
    throw WebQueryError("lang", formatText(textOf(config.language, TextKey::WebNoLanguage),
                                           {"lang", value, languageCodes()}));
  }
  config.language = *language;
}

}  // namespace

KeyAction mapBrowserKey(const BrowserKeyEvent& event, std::uint8_t keyboardFlags) {
  // AltGr comes as Ctrl and Alt together on some systems: then the key types its character.
  // Any other combination with Ctrl, Alt or Meta is the browser's or the system's shortcut.
  if (event.ctrl && event.alt && !event.meta) return keyPress(characterKey(event.key));
  if (event.ctrl || event.alt || event.meta) return {};
  if (auto pad = keypadKeyOf(event.code)) {
    const bool numLock = ((keyboardFlags & kNumLock) != 0) != event.shift;
    return keyPress(keypadKey(*pad, numLock));
  }
  if (const std::uint8_t lock = lockOf(event.code)) {
    return lockPress(lock);
  }
  if (auto named = namedKey(event.key)) return keyPress(*named);
  return keyPress(characterKey(event.key));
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
    void (*const apply)(const std::string&, PcConfig&) = name == "date"         ? applyDate
                                                         : name == "adapter"    ? applyAdapter
                                                         : name == "video-mode" ? applyVideoMode
                                                         : name == "lang"       ? applyLanguage
                                                                                : nullptr;
    if (!apply) continue;  // not ours: a tracker or another site's parameter
    if (equals == std::string_view::npos) throw WebQueryError(name, name + " bir değer bekliyor");
    if (!seen.insert(name).second) throw WebQueryError(name, name + " birden çok kez verildi");
    apply(formDecode(part.substr(equals + 1)), config);
  }
  return config;
}

namespace {

// Frames, shadows and fill patterns: box drawing, blocks and shades, the no-break space.
bool decoration(char32_t u) {
  return (u >= 0x2500 && u <= 0x259F) || u == 0x25A0 || u == 0x00A0;
}

// Cells that only decorate by their colours: the title screen's pattern of its name (light grey
// on blue) and what shows through the windows' shadows (dark grey on black).
constexpr std::uint8_t kPatternAttribute = 0x17, kShadowAttribute = 0x08;

// The cells of the screen by the window that shows them: -1 for none, else the index of the
// uppermost shown window whose frame encloses the cell.
using CellOwners = std::array<std::int8_t, kTextRows * kTextCols>;

CellOwners cellOwners(const Pc& pc) {
  CellOwners owners;
  owners.fill(-1);
  const int count = std::min<int>(static_cast<int>(pc.shownWindows.size()), 127);
  for (int i = 0; i < count; ++i) {
    const ShownTextWindow& w = pc.shownWindows[i];
    for (int row = std::max(w.top, 0); row <= std::min(w.bottom, kTextRows - 1); ++row) {
      for (int col = std::max(w.left, 0); col <= std::min(w.right, kTextCols - 1); ++col) {
        owners[row * kTextCols + col] = static_cast<std::int8_t>(i);
      }
    }
  }
  return owners;
}

// The words of one row among the cells owner shows.
std::string readableRow(const Pc& pc, int row, const CellOwners& owners, int owner) {
  std::string line;
  bool blank = false;
  for (int col = 0; col < kTextCols; ++col) {
    if (owners[row * kTextCols + col] != owner) continue;
    const std::uint8_t* cell = &pc.textMemory[(row * kTextCols + col) * 2];
    const char32_t u = cp857DisplayChar(cell[0]);
    if (u == U' ' || decoration(u) || cell[1] == kPatternAttribute || cell[1] == kShadowAttribute) {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    appendUtf8(line, u);
  }
  return line;
}

std::string signedPercent(int value) {
  return (value > 0 ? "+" : value < 0 ? "−" : "") + std::to_string(value < 0 ? -value : value);
}

}  // namespace

std::string readableText(const Pc& pc) {
  const CellOwners owners = cellOwners(pc);
  std::string text;
  // What lies outside every window first, then each window from the lowest up.
  for (int owner = -1; owner < static_cast<int>(pc.shownWindows.size()) && owner < 127; ++owner) {
    // A window keeps its empty rows (as empty lines), so that a field filled in is the same
    // line before and after; what no window shows drops them.
    const bool window = owner >= 0;
    const int top = window ? std::max(pc.shownWindows[owner].top, 0) : 0;
    const int bottom =
        window ? std::min(pc.shownWindows[owner].bottom, kTextRows - 1) : kTextRows - 1;
    std::string block;
    bool words = false;
    for (int row = top; row <= bottom; ++row) {
      const std::string line = readableRow(pc, row, owners, owner);
      if (line.empty() && !window) continue;
      words = words || !line.empty();
      block += line;
      block += '\n';
    }
    if (!words) continue;
    if (!text.empty()) text += '\f';
    text += block;
  }
  return text;
}

std::string chartDescription(Language language, const ChartFacts& chart) {
  const auto say = [language](TextKey key) { return std::string(textOf(language, key)); };
  std::string text = chart.title + "\n" + say(TextKey::WebChartMonth) + chart.month + " " +
                     std::to_string(chart.year) + "\n" + say(TextKey::WebChartBirth) +
                     chart.birthDate + ", " + chart.birthWeekday + "\n";
  for (std::size_t day = 0; day < chart.percents.size(); ++day) {
    text += formatText(textOf(language, TextKey::WebChartDay),
                       {std::to_string(day + 1), signedPercent(chart.percents[day])});
    text += day + 1 < chart.percents.size() ? "; " : ".\n";
  }
  return text + say(TextKey::WebChartKey) + "\n";
}

std::string screenName(Language language, bool textMode, std::string_view readable,
                       std::string_view chartTitle) {
  const auto say = [language](TextKey key) { return std::string(textOf(language, key)); };
  if (!textMode) {
    const std::size_t first = chartTitle.find_first_not_of("* ");
    if (first == std::string_view::npos) return say(TextKey::WebGraphicsScreen);
    return std::string(chartTitle.substr(first, chartTitle.find_last_not_of("* ") - first + 1));
  }
  // The uppermost screens first: the help over the birth date, the credits over the banner.
  // Each is told by a text of its own as the screen shows it, up to a "!" and without the
  // blanks around (the refusal's line goes on with the adapter).
  static constexpr std::pair<TextKey, TextKey> kScreens[] = {
      {TextKey::HelpTitle1, TextKey::WebHelp1},  {TextKey::HelpTitle2, TextKey::WebHelp2},
      {TextKey::CreditsLine3, TextKey::WebExit}, {TextKey::RefusalAdapter, TextKey::WebRefusal},
      {TextKey::MonthTitle, TextKey::WebMonth},  {TextKey::DateTitle, TextKey::WebBirthDate},
  };
  for (const auto& [shown, name] : kScreens) {
    std::string marker = cp857ToUtf8(textOf(language, shown));
    marker = marker.substr(0, marker.find('!'));
    marker.erase(0, marker.find_first_not_of(' '));
    marker.erase(marker.find_last_not_of(' ') + 1);
    if (readable.find(marker) != std::string_view::npos) return say(name);
  }
  return say(readable.empty() ? TextKey::WebEmpty : TextKey::WebText);
}
