// The fills and copies a word or a block at a time against a byte-by-byte model, at every
// length up to a few pieces past the widest, where the overlapping last piece and the short
// forms change over. What they read is an allocation of exactly its length, so that the
// sanitized build catches a read past it; what they write lies between guard bytes, which must
// come out as they went in, so that every build catches a write past it.
#include "base/blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

// `bytes` bytes of distinct values (so that a byte copied to the wrong place shows) between
// guards.
struct Guarded {
  std::vector<std::uint8_t> all;
  std::size_t bytes;

  explicit Guarded(std::size_t size) : all(kGuard + size + kGuard, kGuardByte), bytes(size) {
    for (std::size_t i = 0; i < size; ++i) all[kGuard + i] = static_cast<std::uint8_t>(3 * i + 1);
  }
  std::uint8_t* data() { return all.data() + kGuard; }
  std::vector<std::uint8_t> inside() const {
    return {all.begin() + kGuard, all.begin() + static_cast<std::ptrdiff_t>(kGuard + bytes)};
  }
  bool guardsKept() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (all[i] != kGuardByte || all[kGuard + bytes + i] != kGuardByte) return false;
    }
    return true;
  }
};

// Distinct bytes of exactly `size`, none equal to a neighbour's.
std::vector<std::uint8_t> source(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(7 * i + 200);
  return bytes;
}

constexpr int kMaxCells = 96;  // past several pieces of eight cells and words of four
constexpr std::uint8_t kCharacter = 0xB0, kAttribute = 0x1E;

TEST(Blocks, FillCellsFillsExactlyItsCells) {
  for (int count = 0; count <= kMaxCells; ++count) {
    Guarded cells(2 * count);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < count; ++i) expected.insert(expected.end(), {kCharacter, kAttribute});
    fillCells(cells.data(), count, kCharacter, kAttribute);
    EXPECT_EQ(cells.inside(), expected) << count << " cells";
    EXPECT_TRUE(cells.guardsKept()) << count << " cells";
  }
}

TEST(Blocks, PaintCellsKeepsCharactersAndTakesTheAttribute) {
  for (int count = 0; count <= kMaxCells; ++count) {
    Guarded cells(2 * count);
    std::vector<std::uint8_t> expected = cells.inside();
    for (int i = 0; i < count; ++i) expected[2 * i + 1] = kAttribute;
    paintCells(cells.data(), count, kAttribute);
    EXPECT_EQ(cells.inside(), expected) << count << " cells";
    EXPECT_TRUE(cells.guardsKept()) << count << " cells";
  }
}

TEST(Blocks, PutCellsTakesEachCharacterOnceInOrder) {
  for (int count = 0; count <= kMaxCells; ++count) {
    Guarded cells(2 * count);
    const std::vector<std::uint8_t> characters = source(count);
    std::vector<std::uint8_t> expected;
    for (std::uint8_t c : characters) expected.insert(expected.end(), {c, kAttribute});
    putCells(cells.data(), characters.data(), count, kAttribute);
    EXPECT_EQ(cells.inside(), expected) << count << " cells";
    EXPECT_TRUE(cells.guardsKept()) << count << " cells";
  }
}

TEST(Blocks, CopyCellsCopiesExactlyItsBytes) {
  for (std::size_t bytes = 0; bytes <= 2 * kMaxCells + 40; ++bytes) {
    Guarded to(bytes);
    const std::vector<std::uint8_t> from = source(bytes);
    copyCells(to.data(), from.data(), bytes);
    EXPECT_EQ(to.inside(), from) << bytes << " bytes";
    EXPECT_TRUE(to.guardsKept()) << bytes << " bytes";
  }
}

}  // namespace
