/*
 * Checks the window host from the outside in. First come the pure functions, with hand-worked
 * tables: sizes, picture placement, frame composition, blinking, key and text mapping, tones and
 * driver lists. Then a real WindowHost runs on SDL's offscreen driver: tests write to the Pc's
 * text memory or pixels, or push SDL events, and read back screenshots or key bytes. Last, the
 * program itself is run where no display can open. SDL reads its drivers from environment
 * variables, which these tests set for the whole process, so each test that opens a window sets
 * its own first.
 */
#include "hosts/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "app/app.h"
#include "hosts/window_system.h"
#include "platform/cp857.h"
#include "platform/fonts.h"
#include "platform/platform.h"
#include "run_binary.h"

namespace {

// Formats a rectangle for failure messages as position, then size: {16,12 720x540}.
std::string show(const Rect& r) {
  return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height) + "}";
}

// --- The window's size ---

struct ScaleCase {
  // The usable area is in pixels; asked is the --scale value, which may be larger than the area
  // allows.
  int asked, usableWidth, usableHeight;
  int scale;
};

// The window (752×564 at scale 1) opens at the scale asked where it fits the usable area, else
// at the largest that fits, and never below 1; 0 asks for the largest.
TEST(FittingScale, TheScaleAskedOrTheLargestThatFits) {
  // The rows 1504×1128, 1504×1127 and 1503×1128 sit on the edge: scale 2 needs exactly 2×752 by
  // 2×564, and one pixel less either way drops it to 1. On 3840×2160 the width would allow 5 but
  // the height only 3 (2160 / 564 = 3.8), so the smaller wins. An area of 0×0 still gives 1.
  const ScaleCase cases[] = {
      {16, 1280, 1024, 1}, {1, 1280, 1024, 1}, {3, 1600, 1200, 2},    {2, 1600, 1200, 2},
      {2, 1504, 1128, 2},  {2, 1504, 1127, 1}, {2, 1503, 1128, 1},    {16, 3840, 2160, 3},
      {0, 3840, 2160, 3},  {0, 1600, 1200, 2}, {0, 1280, 1024, 1},    {4, 640, 480, 1},
      {0, 640, 480, 1},    {1, 0, 0, 1},       {16, 12032, 9024, 16},
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(fittingScale(c.asked, c.usableWidth, c.usableHeight), c.scale)
        << "--scale " << c.asked << " on " << c.usableWidth << "x" << c.usableHeight;
  }
}

// --- Where the picture goes ---

struct ScreenCase {
  int windowWidth, windowHeight;
  Rect screen;
};

TEST(ScreenRect, LargestCentredFourByThree) {
  // The tighter side decides and the spare is halved. 1920×1080 is limited by its height: 1080 × 4
  // / 3 = 1440 wide, and (1920 − 1440) / 2 = 240 on the left. 800×1000 is limited by its width:
  // 600 high, 200 above. At 1001 wide the odd column stays on the right, since 1 / 2 rounds to 0.
  // A window with no width gives an empty rectangle at the origin.
  const ScreenCase cases[] = {
      {752, 564, {0, 0, 752, 564}},    {1920, 1080, {240, 0, 1440, 1080}},
      {800, 1000, {0, 200, 800, 600}}, {1000, 750, {0, 0, 1000, 750}},
      {1001, 750, {0, 0, 1000, 750}},  {0, 600, {0, 0, 0, 0}},
  };
  for (const ScreenCase& c : cases) {
    EXPECT_EQ(screenRect(c.windowWidth, c.windowHeight), c.screen)
        << c.windowWidth << "x" << c.windowHeight << " gave "
        << show(screenRect(c.windowWidth, c.windowHeight));
  }
}

struct PictureCase {
  Rect screen;
  int pictureWidth, pictureHeight;
  Rect picture;
};

TEST(PictureRect, WholeScaleWhereItFillsTheScreen) {
  // Margins are half of what the picture leaves of the screen, plus the screen's own offset. Text
  // in the base window: (752 − 720) / 2 = 16 and (564 − 540) / 2 = 12. The full-screen row: 240 +
  // (1440 − 1280) / 2 = 320 across and (1080 − 960) / 2 = 60 down.
  const PictureCase cases[] = {
      // The base window: text at 1 across (1.35 down), graphics at 1 with square pixels.
      {{0, 0, 752, 564}, 720, 400, {16, 12, 720, 540}},
      {{0, 0, 752, 564}, 640, 480, {56, 42, 640, 480}},
      // --scale 2.
      {{0, 0, 1504, 1128}, 720, 400, {32, 24, 1440, 1080}},
      {{0, 0, 1504, 1128}, 640, 480, {112, 84, 1280, 960}},
      // Full screen on 1920×1080: graphics at 2, offset by the pillarbox.
      {{240, 0, 1440, 1080}, 640, 480, {320, 60, 1280, 960}},
  };
  for (const PictureCase& c : cases) {
    const Rect got = pictureRect(c.screen, c.pictureWidth, c.pictureHeight);
    EXPECT_EQ(got, c.picture) << c.pictureWidth << "x" << c.pictureHeight << " on "
                              << show(c.screen) << " gave " << show(got);
  }
}

// Any window: the picture is 4:3, centred on the screen, with at least one character of
// border left and right and eight picture lines above and below.
TEST(PictureRect, FourByThreeWithRoomForTheBorderInAnyWindow) {
  // The steps are primes, so successive sizes leave different remainders by 3 and 4 and the
  // roundings of the 4:3 sums are exercised, not just sizes that divide evenly.
  for (int width = 200; width <= 3840; width += 97) {
    for (int height = 150; height <= 2160; height += 89) {
      const Rect screen = screenRect(width, height);
      // Whole pixels cannot always hold 4:3 exactly. One pixel of height is worth 4 in this
      // difference and one of width 3, so the limit allows a single pixel of rounding.
      EXPECT_LE(std::abs(screen.width * 3 - screen.height * 4), 4) << width << "x" << height;
      EXPECT_LE(screen.x + screen.width, width);
      EXPECT_LE(screen.y + screen.height, height);
      for (const auto& [w, h] : {std::pair{720, 400}, std::pair{640, 480}}) {
        const Rect p = pictureRect(screen, w, h);
        const std::string where = std::to_string(w) + " picture in " + std::to_string(width) + "x" +
                                  std::to_string(height) + ": " + show(p);
        EXPECT_LE(std::abs(p.width * 3 - p.height * 4), 3) << where;
        // A text line is 80 characters, so p.width / 80 is one character at the picture's own
        // scale: 9 pixels for a picture 720 wide.
        EXPECT_GE(p.x - screen.x, p.width / 80) << where;
        // Eight picture lines, scaled to window pixels and rounded down: with 400 lines shown on
        // 540 rows, 8 × 540 / 400 gives 10.
        EXPECT_GE(p.y - screen.y, 8 * p.height / h) << where;
        // The left and right margins may differ by one, because an odd number of spare pixels
        // cannot be halved. The next check is the same for top and bottom.
        EXPECT_LE(std::abs((p.x - screen.x) - (screen.x + screen.width - p.x - p.width)), 1)
            << where;
        EXPECT_LE(std::abs((p.y - screen.y) - (screen.y + screen.height - p.y - p.height)), 1)
            << where;
      }
    }
  }
}

