/*
 * Renders a sample as a held note, reduces a note to a few loudness and spectral numbers, and adds
 * up how far two such sets differ. Loudness in 10 ms steps finds where the attack ends, and only
 * the frames after that go into the spectrum. The spectral traits are measured relative to the
 * fundamental of the given key, so a wrong key distorts them. A silent note, or one shorter than a
 * step, returns early with its levels and bands at the floor.
 */
#include "instruments/timbre.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "instruments/fft.h"

namespace kelvano {

namespace {

constexpr double FRAME_SECONDS = 0.01;  // the loudness is followed in steps of this
constexpr std::array<double, 3> LEVEL_AT = {0.25, 1.0, 1.9};
constexpr double SHORTEST_ATTACK = 0.005;
// With a quarter on each side, the zones on the harmonics and between them are equally wide, so
// evenly spread noise measures about 0 dB inharmonic.
constexpr double HARMONIC_REACH = 0.25;  // of the fundamental, each side of a harmonic
constexpr double RINGS_ABOVE_DB = -30;   // a note this far down after its end has stopped

// Takes amplitude ratios, hence 20 times the logarithm: 0.5 gives about -6 dB. Zero has no
// logarithm and gets the floor.
double decibels(double ratio) { return ratio > 0 ? std::max(TIMBRE_FLOOR_DB, 20 * std::log10(ratio)) : TIMBRE_FLOOR_DB; }

// The envelope's level (0..1) at `tick`, held at its sustain point as a held note is.
double envelope_level(const VolumeEnvelope& envelope, double tick) {
  const std::vector<VolumeEnvelope::Point>& points = envelope.points;
  if (points.empty()) return 1;
  // A sustain index outside the points is ignored, and the envelope then runs on to its last
  // level.
  if (envelope.sustain_point >= 0 && static_cast<size_t>(envelope.sustain_point) < points.size())
    tick = std::min(tick, static_cast<double>(points[static_cast<size_t>(envelope.sustain_point)].tick));
  if (tick <= points.front().tick) return points.front().level / 64.0;
  for (size_t i = 1; i < points.size(); ++i) {
    if (tick > points[i].tick) continue;
    // Levels between two points lie on a straight line: from 64 at tick 0 to 32 at tick 10, tick 5
    // gives 48 / 64 = 0.75.
    const double span = points[i].tick - points[i - 1].tick;
    const double part = span > 0 ? (tick - points[i - 1].tick) / span : 1;
    return (points[i - 1].level + part * (points[i].level - points[i - 1].level)) / 64.0;
  }
  return points.back().level / 64.0;
}

// The RMS of each step of the note.
std::vector<double> loudness_steps(const std::vector<float>& note, size_t step) {
  std::vector<double> steps;
  // An incomplete last step is dropped. The step must not be 0, or this loop would not advance.
  for (size_t begin = 0; begin + step <= note.size(); begin += step) {
    double sum = 0;
    for (size_t i = begin; i < begin + step; ++i) sum += static_cast<double>(note[i]) * note[i];
    steps.push_back(std::sqrt(sum / static_cast<double>(step)));
  }
  return steps;
}

// The power of the spectrum's bins between two frequencies.
double power_between(const std::vector<std::complex<double>>& x, double bin_hz, double low, double high) {
  double power = 0;
  const size_t half = x.size() / 2;
  // Bin 0, the constant offset, is left out. The low edge is included and the high one is not, so
  // adjoining bands share no bin: with bins of 10 Hz, 25 to 45 Hz takes bins 3 and 4.
  for (size_t k = static_cast<size_t>(std::max(1.0, std::ceil(low / bin_hz))); k < half && k * bin_hz < high; ++k)
    power += std::norm(x[k]);
  return power;
}

void measure_spectrum(Timbre& t, const std::vector<float>& part, uint32_t rate, double key) {
  // The size doubles until it covers a tenth of a second or reaches 8192: a rate of 8000 gives
  // 1024 and bins of about 7.8 Hz.
  size_t n = 256;
  while (n < rate / 10 && n < 8192) n <<= 1;
  const std::vector<std::complex<double>> x = windowed_spectrum(part, n);
  const double bin_hz = static_cast<double>(rate) / static_cast<double>(n);
  const double f0 = 440 * std::pow(2.0, (key - 69) / 12);
  // Each band is an octave wide, centred on f0 times 1, 2, 4, 8 or 16: b = 2 reaches from about
  // 2.8 to 5.7 times f0.
  std::array<double, 5> power{};
  for (size_t b = 0; b < power.size(); ++b)
    power[b] = power_between(x, bin_hz, f0 * std::pow(2.0, b - 0.5), f0 * std::pow(2.0, b + 0.5));
  const double strongest = *std::max_element(power.begin(), power.end());
  // Powers take 10 times the logarithm. The strongest band comes out at 0 dB, and 1e-30 keeps the
  // logarithm finite for an empty one.
  for (size_t b = 0; b < power.size(); ++b)
    t.bands[b] = strongest > 0 ? std::max(TIMBRE_FLOOR_DB, 10 * std::log10(std::max(power[b], 1e-30) / strongest))
                               : TIMBRE_FLOOR_DB;
  double weighted = 0, total = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    const double hz = static_cast<double>(k) * bin_hz;
    if (hz < f0 / 2 || hz > f0 * 32) continue;
    weighted += std::norm(x[k]) * hz;
    total += std::norm(x[k]);
  }
  t.brightness = total > 0 ? std::log2(weighted / total / f0) : 0;
  double odd = 0, even = 0;
  for (int h = 2; h <= 9; ++h) {
    const double p = power_between(x, bin_hz, f0 * (h - HARMONIC_REACH), f0 * (h + HARMONIC_REACH));
    (h % 2 != 0 ? odd : even) += p;
  }
  // With no power on one side the ratio would be zero or infinite, so the trait stays at a neutral
  // 0.
  t.odd_even = odd > 0 && even > 0 ? std::clamp(10 * std::log10(odd / even), -30.0, 30.0) : 0;
  double on = 0, between = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    // A bin at 2.2 times f0 counts as on harmonic 2, one at 2.5 as between.
    const double harmonic = static_cast<double>(k) * bin_hz / f0;
    if (harmonic < 1 - HARMONIC_REACH || harmonic > 12 + HARMONIC_REACH) continue;
    (std::fabs(harmonic - std::round(harmonic)) <= HARMONIC_REACH ? on : between) += std::norm(x[k]);
  }
  if (on > 0) t.inharmonic = std::clamp(10 * std::log10(std::max(between, 1e-30) / on), -40.0, 10.0);
}

}  // namespace

