// The browser host's parts that need no browser: DOM keys as PC keys, the canvas picture and the
// page's address options. The page itself is driven in Chromium by tests/web/page_test.mjs.
#include "hosts/web.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cp857.h"
#include "platform/null_host.h"

namespace {

// One key event, the emulated lock flags when it arrives, and what it must become. An empty
// expected action means that the program gets nothing from the key.
struct KeyCase {
  BrowserKeyEvent event;
  std::uint8_t flags;
  KeyAction expected;
};

// Characters are expected with scan code 0, the default. Named keys carry their scan code, either
// with a character, as Enter does with 13 and 28, or with character 0, as F1 does.
KeyAction pressed(std::uint8_t character, std::uint8_t scanCode = 0) {
  KeyAction action;
  action.key = Key{character, scanCode};
  return action;
}

// The action names the bit to flip, not its new state, so a lock that is already on is expected in
// the same form as one that is off.
KeyAction toggled(std::uint8_t flag) {
  KeyAction action;
  action.toggledFlags = flag;
  return action;
}

std::string describe(const BrowserKeyEvent& e, std::uint8_t flags) {
  return "key \"" + std::string(e.key) + "\" code " + std::string(e.code) +
         (e.ctrl ? " +ctrl" : "") + (e.alt ? " +alt" : "") + (e.shift ? " +shift" : "") +
         (e.meta ? " +meta" : "") + " flags " + std::to_string(flags);
}

// The braces hold key text and key code, then ctrl, alt, shift and meta, which are false when left
// out. The text decides for characters, so ğ on BracketLeft works; the code tells keypad keys
// apart, so Numpad7 with Shift under Num Lock turns "7" into Home. Ctrl together with Alt counts
// as AltGr and types the character, while either alone gives nothing.
TEST(WebKeys, BrowserKeysBecomePcKeys) {
  const std::uint8_t none = 0;
  const std::vector<KeyCase> cases = {
      // Characters: their code page 857 codes, Turkish letters included.
      {{"a", "KeyA"}, none, pressed('a')},
      {{"A", "KeyA", false, false, true}, none, pressed('A')},
      {{"/", "Slash"}, none, pressed('/')},
      {{" ", "Space"}, none, pressed(' ')},
      {{"ğ", "BracketLeft"}, none, pressed(0xA7)},
      {{"Ğ", "BracketLeft", false, false, true}, none, pressed(0xA6)},
      {{"ı", "KeyI"}, none, pressed(0x8D)},
      {{"İ", "Quote", false, false, true}, none, pressed(0x98)},
      {{"ş", "Semicolon"}, none, pressed(0x9F)},
      {{"Ş", "Semicolon", false, false, true}, none, pressed(0x9E)},
      {{"ç", "Period"}, none, pressed(0x87)},
      {{"ö", "Comma"}, none, pressed(0x94)},
      {{"ü", "BracketRight"}, none, pressed(0x81)},
      {{"€", "KeyE", true, true}, none, {}},            // AltGr: a character code page 857 lacks
      {{"@", "KeyQ", true, true}, none, pressed('@')},  // AltGr as Ctrl+Alt types the character
      {{"Enter", "Enter", true, true}, none, {}},       // Ctrl+Alt with a named key: the system's
      // Named keys.
      {{"Enter", "Enter"}, none, pressed(13, 28)},
      {{"Enter", "NumpadEnter"}, none, pressed(13, 28)},
      {{"Escape", "Escape"}, none, pressed(27, 1)},
      {{"Backspace", "Backspace"}, none, pressed(8, 14)},
      {{"F1", "F1"}, none, pressed(0, scan::F1)},
      {{"F5", "F5"}, none, pressed(0, scan::F5)},
      {{"ArrowUp", "ArrowUp"}, none, pressed(0, scan::Up)},
      {{"ArrowLeft", "ArrowLeft"}, none, pressed(0, scan::Left)},
      {{"Home", "Home"}, none, pressed(0, scan::Home)},
      {{"End", "End"}, none, pressed(0, scan::End)},
      {{"PageUp", "PageUp"}, none, pressed(0, scan::PgUp)},
      {{"PageDown", "PageDown"}, none, pressed(0, scan::PgDn)},
      {{"Insert", "Insert"}, none, pressed(0, scan::Ins)},
      {{"Delete", "Delete"}, none, pressed(0, scan::Del)},
      // The browser's keys: Tab leaves the screen, the function keys the program has no use
      // for, and every combination with Ctrl, Alt or Meta (reload, address bar, back, tabs,
      // developer tools …): Ctrl and Alt with a letter give no PC key in the browser.
      {{"Tab", "Tab"}, none, {}},
      {{"Tab", "Tab", false, false, true}, none, {}},
      {{"F3", "F3"}, none, {}},
      {{"F6", "F6"}, none, {}},
      {{"F10", "F10"}, none, {}},
      {{"F11", "F11"}, none, {}},
      {{"F12", "F12"}, none, {}},
      {{"a", "KeyA", true}, none, {}},
      {{"Z", "KeyZ", true, false, true}, none, {}},
      {{"ф", "KeyA", true}, none, {}},
      {{"ş", "Semicolon", true}, none, {}},
      {{"r", "KeyR", true}, none, {}},
      {{"l", "KeyL", true}, none, {}},
      {{"v", "KeyV", true}, none, {}},
      {{"I", "KeyI", true, false, true}, none, {}},
      {{"F5", "F5", true}, none, {}},
      {{"Enter", "Enter", true}, none, {}},
      {{"7", "Numpad7", true}, kNumLock, {}},
      {{"c", "KeyC", false, false, false, true}, none, {}},
      {{"a", "KeyA", false, true}, none, {}},
      {{"Q", "KeyQ", false, true, true}, none, {}},
      {{"å", "KeyA", false, true}, none, {}},
      {{"1", "Digit1", false, true}, none, {}},
      {{"0", "Digit0", false, true}, none, {}},
      {{"?", "Slash", false, true, true}, none, {}},
      {{"ş", "Semicolon", false, true}, none, {}},
      {{"ArrowLeft", "ArrowLeft", false, true}, none, {}},
      {{"d", "KeyD", false, true}, none, {}},
      // The keypad follows the emulated Num Lock; Shift reverses it.
      {{"7", "Numpad7"}, kNumLock, pressed('7')},
      {{"Home", "Numpad7"}, none, pressed(0, scan::Home)},
      {{"7", "Numpad7", false, false, true}, kNumLock, pressed(0, scan::Home)},
      {{"Delete", "NumpadDecimal"}, none, pressed(0, scan::Del)},
      {{"Clear", "Numpad5"}, none, {}},
      {{"+", "NumpadAdd"}, none, pressed('+')},
      {{"/", "NumpadDivide"}, kNumLock, pressed('/')},
      // The lock keys flip the flag byte; modifiers and dead keys alone are nothing.
      {{"CapsLock", "CapsLock"}, none, toggled(kCapsLock)},
      {{"NumLock", "NumLock"}, kNumLock, toggled(kNumLock)},
      {{"ScrollLock", "ScrollLock"}, none, toggled(kScrollLock)},
      {{"Shift", "ShiftLeft", false, false, true}, none, {}},
      {{"Dead", "BracketLeft"}, none, {}},
      {{"Unidentified", ""}, none, {}},
      // C1 controls and malformed UTF-8 are no keys.
      {{"\xc2\x8e", ""}, none, {}},
      {{"\xc2\x9b", "BracketLeft", false, true}, none, {}},
      {{"\xc0\xaf", "Slash"}, none, {}},
      {{"\x8e", ""}, none, {}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(mapBrowserKey(c.event, c.flags), c.expected) << describe(c.event, c.flags);
  }
}

// A round trip over the code page: each assigned code from 0x20 up becomes its Unicode character,
// is offered as a key and must come back as the same code. The key code is left empty, so the
// mapping has to manage with the text alone.
TEST(WebKeys, EveryCharacterOfTheCodePageCanBeTyped) {
  for (int code = 0x20; code < 0x100; ++code) {
    if (code == 0x7F) continue;
    const char32_t u = cp857ToUnicode(static_cast<std::uint8_t>(code));
    if (u == 0 || u == 0xFFFD) continue;  // unassigned in code page 857
    std::string key;
    appendUtf8(key, u);
    EXPECT_EQ(mapBrowserKey({key, ""}, 0), pressed(static_cast<std::uint8_t>(code)))
        << "code " << code << " typed as " << key;
  }
}

// The border is 1/80 of the picture on each side, so the picture fills 80/82 of the canvas both
// ways. A 640 x 480 picture gets 8 and 6 pixels, giving 656 x 492; 720 x 400 gets 9 and 5, giving
// 738 x 410. With equal ratios, canvases scaled to the same area show both modes at the same size.
TEST(WebCanvas, BothModesFillTheScreenAlike) {
  struct Case {
    int width, height;
    CanvasLayout expected;
  };
  const Case cases[] = {
      {kTextPixelWidth, kTextPixelHeight, {738, 410, 9, 5}},
      {kScreenWidth, kScreenHeight, {656, 492, 8, 6}},
  };
  for (const Case& c : cases) {
    const CanvasLayout layout = canvasLayout(c.width, c.height);
    EXPECT_EQ(layout, c.expected) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(static_cast<double>(c.width) / layout.width, 80.0 / 82) << c.width;
    EXPECT_DOUBLE_EQ(static_cast<double>(c.height) / layout.height, 80.0 / 82) << c.height;
  }
}

TEST(WebCanvas, PictureSitsInsideTheBorder) {
  RgbaImage picture;
  picture.width = 160;
  picture.height = 80;
  picture.rgba.resize(160 * 80 * 4);
  // Each pixel carries its own position, so a picture that is shifted, mirrored or has its colour
  // channels swapped cannot pass. Both coordinates fit in a byte because the picture is only 160 x
  // 80.
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    picture.rgba[i] = 0x12;
    picture.rgba[i + 1] = static_cast<std::uint8_t>(i / 4 % 160);  // the column
    picture.rgba[i + 2] = static_cast<std::uint8_t>(i / 4 / 160);  // the row
    picture.rgba[i + 3] = 0xFF;
  }
  const RgbaImage canvas = composeCanvas(picture, 1);
  const CanvasLayout layout = canvasLayout(160, 80);
  ASSERT_EQ(canvas.width, layout.width);
  ASSERT_EQ(canvas.height, layout.height);
  ASSERT_EQ(canvas.rgba.size(), static_cast<std::size_t>(canvas.width) * canvas.height * 4);
  int borderPixels = 0;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      const int px = x - layout.pictureX, py = y - layout.pictureY;
      const bool inside = px >= 0 && px < 160 && py >= 0 && py < 80;
      // Shifts bind tighter than |, so picture pixel (5, 3) is 0x120503. Outside the picture the
      // expected colour is palette entry 1, the number passed to composeCanvas.
      const std::uint32_t expected = inside ? 0x120000u | px << 8 | py : kVgaPalette[1];
      ASSERT_EQ(canvas.rgbAt(x, y), expected) << "at " << x << "," << y;
      ASSERT_EQ(canvas.rgba[(static_cast<std::size_t>(y) * canvas.width + x) * 4 + 3], 0xFF);
      borderPixels += inside ? 0 : 1;
    }
  }
  // If the layout put the picture partly off the canvas, fewer than 160 x 80 pixels would count as
  // inside and this would fail.
  EXPECT_EQ(borderPixels, canvas.width * canvas.height - 160 * 80);
}

