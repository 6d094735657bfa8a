#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/app.h"
#include "calc/calc.h"
#include "hosts/headless.h"
#include "platform/cp857.h"
#include "version.h"

namespace {

// How much of a value an error line quotes, in characters as the line shows them: enough to
// recognise it, and the line stays one readable line whatever was given.
constexpr std::size_t kQuotedCharacters = 48;

// A value as an error line quotes it: printable (what is no character, or acts on a terminal,
// as \xNN), cut after kQuotedCharacters with an ellipsis, never inside a character or an
// escaped byte.
std::string quotedValue(std::string_view value) {
  const std::string shown = printableText(value);
  std::size_t end = 0, characters = 0;
  while (end < shown.size()) {
    std::size_t unit = 1, width = 1;
    if (shown.compare(end, 2, "\\x") == 0 && end + 4 <= shown.size()) {
      unit = width = 4;
    } else {
      while (end + unit < shown.size() && (shown[end + unit] & 0xC0) == 0x80) ++unit;
    }
    if (characters + width > kQuotedCharacters) return shown.substr(0, end) + "…";
    end += unit;
    characters += width;
  }
  return shown;
}

// A message in the language of the run: its Turkish pattern, the catalogue's msgid, with each
// "{}" filled in turn.
std::string said(Language language, std::string_view turkish,
                 std::initializer_list<std::string_view> values) {
  return formatText(translated(language, turkish), values);
}

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number within [low, high], or a UsageError naming the option.
int wholeNumber(Language language, const std::string& option, const std::string& value, int low,
                int high) {
  if (!allDigits(value) || value.size() > 6 || std::stoi(value) < low || std::stoi(value) > high) {
    throw UsageError(said(language, "{} için {} ile {} arasında bir sayı gerekir: {}",
                          {option, std::to_string(low), std::to_string(high), quotedValue(value)}));
  }
  return std::stoi(value);
}

// A birth date as the field holds it (GG/AA/YYYY), given as GG/AA/YYYY or YYYY-AA-GG. Unlike
// the field, which lets 31/04 through as the program always has, the batch job takes only a day
// of the calendar: a table for a day that never was would be a wrong answer given as right.
std::string checkedBirthDate(Language language, const std::string& option,
                             const std::string& value) {
  const bool iso = value.find('-') != std::string::npos;
  const std::string_view v = value;
  const bool shaped =
      iso ? v.size() == 10 && v[4] == '-' && v[7] == '-' && allDigits(value.substr(0, 4)) &&
                allDigits(value.substr(5, 2)) && allDigits(value.substr(8, 2))
          : v.size() == 10 && v[2] == '/' && v[5] == '/' && allDigits(value.substr(0, 2)) &&
                allDigits(value.substr(3, 2)) && allDigits(value.substr(6, 4));
  if (!shaped) {
    throw UsageError(said(
        language, "{} için geçersiz doğum tarihi ({} bekleniyor): {}",
        {option, translated(language, iso ? "YYYY-AA-GG" : "GG/AA/YYYY"), quotedValue(value)}));
  }
  const CalendarDate d =
      iso ? CalendarDate{std::stoi(value.substr(0, 4)), std::stoi(value.substr(5, 2)),
                         std::stoi(value.substr(8, 2))}
          : CalendarDate{std::stoi(value.substr(6, 4)), std::stoi(value.substr(3, 2)),
                         std::stoi(value.substr(0, 2))};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  if (!isoDate(text)) {
    throw UsageError(said(language,
                          "{} için geçersiz doğum tarihi (takvimde böyle bir gün yok): {}",
                          {option, quotedValue(value)}));
  }
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.day, d.month, d.year);
  return text;
}

const OptionSpec* findOption(const std::string& name) {
  for (const OptionSpec& option : optionTable()) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// What begins every long option's name, and may be followed by =VALUE.
constexpr std::string_view kLongOption = "--";

struct ArgumentReader {
  const std::vector<std::string>& args;
  std::size_t next = 0;
  std::string name;
  std::optional<std::string> inlineValue;
  Language language;

  bool more() const { return next < args.size(); }
  void advance() {
    const std::string& arg = args[next++];
    const std::size_t equals = arg.find('=');
    if (arg.starts_with(kLongOption) && equals != std::string::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    } else {
      name = arg;
      inlineValue.reset();
    }
  }
  // The option's value. An option's name in its place is refused: far likelier a value left
  // out, as in --svg --today, than a file of that name, which NAME=VALUE still gives.
  std::string value() {
    if (inlineValue) return *inlineValue;
    if (!more()) throw UsageError(said(language, "{} bir değer bekliyor", {name}));
    const std::string& given = args[next];
    const std::string named =
        given.substr(0, given.starts_with(kLongOption) ? given.find('=') : std::string::npos);
    if (findOption(named)) {
      throw UsageError(said(
          language, "{} bir değer bekliyor, ardından bir seçenek geldi: {} (değer buysa: {}={})",
          {name, quotedValue(named), name, quotedValue(given)}));
    }
    return args[next++];
  }
  void noValue() const {
    if (inlineValue) throw UsageError(said(language, "{} değer almaz", {name}));
  }
};

[[noreturn]] void refuse(const std::string& message) {
  throw UsageError(message);
}

// --- the kinds of run options ask for and belong to ---

// A choice among kinds, and how a refusal says where an option of it belongs: "X için A de
// gerekir" when the option belongs to kinds that options A ask for, "X yalnızca <place>
// geçerlidir" when it belongs to the standard kind alone (the kind no option has to ask for).
// The place is the catalogue's msgid, said in the run's language.
struct Choice {
  unsigned kinds;
  unsigned standard;
  std::string_view place;
};

// An option outside its run is refused by where it belongs, one form for all (outsideItsRun).
constexpr Choice kRunChoice{kAnyRun, kInteractiveRun, {}};
constexpr Choice kHostChoice{kAnyHost, kAutomaticHost, {}};  // no option is one host's
constexpr Choice kPeriodChoice{kAnyPeriod, kMonthJob, "bir ay için"};
constexpr Choice kReportChoice{kAnyReport, kValuesJob, "değer tablosu için"};
constexpr const Choice* kChoices[] = {&kRunChoice, &kHostChoice, &kPeriodChoice, &kReportChoice};

const Choice& choiceOf(unsigned kind) {
  for (const Choice* choice : kChoices) {
    if (choice->kinds & kind) return *choice;
  }
  throw std::logic_error("a kind of no choice");
}

// The kinds of a choice that an option of kinds belongs to: those named, else all.
unsigned kindsIn(const Choice& choice, unsigned kinds) {
  const unsigned named = kinds & choice.kinds;
  return named ? named : choice.kinds;
}

unsigned lowestKind(unsigned kinds) {
  return kinds & (~kinds + 1);
}

// The options that ask for one of kinds, in the table's order.
std::vector<std::string_view> askersOf(unsigned kinds) {
  std::vector<std::string_view> names;
  for (const OptionSpec& option : optionTable()) {
    if (option.asks & kinds) names.push_back(option.name);
  }
  return names;
}

// Options asking for two kinds of one choice: the options of each kind, the lower bit's first;
// several of a kind are named together, then the others.
std::string conflict(Language language, unsigned kinds) {
  const unsigned first = lowestKind(kinds);
  const std::vector<std::string_view> one = askersOf(first);
  const std::vector<std::string_view> other = askersOf(lowestKind(kinds & ~first));
  if (one.size() == 1 && other.size() == 1)
    return said(language, "{} ile {} birlikte verilemez", {one[0], other[0]});
  return said(language, "{}, {} ile birlikte verilemez",
              {allOf(one, language), allOf(other, language)});
}

}  // namespace

