#include "hosts/headless.h"

#include <gtest/gtest.h>

#include "platform/cp857.h"
#include "platform/platform.h"
#include "run_binary.h"

namespace {

TEST(KeyScript, NamesCharactersAndBraces) {
  const struct {
    const char* script;
    std::vector<Key> keys;
  } cases[] = {
      {"", {}},
      {"5/3", {{'5', 0}, {'/', 0}, {'3', 0}}},
      {"{Enter}{Esc}{Tab}{Backspace}", {{13, 28}, {27, 1}, {9, 15}, {8, 14}}},
      {"{F5}{F1}{F12}", {{0, scan::F5}, {0, scan::F1}, {0, scan::F12}}},
      {"{Ins}{Del}{Home}{End}{PgUp}{PgDn}", {{0, 82}, {0, 83}, {0, 71}, {0, 79}, {0, 73}, {0, 81}}},
      {"{Up}{Down}{Left}{Right}", {{0, 72}, {0, 80}, {0, 75}, {0, 77}}},
      {"{Ctrl-A}{ctrl-v}{CTRL-Z}", {{1, 0}, {22, 0}, {26, 0}}},
      {"{{}", {{'{', 0}, {'}', 0}}},
      {"ğŞı", {{0xA7, 0}, {0x9E, 0}, {0x8D, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseKeyScript(c.script), c.keys) << c.script;
  for (const char* bad : {"{Bogus}", "{Enter", "{F13}", "{Ctrl-1}", "{}", "€", "{İns}"}) {
    EXPECT_THROW(parseKeyScript(bad), KeyScriptError) << bad;
  }
}

TEST(Snapshots, TextModeFilesAndEvents) {
  const auto dir = freshFolder("snapshot");
  HeadlessHost host({{'x', 0}}, dir);
  pcReset(PcConfig{}, &host);
  pc().textMemory[0] = 1;     // ☺
  pc().textMemory[1] = 0x1E;  // yellow on blue
  pc().textMemory[2] = 0xA7;  // ğ
  setKeyboardFlags(0x70);
  biosSetBorder(1);
  biosSetCursorPosition(11, 19);
  EXPECT_EQ(keyReadBlocking(), 'x');
  host.end(0, pc());
  const auto text = fileLines(dir / "0001.txt");
  ASSERT_EQ(text.size(), 25u);
  for (const auto& line : text) EXPECT_EQ(decodeUtf8(line).size(), 80u);
  EXPECT_EQ(text[0].substr(0, 5), "☺ğ");
  const auto attributes = fileLines(dir / "0001.attr");
  ASSERT_EQ(attributes.size(), 25u);
  EXPECT_EQ(attributes[0].substr(0, 4), "1E07");
  EXPECT_EQ(attributes[24].size(), 160u);
  EXPECT_EQ(readWholeFile(dir / "0001.json"),
            "{\"mode\": 3, \"border\": 1, \"flags\": 112, \"cursor\": {\"row\": 11, \"col\": 19, "
            "\"start\": 13, \"end\": 14, \"visible\": true}}\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "0001.png"));
  EXPECT_EQ(fileLines(dir / "events.log"),
            (std::vector<std::string>{"flags 70", "border 01", "snapshot 0001", "snapshot 0002",
                                      "exit 0"}));
}

TEST(Snapshots, ExtendedKeyIsOneSnapshotAndTheScriptEndIsLogged) {
  const auto dir = freshFolder("extended");
  HeadlessHost host({{0, scan::F5}}, dir);
  pcReset(PcConfig{}, &host);
  EXPECT_EQ(keyReadBlocking(), 0);
  EXPECT_EQ(keyReadBlocking(), scan::F5);
  EXPECT_THROW(keyReadBlocking(), ProgramEnd);
  host.end(3, pc());
  EXPECT_EQ(fileLines(dir / "events.log"),
            (std::vector<std::string>{"snapshot 0001", "script-end", "snapshot 0002", "exit 3"}));
}

TEST(Snapshots, ContinuingRunNumbersOn) {
  const auto dir = freshFolder("continue");
  {
    HeadlessHost first({}, dir);
    pcReset(PcConfig{}, &first);
    first.end(0, pc());
  }
  HeadlessHost second({}, dir, true);
  pcReset(PcConfig{}, &second);
  second.end(0, pc());
  EXPECT_TRUE(std::filesystem::exists(dir / "0002.json"));
  EXPECT_EQ(fileLines(dir / "events.log").size(), 4u);
}

TEST(VirtualClock, NeverWaitsForReal) {
  HeadlessHost host({}, std::nullopt);
  pcReset(PcConfig{}, &host);
  host.waitUntil(60'000'000);
  EXPECT_EQ(host.nowMicros(), 60'000'000u);
  displayUpdated();  // on to the next 1/70 s refresh
  EXPECT_EQ(host.nowMicros() % kRefreshMicros, 0u);
  EXPECT_GT(host.nowMicros(), 60'000'000u);
}

}  // namespace
