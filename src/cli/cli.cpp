#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/app.h"
#include "calc/calc.h"
#include "chart/chart.h"
#include "hosts/headless.h"
#include "platform/cp857.h"
#include "platform/render.h"
#include "version.h"
#include "vga/vga.h"

namespace {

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
                     " arasında bir sayı gerekir: " + value);
  }
  return std::stoi(value);
}

std::string checkedBirthDate(const std::string& value) {
  const std::string text = utf8ToCp857(value);
  bool typable = text.size() == value.size() && text.size() <= 10;
  for (char c : text) typable = typable && ((c >= '0' && c <= '9') || c == '/');
  if (!typable || BirthDateRefused(text, true)) {
    throw UsageError("--birth için geçersiz doğum tarihi (GG/AA/YYYY bekleniyor): " + value);
  }
  return text;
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
  std::string value() {
    if (inlineValue) return *inlineValue;
    if (!more()) throw UsageError(name + " bir değer bekliyor");
    return args[next++];
  }
  void noValue() const {
    if (inlineValue) throw UsageError(name + " değer almaz");
  }
};

void applyOption(ArgumentReader& in, Options& o, std::map<std::string, bool>& seen) {
  const std::string& n = in.name;
  if (seen[n]) throw UsageError(n + " birden çok kez verildi");
  seen[n] = true;
  if (n == "--help" || n == "-h") {
    in.noValue();
    o.kind = RunKind::Help;
  } else if (n == "--version") {
    in.noValue();
    o.kind = RunKind::Version;
  } else if (n == "--terminal" || n == "--window") {
    in.noValue();
    if (o.host != HostChoice::Automatic)
      throw UsageError("--terminal ile --window birlikte verilemez");
    o.host = n == "--terminal" ? HostChoice::Terminal : HostChoice::Window;
  } else if (n == "--graphics") {
    o.graphics = in.value();
    static const std::array<const char*, 5> kinds = {"auto", "sixel", "kitty", "iterm", "blocks"};
    bool known = false;
    for (const char* k : kinds) known = known || o.graphics == k;
    if (!known)
      throw UsageError("--graphics için auto, sixel, kitty, iterm ya da blocks gerekir: " +
                       o.graphics);
  } else if (n == "--scale") {
    o.scale = wholeNumber(n, in.value(), 1, 16);
  } else if (n == "--fullscreen") {
    in.noValue();
    o.fullscreen = true;
  } else if (n == "--date") {
    const std::string v = in.value();
    const std::optional<CalendarDate> d = isoDate(v);
    if (!d) throw UsageError("--date için geçersiz tarih (YYYY-AA-GG bekleniyor): " + v);
    o.pc.year = d->year;
    o.pc.month = d->month;
    o.pc.day = d->day;
  } else if (n == "--adapter") {
    const std::string v = in.value();
    const std::optional<Adapter> a = adapterNamed(v);
    if (!a) {
      throw UsageError(
          "--adapter için vga, vga-mono, mcga, mcga-mono, ega, ega-mono, cga, hercules ya da mda "
          "gerekir: " +
          v);
    }
    o.pc.adapter = *a;
  } else if (n == "--video-mode") {
    const std::string v = in.value();
    const std::optional<std::uint8_t> mode = videoModeNamed(v);
    if (!mode) throw UsageError("--video-mode için 2, 3, 7 ya da 18 (12h) gerekir: " + v);
    o.pc.videoMode = *mode;
  } else if (n == "--keys") {
    o.keys = in.value();
    try {
      parseKeyScript(o.keys);
    } catch (const KeyScriptError& e) {
      throw UsageError(e.what());
    }
  } else if (n == "--dump") {
    o.dumpDir = in.value();
  } else if (n == "--birth") {
    o.birthDate = checkedBirthDate(in.value());
  } else if (n == "--month") {
    o.month = wholeNumber(n, in.value(), 1, 12);
  } else if (n == "--png") {
    o.pngDir = in.value();
  } else if (n == "--year") {
    o.year = wholeNumber(n, in.value(), 1, 9999);
  } else if (n == "--format") {
    const std::string v = in.value();
    if (v == "table")
      o.format = BatchFormat::Table;
    else if (v == "csv")
      o.format = BatchFormat::Csv;
    else if (v == "json")
      o.format = BatchFormat::Json;
    else
      throw UsageError("--format için table, csv ya da json gerekir: " + v);
  } else {
    throw UsageError("bilinmeyen seçenek: " + n + " (yardım için: zamancark --help)");
  }
}