const std::vector<std::string_view>& graphicsNames() {
  static const std::vector<std::string_view> names = {"auto", "sixel", "kitty", "iterm", "blocks"};
  return names;
}

namespace {

const std::vector<std::string_view>& cycleNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const Cycle& c : knownCycles()) n.push_back(c.name);
    return n;
  }();
  return names;
}

}  // namespace

const std::vector<std::string_view>& formatNames() {
  static const std::vector<std::string_view> names = {"table", "csv", "json",
                                                      "plot"};  // BatchFormat
  return names;
}

const std::vector<std::string_view>& themeNames() {
  static const std::vector<std::string_view> names = {"dark", "light"};  // SvgTheme
  return names;
}

namespace {

std::string joined(const std::vector<std::string_view>& words, std::string_view between) {
  std::string out;
  for (std::string_view w : words)
    out += (out.empty() ? "" : std::string(between)) + std::string(w);
  return out;
}

// --- how each option applies: the option's own row is self ---

void askHelp(Options& o, const OptionSpec&, const std::string&) {
  o.kind = RunKind::Help;
}
void askVersion(Options& o, const OptionSpec&, const std::string&) {
  o.kind = RunKind::Version;
}
void askTerminalInfo(Options& o, const OptionSpec&, const std::string&) {
  o.kind = RunKind::TerminalInfo;
}
constexpr std::pair<HostChoice, unsigned> kHostKinds[] = {{HostChoice::Terminal, kTerminalHost},
                                                          {HostChoice::Window, kWindowHost}};
// The host is one setting: a second one is refused as it is read, as a repeated option is.
void chooseHost(Options& o, const OptionSpec& self, const std::string&) {
  for (const auto& [host, kind] : kHostKinds) {
    if (o.host == host) refuse(conflict(o.pc.language, kind | self.asks));
  }
  for (const auto& [host, kind] : kHostKinds) {
    if (kind == self.asks) o.host = host;
  }
}
void setGraphics(Options& o, const OptionSpec& self, const std::string& v) {
  const std::vector<std::string_view>& kinds = graphicsNames();
  if (std::find(kinds.begin(), kinds.end(), v) == kinds.end())
    refuse(said(o.pc.language, "{} için {} gerekir: {}",
                {self.name, oneOf(kinds, o.pc.language), quotedValue(v)}));
  o.graphics = v;
}
const std::vector<std::string_view>& languageNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (std::size_t i = 0; i < languageCount(); ++i) n.push_back(languageCode(languageAt(i)));
    return n;
  }();
  return names;
}
// Said in the language the environment chose, which --lang did not replace.
void setLanguage(Options& o, const OptionSpec& self, const std::string& v) {
  const std::optional<Language> language = languageNamed(v);
  if (!language)
    refuse(formatText(textOf(o.pc.language, TextKey::CliNoLanguage),
                      {self.name, quotedValue(v), languageCodes()}));
  o.pc.language = *language;
}
void setScale(Options& o, const OptionSpec& self, const std::string& v) {
  o.scale = wholeNumber(o.pc.language, self.name, v, 1, 16);
}
void setFullscreen(Options& o, const OptionSpec&, const std::string&) {
  o.fullscreen = true;
}
void setDate(Options& o, const OptionSpec& self, const std::string& v) {
  const std::optional<CalendarDate> d = isoDate(v);
  if (!d)
    refuse(said(o.pc.language, "{} için geçersiz tarih (YYYY-AA-GG bekleniyor): {}",
                {self.name, quotedValue(v)}));
  o.pc.year = d->year;
  o.pc.month = d->month;
  o.pc.day = d->day;
}
void setAdapter(Options& o, const OptionSpec& self, const std::string& v) {
  const std::optional<Adapter> a = adapterNamed(v);
  if (!a)
    refuse(said(o.pc.language, "{} için {} gerekir: {}",
                {self.name, oneOf(adapterNames(), o.pc.language), quotedValue(v)}));
  o.pc.adapter = *a;
}
void setVideoMode(Options& o, const OptionSpec& self, const std::string& v) {
  const std::optional<std::uint8_t> mode = videoModeNamed(v);
  if (!mode)
    refuse(said(o.pc.language, "{} için 2, 3, 7 ya da 18 (12h) gerekir: {}",
                {self.name, quotedValue(v)}));
  o.pc.videoMode = *mode;
}
void setKeys(Options& o, const OptionSpec&, const std::string& v) {
  try {
    parseKeyScript(v);
  } catch (const KeyScriptError& e) {
    // What follows the reason quotes the script, or a part of it.
    const std::string message = e.what();
    const std::size_t colon = message.find(": ");
    // The reason is one of the script reader's fixed texts, said in the run's language.
    refuse(colon == std::string::npos
               ? std::string(translated(o.pc.language, message))
               : std::string(translated(o.pc.language, message.substr(0, colon))) + ": " +
                     quotedValue(std::string_view(message).substr(colon + 2)));
  }
  o.keys = v;
}
// A folder to write in: an empty name is a usage error, as a file's is.
std::filesystem::path outputFolder(Language language, const OptionSpec& self,
                                   const std::string& v) {
  if (v.empty()) refuse(said(language, "{} için bir klasör adı gerekir", {self.name}));
  return v;
}
// A file to write: "-" is stdout (see refuseCrowdedStandardOutput); "./-" names a file.
std::filesystem::path outputFile(Language language, const OptionSpec& self, const std::string& v) {
  if (v.empty()) refuse(said(language, "{} için bir dosya adı gerekir", {self.name}));
  if (v.back() == '/')
    refuse(said(language, "{} için bir dosya adı gerekir: {}", {self.name, quotedValue(v)}));
  return v;
}
void setDumpDir(Options& o, const OptionSpec& self, const std::string& v) {
  o.dumpDir = outputFolder(o.pc.language, self, v);
}
void setInheritedDumpFolder(Options& o, const OptionSpec& self, const std::string& v) {
  o.inheritedDumpFolder = wholeNumber(o.pc.language, self.name, v, 0, 65535);
}
void setBirth(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.birthDate = checkedBirthDate(o.pc.language, self.name, v);
}
// A person's name as the outputs carry it: UTF-8, no control character (a line, a CSV field
// or a calendar line stays whole), 1 to kLongestName characters.
std::string checkedName(Language language, const OptionSpec& self, const std::string& v) {
  const std::optional<std::u32string> text = decodeUtf8Strictly(v);
  const bool plain = text && std::none_of(text->begin(), text->end(), [](char32_t c) {
                       return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
                     });
  if (!plain || text->empty() || text->size() > kLongestName ||
      text->find_first_not_of(U' ') == std::u32string::npos)
    refuse(said(language,
                "{} için 1-{} karakterlik, denetim karakteri içermeyen bir ad gerekir: {}",
                {self.name, std::to_string(kLongestName), quotedValue(v)}));
  return v;
}
void setName(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.birthName = checkedName(o.pc.language, self, v);
}
// GG/AA/YYYY, or NAME=GG/AA/YYYY (the date holds no "=", the name may).
void setPartner(Options& o, const OptionSpec& self, const std::string& v) {
  const std::size_t equals = v.rfind('=');
  if (equals != std::string::npos)
    o.batch.partnerName = checkedName(o.pc.language, self, v.substr(0, equals));
  o.batch.partnerDate = checkedBirthDate(o.pc.language, self.name,
                                         equals == std::string::npos ? v : v.substr(equals + 1));
}
void setMonth(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.month = wholeNumber(o.pc.language, self.name, v, 1, 12);
}
void setYear(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.year = wholeNumber(o.pc.language, self.name, v, 1, 9999);
}
CalendarDate rangeDate(Language language, const OptionSpec& self, const std::string& v) {
  const std::optional<CalendarDate> d = isoDate(v);
  if (!d)
    refuse(said(language, "{} için geçersiz tarih (YYYY-AA-GG bekleniyor): {}",
                {self.name, quotedValue(v)}));
  return *d;
}
void setFrom(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.from = rangeDate(o.pc.language, self, v);
}
void setTo(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.last = rangeDate(o.pc.language, self, v);
}
void setDays(Options& o, const OptionSpec& self, const std::string& v) {
  o.rangeDays = wholeNumber(o.pc.language, self.name, v, 1, kLongestRangeDays);
}
void setFormat(Options& o, const OptionSpec& self, const std::string& v) {
  const std::vector<std::string_view>& formats = formatNames();
  const auto found = std::find(formats.begin(), formats.end(), v);
  if (found == formats.end())
    refuse(said(o.pc.language, "{} için {} gerekir: {}",
                {self.name, oneOf(formats, o.pc.language), quotedValue(v)}));
  o.batch.format = static_cast<BatchFormat>(found - formats.begin());
}
void setTheme(Options& o, const OptionSpec& self, const std::string& v) {
  const std::vector<std::string_view>& themes = themeNames();
  const auto found = std::find(themes.begin(), themes.end(), v);
  if (found == themes.end())
    refuse(said(o.pc.language, "{} için {} gerekir: {}",
                {self.name, oneOf(themes, o.pc.language), quotedValue(v)}));
  o.batch.theme = static_cast<SvgTheme>(found - themes.begin());
}
void setRemind(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.remindDays = wholeNumber(o.pc.language, self.name, v, 0, kLongestReminderDays);
}
void askCritical(Options& o, const OptionSpec&, const std::string&) {
  o.batch.report = BatchReport::Critical;
}
void askToday(Options& o, const OptionSpec&, const std::string&) {
  o.batch.report = BatchReport::Today;
}
void askAscii(Options& o, const OptionSpec&, const std::string&) {
  o.batch.ascii = true;
}
void askShort(Options& o, const OptionSpec&, const std::string&) {
  o.batch.shortLine = true;
}
void setCycles(Options& o, const OptionSpec& self, const std::string& v) {
  const std::vector<std::string_view>& names = cycleNames();
  std::size_t start = 0;
  do {
    const std::size_t comma = std::min(v.find(',', start), v.size());
    const Cycle* cycle = cycleNamed(std::string_view(v).substr(start, comma - start));
    if (!cycle)
      refuse(said(o.pc.language, "{} için {} adlarından bir liste gerekir: {}",
                  {self.name, oneOf(names, o.pc.language), quotedValue(v)}));
    if (std::find(o.batch.cycles.begin(), o.batch.cycles.end(), cycle) != o.batch.cycles.end())
      refuse(
          said(o.pc.language, "{} içinde bir döngü iki kez var: {}", {self.name, quotedValue(v)}));
    o.batch.cycles.push_back(cycle);
    start = comma + 1;
  } while (start <= v.size());
}
void setPngDir(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.pngDir = outputFolder(o.pc.language, self, v);
}
void setIcsFile(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.icsFile = outputFile(o.pc.language, self, v);
}
void setSvgFile(Options& o, const OptionSpec& self, const std::string& v) {
  o.batch.svgFile = outputFile(o.pc.language, self, v);
}

