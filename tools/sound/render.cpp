/*
 * Brings both sides of a comparison to one form, a mono Rendering at RATE: a module is played
 * through libopenmpt, a WAV file is walked chunk by chunk. Either way the samples may be cut at a
 * limit while `seconds` still tells the whole length. Input that cannot be used ends in an
 * exception, not an empty Rendering.
 */
#include <cstring>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <stdexcept>

#include "sound_measure.h"

namespace kelvano::sound {

namespace {

constexpr size_t MOST_SAMPLES = static_cast<size_t>(RATE * MOST_SECONDS);

// Builds the value from its last byte down: 22 56 (hex) gives 0x5622, 22050. The bounds check
// makes a truncated file throw here.
uint32_t little_endian(const std::vector<uint8_t>& bytes, size_t at, int size) {
  if (at + static_cast<size_t>(size) > bytes.size()) throw std::runtime_error("a WAV file cut short");
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
  return value;
}

float wav_sample(const std::vector<uint8_t>& bytes, size_t at, int bits) {
  const uint32_t raw = little_endian(bytes, at, bits / 8);
  // The cast to int16_t restores the sign before scaling: 0xFFFF becomes -1, not 65535.
  if (bits == 16) return static_cast<float>(static_cast<int16_t>(raw)) / 32768.0f;
  float value;
  std::memcpy(&value, &raw, sizeof value);
  return value;
}

}  // namespace

Rendering render_module(const std::vector<uint8_t>& bytes) {
  openmpt::module module(bytes);
  module.select_subsong(0);
  module.set_repeat_count(0);
  Rendering rendering;
  rendering.seconds = module.get_duration_seconds();
  std::vector<float> left(4096), right(4096);
  while (rendering.samples.size() < MOST_SAMPLES) {
    const size_t got = module.read(RATE, left.size(), left.data(), right.data());
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) rendering.samples.push_back((left[i] + right[i]) / 2);
  }
  // Whole blocks overshoot the limit: 646 full reads of 4096 make 2,646,016 samples, 16 too many.
  if (rendering.samples.size() > MOST_SAMPLES) rendering.samples.resize(MOST_SAMPLES);
  return rendering;
}

Rendering read_wav(const std::string& path, double most_seconds) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    throw std::runtime_error(path + " is not a WAV file");
  int channels = 0, bits = 0, format = 0;
  uint32_t rate = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(reinterpret_cast<const char*>(bytes.data() + at), 4);
    // A chunk that claims more than the file holds is cut to what is left; the loop's condition
    // keeps the subtraction from wrapping.
    const size_t size = std::min<size_t>(little_endian(bytes, at + 4, 4), bytes.size() - at - 8);
    if (id == "fmt ") {
      format = static_cast<int>(little_endian(bytes, at + 8, 2));
      channels = static_cast<int>(little_endian(bytes, at + 10, 2));
      rate = little_endian(bytes, at + 12, 4);
      bits = static_cast<int>(little_endian(bytes, at + 22, 2));
      // The extensible format keeps the real format code at the start of its subformat field.
      if (format == 0xFFFE) format = static_cast<int>(little_endian(bytes, at + 32, 2));
    } else if (id == "data") {
      // Data before any "fmt " chunk fails here too, as rate is still 0. Passing also means
      // `frame` is not zero for the divisions below.
      if (rate != RATE || channels < 1 || !((format == 1 && bits == 16) || (format == 3 && bits == 32)))
        throw std::runtime_error(path + ": not 16-bit or float samples at 22050 Hz");
      const size_t frame = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
      Rendering rendering;
      rendering.seconds = static_cast<double>(size / frame) / RATE;
      for (size_t f = 0; f < size / frame && f < static_cast<size_t>(RATE * most_seconds); ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += wav_sample(bytes, at + 8 + f * frame + static_cast<size_t>(c * bits / 8), bits);
        rendering.samples.push_back(sum / static_cast<float>(channels));
      }
      return rendering;
    }
    // Chunks are padded to an even length: a size of 5 moves on 14 bytes.
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error(path + " has no samples");
}

}  // namespace kelvano::sound
