/*
 * Takes one Hann-windowed FFT of a stretch of samples and returns its magnitudes without their
 * phase.
 */
#include "spectrum.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "instruments/fft.h"

namespace kelvano::sound {

std::vector<double> hann_magnitudes(const std::vector<float>& samples, size_t at, size_t n) {
  std::vector<std::complex<double>> values(n);
  for (size_t i = 0; i < n && at + i < samples.size(); ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    values[i] = samples[at + i] * window;
  }
  fft(values);
  // Real input makes the bins above n/2 mirror those below, so n = 8 needs just 5.
  std::vector<double> magnitudes(n / 2 + 1);
  for (size_t b = 0; b < magnitudes.size(); ++b) magnitudes[b] = std::abs(values[b]);
  return magnitudes;
}

}  // namespace kelvano::sound
