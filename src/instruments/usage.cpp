/*
 * Walks the rows of each song while remembering, for each tracker channel, the instrument last
 * named and the one now sounding, and gathers note counts and overlapping pairs from that. Cells
 * must arrive in playing order, since a note may rely on an instrument named in an earlier row.
 */
#include "instruments/usage.h"

#include "base/bits.h"
#include "base/format.h"
#include "song/effects.h"

namespace kelvano {

namespace {

constexpr uint8_t HIGHEST_KEY = 119;
constexpr int NOTHING = 0;

// What each tracker channel holds as the walk goes through a song's rows.
struct Channels {
  std::array<int, TRACKER_CHANNELS> instrument{};  // named last
  std::array<int, TRACKER_CHANNELS> sounding{};    // the instrument of the note that sounds, or NOTHING
};

// Pairs are stored lower number first, so 5 starting over 2 and 2 over 5 give the same entry. The
// note's own channel is skipped because the new note replaces the old one there.
void note_starts(ModuleUsage& usage, Channels& channels, int channel, int instrument) {
  for (int other = 0; other < TRACKER_CHANNELS; ++other) {
    const int heard = channels.sounding[other];
    if (other == channel || heard == NOTHING || heard == instrument) continue;
    usage.together.insert({std::min(heard, instrument), std::max(heard, instrument)});
  }
  channels.sounding[channel] = instrument;
}

void take_cell(ModuleUsage& usage, Channels& channels, const Cell& cell,
               const std::vector<InstrumentFacts>& instruments) {
  const int channel = cell.channel;
  if (cell.instrument != 0) {
    channels.instrument[channel] = cell.instrument;
    // A number past the list is remembered but not reported as named, so callers can index the
    // instruments with the named ones.
    if (cell.instrument <= instruments.size()) usage.named.insert(cell.instrument);
  }
  if (cell.note == NOTE_OFF || (cell.note > HIGHEST_KEY && cell.note < NO_NOTE) ||
      (cell.effect == EFFECT_EXTENDED && nibble_of(cell.value, 1) == EXTENDED_NOTE_CUT))
    channels.sounding[channel] = NOTHING;
  // Leaving only now lets a cell without a note still name an instrument, which then may have no
  // usage entry. It also keeps the note index below within 0 to 119.
  if (cell.note > HIGHEST_KEY) return;
  const int instrument = channels.instrument[channel];
  if (instrument == NOTHING || static_cast<size_t>(instrument) > instruments.size()) {
    channels.sounding[channel] = NOTHING;
    return;
  }
  InstrumentUsage& used = usage.by_instrument[instrument];
  const NoteSample played = instruments[static_cast<size_t>(instrument - 1)].notes[cell.note];
  // A note mapped to sample 0 still counts as a note, so the sample counts can add up to less than
  // `notes`.
  if (played.sample != 0) ++used.notes_by_sample[played.sample];
  ++used.notes_by_note[cell.note];
  ++used.notes;
  note_starts(usage, channels, channel, instrument);
}

}  // namespace

ModuleUsage module_usage(const Song& module) {
  const std::vector<InstrumentFacts>& instruments = module.instruments;
  ModuleUsage usage;
  Channels channels;
  int song = -1;
  usage.songs = find_songs(module, [&](int walked, int, int, int, std::span<const Cell> cells) {
    // Each song starts with nothing named and nothing sounding.
    if (walked != song) channels = Channels{};
    song = walked;
    for (const Cell& cell : cells) take_cell(usage, channels, cell, instruments);
  });
  return usage;
}

}  // namespace kelvano