using C = ValueCompletion;

// The batch job's reports that a month or a range gives (not today's line).
constexpr unsigned kPeriodReports = kValuesJob | kCriticalJob;

const std::vector<OptionSpec> kOptionTable = {
    {.name = "--help", .wholeRun = true, .apply = askHelp, .about = "bu yardımı gösterir"},
    {.name = "-h", .wholeRun = true, .apply = askHelp, .about = "bu yardımı gösterir"},
    {.name = "--version",
     .wholeRun = true,
     .apply = askVersion,
     .about = "sürümü ve lisansı gösterir"},
    {.name = "--terminal-info",
     .wholeRun = true,
     .apply = askTerminalInfo,
     .help = "  --terminal-info          uçbirim konağının bu uçbirimde bulduklarını yazar\n",
     .about = "uçbirim konağının bulduklarını yazar"},
    {.name = "--terminal",
     .runs = kInteractiveRun,
     .asks = kTerminalHost,
     .apply = chooseHost,
     .help = "  --terminal | --window   programı uçbirimde ya da bir pencerede çalıştırır\n",
     .about = "programı uçbirimde çalıştırır"},
    {.name = "--window",
     .runs = kInteractiveRun,
     .asks = kWindowHost,
     .apply = chooseHost,
     .about = "programı bir pencerede çalıştırır"},
    {.name = "--graphics",
     .value = joined(graphicsNames(), "|"),
     .runs = kInteractiveRun,
     .apply = setGraphics,
     .help =
         "  --graphics " + joined(graphicsNames(), "|") + "   uçbirimde grafik ekranın gösterimi\n",
     .about = "uçbirimde grafik ekranın gösterimi",
     .completion = C::Words,
     .words = graphicsNames()},
    {.name = "--scale",
     .value = "N",
     .runs = kInteractiveRun,
     .apply = setScale,
     .help = "  --scale N  --fullscreen  pencerenin büyütme katsayısı ve tam ekran\n",
     .about = "pencerenin büyütme katsayısı"},
    {.name = "--fullscreen",
     .runs = kInteractiveRun,
     .apply = setFullscreen,
     .about = "pencereyi tam ekran açar"},
    {.name = "--lang",
     .value = "DİL",
     .apply = setLanguage,
     .help = "  --lang DİL               metinlerin dili (varsayılan: ortamınki, yoksa Türkçe)\n",
     .about = "metinlerin dili",
     .completion = C::Words,
     .words = languageNames()},
    {.name = "--date",
     .value = "YYYY-AA-GG",
     .apply = setDate,
     .help = "  --date YYYY-AA-GG        sistem tarihi (varsayılan: bugün, yerel saat)\n",
     .about = "sistem tarihi (varsayılan: bugün)"},
    {.name = "--adapter",
     .value = joined(adapterNames(), "|"),
     .runs = kInteractiveRun | kHeadlessRun,
     .apply = setAdapter,
     .help = "  --adapter " + joined(adapterNames(), "|") +
             "\n                           video BIOS'unun bildirdiği kart\n",
     .about = "video BIOS'unun bildirdiği kart",
     .completion = C::Words,
     .words = adapterNames()},
    {.name = "--video-mode",
     .value = "N",
     .runs = kInteractiveRun | kHeadlessRun,
     .apply = setVideoMode,
     .help =
         "  --video-mode N           başlangıçtaki video kipi: 2, 3, 7 ya da 18 (varsayılan 3)\n",
     .about = "başlangıçtaki video kipi",
     .completion = C::Words,
     .words = {"2", "3", "7", "18"}},
    {.name = "--keys",
     .value = "BETİK",
     .asks = kHeadlessRun,
     .apply = setKeys,
     .help = "  --keys BETİK             tuşlar: karakterler kendileri, {Enter} {Esc} {Tab}\n"
             "                           {Shift-Tab} {Backspace} {Ins} {Del} {Home} {End}\n"
             "                           {PgUp} {PgDn} {Up} {Down} {Left} {Right} {F1}…{F12}\n"
             "                           {Ctrl-A}…{Ctrl-Z} {Alt-A}…{Alt-Z} {Alt-0}…{Alt-9};\n"
             "                           {{ = {\n",
     .about = "betikli, ekransız çalışmanın tuşları"},
    {.name = "--dump",
     .value = "KLASÖR",
     .runs = kHeadlessRun,
     .apply = setDumpDir,
     .help = "  --dump KLASÖR            her tuş beklenişinde ekranın görüntüsünü yazar\n",
     .about = "her tuş beklenişinde ekranın görüntüsünü yazar",
     .completion = C::Folder},
    // Given by the restart alone: the dump folder it hands on, open and locked (no help line).
    {.name = "--restart-dump-fd",
     .value = "N",
     .runs = kHeadlessRun,
     .needs = {"--dump"},
     .apply = setInheritedDumpFolder,
     .offered = false},
    {.name = "--birth",
     .value = "GG/AA/YYYY",
     .asks = kBatchRun,
     .apply = setBirth,
     .help =
         "  --birth GG/AA/YYYY       doğum tarihi (ya da YYYY-AA-GG): döngüleri yazdırır (toplu\n"
         "                           iş); varsayılan: bu ayın duygusal, zihinsel, fiziksel\n"
         "                           değerleri, kritik günler * ile\n",
     .about = "doğum tarihi: döngüleri yazdırır (toplu iş)",
     .example = {"--birth 05/03/1970 --today", "bugün tek satırda, istem için"}},
    {.name = "--month",
     .value = "A",
     .runs = kBatchRun | kPeriodReports,
     .asks = kMonthJob,
     .apply = setMonth,
     .help = "  --month A  --year YYYY   ay ve yıl (varsayılan: --date'in ayı)\n",
     .about = "toplu işin ayı",
     .completion = C::Words,
     .words = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
    {.name = "--year",
     .value = "YYYY",
     .runs = kBatchRun | kPeriodReports,
     .asks = kMonthJob,
     .apply = setYear,
     .about = "toplu işin yılı"},
    {.name = "--from",
     .value = "YYYY-AA-GG",
     .runs = kBatchRun | kPeriodReports,
     .asks = kRangeJob,
     .needs = {"--to", "--days"},
     .apply = setFrom,
     .help =
         "  --from YYYY-AA-GG --to YYYY-AA-GG | --days N\n"
         "                           bir ay yerine herhangi bir aralık (en çok 36525 gün,\n"
         "                           1-01-01 ile 9999-12-31 arası; --from'un varsayılanı bugün)\n",
     .about = "aralığın ilk günü"},
    {.name = "--to",
     .value = "YYYY-AA-GG",
     .runs = kBatchRun | kPeriodReports,
     .asks = kRangeJob,
     .excludes = {"--days"},
     .apply = setTo,
     .about = "aralığın son günü"},
    {.name = "--days",
     .value = "N",
     .runs = kBatchRun | kPeriodReports,
     .asks = kRangeJob,
     .apply = setDays,
     .about = "aralığın gün sayısı"},
    {.name = "--format",
     .value = joined(formatNames(), "|"),
     .runs = kBatchRun,
     .printed = true,
     .apply = setFormat,
     .help = "  --format " + joined(formatNames(), "|") +
             "\n"
             "                           çıktının biçimi (varsayılan table; plot: karakterlerle\n"
             "                           bir grafik); tablo ve grafik uçbirimin genişliğine\n"
             "                           (COLUMNS, uçbirim, bilinmezse 80) sığar\n",
     .about = "çıktının biçimi",
     .completion = C::Words,
     .words = formatNames()},
    {.name = "--critical",
     .runs = kBatchRun,
     .asks = kCriticalJob,
     .printed = true,
     .apply = askCritical,
     .help =
         "  --critical               aralığın kritik günlerini listeler: döngünün o günle\n"
         "                           ertesi gün arasında sıfırdan geçtiği (ya da sıfır olduğu)\n"
         "                           günler; birden çok döngünün birlikte olduğu günler ayrıca\n",
     .about = "aralığın kritik günlerini listeler",
     .example = {"--birth 1970-03-05 --from 2027-01-01 --days 31 --critical"}},
    {.name = "--today",
     .runs = kBatchRun,
     .asks = kTodayJob,
     .apply = askToday,
     .help = "  --today [--ascii]        bugünün (--date) değerleri, yönleri ve sonraki tepe, dip\n"
             "                           ve sıfır günleri tek satırda (--ascii: yalnız ASCII)\n",
     .about = "bugünün değerleri tek satırda"},
    {.name = "--ascii",
     .runs = kBatchRun | kTodayJob,
     .apply = askAscii,
     .about = "bugünün satırı yalnız ASCII ile"},
    {.name = "--short",
     .runs = kBatchRun | kTodayJob,
     .apply = askShort,
     .help = "  --short                  --today'in kısa satırı, bir istem ya da durum çubuğu\n"
             "                           için: D99↓ Z-38↑ F63↓ (* kritik gün)\n",
     .about = "bugünün kısa satırı (istem, durum çubuğu)",
     .example = {"--birth 05/03/1970 --today --short --ascii"}},
    {.name = "--name",
     .value = "AD",
     .runs = kBatchRun,
     .apply = setName,
     .help = "  --name AD                doğan kişinin adı, her çıktıda (eşinki: --partner\n"
             "                           AD=GG/AA/YYYY)\n",
     .about = "doğan kişinin adı",
     .example = {"--birth 05/03/1970 --name Deniz --partner Can=12/08/1972 --days 7"}},
    {.name = "--partner",
     .value = "GG/AA/YYYY",
     .runs = kBatchRun,
     .apply = setPartner,
     .help = "  --partner GG/AA/YYYY     eşin değerleri ve her döngünün uyumu:\n"
             "                           100 × (1 + cos(2π'Δ/P)) / 2, Δ iki doğum arası gün\n",
     .about = "eşin doğum tarihi: değerleri ve uyum",
     .example = {"--birth 05/03/1970 --partner 12/08/1972 --format csv"}},
    {.name = "--cycles",
     .value = "LİSTE",
     .runs = kBatchRun,
     .apply = setCycles,
     .help =
         "  --cycles LİSTE           virgülle döngüler: duygusal, zihinsel, fiziksel, sezgisel\n"
         "                           (38), estetik (43), farkındalık (48), ruhsal (53)\n",
     .about = "virgülle ayrılmış döngüler",
     .completion = C::WordList,
     .words = cycleNames()},
    {.name = "--png",
     .value = "KLASÖR",
     .runs = kBatchRun | kMonthJob | kPeriodReports,
     .apply = setPngDir,
     .help =
         "  --png KLASÖR             üç grafik ekranını KLASÖR'e PNG olarak yazar (--birth ile)\n",
     .about = "üç grafik ekranını PNG olarak yazar",
     .completion = C::Folder},
    {.name = "--ics",
     .value = "DOSYA",
     .runs = kBatchRun | kPeriodReports,
     .writesFile = true,
     .apply = setIcsFile,
     .help = "  --ics DOSYA              kritik günleri takvim dosyası (iCalendar) olarak yazar\n",
     .about = "kritik günleri takvim dosyasına yazar",
     .example = {"--birth 05/03/1970 --from 2027-01-01 --days 365 --ics biyoritim.ics"},
     .completion = C::File},
    {.name = "--remind",
     .value = "N",
     .runs = kBatchRun | kPeriodReports,
     .apply = setRemind,
     .help = "  --remind N               --ics'in her etkinliğine N gün önce bir hatırlatma\n"
             "                           (0-366; 0: günün başında)\n",
     .about = "takvimin etkinliklerine günler önce hatırlatma",
     .example = {"--birth 05/03/1970 --days 365 --ics kritik.ics --remind 1"}},
    {.name = "--svg",
     .value = "DOSYA",
     .runs = kBatchRun | kPeriodReports,
     .writesFile = true,
     .apply = setSvgFile,
     .help = "  --svg DOSYA              aralığın döngülerini bir SVG resmine çizer\n"
             "                           (--ics ya da --svg için DOSYA - ise standart çıktıya\n"
             "                           yalnızca o dosya yazılır, tablo yazılmaz)\n",
     .about = "aralığın döngülerini SVG resmine çizer",
     .example = {"--birth 05/03/1970 --from 2027-01-01 --days 90 --svg biyoritim.svg"},
     .completion = C::File},
    {.name = "--theme",
     .value = joined(themeNames(), "|"),
     .runs = kBatchRun | kPeriodReports,
     .apply = setTheme,
     .help = "  --theme dark|light       SVG resminin renkleri: koyu zemin (varsayılan) ya da\n"
             "                           baskı için açık zemin\n",
     .about = "SVG resminin renkleri: koyu ya da açık zemin",
     .example = {"--birth 05/03/1970 --days 90 --svg biyoritim.svg --theme light"},
     .completion = C::Words,
     .words = themeNames()},
};

}  // namespace

