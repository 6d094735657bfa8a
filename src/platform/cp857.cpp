/*
 * Converts text between one-byte CP857, Unicode code points and UTF-8, and makes untrusted bytes
 * printable. The tables and the stepwise UTF-8 decoder come from cp857_detail; the functions here
 * choose a table by code range and loop over whole strings. Plain conversion keeps control codes
 * as they are, while the display variants put a glyph in their place. No state is kept between
 * calls.
 */
#include "platform/cp857.h"

#include <cstdio>

using namespace cp857_detail;

char32_t cp857ToUnicode(std::uint8_t code) {
  return code < 0x80 ? code : kHigh857[code - 0x80];
}

char32_t cp857DisplayChar(std::uint8_t code) {
  if (code < 0x20) return kLowGlyphs[code];
  if (code == 0x7F) return 0x2302;
  if (code < 0x80) return code;
  if (code == 0xF0) return U'-';
  if (isCp437FrameCorner(code)) return kHigh437[code - 0x80];
  const char32_t u = kHigh857[code - 0x80];
  // A table entry of 0 and the no-break space both become a plain space, so a NUL never reaches
  // the text built by cp857ToUtf8.
  return (u == 0 || u == 0xA0) ? U' ' : u;
}

char32_t cp437DisplayChar(std::uint8_t code) {
  if (code < 0x20) return kLowGlyphs[code];
  if (code == 0x7F) return 0x2302;
  if (code < 0x80) return code;
  return kHigh437[code - 0x80];
}

std::optional<std::uint8_t> unicodeToCp857(char32_t u) {
  return fromUnicode(u);
}

// The lead byte carries the top bits and each further byte six more: U+0131 gives 0xC4 (0x131 >> 6
// is 4) and then 0xB1.
void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string cp857ToUtf8(std::string_view cp857) {
  std::string out;
  for (char c : cp857) appendUtf8(out, cp857DisplayChar(static_cast<std::uint8_t>(c)));
  return out;
}

std::u32string decodeUtf8(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) out += cp857_detail::decodeUtf8(utf8, i);
  return out;
}

std::optional<std::u32string> decodeUtf8Strictly(std::string_view utf8) {
  std::u32string out;
  // The decoder moves i itself, so the loop header has no step.
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> u = cp857_detail::nextUtf8(utf8, i);
    if (!u) return std::nullopt;
    out += *u;
  }
  return out;
}

namespace {

// Characters that change what a terminal does rather than show a glyph.
bool actsOnTerminal(char32_t u) {
  return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x061C || u == 0x200E || u == 0x200F ||
         (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

void appendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char escaped[8];
    // Without the unsigned cast a negative char would be sign-extended and print as FFFFFFxx.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    out += escaped;
  }
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const std::optional<char32_t> u = cp857_detail::nextUtf8(text, i);
    if (!u || actsOnTerminal(*u)) {
      // The source bytes are escaped, not the code point: U+0085 comes out as \xC2\x85.
      appendEscaped(out, text.substr(start, i - start));
    } else {
      appendUtf8(out, *u);
    }
  }
  return out;
}

std::string utf8ToCp857(std::string_view utf8) {
  std::string out;
  for (char32_t u : decodeUtf8(utf8)) {
    // Characters without a CP857 code are dropped, so the result can hold fewer characters than
    // the input.
    if (auto code = fromUnicode(u)) out += static_cast<char>(*code);
  }
  return out;
}
