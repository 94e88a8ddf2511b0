#include "instruments/sample_sound.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kelvano {

namespace {

constexpr double LOWEST_HZ = 25;      // about MIDI key 19
constexpr double HIGHEST_HZ = 5000;   // about MIDI key 111
constexpr size_t WINDOW = 8192;       // frames of the sustained part measured
constexpr size_t LEAST_FRAMES = 64;   // less is too little to tell
constexpr double SILENT_RMS = 1e-3;
// A first dip this deep is taken at once; deeper dips at twice its period win
// over a shallower one (a strong second harmonic must not pass for the fundamental).
constexpr double CLEAN_DIP = 0.02;

double key_of(double hz) { return 69 + 12 * std::log2(hz / 440); }

double rms(const std::vector<float>& frames) {
  double sum = 0;
  for (float f : frames) sum += static_cast<double>(f) * f;
  return frames.empty() ? 0 : std::sqrt(sum / static_cast<double>(frames.size()));
}

// The local minimum of `d` around `tau`, within `reach`.
size_t deepest_near(const std::vector<double>& d, size_t tau, size_t reach) {
  size_t best = tau;
  for (size_t t = tau > reach ? tau - reach : 1; t <= tau + reach && t < d.size(); ++t)
    if (d[t] < d[best]) best = t;
  return best;
}

void fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
    for (size_t i = 0; i < n; i += length) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < length / 2; ++k, w *= step) {
        const std::complex<double> a = x[i + k], b = x[i + k + length / 2] * w;
        x[i + k] = a + b;
        x[i + k + length / 2] = a - b;
      }
    }
  }
}

// Where the energy of the first 50 ms sits, in Hz.
double centroid(const std::vector<float>& frames, uint32_t rate) {
  const size_t wanted = std::max<size_t>(64, rate / 20);
  size_t n = 64;
  while (n < wanted && n < 4096) n <<= 1;
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n && i < frames.size(); ++i)
    x[i] = frames[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1)));
  fft(x);
  double weighted = 0, total = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    const double power = std::norm(x[k]);
    weighted += power * static_cast<double>(k) * rate / static_cast<double>(n);
    total += power;
  }
  return total > 0 ? weighted / total : 0;
}

// The part that sustains: the loop, repeated to a window's length; else the
// frames after the attack (its loudest moment, and 10 ms more).
std::vector<float> sustained_part(const std::vector<float>& frames, uint32_t rate,
                                  std::optional<std::pair<uint32_t, uint32_t>> loop) {
  if (loop) {
    const size_t begin = loop->first, end = std::min<size_t>(loop->second, frames.size());
    if (end > begin + 4) {
      std::vector<float> repeated;
      while (repeated.size() < WINDOW) repeated.insert(repeated.end(), frames.begin() + begin, frames.begin() + end);
      return repeated;
    }
  }
  const size_t attack_span = std::max<size_t>(1, std::min(frames.size() * 3 / 10, static_cast<size_t>(rate / 10)));
  size_t peak = 0;
  for (size_t i = 0; i < attack_span; ++i)
    if (std::fabs(frames[i]) > std::fabs(frames[peak])) peak = i;
  size_t start = peak + rate / 100;
  if (start + LEAST_FRAMES > frames.size()) start = frames.size() > LEAST_FRAMES ? frames.size() - LEAST_FRAMES : 0;
  return std::vector<float>(frames.begin() + static_cast<long>(start),
                            frames.begin() + static_cast<long>(std::min(frames.size(), start + WINDOW)));
}

std::optional<double> pitched_key(const std::vector<float>& frames, uint32_t rate) {
  if (rms(frames) < SILENT_RMS) return std::nullopt;
  const std::optional<Period> period = fundamental(frames, rate);
  if (!period || period->aperiodicity >= UNSURE_BELOW) return std::nullopt;
  return period->key;
}

}  // namespace