std::vector<float> held_note(const std::vector<float>& frames, uint32_t rate,
                             std::optional<std::pair<uint32_t, uint32_t>> loop, const VolumeEnvelope* envelope,
                             double tick_seconds) {
  const size_t length = static_cast<size_t>(TIMBRE_SECONDS * rate);
  std::vector<float> note(length, 0.0f);
  // A loop that is empty or ends past the given frames is ignored, and the sample plays once.
  const bool loops = loop && loop->second <= frames.size() && loop->second > loop->first;
  for (size_t i = 0, at = 0; i < length; ++i, ++at) {
    // The loop's end is exclusive: with a loop from 100 to 300, frame 299 is followed by frame
    // 100.
    if (loops && at >= loop->second) at = loop->first;
    if (at >= frames.size()) break;
    note[i] = frames[at];
  }
  if (envelope != nullptr && tick_seconds > 0)
    for (size_t i = 0; i < length; ++i)
      note[i] *= static_cast<float>(envelope_level(*envelope, static_cast<double>(i) / rate / tick_seconds));
  return note;
}

Timbre measure_timbre(const std::vector<float>& note, uint32_t rate, double key, std::optional<size_t> released_at) {
  Timbre t;
  // Needs a tenth of a second before the release and three tenths after it; otherwise the release
  // keeps its default, the floor.
  if (released_at && *released_at >= rate / 10 && *released_at + rate * 3 / 10 <= note.size()) {
    const auto part_rms = [&](size_t begin, size_t end) {
      double sum = 0;
      for (size_t i = begin; i < end; ++i) sum += static_cast<double>(note[i]) * note[i];
      return std::sqrt(sum / static_cast<double>(end - begin));
    };
    const double held = part_rms(*released_at - rate / 10, *released_at);
    if (held > 0) t.release = decibels(part_rms(*released_at + rate / 5, *released_at + rate * 3 / 10) / held);
  }
  t.levels.fill(TIMBRE_FLOOR_DB);
  t.bands.fill(TIMBRE_FLOOR_DB);
  // A rate under 100 would round to a step of 0, which loudness_steps cannot take.
  const size_t step = std::max<size_t>(1, static_cast<size_t>(rate * FRAME_SECONDS));
  const std::vector<double> steps = loudness_steps(note, step);
  if (steps.empty()) return t;
  const double loudest = *std::max_element(steps.begin(), steps.end());
  if (loudest <= 0) return t;
  // 0.708 is about -3 dB. The loudest step itself passes the test, so the search cannot run off
  // the end.
  const size_t attacked =
      static_cast<size_t>(std::find_if(steps.begin(), steps.end(), [&](double s) { return s >= loudest * 0.708; }) -
                          steps.begin());
  t.attack = static_cast<double>(attacked + 1) * FRAME_SECONDS;
  for (size_t i = 0; i < LEVEL_AT.size(); ++i) {
    const size_t at = static_cast<size_t>(LEVEL_AT[i] / FRAME_SECONDS);
    if (at < steps.size()) t.levels[i] = decibels(steps[at] / loudest);
  }
  // The spectrum where the attack is over: its harmonics, not its click.
  const size_t from = std::min(note.size(), (attacked + 2) * step);
  // Starting two steps on skips the step that reached the threshold and the one after it; the
  // clamp can leave this part empty.
  measure_spectrum(t, std::vector<float>(note.begin() + static_cast<long>(from), note.end()), rate, key);
  return t;
}

double timbre_distance(const Timbre& a, const Timbre& b) {
  const auto octaves = [](double seconds) { return std::log2(std::max(seconds, SHORTEST_ATTACK)); };
  // The lower limit also keeps a zero attack out of the logarithm. Attacks of 0.01 s and 0.04 s
  // lie 2 apart.
  double d = std::fabs(octaves(a.attack) - octaves(b.attack));
  for (size_t i = 0; i < a.levels.size(); ++i) d += std::fabs(a.levels[i] - b.levels[i]) / 20;
  for (size_t i = 0; i < a.bands.size(); ++i) d += std::fabs(a.bands[i] - b.bands[i]) / 10;
  d += std::fabs(a.brightness - b.brightness);
  d += std::fabs(a.odd_even - b.odd_even) / 20;
  d += std::fabs(a.inharmonic - b.inharmonic) / 10;
  const auto rings = [](double release) { return std::max(release, RINGS_ABOVE_DB); };
  d += std::fabs(rings(a.release) - rings(b.release)) / 10;
  return d;
}

}  // namespace kelvano
