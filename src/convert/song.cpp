/*
 * Turns a module into MIDI track data by playing it through a listener that holds the
 * `Conversion`. Writing a whole song goes in a fixed order: the tempo and texts that open the
 * track, the channel setup, the playing, then the stopping of notes and the end of the output.
 * `convert_song` and `convert_pattern` only play, leaving that opening and ending to their caller.
 * The owner functions tag offsets in the staged bytes with the instrument they belong to, which
 * decides the track each event goes to when they are sorted out.
 */
#include "convert/conversion.h"

namespace kelvano {

namespace {

template <typename Listener>
SongPlayed play(Listener& listener, const SongToPlay& song) {
  Conversion& conversion = listener.conversion;
  if (!pattern_played_alone(conversion.module, song) && conversion.reporter.summary)
    conversion.reporter.summary(conversion.module);
  return play_song(conversion.module, song, listener);
}

// `song` is taken by value because its tempo and row ticks are filled in here, before it is
// played.
template <typename Listener>
SongPlayed write_whole_song(Listener& listener, SongToPlay song) {
  Conversion& conversion = listener.conversion;
  const Song& module = conversion.module;
  conversion.beat = plan_beat_grid(module, conversion.settings, song);
  if (conversion.beat.on) {
    // The grid's division, its metre and the tempo of its first speed open the track.
    conversion.track.division = conversion.beat.division;
    song.row_ticks = conversion.beat.row_ticks;
    write_track_texts(conversion.track, module.title, module.message);
    write_song_metre(conversion.track, module, conversion.beat);
    // The playing and the mix must start from the same tempo, so one result sets both. An initial
    // tempo of 300 is passed on as 250.
    song.tempo = conversion.mix.current_tempo =
        write_song_tempo(conversion, 0, module.initial_tempo > 250 ? 250 : module.initial_tempo);
  } else {
    song.tempo = conversion.mix.current_tempo =
        write_track_start(conversion.track, module.title, module.message, module.initial_tempo);
  }
  setup_song_channels(conversion);
  if (conversion.reads_samples) conversion.note_samples = read_note_samples(module);
  const SongPlayed played = play(listener, song);
  finish_song(conversion, played.end);
  return played;
}

}  // namespace

SongPlayed convert_song(Conversion& conversion, const SongToPlay& song) {
  ConversionListener listener{conversion};
  return play(listener, song);
}

SongPlayed convert_pattern(Conversion& conversion, int number) {
  ConversionListener listener{conversion};
  SongToPlay song;
  song.pattern_alone = number;
  song.tempo = conversion.mix.current_tempo;
  return play_song(conversion.module, song, listener);
}

// Waiting ends go first; the loop then stops whatever is still marked as sounding.
void stop_sounding_notes(Conversion& conversion, uint64_t end) {
  if (conversion.ends.waiting > 0) write_ends_due(conversion, end);
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
    if (conversion.notes.sounding[ch]) stop_note(conversion, ch, conversion.map.midi_channel[ch], end);
  end_merged_notes(conversion, end);
}

void finish_song(Conversion& conversion, uint64_t end) {
  stop_sounding_notes(conversion, end);
  finish_midi_output(conversion.track, end);
}

// A tag holds from its offset up to the next tag's, so one replaced at the same offset covered no
// bytes: owner 3 then owner 5 at offset 12 leaves only owner 5.
void mark_owner(Conversion& conversion, size_t offset, int owner, bool by_channel) {
  OwnerTags& owners = conversion.owners;
  if (!owners.tags.empty() && owners.tags.back().offset == offset) owners.tags.pop_back();
  owners.tags.push_back({offset, owner, by_channel});
  owners.current = owner;
}

// The same owner still needs a new tag after a `by_channel` one, under which control changes go to
// the owner of the channel's last note instead.
void own_from(Conversion& conversion, size_t offset, int owner) {
  const OwnerTags& owners = conversion.owners;
  if (owner == owners.current && (owners.tags.empty() || !owners.tags.back().by_channel)) return;
  mark_owner(conversion, offset, owner);
}

// A cell without an instrument belongs to the last one its channel named: 4, then 0, stays with 4.
void own_cell_from(Conversion& conversion, size_t offset, const Cell& cell,
                   std::array<uint8_t, TRACKER_CHANNELS>& instruments) {
  if (cell.instrument != 0) instruments[cell.channel] = cell.instrument;
  own_from(conversion, offset, instruments[cell.channel]);
}

SongPlayed write_song(const Song& module, const Settings& settings, SongToPlay song,
                      TrackWriter& track, const Reporter& reporter) {
  // Tested first, so separate tracks win where both settings are on.
  if (settings.midi.format_1) return write_song_tracks(module, settings, std::move(song), track, reporter);
  if (settings.midi.repeats_drop) return write_song_without_repeats(module, settings, std::move(song), track, reporter);
  Conversion conversion(module, settings, track, reporter);
  ConversionListener listener{conversion};
  return write_whole_song(listener, std::move(song));
}

SongPlayed write_song(const Song& module, const Settings& settings, SongToPlay song,
                      TrackWriter& track, const Reporter& reporter, const RowListener& on_row) {
  Conversion conversion(module, settings, track, reporter);
  ConversionWithRows listener{{conversion}, on_row};
  return write_whole_song(listener, std::move(song));
}

}  // namespace kelvano
