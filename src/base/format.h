// Facts of the two file formats that every floor shares: the channel counts,
// and the little-endian numbers of the module file.
#pragma once

#include <cstdint>
#include <span>

namespace kelvano {

inline constexpr int TRACKER_CHANNELS = 64;
inline constexpr int MIDI_CHANNELS = 16;

// The little-endian 16- and 32-bit numbers at the start of `bytes` (which
// holds at least 2 or 4 bytes).
inline uint16_t le16(std::span<const uint8_t> bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline uint32_t le32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace kelvano
