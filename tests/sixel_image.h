// Sixel images read back as a VT340 reads them, for the tests of the terminal host's images.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
};

// Sixel as a VT340 reads it: colour registers in percent, six rows of pixels per character.
inline DecodedImage decodeSixel(const std::string& text, std::string& error) {
  // Nothing here clears error, so the caller passes it in empty, and a message set for one image
  // stays through the images after it.
  DecodedImage image;
  // A search that fails hands npos to the next one, which then fails too, so the check below
  // catches a missing piece at any stage.
  const std::size_t start = text.find("\x1bP");
  const std::size_t q = text.find('q', start);
  const std::size_t end = text.find("\x1b\\", q);
  if (start == std::string::npos || q == std::string::npos || end == std::string::npos) {
    error = "no sixel envelope";
    return image;
  }
  std::map<int, std::uint32_t> registers;
  int current = 0, x = 0, y = 0;
  std::size_t i = q + 1;
  auto number = [&]() {
    int n = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i])))
      n = n * 10 + (text[i++] - '0');
    return n;
  };
  // The list has at least one entry, so p[0] below exists. An omitted number counts as 0: "1;;3"
  // gives 1, 0, 3.
  auto numbers = [&]() {
    std::vector<int> list{number()};
    while (i < end && text[i] == ';') {
      ++i;
      list.push_back(number());
    }
    return list;
  };
  // Bit 0 is the top row of the six. x moves on even when no bit is set, so '?' skips a column and
  // leaves its pixels as they were.
  auto plot = [&](int bits, int count) {
    for (int n = 0; n < count; ++n, ++x) {
      for (int b = 0; b < 6; ++b) {
        if (!(bits & (1 << b))) continue;
        // Until a raster with four numbers has given the size, width and height are 0 and every
        // set bit ends here.
        if (x >= image.width || y + b >= image.height) {
          error = "pixel outside the raster";
          continue;
        }
        image.rgb[(y + b) * image.width + x] = registers[current];
      }
    }
  };
  while (i < end) {
    const char c = text[i++];
    if (c == '"') {
      const std::vector<int> raster = numbers();
      if (raster.size() == 4) {
        image.width = raster[2];
        image.height = raster[3];
        // The fill has bits above the 24 of a colour, so a pixel never drawn stays distinct from a
        // drawn white, 0xFFFFFF.
        image.rgb.assign(static_cast<std::size_t>(image.width) * image.height, 0xFFFFFFFF);
      }
    } else if (c == '#') {
      const std::vector<int> p = numbers();
      current = p[0];
      if (p.size() == 5 && p[1] == 2) {
        // Rounds to the nearest level: 50 percent is 127.5 and becomes 128.
        auto level = [](int percent) {
          return static_cast<std::uint32_t>(std::lround(percent * 255 / 100.0));
        };
        registers[current] = level(p[2]) << 16 | level(p[3]) << 8 | level(p[4]);
      }
    } else if (c == '!') {
      // "!10~" draws ten columns with all six bits set, since '~' - '?' is 63.
      const int count = number();
      plot(text[i++] - '?', count);
    } else if (c == '$') {
      // y stays, so another colour can be laid over the same six rows.
      x = 0;
    } else if (c == '-') {
      x = 0;
      y += 6;
    } else if (c >= '?' && c <= '~') {
      plot(c - '?', 1);
    }
  }
  return image;
}

// Every sixel image in a stream, in order.
inline std::vector<DecodedImage> sixelImages(const std::string& stream, std::string& error) {
  std::vector<DecodedImage> images;
  for (std::size_t at = stream.find("\x1bP"); at != std::string::npos;
       at = stream.find("\x1bP", at + 2)) {
    const std::size_t end = stream.find("\x1b\\", at);
    // A sequence cut off by the end of the stream is left out without an error.
    if (end == std::string::npos) break;
    // A sixel image is "Esc P", numbers, "q"; other device control strings are questions.
    const std::size_t q = stream.find_first_not_of("0123456789;", at + 2);
    if (q == std::string::npos || stream[q] != 'q') continue;
    // The two extra bytes keep the closing escape, without which decodeSixel finds no envelope.
    images.push_back(decodeSixel(stream.substr(at, end + 2 - at), error));
  }
  return images;
}
