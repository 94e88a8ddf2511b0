/*
 * Finds the separate songs of a module by playing it again and again, each time from a part of the
 * order list that no earlier pass reached, until no such part has a pattern that plays.
 */
#include "convert/conversion.h"

namespace kelvano {

// ORDER_END splits the list into parts, and one reached entry rules out its whole part. With
// orders 0, 1, ORDER_END, 2 and the first two reached, the result is index 3.
std::optional<int> next_song_start(const ModuleData& module, const ModuleInfo& info, const std::vector<bool>& reached) {
  const std::vector<uint8_t> orders = playback_orders(info);
  PatternData scratch;
  size_t part_begin = 0;
  while (part_begin < orders.size()) {
    size_t part_end = part_begin;
    while (part_end < orders.size() && orders[part_end] != ORDER_END) ++part_end;
    bool part_reached = false;
    for (size_t i = part_begin; i < part_end; ++i) part_reached = part_reached || (i < reached.size() && reached[i]);
    if (!part_reached)
      for (size_t i = part_begin; i < part_end; ++i)
        if (pattern_plays(module, info, orders[i], scratch)) return static_cast<int>(i);
    part_begin = part_end + 1;
  }
  return std::nullopt;
}

std::vector<Song> find_songs(const ModuleData& module, const ModuleInfo& info, long max_rows,
                             const RowListener& on_row) {
  std::vector<Song> songs;
  std::vector<bool> reached;
  SongOptions options;
  // Each pass must reach its starting part, or the same start would be returned forever.
  for (;;) {
    TrackWriter track;
    track.sink.discard = true;
    const SongPlayed played = write_song(module, info, default_channel_map(), track, Reporter{}, on_row, max_rows, options);
    songs.push_back({played.first_entry, played.rows});
    reached.resize(played.reached.size(), false);
    for (size_t i = 0; i < played.reached.size(); ++i) reached[i] = reached[i] || played.reached[i];
    options.first_entry = next_song_start(module, info, reached);
    if (!options.first_entry) return songs;
  }
}

}  // namespace kelvano
