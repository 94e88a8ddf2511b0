/*
 * Writes a MOD file front to back: title, 31 sample headers, order table, tag, patterns, then
 * sample frames. Nothing points at anything else, so a reader finds each part by the sizes and
 * counts before it, and the order of the writes is the format.
 */
#include "modbuild.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace modbuild {

namespace {

void put_be16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Cuts longer text and fills shorter text with zeros, so the field takes exactly size bytes.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace

uint16_t period_of(int note) {
  constexpr std::array<uint16_t, 12> OCTAVE = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
  const int from_c4 = note - 48;
  // Rounds down for notes below 48 too, where plain division would round towards zero. Note 47
  // gives octave -1 and index 11, so its period is 453 << 1 = 906.
  const int octave = from_c4 >= 0 ? from_c4 / 12 : -((11 - from_c4) / 12);
  const uint16_t base = OCTAVE[static_cast<size_t>(from_c4 - 12 * octave)];
  return static_cast<uint16_t>(octave >= 0 ? base >> octave : base << -octave);
}

std::vector<uint8_t> build_mod(const ModTune& tune) {
  std::vector<uint8_t> out;
  put_text(out, tune.title, 20);
  for (size_t i = 0; i < 31; ++i) {
    const ModSample sample = i < tune.samples.size() ? tune.samples[i] : ModSample{};
    put_text(out, sample.name, 22);
    // Lengths count words of two bytes: 100 frames are stored as 50.
    put_be16(out, static_cast<uint32_t>(sample.frames.size() / 2));
    out.push_back(static_cast<uint8_t>(sample.finetune & 0x0F));
    out.push_back(sample.volume);
    put_be16(out, sample.loop_start);
    put_be16(out, sample.loop_length);
  }
  out.push_back(static_cast<uint8_t>(tune.orders.size()));
  out.push_back(127);
  for (size_t i = 0; i < 128; ++i) out.push_back(i < tune.orders.size() ? tune.orders[i] : 0);
  put_text(out, tune.tag, 4);
  const size_t pattern_bytes = 64 * 4 * static_cast<size_t>(tune.channels);
  for (const std::vector<ModCell>& cells : tune.patterns) {
    // Starts zeroed, so places without a cell stay empty.
    std::vector<uint8_t> pattern(pattern_bytes);
    for (const ModCell& cell : cells) {
      uint8_t* b = pattern.data() + (static_cast<size_t>(cell.row) * tune.channels + cell.channel) * 4;
      // The sample number is split over two bytes around the 12-bit period: sample 0x12, period
      // 856 (0x358) and effect 0x0C give 13 58 2C.
      b[0] = static_cast<uint8_t>((cell.sample & 0xF0) | (cell.period >> 8 & 0x0F));
      b[1] = static_cast<uint8_t>(cell.period);
      b[2] = static_cast<uint8_t>((cell.sample & 0x0F) << 4 | (cell.effect & 0x0F));
      b[3] = cell.param;
    }
    out.insert(out.end(), pattern.begin(), pattern.end());
  }
  for (const ModSample& sample : tune.samples)
    for (int8_t frame : sample.frames) out.push_back(static_cast<uint8_t>(frame));
  return out;
}

}  // namespace modbuild