// The cursor changes every 8 refreshes and blinking text every 16, both starting visible. At 24
// the cursor is in its fourth stretch and the text in its second, so both are off; at 32 the
// pattern starts over.
TEST(WebCanvas, BlinkPhasesFollowTheRefreshes) {
  struct Case {
    int refreshes;
    bool cursorOn, textOn;
  };
  const Case cases[] = {{0, true, true},   {7, true, true},    {8, false, true},
                        {16, true, false}, {24, false, false}, {32, true, true}};
  for (const Case& c : cases) {
    const BlinkPhase phase = blinkPhaseAt(c.refreshes * kRefreshMicros);
    EXPECT_EQ(phase.cursorOn, c.cursorOn) << c.refreshes << " refreshes";
    EXPECT_EQ(phase.textOn, c.textOn) << c.refreshes << " refreshes";
  }
}

// The PC timer ticks about 18.2065 times a second, so 5 ticks last 5 / 18.2065 = 0.2746 s and 182
// ticks just under 10 s.
TEST(WebSound, ToneLastsItsTimerTicks) {
  EXPECT_NEAR(toneSeconds(5), 0.2746, 1e-4);  // the wrong-entry buzz
  EXPECT_NEAR(toneSeconds(182), 9.9964, 1e-3);
  EXPECT_EQ(toneSeconds(0), 0.0);
}

