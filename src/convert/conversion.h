// Inside the conversion: the state one conversion reads and changes, and the
// steps that turn a cell into events. Per MIDI channel it keeps three volume
// terms (controller 7 is computed from them), the pan and the pitch-bend
// position; for the song the global volume term and the tempo; per tracker
// channel the note it started last.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "convert/convert.h"
#include "player/player.h"

namespace kelvano {

inline constexpr int NO_VOLUME = -1;
inline constexpr uint8_t BEND_CENTRE = 63;

struct MixState {
  // Every term and pan stays within 0..127.
  std::array<uint8_t, MIDI_CHANNELS> note_volume_term{};
  std::array<uint8_t, MIDI_CHANNELS> channel_volume_term{};
  std::array<uint8_t, MIDI_CHANNELS> pan{};
  std::array<uint8_t, MIDI_CHANNELS> bend_position{};
  std::array<uint8_t, MIDI_CHANNELS> bend_written{};  // of the last pitch bend written; the reset's before any
  uint8_t global_volume_term = 127;
  // The volume byte converted last on each MIDI channel; NO_VOLUME at first.
  std::array<int, MIDI_CHANNELS> last_volume{};
  // velocity=volume: the note term stays full; the note's own volume term
  // (what D slides), controller 11 as written last (full before any), and
  // whether controller 7 has been written.
  std::array<uint8_t, MIDI_CHANNELS> note_level{};
  // channelvolume=velocity: each tracker channel's volume term (its header
  // volume, then M and N), which scales its notes' velocities.
  std::array<uint8_t, TRACKER_CHANNELS> tracker_volume_term{};
  std::array<uint8_t, MIDI_CHANNELS> expression{};
  std::array<bool, MIDI_CHANNELS> volume_written{};
  int current_tempo = 0;
  MixState();
};

inline constexpr uint8_t NO_CHANNEL = 0xFF;

// The note each tracker channel started last (its key and MIDI channel), whether
// it still sounds, and the instrument its cells named last (0 before any).
struct NoteState {
  std::array<uint8_t, TRACKER_CHANNELS> last_key{};
  std::array<uint8_t, TRACKER_CHANNELS> last_channel;
  std::array<bool, TRACKER_CHANNELS> sounding{};
  std::array<uint8_t, TRACKER_CHANNELS> instrument{};
  // The MIDI channel of the channel's note where a drum= line gave its key.
  std::array<uint8_t, TRACKER_CHANNELS> kit_channel;
  // ends=sample: its note has had its note-off where its sample ended.
  std::array<bool, TRACKER_CHANNELS> ended{};
  // overlaps=retrigger: the tracker channels (bits) whose note holds each key of each MIDI channel.
  std::array<std::array<uint64_t, 128>, MIDI_CHANNELS> holders{};
  NoteState() {
    last_channel.fill(NO_CHANNEL);
    kit_channel.fill(NO_CHANNEL);
  }
};

// What the [sound] switches that follow the samples read of the module
// (ends=sample, velocity=volume, notemap=instrument): the instruments'
// note-sample tables and, of each sample, how long it sounds and how loud.
struct NoteSamples {
  bool instruments = false;             // the module plays instruments (not samples alone)
  std::vector<NoteSampleTable> tables;  // of instruments 1.., or of samples played alone
  std::vector<uint16_t> fadeouts;  // of instruments 1.. (none where samples play alone)
  struct Sample {
    double seconds_at_c5 = 0;  // its length at its C5 speed
    bool ends = false;         // it has data and loops by neither loop
    uint8_t default_volume = 64;
  };
  std::vector<Sample> samples;  // of samples 1..
};

// Reads the note-sample tables and the sample headers (no sample data).
NoteSamples read_note_samples(const Song& module);

// The note and sample that note `note` of instrument `instrument` plays by its
// table; nothing for an instrument the module lacks.
std::optional<NoteSample> table_note(const NoteSamples& samples, int instrument, uint8_t note);
// How long the note sounds before its sample ends, in seconds; nothing where
// the sample loops or where no sample plays.
std::optional<double> note_seconds(const NoteSamples& samples, int instrument, uint8_t note);
// The default volume (0..64) of the sample the note plays; 64 where none does.
uint8_t note_default_volume(const NoteSamples& samples, int instrument, uint8_t note);

// The ticks a note fade of `instrument` takes to silence its note (cuts=end);
// nothing where it never does (a fadeout of 0, or samples played alone).
std::optional<uint64_t> fade_ticks(const NoteSamples& samples, int instrument);

// The note-offs ends=sample (and cuts=end, for note fades) has still to
// write, per tracker channel: the seconds of its sample left after tick
// `from`, or a tick of its own.
struct SampleEnds {
  struct Pending {
    bool waiting = false;
    double seconds = 0;
    uint64_t from = 0;
    bool fixed = false;  // a note fade's end: at tick `due`, whatever the tempo
    uint64_t due = 0;
  };
  std::array<Pending, TRACKER_CHANNELS> by_channel{};
  int waiting = 0;
};

// overlaps=merge: the note sounding on each MIDI channel and key: the tick it
// was struck at, its velocity and where its velocity byte stands among the
// track's bytes (held in the buffer while that tick lasts, so that a louder
// strike at the tick can raise it), and whether it ends a tick after its
// strike (its last holder let it go at that tick).
struct MergedKey {
  uint64_t struck_at = 0;
  uint64_t velocity_at = 0;
  uint8_t velocity = 0;
  bool late = false;
};

struct MergedNotes {
  std::vector<MergedKey> keys;  // MIDI_CHANNELS x 128 where the switch is on, else none
  int late = 0;                 // keys whose note ends a tick after its strike
  bool holding = false;         // the track holds the bytes written from its tick `hold_tick` on
  uint64_t hold_tick = 0;
};

// format=1: which track the events written from each offset of the
// conversion's track on belong to (its instrument, 0 for the first track);
// `by_channel`: each control change to the instrument of the last note on its
// MIDI channel (V and W's volumes), the rest to `owner`.
struct OwnerTag {
  size_t offset = 0;
  int owner = 0;
  bool by_channel = false;
};

struct OwnerTags {
  bool on = false;  // tags are kept only while the tracks are split
  std::vector<OwnerTag> tags;
  int current = 0;  // the owner of what is written now
};

// beat=rows: a quarter note is the module's beat (its row highlight, 4 rows
// where it gives none), every row `row_ticks` MIDI ticks of `division` a
// quarter, whatever its speed; the speed goes into the tempo instead.
struct BeatGrid {
  bool on = false;
  int rows_per_beat = 4;
  int division = TICKS_PER_QUARTER;
  uint64_t row_ticks = 0;
  int speed = 6;  // the speed the rows play at now
};

// The grid a song plays on: off without the switch; else a division that
// makes a tick of every speed the song plays a whole number of MIDI ticks,
// where one up to 960 does (the smallest such from 480 on), else 960 rounded
// down to whole rows. Off too where a beat at the song's slowest speed and
// tempo lasts longer than a tempo event can say (about 16.8 s).
BeatGrid plan_beat_grid(const Song& module, const Settings& settings, const SongToPlay& song);
// Microseconds a quarter note of the grid at the module's `tempo` and the
// grid's speed: a beat of rows lasts what the module plays it in.
uint32_t beat_tempo_micros(const BeatGrid& grid, int tempo);

// slides=module: the pitch of each tracker channel's note as the module moves
// it, in 64ths of a semitone from the key the note sounds on, and what moves
// it in the row playing now.
struct ChannelPitch {
  bool bends = false;   // its note sounds on a channel that bends (not a drum's)
  uint8_t note = 0;     // the module's note its key stands for
  uint8_t velocity = 127;
  double offset = 0;    // its pitch from the key
  // Amiga slides move the period: that of its key, and its own now.
  double base_period = 0;
  double period = 0;
  // This row's moves, on each tick after its first: a slide (+ up), a tone
  // portamento toward `target` (an offset), a vibrato.
  int slide = 0;
  int porta = 0;
  double target = 0;
  int vibrato_speed = 0;
  int vibrato_depth = 0;  // 0: no vibrato this row
  int vibrato_position = 0;
  double vibrato_offset = 0;  // the vibrato's part of the bend written last
  // What a value 0 repeats.
  uint8_t slide_memory = 0;
  uint8_t porta_memory = 0;
  int speed_memory = 0;
  int depth_memory = 0;
};

struct PitchMoves {
  std::array<ChannelPitch, TRACKER_CHANNELS> channels{};
  std::array<uint16_t, MIDI_CHANNELS> bend_written;  // 14 bits; the centre before any
  // Tracker channels whose pitch moves in this row, or whose vibrato has still to return.
  uint64_t moving = 0;
  std::array<bool, MIDI_CHANNELS> range_set{};  // its bend range has been written
  PitchMoves() { bend_written.fill(8192); }
};

// Everything one conversion reads and changes; its owner builds a fresh one per run.
inline std::array<int, MIDI_CHANNELS> filled_banks() {
  std::array<int, MIDI_CHANNELS> banks;
  banks.fill(-1);
  return banks;
}

struct Conversion {
  Conversion(const Song& module, const Settings& settings, TrackWriter& track, const Reporter& reporter);
  const Song& module;
  const Settings& settings;
  const ChannelMap& map;  // settings.channels
  TrackWriter& track;
  const Reporter& reporter;
  MixState mix;
  NoteState notes;
  // The rules it follows, read once from the settings here (the constructor
  // is the one reader of the [sound] section in the conversion).
  // Something is listed, moved or kept per note: each cell's instrument
  // decides its channel and key, and its notes are followed.
  bool instruments_active = false;
  bool follow_notes = false;  // ends=sample or overlaps=retrigger
  bool velocity_notes = false;  // velocity=volume
  bool channel_velocity = false;  // channelvolume=velocity
  bool bends_return = false;      // bends=return
  bool cuts_end = false;          // cuts=end
  bool merge = false;             // overlaps=merge
  bool slides = false;            // slides=module
  bool retrigger = false;         // overlaps=retrigger
  bool ends_sample = false;       // ends=sample
  bool notemap = false;           // notemap=instrument
  bool reads_samples = false;     // a switch follows the samples: note_samples are read
  size_t cell_events = 0;  // the most events a cell writes with these settings
  std::array<uint8_t, MIDI_CHANNELS> program{};  // the program each MIDI channel plays now
  std::array<int, MIDI_CHANNELS> bank = filled_banks();  // the bank selected on it; -1: none
  NoteSamples note_samples;  // read where a switch that follows the samples asks
  // ends.waiting counts the merged notes' late ends, and a hold, too: the
  // listener then settles them at the next moment.
  SampleEnds ends;
  MergedNotes merged;
  PitchMoves pitch;
  OwnerTags owners;
  BeatGrid beat;
};

// The tempo event of the module's `tempo` at `at` (on the beat grid where one
// is on); returns the tempo as written (within 32..255).
int write_song_tempo(Conversion& conversion, uint64_t at, int tempo);
// beat=rows: the rows play at `speed` from `at` on: a tempo event for it.
void change_speed(Conversion& conversion, uint64_t at, int speed);
// A time signature of a measure of the module's row highlight (16 rows where
// it gives none) at the initial speed, or on the grid, as n/d for the
// smallest d of 4, 8 and 16 that makes n whole (and at most 255); none where
// no d does.
void write_song_metre(TrackWriter& track, const Song& module, const BeatGrid& beat);
// MIDI ticks of `ticks` of the module player's at the speed playing now.
uint64_t midi_ticks_of(const Conversion& conversion, uint64_t ticks);

// format=1: what is written from here on belongs to `owner` (by_channel as OwnerTag says).
void mark_owner(Conversion& conversion, size_t offset, int owner, bool by_channel = false);
// format=1: what is written from `offset` on is `owner`'s; tagged only where
// the owner in force is another, or holds for its channels alone.
void own_from(Conversion& conversion, size_t offset, int owner);
// format=1: what `cell` writes from `offset` on is the instrument's that its
// tracker channel plays now: the cell's, else the channel's last in
// `instruments`, which it keeps up.
void own_cell_from(Conversion& conversion, size_t offset, const Cell& cell,
                   std::array<uint8_t, TRACKER_CHANNELS>& instruments);

void reset_bend_positions(MixState& mix);
void set_note_volume_term(MixState& mix, int midi_channel, uint8_t value);
void set_channel_volume_term(MixState& mix, int midi_channel, uint8_t value);
void set_global_volume_term(MixState& mix, uint8_t value);

// 2 x byte - 1, modulo 256, with hard left (255) as 0 and anything else above
// 127 as 127: the scale of set-up pans and volumes and of the volume column.
uint8_t twice_less_one(uint8_t byte);

// Controller 7 from the global, channel and note terms: 0..126.
int channel_volume_value(const MixState& mix, int midi_channel);
// The senders write into an open batch (one event each, 16 for all volumes);
// a pan can also be sent at `at` as a batch of its own.
void send_channel_volume(MixState& mix, EventBatch& batch, int midi_channel);
// channel_volume_value of every MIDI channel, channel 0 first.
void all_channel_volume_values(const MixState& mix, uint8_t (&values)[MIDI_CHANNELS]);
// Controller 7 on all 16 MIDI channels, in channel order.
void send_all_volumes(MixState& mix, EventBatch& batch);
void send_pan(MixState& mix, EventBatch& batch, int midi_channel, uint8_t value);
void send_pan(MixState& mix, TrackWriter& track, uint64_t at, int midi_channel, uint8_t value);
inline constexpr uint8_t FULL_EXPRESSION = 127;
// Controller 11 where it is not at `value` already.
void send_expression(MixState& mix, EventBatch& batch, int midi_channel, uint8_t value);
// Writes a pitch bend of the channel's position and keeps it as the one written last.
void send_bend(MixState& mix, EventBatch& batch, int midi_channel);
// Where the channel's last bend written is not where a reset puts it: a bend
// there, and the channel's position reset (a new note starts at its own pitch).
void return_bend(MixState& mix, EventBatch& batch, int midi_channel);

// A pan for every tracker channel at time 0, and the volume terms from the
// module header.
void setup_channels(Conversion& conversion);

// The slide of D, N, P and W on a term, kept within 0..127.
uint8_t nibble_slide(uint8_t term, uint8_t value);

// The note-off for the key the tracker channel started last, on the channel it
// went to (before any: key 0 on `midi_channel`). With ends=sample none where
// its sample has ended it already; with overlaps=retrigger none while another
// tracker channel's note holds the key.
void stop_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch);
void stop_note(Conversion& conversion, int tracker_channel, int midi_channel, uint64_t at);
// With overlaps=retrigger, a note-off first where another tracker channel's
// note holds the key (a new attack).
void start_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch, uint8_t key,
                uint8_t velocity = 127);

