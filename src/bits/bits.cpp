/*
 * Reads, sets and clears bits by index. The byte, nibble, flag and printing functions are casts or
 * loops over bit_test, bit_set and bit_clear, which check the index before they touch the 32-entry
 * mask table. Nothing is kept between calls.
 */
#include "bits/bits.h"

#include <cstdio>

namespace kelvano {

namespace {
bool in_table(int index) { return index >= 0 && index < 32; }
}  // namespace

int bit_test(uint32_t value, int index) {
  if (!in_table(index)) return 0;
  return (value & BIT_MASKS[index]) != 0 ? 1 : 0;
}

int flag_test(uint8_t value, int index) { return bit_test(value, index); }

uint32_t bit_set(uint32_t value, int index) {
  if (!in_table(index) || bit_test(value, index)) return value;
  return value | BIT_MASKS[index];
}

uint32_t bit_clear(uint32_t value, int index) {
  if (!in_table(index) || !bit_test(value, index)) return value;
  // The bit is known to be set here, so the exclusive or can only clear it: binary 1010 with index
  // 1 gives 1000.
  return value ^ BIT_MASKS[index];
}

uint8_t byte_of(uint32_t value, int k) {
  if (k < 0 || k > 3) return 0;
  uint32_t result = 0;
  // Moves bit 8k + j down to bit j: for 0x1234 and k = 1, bits 8..15 give 0x12.
  for (int j = 0; j < 8; ++j)
    if (bit_test(value, 8 * k + j)) result = bit_set(result, j);
  return static_cast<uint8_t>(result);
}

uint8_t nibble_of(uint8_t value, int k) {
  if (k < 0 || k > 1) return 0;
  uint32_t result = 0;
  for (int j = 0; j < 4; ++j)
    if (bit_test(value, 4 * k + j)) result = bit_set(result, j);
  return static_cast<uint8_t>(result);
}

uint8_t flag_set(uint8_t value, int index) {
  // The cast below would drop bits 8 and up; a negative index passes here, and bit_set returns the
  // value unchanged.
  if (index > 7) return value;
  return static_cast<uint8_t>(bit_set(value, index));
}

uint8_t flag_clear(uint8_t value, int index) {
  return static_cast<uint8_t>(bit_clear(value, index));
}

uint32_t bit_clear_range(uint32_t value, int first, int count) {
  for (int i = first; i < first + count; ++i) value = bit_clear(value, i);
  return value;
}

uint8_t flag_clear_range(uint8_t value, int first, int count) {
  return static_cast<uint8_t>(bit_clear_range(value, first, count));
}

void print_bits(uint32_t value, std::ostream& out) {
  for (int i = 31; i >= 0; --i) {
    if (i == 23 || i == 15 || i == 7) out << '|';
    out << (bit_test(value, i) ? '1' : '0');
  }
}

void print_hex(uint32_t value, std::ostream& out) {
  for (int k = 3; k >= 0; --k) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte_of(value, k)));
    out << digits;
  }
}

}  // namespace kelvano
