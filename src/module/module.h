// The module reader: what the conversion needs from an Impulse Tracker module
// (header, order list, message, where each pattern is) read once into named
// fields, and its patterns, read afresh at each visit and unpacked into cells.
// Every read is bounds-checked: bytes that the file does not have read as 0.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"

namespace kelvano {

inline constexpr const char* MODULE_MAGIC = "IMPM";
inline constexpr uint8_t NO_NOTE = 254;
inline constexpr uint8_t NOTE_OFF = 255;
// The note byte of a note cut: the same as NO_NOTE, told apart by Cell::note_given.
inline constexpr uint8_t NOTE_CUT = 254;
inline constexpr uint8_t ORDER_END = 255;
inline constexpr uint8_t ORDER_SKIP = 254;
inline constexpr int HEADER_SIZE = 192;
inline constexpr int ORDER_LIST_SIZE = 255;
inline constexpr uint16_t MISSING_PATTERN_ROWS = 64;
// Where the raw header keeps what the program reads of it.
inline constexpr int HEADER_SONG_NAME = 0x04;  // 26 bytes
inline constexpr int HEADER_HIGHLIGHT = 0x1E;  // rows a beat, rows a measure
inline constexpr int HEADER_ORDER_COUNT = 0x20;
inline constexpr int HEADER_INSTRUMENT_COUNT = 0x22;
inline constexpr int HEADER_SAMPLE_COUNT = 0x24;
inline constexpr int HEADER_PATTERN_COUNT = 0x26;
inline constexpr int HEADER_COMPATIBLE_WITH = 0x2A;
inline constexpr int HEADER_FLAGS = 0x2C;
inline constexpr int HEADER_GLOBAL_VOLUME = 0x30;
inline constexpr int HEADER_INITIAL_SPEED = 0x32;
inline constexpr int HEADER_INITIAL_TEMPO = 0x33;
inline constexpr int HEADER_MESSAGE_LENGTH = 0x36;
inline constexpr int HEADER_MESSAGE_OFFSET = 0x38;
inline constexpr int HEADER_CHANNEL_PANS = 0x40;
inline constexpr int HEADER_CHANNEL_VOLUMES = 0x80;

// An open file descriptor, closed with its owner.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
};

