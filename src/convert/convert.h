// The conversion: turns the module's cells into MIDI events at their song time.
// Per MIDI channel it keeps three volume terms (controller 7 is computed from
// them), the pan and the pitch-bend position; for the song the global volume
// term and the tempo.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "config/config.h"
#include "midi/midi.h"
#include "module/module.h"

namespace kelvano {

inline constexpr int NO_VOLUME = -1;
// A song that has not ended after this many rows ends there.
inline constexpr long MAX_ROWS_PLAYED = 1000000;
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

// One tick of the module's player lasts five MIDI ticks: at a MIDI tempo equal
// to the module's tempo both last 2.5 / tempo seconds.
inline constexpr uint64_t MIDI_TICKS_PER_TICK = 5;

struct RowClock {
  int speed = 6;         // the module player's ticks per row
  uint64_t now = 0;      // song time, in MIDI ticks, where the next row starts
};

// Told of every row played: its order entry, pattern, row and song time.
using RowListener = std::function<void(int entry, int pattern, int row, uint64_t time)>;

// Everything one conversion reads and changes; its owner builds a fresh one per run.
struct Conversion {
  Conversion(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map,
             TrackWriter& track, std::ostream& console);
  const ModuleData& module;
  const ModuleInfo& info;
  const ChannelMap& map;
  TrackWriter& track;
  std::ostream& console;
  MixState mix;
  RowClock clock;
  PatternData pattern;  // the buffer of the pattern being converted, reused
  RowListener on_row;   // optional
  long max_rows = MAX_ROWS_PLAYED;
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
void send_channel_volume(MixState& mix, TrackWriter& track, uint64_t at, int midi_channel);
void send_all_volumes(MixState& mix, TrackWriter& track, uint64_t at);
void send_pan(MixState& mix, TrackWriter& track, uint64_t at, int midi_channel, uint8_t value);

// A pan for every tracker channel at time 0, and the volume terms from the
// module header.
void setup_channels(Conversion& conversion);

// The slide of D, N, P and W on a term, kept within 0..127.
uint8_t nibble_slide(uint8_t term, uint8_t value);

void convert_effect(Conversion& conversion, int midi_channel, uint64_t at, uint8_t note, uint8_t command,
                    uint8_t value);
void convert_cell(Conversion& conversion, int midi_channel, int tracker_channel, uint64_t at,
                  uint8_t note, uint8_t volume, uint8_t command, uint8_t value);
// Converts the cell at song time `at` on its tracker channel's MIDI channel.
void dispatch_cell(Conversion& conversion, const Cell& cell, uint64_t at);

// Plays the order list as the module's player does (speed, tempo, breaks,
// jumps, loops, delays and cuts) until a row would play again in the same
// state, converting every row played, with a progress line per visit of an
// order entry when `progress` is set.
void play_song(Conversion& conversion, const std::vector<uint8_t>& orders, bool progress);
// The module summary, then the song.
void convert_song(Conversion& conversion);
// Pattern `number` alone, played as a list of one entry, without progress lines.
void convert_pattern(Conversion& conversion, int number);
// Stops the notes still sounding and ends the track at the end of the song.
void finish_song(Conversion& conversion);

// The whole file: the opening events, the set-up, the song (pattern 0 alone
// when the order list is empty, without summary or progress lines) and the end.
void write_song(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map, TrackWriter& track,
                std::ostream& console, const RowListener& on_row = nullptr, long max_rows = MAX_ROWS_PLAYED);

}  // namespace kelvano