// --- The composed frame ---

RgbaImage patternPicture(int width, int height) {
  // Each pixel carries its own coordinates, so that a composed frame can be asked where any of its
  // pixels came from. This holds for coordinates below 4096, twelve bits each.
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      // Green holds the high bits of both coordinates, x in the low four bits and y in the high
      // four. Pixel (639, 479), in hex (27F, 1DF), becomes red 7F, green 12, blue DF.
      p[1] = static_cast<std::uint8_t>(x >> 8 | (y >> 8) << 4);
      p[2] = static_cast<std::uint8_t>(y);
      p[3] = 0xFF;
    }
  }
  return image;
}

// Which picture pixel a frame pixel shows, or −1 for none (the pattern encodes x and y).
std::pair<int, int> patternAt(const RgbaImage& frame, int x, int y) {
  // Undoes the packing of patternPicture from a 0xRRGGBB value: 0x7F12DF gives x = 7F + 200h = 639
  // and y = DF + 100h = 479. The two functions must be changed together.
  const std::uint32_t rgb = frame.rgbAt(x, y);
  const int px = static_cast<int>((rgb >> 16) | ((rgb >> 8) & 0x0F) << 8);
  const int py = static_cast<int>((rgb & 0xFF) | ((rgb >> 12) & 0x0F) << 8);
  return {px, py};
}

TEST(ComposeFrame, BlackOutsideTheScreenBorderAroundThePicture) {
  const RgbaImage picture = patternPicture(640, 480);
  RgbaImage frame;
  frame.width = 1000;  // wider than 4:3: black bars left and right
  frame.height = 600;
  // Only the frame's size is set beforehand; composeFrame supplies the pixels. The second argument
  // is the border's colour number, and colour 1 is the 0x0000AA expected below. The 4:3 screen
  // here is 800×600 with its left edge at x = 100.
  composeFrame(picture, 1, frame);
  const Rect screen = screenRect(1000, 600), p = pictureRect(screen, 640, 480);
  EXPECT_EQ(frame.rgbAt(0, 300), 0x000000u);
  EXPECT_EQ(frame.rgbAt(999, 0), 0x000000u);
  EXPECT_EQ(frame.rgbAt(screen.x, 0), 0x0000AAu);
  // The pixels checked here touch the picture from outside, left, right and below, so a picture
  // one pixel too wide or too high would cover one of them.
  EXPECT_EQ(frame.rgbAt(p.x - 1, p.y), 0x0000AAu);
  EXPECT_EQ(frame.rgbAt(p.x + p.width, p.y + p.height - 1), 0x0000AAu);
  EXPECT_EQ(frame.rgbAt(p.x, p.y + p.height), 0x0000AAu);
  // The opposite corners must be the first and last picture pixels: nothing is cut off at either
  // end of either axis.
  EXPECT_EQ(patternAt(frame, p.x, p.y), std::make_pair(0, 0));
  EXPECT_EQ(patternAt(frame, p.x + p.width - 1, p.y + p.height - 1), std::make_pair(639, 479));
}

// Nearest-neighbour sampling: every picture pixel shows, in order, each on the same number of
// window pixels give or take one; at a whole scale each is an exact block.
TEST(ComposeFrame, EveryPicturePixelShowsInEvenBlocks) {
  struct Case {
    int pictureWidth, pictureHeight, windowWidth, windowHeight;
  };
  // The sizes mix whole scales with uneven ones. Text in the base window has 400 lines on 540
  // rows, so 140 lines take two rows and 260 take one.
  const Case cases[] = {{720, 400, 752, 564},   {640, 480, 752, 564},   {720, 400, 1504, 1128},
                        {640, 480, 1504, 1128}, {720, 400, 1920, 1080}, {720, 400, 2000, 1600}};
  for (const Case& c : cases) {
    const RgbaImage picture = patternPicture(c.pictureWidth, c.pictureHeight);
    RgbaImage frame;
    frame.width = c.windowWidth;
    frame.height = c.windowHeight;
    composeFrame(picture, 0, frame);
    const Rect p =
        pictureRect(screenRect(c.windowWidth, c.windowHeight), c.pictureWidth, c.pictureHeight);
    const std::string where = std::to_string(c.pictureWidth) + " picture in " +
                              std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight);
    // How many window pixels show each picture column and each picture row, counted along one line
    // through the middle of the picture in each direction.
    std::vector<int> columns(c.pictureWidth), rows(c.pictureHeight);
    int last = -1;
    for (int x = p.x; x < p.x + p.width; ++x) {
      const int px = patternAt(frame, x, p.y + p.height / 2).first;
      // Going right, the picture column may stay or grow but not fall back. Starting last at −1
      // lets column 0 pass, and the assertion ends the test at the first step out of order.
      ASSERT_GE(px, last) << where << " column " << x;
      ++columns[px];
      last = px;
    }
    last = -1;
    for (int y = p.y; y < p.y + p.height; ++y) {
      const int py = patternAt(frame, p.x + p.width / 2, y).second;
      ASSERT_GE(py, last) << where << " row " << y;
      ++rows[py];
      last = py;
    }
    for (const auto* counts : {&columns, &rows}) {
      const auto [least, most] = std::minmax_element(counts->begin(), counts->end());
      // A least count of 0 would mean a picture column or row that is dropped; a spread over 1
      // would show as uneven stroke widths.
      EXPECT_GE(*least, 1) << where;
      EXPECT_LE(*most - *least, 1) << where;
    }
    // The graphics cases here run at scales 1 and 2, so their blocks must be exact squares and the
    // spread of one allowed above is not enough for them.
    if (c.pictureWidth == 640) {
      EXPECT_EQ(columns[0], rows[0]) << where << ": graphics pixels are square";
      EXPECT_EQ(*std::min_element(rows.begin(), rows.end()),
                *std::max_element(rows.begin(), rows.end()))
          << where;
    }
  }
}

// --- Blink phases ---

TEST(BlinkPhaseAt, CursorEveryEightRefreshesTextEverySixteen) {
  struct Case {
    std::uint64_t refreshes;
    bool cursorOn, textOn;
  };
  // The cursor is on in even groups of 8 refreshes and text in even groups of 16. Refresh 24 is in
  // cursor group 3 and text group 1, so both are off; refresh 40 is in groups 5 and 2, so only
  // text is on. The whole pattern repeats after 32.
  const Case cases[] = {{0, true, true},    {7, true, true},   {8, false, true},
                        {15, false, true},  {16, true, false}, {24, false, false},
                        {31, false, false}, {32, true, true},  {40, false, true}};
  for (const Case& c : cases) {
    // Half a refresh is added so that the time lies well inside the refresh meant, and rounding at
    // its boundary cannot move it into the one before.
    const BlinkPhase phase = blinkPhaseAt(c.refreshes * kRefreshMicros + kRefreshMicros / 2);
    EXPECT_EQ(phase.cursorOn, c.cursorOn) << "refresh " << c.refreshes;
    EXPECT_EQ(phase.textOn, c.textOn) << "refresh " << c.refreshes;
  }
}

