// Builds Impulse Tracker modules from a plain description, for the tests, the
// example song and the benchmarks. The layout follows the format: header,
// order list, parapointers, message, instrument and sample headers, patterns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace itbuild {

// One cell; a field below 0 is left out of the cell.
struct CellSpec {
  int channel = 0;  // 0..63
  int note = -1;
  int instrument = -1;
  int volume = -1;
  int command = -1;  // 1 = A .. 26 = Z
  int value = 0;
};

struct PatternSpec {
  uint16_t rows = 64;
  std::vector<std::vector<CellSpec>> row_cells;  // cells of rows 0, 1, ...
  // Stored as given instead of packing row_cells (for malformed data).
  std::optional<std::vector<uint8_t>> raw_packed;
  // Header length word when it should differ from the packed data's size.
  std::optional<uint16_t> length_override;
};

// How a sample's data is stored: plain, or in one of Impulse Tracker's
// compressed forms (2.14's, or 2.15's deltas of deltas).
enum class SampleStorage { SIGNED, UNSIGNED, COMPRESSED, COMPRESSED_215 };

// A sample with data.
struct SampleSpec {
  std::string name;
  std::vector<int> frames;  // mono, or stereo's left side: -128..127 (8-bit) or -32768..32767 (16-bit)
  std::vector<int> right;   // stereo's right side, as many frames; empty for mono
  bool sixteen_bit = false;
  SampleStorage storage = SampleStorage::SIGNED;
  uint32_t c5_speed = 8363;
  uint8_t default_volume = 64;
  std::optional<std::pair<uint32_t, uint32_t>> loop;  // begin, end
  std::optional<std::pair<uint32_t, uint32_t>> sustain_loop;
  bool ping_pong = false;          // the loop plays forwards and backwards
  bool sustain_ping_pong = false;  // so does the sustain loop
  std::optional<uint32_t> length_override;  // a header length other than the frames'
  size_t cut_bytes = 0;                     // bytes left out at the end of the stored data
  size_t short_last_block = 0;              // bytes left out of each side's last compressed block, its count too
  std::optional<uint32_t> data_offset;      // a data offset of its own (for faults)
  // Compressed blocks that hold no frame, as many as the header's length
  // (length_override) needs: a length the file does not hold.
  bool empty_blocks = false;
};

// An instrument's volume envelope: its points (level 0..64, tick) and the
// point its sustain loop holds (-1: none).
struct EnvelopeSpec {
  std::vector<std::pair<uint8_t, uint16_t>> points;
  int sustain = -1;
  std::pair<int, int> loop{-1, -1};  // its first and last point (-1: none)
};

// An instrument's note-sample table: for notes 0..119, the note to play and
// the sample (from 1; 0 plays none).
using NoteMap = std::array<std::pair<uint8_t, uint8_t>, 120>;
// Each note plays itself with `sample`.
NoteMap note_map_of(uint8_t sample);

// The data of a sample as the format stores it.
std::vector<uint8_t> sample_data(const SampleSpec& sample);

struct ModuleSpec {
  std::string song_name = "kelvano test";
  uint8_t global_volume = 128;
  uint8_t mix_volume = 48;
  uint8_t initial_speed = 6;
  uint8_t initial_tempo = 125;
  std::array<uint8_t, 64> channel_pan;     // 32 = centre
  std::array<uint8_t, 64> channel_volume;  // 64 = full
  std::vector<uint8_t> orders;             // a 255 end marker is appended
  bool append_order_end = true;
  uint16_t instrument_count = 0;
  uint16_t sample_count = 0;
  // Names of the first instruments and samples (26 bytes at most each), and
  // the MIDI programs (0..127, 255 for none) of the first instruments; the
  // rest of every header stays 0.
  std::vector<std::string> instrument_names;
  std::vector<uint8_t> instrument_programs;
  std::vector<uint16_t> instrument_fadeouts;  // of the first instruments (0 for the rest)
  std::vector<uint8_t> instrument_new_notes;  // their new-note actions (0, cut, for the rest)
  std::vector<EnvelopeSpec> volume_envelopes;  // of the first instruments; without points, off
  std::vector<std::string> sample_names;
  // Samples with data; where given, they are the module's samples (sample_count
  // and sample_names are not read).
  std::vector<SampleSpec> samples;
  // Note-sample tables of the first instruments (the rest map no note).
  std::vector<NoteMap> note_maps;
  std::vector<PatternSpec> patterns;
  // Parapointers of these patterns are written as 0 (pattern left out).
  std::vector<int> missing_patterns;
  std::string message;
  // Tracker fingerprint: Impulse Tracker 2.14, with row highlights, by default.
  uint16_t created_with = 0x0214;
  uint16_t compatible_with = 0x0214;
  uint16_t flags = 0x0009;  // stereo, linear slides
  uint8_t highlight_minor = 4;
  uint8_t highlight_major = 16;
  // Use the channels' last-value bits where a field repeats (as trackers do).
  bool compress = true;
  ModuleSpec();
};

// A pattern of `rows` rows holding the cells given with their rows.
PatternSpec pattern_of(uint16_t rows, std::vector<std::pair<int, CellSpec>> cells = {});

// Packs the rows of a pattern as the format stores them.
std::vector<uint8_t> pack_pattern(const PatternSpec& pattern, bool compress);

std::vector<uint8_t> build_module(const ModuleSpec& tune);

// 255 compressed samples, each played by a note, that claim 2^20 frames each
// in blocks that hold none: about 41 KB that say 255 Mi frames.
ModuleSpec lying_samples_song();

// Writes bytes to a file; false when that fails.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace itbuild
