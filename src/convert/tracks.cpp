#include <algorithm>
#include <bitset>

#include "base/errors.h"
#include "convert/conversion.h"
#include "convert/track_split.h"
#include "output/output.h"
#include "song/names.h"

namespace kelvano {

namespace {

// The conversion as the player's listener, its events staged and split: each
// moment's events are sorted out before the next moment's are written.
struct SplitListener {
  ConversionListener conversion_listener;
  TrackSplit& split;
  std::array<uint8_t, TRACKER_CHANNELS> last_instrument{};

  Conversion& conversion() { return conversion_listener.conversion; }
  void flush_before(uint64_t at) {
    TrackWriter& staging = split.staging;
    if (staging.sink.used > 0 && at > staging.last_event_time) flush_split(split, conversion().owners);
  }
  // Events are tagged with their owners only where the tracks are split.
  void own(int owner) {
    if (conversion().owners.on) own_from(conversion(), split.staging.sink.used, owner);
  }
  // A cell's events are the instrument's that its tracker channel plays now.
  void own_cell(const Cell& cell) {
    if (conversion().owners.on) own_cell_from(conversion(), split.staging.sink.used, cell, last_instrument);
  }

  void visited(int pattern, int entry) { conversion_listener.visited(pattern, entry); }
  void cells_at(std::span<const Cell> cells, uint64_t at) {
    flush_before(at);
    if (conversion().ends.waiting > 0) write_ends_due(conversion(), at);
    // A row's cells convert together, as format 0's do, tagged where the tracks are split.
    if (!conversion().owners.on) return convert_plain_row(conversion(), cells, at);
    convert_tagged_row(conversion(), cells, at, last_instrument);
  }
  void cell_at(const Cell& cell, uint64_t at) {
    flush_before(at);
    if (conversion().ends.waiting > 0) write_ends_due(conversion(), at);
    own_cell(cell);
    dispatch_cell(conversion(), cell, at);
  }
  void cut_at(int tracker_channel, uint64_t at) {
    flush_before(at);
    own(last_instrument[tracker_channel]);
    conversion_listener.cut_at(tracker_channel, at);
  }
  void tempo_at(int tempo, uint64_t at) {
    flush_before(at);
    own(0);
    conversion_listener.tempo_at(tempo, at);
  }
  void speed_at(int speed, uint64_t at) {
    if (!conversion().beat.on) return;
    flush_before(at);
    own(0);
    conversion_listener.speed_at(speed, at);
  }
  // Each moving pitch's bends are its channel's instrument's (move_pitches tags them).
  bool wants_ticks() const { return conversion_listener.wants_ticks(); }
  void tick_at(uint64_t at) {
    flush_before(at);
    conversion_listener.tick_at(at);
  }
  void row_over() { conversion_listener.row_over(); }
};

// One pass of the song: each owner's events to its writer in `split.tracks`
// (none: only seen); returns what the pass played.
SongPlayed split_pass(const Song& module, const Settings& settings, SongToPlay song,
                      const Reporter& reporter, TrackSplit& split) {
  Conversion conversion(module, settings, split.staging, reporter);
  // One track whose repeats are dropped needs no owners: its plain rows convert as format 0's do.
  conversion.owners.on = split.whole_tracks;
  conversion.beat = split.beat;
  song.row_ticks = split.beat.row_ticks;
  song.tempo = conversion.mix.current_tempo =
      write_song_tempo(conversion, 0, module.initial_tempo > 250 ? 250 : module.initial_tempo);
  setup_song_channels(conversion);
  if (conversion.reads_samples) conversion.note_samples = read_note_samples(module);
  SplitListener listener{{conversion}, split};
  if (!pattern_played_alone(module, song) && reporter.summary) reporter.summary(module);
  const SongPlayed played = play_song(module, song, listener);
  stop_sounding_notes(conversion, played.end);
  flush_split(split, conversion.owners);
  return played;
}

// How each pass's split is set: whether repeats are dropped; the beat grid
// the rows play on.
struct SplitRules {
  bool drop_repeats = false;
  BeatGrid beat;
};

void apply_rules(TrackSplit& split, const SplitRules& rules) {
  split.repeats.on = rules.drop_repeats;
  split.beat = rules.beat;
}

// repeats=drop: the song plays once, its moments set aside in `moments`
// until the channels that play a note in it are known; `scratch`, where
// given, holds them, so that memory stays flat.
void set_moments_aside(TrackSplit& split, const SplitRules& rules, TrackWriter& moments, ScratchFile* scratch) {
  if (!rules.drop_repeats) return;
  moments.sink.limit = UINT64_MAX;  // the song as staged may be longer than a track can be
  moments.sink.scratch = scratch;
  // Set aside 64 KiB at a time: a long song lists fewer extents.
  if (scratch != nullptr) reserve_sink(moments.sink, 1 << 16);
  split.set_aside = &moments;
}

// Then the moments go to the tracks, each event on a channel without a note dropped.
void sort_out_moments_set_aside(TrackSplit& split) {
  if (split.set_aside == nullptr) return;
  split.repeats.note_channels = split.staging.note_channels;
  flush_set_aside(split);
}

// "<n>: <name>": the instrument's (or sample's) name, else a name of a sample
// it plays, where one says what it is; else General MIDI's name of the
// program it is listed with (1 where none).
std::string owner_track_name(const Song& module, const Settings& settings, int owner) {
  std::optional<std::string> name = telling_name(module, owner);
  if (!name) {
    const InstrumentEntry& entry = settings.instruments.entries[static_cast<size_t>(owner) % MAX_OWNERS];
    const bool percussion = entry.listed ? entry.midi_channel == PERCUSSION_MIDI_CHANNEL : entry.kit;
    name = general_midi_name(entry.listed ? entry.program : 0, percussion);
  }
  return std::to_string(owner) + ": " + *name;
}

}  // namespace

namespace {

// What a file of tracks holds: its tracks' owners in order (0, the song's,
// first) and each one's length.
struct TrackPlan {
  std::vector<int> owners;
  std::vector<uint64_t> lengths;
};

// A track's first events: the song's texts and metre for the first, the
// instrument's name for the others.
void write_owner_head(TrackWriter& track, int owner, const Song& module, const Settings& settings,
                      const BeatGrid& beat) {
  if (owner == 0) {
    write_song_texts(track, module.title, module.message);
    write_song_metre(track, module, beat);
  } else {
    write_name_event(track, owner_track_name(module, settings, owner));
  }
}

// The measuring pass: which owners have tracks, and how long each one is,
// writing nothing: each owner's track is counted by a writer that stores
// nothing, and an instrument's name event is added by its size.
TrackPlan measure_tracks(const Song& module, const Settings& settings,
                         const SongToPlay& song, SongPlayed& played, const SplitRules& rules) {
  std::vector<TrackWriter> counters(MAX_OWNERS);
  TrackSplit split;
  apply_rules(split, rules);
  for (int owner = 0; owner < MAX_OWNERS; ++owner) {
    TrackWriter& counter = counters[static_cast<size_t>(owner)];
    counter.sink.discard = true;
    counter.sink.limit = MAX_TRACK_BYTES;
    split.tracks[static_cast<size_t>(owner)] = &counter;
  }
  write_owner_head(counters[0], 0, module, settings, rules.beat);
  ScratchFile scratch;
  TrackWriter moments;
  set_moments_aside(split, rules, moments, &scratch);
  played = split_pass(module, settings, song, Reporter{}, split);
  sort_out_moments_set_aside(split);
  hand_last_tempo_on(split);
  TrackPlan plan;
  for (int owner = 0; owner < MAX_OWNERS; ++owner) {
    if (owner != 0 && !split.seen[static_cast<size_t>(owner)]) continue;
    TrackWriter& counter = counters[static_cast<size_t>(owner)];
    end_track(counter, played.end);
    uint64_t length = counter.track_lengths.back();
    if (owner != 0) length += name_event_size(owner_track_name(module, settings, owner));
    if (length > MAX_TRACK_BYTES) fail_track_too_long();
    plan.owners.push_back(owner);
    plan.lengths.push_back(length);
  }
  return plan;
}

// The writing pass: every owner's events into a track body of its own (in
// memory, or, where the file goes to a descriptor, set aside a small buffer
// at a time in a scratch file, so that memory stays flat), then the file:
// each track's head (its texts or name) and body, in order.
SongPlayed write_tracks_in_one_pass(const Song& module, const Settings& settings, const SongToPlay& song,
                                    TrackWriter& file, const Reporter& reporter, const SplitRules& rules) {
  ScratchFile scratch;
  std::vector<TrackWriter> bodies(MAX_OWNERS);
  TrackSplit split;
  apply_rules(split, rules);
  for (int owner = 0; owner < MAX_OWNERS; ++owner) {
    TrackWriter& body = bodies[static_cast<size_t>(owner)];
    if (file.sink.fd >= 0) body.sink.scratch = &scratch;
    split.tracks[static_cast<size_t>(owner)] = &body;
  }
  TrackWriter moments;
  set_moments_aside(split, rules, moments, file.sink.fd >= 0 ? &scratch : nullptr);
  const SongPlayed played = split_pass(module, settings, song, reporter, split);
  sort_out_moments_set_aside(split);
  hand_last_tempo_on(split);
  std::vector<int> owners;
  for (int owner = 0; owner < MAX_OWNERS; ++owner)
    if (owner == 0 || split.seen[static_cast<size_t>(owner)]) owners.push_back(owner);
  if (!file.known_owners.empty() && file.known_owners != owners)
    fail_with_error(ERR_CANNOT_CREATE_MIDI, "the module changed while it was read");
  write_file_header(file, 1, static_cast<int>(owners.size()));
  for (int owner : owners) {
    TrackWriter head;
    write_owner_head(head, owner, module, settings, rules.beat);
    TrackWriter& body = bodies[static_cast<size_t>(owner)];
    write_end_of_track(body, played.end);
    append_track_parts(file, head, body);
    body.sink = {};  // in memory, the file holds it now
  }
  flush_output(file);
  file.track_owners = owners;
  return played;
}

}  // namespace

SongPlayed write_song_tracks(const Song& module, const Settings& settings,
                             SongToPlay song, TrackWriter& track, const Reporter& reporter) {
  SplitRules rules;
  rules.beat = plan_beat_grid(module, settings, song);
  track.division = rules.beat.division;
  rules.drop_repeats = settings.midi.repeats_drop;
  if (!track.sink.discard) return write_tracks_in_one_pass(module, settings, song, track, reporter, rules);
  // Only measured: the lengths are what the caller asked for.
  SongPlayed played;
  const TrackPlan plan = measure_tracks(module, settings, song, played, rules);
  track.track_lengths = plan.lengths;
  track.track_owners = plan.owners;
  return played;
}

SongPlayed write_song_without_repeats(const Song& module, const Settings& settings, SongToPlay song,
                                      TrackWriter& track, const Reporter& reporter) {
  TrackSplit split;
  split.whole_tracks = false;
  const BeatGrid beat = plan_beat_grid(module, settings, song);
  apply_rules(split, {true, beat});
  split.repeats.one_track = true;
  split.tracks.fill(&track);
  ScratchFile scratch;
  TrackWriter moments;
  set_moments_aside(split, {true, beat}, moments, track.sink.fd >= 0 || track.sink.discard ? &scratch : nullptr);
  track.division = beat.division;
  // The initial tempo is staged with the song's first moment: a tempo set at its first row replaces it.
  write_track_texts(track, module.title, module.message);
  if (beat.on) write_song_metre(track, module, beat);
  const SongPlayed played = split_pass(module, settings, std::move(song), reporter, split);
  sort_out_moments_set_aside(split);
  finish_midi_output(track, played.end);
  return played;
}

void write_song_metre(TrackWriter& track, const Song& module, const BeatGrid& beat) {
  const int rows = module.rows_per_measure != 0 ? module.rows_per_measure : 16;
  const int speed = module.initial_speed != 0 ? module.initial_speed : 6;
  const uint64_t ticks = beat.on ? static_cast<uint64_t>(rows) * beat.row_ticks
                                 : static_cast<uint64_t>(rows) * static_cast<uint64_t>(speed) * MIDI_TICKS_PER_TICK;
  for (int denominator : {4, 8, 16}) {
    if (4 * beat.division % denominator != 0) continue;
    const auto unit = static_cast<uint64_t>(4 * beat.division / denominator);
    if (ticks % unit == 0 && ticks / unit <= 255)
      return write_time_signature(track, static_cast<int>(ticks / unit), denominator);
  }
}

}  // namespace kelvano
