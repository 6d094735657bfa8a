// Turns Debian's console fonts (PSF 1 or 2, gzip-compressed; packages console-data and
// console-setup-linux) into the C++ glyph tables of platform/fonts.h. The code page 857 font
// and the 8×16 code page 437 font are taken glyph by glyph in their own order; the 8×8 and 8×14
// code page 437 tables are picked out of Unicode-indexed fonts by each code's character.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp857.h"

namespace {

struct PsfFont {
  int height = 0;
  int count = 0;
  std::vector<std::uint8_t> glyphs;          // count × height, 8 pixels wide
  std::map<char32_t, int> glyphOfCharacter;  // from the font's Unicode table
};

std::vector<std::uint8_t> readGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> data;
  std::uint8_t buffer[65536];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  gzclose(file);
  return data;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d.at(at) | d.at(at + 1) << 8 | d.at(at + 2) << 16 |
         static_cast<std::uint32_t>(d.at(at + 3)) << 24;
}

PsfFont parsePsf1(const std::vector<std::uint8_t>& d) {
  PsfFont font;
  const int mode = d.at(2);
  font.height = d.at(3);
  font.count = (mode & 1) ? 512 : 256;
  const std::size_t glyphBytes = static_cast<std::size_t>(font.count) * font.height;
  font.glyphs.assign(d.begin() + 4, d.begin() + 4 + glyphBytes);
  if (mode & 2) {
    std::size_t at = 4 + glyphBytes;
    for (int glyph = 0; glyph < font.count && at + 1 < d.size();) {
      const char32_t u = d[at] | d[at + 1] << 8;
      at += 2;
      if (u == 0xFFFF)
        ++glyph;
      else if (u != 0xFFFE)
        font.glyphOfCharacter.emplace(u, glyph);
    }
  }
  return font;
}

PsfFont parsePsf2(const std::vector<std::uint8_t>& d) {
  PsfFont font;
  const std::uint32_t headerSize = le32(d, 8), flags = le32(d, 12), count = le32(d, 16),
                      bytesPerGlyph = le32(d, 20), height = le32(d, 24), width = le32(d, 28);
  if (width != 8 || bytesPerGlyph != height) throw std::runtime_error("not an 8-pixel font");
  font.height = static_cast<int>(height);
  font.count = static_cast<int>(count);
  font.glyphs.assign(d.begin() + headerSize, d.begin() + headerSize + count * bytesPerGlyph);
  if (flags & 1) {
    std::size_t at = headerSize + count * bytesPerGlyph;
    for (int glyph = 0; glyph < font.count && at < d.size();) {
      if (d[at] == 0xFF) {
        ++glyph;
        ++at;
        continue;
      }
      if (d[at] == 0xFE) {
        ++at;
        continue;
      }
      std::size_t i = at;
      std::string_view rest(reinterpret_cast<const char*>(&d[at]), d.size() - at);
      std::size_t used = 0;
      const char32_t u = cp857_detail::decodeUtf8(rest, used);
      font.glyphOfCharacter.emplace(u, glyph);
      at = i + used;
    }
  }
  return font;
}

PsfFont readPsf(const std::string& path) {
  const auto data = readGzip(path);
  if (data.size() > 4 && data[0] == 0x36 && data[1] == 0x04) return parsePsf1(data);
  if (data.size() > 32 && le32(data, 0) == 0x864AB572) return parsePsf2(data);
  throw std::runtime_error(path + " is not a PSF font");
}

