// The player: plays a song's order list as the module's player does (speed,
// extra ticks and row delays, tempo sets and slides, note delays and cuts,
// breaks, jumps and pattern loops) and tells a listener what happens when, in
// song time (MIDI ticks, five to a tick of the module's player). It owns the
// order walk, the rows' timing, the timing commands' memories and the
// schedule of the ticks at which each cell acts; what becomes of a cell is
// the listener's. The conversion to MIDI is one listener.
#pragma once

#include "player/song_played.h"

namespace kelvano {

// Plays the song until a row would play again in the same state (or the row
// guard) and tells `listener` of it, in song order. The listener is a struct
// with these members:
//
//   void visited(int pattern, int entry)  each visit of an order entry, and
//       each entry passed over (none for a pattern alone), before its rows
//   void cells_at(std::span<const Cell> cells, uint64_t at)  the cells of a
//       plain row, at the row's first tick
//   void cell_at(const Cell& cell, uint64_t at)  a cell of a timed row, at a
//       tick where it acts (its first, or its note delay's in every repeat)
//   void cut_at(int tracker_channel, uint64_t at)  a note cut after some ticks
//   void tempo_at(int tempo, uint64_t at)  a tempo set, or a slide's step
//   void row_started(int entry, int pattern, int row, uint64_t at,
//                    std::span<const Cell> cells)  optional: every row played
//       and all its cells, before they act
//   void speed_at(int speed, uint64_t at)  optional: a row that plays at
//       another speed than the row before, at its start
//
// Within a tick, events come in the order of the packed data; a timed row's
// tempo set follows its cell's own events.
template <typename Listener>
SongPlayed play_song(const Song& module, const SongToPlay& song, Listener& listener);

}  // namespace kelvano

#include "player/play_song.h"
