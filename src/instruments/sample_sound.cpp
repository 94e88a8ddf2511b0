#include "instruments/sample_sound.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "instruments/fft.h"

namespace kelvano {

namespace {

constexpr double LOWEST_HZ = 25;      // about MIDI key 19
constexpr double HIGHEST_HZ = 5000;   // about MIDI key 111
constexpr size_t WINDOW = 8192;       // frames a loop is repeated to
constexpr size_t MOST_WINDOWS = 16;   // of the sustained part, half overlapping
constexpr double FADED = 1.0 / 30;    // a window this much quieter than the first ends the part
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

// Where the energy of the first 50 ms sits, in Hz.
double centroid(const std::vector<float>& frames, uint32_t rate) {
  const size_t wanted = std::max<size_t>(64, rate / 20);
  size_t n = 64;
  while (n < wanted && n < 4096) n <<= 1;
  const std::vector<std::complex<double>> x = windowed_spectrum(frames, n);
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
  return std::vector<float>(frames.begin() + static_cast<long>(start), frames.end());
}

// A part played at fewer frames a second than this is measured resampled up
// to at least it: a high tone at a low rate has too few frames a period for
// its period to be found (it would be taken for a multiple of it).
constexpr uint32_t LEAST_MEASURED_RATE = 8000;

// `part` at `factor` (a power of two) times its rate, band-limited: its
// spectrum, padded with zeros above its highest frequency, transformed back.
std::vector<float> resampled(const std::vector<float>& part, size_t factor) {
  size_t n = 1;
  while (n < part.size()) n <<= 1;
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < part.size(); ++i) x[i] = part[i];
  fft(x);
  std::vector<std::complex<double>> wide(n * factor);
  for (size_t k = 0; k < n / 2; ++k) {
    wide[k] = x[k];
    if (k > 0) wide[n * factor - k] = x[n - k];
  }
  fft(wide, true);
  std::vector<float> out(part.size() * factor);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(wide[i].real() * static_cast<double>(factor));
  return out;
}

struct Measured {
  PitchKind kind;
  double key;
  double aperiodicity;
};

PitchKind kind_of(double aperiodicity) {
  return aperiodicity < PITCHED_BELOW ? PitchKind::PITCHED
         : aperiodicity < UNSURE_BELOW ? PitchKind::UNSURE
                                       : PitchKind::UNPITCHED;
}

struct WindowPitch {
  double key;
  double aperiodicity;
};

// The key most windows agree on (within half a semitone of it), as the median
// of those: windows an octave apart must not be averaged into a key between.
Measured agreed_key(const std::vector<WindowPitch>& windows) {
  std::vector<WindowPitch> best;
  for (const WindowPitch& candidate : windows) {
    std::vector<WindowPitch> near;
    for (const WindowPitch& w : windows)
      if (std::fabs(w.key - candidate.key) < 0.5) near.push_back(w);
    if (near.size() > best.size()) best = near;
  }
  std::sort(best.begin(), best.end(), [](const WindowPitch& a, const WindowPitch& b) { return a.key < b.key; });
  const WindowPitch middle = best[best.size() / 2];
  return Measured{PitchKind::PITCHED, middle.key, middle.aperiodicity};
}

// The pitch of the sustained part, window by window: where half of the
// windows that sound have a stable period, the key most of them agree on (one
// long window would blur a pitch that drifts or a stretch of noise into its
// answer); else the steadiest window's, as unsure or unpitched.
std::optional<Measured> measure_part(const std::vector<float>& part, uint32_t rate) {
  const size_t window = std::max<size_t>(2048, 2 * static_cast<size_t>(std::ceil(rate / LOWEST_HZ)) + LEAST_FRAMES);
  const size_t hop = window / 2;
  std::vector<WindowPitch> pitched;
  std::optional<Period> steadiest;
  double first_rms = -1;
  size_t sounding = 0;
  for (size_t at = 0, count = 0; count < MOST_WINDOWS && (at == 0 || at + window <= part.size()); at += hop, ++count) {
    const std::vector<float> piece(part.begin() + static_cast<long>(at),
                                   part.begin() + static_cast<long>(std::min(part.size(), at + window)));
    const double level = rms(piece);
    if (first_rms < 0) first_rms = level;
    if (level < SILENT_RMS || level < first_rms * FADED) break;
    ++sounding;
    const std::optional<Period> period = fundamental(piece, rate);
    if (!period) continue;
    if (!steadiest || period->aperiodicity < steadiest->aperiodicity) steadiest = period;
    if (period->aperiodicity >= PITCHED_BELOW) continue;
    pitched.push_back({period->key, period->aperiodicity});
  }
  if (!pitched.empty() && pitched.size() * 2 >= sounding) return agreed_key(pitched);
  if (!steadiest) return std::nullopt;
  return Measured{kind_of(std::max(steadiest->aperiodicity, PITCHED_BELOW)), steadiest->key, steadiest->aperiodicity};
}

// What the strong spectral peaks of the sustained part hold above the lowest
// of them that are no harmonics of it: a third, a fifth, and whether one of
// those is the measured key's pitch class. A single note's partials are its
// harmonics: none.
struct ChordTones {
  double root = 0;  // the lowest peak's key
  bool third = false, fifth = false;
  bool measured_above = false;
};

std::optional<ChordTones> chord_tones(const std::vector<float>& part, uint32_t rate, std::optional<double> measured_key) {
  constexpr size_t N = 8192;
  constexpr double STRONG = 0.3;           // of the loudest peak's amplitude
  constexpr double LOWEST_ROOT_HZ = 50;
  constexpr double HARMONIC_CENTS = 30;    // a partial this near a multiple is a harmonic
  constexpr double NEAR_SEMITONES = 0.3;
  if (part.size() < N / 4) return std::nullopt;
  const size_t n = part.size() >= N ? N : part.size() >= N / 2 ? N / 2 : N / 4;
  const std::vector<std::complex<double>> x = windowed_spectrum(part, n);
  const double bin_hz = static_cast<double>(rate) / static_cast<double>(n);
  const size_t low = std::max<size_t>(2, static_cast<size_t>(LOWEST_ROOT_HZ / bin_hz));
  const size_t high = std::min(n / 2 - 1, static_cast<size_t>(HIGHEST_HZ / bin_hz));
  if (low + 2 >= high) return std::nullopt;
  std::vector<double> m(n / 2);
  for (size_t k = 0; k < n / 2; ++k) m[k] = std::abs(x[k]);
  const double loudest = *std::max_element(m.begin() + static_cast<long>(low), m.begin() + static_cast<long>(high));
  if (loudest <= 0) return std::nullopt;
  std::vector<double> peaks;  // Hz, rising
  for (size_t k = low; k < high; ++k) {
    if (m[k] < STRONG * loudest || m[k] <= m[k - 1] || m[k] < m[k + 1]) continue;
    const double a = std::log(m[k - 1] + 1e-12), b = std::log(m[k]), c = std::log(m[k + 1] + 1e-12);
    const double bend = a - 2 * b + c;
    peaks.push_back((static_cast<double>(k) + (bend < 0 ? 0.5 * (a - c) / bend : 0)) * bin_hz);
  }
  if (peaks.size() < 2) return std::nullopt;
  ChordTones tones;
  tones.root = key_of(peaks[0]);
  const double root = peaks[0];
  for (size_t i = 1; i < peaks.size(); ++i) {
    const double ratio = peaks[i] / root;
    const double multiple = std::round(ratio);
    if (multiple >= 1 && std::fabs(1200 * std::log2(ratio / multiple)) < HARMONIC_CENTS) continue;
    const double interval = 12 * std::log2(ratio);
    const double semitones = std::round(interval);
    if (std::fabs(interval - semitones) > NEAR_SEMITONES) continue;
    const int step = static_cast<int>(semitones) % 12;
    if (step != 3 && step != 4 && step != 7) continue;
    (step == 7 ? tones.fifth : tones.third) = true;
    if (!measured_key) continue;
    const double from_measured = std::fmod(std::fabs(key_of(peaks[i]) - *measured_key), 12.0);
    if (std::min(from_measured, 12 - from_measured) < NEAR_SEMITONES) tones.measured_above = true;
  }
  if (!tones.third && !tones.fifth) return std::nullopt;
  return tones;
}

std::optional<double> pitched_key(const std::vector<float>& frames, uint32_t rate) {
  if (rms(frames) < SILENT_RMS) return std::nullopt;
  const std::optional<Period> period = fundamental(frames, rate);
  if (!period || period->aperiodicity >= UNSURE_BELOW) return std::nullopt;
  return period->key;
}

size_t power_of_two_from(size_t n) {
  size_t power = 1;
  while (power < n) power <<= 1;
  return power;
}

// d[tau] = the sum over the first frames.size() - tau_max frames j of
// (x[j] - x[j + tau])^2, for tau from 0 to tau_max: the squares from running
// sums, the products from one correlation by FFT.
std::vector<double> differences(const std::vector<float>& frames, size_t tau_max) {
  const size_t span = frames.size() - tau_max;
  const size_t n = power_of_two_from(frames.size() + span);
  std::vector<std::complex<double>> head(n), whole(n);
  for (size_t j = 0; j < frames.size(); ++j) whole[j] = frames[j];
  for (size_t j = 0; j < span; ++j) head[j] = frames[j];
  fft(head);
  fft(whole);
  for (size_t k = 0; k < n; ++k) whole[k] *= std::conj(head[k]);
  fft(whole, true);
  std::vector<double> squares(frames.size() + 1, 0.0);
  for (size_t j = 0; j < frames.size(); ++j) squares[j + 1] = squares[j] + static_cast<double>(frames[j]) * frames[j];
  std::vector<double> d(tau_max + 1);
  for (size_t tau = 0; tau <= tau_max; ++tau)
    d[tau] = std::max(0.0, squares[span] + squares[tau + span] - squares[tau] - 2 * whole[tau].real());
  return d;
}

// The pitch of the sustained part; at a low rate also resampled, where that
// finds a higher tone that the rate holds (at its own rate the period of a
// high tone spans a few frames, and a multiple of it is found instead). A
// lower one is not taken: a chord's common period lies octaves below its root.
std::optional<Measured> measured_pitch(const std::vector<float>& part, uint32_t rate) {
  std::optional<Measured> measured = measure_part(part, rate);
  size_t factor = 1;
  while (rate * factor < LEAST_MEASURED_RATE) factor <<= 1;
  if (factor == 1) return measured;
  // Two windows' worth at the finer rate tell its period, at the cost of two.
  const std::vector<float> start(part.begin(), part.begin() + static_cast<long>(std::min(part.size(), 2 * WINDOW / factor)));
  const std::optional<Measured> finer = measure_part(resampled(start, factor), static_cast<uint32_t>(rate * factor));
  const double finer_hz = finer ? 440 * std::pow(2.0, (finer->key - 69) / 12) : 0;
  if (finer && finer->kind == PitchKind::PITCHED && finer_hz < 0.45 * rate &&
      (!measured || finer->key > measured->key + 0.5))
    return finer;
  return measured;
}


}  // namespace