// A fixed starting date keeps the tests independent of the clock. Its year, month and day all
// differ from those in the accepted queries, so a field that was not taken over shows.
PcConfig defaults() {
  PcConfig config;
  config.year = 2026;
  config.month = 12;
  config.day = 31;
  return config;
}

// The leading question mark is optional and empty parts between & signs are skipped. Values are
// percent-decoded, so 12%68 is 12h, hexadecimal 0x12. Unknown names are passed over, and names
// match exactly: neither Date nor date%3D, which decodes to "date=", sets the date.
TEST(WebQuery, OptionsOverTheDefaults) {
  struct Case {
    std::string query;
    int year, month, day;
    Adapter adapter;
    int videoMode;
  };
  const std::vector<Case> cases = {
      {"", 2026, 12, 31, Adapter::Vga, 3},
      {"?", 2026, 12, 31, Adapter::Vga, 3},
      {"?date=1995-03-07", 1995, 3, 7, Adapter::Vga, 3},
      {"date=2024-02-29", 2024, 2, 29, Adapter::Vga, 3},
      {"?adapter=cga", 2026, 12, 31, Adapter::Cga, 3},
      {"?adapter=vga-mono&video-mode=7", 2026, 12, 31, Adapter::VgaMono, 7},
      {"?video-mode=12h", 2026, 12, 31, Adapter::Vga, 0x12},
      {"?video-mode=12%68", 2026, 12, 31, Adapter::Vga, 0x12},  // percent-encoded "h"
      {"?date=1995-03-07&&adapter=hercules&", 1995, 3, 7, Adapter::Hercules, 3},
      // What links gather on their way: others' parameters, with or without a value, repeated.
      {"?fbclid=IwAR0abc", 2026, 12, 31, Adapter::Vga, 3},
      {"?utm_source=news&utm_medium=email&date=1995-03-07&utm_source=again", 1995, 3, 7,
       Adapter::Vga, 3},
      {"?gclid=x&adapter=cga&keys=abc&debug", 2026, 12, 31, Adapter::Cga, 3},
      {"?Date=1996-01-01&date%3D=x", 2026, 12, 31, Adapter::Vga, 3},
  };
  for (const Case& c : cases) {
    const PcConfig config = parseWebQuery(c.query, defaults());
    EXPECT_EQ(config.year, c.year) << c.query;
    EXPECT_EQ(config.month, c.month) << c.query;
    EXPECT_EQ(config.day, c.day) << c.query;
    EXPECT_EQ(config.adapter, c.adapter) << c.query;
    EXPECT_EQ(config.videoMode, c.videoMode) << c.query;
  }
}

