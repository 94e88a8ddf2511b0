// The conversion: listens to the player and turns every cell played into MIDI
// events at its song time, with the settings of kelvano.ini.
#pragma once

#include <cstdint>
#include <functional>

#include "config/config.h"
#include "midi/midi.h"
#include "song/song.h"
#include "player/player.h"

namespace kelvano {

// What a conversion tells whoever runs it: the module's summary before the
// song, and each visit of an order entry. A part left empty hears nothing.
struct Reporter {
  std::function<void(const Song& module)> summary;
  std::function<void(int pattern, int entry)> progress;
};

// Told of every row played: its order entry, pattern, row and song time.
using RowListener = std::function<void(int entry, int pattern, int row, uint64_t time)>;

// The whole file: the opening events, the set-up, the song (with the summary
// and progress, but for pattern 0 alone) and the end. The song's
// tempo is what the track's start writes. With no instrument listed, every
// output is what the channel map alone makes of the song.
SongPlayed write_song(const Song& module, const Settings& settings, SongToPlay song,
                      TrackWriter& track, const Reporter& reporter);
// The same in a file of format 1 (what write_song writes where the settings
// ask for it): a first track of the song's name, credit, message, time
// signature, tempos, set-up and the events of no instrument, then a track per
// instrument (per sample where the module has none) that the song plays, in
// order, named by what it plays. Every event stands at the tick it has in
// the file of format 0 (but for each track's own set-up, and a note-off a
// tick earlier where another track's note of its key begins at its tick).
SongPlayed write_song_tracks(const Song& module, const Settings& settings,
                             SongToPlay song, TrackWriter& track, const Reporter& reporter);
// A file of format 0 without the events that change nothing (repeats=drop):
// the song's events, staged a moment at a time and set aside, then sifted
// once the channels that play notes are known.
SongPlayed write_song_without_repeats(const Song& module, const Settings& settings, SongToPlay song,
                                      TrackWriter& track, const Reporter& reporter);
// The same, with every row played told to `on_row` too (a file of format 0).
SongPlayed write_song(const Song& module, const Settings& settings, SongToPlay song,
                      TrackWriter& track, const Reporter& reporter, const RowListener& on_row);

}  // namespace kelvano