std::optional<Period> fundamental(const std::vector<float>& frames, uint32_t rate) {
  if (frames.size() < LEAST_FRAMES || rate == 0) return std::nullopt;
  const size_t tau_min = std::max<size_t>(2, static_cast<size_t>(rate / HIGHEST_HZ));
  const size_t tau_max = std::min(frames.size() / 2, static_cast<size_t>(std::ceil(rate / LOWEST_HZ)));
  if (tau_max < tau_min + 3) return std::nullopt;
  // YIN: the difference of the frames with themselves a lag later, each lag's
  // normalised by the mean of the lags before it.
  const size_t span = frames.size() - tau_max;
  std::vector<double> d(tau_max + 1, 0.0);
  for (size_t tau = 1; tau <= tau_max; ++tau) {
    double sum = 0;
    for (size_t j = 0; j < span; ++j) {
      const double diff = static_cast<double>(frames[j]) - frames[j + tau];
      sum += diff * diff;
    }
    d[tau] = sum;
  }
  d[0] = 1;
  double running = 0;
  for (size_t tau = 1; tau <= tau_max; ++tau) {
    running += d[tau];
    d[tau] = running > 0 ? d[tau] * static_cast<double>(tau) / running : 1;
  }
  size_t best = 0;
  for (size_t tau = tau_min; tau < tau_max && best == 0; ++tau) {
    if (d[tau] >= PITCHED_BELOW) continue;
    while (tau + 1 < tau_max && d[tau + 1] < d[tau]) ++tau;
    best = tau;
  }
  if (best == 0) best = static_cast<size_t>(std::min_element(d.begin() + static_cast<long>(tau_min), d.end() - 1) - d.begin());
  if (d[best] > CLEAN_DIP && 2 * best + 3 < tau_max) {
    const size_t twice = deepest_near(d, 2 * best, 3);
    if (d[twice] < d[best] / 2) best = twice;
  }
  double tau = static_cast<double>(best);
  if (best > 1 && best + 1 <= tau_max) {
    const double a = d[best - 1], b = d[best], c = d[best + 1];
    const double bend = a - 2 * b + c;
    if (bend > 0) tau += 0.5 * (a - c) / bend;
  }
  return Period{key_of(rate / tau), d[best]};
}

SampleSound analyse_sound(const std::vector<float>& frames, uint32_t rate,
                          std::optional<std::pair<uint32_t, uint32_t>> loop) {
  SampleSound sound;
  sound.looped = loop.has_value();
  if (rate == 0) return sound;
  const size_t heard = loop ? std::min<size_t>(loop->second, frames.size()) : frames.size();
  sound.seconds = static_cast<double>(heard) / rate;
  if (frames.size() < LEAST_FRAMES) return sound;
  sound.centroid_hz = centroid(frames, rate);
  const std::vector<float> part = sustained_part(frames, rate, loop);
  if (rms(part) >= SILENT_RMS) {
    if (const std::optional<Period> period = fundamental(part, rate)) {
      sound.key = period->key;
      sound.confidence = 1 - period->aperiodicity;
      sound.kind = period->aperiodicity < PITCHED_BELOW ? PitchKind::PITCHED
                   : period->aperiodicity < UNSURE_BELOW ? PitchKind::UNSURE
                                                         : PitchKind::UNPITCHED;
    }
  }
  // The pitch at its start and near its end: a kick's falls by octaves.
  const size_t piece = std::min<size_t>(2048, frames.size() / 3);
  if (piece >= LEAST_FRAMES) {
    sound.start_key = pitched_key(std::vector<float>(frames.begin(), frames.begin() + static_cast<long>(piece)), rate);
    const size_t end_from = std::max(heard, piece) - piece;
    sound.end_key = pitched_key(std::vector<float>(frames.begin() + static_cast<long>(end_from),
                                                   frames.begin() + static_cast<long>(end_from + piece)),
                                rate);
  }
  return sound;
}

}  // namespace kelvano