const std::vector<OptionSpec>& optionTable() {
  return kOptionTable;
}

namespace {

// The kinds of a choice an option can be given in: the one it asks for, else those it belongs to.
unsigned possibleKinds(const OptionSpec& option, const Choice& choice) {
  const unsigned asked = option.asks & choice.kinds;
  return asked ? asked : kindsIn(choice, option.runs);
}

bool excludes(const OptionSpec& option, const OptionSpec& other) {
  return std::find(option.excludes.begin(), option.excludes.end(), other.name) !=
         option.excludes.end();
}

}  // namespace

bool givenTogether(const OptionSpec& one, const OptionSpec& other) {
  if (&one == &other || one.wholeRun || other.wholeRun) return false;
  if (excludes(one, other) || excludes(other, one)) return false;
  return std::all_of(std::begin(kChoices), std::end(kChoices), [&](const Choice* choice) {
    return (possibleKinds(one, *choice) & possibleKinds(other, *choice)) != 0;
  });
}

namespace {

using Apply = void (*)(Options&, const OptionSpec&, const std::string&);

// The name of the option that apply applies: how the checks below name an option.
const std::string& nameOf(Apply apply) {
  for (const OptionSpec& option : optionTable()) {
    if (option.apply == apply) return option.name;
  }
  throw std::logic_error("an option the table lacks");
}

// The options given, by name, with their values ("" for those that take none).
using Given = std::map<std::string, std::string, std::less<>>;

void applyOption(ArgumentReader& in, Options& o, Given& given) {
  const OptionSpec* option = findOption(in.name);
  if (!option)
    refuse(said(o.pc.language, "bilinmeyen seçenek: {} (yardım için: zamancark {})",
                {quotedValue(in.name), nameOf(askHelp)}));
  if (given.count(option->name))
    refuse(said(o.pc.language, "{} birden çok kez verildi", {option->name}));
  std::string value;
  if (option->value.empty()) {
    in.noValue();
  } else {
    value = in.value();
  }
  option->apply(o, *option, value);
  given.emplace(option->name, value);
}

// The kind of a choice that the options given ask for, else its standard kind; options asking
// for two kinds of it are refused.
unsigned chosenKind(Language language, const Choice& choice, const Given& given) {
  unsigned asked = 0;
  for (const OptionSpec& option : optionTable()) {
    if (given.count(option.name)) asked |= option.asks & choice.kinds;
  }
  if (asked != lowestKind(asked)) refuse(conflict(language, asked));
  return asked ? asked : choice.standard;
}

// Where each kind of run is, as a refusal names it (the catalogue's msgid).
constexpr std::pair<unsigned, std::string_view> kRunPlaces[] = {
    {kInteractiveRun, "etkileşimli çalışmada"},
    {kHeadlessRun, "betikli çalışmada"},
    {kBatchRun, "toplu işte"},
};

// An option given in a kind of run it does not belong to, whichever it is: where it belongs,
// each place with the option that asks for it, and the option that asked for this run.
// "--scale yalnızca etkileşimli çalışmada geçerlidir, --birth ile verilemez".
std::string outsideItsRun(Language language, const OptionSpec& option, unsigned belongs,
                          unsigned chosen, const Given& given) {
  std::vector<std::string> places;
  for (const auto& [kind, place] : kRunPlaces) {
    if (!(belongs & kind)) continue;
    const std::vector<std::string_view> askers = askersOf(kind);
    places.push_back(std::string(translated(language, place)) +
                     (askers.empty() ? "" : " (" + joined(askers, ", ") + ")"));
  }
  const std::string where =
      oneOf(std::vector<std::string_view>(places.begin(), places.end()), language);
  for (std::string_view asker : askersOf(chosen)) {
    if (given.contains(asker))
      return said(language, "{} yalnızca {} geçerlidir, {} ile verilemez",
                  {option.name, where, asker});
  }
  return said(language, "{} yalnızca {} geçerlidir", {option.name, where});
}

// Why an option is refused whose kinds of choice, belongs, lack the one chosen.
std::string outside(Language language, const OptionSpec& option, const Choice& choice,
                    unsigned belongs, unsigned chosen, const Given& given) {
  if (&choice == &kRunChoice) return outsideItsRun(language, option, belongs, chosen, given);
  if (!(belongs & choice.standard))
    return said(language, "{} için {} de gerekir",
                {option.name, oneOf(askersOf(belongs), language)});
  if (belongs == choice.standard) {
    const std::vector<std::string_view> askers = askersOf(belongs);
    return said(language, "{} yalnızca {} geçerlidir",
                {option.name, std::string(translated(language, choice.place)) +
                                  (askers.empty() ? "" : " (" + joined(askers, ", ") + ")")});
  }
  for (std::string_view asker : askersOf(chosen)) {
    if (given.contains(asker))
      return said(language, "{} ile {} birlikte verilemez", {asker, option.name});
  }
  throw std::logic_error("a kind chosen that no option asked for");
}

// Every option given belongs to the kind of the choice among chosen, or is refused.
void refuseOutside(Language language, const Choice& choice, unsigned chosen, const Given& given) {
  for (const OptionSpec& option : optionTable()) {
    if (!given.count(option.name)) continue;
    const unsigned belongs = kindsIn(choice, option.runs);
    if (!(belongs & chosen))
      refuse(outside(language, option, choice, belongs, chosen & choice.kinds, given));
  }
}

// An option given without one it needs, or with one it excludes.
void refuseUnpaired(Language language, const Given& given) {
  for (const OptionSpec& option : optionTable()) {
    if (!given.count(option.name)) continue;
    const auto isGiven = [&](std::string_view name) { return given.contains(name); };
    if (!option.needs.empty() && std::none_of(option.needs.begin(), option.needs.end(), isGiven))
      refuse(
          option.needs.size() == 1
              ? said(language, "{} yalnızca {} ile geçerlidir", {option.name, option.needs[0]})
              : said(language, "{} ile {} gerekir", {option.name, oneOf(option.needs, language)}));
    for (std::string_view other : option.excludes) {
      if (isGiven(other))
        refuse(said(language, "{} ile {} birlikte verilemez", {option.name, other}));
    }
  }
}

// libical writes no date or time after the year 3000.
constexpr int kLastCalendarYear = 3000;
constexpr long long kLastCalendarSecond = 32535215999;  // 3000-12-31 23:59:59 UTC

// The calendar's DTSTAMP: SOURCE_DATE_EPOCH when it is set, else midnight UTC of the emulated
// date, so that the same command gives the same file.
std::time_t calendarStamp(const PcConfig& pc) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch) {
    const std::string text = epoch;
    if (!allDigits(text) || text.size() > 12 || std::stoll(text) > kLastCalendarSecond)
      refuse(said(pc.language,
                  "SOURCE_DATE_EPOCH 0 ile {} (3000-12-31 23:59:59) arasında bir saniye sayısı "
                  "olmalı: {}",
                  {std::to_string(kLastCalendarSecond), quotedValue(text)}));
    return static_cast<std::time_t>(std::stoll(text));
  }
  return static_cast<std::time_t>(daySerial({pc.year, pc.month, pc.day})) * 86400;
}

