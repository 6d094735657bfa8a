#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>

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

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number within [low, high], or a UsageError naming the option.
int wholeNumber(const std::string& option, const std::string& value, int low, int high) {
  if (!allDigits(value) || value.size() > 6 || std::stoi(value) < low || std::stoi(value) > high) {
    throw UsageError(option + " için " + std::to_string(low) + " ile " + std::to_string(high) +
                     " arasında bir sayı gerekir: " + quotedValue(value));
  }
  return std::stoi(value);
}

// A birth date as the field holds it, checked as Enter checks it: typed as GG/AA/YYYY, or as
// YYYY-AA-GG naming a day that exists, which is then written the field's way.
std::string checkedBirthDate(const std::string& option, const std::string& value) {
  if (value.find('-') != std::string::npos) {
    const std::optional<CalendarDate> d = isoDate(value);
    if (!d) {
      throw UsageError(
          option + " için geçersiz doğum tarihi (YYYY-AA-GG bekleniyor): " + quotedValue(value));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d->day, d->month, d->year);
    return text;
  }
  const std::string text = utf8ToCp857(value);
  bool typable = text.size() == value.size() && text.size() <= 10;
  for (char c : text) typable = typable && ((c >= '0' && c <= '9') || c == '/');
  if (!typable || BirthDateRefused(text, true)) {
    throw UsageError(option +
                     " için geçersiz doğum tarihi (GG/AA/YYYY bekleniyor): " + quotedValue(value));
  }
  return text;
}

const OptionSpec* findOption(const std::string& name) {
  for (const OptionSpec& option : optionTable()) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

struct ArgumentReader {
  const std::vector<std::string>& args;
  std::size_t next = 0;
  std::string name;
  std::optional<std::string> inlineValue;

  bool more() const { return next < args.size(); }
  void advance() {
    const std::string& arg = args[next++];
    const std::size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    } else {
      name = arg;
      inlineValue.reset();
    }
  }
  // The option's value. An option's name in its place is refused: far likelier a value left
  // out ("--svg --today") than a file of that name, which NAME=VALUE still gives.
  std::string value() {
    if (inlineValue) return *inlineValue;
    if (!more()) throw UsageError(name + " bir değer bekliyor");
    const std::string& given = args[next];
    const std::string named =
        given.substr(0, given.rfind("--", 0) == 0 ? given.find('=') : std::string::npos);
    if (findOption(named)) {
      throw UsageError(name +
                       " bir değer bekliyor, ardından bir seçenek geldi: " + quotedValue(named) +
                       " (değer buysa: " + name + "=" + quotedValue(given) + ")");
    }
    return args[next++];
  }
  void noValue() const {
    if (inlineValue) throw UsageError(name + " değer almaz");
  }
};

[[noreturn]] void refuse(const std::string& message) {
  throw UsageError(message);
}

void setHost(Options& o, HostChoice host) {
  if (o.host != HostChoice::Automatic) refuse("--terminal ile --window birlikte verilemez");
  o.host = host;
}

void setGraphics(Options& o, const std::string& v) {
  const std::vector<std::string_view>& kinds = graphicsNames();
  if (std::find(kinds.begin(), kinds.end(), v) == kinds.end())
    refuse("--graphics için " + oneOf(kinds) + " gerekir: " + quotedValue(v));
  o.graphics = v;
}

void setDate(Options& o, const std::string& v) {
  const std::optional<CalendarDate> d = isoDate(v);
  if (!d) refuse("--date için geçersiz tarih (YYYY-AA-GG bekleniyor): " + quotedValue(v));
  o.pc.year = d->year;
  o.pc.month = d->month;
  o.pc.day = d->day;
}

void setAdapter(Options& o, const std::string& v) {
  const std::optional<Adapter> a = adapterNamed(v);
  if (!a) refuse("--adapter için " + oneOf(adapterNames()) + " gerekir: " + quotedValue(v));
  o.pc.adapter = *a;
}