// --- Keys ---

SDL_Keysym keysym(SDL_Scancode code, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE) {
  // The structure is zeroed first, so the fields a test does not name have a known value.
  SDL_Keysym k{};
  k.scancode = code;
  k.sym = sym;
  k.mod = mod;
  return k;
}

// The result expected for a key that gives a character or extended code. consumesText marks keys
// whose press SDL also reports as text, which must not then be read as a second key.
KeyAction keyAction(std::optional<Key> key, bool consumesText = false) {
  KeyAction a;
  a.key = key;
  a.consumesText = consumesText;
  return a;
}

// A lock key yields no key to read, only the flag bit to flip.
KeyAction lockAction(std::uint8_t flag) {
  KeyAction a;
  a.toggledFlags = flag;
  return a;
}

TEST(MapKeyDown, PcKeysAndLockChanges) {
  struct Case {
    const char* name;
    SDL_Keysym key;
    // The keyboard flags in force before the press; the keypad cases depend on the Num Lock bit
    // here, not on SDL's modifiers.
    std::uint8_t flags;
    KeyAction expected;
  };
  // A Key is a character and a second code; extended keys have character 0. Ctrl and a letter give
  // its place in the alphabet (Z is 26). Alt goes by the key's position: the AZERTY row has the
  // symbol a on the Q key and still gives 16, Q's code. Right Alt, or Ctrl with Alt, composes
  // characters, so those wait for the text event. Shift reverses Num Lock on the keypad. Num
  // Lock's row starts with its bit set and still returns the bit: the action is a flip, not a new
  // state.
  const Case cases[] = {
      {"F1", keysym(SDL_SCANCODE_F1), 0, keyAction(Key{0, 59})},
      {"F10", keysym(SDL_SCANCODE_F10), 0, keyAction(Key{0, 68})},
      {"F11", keysym(SDL_SCANCODE_F11), 0, keyAction(Key{0, 133})},
      {"F12", keysym(SDL_SCANCODE_F12), 0, keyAction(Key{0, 134})},
      {"Up", keysym(SDL_SCANCODE_UP), 0, keyAction(Key{0, 72})},
      {"Down", keysym(SDL_SCANCODE_DOWN), 0, keyAction(Key{0, 80})},
      {"Left", keysym(SDL_SCANCODE_LEFT), 0, keyAction(Key{0, 75})},
      {"Right", keysym(SDL_SCANCODE_RIGHT), 0, keyAction(Key{0, 77})},
      {"Home", keysym(SDL_SCANCODE_HOME), 0, keyAction(Key{0, 71})},
      {"End", keysym(SDL_SCANCODE_END), 0, keyAction(Key{0, 79})},
      {"PgUp", keysym(SDL_SCANCODE_PAGEUP), 0, keyAction(Key{0, 73})},
      {"PgDn", keysym(SDL_SCANCODE_PAGEDOWN), 0, keyAction(Key{0, 81})},
      {"Ins", keysym(SDL_SCANCODE_INSERT), 0, keyAction(Key{0, 82})},
      {"Del", keysym(SDL_SCANCODE_DELETE), 0, keyAction(Key{0, 83})},
      {"Enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN), 0, keyAction(Key{13, 28})},
      {"keypad Enter", keysym(SDL_SCANCODE_KP_ENTER), 0, keyAction(Key{13, 28})},
      {"Alt+Enter (full screen)", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), 0, {}},
      {"Esc", keysym(SDL_SCANCODE_ESCAPE), 0, keyAction(Key{27, 1})},
      {"Backspace", keysym(SDL_SCANCODE_BACKSPACE), 0, keyAction(Key{8, 14})},
      {"Tab", keysym(SDL_SCANCODE_TAB), 0, keyAction(Key{9, 15})},
      {"Shift+Tab", keysym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), 0, keyAction(Key{0, 15})},
      {"Ctrl+A", keysym(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), 0, keyAction(Key{1, 0})},
      {"Ctrl+Z", keysym(SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL), 0, keyAction(Key{26, 0})},
      {"Ctrl+Alt+A (AltGr)", keysym(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL | KMOD_LALT), 0, {}},
      {"plain letter: comes as text", keysym(SDL_SCANCODE_A, SDLK_a), 0, {}},
      // Alt and a letter or digit: the extended key of the key's place.
      {"Alt+A", keysym(SDL_SCANCODE_A, SDLK_a, KMOD_LALT), 0, keyAction(Key{0, 30})},
      {"Alt+Q on AZERTY", keysym(SDL_SCANCODE_Q, SDLK_a, KMOD_LALT), 0, keyAction(Key{0, 16})},
      {"Alt+M", keysym(SDL_SCANCODE_M, SDLK_m, KMOD_LALT | KMOD_LSHIFT), 0, keyAction(Key{0, 50})},
      {"Alt+1", keysym(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), 0, keyAction(Key{0, 120})},
      {"Alt+0", keysym(SDL_SCANCODE_0, SDLK_0, KMOD_LALT), 0, keyAction(Key{0, 129})},
      {"AltGr+Q: comes as text", keysym(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), 0, {}},
      {"Alt+/: no key", keysym(SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LALT), 0, {}},
      {"Alt+Up", keysym(SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT), 0, keyAction(Key{0, 72})},
      {"Caps Lock", keysym(SDL_SCANCODE_CAPSLOCK), 0, lockAction(kCapsLock)},
      {"Num Lock", keysym(SDL_SCANCODE_NUMLOCKCLEAR), kNumLock, lockAction(kNumLock)},
      {"Scroll Lock", keysym(SDL_SCANCODE_SCROLLLOCK), 0, lockAction(kScrollLock)},
      {"keypad 8, Num Lock", keysym(SDL_SCANCODE_KP_8), kNumLock, keyAction(Key{'8', 0}, true)},
      {"keypad 8", keysym(SDL_SCANCODE_KP_8), 0, keyAction(Key{0, 72}, true)},
      {"Shift keypad 8, Num Lock", keysym(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_LSHIFT), kNumLock,
       keyAction(Key{0, 72}, true)},
      {"Shift keypad 3", keysym(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_RSHIFT), 0,
       keyAction(Key{'3', 0}, true)},
      {"keypad 0", keysym(SDL_SCANCODE_KP_0), 0, keyAction(Key{0, 82}, true)},
      {"keypad .", keysym(SDL_SCANCODE_KP_PERIOD), 0, keyAction(Key{0, 83}, true)},
      {"keypad 5", keysym(SDL_SCANCODE_KP_5), 0, keyAction(std::nullopt, true)},
      {"keypad /", keysym(SDL_SCANCODE_KP_DIVIDE), 0, keyAction(Key{'/', 0}, true)},
      {"keypad *", keysym(SDL_SCANCODE_KP_MULTIPLY), 0, keyAction(Key{'*', 0}, true)},
      {"keypad -", keysym(SDL_SCANCODE_KP_MINUS), 0, keyAction(Key{'-', 0}, true)},
      {"keypad +", keysym(SDL_SCANCODE_KP_PLUS), 0, keyAction(Key{'+', 0}, true)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapKeyDown(c.key, c.flags), c.expected) << c.name;
  }
}