// The range of --from, --to and --days: first and last day within years 1–9999, at most
// kLongestRangeDays long.
void settleRange(Options& o) {
  BatchRequest& b = o.batch;
  if (!b.from) b.from = b.today;
  const long first = daySerial(*b.from);
  const long last = b.last ? daySerial(*b.last) : first + o.rangeDays - 1;
  if (last < first)
    refuse(said(o.pc.language, "{}, {}'dan önce olamaz: {}",
                {nameOf(setTo), nameOf(setFrom), isoText(*b.last)}));
  if (last > daySerial({9999, 12, 31}))
    refuse(std::string(translated(o.pc.language, "aralık 9999-12-31'den öteye geçemez")));
  if (last - first + 1 > kLongestRangeDays)
    refuse(said(o.pc.language, "aralık en çok {} gün (100 yıl) olabilir",
                {std::to_string(kLongestRangeDays)}));
  b.last = dateOfSerial(last);
}

// The options given that write a file, in the table's order, and those of them given "-".
struct GivenFiles {
  std::vector<std::pair<const OptionSpec*, std::filesystem::path>> all;
  std::vector<const OptionSpec*> onStandardOutput;
};

GivenFiles givenFiles(const Given& given) {
  GivenFiles files;
  for (const OptionSpec& option : optionTable()) {
    const auto found = given.find(option.name);
    if (!option.writesFile || found == given.end()) continue;
    files.all.emplace_back(&option, found->second);
    if (isStandardOutput(found->second)) files.onStandardOutput.push_back(&option);
  }
  return files;
}

