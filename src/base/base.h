// What every module may use: the 16-bit integers of the program's interfaces and the code page
// 857 text type (the fast fills and copies of cells and pixels are in base/blocks.h). The
// program's texts are written in UTF-8 in the source and stored as code page 857 (Turkish DOS)
// bytes: "Doğum"_cp is converted at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using int16 = std::int16_t;  // the 16-bit signed integers of the program's interfaces

namespace cp857_detail {

// Characters 80h–FFh; 0 marks the three codes that code page 857 leaves unassigned.
inline constexpr std::array<char16_t, 128> kHigh857 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0131, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x0130, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x015E, 0x015F,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x011E, 0x011F,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00BA, 0x00AA, 0x00CA, 0x00CB, 0x00C8, 0x0000, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x0000,  // E0
    0x00D7, 0x00DA, 0x00DB, 0x00D9, 0x00EC, 0x00FF, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x0000, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The corners of the frame with double horizontal and single vertical lines (╒ ╕ ╘ ╛) exist
// in code page 437 only; in 857 their codes are unassigned (D5h) or letters and signs (B8h ©,
// D4h È, BEh ¥). The program's frames store the 437 codes, so the display shows these four
// codes as 437 does, and no text of the program may use the three signs.
inline constexpr std::array<std::uint8_t, 4> kCp437FrameCorners = {0xD5, 0xB8, 0xD4, 0xBE};

constexpr bool isCp437FrameCorner(std::uint8_t code) {
  for (std::uint8_t corner : kCp437FrameCorners) {
    if (code == corner) return true;
  }
  return false;
}

constexpr std::optional<std::uint8_t> fromUnicode(char32_t u) {
  if (u < 0x80) return static_cast<std::uint8_t>(u);
  for (std::size_t i = 0; i < kHigh857.size(); ++i) {
    if (kHigh857[i] != 0 && kHigh857[i] == u) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// How many bytes the UTF-8 sequence that lead begins has; 0 for a byte that begins none (a
// continuation byte, C0h, C1h, F5h–FFh).
constexpr std::size_t utf8Length(unsigned char lead) {
  return lead < 0x80   ? 1
         : lead < 0xC2 ? 0
         : lead < 0xE0 ? 2
         : lead < 0xF0 ? 3
         : lead < 0xF5 ? 4
                       : 0;
}

// Decodes one UTF-8 character at text[i], advancing i past it. Strict: a byte that begins no
// character, a sequence cut short, an overlong form, a surrogate or a value above U+10FFFF give
// nothing, and i moves past the malformed part (the bytes that could still have begun a
// character, at least one), so that decoding goes on at the next byte that may begin one.
constexpr std::optional<char32_t> nextUtf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  const std::size_t length = utf8Length(lead);
  if (length == 1) return lead;
  if (length == 0) return std::nullopt;
  char32_t u = lead & (0x7F >> length);
  // The second byte's range rules out the overlong forms, the surrogates and what lies above
  // U+10FFFF; the later bytes are 80h–BFh.
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  for (std::size_t k = 1; k < length; ++k, low = 0x80, high = 0xBF) {
    if (i >= text.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < low || c > high) return std::nullopt;
    u = (u << 6) | (c & 0x3F);
    ++i;
  }
  return u;
}

// The same, with U+FFFD for each malformed part.
constexpr char32_t decodeUtf8(std::string_view text, std::size_t& i) {
  return nextUtf8(text, i).value_or(0xFFFD);
}

template <std::size_t N>
struct Utf8Literal {
  char bytes[N]{};
  consteval Utf8Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};

}  // namespace cp857_detail

// A text in code page 857 made at compile time; it converts to the library's byte strings.
template <std::size_t N>
struct Cp857Text {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
  constexpr operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
};

namespace cp857_detail {
template <Utf8Literal S>
consteval auto convert() {
  Cp857Text<sizeof S.bytes> out;
  const std::string_view text(S.bytes, sizeof S.bytes - 1);
  for (std::size_t i = 0; i < text.size();) {
    const auto code = fromUnicode(decodeUtf8(text, i));
    if (!code) throw "character outside code page 857";  // a compile error in consteval
    if (isCp437FrameCorner(*code)) throw "code shown as a frame corner";
    out.bytes[out.size++] = static_cast<char>(*code);
  }
  return out;
}

// One converted copy of each literal, with static storage: a view of it never dangles.
template <Utf8Literal S>
inline constexpr auto kConverted = convert<S>();
}  // namespace cp857_detail

template <cp857_detail::Utf8Literal S>
consteval const auto& operator""_cp() {
  return cp857_detail::kConverted<S>;
}