TEST(MapKeyDown, AltEnterTogglesFullScreen) {
  // Either Alt key and either Enter will do, although right Alt with a letter counts as typing in
  // mapKeyDown. There Alt+Enter gives an empty action, so the program does not also read an Enter.
  const struct {
    const char* name;
    SDL_Keysym key;
    bool toggles;
  } cases[] = {
      {"Alt+Enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), true},
      {"AltGr+keypad Enter", keysym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT), true},
      {"Enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN), false},
      {"Ctrl+Enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL), false},
      {"Alt+Tab", keysym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LALT), false},
  };
  for (const auto& c : cases) EXPECT_EQ(togglesFullscreen(c.key), c.toggles) << c.name;
}

TEST(MapTextInput, TurkishLettersAsCodePage857) {
  struct Case {
    const char* utf8;
    std::vector<std::uint8_t> codes;
  };
  // A character without a place in the code page, such as €, gives no key, and neither do control
  // characters or DEL. Bad bytes are skipped without losing their neighbours: C0 AF is an overlong
  // slash and ED A0 80 a surrogate, yet a and b on either side survive. That literal is split in
  // two because a hex escape takes every hex digit that follows, and the b would have joined \xaf.
  const Case cases[] = {
      {"ç", {0x87}},
      {"ğ", {0xA7}},
      {"ı", {0x8D}},
      {"ö", {0x94}},
      {"ş", {0x9F}},
      {"ü", {0x81}},
      {"Ç", {0x80}},
      {"Ğ", {0xA6}},
      {"İ", {0x98}},
      {"Ö", {0x99}},
      {"Ş", {0x9E}},
      {"Ü", {0x9A}},
      {"1/?", {'1', '/', '?'}},
      {"€", {}},
      {"\x01", {}},
      {"a\x7F", {'a'}},
      // C1 controls and malformed UTF-8 are no keys.
      {"\xc2\x8e\xc2\x9b", {}},
      {"\x8e\x9b", {}},
      {"a\xc0\xaf"
       "b\xed\xa0\x80",
       {'a', 'b'}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> got;
    for (const Key& k : mapTextInput(c.utf8)) {
      // Typed text must give plain characters; an extended key among them would be read by the
      // program as a 0 and a code.
      EXPECT_FALSE(k.extended()) << c.utf8;
      got.push_back(k.character);
    }
    EXPECT_EQ(got, c.codes) << c.utf8;
  }
}

TEST(WindowTitle, NamesTheLocksThatAreOn) {
  // The names come in a fixed order, NUM, CAPS, SCROLL, INS, whatever the order of the bits, and
  // the dash appears only if at least one is on.
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "ZAMANÇARK"},
      {kNumLock, "ZAMANÇARK — NUM"},
      {kNumLock | kCapsLock | kScrollLock, "ZAMANÇARK — NUM CAPS SCROLL"},
      {kInsertState | kScrollLock, "ZAMANÇARK — SCROLL INS"},
  };
  // The flags are cast to int for the message, since a stream prints an 8-bit value as a
  // character.
  for (const auto& [flags, title] : cases) EXPECT_EQ(windowTitle(flags), title) << int(flags);
}

// --- The speaker ---

struct ToneCase {
  int hz;
  std::uint64_t micros;
};

// Zero crossings from the first to the last give the frequency of the whole tone.
double measuredHz(const std::vector<float>& samples) {
  std::vector<double> crossings;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) {
      // A crossing rarely falls on a sample, so its place is found on the straight line between
      // the two. From −0.1 to 0.3 it is 0.25 of the way. The divisor cannot be 0, because the two
      // samples lie on different sides of the sign test.
      const double f = samples[i - 1] / (samples[i - 1] - samples[i]);
      crossings.push_back((static_cast<double>(i) - 1 + f) / kAudioSampleRate);
    }
  }
  // Three crossings span one full cycle; with fewer there is nothing to measure, and 0 fails the
  // comparison with any real frequency.
  if (crossings.size() < 3) return 0;
  // Neighbouring crossings are half a cycle apart, so 11 crossings over 0.1 s are 10 halves, 5
  // cycles, hence 50 Hz.
  return (crossings.size() - 1) / 2.0 / (crossings.back() - crossings.front());
}

TEST(SynthesiseTone, SquareWaveOfItsFrequencyAndLengthWithoutClicks) {
  // The last case is the short one: a single tick is about 55 ms, which at 50 Hz is under three
  // cycles and ends partway through one.
  const ToneCase cases[] = {{50, ticksToMicros(5)},
                            {kBellHz, kBellMicros},
                            {440, 100000},
                            {1000, 200000},
                            {50, ticksToMicros(1)}};
  for (const ToneCase& c : cases) {
    const std::string name = std::to_string(c.hz) + " Hz for " + std::to_string(c.micros) + " µs";
    const std::vector<float> s = synthesiseTone(c.hz, c.micros);
    EXPECT_NEAR(static_cast<double>(s.size()), c.micros * 1e-6 * kAudioSampleRate, 1.0) << name;
    EXPECT_NEAR(measuredHz(s), c.hz, 1.0) << name;
    float peak = 0, jump = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      peak = std::max(peak, std::abs(s[i]));
      if (i > 0) jump = std::max(jump, std::abs(s[i] - s[i - 1]));
    }
    // No offset: the whole cycles average to zero (a cut-off last cycle need not).
    const std::size_t period = kAudioSampleRate / c.hz;
    // Cuts the length down to complete cycles. One tick at 50 Hz holds about 2.7 cycles, so only
    // the first two are summed; the partial one would pull the mean off zero.
    const std::size_t whole = s.size() / period * period;
    const double sum = std::accumulate(s.begin(), s.begin() + whole, 0.0);
    EXPECT_GT(peak, 0.1f) << name;
    EXPECT_LE(peak, 1.0f) << name;
    // The wave has to be sloped at its edges: a swing of twice the peak in steps under 0.35 of it
    // takes at least six samples.
    EXPECT_LT(jump, 0.35f * peak) << name << ": a square edge would jump " << 2 * peak;
    EXPECT_LT(std::abs(sum / whole), 0.03 * peak) << name;  // the fade-in takes a little
    // The speaker rests at zero, so a tone that began or ended away from it would be heard as a
    // click.
    EXPECT_LT(std::abs(s.front()), 0.01f) << name;
    EXPECT_LT(std::abs(s.back()), 0.02f * peak) << name;
    const auto flat =
        std::count_if(s.begin(), s.end(), [&](float v) { return std::abs(v) > 0.95f * peak; });
    // This tells a rounded square wave from a sine, which spends only about a fifth of its time
    // above 95% of its peak.
    EXPECT_GT(flat, static_cast<long>(s.size() / 2)) << name << ": mostly at full level";
  }
}