std::optional<Period> fundamental(const std::vector<float>& frames, uint32_t rate) {
  if (frames.size() < LEAST_FRAMES || rate == 0) return std::nullopt;
  const size_t tau_min = std::max<size_t>(2, static_cast<size_t>(rate / HIGHEST_HZ));
  const size_t tau_max = std::min(frames.size() / 2, static_cast<size_t>(std::ceil(rate / LOWEST_HZ)));
  if (tau_max < tau_min + 3) return std::nullopt;
  // YIN: the difference of the frames with themselves a lag later, each lag's
  // normalised by the mean of the lags before it.
  std::vector<double> d = differences(frames, tau_max);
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
  // A strong upper partial ripples the difference, and the slope down to the
  // period's own dip can hold a shallow dip of its own a few frames short of
  // it (a vibraphone's 13th partial made B-flat a C): a dip twice as deep
  // within a quarter more lag is the period's.
  if (d[best] > CLEAN_DIP) {
    const size_t ahead = deepest_near(d, std::min(best + best / 8, tau_max - 1), best / 8);
    if (d[ahead] < d[best] / 2) best = ahead;
  }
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
  if (const std::optional<Measured> measured = measured_pitch(part, rate)) {
    sound.kind = measured->kind;
    sound.key = measured->key;
    sound.confidence = 1 - measured->aperiodicity;
  }
  // A chord's period can be one of its upper notes', or none clear: it is
  // measured by its root. A chord: a third and a fifth above its lowest
  // tone, or, where a key was measured, one of them that is that key.
  if (sound.kind != PitchKind::UNPITCHED) {
    const bool pitched = sound.kind == PitchKind::PITCHED;
    const std::optional<ChordTones> tones = chord_tones(part, rate, pitched ? std::optional(sound.key) : std::nullopt);
    if (tones && ((tones->third && tones->fifth) || tones->measured_above)) {
      sound.chord = true;
      // A key measured at the root's pitch class stands, its octave too.
      const auto pitch_class = [](double key) { return (std::lround(key) % 12 + 12) % 12; };
      if (!pitched || pitch_class(sound.key) != pitch_class(tones->root)) sound.key = tones->root;
      sound.kind = PitchKind::PITCHED;
    }
  }
  // The pitch at its start and near its end: a kick's falls by octaves.
  // The start is its first 30 ms: a kick's pitch has fallen far by 100 ms.
  const size_t piece = std::min<size_t>(2048, frames.size() / 3);
  const size_t start_piece = std::min(piece, std::max<size_t>(LEAST_FRAMES, rate * 3 / 100));
  if (piece >= LEAST_FRAMES) {
    sound.start_key =
        pitched_key(std::vector<float>(frames.begin(), frames.begin() + static_cast<long>(start_piece)), rate);
    const size_t end_from = std::max(heard, piece) - piece;
    sound.end_key = pitched_key(std::vector<float>(frames.begin() + static_cast<long>(end_from),
                                                   frames.begin() + static_cast<long>(end_from + piece)),
                                rate);
  }
  return sound;
}

}  // namespace kelvano
