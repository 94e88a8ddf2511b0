// Sixteen bytes as one value that the compiler keeps in a vector register,
// where it offers them (GCC 12 and Clang do): one instruction then does for
// all 16 MIDI channels what a loop would do a channel at a time.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define KELVANO_BYTE_LANES 1
#endif
#endif

namespace kelvano {

#ifdef KELVANO_BYTE_LANES
using ByteLanes = uint8_t __attribute__((vector_size(16)));
using PairLanes = uint16_t __attribute__((vector_size(16)));

inline ByteLanes load_lanes(const uint8_t* bytes) {
  ByteLanes lanes;
  std::memcpy(&lanes, bytes, sizeof lanes);
  return lanes;
}

inline void store_lanes(uint8_t* bytes, ByteLanes lanes) { std::memcpy(bytes, &lanes, sizeof lanes); }
#endif

}  // namespace kelvano
