#include "cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "run_binary.h"

namespace {

const CalendarDate kToday{2026, 12, 31};

Options parse(const std::vector<std::string>& args) { return parseCommandLine(args, kToday); }

TEST(CommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"stray"},
      {"--birth"},
      {"--birth", "5/3/1970"},
      {"--birth", "30/02/2000"},
      {"--birth", "15/13/1990"},
      {"--birth", "aa/bb/cccc"},
      {"--birth", "05/03/19701"},
      {"--birth", "05/03/1970", "--month", "0"},
      {"--birth", "05/03/1970", "--month", "13"},
      {"--birth", "05/03/1970", "--year", "0"},
      {"--birth", "05/03/1970", "--year", "10000"},
      {"--birth", "05/03/1970", "--format", "xml"},
      {"--month", "3"},
      {"--date", "1995-02-29"},
      {"--date", "95-03-01"},
      {"--date", "yesterday"},
      {"--adapter", "svga"},
      {"--video-mode", "4"},
      {"--graphics", "ascii"},
      {"--scale", "0"},
      {"--keys", "{Bogus}"},
      {"--keys", "{Enter"},
      {"--keys", "€"},
      {"--dump", "x"},
      {"--terminal", "--window"},
      {"--keys", "", "--birth", "05/03/1970"},
      {"--keys", "", "--terminal"},
      {"--fullscreen=yes"},
      {"--date", "1995-03-01", "--date", "1995-03-02"},
  };
  for (const auto& args : bad) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_THROW(parse(args), UsageError) << shown;
  }
}

TEST(CommandLine, KindsAndValues) {
  EXPECT_EQ(parse({}).kind, RunKind::Interactive);
  EXPECT_EQ(parse({"--help"}).kind, RunKind::Help);
  EXPECT_EQ(parse({"--version"}).kind, RunKind::Version);
  const Options batch = parse({"--birth=05/03/1970", "--month", "3", "--year", "1995", "--format", "json"});
  EXPECT_EQ(batch.kind, RunKind::Batch);
  EXPECT_EQ(batch.birthDate, "05/03/1970");
  EXPECT_EQ(batch.month, 3);
  EXPECT_EQ(batch.year, 1995);
  EXPECT_EQ(batch.format, BatchFormat::Json);
  const Options headless = parse({"--keys", "1{Enter}", "--dump", "/tmp/x", "--adapter", "ega-mono",
                                  "--video-mode", "7", "--date", "1995-03-07"});
  EXPECT_EQ(headless.kind, RunKind::Headless);
  EXPECT_EQ(headless.pc.adapter, Adapter::EgaMono);
  EXPECT_EQ(headless.pc.videoMode, 7);
  EXPECT_EQ(headless.pc.year, 1995);
  EXPECT_EQ(headless.pc.month, 3);
  EXPECT_EQ(headless.pc.day, 7);
  const Options today = parse({"--terminal", "--graphics", "sixel", "--scale", "3"});
  EXPECT_EQ(today.pc.year, 2026);
  EXPECT_EQ(today.host, HostChoice::Terminal);
  EXPECT_EQ(today.graphics, "sixel");
  EXPECT_EQ(today.scale, 3);
}

TEST(CommandLine, LeapDayDates) {
  EXPECT_NO_THROW(parse({"--date", "2000-02-29"}));
  EXPECT_THROW(parse({"--date", "1900-02-29"}), UsageError);
  EXPECT_NO_THROW(parse({"--birth", "29/02/1991"}));  // the field's test lets it through
}

TEST(CommandLine, RestartKeepsTheArgumentsInModeTwo) {
  EXPECT_EQ(restartArguments({"--keys", "a", "--video-mode", "7"}),
            (std::vector<std::string>{"--keys", "a", "--video-mode", "2"}));
  EXPECT_EQ(restartArguments({"--video-mode=7", "--dump", "d"}),
            (std::vector<std::string>{"--dump", "d", "--video-mode", "2"}));
  // A key script that reads like an option stays the script.
  EXPECT_EQ(restartArguments({"--keys", "--video-mode", "--dump", "d", "--video-mode", "7"}),
            (std::vector<std::string>{"--keys", "--video-mode", "--dump", "d", "--video-mode", "2"}));
}

std::string batch(const std::vector<std::string>& args) {
  std::ostringstream out;
  runBatch(parse(args), out);
  return out.str();
}

TEST(Batch, CsvOfTheWorkedExample) {
  const std::string csv = batch({"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--format", "csv"});
  std::istringstream lines(csv);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows[0], "day,emotional,intellectual,physical");
  EXPECT_EQ(rows[1], "1,-23,-46,-89");
  EXPECT_EQ(rows[16], "16,0,18,13");
  EXPECT_EQ(rows[23], "23,-100,99,-98");
  EXPECT_EQ(rows[31], "31,22,9,72");
}

TEST(Batch, JsonAndTableName) {
  const std::string json = batch({"--birth", "05/03/1970", "--month", "2", "--year", "1996", "--format", "json"});
  EXPECT_NE(json.find("\"birthDayNumber\": 719241"), std::string::npos);
  EXPECT_NE(json.find("\"birthWeekday\": \"Perşembe\""), std::string::npos);
  EXPECT_NE(json.find("\"monthLength\": 29"), std::string::npos);
  const std::string table = batch({"--birth", "05/03/1970", "--month", "8", "--year", "1995"});
  EXPECT_NE(table.find("Ağustos 1995"), std::string::npos);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4 + 31);
}

TEST(Batch, DefaultsToTheEmulatedMonth) {
  const std::string json = batch({"--birth", "05/03/1970", "--date", "1995-02-10", "--format", "json"});
  EXPECT_NE(json.find("\"year\": 1995, \"month\": 2, \"monthLength\": 28"), std::string::npos);
}

TEST(Binary, ExitStatusesAndMessages) {
  const BinaryResult csv = runZamancark({"--birth", "05/03/1970", "--month", "3", "--year", "1995", "--format", "csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, 50), "day,emotional,intellectual,physical\n1,-23,-46,-89\n");
  const BinaryResult bad = runZamancark({"--month", "13"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  EXPECT_EQ(bad.err.rfind("zamancark: ", 0), 0u);
  const BinaryResult help = runZamancark({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--birth"), std::string::npos);
  const BinaryResult version = runZamancark({"--version"});
  EXPECT_NE(version.out.find("GPL-2.0-or-later"), std::string::npos);
}

TEST(Binary, TurkishLocaleDoesNotChangeNames) {
  const BinaryResult run = runZamancark({"--KEYS", ""}, {"LC_ALL=tr_TR.UTF-8"});
  EXPECT_EQ(run.status, 2);  // options are lower case, whatever the locale
  const BinaryResult keys = runZamancark({"--keys", "{INS}{Ins}{ins}", "--adapter", "ega"}, {"LC_ALL=tr_TR.UTF-8"});
  EXPECT_EQ(keys.status, 0) << keys.err;
}

}  // namespace
