// The player's words: which song to play and what it played.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "song/song.h"

namespace kelvano {

// A song that has not ended after this many rows ends there.
inline constexpr long MAX_ROWS_PLAYED = 1000000;
inline constexpr int NO_ENTRY = -1;
// One tick of the module's player lasts five MIDI ticks: at a MIDI tempo equal
// to the module's tempo both last 2.5 / tempo seconds.
inline constexpr uint64_t MIDI_TICKS_PER_TICK = 5;

// Which song to play, and how far.
struct SongToPlay {
  // A further song's first entry (of the stored order list less its trailing
  // 255s); nothing: song 1, which for an empty order list is pattern 0 alone.
  std::optional<int> first_entry;
  // A pattern played alone, as a list of one entry.
  std::optional<int> pattern_alone;
  // The entries that earlier songs reach: a further song ends where it would
  // enter one, as libopenmpt plays it. Empty: no such end.
  std::vector<bool> earlier;
  long max_rows = MAX_ROWS_PLAYED;
  // The tempo the song starts at: what the track's start wrote, where one is
  // written (slides go on from it).
  int tempo = 125;
  // Where given, every row lasts this many MIDI ticks, whatever its speed (a
  // tick of speed s is row_ticks / s of them, rounded where that is not
  // whole); 0: every tick lasts MIDI_TICKS_PER_TICK.
  uint64_t row_ticks = 0;
};

// The pattern the song plays alone, as a list of one entry: the one asked for,
// or pattern 0 for song 1 of an empty order list (the one home of that rule);
// nothing where the song plays the order list.
std::optional<int> pattern_played_alone(const Song& module, const SongToPlay& song);
// Song 1 has nothing to play: the order list is empty and pattern 0 holds no data.
bool song_one_is_empty(const Song& module);

// What a song played: the entries whose rows it played, the first of them
// (NO_ENTRY for a pattern alone), its rows and where it ended.
struct SongPlayed {
  std::vector<bool> reached;
  int first_entry = NO_ENTRY;
  long rows = 0;
  uint64_t end = 0;
};

}  // namespace kelvano