// The glyphs of the code page 437 codes, each found by its Unicode character in the first of
// the fonts that has it. The PC glyphs of the control codes and 7Fh have no Unicode entry in
// these fonts; they come from a font in PC order (code page 857 shares them with 437). The few
// signs no font of this height has (₧, ⌐ …) are sampled down from the 8×16 table.
std::vector<std::uint8_t> cp437ByUnicode(const std::vector<PsfFont>& fonts, const PsfFont& pcOrder,
                                         const PsfFont& tall) {
  const int height = pcOrder.height;
  std::vector<std::uint8_t> table(256 * height, 0);
  for (int code = 1; code < 256; ++code) {
    const std::uint8_t* from = nullptr;
    if (code < 0x20 || code == 0x7F) from = &pcOrder.glyphs[code * height];
    for (const PsfFont& font : fonts) {
      if (from) break;
      const auto glyph =
          font.glyphOfCharacter.find(cp437DisplayChar(static_cast<std::uint8_t>(code)));
      if (glyph != font.glyphOfCharacter.end()) from = &font.glyphs[glyph->second * height];
    }
    if (from) {
      std::copy_n(from, height, &table[code * height]);
      continue;
    }
    for (int row = 0; row < height; ++row) {
      table[code * height + row] = tall.glyphs[code * tall.height + row * tall.height / height];
    }
  }
  return table;
}

std::vector<std::uint8_t> cp437Table(const std::string& dir, int height, const PsfFont& tall) {
  const std::string h = std::to_string(height);
  const std::vector<PsfFont> fonts = {readPsf(dir + "/Uni2-VGA" + h + ".psf.gz"),
                                      readPsf(dir + "/cp857-8x" + h + ".psf.gz"),
                                      readPsf(dir + "/FullGreek-VGA" + h + ".psf.gz")};
  return cp437ByUnicode(fonts, fonts[1], tall);
}

// The first 256 glyphs of a font laid out in code page order.
std::vector<std::uint8_t> inOrder(const PsfFont& font) {
  return {font.glyphs.begin(), font.glyphs.begin() + 256 * font.height};
}

// The display's font: code page 857, with code page 437's frame corners at their four codes
// (cp857.h), each found by its character in a font of the same height.
std::vector<std::uint8_t> displayFont(const PsfFont& turkish, const PsfFont& corners) {
  std::vector<std::uint8_t> table = inOrder(turkish);
  const int height = turkish.height;
  if (corners.height != height) throw std::runtime_error("frame corners of another height");
  for (std::uint8_t code : cp857_detail::kCp437FrameCorners) {
    const auto glyph = corners.glyphOfCharacter.find(cp437DisplayChar(code));
    if (glyph == corners.glyphOfCharacter.end()) throw std::runtime_error("no frame corner glyph");
    std::copy_n(&corners.glyphs[glyph->second * height], height, &table[code * height]);
  }
  return table;
}

void emit(std::FILE* out, const char* name, const std::vector<std::uint8_t>& table, int height) {
  std::fprintf(out, "extern const std::uint8_t %s[256 * %d] = {\n", name, height);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::fprintf(out, "0x%02X,%s", table[i],
                 (i % height == static_cast<std::size_t>(height - 1)) ? "\n" : "");
  }
  std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen CONSOLEFONTS-DIR OUT.cpp\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    const PsfFont turkish = readPsf(dir + "/cp857-8x16.psf.gz");
    // Written under a temporary name and renamed when whole, so that a failed run leaves no
    // table that the build would take as up to date.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) throw std::runtime_error("cannot write " + temporary);
    std::fprintf(out, "// Generated by tools/fontgen from Debian's console fonts; do not edit.\n");
    std::fprintf(out, "#include \"platform/fonts.h\"\n\n");
    const PsfFont tall = readPsf(dir + "/default8x16.psf.gz");
    emit(out, "kFontCp857_8x16", displayFont(turkish, tall), 16);
    emit(out, "kFontCp437_8x8", cp437Table(dir, 8, tall), 8);
    emit(out, "kFontCp437_8x14", cp437Table(dir, 14, tall), 14);
    emit(out, "kFontCp437_8x16", inOrder(tall), 16);
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), argv[2]) != 0) {
      std::remove(temporary.c_str());
      throw std::runtime_error(std::string("cannot write ") + argv[2]);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fontgen: %s\n", e.what());
    return 1;
  }
}