// The page's language: lang=, which the page sets from the address, its kept choice or the
// browser's languages.
TEST(WebQuery, LangChoosesTheProgramsLanguage) {
  EXPECT_EQ(parseWebQuery("?lang=en", defaults()).language, languageNamed("en"));
  EXPECT_EQ(parseWebQuery("?date=1995-03-07&lang=tr", defaults()).language, kTurkish);
  EXPECT_EQ(parseWebQuery("?fbclid=x", defaults()).language, kTurkish);
  // An unknown language must throw, so reaching the line after the call is the failure. The error
  // names the parameter, and its text lists the known language codes.
  try {
    parseWebQuery("?lang=xx", defaults());
    ADD_FAILURE() << "lang=xx accepted";
  } catch (const WebQueryError& e) {
    EXPECT_EQ(e.parameter, "lang");
    EXPECT_NE(std::string(e.what()).find(languageCodes()), std::string::npos) << e.what();
  }
}

// Unknown parameters are ignored, but a known one has to be usable: it may appear only once, needs
// a value, and the value must match exactly, so adapter=VGA and a single-digit month are refused.
// A date must also exist, which rules out 29 February outside a leap year. Each message is only
// searched for the given fragment.
TEST(WebQuery, UnusableQueriesAreRefusedInTurkish) {
  struct Case {
    std::string query, parameter, message;
  };
  const std::vector<Case> cases = {
      {"?date=2023-02-29", "date", "date için geçersiz tarih"},
      {"?date=1995-3-7", "date", "date için geçersiz tarih"},
      {"?date=0000-01-01", "date", "date için geçersiz tarih"},
      {"?fbclid=a&adapter=VGA", "adapter", "adapter için vga"},
      {"?video-mode=4&utm_source=x", "video-mode", "video-mode için 2, 3, 7"},
      {"?date=1995-03-07&date=1996-01-01", "date", "date birden çok kez verildi"},
      {"?date", "date", "date bir değer bekliyor"},
      {"?vide%6F-mode=9", "video-mode", "video-mode için"},
  };
  for (const Case& c : cases) {
    try {
      parseWebQuery(c.query, defaults());
      ADD_FAILURE() << c.query << " was accepted";
    } catch (const WebQueryError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.query << ": " << e.what();
      // The name is reported decoded: vide%6F-mode comes back as video-mode.
      EXPECT_EQ(e.parameter, c.parameter) << c.query;
    }
  }
}

