/*
 * Checks the bit helpers on 32-bit words and on single bytes, by fixed values that can be worked
 * out by hand. Indices count from the lowest bit, byte or nibble, and one outside the value reads
 * as 0 or leaves the value unchanged.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/bits.h"

namespace kelvano {
namespace {

TEST(Bits, MasksAreThePowersOfTwo) {
  for (int i = 0; i < 32; ++i) EXPECT_EQ(BIT_MASKS[i], uint32_t{1} << i);
}

TEST(Bits, TestSetAndClearSingleBits) {
  EXPECT_EQ(bit_test(0x80000000u, 31), 1);
  EXPECT_EQ(bit_test(0x7FFFFFFFu, 31), 0);
  EXPECT_EQ(bit_set(0x10u, 4), 0x10u);  // already set: unchanged
  EXPECT_EQ(bit_set(0x10u, 0), 0x11u);
  EXPECT_EQ(bit_clear(0x10u, 0), 0x10u);  // already clear: unchanged
  EXPECT_EQ(bit_clear(0x11u, 4), 0x01u);
  // These indices exist in the 32-bit mask table but lie beyond a byte, so they read as 0.
  for (int index = 8; index < 32; ++index) EXPECT_EQ(flag_test(0xFF, index), 0);
  EXPECT_EQ(flag_test(0x80, 7), 1);
}

TEST(Bits, IndicesOutsideTheTableChangeNothing) {
  EXPECT_EQ(bit_test(0xFFFFFFFFu, 32), 0);
  EXPECT_EQ(bit_test(0xFFFFFFFFu, -1), 0);
  EXPECT_EQ(bit_set(0u, 40), 0u);
  EXPECT_EQ(bit_clear(0xFFFFFFFFu, -3), 0xFFFFFFFFu);
  EXPECT_EQ(byte_of(0x12345678u, 4), 0);
  EXPECT_EQ(nibble_of(0x4A, 2), 0);
  EXPECT_EQ(flag_set(0, 8), 0);
}

TEST(Bits, BytesAndNibbles) {
  EXPECT_EQ(byte_of(0x12345678u, 0), 0x78);
  EXPECT_EQ(byte_of(0x12345678u, 1), 0x56);
  EXPECT_EQ(byte_of(0x12345678u, 2), 0x34);
  EXPECT_EQ(byte_of(0x12345678u, 3), 0x12);
  EXPECT_EQ(nibble_of(0x4A, 0), 10);
  EXPECT_EQ(nibble_of(0x4A, 1), 4);
}

TEST(Bits, FlagOperationsAndRanges) {
  EXPECT_EQ(flag_set(0x01, 7), 0x81);
  EXPECT_EQ(flag_clear(0x81, 0), 0x80);
  // The arguments are the first bit and a count: bits 2, 3 and 4 (0x1C) leave 0xFF as 0xE3. A
  // count of 0 clears nothing.
  EXPECT_EQ(flag_clear_range(0xFF, 2, 3), 0xE3);
  EXPECT_EQ(bit_clear_range(0xFFFFFFFFu, 8, 16), 0xFF0000FFu);
  EXPECT_EQ(bit_clear_range(0xFFu, 6, 0), 0xFFu);
}

TEST(Bits, PrintsBitsAndHex) {
  std::ostringstream bits;
  print_bits(1, bits);
  EXPECT_EQ(bits.str(), "00000000|00000000|00000000|00000001");
  std::ostringstream hex;
  print_hex(0x0A0B0C0Du, hex);
  // The second call appends directly, with leading zeros kept and no separator.
  print_hex(0xFF10009Au, hex);
  EXPECT_EQ(hex.str(), "0A0B0C0DFF10009A");
}

}  // namespace
}  // namespace kelvano