// ends=sample: the note the tracker channel started at `at` ends after
// `seconds` of song time, unless it is stopped first.
void schedule_end(Conversion& conversion, int tracker_channel, double seconds, uint64_t at);
// cuts=end: the note the tracker channel plays ends `ticks` after `at` (a
// note fade), unless it is stopped or ends first.
void schedule_fade_end(Conversion& conversion, int tracker_channel, uint64_t ticks, uint64_t at);
// ends=sample: the note-offs due at or before `at`, in time order; called
// before anything is written at `at`. With overlaps=merge, first the late
// ends of merged notes struck before `at`, and the track's bytes of an
// earlier tick are no longer held.
void write_ends_due(Conversion& conversion, uint64_t at);
// overlaps=merge, where the song ends at `end`: the late ends still to come,
// at `end` where a tick after their strike lies past it.
void end_merged_notes(Conversion& conversion, uint64_t end);
// ends=sample: the time left of each waiting note counted up to `at`, where
// the tempo changes.
void count_ends_to(Conversion& conversion, uint64_t at);

// The most events each step of a cell writes; a cell's batch makes room for
// their sum (a batch that writes more fails an assertion where they are on).
inline constexpr size_t NOTE_EVENTS = 2;               // the note-off, the note-on
inline constexpr size_t VOLUME_COLUMN_EVENTS = 1;      // controller 7 or 10
inline constexpr size_t EFFECT_EVENTS = MIDI_CHANNELS;  // V and W: every channel's volume
inline constexpr size_t PROGRAM_EVENTS = 1;            // a listed instrument's program change
inline constexpr size_t BANK_EVENTS = 1;               // and its bank select, where bank= lines name banks
inline constexpr size_t BEND_EVENTS = 1;               // bends=return: the bend back before a note
inline constexpr size_t RETRIGGER_EVENTS = 1;          // overlaps=retrigger: the note-off before a note
inline constexpr size_t VELOCITY_EVENTS = 2;           // velocity=volume: controller 7 first, 11 back to full
inline constexpr size_t SLIDE_EVENTS = 6;              // slides=module: the bend range, the bend back before a note, a fine slide's
inline constexpr size_t MAX_CELL_EVENTS = NOTE_EVENTS + VOLUME_COLUMN_EVENTS + EFFECT_EVENTS;