// A text screen with the given rows written from column 1, cell by cell with an attribute.
struct ScreenRow {
  // Row and column count from 0. The text has to fit in its row, because textScreen would let it
  // run on into the next one.
  int row;
  std::string utf8;
  std::uint8_t attribute;
  int col = 0;
};
// A PC of its own, on a host that shows nothing.
struct OwnPc {
  // Members are built in the order declared and destroyed in reverse, so the host exists for as
  // long as the pc that is constructed on it.
  NullHost none;
  Pc pc{PcConfig{}, none};
};
// The screen starts as spaces in attribute 0x07, and later entries overwrite earlier ones, which
// is how a test lays one window over another. Each cell is two bytes, character then attribute:
// with 80 columns, row 5 column 10 is at (5 * 80 + 10) * 2 = 820.
std::unique_ptr<OwnPc> textScreen(const std::vector<ScreenRow>& rows) {
  auto made = std::make_unique<OwnPc>();
  Pc& p = made->pc;
  for (std::size_t i = 0; i < p.textMemory.size(); i += 2) {
    p.textMemory[i] = ' ';
    p.textMemory[i + 1] = 0x07;
  }
  for (const ScreenRow& r : rows) {
    int col = r.col;
    for (char c : utf8ToCp857(r.utf8)) {
      p.textMemory[(r.row * kTextCols + col) * 2] = static_cast<std::uint8_t>(c);
      p.textMemory[(r.row * kTextCols + col) * 2 + 1] = r.attribute;
      ++col;
    }
  }
  return made;
}

