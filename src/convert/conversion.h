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

namespace kelvano {

inline constexpr int NO_VOLUME = -1;
inline constexpr uint8_t BEND_CENTRE = 63;

struct MixState {
  // Every term and pan stays within 0..127.
  std::array<uint8_t, MIDI_CHANNELS> note_volume_term{};
  std::array<uint8_t, MIDI_CHANNELS> channel_volume_term{};
  std::array<uint8_t, MIDI_CHANNELS> pan{};
  std::array<uint8_t, MIDI_CHANNELS> bend_position{};
  uint8_t global_volume_term = 127;
  // The volume byte converted last on each MIDI channel; NO_VOLUME at first.
  std::array<int, MIDI_CHANNELS> last_volume{};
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
  NoteState() { last_channel.fill(NO_CHANNEL); }
};

// One tick of the module's player lasts five MIDI ticks: at a MIDI tempo equal
// to the module's tempo both last 2.5 / tempo seconds.
inline constexpr uint64_t MIDI_TICKS_PER_TICK = 5;

struct RowClock {
  int speed = 6;     // the module player's ticks per row
  uint64_t now = 0;  // song time, in MIDI ticks, where the next row starts
};

// Everything one conversion reads and changes; its owner builds a fresh one per run.
struct Conversion {
  Conversion(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map, TrackWriter& track,
             const Reporter& reporter);
  const ModuleData& module;
  const ModuleInfo& info;
  const ChannelMap& map;
  TrackWriter& track;
  const Reporter& reporter;
  MixState mix;
  NoteState notes;
  RowClock clock;       // its speed starts as the module's (a stored 0 plays as 6)
  PatternData pattern;  // the buffer of the pattern being converted, reused
  RowListener on_row;   // optional
  long max_rows = MAX_ROWS_PLAYED;
  const InstrumentMap* instruments = nullptr;  // set only when something is listed
  std::array<uint8_t, MIDI_CHANNELS> program{};  // the program each MIDI channel plays now
  std::optional<int> song_start;  // a further song's first entry; nothing: song 1
  SongPlayed played;
};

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

// A pan for every tracker channel at time 0, and the volume terms from the
// module header.
void setup_channels(Conversion& conversion);

// The slide of D, N, P and W on a term, kept within 0..127.
uint8_t nibble_slide(uint8_t term, uint8_t value);

// The note-off for the key the tracker channel started last, on the channel it
// went to (before any: key 0 on `midi_channel`).
void stop_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch);
void stop_note(Conversion& conversion, int tracker_channel, int midi_channel, uint64_t at);
void start_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch, uint8_t key);

// The most events one cell writes: a note-off, a note-on, the volume column's
// and 16 of a global volume command; a listed instrument's cell may add a
// program change.
inline constexpr size_t MAX_CELL_EVENTS = 19;

void convert_effect(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch);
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

// The set-up of listed instruments after the pans: a pan and full channel
// volume for their MIDI channels that no tracker channel maps to, then a
// program change on each of their MIDI channels, in channel order.
void setup_instruments(Conversion& conversion);

// Plays the order list as the module's player does (speed, tempo, breaks,
// jumps, loops, delays and cuts) until a row would play again in the same
// state, converting every row played, with a progress report per visit of an
// order entry when `progress` is set. Song 1 starts at entry 0, and an inner
// 255 leads back to its part's first entry; a further song (the conversion's
// song_start) starts at its first entry, and both lead back there. What it
// played goes to the conversion's `played`.
void play_song(Conversion& conversion, const std::vector<uint8_t>& orders, bool progress);
// The module summary, then the song.
void convert_song(Conversion& conversion);
// Pattern `number` alone, played as a list of one entry, without progress.
void convert_pattern(Conversion& conversion, int number);
// Stops the notes still sounding and ends the track at the end of the song.
void finish_song(Conversion& conversion);

}  // namespace kelvano
