// The song model: what a module says, read once by its format's loader into
// named fields, whatever the format, and never changed after. Player,
// conversion and kelvano-instruments read it; only a loader knows the bytes
// it came from. Patterns stay packed in the module, and sample data too, read
// on demand through formats.h, so that memory stays flat however large the
// module.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "module/module.h"
#include "song/effects.h"

namespace kelvano {

inline constexpr uint8_t NO_NOTE = 254;
inline constexpr uint8_t NOTE_OFF = 255;
// The note byte of a note cut: the same as NO_NOTE, told apart by Cell::note_given.
inline constexpr uint8_t NOTE_CUT = 254;
// Order entries: the end of a part of the list, and an entry passed over.
inline constexpr uint8_t ORDER_END = 255;
inline constexpr uint8_t ORDER_SKIP = 254;
inline constexpr int ORDER_LIST_SIZE = 255;
inline constexpr uint16_t MISSING_PATTERN_ROWS = 64;
// The most instruments (or samples) a cell can name: its instrument byte's.
inline constexpr size_t MOST_NAMED_INSTRUMENTS = 255;

// One cell. The decoders write its first eight bytes as one word: their
// order is part of it. Notes: 0..119 keys (C-5 is 60), 120..253 a note fade,
// NOTE_OFF, and NOTE_CUT. Volume column: 0..64 a volume, 128..192 a pan
// (0..64), the other values the slides and pitch moves that loaders map onto
// Impulse Tracker's volume-column ranges.
struct Cell {
  uint8_t note = NO_NOTE;
  uint8_t instrument = 0;
  uint8_t volume = 0;      // the volume-column byte, where has_volume
  bool has_volume = true;  // false: the cell has no volume-column byte
  uint8_t effect = EFFECT_NONE;
  uint8_t value = 0;
  uint8_t channel = 0;  // tracker channel 0..63
  // 1 where the cell has a note field: a note byte of 254 is then a note
  // cut, which otherwise reads as NO_NOTE.
  uint8_t note_given = 0;
  uint16_t row = 0;
};

// The cells of one row of a decoded pattern, and the effects they carry.
struct RowOfCells {
  uint16_t row = 0;
  uint32_t begin = 0;     // its cells, in stored order
  uint32_t end = 0;
  uint32_t commands = 0;  // bit e set where a cell carries effect e
};

// What a pattern decodes to: its cells by row, and the rows that have cells.
// Both vectors only ever grow (what stands behind the counts is left over).
struct DecodedPattern {
  std::vector<Cell> cells;
  size_t cell_count = 0;
  std::vector<RowOfCells> rows;
  size_t row_count = 0;
};

// Appends `cell` to the `count` cells decoded so far (in room the decoder
// made), opening a row where it is the first of its row, whose effects it
// marks (bit 0 for a cell without one). The decoders of the formats whose
// cells stand one per channel and row build their patterns with it.
inline void append_cell(DecodedPattern& out, size_t& count, size_t& row_count, const Cell& cell) {
  if (row_count == 0 || out.rows[row_count - 1].row != cell.row)
    out.rows[row_count++] = RowOfCells{cell.row, static_cast<uint32_t>(count), static_cast<uint32_t>(count), 0};
  RowOfCells& row = out.rows[row_count - 1];
  row.commands |= static_cast<uint32_t>(cell.effect < 32) << (cell.effect & 31);
  out.cells[count++] = cell;
  row.end = static_cast<uint32_t>(count);
}

// One pattern of the song: its rows and where its packed cells lie, which
// the player reads and decodes where it enters the pattern (so that memory
// stays flat however large the module is). A pattern the module does not
// store (or whose header its file lacks) has no cells and 64 rows.
struct SongPattern {
  uint16_t rows = MISSING_PATTERN_ROWS;
  bool stored = false;
  uint64_t at = 0;      // where its packed cells start in the module
  uint32_t length = 0;  // how many bytes of them the module holds
  // Its packed cells, where the song was asked to hold them (a conversion
  // that plays the song twice reads them once).
  std::optional<std::vector<uint8_t>> held;
};

// An instrument's note-sample table: the note played and the sample (from 1;
// 0 none) for each note 0..119 of a cell. In a module that plays samples only,
// each note plays itself with the sample the cell names.
struct NoteSample {
  uint8_t note = 0;
  uint8_t sample = 0;
};
using NoteSampleTable = std::array<NoteSample, 120>;

// An instrument's volume envelope, where it is on: its points (ticks of the
// module's player from the note's start, levels 0..64, the ticks rising) and
// the point held while the key is down (its sustain loop's start; -1 none),
// and the loop it plays from its last point back to its first, key down or
// not (-1 none; the first at or before the last, both points of the envelope).
struct VolumeEnvelope {
  struct Point {
    uint16_t tick = 0;
    uint8_t level = 64;
  };
  std::vector<Point> points;
  int sustain_point = -1;
  int loop_first = -1, loop_last = -1;
};

// What the module says of an instrument, or of a sample in a module that plays
// samples only (its instrument column then names samples).
struct InstrumentFacts {
  int number = 0;  // from 1, as the cells name it
  // How fast a note fade silences its notes: the fade volume falls from 1024
  // by this much a tick (0: never; samples played alone have none).
  uint16_t fadeout = 0;
  // The name up to a NUL, without "[", "]", CR and LF, trailing spaces cut,
  // control characters, C1 code points and invalid UTF-8 as "?".
  std::string name;
  std::optional<int> midi_program;  // 0..127, where the module stores one
  NoteSampleTable notes{};          // which note and sample each note of a cell plays
  std::optional<VolumeEnvelope> volume_envelope;
  // What a note still sounding does when the next note of its tracker
  // channel starts: stops at once (every format but IT plays so), plays on,
  // is let go as by a note-off, or fades.
  enum class NewNote : uint8_t { CUT, CONTINUE, NOTE_OFF, FADE };
  NewNote new_note = NewNote::CUT;
};

// What the module says of a sample. `flags`, `conversion` and `data_at` say
// how its loader finds and decodes the frames; the flag bits below are the
// song's own.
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
  // The loop (or sustain loop) plays forwards and backwards in turn.
  bool loop_ping_pong() const { return (flags & 0x40) != 0; }
  bool sustain_ping_pong() const { return (flags & 0x80) != 0; }
};