// Bytes of a module kept in memory, from `offset` on.
struct ModulePiece {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// The module's bytes: an open file, bytes in memory (tests, fuzzing), or the
// pieces of a file that a conversion reads (a snapshot: what lies between
// them reads as 0).
struct ModuleData {
  FileDescriptor file;
  std::vector<uint8_t> memory;
  std::vector<ModulePiece> pieces;
  uint64_t size = 0;
  dev_t device = 0;  // identity of the file, so the output can never replace it
  ino_t inode = 0;
  // Sees (and may change) the bytes of every read: tests act through it as a
  // file that changes while it is read.
  std::function<void(uint64_t offset, std::span<uint8_t> bytes)> after_read;
};

// Opens a readable regular file; nothing for anything else (missing, a
// directory, a device, a FIFO, unreadable), with why in `why` where given
// ("No such file or directory", "a folder", ...).
std::optional<ModuleData> open_module(const std::string& path, std::string* why = nullptr);
struct ModuleInfo;
// The bytes a conversion reads of `module`, read once into memory: header,
// order list and parapointers, message, and every pattern that the order list
// names (so at most 254 patterns of 64 KiB), and with `with_headers` the
// instrument and sample headers. Converted from it, a module that changes on
// disk meanwhile converts the same way every time.
ModuleData snapshot_module(const ModuleData& module, const ModuleInfo& info, bool with_headers = false);
ModuleData module_from_bytes(std::vector<uint8_t> bytes);
void close_module(ModuleData& module);
// The tracker formats a module file can be in, told by what it holds (never
// by its name): Impulse Tracker's "IMPM" at its start, FastTracker 2's
// "Extended Module: ", Scream Tracker 3's "SCRM" at offset 44, and the tags
// of ProTracker and its kin at offset 1080 (M.K., FLT4, 8CHN, 16CH, ...).
enum class ModuleFormat { IT, XM, S3M, MOD };
// The bytes from a file's start that tell its format.
inline constexpr size_t FORMAT_HEAD_SIZE = 1084;
std::optional<ModuleFormat> recognise_format(std::span<const uint8_t> head);
// "Impulse Tracker module", "FastTracker 2 module", "Scream Tracker 3
// module", "ProTracker module".
const char* format_name(ModuleFormat format);
// The format of the readable regular file at `path`; nothing for anything else.
std::optional<ModuleFormat> format_of_file(const std::string& path);
std::optional<ModuleFormat> format_of_module(const ModuleData& module);

// Fills `out` from `offset` in one read; what lies past the end of the module
// reads as 0. Returns the number of bytes the module really had.
size_t read_at(const ModuleData& module, uint64_t offset, std::span<uint8_t> out);
uint16_t read_word_at(const ModuleData& module, uint64_t offset);

struct ModuleInfo {
  std::array<uint8_t, HEADER_SIZE> header{};
  std::array<uint8_t, ORDER_LIST_SIZE> orders{};
  int order_count = 0;  // entries before the first 255, within the stored count
  uint16_t stored_order_count = 0;
  uint16_t instrument_count = 0;
  uint16_t sample_count = 0;
  uint16_t pattern_count = 0;
  std::vector<uint32_t> pattern_offsets;  // each pattern's parapointer, as stored
  std::string song_name;  // at most 25 characters, up to the first NUL
  int initial_speed = 0;  // as stored: 0 plays as 6
  int initial_tempo = 0;
  // What the conversion and the player read of the header, by name.
  uint8_t global_volume = 0;  // as stored: 0..128
  std::array<uint8_t, TRACKER_CHANNELS> channel_pans{};     // as stored: 0..64, 100 surround, +128 off
  std::array<uint8_t, TRACKER_CHANNELS> channel_volumes{};  // as stored: 0..64
  uint8_t rows_per_beat = 0;     // the row highlight; 0: none given
  uint8_t rows_per_measure = 0;
  uint16_t message_length = 0;
  uint32_t message_offset = 0;
  std::string message;  // up to the first NUL
};

struct HeaderRead {
  bool orders_empty = false;   // the order list has no entry: pattern 0 plays alone
  bool message_whole = false;  // false when the file cut the message short
};

// Reads header, order list, parapointers and message into `info`. Throws
// error 1 when the magic is not "IMPM".
HeaderRead read_module_header(const ModuleData& module, ModuleInfo& info);

// Entries before the first 255, never more than the stored order count (the
// bytes behind it are parapointers) nor more than 255.
int count_orders(const ModuleInfo& info);
// The one test of an empty order list, after which pattern 0 plays alone.
bool order_list_empty(const ModuleInfo& info);

void print_module_summary(const ModuleInfo& info, std::ostream& console);

// What a module cut short lacks: the parts of it that lie past the file's end
// ("patterns 3 to 5", "the data of sample 2", ...; empty for a whole module),
// and of the order entries that name a pattern, how many name a whole one.
struct CutModule {
  std::vector<std::string> missing;
  int entries = 0;
  int whole_entries = 0;
};
CutModule find_cut(const ModuleData& module, const ModuleInfo& info);

// One pattern as the file has it. A pattern that is not stored (number not
// below the pattern count, parapointer 0 or outside the file, header cut by
// the end of the file) has no packed data and 64 rows.
struct PatternData {
  bool stored = false;
  uint16_t rows = 0;
  // The header and the data as read, in a buffer that only ever grows (so a
  // visit fills it without clearing it first); `packed` is the data part.
  std::vector<uint8_t> bytes;
  size_t data_begin = 0;
  size_t data_length = 0;
  // As much of the packed data as the file has.
  std::span<const uint8_t> packed() const { return std::span(bytes).subspan(data_begin, data_length); }
};
// A pattern of `rows` rows whose packed data is `packed` (tests, tools).
PatternData pattern_from_packed(std::vector<uint8_t> packed, uint16_t rows);

// The entries playback walks: the stored entries less the 255s at their end.
std::vector<uint8_t> playback_orders(const ModuleInfo& info);

// Fills `out` for pattern `number`, reusing its buffer: one read of its header
// and (for most patterns) all its data, a second for the rest of a longer one.
// Everything about the visit is decided from the header as first read.
void locate_pattern(const ModuleData& module, const ModuleInfo& info, int number, PatternData& out);

// Reads the pattern that an order entry names into `out` (as locate_pattern)
// and tells whether playback plays it: false for 254, 255, a pattern the
// module does not have and one without rows.
bool pattern_plays(const ModuleData& module, const ModuleInfo& info, uint8_t pattern, PatternData& out);

// True when the pattern holds no data: no packed bytes, or all of them 0.
bool pattern_is_empty(const PatternData& pattern);

// One cell. The decoder writes its first eight bytes as one word: their order
// is part of it.
struct Cell {
  uint8_t note = NO_NOTE;
  uint8_t instrument = 0;
  uint8_t volume = 0;      // the volume-column byte, where has_volume
  bool has_volume = true;  // false: the cell has no volume-column byte
  uint8_t command = 0;
  uint8_t value = 0;
  uint8_t channel = 0;  // tracker channel 0..63
  // 1 where the cell has a note field (read, or repeated from its channel's
  // last): a note byte of 254 is then the format's note cut, which otherwise
  // reads as NO_NOTE.
  uint8_t note_given = 0;
  uint16_t row = 0;
};

// The cells of one row of a decoded pattern, and the commands they carry.
struct RowOfCells {
  uint16_t row = 0;
  uint32_t begin = 0;     // its cells, in packed order
  uint32_t end = 0;
  uint32_t commands = 0;  // bit c set where a cell carries command c (below 32)
};

// What a pattern decodes to: its cells by row, and the rows that have cells.
// Both vectors only ever grow (what stands behind the counts is left over).
struct DecodedPattern {
  std::vector<Cell> cells;
  size_t cell_count = 0;
  std::vector<RowOfCells> rows;
  size_t row_count = 0;
};

// Decodes the pattern's cells into `out`, in packed order, so by row, and
// returns how many there are. Stops at the pattern's last row, and before a
// cell that the packed data cuts short.
size_t unpack_pattern(const PatternData& pattern, DecodedPattern& out);

// An instrument's note-sample table: the note played and the sample (from 1;
// 0 none) for each note 0..119 of a cell. In a module that plays samples only,
// each note plays itself with the sample the cell names.
struct NoteSample {
  uint8_t note = 0;
  uint8_t sample = 0;
};
using NoteSampleTable = std::array<NoteSample, 120>;

// What the module says of an instrument, or of a sample in a module that plays
// samples only (its instrument column then names samples).
struct InstrumentFacts {
  int number = 0;  // from 1, as the cells name it
  // How fast a note fade silences its notes: the fade volume falls from 1024
  // by this much a tick (0: never; samples played alone have none).
  uint16_t fadeout = 0;
  // The header's 26 bytes up to a NUL, without "[", "]", CR and LF, trailing
  // spaces cut, control characters, C1 code points and invalid UTF-8 as "?".
  std::string name;
  std::optional<int> midi_program;  // 0..127, where the header stores one
  NoteSampleTable notes{};          // which note and sample each note of a cell plays
};

// What the module says of a sample: its header (a "IMPS" record).
struct SampleFacts {
  int number = 0;  // from 1
  std::string name;  // as instrument names are cleaned
  uint8_t flags = 0;
  uint8_t default_volume = 64;  // 0..64
  uint8_t conversion = 0;
  uint32_t length = 0;  // frames
  uint32_t loop_begin = 0, loop_end = 0;
  uint32_t sustain_begin = 0, sustain_end = 0;
  uint32_t c5_speed = 0;  // the rate in Hz at which note C-5 plays it
  uint32_t data_at = 0;
  bool has_data() const { return (flags & 0x01) != 0 && length > 0; }
  bool sixteen_bit() const { return (flags & 0x02) != 0; }
  bool stereo() const { return (flags & 0x04) != 0; }
  bool compressed() const { return (flags & 0x08) != 0; }
  bool loops() const { return (flags & 0x10) != 0 && loop_end > loop_begin; }
  bool sustain_loops() const { return (flags & 0x20) != 0 && sustain_end > sustain_begin; }
};

// The samples the header counts, up to the most a cell or a table can name.
std::vector<SampleFacts> read_samples(const ModuleData& module, const ModuleInfo& info);

// A sample's frames as stored, each side apart (the right side empty for a
// mono sample), at most `most` of each from its start; both empty where the
// frames cannot be read (see read_sample_frames).
struct SampleSides {
  std::vector<int> left;
  std::vector<int> right;
  // How many of the frames from the start the file's bytes hold (compressed
  // blocks that end early leave the rest 0); all of them for plain data.
  size_t held = 0;
};
SampleSides read_sample_sides(const ModuleData& module, const SampleFacts& sample, size_t most);
// True where the sample's data lies in the file whole (or it has none): its
// plain frames, or every compressed block of each side.
bool sample_data_in_file(const ModuleData& module, const SampleFacts& sample);

// A sample's frames as numbers from -1 to 1 (a stereo sample's two sides
// averaged), at most `most` of them from its start and no more than the
// file's bytes hold: plain 8- or 16-bit data,
// signed or not, or Impulse Tracker's compressed forms. Nothing, and no
// warning, where the sample has no data or its data, or a compressed block,
// lies outside the file.
std::vector<float> read_sample_frames(const ModuleData& module, const SampleFacts& sample, size_t most);

// True when the header's flags say the instrument column names samples.
bool plays_samples_only(const ModuleInfo& info);
// The most instruments (or samples) a cell can name: its instrument byte's.
inline constexpr size_t MOST_NAMED_INSTRUMENTS = 255;
// The instruments (or samples) the header counts, in order, up to the most a
// cell can name.
std::vector<InstrumentFacts> read_instruments(const ModuleData& module, const ModuleInfo& info);

}  // namespace kelvano