void setVideoMode(Options& o, const std::string& v) {
  const std::optional<std::uint8_t> mode = videoModeNamed(v);
  if (!mode) refuse("--video-mode için 2, 3, 7 ya da 18 (12h) gerekir: " + quotedValue(v));
  o.pc.videoMode = *mode;
}

void setKeys(Options& o, const std::string& v) {
  try {
    parseKeyScript(v);
  } catch (const KeyScriptError& e) {
    // What follows the reason quotes the script, or a part of it.
    const std::string message = e.what();
    const std::size_t colon = message.find(": ");
    refuse(colon == std::string::npos
               ? message
               : message.substr(0, colon + 2) +
                     quotedValue(std::string_view(message).substr(colon + 2)));
  }
  o.keys = v;
}

void setFormat(Options& o, const std::string& v) {
  const std::vector<std::string_view>& formats = formatNames();
  const auto found = std::find(formats.begin(), formats.end(), v);
  if (found == formats.end())
    refuse("--format için " + oneOf(formats) + " gerekir: " + quotedValue(v));
  o.batch.format = static_cast<BatchFormat>(found - formats.begin());
}

void applyOption(ArgumentReader& in, Options& o, std::set<std::string>& given) {
  const OptionSpec* option = findOption(in.name);
  if (!option)
    refuse("bilinmeyen seçenek: " + quotedValue(in.name) + " (yardım için: zamancark --help)");
  if (!given.insert(option->name).second) refuse(option->name + " birden çok kez verildi");
  if (option->value.empty()) {
    in.noValue();
    option->apply(o, {});
  } else {
    option->apply(o, in.value());
  }
}

std::string misplaced(const OptionSpec& option) {
  if (option.runs == kBatchRun) return option.name + " yalnızca --birth ile geçerlidir";
  if (option.runs == kHeadlessRun) return option.name + " yalnızca --keys ile geçerlidir";
  return option.name + " yalnızca etkileşimli çalışmada geçerlidir";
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
      refuse("SOURCE_DATE_EPOCH 0 ile " + std::to_string(kLastCalendarSecond) +
             " (3000-12-31 23:59:59) arasında bir saniye sayısı olmalı: " + quotedValue(text));
    return static_cast<std::time_t>(std::stoll(text));
  }
  return static_cast<std::time_t>(daySerial({pc.year, pc.month, pc.day})) * 86400;
}

// The range of --from, --to and --days: first and last day within years 1–9999, at most
// kLongestRangeDays long.
void settleRange(Options& o, const std::set<std::string>& given) {
  BatchRequest& b = o.batch;
  const bool range = given.count("--from") || given.count("--to") || given.count("--days");
  if (!range) return;
  if (given.count("--month") || given.count("--year"))
    refuse("--month ve --year, --from, --to ve --days ile birlikte verilemez");
  if (given.count("--to") && given.count("--days")) refuse("--to ile --days birlikte verilemez");
  if (given.count("--from") && !given.count("--to") && !given.count("--days"))
    refuse("--from ile --to ya da --days gerekir");
  if (!b.from) b.from = b.today;
  const long first = daySerial(*b.from);
  const long last = b.last ? daySerial(*b.last) : first + o.rangeDays - 1;
  if (last < first) refuse("--to, --from'dan önce olamaz: " + isoText(*b.last));
  if (last > daySerial({9999, 12, 31})) refuse("aralık 9999-12-31'den öteye geçemez");
  if (last - first + 1 > kLongestRangeDays)
    refuse("aralık en çok " + std::to_string(kLongestRangeDays) + " gün (100 yıl) olabilir");
  b.last = dateOfSerial(last);
}

