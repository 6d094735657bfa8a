// Fills and copies of cells, pixels and glyph patterns a word or a block at a time. They exist
// for speed: the composition, the text memory's clear and the drawing spend most of their time
// in them, and each form here was kept because it measured faster than a loop over bytes or a
// call of the library's copy, in the benchmarks (bench_windows, bench_chart) and in the
// whole-program fuzz target's inputs a second. Every build runs these same paths, the sanitized
// ones included, so that the sanitizers check what users run; where the two builds would want
// different forms, the plain build's speed decides. None touches a byte outside the cells,
// pixels or patterns its caller hands it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A call of the library's copy costs more to start than a row of a few hundred bytes takes, and
// a copy of a fixed size straight from memory to memory may stay such a call (under clang's
// AddressSanitizer even one of 16 or 32 bytes does, with its range checked out of line). A
// block copied into a local and out of it is one load and one store in every build, each
// checked inline under the sanitizer.

// The widest block moved as one value. With a vector unit, sixteen bytes: GCC and Clang make
// its loads, stores and & | ~ single vector instructions. Without one (the browser build),
// eight in a 64-bit word: a 16-byte vector would be taken apart into sixteen byte operations.
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
using ByteBlock = std::uint8_t __attribute__((vector_size(16)));
#else
using ByteBlock = std::uint64_t;
#endif

// One block, or one 64-bit word, from `from` to `to`.
template <typename Block = ByteBlock>
[[gnu::always_inline]] inline void copyBlock(std::uint8_t* to, const std::uint8_t* from) {
  Block block;
  std::memcpy(&block, from, sizeof block);
  std::memcpy(to, &block, sizeof block);
}

// Exactly kBytes (a multiple of 8) from `from` to `to`, as whole blocks and words.
template <std::size_t kBytes>
[[gnu::always_inline]] inline void copyFixed(std::uint8_t* to, const std::uint8_t* from) {
  static_assert(kBytes % 8 == 0);
  std::size_t done = 0;
  for (; done + sizeof(ByteBlock) <= kBytes; done += sizeof(ByteBlock)) {
    copyBlock(to + done, from + done);
  }
  for (; done < kBytes; done += 8) copyBlock<std::uint64_t>(to + done, from + done);
}

// `count` cells from `cell` on become `character` in `attribute`: a piece of eight such cells
// stored whole, the last piece ending at the last cell and overlapping the one before it.
inline void fillCells(std::uint8_t* cell, int count, std::uint8_t character,
                      std::uint8_t attribute) {
  constexpr int kPieceCells = 8;
  if (count < kPieceCells) {
    for (int n = count; n > 0; --n, cell += 2) {
      cell[0] = character;
      cell[1] = attribute;
    }
    return;
  }
  std::array<std::uint8_t, 2 * kPieceCells> piece;
  for (int i = 0; i < kPieceCells; ++i) {
    piece[2 * i] = character;
    piece[2 * i + 1] = attribute;
  }
  for (int done = 0; done + kPieceCells < count; done += kPieceCells) {
    copyFixed<2 * kPieceCells>(cell + 2 * done, piece.data());
  }
  copyFixed<2 * kPieceCells>(cell + 2 * (count - kPieceCells), piece.data());
}

// The attribute in the odd bytes of a 64-bit word, the even ones 0: four cells' worth.
constexpr std::uint64_t fourAttributes(std::uint8_t attribute) {
  return std::uint64_t{attribute} * 0x0100010001000100ull;
}

// Four cells from `cell` on keep their characters and take the attributes.
[[gnu::always_inline]] inline void paintFourCells(std::uint8_t* cell, std::uint64_t attributes) {
  std::uint64_t four;
  std::memcpy(&four, cell, sizeof four);
  four = (four & 0x00FF00FF00FF00FFull) | attributes;
  std::memcpy(cell, &four, sizeof four);
}

// Four cells from `cell` on become the four characters from `characters` on, each spread over
// an even byte, with the attributes.
[[gnu::always_inline]] inline void putFourCells(std::uint8_t* cell, const std::uint8_t* characters,
                                                std::uint64_t attributes) {
  std::uint32_t four;
  std::memcpy(&four, characters, sizeof four);
  std::uint64_t spread = four;
  spread = (spread | spread << 16) & 0x0000FFFF0000FFFFull;
  spread = (spread | spread << 8) & 0x00FF00FF00FF00FFull;
  spread |= attributes;
  std::memcpy(cell, &spread, sizeof spread);
}

// On a little-endian machine the two below go four cells at a time, each piece read or made in
// a 64-bit word and stored whole; the last piece ends at the last cell and may overlap the one
// before it, which it then writes again as it was.
constexpr bool kCellsByWords = std::endian::native == std::endian::little;

// `count` cells from `cell` on keep their characters and take `attribute`.
inline void paintCells(std::uint8_t* cell, int count, std::uint8_t attribute) {
  if (!kCellsByWords || count < 4) {
    for (; count > 0; --count, cell += 2) cell[1] = attribute;
    return;
  }
  const std::uint64_t attributes = fourAttributes(attribute);
  std::uint8_t* const last = cell + 2 * (count - 4);
  for (; cell < last; cell += 8) paintFourCells(cell, attributes);
  paintFourCells(last, attributes);
}

// `count` cells from `cell` on become the characters from `characters` on, in `attribute`.
inline void putCells(std::uint8_t* cell, const std::uint8_t* characters, int count,
                     std::uint8_t attribute) {
  if (!kCellsByWords || count < 4) {
    for (; count > 0; --count, cell += 2) {
      cell[0] = *characters++;
      cell[1] = attribute;
    }
    return;
  }
  const std::uint64_t attributes = fourAttributes(attribute);
  std::uint8_t* const lastCell = cell + 2 * (count - 4);
  const std::uint8_t* const last = characters + (count - 4);
  for (; characters < last; characters += 4, cell += 8) putFourCells(cell, characters, attributes);
  putFourCells(lastCell, last, attributes);
}

// `bytes` bytes of cells from `from` to `to`, which do not overlap: a row of a virtual screen,
// a few hundred bytes at most, in 32-byte pieces, the last one ending at the last byte and
// overlapping the one before it. A call of the library's copy, or the string instruction the
// compiler puts in its place, costs more to start than this takes; it is inlined into each loop
// over rows, where a call per row was measured to cost about 5 % of WUPDATE. The pieces go
// straight from memory to memory: through a local, as the blocks above, WUPDATE measured a few
// per cent slower, though under AddressSanitizer, where each piece is then a call with its range
// checked out of line, the whole-program fuzz target ran some 7 % more inputs a second.
[[gnu::always_inline]] inline void copyCells(std::uint8_t* to, const std::uint8_t* from,
                                             std::size_t bytes) {
  constexpr std::size_t kPiece = 32;
  if (bytes < kPiece) {
    std::copy_n(from, bytes, to);
    return;
  }
  for (std::size_t done = 0; done + kPiece < bytes; done += kPiece) {
    std::memcpy(to + done, from + done, kPiece);
  }
  std::memcpy(to + bytes - kPiece, from + bytes - kPiece, kPiece);
}
