// The command line from arbitrary arguments: it is either refused with one printable line, or
// gives options that hold only values the program can use. A batch job of accepted options
// runs; the arguments of a restart of a run that shows the machine give the same options in
// video mode 2.
#include <sstream>

#include "app/app.h"
#include "calc/calc.h"
#include "cli/cli.h"
#include "fuzz_support.h"
#include "platform/cp857.h"

namespace {

std::vector<std::string> argumentsFrom(FuzzBytes& in) {
  std::vector<std::string> args(1);
  while (!in.empty()) {
    const char c = static_cast<char>(in.byte());
    if (c == '\0') {
      args.emplace_back();
    } else {
      args.back() += c;
    }
  }
  return args;
}

// Not empty, valid UTF-8 (it encodes back to itself), no C0 or C1 control and no DEL.
bool printableLine(const std::string& message) {
  std::string again;
  for (const char32_t u : decodeUtf8(message)) {
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return false;
    appendUtf8(again, u);
  }
  return !message.empty() && again == message;
}

void checkSound(const Options& o) {
  FUZZ_CHECK(o.pc.year >= 1 && o.pc.year <= 9999 && o.pc.month >= 1 && o.pc.month <= 12 &&
                 o.pc.day >= 1 && o.pc.day <= MonthLength(o.pc.year, o.pc.month),
             "an impossible date");
  const std::uint8_t mode = o.pc.videoMode;
  FUZZ_CHECK(mode == 2 || mode == 3 || mode == 7 || mode == 0x12, "a video mode");
  FUZZ_CHECK(o.scale >= 0 && o.scale <= 16, "a scale");
  const BatchRequest& b = o.batch;
  FUZZ_CHECK(b.month >= 0 && b.month <= 12 && b.year >= 0 && b.year <= 9999, "a batch month");
  if (o.kind != RunKind::Batch) return;
  const auto fieldWouldTake = [](const std::string& date) {
    return date.size() <= 10 && date.find_first_not_of("0123456789/") == std::string::npos &&
           !BirthDateRefused(date, true);
  };
  FUZZ_CHECK(fieldWouldTake(b.birthDate), "a birth date the field would refuse");
  FUZZ_CHECK(b.partnerDate.empty() || fieldWouldTake(b.partnerDate),
             "a partner's birth date the field would refuse");
  if (b.from) {
    const long days = daySerial(*b.last) - daySerial(*b.from) + 1;
    FUZZ_CHECK(days >= 1 && days <= kLongestRangeDays && b.last->year <= 9999, "a range");
  }
  Options textOnly = o;
  textOnly.batch.pngDir.reset();  // the fuzzer writes no files
  textOnly.batch.icsFile.reset();
  textOnly.batch.svgFile.reset();
  std::ostringstream out;
  runBatch(textOnly, out);
  FUZZ_CHECK(!out.str().empty(), "a batch job printed nothing");
}

bool sameBatch(const BatchRequest& a, const BatchRequest& b) {
  return a.birthDate == b.birthDate && a.partnerDate == b.partnerDate && a.today == b.today &&
         a.month == b.month && a.year == b.year && a.from == b.from && a.last == b.last &&
         a.cycles == b.cycles && a.format == b.format && a.report == b.report &&
         a.ascii == b.ascii && a.pngDir == b.pngDir && a.icsFile == b.icsFile &&
         a.svgFile == b.svgFile && a.stamp == b.stamp;
}

bool sameOptions(const Options& a, const Options& b) {
  return a.kind == b.kind && a.host == b.host && a.graphics == b.graphics && a.scale == b.scale &&
         a.fullscreen == b.fullscreen && a.pc.adapter == b.pc.adapter && a.pc.year == b.pc.year &&
         a.pc.month == b.pc.month && a.pc.day == b.pc.day && a.keys == b.keys &&
         a.dumpDir == b.dumpDir && sameBatch(a.batch, b.batch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const CalendarDate today{in.pick(1, 9999), in.pick(1, 12), in.pick(1, 28)};
  const std::vector<std::string> args = argumentsFrom(in);
  Options options;
  try {
    options = parseCommandLine(args, today);
  } catch (const UsageError& e) {
    FUZZ_CHECK(printableLine(e.what()), std::string("not one printable line: ") + e.what());
    return 0;
  }
  checkSound(options);
  // Only a run that shows the machine restarts (out of mode 7); a batch job takes no video mode.
  if (options.kind != RunKind::Interactive && options.kind != RunKind::Headless) return 0;
  Options restarted;
  try {
    restarted = parseCommandLine(restartArguments(args), today);
  } catch (const UsageError& e) {
    fuzzFailure(std::string("the restart's arguments are refused: ") + e.what());
  }
  FUZZ_CHECK(restarted.pc.videoMode == 2 && sameOptions(options, restarted),
             "the restart changes the options");
  return 0;
}