// What a module cut short lacks: the parts of it that lie past the file's end
// ("patterns 3 to 5", "the data of sample 2", ...; empty for a whole module),
// and of the order entries that name a pattern, how many name a whole one.
struct CutModule {
  std::vector<std::string> missing;
  int entries = 0;
  int whole_entries = 0;
};
// Adds a part that the file lacks ("the data of " "sample 2") to `cut`.
void add_missing(CutModule& cut, const char* part, const std::string& numbers = "");
// "pattern 3", "patterns 0 to 5, 8 and 10": a kind and its numbers, in runs.
std::string numbered(const char* one, const char* many, const std::vector<int>& numbers);
struct Song;
// Counts into `cut` the order entries that name a pattern the song counts,
// and those of them whose pattern is not one of `cut_patterns`.
void count_whole_entries(const Song& song, const std::vector<int>& cut_patterns, CutModule& cut);

struct Song {
  ModuleFormat format = ModuleFormat::IT;
  std::string title;    // the song's name, up to its first NUL
  std::string message;  // up to its first NUL
  bool message_whole = true;  // false when the file cut the message short
  int initial_speed = 0;  // as stored: 0 plays as 6
  int initial_tempo = 0;
  uint8_t global_volume = 0;  // 0..128
  std::array<uint8_t, TRACKER_CHANNELS> channel_pans{};     // 0..64, 100 surround, +128 off
  std::array<uint8_t, TRACKER_CHANNELS> channel_volumes{};  // 0..64
  uint8_t rows_per_beat = 0;  // the row highlight; 0: none given
  uint8_t rows_per_measure = 0;
  bool samples_only = false;  // the instrument column names samples
  // A tempo set takes effect from the row's second tick, not its first (as
  // ProTracker plays it).
  bool tempo_on_second_tick = false;
  // Pitch slides move the pitch by 64ths of a semitone (linear slides); else
  // they move the period, as Amiga trackers did.
  bool linear_slides = false;
  // The tracker channels its patterns store (those from 64 on are not played).
  int channels = TRACKER_CHANNELS;
  // Bit c set for a channel that the module leaves unused: its cells are none.
  uint64_t unused_channels = 0;
  // The order list as stored (at most 255 entries), and how many entries
  // stand before its first ORDER_END.
  std::vector<uint8_t> orders;
  int order_count = 0;
  // As the module counts them.
  uint16_t instrument_count = 0;
  uint16_t sample_count = 0;
  uint16_t pattern_count = 0;
  // The patterns an order entry can name (below the pattern count and
  // ORDER_SKIP), by number; those no entry names (but pattern 0) are left
  // missing.
  std::vector<SongPattern> patterns;
  // The instruments the cells name (the samples, where samples_only), and
  // the samples, each up to the most a cell can name.
  std::vector<InstrumentFacts> instruments;
  std::vector<SampleFacts> samples;
  CutModule cut;
  // The module's bytes, which its patterns and samples are read from.
  ModuleData source;
};

// The entries before the first ORDER_END.
int entries_before_end(const std::vector<uint8_t>& orders);
// A sample as the instrument that a cell names in a module that plays
// samples alone: each note plays itself with it.
InstrumentFacts sample_played_alone(int number, std::string name);

// The entries playback walks: the stored entries less the ORDER_ENDs at their end.
std::vector<uint8_t> playback_orders(const Song& song);
// The one test of an empty order list, after which pattern 0 plays alone.
inline bool order_list_empty(const Song& song) { return song.order_count == 0; }
// True when an order entry naming `pattern` plays it: not for ORDER_SKIP,
// ORDER_END, a pattern the module does not have and one without rows.
bool pattern_plays(const Song& song, uint8_t pattern);
// Pattern `number`, or a missing one (64 rows, no cells) where the song has none.
const SongPattern& pattern_of(const Song& song, int number);

// A name as the program shows it: up to its NUL, without "[", "]", CR and LF,
// trailing spaces cut, control characters, C1 code points and invalid UTF-8
// as "?" (names go into comments of a text file).
std::string printable_name(std::span<const uint8_t> bytes);

// The console summary: the format, title, speed, tempo, counts and message.
void print_module_summary(const Song& song, std::ostream& console);

}  // namespace kelvano