// Which kind of run the options ask for, and whether they fit together.
void settleKind(Options& o, const std::map<std::string, bool>& seen) {
  auto given = [&](const char* name) { return seen.count(name) > 0; };
  if (o.kind == RunKind::Help || o.kind == RunKind::Version) return;
  const bool batch = given("--birth");
  const bool headless = given("--keys");
  if (batch && headless) throw UsageError("--birth ile --keys birlikte verilemez");
  if ((batch || headless) && o.host != HostChoice::Automatic) {
    throw UsageError("--terminal ve --window yalnızca etkileşimli çalışmada geçerlidir");
  }
  for (const char* batchOnly : {"--month", "--year", "--format", "--png"}) {
    if (given(batchOnly) && !batch)
      throw UsageError(std::string(batchOnly) + " yalnızca --birth ile geçerlidir");
  }
  if (given("--dump") && !headless) throw UsageError("--dump yalnızca --keys ile geçerlidir");
  o.kind = batch ? RunKind::Batch : headless ? RunKind::Headless : RunKind::Interactive;
}

std::string jsonArray(const std::array<float, 32>& samples, int length) {
  std::string out = "[";
  for (int d = 1; d <= length; ++d) {
    out += (d > 1 ? ", " : "") + std::to_string(static_cast<int>(samples[d]));
  }
  return out + "]";
}

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Removes what a failed image run left: its files, then the folders it made, if empty.
void removeWritten(const std::vector<std::filesystem::path>& files,
                   const std::vector<std::filesystem::path>& createdFolders) {
  std::error_code ignored;
  for (const auto& file : files) {
    if (!std::filesystem::is_directory(file, ignored)) std::filesystem::remove(file, ignored);
  }
  for (const auto& folder : createdFolders) std::filesystem::remove(folder, ignored);
}

// The folders from dir up to the first that exists, deepest first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  std::filesystem::path p = std::filesystem::absolute(dir, error);
  if (!p.has_filename()) p = p.parent_path();  // "out/" names the folder "out"
  while (!p.empty() && !std::filesystem::exists(p, error)) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return missing;
}

// The three chart screens, drawn on an emulated PC of their own as the program draws them.
void writeChartImages(const Options& options, const std::filesystem::path& dir) {
  static const std::array<std::pair<ChartStep, const char*>, 3> images = {{
      {ChartStep::Emotional, "duygusal.png"},
      {ChartStep::Intellectual, "zihinsel.png"},
      {ChartStep::Physical, "fiziksel.png"},
  }};
  const std::vector<std::filesystem::path> created = missingFolders(dir);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  pcReset(options.pc, nullptr);
  vgaReset();
  chartReset();
  GSCREEN(1);
  GCOLOR(14, 0);
  GFONT(1);
  std::vector<std::filesystem::path> written;
  for (const auto& [step, name] : images) {
    SampleCycle(ChartPeriod(step));
    SelectChart(step);
    DrawChart(options.birthDate);
    written.push_back(dir / name);
    if (!writePng(written.back(), renderDisplay(pc()))) {
      removeWritten(written, created);
      throw BatchError("grafik klasörüne yazılamıyor: " + printableText(dir.string()));
    }
  }
}

Options parseArguments(const std::vector<std::string>& args, CalendarDate today) {
  Options o;
  o.pc.year = today.year;
  o.pc.month = today.month;
  o.pc.day = today.day;
  std::map<std::string, bool> seen;
  ArgumentReader in{args, 0, {}, {}};
  while (in.more()) {
    in.advance();
    if (in.name.rfind("-", 0) != 0) throw UsageError("beklenmeyen bağımsız değişken: " + in.name);
    applyOption(in, o, seen);
  }
  settleKind(o, seen);
  return o;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  const auto escape = [&out](std::string_view bytes) {
    for (const char c : bytes) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t u = cp857_detail::decodeUtf8(text, i);
    const std::string_view bytes = text.substr(start, i - start);
    const bool malformed =
        (u == 0xFFFD && bytes != "\xEF\xBF\xBD") || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000);
    if (malformed || u < 0x20 || (u >= 0x7F && u < 0xA0)) {
      escape(malformed ? bytes : std::string_view(text).substr(start, 1));
      if (!malformed) i = start + 1;  // an overlong control: each byte on its own
      continue;
    }
    appendUtf8(out, u);
  }
  return out;
}

Options parseCommandLine(const std::vector<std::string>& args, CalendarDate today) {
  try {
    return parseArguments(args, today);
  } catch (const UsageError& e) {
    throw UsageError(printableText(e.what()));
  }
}

std::vector<std::string> restartArguments(const std::vector<std::string>& args) {
  static const std::array<std::string_view, 12> takesValue = {
      "--graphics", "--scale", "--date",  "--adapter", "--video-mode", "--keys",
      "--dump",     "--birth", "--month", "--year",    "--format",     "--png"};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--video-mode", 0) == 0) {
      if (arg == "--video-mode") ++i;  // and its value
      continue;
    }
    out.push_back(arg);
    const bool valueFollows =
        std::find(takesValue.begin(), takesValue.end(), arg) != takesValue.end();
    if (valueFollows && i + 1 < args.size()) out.push_back(args[++i]);
  }
  out.insert(out.end(), {"--video-mode", "2"});
  return out;
}

