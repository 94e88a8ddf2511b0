// Modules crafted to exercise every timing rule, for comparison with libopenmpt.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <cstdint>

#include "itbuild.h"

namespace kelvano::testing {

// Each module's name and bytes: Impulse Tracker's first, then ProTracker's and Scream Tracker 3's.
std::vector<std::pair<std::string, std::vector<uint8_t>>> timing_modules();

}  // namespace kelvano::testing