// Zero or negative frequency and zero length give an empty buffer, not a buffer of silence.
TEST(SynthesiseTone, NothingForNoFrequencyOrNoTime) {
  EXPECT_TRUE(synthesiseTone(0, 100000).empty());
  EXPECT_TRUE(synthesiseTone(-5, 100000).empty());
  EXPECT_TRUE(synthesiseTone(50, 0).empty());
  EXPECT_EQ(ticksToMicros(0), 0u);
  EXPECT_NEAR(static_cast<double>(ticksToMicros(5)), 274650, 100);  // 5 × 65,536 / 1,193,182 s
}

// Where the runtime folder cannot be used, the sound servers (whose clients say so on stderr) are
// left out of the drivers SDL may try, and so are the drivers that play nothing; elsewhere SDL
// chooses as it always does.
TEST(QuietAudioDrivers, SoundServersOnlyWhereTheRuntimeFolderServes) {
  namespace fs = std::filesystem;
  // The process number in the name keeps test runs going on at the same time out of each other's
  // folder.
  const fs::path own =
      fs::temp_directory_path() / ("zamancark-runtime-" + std::to_string(getpid()));
  fs::create_directories(own);
  const fs::path file = own / "file";
  std::ofstream(file) << "x";
  struct Case {
    const char* what;
    // No value stands for an unset variable and is passed on as a null pointer. That differs from
    // an empty string, which is a set but unusable folder.
    std::optional<std::string> folder;
    // A server named outright is reached without the runtime folder, so in the last row the
    // missing folder no longer matters.
    const char* pulseServer;
    bool sdlChooses;
  } cases[] = {
      {"no variable", std::nullopt, nullptr, true},
      {"a folder of ours", own.string(), nullptr, true},
      {"a missing folder", (own / "missing").string(), nullptr, false},
      {"a file", file.string(), nullptr, false},
      {"a relative path", "run/user", nullptr, false},
      {"empty", "", nullptr, false},
      {"a missing folder, a server named", (own / "missing").string(), "unix:/x/native", true},
  };
  for (const Case& c : cases) {
    // An empty result means that SDL is left to choose; otherwise the string is the list of
    // drivers it may try.
    const auto drivers = quietAudioDrivers(c.folder ? c.folder->c_str() : nullptr, c.pulseServer);
    EXPECT_EQ(!drivers.has_value(), c.sdlChooses) << c.what;
    if (!drivers) continue;
    // Every driver SDL offers but those, in a list SDL reads (comma-separated).
    std::set<std::string> expected, kept;
    // The expected names are taken from the SDL in use, since the drivers built into it differ
    // between systems.
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
      const std::string driver = SDL_GetAudioDriver(i);
      if (driver != "pulseaudio" && driver != "pipewire" && driver != "dummy" && driver != "disk") {
        expected.insert(driver);
      }
    }
    std::stringstream list(*drivers);
    for (std::string driver; std::getline(list, driver, ',');) kept.insert(driver);
    // Comparing sets leaves the order of the list open; only which drivers it names is checked.
    EXPECT_EQ(kept, expected) << c.what << ": " << *drivers;
  }
  EXPECT_TRUE(usableRuntimeFolder(own.c_str()));
  // A folder someone else owns: the root folder, unless this runs as root.
  if (geteuid() != 0) {
    EXPECT_FALSE(usableRuntimeFolder("/"));
  }
  fs::remove_all(own);
}

// Without a runtime folder the Wayland client has no way to its server but a socket it was given
// or an absolute path, and says so on stderr: SDL is offered the other video drivers then.
TEST(QuietVideoDrivers, WaylandOnlyWhereItCanFindItsServer) {
  const std::string own = std::filesystem::temp_directory_path();  // ours when this runs as root
  struct Case {
    const char* what;
    // Null means that the variable is unset. Unlike the sound case, an unset runtime folder alone
    // is enough here to rule a driver out, unless an absolute display path or an inherited socket
    // makes it unnecessary.
    const char *runtimeFolder, *waylandDisplay, *waylandSocket;
    bool sdlChooses;
  } cases[] = {
      {"no runtime folder", nullptr, "wayland-0", nullptr, false},
      {"no runtime folder, no Wayland", nullptr, nullptr, nullptr, false},
      {"a missing runtime folder", "/nonexistent/run", "wayland-0", nullptr, false},
      {"an absolute Wayland path", nullptr, "/run/wayland-0", nullptr, true},
      {"a socket given", nullptr, nullptr, "3", true},
  };
  // Only wayland is taken out, whichever case applies, so one expected set serves them all.
  std::set<std::string> expected;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    if (std::string(SDL_GetVideoDriver(i)) != "wayland") expected.insert(SDL_GetVideoDriver(i));
  }
  for (const Case& c : cases) {
    const auto drivers = quietVideoDrivers(c.runtimeFolder, c.waylandDisplay, c.waylandSocket);
    EXPECT_EQ(!drivers.has_value(), c.sdlChooses) << c.what;
    if (!drivers) continue;
    std::set<std::string> kept;
    std::stringstream list(*drivers);
    for (std::string driver; std::getline(list, driver, ',');) kept.insert(driver);
    EXPECT_EQ(kept, expected) << c.what << ": " << *drivers;
  }
  // Checked only where the temporary folder counts as usable for this user; with such a folder a
  // plain display name can be found and SDL chooses freely.
  if (usableRuntimeFolder(own.c_str())) {
    EXPECT_FALSE(quietVideoDrivers(own.c_str(), "wayland-0", nullptr)) << own;
  }
}

// --- Through the window itself, on SDL's offscreen display ---

class OffscreenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variables must be set before the host is built, because SDL picks its drivers as it
    // starts. The final 1 replaces any value left by the shell or an earlier test.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host = std::make_unique<WindowHost>(1, false);
    ownPc = std::make_unique<Pc>(PcConfig{}, *host);
  }
  void TearDown() override {
    // The Pc was built on the host by reference, so it goes first. A test may have reset both
    // already; resetting an empty pointer does nothing.
    ownPc.reset();
    host.reset();
  }
  Pc& pc() { return *ownPc; }

  // Presents until the frame shows the wanted phase (the clock is real), then reads it back.
  RgbaImage shotInPhase(bool cursorOn, bool textOn) {
    // Each combination of the two phases lasts 8 refreshes of a 32-refresh cycle. Steps of about 4
    // therefore do not jump over one, and 200 attempts cover some 25 cycles, which leaves room for
    // a slow machine.
    for (int attempt = 0; attempt < 200; ++attempt) {
      host->present(pc());
      const BlinkPhase phase = host->shownPhase();
      // The phase compared is the one the host reports for the frame it has shown, not one worked
      // out again from a clock that has moved on since.
      if (phase.cursorOn == cursorOn && phase.textOn == textOn) return host->screenshot();
      host->waitUntil(host->nowMicros() + 4 * kRefreshMicros);
    }
    // The fatal gtest assertions need a void function, so this records the failure and hands back
    // an empty image.
    ADD_FAILURE() << "the phase never came";
    return {};
  }

  // The colour of picture pixel (x, y): the first window pixel that shows it.
  std::uint32_t pictureAt(const RgbaImage& shot, int x, int y) {
    const bool text = isTextMode(pc());
    const int w = text ? kTextPixelWidth : kScreenWidth,
              h = text ? kTextPixelHeight : kScreenHeight;
    const Rect p = pictureRect(screenRect(shot.width, shot.height), w, h);
    return shot.rgbAt(p.x + (x * p.width + w - 1) / w, p.y + (y * p.height + h - 1) / h);
  }

  void putCell(int row, int col, std::uint8_t character, std::uint8_t attribute) {
    // Each cell is two bytes, character then attribute. With 80 columns, row 11 column 19 starts
    // at (11 × 80 + 19) × 2 = 1798.
    pc().textMemory[(row * kTextCols + col) * 2] = character;
    pc().textMemory[(row * kTextCols + col) * 2 + 1] = attribute;
  }

  // Declared before the Pc so that, even without TearDown, members are destroyed in reverse and
  // the host outlives it.
  std::unique_ptr<WindowHost> host;
  std::unique_ptr<Pc> ownPc;  // the test's own PC, on the window
};

// The colours expected for attribute values 0 to 15, written out here so that the tests do not
// take them from the code they check. Colour 6 is brown, with its green halved.
const std::uint32_t kStandardVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// SDL's own log (stderr by default) says nothing while the window host runs, and is given back
// after it.
TEST_F(OffscreenWindow, SdlLogSilentWhileTheWindowIsOpen) {
  testing::internal::CaptureStderr();
  SDL_Log("probe while open");
  SDL_LogCritical(SDL_LOG_CATEGORY_VIDEO, "probe while open");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Closing the host is what gives the log back, so it has to happen before the second capture
  // starts.
  ownPc.reset();
  host.reset();
  testing::internal::CaptureStderr();
  SDL_Log("probe after");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("probe after"), std::string::npos);
}

TEST_F(OffscreenWindow, TextPaletteAndBorder) {
  biosSetBorder(pc(), 1);
  // Bit 5 of the start line switches the cursor off, so it cannot cover a cell under test.
  biosSetCursorShape(pc(), 0x20, 0);
  for (int colour = 0; colour < 16; ++colour) {
    putCell(0, colour, 0xDB, static_cast<std::uint8_t>(colour));            // full block
    // The background has only three bits; the top bit of the attribute means blinking. Colours 8
    // to 15 thus repeat 0 to 7 in this row, as the second check below expects.
    putCell(1, colour, ' ', static_cast<std::uint8_t>((colour & 7) << 4));  // background
  }
  const RgbaImage shot = shotInPhase(false, true);
  // The fixture asks for scale 1, so the shot has the base width. Stopping here also keeps the
  // pixel reads below off an empty image.
  ASSERT_EQ(shot.width, kBaseWindowWidth);
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(pictureAt(shot, colour * 9 + 4, 8), kStandardVga[colour]) << "foreground " << colour;
    EXPECT_EQ(pictureAt(shot, colour * 9 + 4, 24), kStandardVga[colour & 7])
        << "background " << colour;
  }
  const Rect p = pictureRect(screenRect(shot.width, shot.height), 720, 400);
  // The base window is itself 4:3, so there are no black bars and the border colour must reach the
  // window's corners as well as the picture's edges.
  for (const auto& [x, y] : {std::pair{0, 0},
                             {p.x - 1, p.y},
                             {p.x + p.width, p.y + p.height - 1},
                             {p.x, p.y - 1},
                             {p.x + p.width - 1, p.y + p.height},
                             {shot.width - 1, shot.height - 1}}) {
    EXPECT_EQ(shot.rgbAt(x, y), kStandardVga[1]) << "border at " << x << "," << y;
  }
}

TEST_F(OffscreenWindow, NinthDotRepeatsTheEighthOnlyForLineDrawingCodes) {
  // A glyph with dots in its eighth column, in and out of C0h–DFh.
  auto dotRow = [](std::uint8_t c) {
    for (int line = 0; line < 16; ++line) {
      // A glyph is 16 bytes, one a line, with the rightmost of its eight dots in bit 0. The result
      // is the first line where that dot is set, or −1.
      if (kFontCp857_8x16[c * 16 + line] & 1) return line;
    }
    return -1;
  };
  // Looks just below the range for a glyph that does light its eighth dot. Without one the
  // negative half of the test would prove nothing, as there would be no dot to repeat.
  int outside = -1;
  for (int c = 0xB0; c < 0xC0 && outside < 0; ++c) {
    if (dotRow(static_cast<std::uint8_t>(c)) >= 0) outside = c;
  }
  ASSERT_GE(outside, 0);
  biosSetCursorShape(pc(), 0x20, 0);
  const std::uint8_t codes[] = {0xC4, 0xDB, 0xC0, static_cast<std::uint8_t>(outside)};
  // Every other column is used, so a lit ninth dot cannot be confused with the start of the next
  // glyph.
  for (int i = 0; i < 4; ++i) putCell(3, i * 2, codes[i], 0x1E);  // yellow on blue
  const RgbaImage shot = shotInPhase(false, true);
  for (int i = 0; i < 4; ++i) {
    const int line = dotRow(codes[i]);
    ASSERT_GE(line, 0) << int(codes[i]);
    const int x = i * 2 * 9, y = 3 * 16 + line;
    EXPECT_EQ(pictureAt(shot, x + 7, y), kStandardVga[14]) << int(codes[i]);
    // For codes in the range the ninth dot takes the foreground, yellow (14); for the others it
    // stays background, blue (1), though the dot beside it is lit.
    const bool repeats = codes[i] >= 0xC0 && codes[i] <= 0xDF;
    EXPECT_EQ(pictureAt(shot, x + 8, y), kStandardVga[repeats ? 14 : 1]) << int(codes[i]);
  }
}

