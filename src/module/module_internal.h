// Inside the module reader: where the format keeps what it reads.
#pragma once

#include <cstdint>

namespace kelvano {

inline constexpr uint64_t ORDER_LIST_OFFSET = 0xC0;
inline constexpr uint64_t PATTERN_HEADER_SIZE = 8;
inline constexpr uint64_t MAX_PACKED_BYTES = 0xFFFF;

}  // namespace kelvano
