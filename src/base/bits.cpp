/*
 * Builds byte, range and printing functions on the header's single-bit ones, whose index checks
 * carry over.
 */
#include "base/bits.h"

#include <cstdio>

namespace kelvano {

uint8_t flag_set(uint8_t value, int index) {
  if (index > 7) return value;  // an 8-bit value has no such bit
  return static_cast<uint8_t>(bit_set(value, index));
}

uint8_t flag_clear(uint8_t value, int index) {
  // Needs no check like flag_set's: bits above 7 are already clear in the widened value, so it
  // comes back unchanged.
  return static_cast<uint8_t>(bit_clear(value, index));
}

uint32_t bit_clear_range(uint32_t value, int first, int count) {
  for (int i = first; i < first + count; ++i) value = bit_clear(value, i);
  return value;
}

uint8_t flag_clear_range(uint8_t value, int first, int count) {
  // 0xFF with first 6 and count 4 gives 0x3F; bits 8 and 9 were clear anyway.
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
