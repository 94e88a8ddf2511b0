#include <algorithm>

#include "convert/conversion.h"
#include "convert/track_split.h"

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
  void own(int owner) { mark_owner(conversion(), split.staging.sink.used, owner); }
  // A cell's events are the instrument's that its tracker channel plays now.
  void own_cell(const Cell& cell) {
    if (cell.instrument != 0) last_instrument[cell.channel] = cell.instrument;
    own(last_instrument[cell.channel]);
  }

  void visited(int pattern, int entry) { conversion_listener.visited(pattern, entry); }
  void cells_at(std::span<const Cell> cells, uint64_t at) {
    flush_before(at);
    if (conversion().ends.waiting > 0) write_ends_due(conversion(), at);
    for (const Cell& cell : cells) {
      own_cell(cell);
      dispatch_cell(conversion(), cell, at);
    }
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
};

// One pass of the song: the events of `wanted` written to `track` (none for
// NO_TRACK_WRITTEN); returns what the pass played, and who it met in `seen`.
SongPlayed split_pass(const ModuleData& module, const ModuleInfo& info, const Settings& settings, SongToPlay song,
                      TrackWriter& track, const Reporter& reporter, int wanted, std::bitset<MAX_OWNERS>& seen) {
  TrackSplit split(track, wanted);
  Conversion conversion(info, settings, split.staging, reporter);
  conversion.owners.on = true;
  song.tempo = conversion.mix.current_tempo =
      write_tempo(split.staging, 0, info.initial_tempo > 250 ? 250 : info.initial_tempo);
  setup_channels(conversion);
  setup_instruments(conversion);
  if (reads_note_samples(settings.sound)) conversion.note_samples = read_note_samples(module, info);
  SplitListener listener{{conversion}, split};
  if (!pattern_played_alone(info, song) && reporter.summary) reporter.summary(info);
  const SongPlayed played = play_song(module, info, song, listener);
  stop_sounding_notes(conversion, played.end);
  flush_split(split, conversion.owners);
  seen = split.seen;
  return played;
}

// A measure of the module's row highlight (16 rows where it gives none) at
// the initial speed, as n/d for the smallest d of 4, 8 and 16 that makes n
// whole (and at most 255); none where no d does.
void write_song_metre(TrackWriter& track, const ModuleInfo& info) {
  constexpr size_t ROWS_PER_MEASURE_AT = 0x1F;
  const int rows = info.header[ROWS_PER_MEASURE_AT] != 0 ? info.header[ROWS_PER_MEASURE_AT] : 16;
  const int speed = info.initial_speed != 0 ? info.initial_speed : 6;
  const int ticks = rows * speed * 5;
  for (int denominator : {4, 8, 16}) {
    const int unit = 4 * TICKS_PER_QUARTER / denominator;
    if (ticks % unit == 0 && ticks / unit <= 255) return write_time_signature(track, ticks / unit, denominator);
  }
}

// "<n>: <name>", the name of the instrument (or sample) as the module gives it.
std::string owner_track_name(const std::vector<InstrumentFacts>& instruments, int owner) {
  const auto at = static_cast<size_t>(owner) - 1;
  return std::to_string(owner) + ": " + (at < instruments.size() ? instruments[at].name : "");
}

}  // namespace

SongPlayed write_song_tracks(const ModuleData& module, const ModuleInfo& info, const Settings& settings,
                             SongToPlay song, TrackWriter& track, const Reporter& reporter) {
  std::bitset<MAX_OWNERS> owners;
  split_pass(module, info, settings, song, track, Reporter{}, NO_TRACK_WRITTEN, owners);
  owners.reset(0);
  write_file_header(track, 1, 1 + static_cast<int>(owners.count()));
  begin_track(track);
  write_song_texts(track, info.song_name, info.message);
  write_song_metre(track, info);
  const std::vector<InstrumentFacts> instruments = read_instruments(module, info);
  std::bitset<MAX_OWNERS> seen;
  const SongPlayed played = split_pass(module, info, settings, song, track, reporter, 0, seen);
  end_track(track, played.end);
  for (int owner = 1; owner < MAX_OWNERS; ++owner) {
    if (!owners.test(static_cast<size_t>(owner))) continue;
    begin_track(track);
    write_name_event(track, owner_track_name(instruments, owner));
    split_pass(module, info, settings, song, track, Reporter{}, owner, seen);
    end_track(track, played.end);
  }
  flush_output(track);
  return played;
}

}  // namespace kelvano
