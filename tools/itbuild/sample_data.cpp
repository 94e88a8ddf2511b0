// A sample's data as Impulse Tracker stores it: plain frames, signed or
// unsigned, or its compressed forms, encoded here with every kind of width
// change the decoder must follow.
#include <algorithm>

#include "itbuild.h"

namespace itbuild {

namespace {

// Bits written least significant first, as the compressed form reads them.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;  // bits used of the last byte
  void put(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(1 << used);
      ++used;
    }
  }
};

// The deltas a width can hold without taking one for a width change.
bool fits(int delta, int width, int full) {
  if (width == full) return true;  // the low full - 1 bits: every delta of the sample's size
  const int half = 1 << (width - 1);
  if (width < 7) return delta > -half && delta < half;
  return delta >= -half + 4 * (full == 17 ? 2 : 1) && delta <= half - 1 - 4 * (full == 17 ? 2 : 1);
}

int width_for(int delta, int full) {
  for (int width = 1; width < full; ++width)
    if (fits(delta, width, full)) return width;
  return full;
}

// Writes the change from `width` to `next`.
void change_width(BitWriter& out, int width, int next, int full) {
  const int n = next < width ? next : next - 1;  // the decoder makes it n + 1 when n >= width
  if (width < 7) {
    out.put(1u << (width - 1), width);
    out.put(static_cast<uint32_t>(n - 1), full == 17 ? 4 : 3);
  } else if (width < full) {
    const int base = static_cast<int>((full == 17 ? 0xFFFFu : 0xFFu) >> (full - width)) - (full == 17 ? 8 : 4);
    out.put(static_cast<uint32_t>(base + n), width);
  } else {
    out.put((1u << (full - 1)) | static_cast<uint32_t>(next - 1), full);
  }
}

// One channel's frames in blocks of at most 0x8000 (8-bit) or 0x4000 (16-bit).
void compress(const std::vector<int>& frames, bool sixteen, bool deltas_of_deltas, size_t short_last,
              std::vector<uint8_t>& out) {
  const int full = sixteen ? 17 : 9;
  const uint32_t mask = sixteen ? 0xFFFF : 0xFF;
  const size_t per_block = sixteen ? 0x4000 : 0x8000;
  for (size_t begin = 0; begin < frames.size(); begin += per_block) {
    BitWriter bits;
    int width = full;
    int previous = 0, previous_delta = 0;
    for (size_t i = begin; i < std::min(frames.size(), begin + per_block); ++i) {
      const int frame = frames[i];
      int delta = frame - previous;
      previous = frame;
      if (deltas_of_deltas) {
        const int second = delta - previous_delta;
        previous_delta = delta;
        delta = second;
      }
      // As a signed number of the sample's size: sums wrap there.
      delta = static_cast<int>(static_cast<uint32_t>(delta) & mask);
      if (delta > static_cast<int>(mask >> 1)) delta -= static_cast<int>(mask) + 1;
      const int needed = width_for(delta, full);
      if (needed != width) {
        change_width(bits, width, needed, full);
        width = needed;
      }
      // At the full width the top bit is a width change's: the delta is the bits below it.
      const int value_bits = width == full ? full - 1 : width;
      bits.put(static_cast<uint32_t>(delta) & ((1u << value_bits) - 1), width);
    }
    // A last block cut short ends its frames early.
    if (begin + per_block >= frames.size()) bits.bytes.resize(bits.bytes.size() - std::min(bits.bytes.size(), short_last));
    out.push_back(static_cast<uint8_t>(bits.bytes.size()));
    out.push_back(static_cast<uint8_t>(bits.bytes.size() >> 8));
    out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
  }
}

void plain(const std::vector<int>& frames, bool sixteen, bool is_unsigned, std::vector<uint8_t>& out) {
  for (int frame : frames) {
    const int stored = is_unsigned ? frame + (sixteen ? 32768 : 128) : frame;
    out.push_back(static_cast<uint8_t>(stored));
    if (sixteen) out.push_back(static_cast<uint8_t>(stored >> 8));
  }
}

}  // namespace

NoteMap note_map_of(uint8_t sample) {
  NoteMap map;
  for (size_t note = 0; note < map.size(); ++note) map[note] = {static_cast<uint8_t>(note), sample};
  return map;
}

std::vector<uint8_t> sample_data(const SampleSpec& sample) {
  std::vector<uint8_t> out;
  if (sample.empty_blocks) {
    const size_t per_block = sample.sixteen_bit ? 0x4000 : 0x8000;
    const size_t length = sample.length_override.value_or(0);
    out.assign(2 * ((length + per_block - 1) / per_block), 0);  // each block a count of 0 bytes
    return out;
  }
  for (const std::vector<int>* side : {&sample.frames, &sample.right}) {
    if (side->empty()) continue;
    switch (sample.storage) {
      case SampleStorage::SIGNED: plain(*side, sample.sixteen_bit, false, out); break;
      case SampleStorage::UNSIGNED: plain(*side, sample.sixteen_bit, true, out); break;
      case SampleStorage::COMPRESSED: compress(*side, sample.sixteen_bit, false, sample.short_last_block, out); break;
      case SampleStorage::COMPRESSED_215:
        compress(*side, sample.sixteen_bit, true, sample.short_last_block, out);
        break;
    }
  }
  out.resize(out.size() - std::min(out.size(), sample.cut_bytes));
  return out;
}

}  // namespace itbuild