// A file of --ics or --svg given as "-" goes to stdout, which then carries it alone: no report
// beside it, and one asked for (--format, --critical) is refused, as are both files there.
void settleStandardOutput(const BatchRequest& b, const std::set<std::string>& given) {
  const bool ics = b.icsFile && isStandardOutput(*b.icsFile);
  const bool svg = b.svgFile && isStandardOutput(*b.svgFile);
  if (ics && svg) refuse("--ics ile --svg ikisi birden standart çıktıya (-) yazamaz");
  if (!ics && !svg) return;
  for (const char* report : {"--format", "--critical"}) {
    if (given.count(report))
      refuse(std::string(report) + " ile " + (ics ? "--ics -" : "--svg -") +
             " birlikte verilemez: standart çıktı yalnızca dosyayı taşır");
  }
}

// The batch options that ask for one another or exclude one another.
void settleBatch(Options& o, const std::set<std::string>& given) {
  BatchRequest& b = o.batch;
  b.today = {o.pc.year, o.pc.month, o.pc.day};
  b.pc = o.pc;
  settleRange(o, given);
  if (given.count("--today") && given.count("--critical"))
    refuse("--today ile --critical birlikte verilemez");
  if (given.count("--today")) {
    for (const char* other :
         {"--month", "--year", "--from", "--to", "--days", "--png", "--ics", "--svg"}) {
      if (given.count(other)) refuse(std::string("--today ile ") + other + " birlikte verilemez");
    }
  }
  if (given.count("--ascii") && !given.count("--today")) refuse("--ascii için --today de gerekir");
  if (b.pngDir && b.from) refuse("--png yalnızca bir ay için (--month, --year) geçerlidir");
  settleStandardOutput(b, given);
  if (b.icsFile && b.svgFile && *b.icsFile == *b.svgFile)
    refuse("--ics ile --svg aynı dosyaya yazamaz");
  if (b.icsFile) {
    const int lastYear = b.last ? b.last->year : b.year ? b.year : b.today.year;
    if (lastYear > kLastCalendarYear)
      refuse("--ics için aralık en geç 3000-12-31'de bitmeli (takvim kitaplığı sonrasını yazamaz)");
    if (o.pc.year > kLastCalendarYear && !std::getenv("SOURCE_DATE_EPOCH"))
      refuse("--ics için --date en geç 3000-12-31 olabilir (takvim dosyasının zaman damgası)");
    b.stamp = calendarStamp(o.pc);
  }
}

// Which kind of run the options ask for, and whether they fit together.
void settleKind(Options& o, const std::set<std::string>& given) {
  if (o.kind == RunKind::Help || o.kind == RunKind::Version) return;
  const bool batch = given.count("--birth") > 0;
  const bool headless = given.count("--keys") > 0;
  if (batch && headless) refuse("--birth ile --keys birlikte verilemez");
  const unsigned run = batch ? kBatchRun : headless ? kHeadlessRun : kInteractiveRun;
  for (const OptionSpec& option : optionTable()) {
    if (given.count(option.name) && (option.runs & run) == 0) refuse(misplaced(option));
  }
  if (given.count("--restart-dump-fd") && !given.count("--dump"))
    refuse("--restart-dump-fd yalnızca --dump ile geçerlidir");
  o.kind = batch ? RunKind::Batch : headless ? RunKind::Headless : RunKind::Interactive;
  if (batch) settleBatch(o, given);
}

Options parseArguments(const std::vector<std::string>& args, CalendarDate today) {
  Options o;
  o.pc.year = today.year;
  o.pc.month = today.month;
  o.pc.day = today.day;
  std::set<std::string> given;
  ArgumentReader in{args, 0, {}, {}};
  while (in.more()) {
    in.advance();
    if (in.name.rfind("-", 0) != 0)
      refuse("beklenmeyen bağımsız değişken: " + quotedValue(in.name));
    applyOption(in, o, given);
  }
  settleKind(o, given);
  return o;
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
  static const std::vector<std::string_view> names = {"table", "csv", "json"};  // BatchFormat
  return names;
}

