/*
 * Turns a module description into the bytes of an Impulse Tracker file, in one growing buffer.
 * build_module lays down the header, the order list and a table of zeroed pointers, then appends
 * the blocks one kind after another and writes each block's offset into the table just before the
 * block is added. Patterns pass through pack_pattern, which keeps a Memory per channel and hands
 * the cells to pack_cell. Sample data comes after the patterns, so a second pass fills in the data
 * offsets of the sample headers. The put helpers write in place and check no bounds: the buffer
 * must already reach past the bytes they set.
 */
#include "itbuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace itbuild {

namespace {

constexpr size_t HEADER_SIZE = 0xC0;
constexpr size_t INSTRUMENT_SIZE = 554;
constexpr size_t SAMPLE_SIZE = 80;

// Little-endian, with the bits above the low 16 dropped: 0x12345 is stored as 45 23.
void put_word(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_dword(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  put_word(out, at, value & 0xFFFF);
  put_word(out, at + 2, value >> 16);
}

// What a reader of the packed data remembers of one channel. The -1 start values match no mask and
// no field that is present, so a channel's first cell is written out in full.
struct Memory {
  int mask = -1;
  int note = -1;
  int instrument = -1;
  int volume = -1;
  int command = -1;
  int value = -1;
};

// With compression, note 60 and instrument 1 three times on channel 0 give the hex bytes 81 03 3C
// 01, then 81 30 (both fields from memory), then just 01, since the mask repeats as well.
void pack_cell(const CellSpec& cell, bool compress, Memory& last, std::vector<uint8_t>& out) {
  int mask = 0;
  // Kept apart because the mask goes out before the field bytes but is known only after the last
  // field.
  std::vector<uint8_t> data;
  auto field = [&](int present, int& remembered, int read_bit, int last_bit, std::initializer_list<int> bytes) {
    if (present < 0) return;
    if (compress && remembered == present) {
      mask |= last_bit;
      return;
    }
    mask |= read_bit;
    for (int b : bytes) data.push_back(static_cast<uint8_t>(b));
    remembered = present;
  };
  field(cell.note, last.note, 0x01, 0x10, {cell.note});
  field(cell.instrument, last.instrument, 0x02, 0x20, {cell.instrument});
  field(cell.volume, last.volume, 0x04, 0x40, {cell.volume});
  // Command and value repeat only as a pair, so one key holds both: command 1 with value 6 gives
  // 262. Without a command the value is ignored.
  const int command_key = cell.command < 0 ? -1 : cell.command * 256 + cell.value;
  field(command_key, last.command, 0x08, 0x80, {cell.command, cell.value});
  if (compress && mask == last.mask) {
    // A clear top bit tells the reader to reuse the channel's last mask. The + 1 keeps channel 0
    // apart from the 0 that ends a row.
    out.push_back(static_cast<uint8_t>(cell.channel + 1));
  } else {
    out.push_back(static_cast<uint8_t>((cell.channel + 1) | 0x80));
    out.push_back(static_cast<uint8_t>(mask));
    last.mask = mask;
  }
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

// The two arrays have no initialisers in the class, so they would hold indeterminate bytes without
// these fills.
ModuleSpec::ModuleSpec() {
  channel_pan.fill(32);
  channel_volume.fill(64);
}

// The rows given must lie below `rows`, as the index is not checked. Cells of one row keep the
// order they come in.
PatternSpec pattern_of(uint16_t rows, std::vector<std::pair<int, CellSpec>> cells) {
  PatternSpec pattern;
  pattern.rows = rows;
  pattern.row_cells.resize(rows);
  for (auto& [row, cell] : cells) pattern.row_cells[static_cast<size_t>(row)].push_back(cell);
  return pattern;
}

std::vector<uint8_t> pack_pattern(const PatternSpec& pattern, bool compress) {
  if (pattern.raw_packed) return *pattern.raw_packed;
  std::vector<uint8_t> out;
  // Fresh for each pattern, so that no cell leans on values remembered from another pattern.
  std::array<Memory, 64> memory{};
  for (size_t row = 0; row < pattern.rows; ++row) {
    if (row < pattern.row_cells.size())
      for (const CellSpec& cell : pattern.row_cells[row]) pack_cell(cell, compress, memory[cell.channel & 63], out);
    // Every row ends in a 0, so a row without cells, or one past the end of row_cells, is that
    // single byte.
    out.push_back(0);
  }
  return out;
}

namespace {

// Copies at most 26 bytes and no terminator; a shorter name is followed by the zeros already in
// the block.
void put_name(std::vector<uint8_t>& out, size_t at, const std::string& name) {
  std::memcpy(out.data() + at, name.data(), std::min<size_t>(name.size(), 26));
}

}  // namespace

std::vector<uint8_t> build_module(const ModuleSpec& tune) {
  std::vector<uint8_t> orders = tune.orders;
  if (tune.append_order_end) orders.push_back(255);
  const size_t pattern_count = tune.patterns.size();
  const size_t sample_count = tune.samples.empty() ? tune.sample_count : tune.samples.size();
  const size_t pointers_at = HEADER_SIZE + orders.size();
  // Four bytes a pointer: with one order and its end marker, one sample and one pattern, the table
  // starts at 194 and the message, or the first block, at 202.
  const size_t message_at = pointers_at + 4 * (tune.instrument_count + sample_count + pattern_count);
  std::vector<uint8_t> out(message_at, 0);

  std::memcpy(out.data(), "IMPM", 4);
  std::memcpy(out.data() + 4, tune.song_name.data(), std::min<size_t>(tune.song_name.size(), 26));
  out[0x1E] = tune.highlight_minor;
  out[0x1F] = tune.highlight_major;
  put_word(out, 0x20, static_cast<uint32_t>(orders.size()));
  put_word(out, 0x22, tune.instrument_count);
  put_word(out, 0x24, static_cast<uint32_t>(sample_count));
  put_word(out, 0x26, static_cast<uint32_t>(pattern_count));
  put_word(out, 0x28, tune.created_with);
  put_word(out, 0x2A, tune.compatible_with);
  put_word(out, 0x2C, tune.flags);
  put_word(out, 0x2E, tune.message.empty() ? 0 : 1);  // special: message attached
  out[0x30] = tune.global_volume;
  out[0x31] = tune.mix_volume;
  out[0x32] = tune.initial_speed;
  out[0x33] = tune.initial_tempo;
  out[0x34] = 128;  // pan separation
  std::memcpy(out.data() + 0x40, tune.channel_pan.data(), 64);
  std::memcpy(out.data() + 0x80, tune.channel_volume.data(), 64);
  std::memcpy(out.data() + HEADER_SIZE, orders.data(), orders.size());

  if (!tune.message.empty()) {
    // The length counts the closing 0. The offset is the buffer's present size, so it has to be
    // taken before the text is appended.
    put_word(out, 0x36, static_cast<uint32_t>(tune.message.size() + 1));
    put_dword(out, 0x38, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), tune.message.begin(), tune.message.end());
    out.push_back(0);
  }

  // Runs on through the instrument, sample and pattern loops, in the order the table holds them.
  size_t pointer = pointers_at;
  for (size_t i = 0; i < tune.instrument_count; ++i, pointer += 4) {
    put_dword(out, pointer, static_cast<uint32_t>(out.size()));
    // An index and not a pointer, because out may move in memory when it grows.
    const size_t at = out.size();
    out.resize(at + INSTRUMENT_SIZE, 0);
    std::memcpy(out.data() + at, "IMPI", 4);
    if (i < tune.instrument_names.size()) put_name(out, at + 0x20, tune.instrument_names[i]);
    if (i < tune.instrument_programs.size()) out[at + 0x3D] = tune.instrument_programs[i];
    if (i < tune.instrument_fadeouts.size()) put_word(out, at + 0x14, tune.instrument_fadeouts[i]);
    if (i < tune.instrument_new_notes.size()) out[at + 0x11] = tune.instrument_new_notes[i];
    if (i < tune.volume_envelopes.size() && !tune.volume_envelopes[i].points.empty()) {
      const EnvelopeSpec& envelope = tune.volume_envelopes[i];
      const int sustain = envelope.sustain;
      const bool loops = envelope.loop.first >= 0;
      // 1 switches the envelope on, 2 its loop, 4 its sustain loop: a sustain point without a loop
      // gives 5.
      out[at + 0x130] = static_cast<uint8_t>(1 | (loops ? 2 : 0) | (sustain >= 0 ? 4 : 0));
      out[at + 0x132] = static_cast<uint8_t>(loops ? envelope.loop.first : 0);
      out[at + 0x133] = static_cast<uint8_t>(loops ? envelope.loop.second : 0);
      out[at + 0x131] = static_cast<uint8_t>(envelope.points.size());
      // The sustain loop begins and ends on the same point, which makes the envelope hold there.
      out[at + 0x134] = out[at + 0x135] = static_cast<uint8_t>(sustain >= 0 ? sustain : 0);
      for (size_t p = 0; p < envelope.points.size() && p < 25; ++p) {
        out[at + 0x136 + 3 * p] = envelope.points[p].first;
        put_word(out, at + 0x137 + 3 * p, envelope.points[p].second);
      }
    }
    out[at + 0x18] = 128;  // global volume
    if (i < tune.note_maps.size())
      for (size_t note = 0; note < 120; ++note) {
        // Two bytes a note from 0x40 on, so 120 notes end at 0x130, where the envelope begins.
        out[at + 0x40 + 2 * note] = tune.note_maps[i][note].first;
        out[at + 0x41 + 2 * note] = tune.note_maps[i][note].second;
      }
  }
  std::vector<size_t> data_offset_at;  // where each sample header's data offset stands
  for (size_t i = 0; i < sample_count; ++i, pointer += 4) {
    put_dword(out, pointer, static_cast<uint32_t>(out.size()));
    const size_t at = out.size();
    out.resize(at + SAMPLE_SIZE, 0);
    std::memcpy(out.data() + at, "IMPS", 4);
    out[at + 0x11] = 64;  // global volume
    out[at + 0x13] = 64;  // default volume
    out[at + 0x2E] = 1;   // signed
    put_dword(out, at + 0x3C, 8363);
    // Only a header: the flags byte stays 0, meaning no data, and data_offset_at gets no entry, so
    // the data pass at the end does nothing.
    if (tune.samples.empty()) {
      if (i < tune.sample_names.size()) put_name(out, at + 0x14, tune.sample_names[i]);
      continue;
    }
    const SampleSpec& sample = tune.samples[i];
    put_name(out, at + 0x14, sample.name);
    // Empty blocks count as data although no frame is given; otherwise the header would say there
    // is nothing to read.
    uint8_t flags = sample.frames.empty() && !sample.empty_blocks ? 0 : 0x01;
    if (sample.sixteen_bit) flags |= 0x02;
    if (!sample.right.empty()) flags |= 0x04;
    if (sample.storage == SampleStorage::COMPRESSED || sample.storage == SampleStorage::COMPRESSED_215) flags |= 0x08;
    if (sample.loop) flags |= 0x10;
    if (sample.sustain_loop) flags |= 0x20;
    if (sample.ping_pong) flags |= 0x40;
    if (sample.sustain_ping_pong) flags |= 0x80;
    out[at + 0x12] = flags;
    out[at + 0x13] = sample.default_volume;
    // 1 marks signed data and 4 the deltas of deltas, so COMPRESSED_215 stores 5 and COMPRESSED 1.
    out[at + 0x2E] = static_cast<uint8_t>((sample.storage == SampleStorage::UNSIGNED ? 0 : 1) |
                                          (sample.storage == SampleStorage::COMPRESSED_215 ? 4 : 0));
    // Counted in frames of one side, not in bytes: neither 16-bit nor stereo data doubles it.
    put_dword(out, at + 0x30, sample.length_override.value_or(static_cast<uint32_t>(sample.frames.size())));
    if (sample.loop) {
      put_dword(out, at + 0x34, sample.loop->first);
      put_dword(out, at + 0x38, sample.loop->second);
    }
    put_dword(out, at + 0x3C, sample.c5_speed);
    if (sample.sustain_loop) {
      put_dword(out, at + 0x40, sample.sustain_loop->first);
      put_dword(out, at + 0x44, sample.sustain_loop->second);
    }
    data_offset_at.push_back(at + 0x48);
  }
  for (size_t n = 0; n < pattern_count; ++n, pointer += 4) {
    bool missing = false;
    for (int m : tune.missing_patterns) missing = missing || m == static_cast<int>(n);
    // The pointer stays 0, yet the loop still steps past its slot, so later patterns keep their
    // numbers.
    if (missing) continue;
    const PatternSpec& pattern = tune.patterns[n];
    const std::vector<uint8_t> packed = pack_pattern(pattern, tune.compress);
    put_dword(out, pointer, static_cast<uint32_t>(out.size()));
    const size_t at = out.size();
    out.resize(at + 8, 0);
    put_word(out, at, pattern.length_override.value_or(static_cast<uint16_t>(packed.size())));
    put_word(out, at + 2, pattern.rows);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  // The samples' data last, as trackers store it.
  for (size_t i = 0; i < data_offset_at.size(); ++i) {
    const SampleSpec& sample = tune.samples[i];
    // An offset given by the sample changes only the header; the data is still appended here.
    put_dword(out, data_offset_at[i], sample.data_offset.value_or(static_cast<uint32_t>(out.size())));
    const std::vector<uint8_t> data = sample_data(sample);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and the result of closing counts too, since
  // buffered bytes may fail only when they are flushed.
  return std::fclose(file) == 0 && wrote;
}

ModuleSpec lying_samples_song() {
  ModuleSpec tune;
  tune.song_name = "lying samples";
  tune.orders = {0};
  PatternSpec pattern = pattern_of(255);
  for (int i = 0; i < 255; ++i) {
    SampleSpec sample;
    sample.name = "sample " + std::to_string(i + 1);
    sample.storage = SampleStorage::COMPRESSED;
    // At 0x8000 frames a block this needs 32 blocks, which sample_data stores as 64 zero bytes.
    sample.length_override = 1u << 20;
    sample.empty_blocks = true;
    tune.samples.push_back(sample);
    pattern.row_cells[static_cast<size_t>(i)].push_back({.channel = 0, .note = 60, .instrument = i + 1});
  }
  tune.patterns = {pattern};
  return tune;
}

}  // namespace itbuild
