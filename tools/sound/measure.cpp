/*
 * Compares two recordings by loudness and by pitch content after lining them up in time. Onset
 * curves of both give the lag, the second recording is shifted by it, and both are then cut into
 * 50 ms frames whose chroma and levels are compared pairwise. The onset steps of 10 ms and the 50
 * ms frames are separate grids, and a lag is counted in onset steps.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "spectrum.h"
#include "sound_measure.h"

namespace kelvano::sound {

namespace {

constexpr double ONSET_HOP = RATE * 0.010;
constexpr size_t ONSET_WINDOW = 1024;
constexpr double FRAME_HOP = RATE * 0.050;
constexpr size_t CHROMA_WINDOW = 4096;
constexpr int MOST_LAG = 50;  // 0.5 s in onset steps
constexpr double SOUNDING_DB = 40;
constexpr double LOUDNESS_FLOOR_DB = 60;

// Each start is computed from k, not by adding rounded hops, so rounding never builds up: a hop of
// 220.5 gives 0, 220, 441.
size_t frame_start(size_t k, double hop) { return static_cast<size_t>(static_cast<double>(k) * hop); }

// Counts the frames that start inside the samples, so each holds at least one. With a hop of
// 220.5, 221 samples make one frame and 222 make two.
size_t frame_count(size_t samples, double hop) {
  return samples == 0 ? 0 : static_cast<size_t>(static_cast<double>(samples - 1) / hop) + 1;
}

// Correlation of n values from each offset, from -1 to 1; both ranges must lie inside their
// vectors. Too few values or a flat curve give 0 instead of a division by zero.
double pearson(const std::vector<double>& a, const std::vector<double>& b, size_t from_a, size_t from_b, size_t n) {
  if (n < 2) return 0;
  double mean_a = 0, mean_b = 0;
  for (size_t i = 0; i < n; ++i) mean_a += a[from_a + i], mean_b += b[from_b + i];
  mean_a /= static_cast<double>(n), mean_b /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = a[from_a + i] - mean_a, y = b[from_b + i] - mean_b;
    ab += x * y, aa += x * x, bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The level in dB of each 50 ms frame (its mean square), floored 60 dB under the loudest.
std::vector<double> frame_levels(const std::vector<float>& samples) {
  const size_t count = frame_count(samples.size(), FRAME_HOP);
  std::vector<double> levels(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t begin = frame_start(k, FRAME_HOP);
    const size_t end = std::min(samples.size(), frame_start(k + 1, FRAME_HOP));
    double power = 0;
    for (size_t i = begin; i < end; ++i) power += static_cast<double>(samples[i]) * samples[i];
    // The tiny addend keeps the logarithm finite: a silent frame comes out at -200 dB.
    levels[k] = 10 * std::log10(power / static_cast<double>(std::max<size_t>(end - begin, 1)) + 1e-20);
  }
  const double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
  for (double& level : levels) level = std::max(level, loudest - LOUDNESS_FLOOR_DB);
  return levels;
}

// Returns 0 for C up to 11 for B, or -1 outside 55 to 4000 Hz, which also keeps bin 0 away from
// the logarithm. 440 Hz is key 69, and 69 % 12 = 9, an A.
int pitch_class_of_bin(size_t bin) {
  const double hz = static_cast<double>(bin) * RATE / static_cast<double>(CHROMA_WINDOW);
  if (hz < 55 || hz > 4000) return -1;
  const long key = std::lround(69 + 12 * std::log2(hz / 440));
  return static_cast<int>(((key % 12) + 12) % 12);
}

// Matches pitch class pc of a with pc + rotation of b, so rotation 2 scores high when b sounds two
// semitones above a. A frame without energy scores 0.
double cosine(const Chroma& a, const Chroma& b, int rotation) {
  double ab = 0, aa = 0, bb = 0;
  for (int pc = 0; pc < 12; ++pc) {
    const double y = b[(pc + rotation) % 12];
    ab += a[pc] * y, aa += a[pc] * a[pc], bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// A positive lag drops the start of the samples; a negative one puts silence before them.
std::vector<float> shifted(const std::vector<float>& samples, int lag) {
  const size_t by = frame_start(static_cast<size_t>(std::abs(lag)), ONSET_HOP);
  if (lag >= 0) return std::vector<float>(samples.begin() + static_cast<long>(std::min(by, samples.size())), samples.end());
  std::vector<float> padded(by, 0.0f);
  padded.insert(padded.end(), samples.begin(), samples.end());
  return padded;
}

}  // namespace

// Sums, over all bins, how much each magnitude rose since the previous step; falls are ignored, so
// note starts stand out and decays do not. Dividing by the loudest magnitude makes the curve
// independent of overall volume. The first step has no predecessor and stays 0.
std::vector<double> onset_curve(const std::vector<float>& samples) {
  const size_t count = frame_count(samples.size(), ONSET_HOP);
  std::vector<std::vector<double>> spectra(count);
  double loudest = 0;
  for (size_t k = 0; k < count; ++k) {
    spectra[k] = hann_magnitudes(samples, frame_start(k, ONSET_HOP), ONSET_WINDOW);
    loudest = std::max(loudest, *std::max_element(spectra[k].begin(), spectra[k].end()));
  }
  std::vector<double> curve(count);
  // Silence would otherwise divide by zero below.
  if (loudest <= 0) return curve;
  for (auto& spectrum : spectra)
    for (double& m : spectrum) m = std::log(1 + 100 * m / loudest);
  for (size_t k = 1; k < count; ++k)
    for (size_t b = 0; b < spectra[k].size(); ++b) curve[k] += std::max(0.0, spectra[k][b] - spectra[k - 1][b]);
  return curve;
}

// A positive result means the second curve runs late: step k of the first matches step k + lag of
// the second. Empty curves give 0.
int best_lag(const std::vector<double>& first, const std::vector<double>& later) {
  int best = 0;
  double best_score = -1e9;
  for (int lag = -MOST_LAG; lag <= MOST_LAG; ++lag) {
    const size_t from_first = lag < 0 ? static_cast<size_t>(-lag) : 0;
    const size_t from_later = lag > 0 ? static_cast<size_t>(lag) : 0;
    if (from_first >= first.size() || from_later >= later.size()) continue;
    const size_t n = std::min(first.size() - from_first, later.size() - from_later);
    // The penalty grows to 0.1 at 50 steps, so a lag of 25 must correlate better by more than 0.05
    // to beat no lag. It also makes two flat curves settle on 0.
    const double score = pearson(first, later, from_first, from_later, n) - 0.1 * std::abs(lag) / MOST_LAG;
    if (score > best_score) best_score = score, best = lag;
  }
  return best;
}

ChromaFrames chroma_frames(const std::vector<float>& samples) {
  ChromaFrames frames;
  const std::vector<double> levels = frame_levels(samples);
  const double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
  std::vector<int> classes(CHROMA_WINDOW / 2 + 1);
  // A bin's pitch class is the same in every frame, so it is worked out once.
  for (size_t b = 0; b < classes.size(); ++b) classes[b] = pitch_class_of_bin(b);
  for (size_t k = 0; k < levels.size(); ++k) {
    const std::vector<double> magnitudes = hann_magnitudes(samples, frame_start(k, FRAME_HOP), CHROMA_WINDOW);
    Chroma chroma{};
    for (size_t b = 0; b < magnitudes.size(); ++b)
      if (classes[b] >= 0) chroma[static_cast<size_t>(classes[b])] += magnitudes[b] * magnitudes[b];
    frames.chroma.push_back(chroma);
    // In a silent recording every frame equals the loudest, so the first test alone would pass
    // them all; the -150 limit rejects them.
    frames.sounding.push_back(levels[k] >= loudest - SOUNDING_DB && loudest > -150);
  }
  return frames;
}

Figures compare_renderings(const Rendering& module, const Rendering& midi) {
  Figures figures;
  const int lag = best_lag(onset_curve(module.samples), onset_curve(midi.samples));
  figures.lag_seconds = lag * 0.010;
  const std::vector<float> aligned = shifted(midi.samples, lag);
  const ChromaFrames a = chroma_frames(module.samples);
  const ChromaFrames b = chroma_frames(aligned);
  const size_t n = std::min(a.chroma.size(), b.chroma.size());
  for (size_t k = 0; k < n; ++k) {
    // Pauses hold no pitch to compare, so a frame counts only when both recordings sound.
    if (!a.sounding[k] || !b.sounding[k]) continue;
    ++figures.frames;
    for (int s = 0; s < 12; ++s) figures.rotated[static_cast<size_t>(s)] += cosine(a.chroma[k], b.chroma[k], s);
  }
  if (figures.frames > 0)
    for (double& r : figures.rotated) r /= static_cast<double>(figures.frames);
  figures.chroma = figures.rotated[0];
  const auto best = std::max_element(figures.rotated.begin(), figures.rotated.end());
  const int s = static_cast<int>(best - figures.rotated.begin());
  // Folds 7..11 to the shorter way down: 10 semitones up becomes -2.
  figures.best_rotation = s > 6 ? s - 12 : s;
  // The margin keeps a near tie with the unrotated score from being reported as another key.
  figures.another_key = *best > figures.rotated[0] + 0.01;
  const std::vector<double> la = frame_levels(module.samples), lb = frame_levels(aligned);
  // Correlating dB levels ignores a constant difference in volume, which only adds an offset.
  figures.loudness = pearson(la, lb, 0, 0, std::min(la.size(), lb.size()));
  figures.duration = module.seconds > 0 ? midi.seconds / module.seconds : 0;
  return figures;
}

}  // namespace kelvano::sound
