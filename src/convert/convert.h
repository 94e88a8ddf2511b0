// The conversion: plays the module's order list as the module's player does
// and turns every cell played into MIDI events at their song time.
#pragma once

#include <cstdint>
#include <functional>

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

// The whole file: the opening events, the set-up, the song (pattern 0 alone
// when the order list is empty, without summary or progress) and the end.
void write_song(const ModuleData& module, const ModuleInfo& info, const ChannelMap& map, TrackWriter& track,
                const Reporter& reporter, const RowListener& on_row = nullptr, long max_rows = MAX_ROWS_PLAYED);

}  // namespace kelvano
