#include "instruments/usage.h"

#include "base/bits.h"
#include "base/format.h"
#include "song/effects.h"

namespace kelvano {

namespace {

constexpr uint8_t HIGHEST_KEY = 119;
constexpr int NOTHING = 0;
constexpr uint8_t COLUMN_TONE_PORTAMENTO_FIRST = 193;  // the volume column's tone portamento: 193..202

// What each tracker channel holds as the walk goes through a song's rows.
struct Channels {
  std::array<int, TRACKER_CHANNELS> instrument{};  // named last
  std::array<int, TRACKER_CHANNELS> sounding{};    // the instrument of the note that sounds, or NOTHING
  std::array<int, TRACKER_CHANNELS> unended{};     // the instrument of the note whose end is not counted yet
};

// A note that tone portamento takes the sounding note to, which it does not end.
bool glides(const Cell& cell) {
  return cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_PORTAMENTO_VOLUME_SLIDE ||
         (cell.has_volume && cell.volume >= COLUMN_TONE_PORTAMENTO_FIRST && cell.volume < COLUMN_TONE_PORTAMENTO_FIRST + 10);
}

// Counts how the channel's note ends, once.
void end_note(ModuleUsage& usage, Channels& channels, int channel, long InstrumentUsage::*how) {
  int& unended = channels.unended[static_cast<size_t>(channel)];
  if (unended != NOTHING) ++(usage.by_instrument[unended].*how);
  unended = NOTHING;
}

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
    if (cell.instrument <= instruments.size()) usage.named.insert(cell.instrument);
  }
  const bool cut = cell.effect == EFFECT_EXTENDED && nibble_of(cell.value, 1) == EXTENDED_NOTE_CUT;
  const bool let_go = cell.note == NOTE_OFF || (cell.note > HIGHEST_KEY && cell.note < NO_NOTE);
  if (let_go) end_note(usage, channels, channel, &InstrumentUsage::let_go);
  if (cell.note == NOTE_CUT && cell.note_given != 0) end_note(usage, channels, channel, &InstrumentUsage::cut);
  if (let_go || cut) channels.sounding[channel] = NOTHING;
  if (cell.note > HIGHEST_KEY) {
    if (cut) end_note(usage, channels, channel, &InstrumentUsage::cut);
    return;
  }
  const int instrument = channels.instrument[channel];
  if (instrument == NOTHING || static_cast<size_t>(instrument) > instruments.size()) {
    channels.sounding[channel] = NOTHING;
    return;
  }
  InstrumentUsage& used = usage.by_instrument[instrument];
  const NoteSample played = instruments[static_cast<size_t>(instrument - 1)].notes[cell.note];
  if (played.sample != 0) ++used.notes_by_sample[played.sample];
  ++used.notes_by_note[cell.note];
  ++used.notes;
  note_starts(usage, channels, channel, instrument);
  if (!glides(cell)) {
    end_note(usage, channels, channel, &InstrumentUsage::replaced);
    channels.unended[channel] = instrument;
  }
  if (cut) end_note(usage, channels, channel, &InstrumentUsage::cut);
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