std::string helpText() {
  return "ZAMANÇARK — biyoritim hesaplayıcı\n"
         "\n"
         "Kullanım:\n"
         "  zamancark [--terminal | --window] [seçenekler]   etkileşimli çalışma\n"
         "  zamancark --keys BETİK [--dump KLASÖR] [seçenekler]  betikli, ekransız çalışma\n"
         "  zamancark --birth GG/AA/YYYY [--month A] [--year YYYY] [--format table|csv|json]\n"
         "                                              [--png KLASÖR]\n"
         "  zamancark --help | --version\n"
         "\n"
         "Seçenekler:\n"
         "  --terminal | --window   programı uçbirimde ya da bir pencerede çalıştırır\n"
         "  --graphics auto|sixel|kitty|iterm|blocks   uçbirimde grafik ekranın gösterimi\n"
         "  --scale N  --fullscreen  pencerenin büyütme katsayısı ve tam ekran\n"
         "  --date YYYY-AA-GG        sistem tarihi (varsayılan: bugün, yerel saat)\n"
         "  --adapter vga|vga-mono|mcga|mcga-mono|ega|ega-mono|cga|hercules|mda\n"
         "                           video BIOS'unun bildirdiği kart\n"
         "  --video-mode N           başlangıçtaki video kipi: 2, 3, 7 ya da 18 (varsayılan 3)\n"
         "  --keys BETİK             tuşlar: karakterler kendileri, {Enter} {Esc} {Tab}\n"
         "                           {Backspace} {Ins} {Del} {Home} {End} {PgUp} {PgDn} {Up}\n"
         "                           {Down} {Left} {Right} {F1}…{F12} {Ctrl-A}…{Ctrl-Z}; {{ = {\n"
         "  --dump KLASÖR            her tuş beklenişinde ekranın görüntüsünü yazar\n"
         "  --birth GG/AA/YYYY       ayın üç döngüsünü yazdırır (toplu iş)\n"
         "  --png KLASÖR             üç grafik ekranını KLASÖR'e PNG olarak yazar (--birth ile)\n"
         "\n"
         "Çıkış durumu: 0 olağan son, 1 yazılamayan klasör ya da bu yapıda olmayan konak,\n"
         "2 hatalı komut satırı, 3 betik bittiğinde (ya da girdi kapandığında) tuş bekleniyordu.\n";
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
  const int year = options.year ? options.year : options.pc.year;
  const int month = options.month ? options.month : options.pc.month;
  PrepareChartSequence(options.birthDate, static_cast<int16>(year), static_cast<int16>(month));
  if (options.pngDir) writeChartImages(options, *options.pngDir);
  ChartSequence& s = chartSequence();
  std::array<std::array<float, 32>, 3> cycles;
  const int16 periods[3] = {kEmotionalPeriod, kIntellectualPeriod, kPhysicalPeriod};
  for (int i = 0; i < 3; ++i) {
    SampleCycle(periods[i]);
    cycles[i] = s.daySamples;
  }
  const int length = s.chartMonthLength;
  const std::string weekday = cp857ToUtf8(s.birthWeekdayName);
  const long dayNumber = std::lround(s.birthDayNumber);
  switch (options.format) {
    case BatchFormat::Csv:
      out << "day,emotional,intellectual,physical\n";
      for (int d = 1; d <= length; ++d) {
        out << d << ',' << cycles[0][d] << ',' << cycles[1][d] << ',' << cycles[2][d] << '\n';
      }
      break;
    case BatchFormat::Json:
      out << "{\"birthDate\": \"" << options.birthDate << "\", \"birthDayNumber\": " << dayNumber
          << ", \"birthWeekday\": \"" << weekday << "\", \"year\": " << year
          << ", \"month\": " << month << ", \"monthLength\": " << length
          << ", \"emotional\": " << jsonArray(cycles[0], length)
          << ", \"intellectual\": " << jsonArray(cycles[1], length)
          << ", \"physical\": " << jsonArray(cycles[2], length) << "}\n";
      break;
    case BatchFormat::Table:
      out << "Doğum tarihi : " << options.birthDate << ", " << weekday << " (gün numarası "
          << dayNumber << ")\n"
          << "Biyoritim ayı: " << cp857ToUtf8(monthNames[month]) << ' ' << year << ", " << length
          << " gün\n\n"
          << " Gün  Duygusal  Zihinsel  Fiziksel\n";
      for (int d = 1; d <= length; ++d) {
        out << padLeft(std::to_string(d), 4);
        for (const auto& cycle : cycles)
          out << padLeft(std::to_string(static_cast<int>(cycle[d])), 10);
        out << '\n';
      }
      break;
  }
}
