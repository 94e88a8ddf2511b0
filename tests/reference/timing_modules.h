// Modules crafted to exercise every timing rule, for comparison with libopenmpt.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "itbuild.h"

namespace kelvano::testing {

std::vector<std::pair<std::string, itbuild::ModuleSpec>> timing_modules();

}  // namespace kelvano::testing
