// Windowed spectra for the sound measure.
#pragma once

#include <cstddef>
#include <vector>

namespace kelvano::sound {

// The magnitudes of bins 0..n/2 of `n` samples from `at` (zeros past the end),
// each multiplied by a Hann window first; `n` a power of two.
std::vector<double> hann_magnitudes(const std::vector<float>& samples, size_t at, size_t n);

}  // namespace kelvano::sound
