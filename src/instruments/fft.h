// A radix-2 fast Fourier transform, in place, for measuring samples.
#pragma once

#include <complex>
#include <vector>

namespace kelvano {

// `values.size()` must be a power of two; `inverse` transforms back (and
// divides by the size).
void fft(std::vector<std::complex<double>>& values, bool inverse = false);

// The spectrum of the first `n` frames (a power of two) under a Hann window;
// frames past the end count as silence.
std::vector<std::complex<double>> windowed_spectrum(const std::vector<float>& frames, size_t n);

}  // namespace kelvano
