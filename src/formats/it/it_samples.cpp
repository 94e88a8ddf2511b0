#include <algorithm>

#include "base/format.h"
#include "formats/it/it.h"
#include "formats/it/it_layout.h"
#include "formats/pcm.h"

namespace kelvano {

namespace {


uint32_t dword_at(std::span<const uint8_t> header, size_t at) { return le32(header.subspan(at)); }

// Reads bit fields least significant first from one compressed block; past
// its end it reads nothing more.
struct BitReader {
  std::span<const uint8_t> bytes;
  size_t bit = 0;
  bool ended = false;
  uint32_t read(int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i, ++bit) {
      if (bit / 8 >= bytes.size()) {
        ended = true;
        return 0;
      }
      value |= static_cast<uint32_t>((bytes[bit / 8] >> (bit % 8)) & 1) << i;
    }
    return value;
  }
};

int as_signed(uint32_t value, int width) {
  const uint32_t sign = uint32_t{1} << (width - 1);
  return static_cast<int>(value & (sign - 1)) - static_cast<int>(value & sign);
}

// One block's frames into `out` (its first `count`); a block that ends early
// ends its frames, the rest staying 0. Returns the frames it held.
size_t decompress_block(std::span<const uint8_t> block, bool sixteen, bool deltas_of_deltas, std::span<int> out) {
  const int full = sixteen ? 17 : 9;
  const uint32_t mask = sixteen ? 0xFFFF : 0xFF;
  BitReader bits{block};
  int width = full;
  uint32_t sum = 0, second = 0;
  size_t written = 0;
  while (written < out.size()) {
    const uint32_t value = bits.read(width);
    if (bits.ended) return written;
    int next = 0;  // a width change's new width, or 0 for a delta
    int delta = 0;
    if (width < 7) {
      if (value == uint32_t{1} << (width - 1)) {
        const int n = static_cast<int>(bits.read(sixteen ? 4 : 3)) + 1;
        if (bits.ended) return written;
        next = n < width ? n : n + 1;
      } else {
        delta = as_signed(value, width);
      }
    } else if (width < full) {
      const auto base = static_cast<uint32_t>(((sixteen ? 0xFFFFu : 0xFFu) >> (full - width)) - (sixteen ? 8 : 4));
      if (value > base && value <= base + (sixteen ? 16 : 8)) {
        const int n = static_cast<int>(value - base);
        next = n < width ? n : n + 1;
      } else {
        delta = as_signed(value, width);
      }
    } else if ((value >> (full - 1)) & 1) {
      next = static_cast<int>((value + 1) & 0xFF);
    } else {
      delta = as_signed(value, full - 1);
    }
    if (next != 0) {
      // A width the format has no room for ends the block.
      if (next > full) return written;
      width = next;
      continue;
    }
    sum = (sum + static_cast<uint32_t>(delta)) & mask;
    second = (second + sum) & mask;
    const uint32_t frame = deltas_of_deltas ? second : sum;
    out[written++] = as_signed(frame, sixteen ? 16 : 8);
  }
  return written;
}

// Where a side's compressed blocks end, and how far into the side its blocks
// held frames (what follows is silence that the file does not hold).
struct Decompressed {
  uint64_t end = 0;
  size_t held = 0;
};

// The first frames of one side of a compressed sample (as many as `out`
// holds) from `offset`, whose blocks hold all `total` of its frames; nothing
// where a block lies outside the file.
std::optional<Decompressed> decompress(const ModuleData& module, uint64_t offset, const SampleFacts& sample,
                                       size_t total, std::span<int> out) {
  const size_t per_block = sample.sixteen_bit() ? 0x4000 : 0x8000;
  const bool deltas_of_deltas = (sample.conversion & 0x04) != 0;
  std::vector<uint8_t> block;
  size_t held = 0;
  for (size_t done = 0; done < total; done += per_block) {
    if (offset + 2 > module.size) return std::nullopt;
    const uint16_t length = read_word_at(module, offset);
    offset += 2;
    if (offset + length > module.size) return std::nullopt;
    if (done < out.size()) {
      block.resize(length);
      read_at(module, offset, block);
      const size_t frames = decompress_block(block, sample.sixteen_bit(), deltas_of_deltas,
                                             out.subspan(done, std::min(per_block, out.size() - done)));
      if (frames > 0) held = done + frames;
    }
    offset += length;
  }
  return Decompressed{offset, held};
}

}  // namespace

bool sample_data_in_file(const ModuleData& module, const SampleFacts& sample) {
  if (!sample.has_data() || sample.data_at == 0) return true;
  if (!sample.compressed()) return plain_sample_in_file(module, sample);
  // The blocks walked, none decoded.
  const std::optional<Decompressed> left = decompress(module, sample.data_at, sample, sample.length, {});
  return left && (!sample.stereo() || decompress(module, left->end, sample, sample.length, {}));
}

std::vector<SampleFacts> read_it_samples(const ModuleData& module, const ItLayout& layout) {
  const std::vector<uint32_t> pointers = read_parapointers(module, layout, Parapointers::SAMPLES);
  std::vector<SampleFacts> samples;
  for (size_t i = 0; i < std::min(pointers.size(), MOST_NAMED_INSTRUMENTS); ++i) {
    std::array<uint8_t, SAMPLE_HEADER_SIZE> header{};
    read_at(module, pointers[i], header);
    SampleFacts sample;
    sample.number = static_cast<int>(i + 1);
    sample.name = printable_name(std::span(header).subspan(0x14, 26));
    sample.flags = header[0x12];
    sample.default_volume = std::min<uint8_t>(header[0x13], 64);
    sample.conversion = header[0x2E];
    sample.length = dword_at(header, 0x30);
    sample.loop_begin = dword_at(header, 0x34);
    sample.loop_end = dword_at(header, 0x38);
    sample.c5_speed = dword_at(header, 0x3C);
    sample.sustain_begin = dword_at(header, 0x40);
    sample.sustain_end = dword_at(header, 0x44);
    sample.data_at = dword_at(header, 0x48);
    samples.push_back(std::move(sample));
  }
  return samples;
}

SampleSides read_it_sample_sides(const ModuleData& module, const SampleFacts& sample, size_t most) {
  if (!sample.has_data() || sample.data_at == 0) return {};
  // Plain data must lie in the file whole; compressed blocks are checked one by one.
  if (!sample.compressed()) return read_plain_sample(module, sample, most);
  const size_t frames = std::min<size_t>(sample.length, most);
  SampleSides out{std::vector<int>(frames), std::vector<int>(sample.stereo() ? frames : 0), frames};
  const std::optional<Decompressed> left = decompress(module, sample.data_at, sample, sample.length, out.left);
  if (!left) return {};
  out.held = left->held;
  if (sample.stereo()) {
    const std::optional<Decompressed> right = decompress(module, left->end, sample, sample.length, out.right);
    if (!right) return {};
    out.held = std::max(out.held, right->held);
  }
  return out;
}

}  // namespace kelvano