// A file given as "-" goes to stdout, which then carries it alone: no report beside it, and
// one asked for is refused, as are two files there.
void refuseCrowdedStandardOutput(Language language, const GivenFiles& files, const Given& given) {
  const std::vector<const OptionSpec*>& out = files.onStandardOutput;
  if (out.size() > 1)
    refuse(said(language, "{} ile {} ikisi birden standart çıktıya (-) yazamaz",
                {out[0]->name, out[1]->name}));
  if (out.empty()) return;
  for (const OptionSpec& option : optionTable()) {
    if (option.printed && given.count(option.name))
      refuse(said(language, "{} ile {} - birlikte verilemez: standart çıktı yalnızca dosyayı taşır",
                  {option.name, out[0]->name}));
  }
}

void refuseSameFile(Language language, const GivenFiles& files) {
  for (std::size_t i = 0; i < files.all.size(); ++i) {
    for (std::size_t j = i + 1; j < files.all.size(); ++j) {
      if (files.all[i].second == files.all[j].second)
        refuse(said(language, "{} ile {} aynı dosyaya yazamaz",
                    {files.all[i].first->name, files.all[j].first->name}));
    }
  }
}

// The calendar file's dates end with the year kLastCalendarYear, its stamp's too.
void settleCalendar(Options& o) {
  BatchRequest& b = o.batch;
  if (!b.icsFile) return;
  const std::string& ics = nameOf(setIcsFile);
  const int lastYear = b.last ? b.last->year : b.year ? b.year : b.today.year;
  if (lastYear > kLastCalendarYear)
    refuse(said(o.pc.language,
                "{} için aralık en geç 3000-12-31'de bitmeli (takvim kitaplığı sonrasını yazamaz)",
                {ics}));
  if (o.pc.year > kLastCalendarYear && !std::getenv("SOURCE_DATE_EPOCH"))
    refuse(said(o.pc.language,
                "{} için {} en geç 3000-12-31 olabilir (takvim dosyasının zaman damgası)",
                {ics, nameOf(setDate)}));
  b.stamp = calendarStamp(o.pc);
}