// Frames, shaded cells and the repeated title words disappear, outer blanks are trimmed, and rows
// left empty are dropped. The two texts on row 5 start at columns 10 and 40 but are joined by a
// single space.
TEST(WebScreenText, WordsWithoutFramesShadowsOrPattern) {
  const auto screen = textScreen({
      {0, "┌─ Doğum Tarihiniz ─┐", 0x3F},
      {1, "│   05/03/1970     │", 0x3E},
      {2, "└──────────────────┘", 0x3F},
      {3, "ZAMANÇARK    ZAMANÇARK", 0x17},  // the title screen's pattern
      {4, "ZAMANÇARK ░▒▓█ ÿ", 0x08},        // seen through a shadow
      {5, "ESC = DOS'a çıkış.", 0x4E, 10},
      {5, "Yardım", 0x4E, 40},
      {6, "\x01 \x03", 0x07},  // codes 1 and 3 show the PC's glyphs
  });
  EXPECT_EQ(readableText(screen->pc),
            "Doğum Tarihiniz\n05/03/1970\nESC = DOS'a çıkış. Yardım\n☺ ♥\n");
  EXPECT_EQ(readableText(textScreen({})->pc), "");
}

TEST(WebScreenText, WindowByWindowAsTheProgramShowsThem) {
  // Two windows side by side over the same rows, a third over part of the first, and words
  // outside them all: each window is told apart, from the lowest up, its empty rows kept.
  auto screen = textScreen({
      {0, "ZAMANÇARK, Uyarlama 1.0", 0x1F, 28},
      {2, "┌─ Doğum Tarihiniz ─┐┌──── <Açıklama> ────┐", 0x3F, 1},
      {3, "│ 05/03/1970       ││ formda tam olarak  │", 0x3E, 1},
      {4, "│                  ││ ? = Yardım         │", 0x3E, 1},
      {5, "│ gg/aa/yyyy       ││ ESC = DOS'a çıkış. │", 0x3E, 1},
      {6, "└──────────────────┘└────────────────────┘", 0x3F, 1},
      {4, "[ Uyarı ]", 0x4F, 10},
  });
  // Each window is top, left, bottom, right, all inclusive and counted from 0. A cell belongs to
  // the uppermost window covering it, so row 4 of the first window loses columns 10 to 18 to the
  // warning and reads as empty. In the result a form feed opens each window, and the empty line at
  // the end of the two framed ones is their bottom frame.
  screen->pc.shownWindows = {{2, 1, 6, 20}, {2, 21, 6, 42}, {4, 10, 4, 18}};
  EXPECT_EQ(readableText(screen->pc),
            "ZAMANÇARK, Uyarlama 1.0\n"
            "\fDoğum Tarihiniz\n05/03/1970\n\ngg/aa/yyyy\n\n"
            "\f<Açıklama>\nformda tam olarak\n? = Yardım\nESC = DOS'a çıkış.\n\n"
            "\f[ Uyarı ]\n");
  // A window with no words is not told; what lies outside is told first even when empty.
  screen->pc.shownWindows = {{10, 0, 12, 79}, {2, 1, 6, 20}};
  // The warning and the explanation are no longer windows here. The warning reads as part of the
  // birth date window's row 4, while the explanation joins the text outside, where empty rows are
  // dropped instead of kept.
  EXPECT_EQ(
      readableText(screen->pc),
      "ZAMANÇARK, Uyarlama 1.0\n<Açıklama>\nformda tam olarak\n? = Yardım\nESC = DOS'a çıkış.\n"
      "\fDoğum Tarihiniz\n05/03/1970\n[ Uyarı ]\ngg/aa/yyyy\n\n");
}