void convert_effect(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch);
// The same where no instrument is active and the tracks are not split.
void convert_plain_effect(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch);
// `listed`: the tracker channel's listed instrument, whose key and program its
// notes take; nullptr for none.
void convert_cell(Conversion& conversion, const Cell& cell, int midi_channel, uint64_t at,
                  const InstrumentEntry* listed = nullptr);
// Converts the cell at song time `at` on its tracker channel's MIDI channel:
// its listed instrument's, else the channel map's.
void dispatch_cell(Conversion& conversion, const Cell& cell, uint64_t at);

// The cells of a row that acts on neither time nor the song's course, at `at`,
// as dispatch_cell converts each.
void convert_plain_row(Conversion& conversion, std::span<const Cell> cells, uint64_t at);
// format=1: a row's cells as convert_plain_row converts them, in one batch,
// each cell's events owned as own_cell_from says.
void convert_tagged_row(Conversion& conversion, std::span<const Cell> cells, uint64_t at,
                        std::array<uint8_t, TRACKER_CHANNELS>& instruments);

// The set-up of listed instruments after the pans: a pan and full channel
// volume for their MIDI channels that no tracker channel maps to, then a
// program change on each of their MIDI channels, in channel order.
void setup_instruments(Conversion& conversion);

// The pans, volumes and listed instruments' programs at time 0.
void setup_song_channels(Conversion& conversion);
// slides=module, before a note-on on `midi_channel`: the bend back to the
// middle where it is not there; before its first, the channel's bend range
// (registered parameter 0). Drums on channel 10 get neither.
void centre_bend(Conversion& conversion, EventBatch& batch, int midi_channel);
// After a note of the cell's tracker channel has started on `midi_channel`
// (with `velocity`; `bends` false for a drum's): its pitch is its key's.
void pitch_note_started(Conversion& conversion, const Cell& cell, int midi_channel, uint8_t velocity, bool bends);
// Where the cell's note is where a tone portamento goes, not a note of its
// own: its channel's note bends there (its target is then set); where the
// cell names an instrument, which gives the module's note its volume anew,
// that note is struck again on its key first, its pitch kept.
enum class Glide { NONE, BENDS, STRIKES };
Glide glide_to_note(Conversion& conversion, const Cell& cell);
// The note struck again for a glide, at `velocity`.
void glide_struck(Conversion& conversion, const Cell& cell, uint8_t velocity);
// The cell's pitch moves (its volume column's and effect's): fine slides at
// once, the rest for the row's later ticks.
void take_pitch_moves(Conversion& conversion, const Cell& cell, EventBatch& batch);
// A tick after a row's first: every moving pitch one tick on, its bend
// written (a note struck again past the bend range).
void move_pitches(Conversion& conversion, uint64_t at);
// The row is over: its moves end; a vibrato's bend returns at the next tick.
void end_row_moves(Conversion& conversion);