TEST_F(OffscreenWindow, CursorOnTheScanLinesOfItsShapeAndBlinking) {
  struct Case {
    const char* name;
    std::uint8_t start, end;  // as the program asks with VGA cursor emulation
    int firstLine, lastLine;  // what a 16-line cell shows
  };
  const Case cases[] = {
      {"insert", 5, 7, 12, 14}, {"overwrite", 7, 7, 14, 14}, {"16-line shape", 13, 14, 13, 14}};
  for (const Case& c : cases) {
    // A space has no dots of its own, so any white in the cell comes from the cursor.
    putCell(11, 19, ' ', 0x4F);  // white on red
    biosSetCursorPosition(pc(), 11, 19);
    biosSetCursorShape(pc(), c.start, c.end);
    const RgbaImage on = shotInPhase(true, true);
    for (int line = 0; line < 16; ++line) {
      const bool lit = line >= c.firstLine && line <= c.lastLine;
      // The first, middle and ninth dots: the cursor must span the whole cell, including the
      // column that glyphs fill only in special cases.
      for (int dot : {0, 4, 8}) {
        EXPECT_EQ(pictureAt(on, 19 * 9 + dot, 11 * 16 + line), kStandardVga[lit ? 15 : 4])
            << c.name << " line " << line << " dot " << dot;
      }
    }
    const RgbaImage off = shotInPhase(false, true);
    for (int line = 0; line < 16; ++line) {
      EXPECT_EQ(pictureAt(off, 19 * 9 + 4, 11 * 16 + line), kStandardVga[4])
          << c.name << " off, line " << line;
    }
  }
}

TEST_F(OffscreenWindow, BlinkingTextShowsInHalfThePhases) {
  biosSetCursorShape(pc(), 0x20, 0);
  putCell(5, 5, 0xDB, 0x9E);  // blinking yellow on blue
  putCell(5, 6, 0xDB, 0x1E);  // the same, steady
  for (bool textOn : {true, false}) {
    // Cursor and text are asked for in the same state. Both combinations occur in each cycle, on
    // in refreshes 0 to 7 and off in 24 to 31.
    const RgbaImage shot = shotInPhase(textOn, textOn);
    // In the off phase the blinking block vanishes into its own background, blue, while its steady
    // neighbour keeps showing yellow.
    EXPECT_EQ(pictureAt(shot, 5 * 9 + 4, 5 * 16 + 8), kStandardVga[textOn ? 14 : 1]) << textOn;
    EXPECT_EQ(pictureAt(shot, 6 * 9 + 4, 5 * 16 + 8), kStandardVga[14]) << textOn;
  }
}

TEST_F(OffscreenWindow, GraphicsModeSquarePixelsInThePalette) {
  biosSetMode(pc(), 0x12);
  biosSetBorder(pc(), 4);
  // Colours step by 1 across and 3 down, so a picture shifted by a single pixel either way no
  // longer matches.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x)
      pc().frameBuffer.writablePixels()[y * kScreenWidth + x] =
          static_cast<std::uint8_t>((x + 3 * y) % 16);
  }
  const RgbaImage shot = shotInPhase(true, true);
  // Every seventh row keeps the test quick while still checking full rows; the assertion stops at
  // the first wrong pixel instead of reporting thousands.
  for (int y = 0; y < kScreenHeight; y += 7) {
    for (int x = 0; x < kScreenWidth; ++x) {
      ASSERT_EQ(pictureAt(shot, x, y), kStandardVga[(x + 3 * y) % 16]) << x << "," << y;
    }
  }
  const Rect p = pictureRect(screenRect(shot.width, shot.height), 640, 480);
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  EXPECT_EQ(shot.rgbAt(p.x - 1, p.y + 10), kStandardVga[4]);
  EXPECT_EQ(shot.rgbAt(p.x + 10, p.y - 1), kStandardVga[4]);
}

SDL_Event keyDown(SDL_Scancode code, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym = keysym(code, sym, mod);
  return e;
}

SDL_Event textInput(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event holds its text in a fixed array; snprintf cuts what does not fit and always ends it
  // with a zero.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
  return e;
}

