// Inside the MOD loader: the facts its two files share.
#pragma once

#include <cstdint>

namespace kelvano {

inline constexpr int MOD_SAMPLES = 31;
inline constexpr uint16_t MOD_ROWS = 64;

}  // namespace kelvano