namespace {

std::string joined(const std::vector<std::string_view>& words, std::string_view between) {
  std::string out;
  for (std::string_view w : words)
    out += (out.empty() ? "" : std::string(between)) + std::string(w);
  return out;
}

void askHelp(Options& o, const std::string&) {
  o.kind = RunKind::Help;
}
void askVersion(Options& o, const std::string&) {
  o.kind = RunKind::Version;
}
void chooseTerminal(Options& o, const std::string&) {
  setHost(o, HostChoice::Terminal);
}
void chooseWindow(Options& o, const std::string&) {
  setHost(o, HostChoice::Window);
}
void setScale(Options& o, const std::string& v) {
  o.scale = wholeNumber("--scale", v, 1, 16);
}
void setFullscreen(Options& o, const std::string&) {
  o.fullscreen = true;
}
// A folder to write in: an empty name is a usage error, as a file's is.
std::filesystem::path outputFolder(const std::string& option, const std::string& v) {
  if (v.empty()) refuse(option + " için bir klasör adı gerekir");
  return v;
}
void setDumpDir(Options& o, const std::string& v) {
  o.dumpDir = outputFolder("--dump", v);
}
void setBirth(Options& o, const std::string& v) {
  o.batch.birthDate = checkedBirthDate("--birth", v);
}
void setPartner(Options& o, const std::string& v) {
  o.batch.partnerDate = checkedBirthDate("--partner", v);
}
void setMonth(Options& o, const std::string& v) {
  o.batch.month = wholeNumber("--month", v, 1, 12);
}
void setYear(Options& o, const std::string& v) {
  o.batch.year = wholeNumber("--year", v, 1, 9999);
}
CalendarDate rangeDate(const std::string& option, const std::string& v) {
  const std::optional<CalendarDate> d = isoDate(v);
  if (!d) refuse(option + " için geçersiz tarih (YYYY-AA-GG bekleniyor): " + quotedValue(v));
  return *d;
}
void setFrom(Options& o, const std::string& v) {
  o.batch.from = rangeDate("--from", v);
}
void setTo(Options& o, const std::string& v) {
  o.batch.last = rangeDate("--to", v);
}
void setDays(Options& o, const std::string& v) {
  o.rangeDays = wholeNumber("--days", v, 1, kLongestRangeDays);
}
void setCycles(Options& o, const std::string& v) {
  const std::vector<std::string_view>& names = cycleNames();
  std::size_t start = 0;
  do {
    const std::size_t comma = std::min(v.find(',', start), v.size());
    const Cycle* cycle = cycleNamed(std::string_view(v).substr(start, comma - start));
    if (!cycle)
      refuse("--cycles için " + oneOf(names) + " adlarından bir liste gerekir: " + quotedValue(v));
    if (std::find(o.batch.cycles.begin(), o.batch.cycles.end(), cycle) != o.batch.cycles.end())
      refuse("--cycles içinde bir döngü iki kez var: " + quotedValue(v));
    o.batch.cycles.push_back(cycle);
    start = comma + 1;
  } while (start <= v.size());
}
void askCritical(Options& o, const std::string&) {
  o.batch.report = BatchReport::Critical;
}
void askToday(Options& o, const std::string&) {
  o.batch.report = BatchReport::Today;
}
void askAscii(Options& o, const std::string&) {
  o.batch.ascii = true;
}
// A file to write: "-" is stdout (see settleStandardOutput); "./-" names a file.
std::filesystem::path outputFile(const std::string& option, const std::string& v) {
  if (v.empty()) refuse(option + " için bir dosya adı gerekir");
  if (v.back() == '/') refuse(option + " için bir dosya adı gerekir: " + quotedValue(v));
  return v;
}
void setInheritedDumpFolder(Options& o, const std::string& v) {
  o.inheritedDumpFolder = wholeNumber("--restart-dump-fd", v, 0, 65535);
}

void setPngDir(Options& o, const std::string& v) {
  o.batch.pngDir = outputFolder("--png", v);
}
void setIcsFile(Options& o, const std::string& v) {
  o.batch.icsFile = outputFile("--ics", v);
}
void setSvgFile(Options& o, const std::string& v) {
  o.batch.svgFile = outputFile("--svg", v);
}

using C = ValueCompletion;

const std::vector<OptionSpec> kOptionTable = {
    {.name = "--help", .runs = kAnyRun, .apply = askHelp},
    {.name = "-h", .runs = kAnyRun, .apply = askHelp},
    {.name = "--version", .runs = kAnyRun, .apply = askVersion},
    {.name = "--terminal",
     .runs = kInteractiveRun,
     .apply = chooseTerminal,
     .help = "  --terminal | --window   programı uçbirimde ya da bir pencerede çalıştırır\n"},
    {.name = "--window", .runs = kInteractiveRun, .apply = chooseWindow},
    {.name = "--graphics",
     .value = joined(graphicsNames(), "|"),
     .runs = kAnyRun,
     .apply = setGraphics,
     .help =
         "  --graphics " + joined(graphicsNames(), "|") + "   uçbirimde grafik ekranın gösterimi\n",
     .completion = C::Words,
     .words = graphicsNames()},
    {.name = "--scale",
     .value = "N",
     .runs = kAnyRun,
     .apply = setScale,
     .help = "  --scale N  --fullscreen  pencerenin büyütme katsayısı ve tam ekran\n"},
    {.name = "--fullscreen", .runs = kAnyRun, .apply = setFullscreen},
    {.name = "--date",
     .value = "YYYY-AA-GG",
     .runs = kAnyRun,
     .apply = setDate,
     .help = "  --date YYYY-AA-GG        sistem tarihi (varsayılan: bugün, yerel saat)\n"},
    {.name = "--adapter",
     .value = joined(adapterNames(), "|"),
     .runs = kAnyRun,
     .apply = setAdapter,
     .help = "  --adapter " + joined(adapterNames(), "|") +
             "\n                           video BIOS'unun bildirdiği kart\n",
     .completion = C::Words,
     .words = adapterNames()},
    {.name = "--video-mode",
     .value = "N",
     .runs = kAnyRun,
     .apply = setVideoMode,
     .help =
         "  --video-mode N           başlangıçtaki video kipi: 2, 3, 7 ya da 18 (varsayılan 3)\n",
     .completion = C::Words,
     .words = {"2", "3", "7", "18"}},
    {.name = "--keys",
     .value = "BETİK",
     .runs = kAnyRun,
     .apply = setKeys,
     .help = "  --keys BETİK             tuşlar: karakterler kendileri, {Enter} {Esc} {Tab}\n"
             "                           {Shift-Tab} {Backspace} {Ins} {Del} {Home} {End}\n"
             "                           {PgUp} {PgDn} {Up} {Down} {Left} {Right} {F1}…{F12}\n"
             "                           {Ctrl-A}…{Ctrl-Z} {Alt-A}…{Alt-Z} {Alt-0}…{Alt-9};\n"
             "                           {{ = {\n"},
    {.name = "--dump",
     .value = "KLASÖR",
     .runs = kHeadlessRun,
     .apply = setDumpDir,
     .help = "  --dump KLASÖR            her tuş beklenişinde ekranın görüntüsünü yazar\n",
     .completion = C::Folder},
    // Given by the restart alone: the dump folder it hands on, open and locked (no help line).
    {.name = "--restart-dump-fd",
     .value = "N",
     .runs = kHeadlessRun,
     .apply = setInheritedDumpFolder,
     .offered = false},
    {.name = "--birth",
     .value = "GG/AA/YYYY",
     .runs = kAnyRun,
     .apply = setBirth,
     .help =
         "  --birth GG/AA/YYYY       doğum tarihi (ya da YYYY-AA-GG): döngüleri yazdırır (toplu\n"
         "                           iş); varsayılan: bu ayın duygusal, zihinsel, fiziksel\n"
         "                           değerleri, kritik günler * ile\n"},
    {.name = "--month",
     .value = "A",
     .runs = kBatchRun,
     .apply = setMonth,
     .help = "  --month A  --year YYYY   ay ve yıl (varsayılan: --date'in ayı)\n",
     .completion = C::Words,
     .words = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
    {.name = "--year", .value = "YYYY", .runs = kBatchRun, .apply = setYear},
    {.name = "--from",
     .value = "YYYY-AA-GG",
     .runs = kBatchRun,
     .apply = setFrom,
     .help =
         "  --from YYYY-AA-GG --to YYYY-AA-GG | --days N\n"
         "                           bir ay yerine herhangi bir aralık (en çok 36525 gün,\n"
         "                           1-01-01 ile 9999-12-31 arası; --from'un varsayılanı bugün)\n"},
    {.name = "--to", .value = "YYYY-AA-GG", .runs = kBatchRun, .apply = setTo},
    {.name = "--days", .value = "N", .runs = kBatchRun, .apply = setDays},
    {.name = "--format",
     .value = joined(formatNames(), "|"),
     .runs = kBatchRun,
     .apply = setFormat,
     .help = "  --format " + joined(formatNames(), "|") + "  çıktının biçimi (varsayılan table)\n",
     .completion = C::Words,
     .words = formatNames()},
    {.name = "--critical",
     .runs = kBatchRun,
     .apply = askCritical,
     .help =
         "  --critical               aralığın kritik günlerini listeler: döngünün o günle\n"
         "                           ertesi gün arasında sıfırdan geçtiği (ya da sıfır olduğu)\n"
         "                           günler; birden çok döngünün birlikte olduğu günler ayrıca\n"},
    {.name = "--today",
     .runs = kBatchRun,
     .apply = askToday,
     .help = "  --today [--ascii]        bugünün (--date) değerleri, yönleri ve sonraki tepe, dip\n"
             "                           ve sıfır günleri tek satırda (--ascii: yalnız ASCII)\n"},
    {.name = "--ascii", .runs = kBatchRun, .apply = askAscii},
    {.name = "--partner",
     .value = "GG/AA/YYYY",
     .runs = kBatchRun,
     .apply = setPartner,
     .help = "  --partner GG/AA/YYYY     eşin değerleri ve her döngünün uyumu:\n"
             "                           100 × (1 + cos(2π'Δ/P)) / 2, Δ iki doğum arası gün\n"},
    {.name = "--cycles",
     .value = "LİSTE",
     .runs = kBatchRun,
     .apply = setCycles,
     .help =
         "  --cycles LİSTE           virgülle döngüler: duygusal, zihinsel, fiziksel, sezgisel\n"
         "                           (38), estetik (43), farkındalık (48), ruhsal (53)\n",
     .completion = C::Words,
     .words = cycleNames()},
    {.name = "--png",
     .value = "KLASÖR",
     .runs = kBatchRun,
     .apply = setPngDir,
     .help =
         "  --png KLASÖR             üç grafik ekranını KLASÖR'e PNG olarak yazar (--birth ile)\n",
     .completion = C::Folder},
    {.name = "--ics",
     .value = "DOSYA",
     .runs = kBatchRun,
     .apply = setIcsFile,
     .help = "  --ics DOSYA              kritik günleri takvim dosyası (iCalendar) olarak yazar\n",
     .completion = C::File},
    {.name = "--svg",
     .value = "DOSYA",
     .runs = kBatchRun,
     .apply = setSvgFile,
     .help = "  --svg DOSYA              aralığın döngülerini bir SVG resmine çizer\n"
             "                           (--ics ya da --svg için DOSYA - ise standart çıktıya\n"
             "                           yalnızca o dosya yazılır, tablo yazılmaz)\n",
     .completion = C::File},
};

}  // namespace

const std::vector<OptionSpec>& optionTable() {
  return kOptionTable;
}

Options parseCommandLine(const std::vector<std::string>& args, CalendarDate today) {
  try {
    return parseArguments(args, today);
  } catch (const UsageError& e) {
    throw UsageError(printableText(e.what()));
  }
}

std::vector<std::string> restartArguments(const std::vector<std::string>& args,
                                          std::optional<int> dumpFolder) {
  // The options the restart sets anew, dropped from what was given.
  const auto replaced = [](const std::string& arg) {
    return arg.rfind("--video-mode", 0) == 0 || arg.rfind("--restart-dump-fd", 0) == 0;
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (replaced(arg)) {
      if (arg == "--video-mode" || arg == "--restart-dump-fd") ++i;  // and its value
      continue;
    }
    out.push_back(arg);
    const OptionSpec* option = findOption(arg);
    if (option && !option->value.empty() && i + 1 < args.size()) out.push_back(args[++i]);
  }
  out.insert(out.end(), {"--video-mode", "2"});
  if (dumpFolder) out.insert(out.end(), {"--restart-dump-fd", std::to_string(*dumpFolder)});
  return out;
}

std::string helpText() {
  std::string options;
  for (const OptionSpec& option : optionTable()) options += option.help;
  return "ZAMANÇARK — biyoritim hesaplayıcı\n"
         "\n"
         "Kullanım:\n"
         "  zamancark [--terminal | --window] [seçenekler]   etkileşimli çalışma\n"
         "  zamancark --keys BETİK [--dump KLASÖR] [seçenekler]  betikli, ekransız çalışma\n"
         "  zamancark --birth GG/AA/YYYY [--month A --year YYYY | --from YYYY-AA-GG\n"
         "            (--to YYYY-AA-GG | --days N)] [--partner GG/AA/YYYY] [--cycles LİSTE]\n"
         "            [--format table|csv|json] [--critical | --today [--ascii]]\n"
         "            [--png KLASÖR] [--ics DOSYA] [--svg DOSYA]   toplu iş\n"
         "  zamancark --help | --version\n"
         "\n"
         "Seçenekler:\n" +
         options +
         "\n"
         "Çıkış durumu: 0 olağan son, 1 yazılamayan dosya, klasör ya da standart çıktı, ya da\n"
         "bu yapıda olmayan konak, 2 hatalı komut satırı, 3 betik bittiğinde (ya da girdi\n"
         "kapandığında) tuş bekleniyordu.\n"
         "\n"
         "Örnekler:\n"
         "  zamancark --birth 05/03/1970 --today          bugün tek satırda, istem için\n"
         "  zamancark --birth 1970-03-05 --from 2027-01-01 --days 31 --critical\n"
         "  zamancark --birth 05/03/1970 --partner 12/08/1972 --format csv\n"
         "  zamancark --birth 05/03/1970 --from 2027-01-01 --days 365 --ics biyoritim.ics\n"
         "  zamancark --birth 05/03/1970 --from 2027-01-01 --days 90 --svg biyoritim.svg\n"
         "Ayrıntılar ve çıktıları: man zamancark\n";
}

std::string versionText() {
  return std::string("zamancark ") + kZamancarkVersion +
         "\n"
         "Lisans: GPL-2.0-or-later (GNU Genel Kamu Lisansı, 2. sürüm ya da sonrası)\n"
         "Yazı tipi verisi: derleme sırasında Debian'ın konsol yazı tiplerinden üretilir:\n"
         "  console-data: cp857-8x8, cp857-8x14, cp857-8x16, default8x16\n"
         "  console-setup-linux: Uni2-VGA8, Uni2-VGA14, FullGreek-VGA8, FullGreek-VGA14\n";
}

void runBatch(const Options& options, std::ostream& out) {
  try {
    runBatch(options.batch, out);
  } catch (const BatchError& e) {
    throw BatchError(printableText(e.what()));
  }
}
