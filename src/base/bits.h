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

// Inline: the converter calls these for every cell and event, and inlined the
// bit loops fold into plain masks.

// 1 when bit `index` (0..31) of `value` is set, else 0.
inline constexpr int bit_test(uint32_t value, int index) {
  if (index < 0 || index >= 32) return 0;
  return (value & BIT_MASKS[index]) != 0 ? 1 : 0;
}

// 1 when bit `index` (0..7) of `value` is set; indices 8..31 and out-of-table
// indices give 0.
inline constexpr int flag_test(uint8_t value, int index) { return bit_test(value, index); }

inline constexpr uint32_t bit_set(uint32_t value, int index) {
  if (index < 0 || index >= 32 || bit_test(value, index)) return value;
  return value | BIT_MASKS[index];
}

inline constexpr uint32_t bit_clear(uint32_t value, int index) {
  if (index < 0 || index >= 32 || !bit_test(value, index)) return value;
  return value ^ BIT_MASKS[index];
}

// Bits first .. first + count - 1 of `value`, moved down to bits 0 .. count - 1
// (count at most 31). Division by a mask, which callers' constant indices turn
// into a shift, rather than a loop over the bits: it runs for every cell.
inline constexpr uint32_t bits_from(uint32_t value, int first, int count) {
  if (first < 0 || first >= 32 || count < 0 || count >= 32) return 0;
  return (value / BIT_MASKS[first]) & (BIT_MASKS[count] - 1);
}

// Byte k (0 = least significant, 0..3) of `value`; 0 for other k.
inline constexpr uint8_t byte_of(uint32_t value, int k) {
  if (k < 0 || k > 3) return 0;
  return static_cast<uint8_t>(bits_from(value, 8 * k, 8));
}

// Nibble k of `value`: 0 the low four bits, 1 the high four; 0 for other k.
inline constexpr uint8_t nibble_of(uint8_t value, int k) {
  if (k < 0 || k > 1) return 0;
  return static_cast<uint8_t>(bits_from(value, 4 * k, 4));
}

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