// The conversion as the player's listener.
struct ConversionListener {
  Conversion& conversion;
  void visited(int pattern, int entry) {
    if (conversion.reporter.progress) conversion.reporter.progress(pattern, entry);
  }
  void cells_at(std::span<const Cell> cells, uint64_t at) {
    if (conversion.ends.waiting > 0) write_ends_due(conversion, at);
    convert_plain_row(conversion, cells, at);
  }
  void cell_at(const Cell& cell, uint64_t at) {
    if (conversion.ends.waiting > 0) write_ends_due(conversion, at);
    dispatch_cell(conversion, cell, at);
  }
  void cut_at(int tracker_channel, uint64_t at) {
    if (conversion.ends.waiting > 0) write_ends_due(conversion, at);
    if (conversion.notes.sounding[tracker_channel])
      stop_note(conversion, tracker_channel, conversion.map.midi_channel[tracker_channel], at);
  }
  void tempo_at(int tempo, uint64_t at) {
    if (conversion.ends.waiting > 0) count_ends_to(conversion, at);
    conversion.mix.current_tempo = write_song_tempo(conversion, at, tempo);
  }
  void speed_at(int speed, uint64_t at) {
    if (!conversion.beat.on) return;
    if (conversion.ends.waiting > 0) count_ends_to(conversion, at);
    change_speed(conversion, at, speed);
  }
  bool wants_ticks() const { return conversion.pitch.moving != 0; }
  void tick_at(uint64_t at) {
    if (conversion.ends.waiting > 0) write_ends_due(conversion, at);
    move_pitches(conversion, at);
  }
  void row_over() { end_row_moves(conversion); }
};

// The same, telling whoever asks of every row.
struct ConversionWithRows : ConversionListener {
  const RowListener& on_row;
  void row_started(int entry, int pattern, int row, uint64_t at, std::span<const Cell>) { on_row(entry, pattern, row, at); }
};

// The module summary, then the song.
SongPlayed convert_song(Conversion& conversion, const SongToPlay& song);
// Pattern `number` alone, played as a list of one entry, without progress.
SongPlayed convert_pattern(Conversion& conversion, int number);
// Stops the notes still sounding and ends the track at `end`, the end of the song.
void finish_song(Conversion& conversion, uint64_t end);
// The first part of finish_song: the note-offs of the notes still sounding.
void stop_sounding_notes(Conversion& conversion, uint64_t end);

}  // namespace kelvano
