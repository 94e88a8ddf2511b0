// Sample data stored plain, as most formats store it: 8- or 16-bit
// little-endian frames, signed or not, a stereo sample's left side first.
#pragma once

#include "formats/formats.h"

namespace kelvano {

// How a sample's flags and conversion byte say its plain data is stored
// (SampleFacts): 16 bits where sixteen_bit(), signed where conversion bit 0 is set.
inline constexpr uint8_t SIGNED_DATA = 0x01;

// True where the sample's plain data lies in the file whole.
bool plain_sample_in_file(const ModuleData& module, const SampleFacts& sample);
// The sample's frames (see read_sample_sides); none where its data is not
// in the file whole.
SampleSides read_plain_sample(const ModuleData& module, const SampleFacts& sample, size_t most);

}  // namespace kelvano
