// Single bits, bytes and nibbles of small unsigned values, named by index and
// looked up in one table of masks. Indices outside the table read as clear and
// leave values unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

namespace kelvano {

inline constexpr std::array<uint32_t, 32> BIT_MASKS = [] {
  std::array<uint32_t, 32> masks{};
  for (int i = 0; i < 32; ++i) masks[i] = uint32_t{1} << i;
  return masks;
}();

// 1 when bit `index` (0..7) of `value` is set; indices 8..31 and out-of-table
// indices give 0.
int flag_test(uint8_t value, int index);
// 1 when bit `index` (0..31) of `value` is set, else 0.
int bit_test(uint32_t value, int index);
uint32_t bit_set(uint32_t value, int index);
uint32_t bit_clear(uint32_t value, int index);
// Byte k (0 = least significant, 0..3) of `value`; 0 for other k.
uint8_t byte_of(uint32_t value, int k);
// Nibble k of `value`: 0 the low four bits, 1 the high four; 0 for other k.
uint8_t nibble_of(uint8_t value, int k);

uint8_t flag_set(uint8_t value, int index);
uint8_t flag_clear(uint8_t value, int index);
// Clears bits first .. first + count - 1.
uint8_t flag_clear_range(uint8_t value, int first, int count);
uint32_t bit_clear_range(uint32_t value, int first, int count);

// 32 digits, bit 31 first, with "|" before bits 23, 15 and 7; no line end.
void print_bits(uint32_t value, std::ostream& out);
// Eight upper-case hexadecimal digits, most significant byte first; no line end.
void print_hex(uint32_t value, std::ostream& out);

}  // namespace kelvano