// The batch job once its period is chosen and its options are paired: the period's days, the
// report, what the period and the report allow, the files.
void settleBatch(Options& o, unsigned period, const Given& given) {
  if (period == kRangeJob) settleRange(o);
  const unsigned job = period | chosenKind(o.pc.language, kReportChoice, given);
  refuseOutside(o.pc.language, kReportChoice, job, given);
  refuseOutside(o.pc.language, kPeriodChoice, job, given);
  const GivenFiles files = givenFiles(given);
  refuseCrowdedStandardOutput(o.pc.language, files, given);
  refuseSameFile(o.pc.language, files);
  settleCalendar(o);
}

constexpr std::pair<unsigned, RunKind> kRunKinds[] = {{kInteractiveRun, RunKind::Interactive},
                                                      {kHeadlessRun, RunKind::Headless},
                                                      {kBatchRun, RunKind::Batch}};

// Which kind of run the options ask for, and whether they fit together.
void settleKind(Options& o, const Given& given) {
  if (o.kind == RunKind::Help || o.kind == RunKind::Version || o.kind == RunKind::TerminalInfo)
    return;
  const unsigned run = chosenKind(o.pc.language, kRunChoice, given);
  refuseOutside(o.pc.language, kRunChoice, run, given);
  for (const auto& [kind, runKind] : kRunKinds) {
    if (kind == run) o.kind = runKind;
  }
  if (run != kBatchRun) {
    refuseUnpaired(o.pc.language, given);
    return;
  }
  o.batch.today = {o.pc.year, o.pc.month, o.pc.day};
  o.batch.pc = o.pc;
  const unsigned period = chosenKind(o.pc.language, kPeriodChoice, given);
  refuseUnpaired(o.pc.language, given);
  settleBatch(o, period, given);
}

// The language a --lang among args names, if it names one we have: every message of the
// reading is then in it, whatever comes before the option.
std::optional<Language> languageAsked(const std::vector<std::string>& args) {
  const std::string& name = nameOf(setLanguage);
  std::optional<Language> asked;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name && i + 1 < args.size()) {
      if (const auto l = languageNamed(args[++i])) asked = l;
    } else if (args[i].starts_with(name + "=")) {
      if (const auto l = languageNamed(std::string_view(args[i]).substr(name.size() + 1)))
        asked = l;
    }
  }
  return asked;
}

Options parseArguments(const std::vector<std::string>& args, CalendarDate today,
                       Language language) {
  Options o;
  o.pc.language = languageAsked(args).value_or(language);
  o.pc.year = today.year;
  o.pc.month = today.month;
  o.pc.day = today.day;
  Given given;
  ArgumentReader in{args, 0, {}, {}, o.pc.language};
  while (in.more()) {
    in.advance();
    if (in.name.rfind('-', 0) != 0)
      refuse(said(o.pc.language, "beklenmeyen bağımsız değişken: {}", {quotedValue(in.name)}));
    applyOption(in, o, given);
  }
  settleKind(o, given);
  return o;
}

// --- the synopsis at the top of --help, made from the table ---

constexpr std::size_t kSynopsisColumns = 80;
constexpr std::string_view kSynopsisIndent = "            ";  // under the first option
constexpr std::size_t kExampleNoteColumn = 48;

// A run's line of the synopsis: what the run is, and whether it ends with the options every run
// takes ("[seçenekler]"); the batch job's line names its own options only.
struct RunLine {
  unsigned run;
  bool sharedOptions;
  std::string_view what;
};

constexpr RunLine kRunLines[] = {
    {kInteractiveRun, true, "etkileşimli çalışma"},
    {kHeadlessRun, true, "betikli, ekransız çalışma"},
    {kBatchRun, false, "toplu iş"},
};

// A line of the synopsis being made: its words, each kept whole on a line (an option with its
// value and the brackets around), and the options already on it.
struct SynopsisLine {
  Language language;
  std::vector<std::string> words;
  std::set<const OptionSpec*> shown;
};

std::string spelled(const OptionSpec& option, Language language) {
  return option.value.empty() ? option.name
                              : option.name + " " + std::string(translated(language, option.value));
}

void enclose(SynopsisLine& line, std::size_t first, char open, char close) {
  if (first == line.words.size()) return;
  line.words[first].insert(0, 1, open);
  line.words.back() += close;
}

void addChoice(SynopsisLine& line, const Choice& choice);

// An option, and what it needs as alternatives in parentheses.
void addOption(SynopsisLine& line, const OptionSpec& option) {
  line.words.push_back(spelled(option, line.language));
  line.shown.insert(&option);
  const std::size_t first = line.words.size();
  for (std::string_view name : option.needs) {
    const OptionSpec* needed = findOption(std::string(name));
    if (line.words.size() > first) line.words.back() += " |";
    line.words.push_back(spelled(*needed, line.language));
    line.shown.insert(needed);
  }
  enclose(line, first, '(', ')');
}

// The options that belong to kind alone, each in brackets; for one that asks for a kind of
// another choice, that choice's kinds as alternatives.
void addMembers(SynopsisLine& line, unsigned kind) {
  const Choice& own = choiceOf(kind);
  for (const OptionSpec& option : optionTable()) {
    if (!option.offered || line.shown.count(&option) || kindsIn(own, option.runs) != kind) continue;
    if (option.asks && &choiceOf(option.asks) != &own) {
      addChoice(line, choiceOf(option.asks));
      continue;
    }
    const std::size_t first = line.words.size();
    addOption(line, option);
    enclose(line, first, '[', ']');
  }
}

// The options that ask for kind, then, with its members, the options that belong to it alone.
void addKind(SynopsisLine& line, unsigned kind, bool withMembers) {
  for (const OptionSpec& option : optionTable()) {
    if (option.offered && option.asks == kind && !line.shown.count(&option))
      addOption(line, option);
  }
  if (withMembers) addMembers(line, kind);
}

// The kinds of a choice that options ask for, as alternatives in brackets. What belongs to the
// standard kind alone is not put after its options, as it is taken without them (a month's).
void addChoice(SynopsisLine& line, const Choice& choice) {
  const std::size_t first = line.words.size();
  for (const OptionSpec& option : optionTable()) {
    if (!option.offered || !(option.asks & choice.kinds) || line.shown.count(&option)) continue;
    if (line.words.size() > first) line.words.back() += " |";
    addKind(line, option.asks, option.asks != choice.standard);
  }
  enclose(line, first, '[', ']');
}

