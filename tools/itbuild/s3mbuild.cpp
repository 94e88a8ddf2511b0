/*
 * Lays out the module front to back in one growing byte vector, going back to fill in fields whose
 * values are known only later. The fixed header and the orders come first, then empty pointer
 * tables, sample headers, packed patterns and sample data. Each sample header, pattern and
 * sample's data is padded to a multiple of 16 before its position is taken, because the pointers
 * count in units of 16 bytes.
 */
#include "s3mbuild.h"

#include <algorithm>
#include <map>

namespace s3mbuild {

namespace {

// Overwrites two bytes that must already exist, low byte first; it never grows the vector, so
// callers resize or push beforehand.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  put16(out, at, value & 0xFFFF);
  put16(out, at + 2, value >> 16);
}
void pad16(std::vector<uint8_t>& out) {
  while (out.size() % 16 != 0) out.push_back(0);
}

// Groups the cells by row, keeping their given order within it; rows outside 0 to 63 are never
// visited. A cell on channel 2 with a note and a volume gets the mask 0x02 | 0x20 | 0x40 = 0x62,
// then its note, instrument and volume bytes.
std::vector<uint8_t> pack(const std::vector<S3mCell>& cells) {
  std::map<int, std::vector<S3mCell>> rows;
  for (const S3mCell& cell : cells) rows[cell.row].push_back(cell);
  std::vector<uint8_t> out;
  for (int row = 0; row < 64; ++row) {
    for (const S3mCell& cell : rows[row]) {
      uint8_t what = static_cast<uint8_t>(cell.channel & 31);
      if (cell.note >= 0 || cell.instrument != 0) what |= 0x20;
      if (cell.volume >= 0) what |= 0x40;
      if (cell.command != 0) what |= 0x80;
      out.push_back(what);
      if (what & 0x20) {
        // Note and instrument share one mask bit, so an instrument alone still needs a note byte:
        // 255 for none.
        out.push_back(static_cast<uint8_t>(cell.note >= 0 ? cell.note : 255));
        out.push_back(static_cast<uint8_t>(cell.instrument));
      }
      if (what & 0x40) out.push_back(static_cast<uint8_t>(cell.volume));
      if (what & 0x80) {
        out.push_back(static_cast<uint8_t>(cell.command));
        out.push_back(static_cast<uint8_t>(cell.info));
      }
    }
    // A zero ends each row, even an empty one, so a pattern without cells packs to 64 zeros.
    out.push_back(0);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> build_s3m(const S3mTune& tune) {
  std::vector<uint8_t> out(0x60, 0);
  std::copy_n(tune.title.begin(), std::min<size_t>(tune.title.size(), 27), out.begin());
  out[0x1C] = 0x1A;
  out[0x1D] = 16;
  const size_t orders = tune.orders.size() + (tune.orders.size() % 2);  // an even count, as Scream Tracker writes
  put16(out, 0x20, static_cast<uint32_t>(orders));
  put16(out, 0x22, static_cast<uint32_t>(tune.samples.size()));
  put16(out, 0x24, static_cast<uint32_t>(tune.patterns.size()));
  put16(out, 0x28, 0x1320);
  // Must agree with the last loop below: unsigned storage adds 128, so -128..127 becomes 0..255.
  put16(out, 0x2A, tune.signed_samples ? 1 : 2);
  std::copy_n("SCRM", 4, out.begin() + 0x2C);
  out[0x30] = tune.global_volume;
  out[0x31] = tune.speed;
  out[0x32] = tune.tempo;
  out[0x33] = static_cast<uint8_t>(tune.stereo ? 0xB0 : 0x30);
  out[0x35] = tune.pans ? 252 : 0;
  for (size_t ch = 0; ch < 32; ++ch) out[0x40 + ch] = ch < tune.channel_settings.size() ? tune.channel_settings[ch] : 255;
  // Three orders are stored as four, the added one being 255, the end marker.
  for (size_t i = 0; i < orders; ++i) out.push_back(i < tune.orders.size() ? tune.orders[i] : 255);
  const size_t sample_pointers = out.size();
  out.resize(out.size() + 2 * tune.samples.size());
  const size_t pattern_pointers = out.size();
  out.resize(out.size() + 2 * tune.patterns.size());
  if (tune.pans)
    for (size_t ch = 0; ch < 32; ++ch) out.push_back(ch < tune.pans->size() ? (*tune.pans)[ch] : 0);
  std::vector<size_t> headers;
  for (size_t i = 0; i < tune.samples.size(); ++i) {
    pad16(out);
    put16(out, sample_pointers + 2 * i, static_cast<uint32_t>(out.size() / 16));
    headers.push_back(out.size());
    out.resize(out.size() + 0x50, 0);
  }
  for (size_t p = 0; p < tune.patterns.size(); ++p) {
    pad16(out);
    put16(out, pattern_pointers + 2 * p, static_cast<uint32_t>(out.size() / 16));
    const std::vector<uint8_t> packed = pack(tune.patterns[p]);
    out.push_back(0);
    out.push_back(0);
    // The stored length leaves out its own two bytes. The sum is made as an int, so a negative
    // extra_length can understate it.
    put16(out, out.size() - 2, static_cast<uint32_t>(static_cast<int>(packed.size()) + tune.extra_length));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (size_t i = 0; i < tune.samples.size(); ++i) {
    const S3mSample& sample = tune.samples[i];
    pad16(out);
    const size_t h = headers[i];
    out[h] = 1;
    const uint32_t memseg = static_cast<uint32_t>(out.size() / 16);
    // The position takes 24 bits, the high byte stored apart from the low 16: data at offset
    // 0x123450 gives 0x12345, stored as 0x01 here and 0x2345 after it.
    out[h + 0x0D] = static_cast<uint8_t>(memseg >> 16);
    put16(out, h + 0x0E, memseg & 0xFFFF);
    put32(out, h + 0x10, static_cast<uint32_t>(sample.frames.size()));
    put32(out, h + 0x14, 0);
    put32(out, h + 0x18, static_cast<uint32_t>(sample.frames.size()));
    out[h + 0x1C] = sample.volume;
    out[h + 0x1F] = sample.loops ? 1 : 0;
    put32(out, h + 0x20, sample.c2_speed);
    std::copy_n(sample.name.begin(), std::min<size_t>(sample.name.size(), 27), out.begin() + static_cast<long>(h + 0x30));
    std::copy_n("SCRS", 4, out.begin() + static_cast<long>(h + 0x4C));
    for (int8_t frame : sample.frames)
      out.push_back(static_cast<uint8_t>(tune.signed_samples ? frame : frame + 128));
  }
  return out;
}

}  // namespace s3mbuild
