// Inside the Impulse Tracker loader: where the format keeps what it reads,
// and the steps of the load.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "module/module.h"
#include "song/song.h"

namespace kelvano {

inline constexpr const char* IT_MAGIC = "IMPM";
inline constexpr int HEADER_SIZE = 192;
// Where the header keeps what the loader reads of it.
inline constexpr int HEADER_SONG_NAME = 0x04;  // 26 bytes
inline constexpr int HEADER_HIGHLIGHT = 0x1E;  // rows a beat, rows a measure
inline constexpr int HEADER_ORDER_COUNT = 0x20;
inline constexpr int HEADER_INSTRUMENT_COUNT = 0x22;
inline constexpr int HEADER_SAMPLE_COUNT = 0x24;
inline constexpr int HEADER_PATTERN_COUNT = 0x26;
inline constexpr int HEADER_COMPATIBLE_WITH = 0x2A;
inline constexpr int HEADER_FLAGS = 0x2C;
inline constexpr uint8_t FLAG_LINEAR_SLIDES = 0x08;
inline constexpr int HEADER_GLOBAL_VOLUME = 0x30;
inline constexpr int HEADER_INITIAL_SPEED = 0x32;
inline constexpr int HEADER_INITIAL_TEMPO = 0x33;
inline constexpr int HEADER_MESSAGE_LENGTH = 0x36;
inline constexpr int HEADER_MESSAGE_OFFSET = 0x38;
inline constexpr int HEADER_CHANNEL_PANS = 0x40;
inline constexpr int HEADER_CHANNEL_VOLUMES = 0x80;

inline constexpr uint64_t ORDER_LIST_OFFSET = 0xC0;
inline constexpr uint64_t PATTERN_HEADER_SIZE = 8;
inline constexpr uint64_t MAX_PACKED_BYTES = 0xFFFF;
inline constexpr uint64_t INSTRUMENT_HEADER_SIZE = 0x230;  // 554 bytes, to the end of the envelopes
inline constexpr uint64_t SAMPLE_HEADER_SIZE = 0x50;

// What the header says of where the rest of the module lies.
struct ItLayout {
  std::array<uint8_t, HEADER_SIZE> header{};
  uint16_t stored_order_count = 0;
  uint16_t instrument_count = 0;
  uint16_t sample_count = 0;
  uint16_t pattern_count = 0;
  std::vector<uint32_t> pattern_offsets;  // each pattern's parapointer, as stored
  uint16_t message_length = 0;
  uint32_t message_offset = 0;
};

// Reads header, order list, parapointers and message into `layout` and
// `song`. Throws error 1 when the magic is not "IMPM".
void read_it_header(const ModuleData& module, ItLayout& layout, Song& song);

// The three tables of parapointers behind the order list, in this order.
enum class Parapointers { INSTRUMENTS, SAMPLES, PATTERNS };

// Every parapointer of one table, in one read (0 past the end of the file).
std::vector<uint32_t> read_parapointers(const ModuleData& module, const ItLayout& layout, Parapointers table);

// True when the header's flags say the instrument column names samples.
bool plays_samples_only(const ItLayout& layout);
// The instruments (or samples) the header counts, in order, up to the most a
// cell can name.
std::vector<InstrumentFacts> read_it_instruments(const ModuleData& module, const ItLayout& layout);
// The samples the header counts, up to the most a cell or a table can name.
std::vector<SampleFacts> read_it_samples(const ModuleData& module, const ItLayout& layout);
// True where the sample's data lies in the file whole (or it has none): its
// plain frames, or every compressed block of each side.
bool sample_data_in_file(const ModuleData& module, const SampleFacts& sample);

// Where pattern `number` lies, from one read of its header. A pattern that is
// not stored (number not below the pattern count, parapointer 0 or outside
// the file, header cut by the end of the file) has no cells and 64 rows;
// packed data cut short by the end of the file is used as far as it goes.
SongPattern find_it_pattern(const ModuleData& module, const ItLayout& layout, int number);

// One pattern as the file has it: its rows and packed cells (tools, tests).
struct PatternData {
  bool stored = false;
  uint16_t rows = 0;
  std::vector<uint8_t> packed;
};
PatternData locate_pattern(const ModuleData& module, const ItLayout& layout, int number);

// What the file lacks of the module, past its end.
CutModule find_it_cut(const ModuleData& module, const ItLayout& layout, const Song& song);

}  // namespace kelvano