std::size_t columns(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// "  zamancark" and the words, as lines of at most kSynopsisColumns.
std::string wrapped(const std::vector<std::string>& words) {
  std::string out = "  zamancark";
  std::size_t width = columns(out);
  for (const std::string& word : words) {
    if (width + 1 + columns(word) > kSynopsisColumns) {
      out += "\n" + std::string(kSynopsisIndent);
      width = kSynopsisIndent.size();
    } else {
      out += ' ';
      ++width;
    }
    out += word;
    width += columns(word);
  }
  return out + "\n";
}

std::string synopsis(Language language) {
  std::string out;
  for (const RunLine& run : kRunLines) {
    SynopsisLine line{language, {}, {}};
    addKind(line, run.run, true);
    if (run.sharedOptions) line.words.emplace_back(translated(language, "[seçenekler]"));
    if (line.words.empty()) line.words.emplace_back();
    line.words.back() += "  " + std::string(translated(language, run.what));  // on the last word
    out += wrapped(line.words);
  }
  std::vector<std::string> alone;  // the options that are the whole run, each spelled once
  for (const OptionSpec& option : optionTable()) {
    if (!option.wholeRun || nameOf(option.apply) != option.name) continue;
    if (!alone.empty()) alone.back() += " |";
    alone.push_back(spelled(option, language));
  }
  return out + wrapped(alone);
}

// --help fits a terminal of 80 columns in every language: the options' descriptions and the
// paragraphs are wrapped here, between words, whatever their texts' own line breaks.
constexpr std::size_t kHelpColumns = 80;
constexpr std::size_t kDescriptionColumn = 27;  // where an option's description begins

// Text's words after start (a line begun, of its width), as lines of at most kHelpColumns, the
// next lines indented by indent columns. A word longer than a line stays whole.
std::string wrappedWords(std::string start, std::string_view text, std::size_t indent) {
  std::string out;
  std::size_t width = columns(start);
  bool begun = width > indent;  // a word already on the line, not only the indentation
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \n", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end;
    if (begun && width + 1 + columns(word) > kHelpColumns) {
      out += start + "\n";
      start = std::string(indent, ' ');
      width = indent;
      begun = false;
    }
    if (begun) {
      start += ' ';
      ++width;
    }
    start += word;
    width += columns(word);
    begun = true;
  }
  return out + start + "\n";
}

// An option's lines in --help: its help text's first line holds the option as it is written
// and, after the last gap of two blanks, the beginning of its description; the description
// goes on in the lines after. The description begins at kDescriptionColumn, below the option
// when the option is wider.
std::string optionHelp(const std::string& help) {
  if (help.empty()) return help;
  const std::size_t firstEnd = std::min(help.find('\n'), help.size());
  const std::string first = help.substr(0, firstEnd);
  const std::size_t lead = first.find_first_not_of(' ');
  const std::size_t gap = first.rfind("  ");
  const bool described = gap != std::string::npos && gap > lead;
  std::string heading = first.substr(0, described ? gap : first.size());
  heading.erase(heading.find_last_not_of(' ') + 1);
  std::string description = described ? first.substr(gap) : "";
  if (firstEnd < help.size()) description += " " + help.substr(firstEnd + 1);
  std::string out;
  if (columns(heading) + 2 > kDescriptionColumn) {
    out = heading + "\n";
    heading.clear();
  }
  heading += std::string(kDescriptionColumn - columns(heading), ' ');
  return out + wrappedWords(heading, description, kDescriptionColumn);
}

// An example and its note beside it, or below it when both do not fit on a line.
std::string exampleLine(const OptionExample& example, Language language) {
  std::string line = "  zamancark " + example.arguments;
  if (example.note.empty()) return line + "\n";
  const std::string note(translated(language, example.note));
  if (std::max(kExampleNoteColumn, columns(line) + 2) + columns(note) > kHelpColumns)
    return line + "\n" + std::string(kExampleNoteColumn, ' ') + note + "\n";
  return line + std::string(std::max(kExampleNoteColumn, columns(line) + 2) - columns(line), ' ') +
         note + "\n";
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& args, CalendarDate today,
                         Language language) {
  try {
    return parseArguments(args, today, language);
  } catch (const UsageError& e) {
    throw UsageError(printableText(e.what()));
  }
}

std::vector<std::string> restartArguments(const std::vector<std::string>& args,
                                          std::optional<int> dumpFolder) {
  // The options the restart sets anew, dropped from what was given.
  const std::string& videoMode = nameOf(setVideoMode);
  const std::string& dumpFd = nameOf(setInheritedDumpFolder);
  const auto replaced = [&](const std::string& arg) {
    return arg.starts_with(videoMode) || arg.starts_with(dumpFd);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (replaced(arg)) {
      if (arg == videoMode || arg == dumpFd) ++i;  // and its value
      continue;
    }
    out.push_back(arg);
    const OptionSpec* option = findOption(arg);
    if (option && !option->value.empty() && i + 1 < args.size()) out.push_back(args[++i]);
  }
  out.insert(out.end(), {videoMode, "2"});
  if (dumpFolder) out.insert(out.end(), {dumpFd, std::to_string(*dumpFolder)});
  return out;
}

std::string helpText(Language language) {
  const auto say = [language](std::string_view turkish) {
    return std::string(translated(language, turkish));
  };
  std::string options, examples;
  for (const OptionSpec& option : optionTable()) {
    options += optionHelp(say(option.help));
    if (!option.example.arguments.empty()) examples += exampleLine(option.example, language);
  }
  return say("ZAMANÇARK — biyoritim hesaplayıcı") + "\n\n" + say("Kullanım:") + "\n" +
         synopsis(language) + "\n" + say("Seçenekler:") + "\n" + options + "\n" +
         wrappedWords("",
                      say("Çıkış durumu: 0 olağan son, 1 yazılamayan dosya, klasör ya da standart "
                          "çıktı, ya da bu yapıda olmayan konak, 2 hatalı komut satırı, 3 betik "
                          "bittiğinde (ya da girdi kapandığında) tuş bekleniyordu."),
                      0) +
         "\n" + say("Örnekler:") + "\n" + examples +
         say("Ayrıntılar ve çıktıları: man zamancark\n");
}

std::string versionText(Language language) {
  return std::string("zamancark ") + kZamancarkVersion + "\n" +
         std::string(translated(
             language,
             "Lisans: GPL-2.0-or-later (GNU Genel Kamu Lisansı, 2. sürüm ya da sonrası)\n")) +
         std::string(translated(
             language,
             "Yazı tipi verisi: derleme sırasında Debian'ın konsol yazı tiplerinden üretilir:\n")) +
         "  console-data: cp857-8x8, cp857-8x14, cp857-8x16, default8x16\n"
         "  console-setup-linux: Uni2-VGA8, Uni2-VGA14, FullGreek-VGA8, FullGreek-VGA14\n";
}

std::size_t outputColumns(const char* columnsVariable, int terminalWidth) {
  const std::string given = columnsVariable ? columnsVariable : "";
  if (allDigits(given) && given.size() <= 4 && std::stoi(given) > 0) return std::stoul(given);
  return terminalWidth > 0 ? static_cast<std::size_t>(terminalWidth) : 80;
}

void runBatch(const Options& options, std::ostream& out) {
  try {
    runBatch(options.batch, out);
  } catch (const BatchError& e) {
    throw BatchError(printableText(e.what()));
  }
}