TEST_F(OffscreenWindow, KeyEventsReachTheKeyboardAndItsFlags) {
  // One byte read by the program. An extended key takes two reads, first 0 and then its code, so
  // it has two entries.
  struct Read {
    std::uint8_t byte;
    std::uint8_t flags;  // the flag byte after the read
  };
  struct Step {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<Read> reads;
  };
  const std::uint8_t insCaps = kInsertState | kCapsLock;
  // The flags carry over from one step to the next. Ins sets the insert bit, which stays; the
  // later step adds Caps Lock and drops Num Lock, so its reads show insCaps. Keypad 1 is followed
  // there by an unrelated ğ, which must still arrive, whereas the "1" after keypad 1 with Num Lock
  // belongs to the same press and must not.
  const Step steps[] = {
      {"text and F1",
       {textInput("ş"), keyDown(SDL_SCANCODE_F1)},
       {{0x9F, kNumLock}, {0, kNumLock}, {scan::F1, kNumLock}}},
      {"keypad 1 with Num Lock, and its text",
       {keyDown(SDL_SCANCODE_KP_1), textInput("1")},
       {{'1', kNumLock}}},
      {"Ins",
       {keyDown(SDL_SCANCODE_INSERT)},
       {{0, kNumLock | kInsertState}, {scan::Ins, kNumLock | kInsertState}}},
      {"Caps Lock on, Num Lock off: keypad 1 is End",
       {keyDown(SDL_SCANCODE_CAPSLOCK), keyDown(SDL_SCANCODE_NUMLOCKCLEAR),
        keyDown(SDL_SCANCODE_KP_1), textInput("ğ")},
       {{0, insCaps}, {scan::End, insCaps}, {0xA7, insCaps}}},
      {"Enter", {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {{13, insCaps}}},
  };
  setKeyboardFlags(pc(), kNumLock);
  for (const Step& step : steps) {
    // The loop copies each event because SDL_PushEvent takes a pointer that is not const.
    for (SDL_Event e : step.events) ASSERT_EQ(SDL_PushEvent(&e), 1) << step.name;
    for (std::size_t i = 0; i < step.reads.size(); ++i) {
      EXPECT_EQ(keyReadBlocking(pc()), step.reads[i].byte) << step.name << ", read " << i;
      EXPECT_EQ(pc().bios.keyboardFlags, step.reads[i].flags) << step.name << ", read " << i;
    }
  }
  // Nothing may be left waiting after the last step, such as the text of a press already read.
  EXPECT_EQ(keyReadNonBlocking(pc()), "");
}

TEST_F(OffscreenWindow, WithAltHeldTextIsNoKey) {
  // A text event carries no modifiers of its own and pushing events does not change SDL's state,
  // so Alt has to be set there for the host to see it held.
  SDL_SetModState(KMOD_LALT);
  for (SDL_Event e : {keyDown(SDL_SCANCODE_A, SDLK_a, KMOD_LALT), textInput("a"),
                      keyDown(SDL_SCANCODE_E, SDLK_e, KMOD_LALT), textInput("ğ"), textInput("/")}) {
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // Only the two key presses come through, as 0 and 30 for A, then 0 and 18 for E; the three
  // pieces of text between and after them are dropped.
  EXPECT_EQ(keyReadBlocking(pc()), 0);
  EXPECT_EQ(keyReadBlocking(pc()), 30);
  EXPECT_EQ(keyReadBlocking(pc()), 0);
  EXPECT_EQ(keyReadBlocking(pc()), 18);
  // The modifier state belongs to SDL as a whole, so it is cleared here; the b then shows that
  // text is accepted again.
  SDL_SetModState(KMOD_NONE);
  SDL_Event typed = textInput("b");
  ASSERT_EQ(SDL_PushEvent(&typed), 1);
  EXPECT_EQ(keyReadBlocking(pc()), 'b');
  EXPECT_EQ(keyReadNonBlocking(pc()), "");
}

TEST_F(OffscreenWindow, ClosingTheWindowEndsTheRunWithZero) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  try {
    // Closing the window has no return value a waiting read could give, so it leaves by exception,
    // carrying exit code 0.
    keyReadBlocking(pc());
    FAIL() << "the read returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  // The end is lasting: a program that drew again instead of reading would be stopped too.
  EXPECT_THROW(host->present(pc()), ProgramEnd);
}

// The window host with a typist: each key read gets the next key of the script as the window's
// events, and a blocking one notes what the window shows while the program waits; each presented
// graphics frame is noted as it is shown.
class TypedWindow : public WindowHost {
 public:
  explicit TypedWindow(std::vector<SDL_Event> script) : WindowHost(1, false), script_(script) {}

  void present(const Pc& pc) override {
    // The base class draws first, so the note is taken of this frame and not the one before.
    WindowHost::present(pc);
    if (!isTextMode(pc)) note();
  }
  std::optional<Key> readKey(Pc& pc, bool wait) override {
    // When the script runs out the program is ended from here. Code 3 marks this end apart from
    // the 0 of a closed window.
    if (next_ == script_.size()) throw ProgramEnd{3};
    // One event is used up for each read, blocking or not, so the script must match the number of
    // reads the program makes.
    SDL_PushEvent(&script_[next_++]);
    const std::optional<Key> key = WindowHost::readKey(pc, wait);
    if (wait && !isTextMode(pc)) note();  // nothing is drawn between the wait and its key
    return key;
  }
  // One letter a picture, a repeated kind once: - other, B the wait banner, C a chart.
  std::string kinds;

 private:
  void note() {
    const RgbaImage shot = screenshot();
    const Rect p = pictureRect(screenRect(shot.width, shot.height), kScreenWidth, kScreenHeight);
    // Counts bright yellow pixels in a band of picture rows, taking every second column; y1 is not
    // included.
    const auto yellowIn = [&](int y0, int y1) {
      int count = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < kScreenWidth; x += 2) {
          count += shot.rgbAt(p.x + x * p.width / kScreenWidth,
                              p.y + y * p.height / kScreenHeight) == 0xFFFF55;
        }
      }
      return count;
    };
    // Two bands tell the pictures apart: yellow in rows 10 to 93 only is a chart, in rows 160 to
    // 271 only the banner. Yellow in both or neither counts as other.
    const int title = yellowIn(10, 94), banner = yellowIn(160, 272);
    const char kind = title == 0 && banner > 0 ? 'B' : title > 0 && banner == 0 ? 'C' : '-';
    // Only changes are added, so a frame presented several times while it blinks or waits still
    // gives one letter.
    if (kinds.empty() || kinds.back() != kind) kinds += kind;
  }

  std::vector<SDL_Event> script_;
  std::size_t next_ = 0;
};

TEST(WindowPictures, WaitBannerIsShownBeforeEachChart) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<SDL_Event> script;
  // Types the date 05/03/1970 one character at a time, as a person would.
  for (const char* c : {"0", "5", "/", "0", "3", "/", "1", "9", "7", "0"}) {
    script.push_back(textInput(c));
  }
  // The date, the month, then a key on each of the three charts.
  for (int n = 0; n < 5; ++n) script.push_back(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN));
  TypedWindow host(script);
  PcConfig config;
  config.year = 1995;
  config.month = 3;
  config.day = 7;
  // Exit code 3 shows that all five Enter keys were used and the program then asked for another
  // key, so it got past the third chart.
  EXPECT_EQ(RunProgramOnce(config, host).exitCode, 3);
  // One other picture comes first, then a banner before each of the three charts. A missing banner
  // would leave no B between two charts.
  EXPECT_EQ(host.kinds, "-BCBCBC");
}

TEST(WindowWithoutSound, SpeakerIsSilentWhereThereIsNoAudioDevice) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // SDL has no driver of this name, so sound cannot open, while the offscreen window still can.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  WindowHost host(1, false);
  Pc pc(PcConfig{}, host);
  // The tone, the bell and the closing call must each return normally without a device: a missing
  // speaker is not a reason to end the program.
  EXPECT_NO_THROW(speakerTone(pc, 50, 5));
  EXPECT_NO_THROW(host.bell());
  EXPECT_NO_THROW(host.end(0, pc));
}

// The program asked for a window where none can open says so in one line of its own: no
// library under it adds its complaint (the Wayland client's about the runtime folder, say).
TEST(WindowWithoutDisplay, TheProgramSaysOneLineAndNoLibraryMore) {
  struct Case {
    const char* what;
    // Variables to give the program, as NAME=value, and variables to take away so that the
    // caller's own desktop does not show through.
    std::vector<std::string> set, unset;
  } cases[] = {
      {"an X display with no server", {"DISPLAY=:65000"}, {"WAYLAND_DISPLAY"}},
      {"a Wayland name, no runtime folder",
       {"WAYLAND_DISPLAY=wayland-0"},
       {"DISPLAY", "XDG_RUNTIME_DIR"}},
      {"both, a missing runtime folder",
       {"DISPLAY=:65000", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/nonexistent/run"},
       {}},
      {"no display at all", {}, {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}},
  };
  for (const Case& c : cases) {
    const BinaryResult run = runZamancark({"--window"}, c.set, [&] {
      // Earlier tests leave these set in this process. If they reached the program, it would open
      // an offscreen window and not fail at all.
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("SDL_AUDIODRIVER");
      for (const std::string& name : c.unset) unsetenv(name.c_str());
    });
    EXPECT_EQ(run.status, 1) << c.what;
    // Exactly one line end on stderr: a library's complaint would add a second line, and silence
    // would give none.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("zamancark: pencere açılamadı", 0), 0u) << c.what << ": " << run.err;
  }
}

TEST(WindowWithoutDisplay, RefusesWithATurkishMessage) {
  // Names the x11 driver outright, replacing the offscreen one from earlier tests, which would
  // open without any display.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("DISPLAY", ":65000", 1);  // no server there
  try {
    WindowHost host(1, false);
    FAIL() << "a window opened without a display";
  } catch (const std::runtime_error& e) {
    // The exception holds the bare message; the program's name seen at the start of its stderr
    // line is not part of it.
    EXPECT_EQ(std::string(e.what()).rfind("pencere açılamadı", 0), 0u) << e.what();
  }
}

}  // namespace
