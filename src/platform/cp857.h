// Code page 857 (Turkish DOS) and code page 437 against Unicode at run time; the compile-time
// text type ("Doğum"_cp) is in base/base.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/base.h"

namespace cp857_detail {

inline constexpr std::array<char16_t, 128> kHigh437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The PC's glyphs for the control codes 00h–1Fh, shared by both code pages.
inline constexpr std::array<char16_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

}  // namespace cp857_detail

// The Unicode character of a code page 857 code as text (80h–FFh; below 80h as ASCII).
char32_t cp857ToUnicode(std::uint8_t code);
// The character a PC display shows for a cell: the PC glyphs for 00h–1Fh and 7Fh, the frame
// corners of code page 437 for its four codes (kCp437FrameCorners), blanks for the other
// unassigned codes and the no-break space, "-" for the soft hyphen.
char32_t cp857DisplayChar(std::uint8_t code);
// The same for code page 437 (used to pick glyphs for the built-in font tables).
char32_t cp437DisplayChar(std::uint8_t code);
// The code page 857 code of a Unicode character, if it has one.
std::optional<std::uint8_t> unicodeToCp857(char32_t u);

// Display forms of a whole byte string, as UTF-8.
std::string cp857ToUtf8(std::string_view cp857);
// UTF-8 to code page 857; characters outside it are dropped.
std::string utf8ToCp857(std::string_view utf8);
// Appends the UTF-8 encoding of u.
void appendUtf8(std::string& out, char32_t u);
// Decodes UTF-8 into Unicode characters, strictly (cp857_detail::nextUtf8): each malformed
// part as U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);
// The same for text from outside that must be whole: nothing when any of it is malformed.
std::optional<std::u32string> decodeUtf8Strictly(std::string_view utf8);

// A text from outside (an argument, a path, a key script) as it may stand in a message: its
// well-formed characters, except that every malformed byte and every character that would act
// on the terminal (C0 and C1 controls, DEL, the bidirectional controls, the line and paragraph
// separators) is shown as its bytes in \xHH form, so that nothing reaches the terminal as a
// command, a line break or a change of writing direction.
std::string printableText(std::string_view text);
