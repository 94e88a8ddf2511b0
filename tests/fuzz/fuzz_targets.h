// What each fuzz target does with one input; the regression test replays the
// saved inputs through the same functions. A fault aborts with a message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvano::testing {

// Module bytes to a MIDI file in memory, which must pass the strict check.
void fuzz_conversion(const uint8_t* data, size_t size);
// Configuration text to a channel map, which must hold MIDI channels 0..15 only.
void fuzz_configuration(const uint8_t* data, size_t size);

}  // namespace kelvano::testing