// When the text holds several known headings, the upper window names the screen: a birth date form
// under the help is called help, with the page number read from its (1/2). Text without a known
// heading gets a general name, and an empty screen one of its own. In graphics mode the chart
// title decides, without its asterisks.
TEST(WebScreenText, ScreensAreNamedByTheirUppermostWindow) {
  struct Case {
    bool textMode;
    std::string text, chartTitle, name;
  };
  const std::vector<Case> cases = {
      {true, "ZAMANÇARK, Uyarlama 1.0\nDoğum Tarihiniz <Açıklama>\n", "", "Doğum tarihi"},
      {true, "Doğum Tarihiniz\nBiyoritim nedir ? (1/2)\n", "", "Yardım, sayfa 1/2"},
      {true, "Doğum Tarihiniz\nBiyoritim nedir ? (2/2)\n", "", "Yardım, sayfa 2/2"},
      {true, "Doğum Tarihiniz\nHangi Ay <Açıklama>\n", "", "Ay seçimi"},
      {true, "ZAMANÇARK, Uyarlama 1.0\nBizi kullandığınız için\n", "", "Çıkış"},
      {true, "Video kartınız uyumsuz! ===> CGA\n", "", "Uyumsuz video kartı"},
      {true, "C:\\>\n", "", "Metin ekranı"},
      {true, "", "", "Boş ekran"},
      {false, "", "* Zihinsel Biyoritminiz *", "Zihinsel Biyoritminiz"},
      {false, "", "", "Grafik ekranı"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screenName(kTurkish, c.textMode, c.text, c.chartTitle), c.name)
        << c.text << c.chartTitle;
  }
}

// In English, the screens are told apart by their English texts and named in English.
TEST(WebScreenText, NamedInTheProgramsLanguage) {
  const Language english = languageNamed("en").value();
  struct Case {
    std::string text, name;
  };
  const Case cases[] = {
      {"Your Birth Date\nWhat is biorhythm ? (2/2)\n", "Help, page 2/2"},
      {"Your Birth Date\nMonth <Explanation>\n", "Month selection"},
      {"Your video card is incompatible! ===> CGA\n", "Incompatible video card"},
      {"Your Birth Date\n", "Birth date"},
      {"", "Empty screen"},
  };
  for (const Case& c : cases) EXPECT_EQ(screenName(english, true, c.text, ""), c.name) << c.text;
  ChartFacts chart;
  chart.title = "* Emotional Biorhythm *";
  chart.month = "March";
  chart.year = 1995;
  chart.birthDate = "05/03/1970";
  chart.birthWeekday = "Thursday";
  // The position in the list gives the day, so the first entry is day 1.
  chart.percents = {43, -100};
  // The title keeps its asterisks here, unlike in screenName. A positive value is written with +,
  // a negative one with the minus sign U+2212, which an ASCII hyphen in the expected text would
  // not match.
  EXPECT_EQ(chartDescription(english, chart),
            "* Emotional Biorhythm *\nBiorhythm of: March 1995\nDate of birth: 05/03/1970, "
            "Thursday\nday 1: +43%; day 2: −100%.\nAny key...\n");
}

TEST(WebScreenText, AChartInWords) {
  ChartFacts chart;
  chart.title = "* Duygusal Biyoritminiz *";
  chart.month = "Mart";
  chart.year = 1995;
  chart.birthDate = "05/03/1970";
  chart.birthWeekday = "Perşembe";
  chart.percents = {43, 0, -100};
  // Turkish puts the percent sign before the number and its sign, and zero carries no sign at all.
  EXPECT_EQ(chartDescription(kTurkish, chart),
            "* Duygusal Biyoritminiz *\nBiyoritim tarihiniz: Mart 1995\n"
            "Doğum tarihiniz: 05/03/1970, Perşembe\n"
            "1. gün %+43; 2. gün %0; 3. gün %−100.\nBir tuş...\n");
}

}  // namespace
