/*
 * Transforms complex values in place: they are first put in bit-reversed order, then merged in
 * blocks of doubling length. windowed_spectrum fades real frames in and out before running the
 * forward transform on them.
 */
#include "instruments/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace kelvano {

void fft(std::vector<std::complex<double>>& values, bool inverse) {
  const size_t n = values.size();
  // j follows i with its bits reversed, by adding one from the top bit down: for n = 8, i = 1, 2,
  // 3 gives j = 4, 2, 6.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping only when i < j keeps a pair from being swapped back.
    if (i < j) std::swap(values[i], values[j]);
  }
  const double sign = inverse ? 1 : -1;
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, sign * 2 * std::numbers::pi / static_cast<double>(length));
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> turn = 1;
      for (size_t k = 0; k < length / 2; ++k, turn *= step) {
        const std::complex<double> a = values[start + k];
        const std::complex<double> b = values[start + k + length / 2] * turn;
        values[start + k] = a + b;
        values[start + k + length / 2] = a - b;
      }
    }
  }
  if (inverse)
    for (auto& value : values) value /= static_cast<double>(n);
}

std::vector<std::complex<double>> windowed_spectrum(const std::vector<float>& frames, size_t n) {
  // Starts as zeros, which is what stands for frames past the end.
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n && i < frames.size(); ++i)
    x[i] = frames[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1)));
  fft(x);
  return x;
}

}  // namespace kelvano
