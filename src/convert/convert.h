// The conversion: plays the module's order list as the module's player does
// and turns every cell played into MIDI events at their song time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/config.h"
#include "midi/midi.h"
#include "module/module.h"

namespace kelvano {

// A song that has not ended after this many rows ends there.
inline constexpr long MAX_ROWS_PLAYED = 1000000;

// What a conversion tells whoever runs it: the module's summary before the
// song, and each visit of an order entry. A part left empty hears nothing.
struct Reporter {
  std::function<void(const ModuleInfo& info)> summary;
  std::function<void(int pattern, int entry)> progress;
};

// Told of every row played: its order entry, pattern, row and song time.
using RowListener = std::function<void(int entry, int pattern, int row, uint64_t time)>;

// What the conversion does beyond the channel map. Left as it is, every output
// is what the channel map alone makes of song 1.
struct SongOptions {
  // Listed instruments send their tracker channels' events to their own MIDI
  // channels, with program changes (nothing is listed: as if absent).
  const InstrumentMap* instruments = nullptr;
  // The first order entry of a further song; nothing: song 1.
  std::optional<int> first_entry;
};

// What a song played: the order entries (of the stored list less its trailing
// 255s) whose rows it played, the first of them (NO_ENTRY for pattern 0 played
// alone) and its rows.
inline constexpr int NO_ENTRY = -1;
struct SongPlayed {
  std::vector<bool> reached;
  int first_entry = NO_ENTRY;
  long rows = 0;
};

// The whole file: the opening events, the set-up, the song (for song 1,
// pattern 0 alone when the order list is empty, without summary or progress)
// and the end.
SongPlayed write_song(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map, TrackWriter& track,
                      const Reporter& reporter, const RowListener& on_row = nullptr, long max_rows = MAX_ROWS_PLAYED,
                      const SongOptions& options = {});

// The module's songs: song 1 is what playback plays from the start; each
// further one starts in the first part of the order list (split at 255
// entries) that no earlier song reached, at its first entry that plays.
struct Song {
  int first_entry = NO_ENTRY;
  long rows = 0;
};

// The first entry of the song that follows songs which reached `reached`, or nothing.
std::optional<int> next_song_start(const ModuleData& module, const ModuleInfo& info, const std::vector<bool>& reached);

// Every song, each played once without writing anything; `on_row` hears every
// row that each of them plays.
std::vector<Song> find_songs(const ModuleData& module, const ModuleInfo& info, long max_rows = MAX_ROWS_PLAYED,
                             const RowListener& on_row = nullptr);

}  // namespace kelvano
