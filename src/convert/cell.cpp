#include <algorithm>

#include "base/hot_path.h"
#include "convert/conversion.h"
#include "song/effects.h"

namespace kelvano {

namespace {

constexpr uint8_t HIGHEST_KEY = 119;

bool is_volume(uint8_t byte) { return byte <= 64; }
bool is_pan(uint8_t byte) { return byte >= 128 && byte <= 192; }

// Volume-column bytes 65..127 and 193..255 are volume-column effects, which
// are not converted. With `remember`, a volume or pan becomes the channel's
// last volume (a note-off's does not).
void convert_volume_column(Conversion& conversion, int midi_channel, EventBatch& batch, uint8_t volume,
                           bool remember) {
  MixState& mix = conversion.mix;
  if (is_pan(volume)) {
    send_pan(mix, batch, midi_channel, twice_less_one(volume));
  } else if (is_volume(volume)) {
    if (volume != mix.last_volume[midi_channel]) {
      set_note_volume_term(mix, midi_channel, twice_less_one(volume));
      send_channel_volume(mix, batch, midi_channel);
    }
  } else {
    return;
  }
  if (remember) mix.last_volume[midi_channel] = volume;
}

}  // namespace

namespace {

MergedKey& merged_key(Conversion& conversion, int midi_channel, uint8_t key) {
  return conversion.merged.keys[static_cast<size_t>(midi_channel) * 128 + key];
}

// overlaps=merge: the end of a tracker channel's hold on its key; the
// note-off where it was the last holder, a tick after the strike where that
// is now. None for a key it does not sound.
void release_merged_key(Conversion& conversion, int tracker_channel, int channel, uint8_t key, bool sounded,
                        EventBatch& batch) {
  if (!sounded) return;
  uint64_t& holders = conversion.notes.holders[channel][key];
  holders &= ~(uint64_t{1} << tracker_channel);
  if (holders != 0) return;
  MergedKey& merged = merged_key(conversion, channel, key);
  if (merged.struck_at == batch.at) {
    if (!merged.late) {
      merged.late = true;
      ++conversion.merged.late;
      ++conversion.ends.waiting;
    }
    return;
  }
  note_off(batch, channel, key);
}

// overlaps=merge: bytes from the next one on stay in the track's buffer while
// this tick lasts (a louder strike may raise its note's velocity).
void hold_from_here(Conversion& conversion, const EventBatch& batch) {
  MergedNotes& merged = conversion.merged;
  if (merged.holding && merged.hold_tick == batch.at) return;
  ByteSink& sink = conversion.track.sink;
  sink.held_from = sink.drained + batch_offset(batch);
  if (!merged.holding) ++conversion.ends.waiting;
  merged.holding = true;
  merged.hold_tick = batch.at;
}

// overlaps=merge: a strike of a key that sounds from this tick joins its note
// (at the louder velocity); one that sounds from before is released first.
void start_merged_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch, uint8_t key,
                       uint8_t velocity) {
  uint64_t& holders = conversion.notes.holders[midi_channel][key];
  MergedKey& merged = merged_key(conversion, midi_channel, key);
  if ((holders != 0 || merged.late) && merged.struck_at == batch.at) {
    if (merged.late) {
      merged.late = false;
      --conversion.merged.late;
      --conversion.ends.waiting;
    }
    if (velocity > merged.velocity) {
      patch_byte(conversion.track.sink, batch.out, merged.velocity_at, velocity);
      merged.velocity = velocity;
    }
  } else {
    if (holders != 0) note_off(batch, midi_channel, key);
    hold_from_here(conversion, batch);
    note_on(batch, midi_channel, key, velocity);
    const ByteSink& sink = conversion.track.sink;
    merged = {batch.at, sink.drained + batch_offset(batch) - 1, velocity, false};
  }
  holders |= uint64_t{1} << tracker_channel;
  conversion.notes.last_key[tracker_channel] = key;
  conversion.notes.last_channel[tracker_channel] = static_cast<uint8_t>(midi_channel);
  conversion.notes.sounding[tracker_channel] = true;
}

// ends=sample or overlaps=retrigger (or merge): the note's end is followed.
void stop_followed_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch) {
  NoteState& notes = conversion.notes;
  SampleEnds::Pending& pending = conversion.ends.by_channel[tracker_channel];
  if (pending.waiting) {
    pending.waiting = false;
    --conversion.ends.waiting;
  }
  const bool sounded = notes.sounding[tracker_channel];
  notes.sounding[tracker_channel] = false;
  if (notes.ended[tracker_channel]) return;
  const uint8_t last_channel = notes.last_channel[tracker_channel];
  const int channel = last_channel == NO_CHANNEL ? midi_channel : last_channel;
  const uint8_t key = notes.last_key[tracker_channel];
  if (conversion.merge) return release_merged_key(conversion, tracker_channel, channel, key, sounded, batch);
  if (conversion.retrigger) {
    uint64_t& holders = notes.holders[channel][key];
    if (sounded) holders &= ~(uint64_t{1} << tracker_channel);
    if (holders != 0) return;
  }
  note_off(batch, channel, key);
}

// A note's end and start where no note is followed (neither ends=sample nor overlaps=retrigger).
void stop_unfollowed_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch) {
  NoteState& notes = conversion.notes;
  const uint8_t last_channel = notes.last_channel[tracker_channel];
  note_off(batch, last_channel == NO_CHANNEL ? midi_channel : last_channel, notes.last_key[tracker_channel]);
  notes.sounding[tracker_channel] = false;
}

void start_unfollowed_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch,
                           uint8_t key, uint8_t velocity) {
  note_on(batch, midi_channel, key, velocity);
  conversion.notes.last_key[tracker_channel] = key;
  conversion.notes.last_channel[tracker_channel] = static_cast<uint8_t>(midi_channel);
  conversion.notes.sounding[tracker_channel] = true;
}

}  // namespace

void stop_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch) {
  if (conversion.follow_notes) return stop_followed_note(conversion, tracker_channel, midi_channel, batch);
  stop_unfollowed_note(conversion, tracker_channel, midi_channel, batch);
}

void stop_note(Conversion& conversion, int tracker_channel, int midi_channel, uint64_t at) {
  EventBatch batch = begin_batch(conversion.track, at, 1);
  stop_note(conversion, tracker_channel, midi_channel, batch);
  end_batch(batch);
}

void start_note(Conversion& conversion, int tracker_channel, int midi_channel, EventBatch& batch, uint8_t key,
                uint8_t velocity) {
  if (conversion.follow_notes) {
    conversion.notes.ended[tracker_channel] = false;
    if (conversion.merge) return start_merged_note(conversion, tracker_channel, midi_channel, batch, key, velocity);
    if (conversion.retrigger) {
      uint64_t& holders = conversion.notes.holders[midi_channel][key];
      if (holders != 0) note_off(batch, midi_channel, key);
      holders |= uint64_t{1} << tracker_channel;
    }
  }
  start_unfollowed_note(conversion, tracker_channel, midi_channel, batch, key, velocity);
}

namespace {

// The key a note plays: its kit key, a listed instrument's own key, or the
// note (with notemap=instrument its instrument's table's) moved by its
// instrument's transpose, brought back into 0..119 by whole octaves.
uint8_t key_for(const Conversion& conversion, const Cell& cell, const InstrumentEntry* entry, int kit_key) {
  if (kit_key >= 0) return static_cast<uint8_t>(kit_key);
  if (entry == nullptr) return cell.note;
  if (entry->listed && entry->key >= 0) return static_cast<uint8_t>(entry->key);
  int note = cell.note;
  if (conversion.notemap && conversion.note_samples.instruments) {
    const std::optional<NoteSample> mapped =
        table_note(conversion.note_samples, conversion.notes.instrument[cell.channel], cell.note);
    if (mapped && mapped->sample != 0 && mapped->note <= HIGHEST_KEY) note = mapped->note;
  }
  int key = note + entry->transpose;
  while (key < 0) key += 12;
  while (key > HIGHEST_KEY) key -= 12;
  return static_cast<uint8_t>(key);
}

// A note of the cell's instrument: a listed one's program first where the
// channel plays another; with bends=return, the channel's bend back where a
// reset puts it; then the note, and with ends=sample when its sample ends.
void start_cell_note(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch,
                     const InstrumentEntry* entry, int kit_key, uint8_t velocity = 127, Glide glide = Glide::NONE) {
  if (entry != nullptr && entry->listed &&
      (conversion.program[midi_channel] != entry->program || conversion.bank[midi_channel] != entry->bank)) {
    if (entry->bank >= 0 && conversion.bank[midi_channel] != entry->bank)
      bank_select(batch, midi_channel, entry->bank);
    conversion.program[midi_channel] = entry->program;
    conversion.bank[midi_channel] = entry->bank;
    program_change(batch, midi_channel, entry->program);
  }
  if (conversion.bends_return) return_bend(conversion.mix, batch, midi_channel);
  if (conversion.channel_velocity)
    velocity = static_cast<uint8_t>(std::max(1, velocity * conversion.mix.tracker_volume_term[cell.channel] / 127));
  if (glide == Glide::STRIKES) {
    // Struck again on the key it sounds on, still bent where it was.
    start_note(conversion, cell.channel, midi_channel, batch, conversion.notes.last_key[cell.channel], velocity);
    glide_struck(conversion, cell, velocity);
  } else {
    if (conversion.slides) centre_bend(conversion, batch, midi_channel);
    start_note(conversion, cell.channel, midi_channel, batch, key_for(conversion, cell, entry, kit_key), velocity);
    if (conversion.slides) pitch_note_started(conversion, cell, midi_channel, velocity, kit_key < 0);
  }
  if (entry == nullptr) return;
  conversion.notes.kit_channel[cell.channel] = kit_key >= 0 ? static_cast<uint8_t>(midi_channel) : NO_CHANNEL;
  if (!conversion.ends_sample) return;
  const int instrument = conversion.notes.instrument[cell.channel];
  if (const std::optional<double> seconds = note_seconds(conversion.note_samples, instrument, cell.note))
    schedule_end(conversion, cell.channel, *seconds, batch.at);
}

// cuts=end: the cell holds the format's note cut (^^^), which ends its
// channel's note as a note-off does.
bool is_cut(const Conversion& conversion, const Cell& cell) {
  return conversion.cuts_end && cell.note == NOTE_CUT && cell.note_given != 0;
}

// A note fade (~~~, 120..253): at once a note-off, as the format's rule has
// it; with cuts=end, the note ends where its instrument's fadeout silences it.
bool is_fade(const Cell& cell) { return cell.note > HIGHEST_KEY && cell.note < NOTE_CUT; }

KELVANO_OUT_OF_LINE void fade_note(Conversion& conversion, const Cell& cell, EventBatch& batch) {
  if (!conversion.notes.sounding[cell.channel] || conversion.notes.ended[cell.channel]) return;
  if (const std::optional<uint64_t> ticks = fade_ticks(conversion.note_samples, conversion.notes.instrument[cell.channel]))
    schedule_fade_end(conversion, cell.channel, *ticks, batch.at);
}

// A cell without a volume-column byte plays at its channel's volume.
uint8_t volume_of(const Conversion& conversion, const Cell& cell) {
  return cell.has_volume ? cell.volume : conversion.module.channel_volumes[cell.channel];
}

bool has_volume_byte(const Cell& cell) { return cell.has_volume && is_volume(cell.volume); }

// velocity=volume: a note's loudness is its velocity, from its volume (the
// volume column's, else its sample's default); controller 7 carries the
// channel and global terms alone, controller 11 the note's volume as it
// changes while the note sounds.
void start_note_at_its_volume(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch,
                              const InstrumentEntry* entry, int kit_key, Glide glide) {
  MixState& mix = conversion.mix;
  const uint8_t volume = has_volume_byte(cell) ? cell.volume
                         : note_default_volume(conversion.note_samples, conversion.notes.instrument[cell.channel],
                                               cell.note);
  if (!mix.volume_written[midi_channel]) send_channel_volume(mix, batch, midi_channel);
  send_expression(mix, batch, midi_channel, FULL_EXPRESSION);
  mix.note_level[midi_channel] = twice_less_one(volume);
  const auto velocity = static_cast<uint8_t>(std::max(1, (volume * 127 + 32) / 64));
  start_cell_note(conversion, cell, midi_channel, batch, entry, kit_key, velocity, glide);
}

// velocity=volume: a volume byte that strikes nothing (no note, or a note
// glided to) is the sounding note's expression; a pan byte is the pan.
void convert_volume_column_as_expression(Conversion& conversion, const Cell& cell, int midi_channel,
                                         EventBatch& batch, bool cut, Glide glide) {
  if (!cell.has_volume) return;
  MixState& mix = conversion.mix;
  if (is_pan(cell.volume)) {
    send_pan(mix, batch, midi_channel, twice_less_one(cell.volume));
  } else if (is_volume(cell.volume) && ((cell.note == NO_NOTE && !cut) || glide == Glide::BENDS)) {
    mix.note_level[midi_channel] = twice_less_one(cell.volume);
    send_expression(mix, batch, midi_channel, static_cast<uint8_t>(cell.volume * 127 / 64));
  }
}

// Where no instrument is active (nothing listed, moved or followed, no
// switch but bends=return), what a note's end and start take, known when the
// loops are compiled: the plain rows of most songs take no more.
template <bool Plain>
void stop_cell_note(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch) {
  if constexpr (Plain) stop_unfollowed_note(conversion, cell.channel, midi_channel, batch);
  else stop_note(conversion, cell.channel, midi_channel, batch);
}

template <bool Plain>
void start_note_of_cell(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch,
                        const InstrumentEntry* entry, int kit_key, Glide glide) {
  if constexpr (Plain) {
    if (conversion.bends_return) return_bend(conversion.mix, batch, midi_channel);
    start_unfollowed_note(conversion, cell.channel, midi_channel, batch, cell.note, 127);
  } else {
    start_cell_note(conversion, cell, midi_channel, batch, entry, kit_key, 127, glide);
  }
}

// A cell's events into an open batch with room for them; `entry`, the
// instrument its tracker channel plays, where instruments_active; `kit_key`,
// the key a drum= line gives its note, or -1. `Plain`: no instrument is
// active, so `entry` is null.
template <bool Plain = false>
void convert_cell_events(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch,
                         const InstrumentEntry* entry, int kit_key = -1) {
  // velocity=volume: a note-off's or a cut's cell goes on to its pan and its
  // effect, and its volume byte is no channel volume.
  bool by_velocity = false;
  if constexpr (!Plain) by_velocity = conversion.velocity_notes;
  bool cut = false;
  if constexpr (!Plain) cut = is_cut(conversion, cell);
  if ((cell.note == NOTE_OFF || cut) && !by_velocity) {
    stop_cell_note<Plain>(conversion, cell, midi_channel, batch);
    // A cut's note has ended: the next note writes no second note-off for it.
    if (cut) conversion.notes.ended[cell.channel] = true;
    convert_volume_column(conversion, midi_channel, batch, volume_of(conversion, cell), false);
    return;
  }
  // slides=module: a tone portamento's note is where the sounding note bends to.
  Glide glide = Glide::NONE;
  if constexpr (!Plain) glide = conversion.slides ? glide_to_note(conversion, cell) : Glide::NONE;
  // A cut's field holds what an empty one does: only its mark tells them apart.
  if ((cell.note != NO_NOTE || cut) && glide != Glide::BENDS) {
    bool faded = false;
    if constexpr (!Plain) faded = conversion.cuts_end && is_fade(cell);
    if (faded) fade_note(conversion, cell, batch);
    else stop_cell_note<Plain>(conversion, cell, midi_channel, batch);
    if (cut) conversion.notes.ended[cell.channel] = true;
    // 120..253 is the format's note fade, and no MIDI key: no note starts.
    if (cell.note <= HIGHEST_KEY) {
      if (by_velocity) start_note_at_its_volume(conversion, cell, midi_channel, batch, entry, kit_key, glide);
      else start_note_of_cell<Plain>(conversion, cell, midi_channel, batch, entry, kit_key, glide);
    }
  }
  // The effect never reads the last volume, so it is kept as the volume column is read.
  if (by_velocity) convert_volume_column_as_expression(conversion, cell, midi_channel, batch, cut, glide);
  else convert_volume_column(conversion, midi_channel, batch, volume_of(conversion, cell), true);
  // Most cells carry no effect; only the sounding ones write anything.
  if (is_sounding_effect(cell.effect)) {
    if constexpr (Plain) convert_plain_effect(conversion, cell, midi_channel, batch);
    else convert_effect(conversion, cell, midi_channel, batch);
  }
  if constexpr (!Plain) {
    if (conversion.slides) take_pitch_moves(conversion, cell, batch);
  }
}

// A cell plays by the plain rules where no instrument is active (in a file
// of tracks too: its cells come one at a time, each tagged with its owner).
bool plays_plain(const Conversion& conversion) { return !conversion.instruments_active; }

}  // namespace

// Inlined into the flattened loops that convert rows: every event of a cell is
// written inline, which saves a call and the reloads around it for each.
void convert_cell(Conversion& conversion, const Cell& cell, int midi_channel, uint64_t at,
                  const InstrumentEntry* entry) {
  // All of a cell's events stand at one tick: room and delta are settled once.
  EventBatch batch = begin_batch(conversion.track, at, conversion.cell_events);
  if (entry == nullptr && plays_plain(conversion)) convert_cell_events<true>(conversion, cell, midi_channel, batch, entry);
  else convert_cell_events(conversion, cell, midi_channel, batch, entry);
  end_batch(batch);
}

namespace {

// The instrument the cell's tracker channel plays now.
const InstrumentEntry& instrument_of(Conversion& conversion, const Cell& cell) {
  uint8_t& instrument = conversion.notes.instrument[cell.channel];
  if (cell.instrument != 0) instrument = cell.instrument;
  return conversion.settings.instruments.entries[instrument];
}

// A kit's cell: a note with a drum= key plays it on the instrument's channel,
// or 10; a cell without a note follows its channel's kit note.
KELVANO_OUT_OF_LINE void dispatch_kit_cell(Conversion& conversion, const Cell& cell, EventBatch& batch,
                                           const InstrumentEntry& entry, int midi_channel) {
  int kit_key = -1;
  if (cell.note <= HIGHEST_KEY) {
    const auto kit = conversion.settings.instruments.kits.find(conversion.notes.instrument[cell.channel]);
    if (kit != conversion.settings.instruments.kits.end()) kit_key = kit->second[cell.note];
    if (kit_key >= 0 && !entry.listed) midi_channel = PERCUSSION_MIDI_CHANNEL;
  } else if (cell.note == NO_NOTE && conversion.notes.kit_channel[cell.channel] != NO_CHANNEL) {
    midi_channel = conversion.notes.kit_channel[cell.channel];
  }
  convert_cell_events(conversion, cell, midi_channel, batch, &entry, kit_key);
}

void dispatch_listed(Conversion& conversion, const Cell& cell, EventBatch& batch) {
  const InstrumentEntry& entry = instrument_of(conversion, cell);
  const int midi_channel = entry.listed ? entry.midi_channel : conversion.map.midi_channel[cell.channel];
  if (entry.kit) return dispatch_kit_cell(conversion, cell, batch, entry, midi_channel);
  convert_cell_events(conversion, cell, midi_channel, batch, &entry);
}

}  // namespace

namespace {

// A cell that does not play plain, apart from the plain cells for the reason
// convert_row_in_full is. Not flattened: cells that act after a row's first
// tick are few.
KELVANO_OUT_OF_LINE void convert_cell_in_batch(Conversion& conversion, const Cell& cell, EventBatch& batch) {
  if (conversion.instruments_active) dispatch_listed(conversion, cell, batch);
  else convert_cell_events(conversion, cell, conversion.map.midi_channel[cell.channel], batch, nullptr);
}

KELVANO_OUT_OF_LINE void dispatch_cell_in_full(Conversion& conversion, const Cell& cell, uint64_t at) {
  EventBatch batch = begin_batch(conversion.track, at, conversion.cell_events);
  convert_cell_in_batch(conversion, cell, batch);
  end_batch(batch);
}

}  // namespace

KELVANO_FLATTEN void dispatch_cell(Conversion& conversion, const Cell& cell, uint64_t at) {
  if (!plays_plain(conversion)) return dispatch_cell_in_full(conversion, cell, at);
  EventBatch batch = begin_batch(conversion.track, at, MAX_CELL_EVENTS + BEND_EVENTS);
  convert_cell_events<true>(conversion, cell, conversion.map.midi_channel[cell.channel], batch, nullptr);
  end_batch(batch);
}

namespace {

// A row's cells where they do not play plain, flattened as the plain rows'
// loop is. Apart from it: its batch goes by reference to the steps kept out
// of line, which would keep the plain loop's batch in memory too.
KELVANO_OUT_OF_LINE KELVANO_FLATTEN void convert_row_in_full(Conversion& conversion, std::span<const Cell> cells, uint64_t at) {
  EventBatch batch = begin_batch(conversion.track, at, conversion.cell_events * cells.size());
  if (conversion.instruments_active) {
    for (const Cell& cell : cells) dispatch_listed(conversion, cell, batch);
  } else {
    for (const Cell& cell : cells)
      convert_cell_events(conversion, cell, conversion.map.midi_channel[cell.channel], batch, nullptr);
  }
  end_batch(batch);
}

}  // namespace

// Flattened too: the cells of a row are converted in one loop, with no call
// (and no saving of registers) per cell, into one batch: they all stand at
// the row's first tick.
KELVANO_FLATTEN void convert_plain_row(Conversion& conversion, std::span<const Cell> cells, uint64_t at) {
  if (!plays_plain(conversion)) return convert_row_in_full(conversion, cells, at);
  // The most a plain cell writes, known here: a bend back at most beside the rest.
  EventBatch batch = begin_batch(conversion.track, at, (MAX_CELL_EVENTS + BEND_EVENTS) * cells.size());
  for (const Cell& cell : cells)
    convert_cell_events<true>(conversion, cell, conversion.map.midi_channel[cell.channel], batch, nullptr);
  end_batch(batch);
}

namespace {

// A row's cells where they do not play plain, tagged: one batch, each cell
// by the call dispatch_cell makes. Not flattened: a second flattened copy of
// the cells in full would add a seventh of the program's code.
KELVANO_OUT_OF_LINE void convert_tagged_row_in_full(Conversion& conversion, std::span<const Cell> cells, uint64_t at,
                                                    std::array<uint8_t, TRACKER_CHANNELS>& instruments) {
  EventBatch batch = begin_batch(conversion.track, at, conversion.cell_events * cells.size());
  for (const Cell& cell : cells) {
    own_cell_from(conversion, batch_offset(batch), cell, instruments);
    convert_cell_in_batch(conversion, cell, batch);
  }
  end_batch(batch);
}

}  // namespace

KELVANO_FLATTEN void convert_tagged_row(Conversion& conversion, std::span<const Cell> cells, uint64_t at,
                                        std::array<uint8_t, TRACKER_CHANNELS>& instruments) {
  if (!plays_plain(conversion)) return convert_tagged_row_in_full(conversion, cells, at, instruments);
  EventBatch batch = begin_batch(conversion.track, at, (MAX_CELL_EVENTS + BEND_EVENTS) * cells.size());
  for (const Cell& cell : cells) {
    own_cell_from(conversion, batch_offset(batch), cell, instruments);
    convert_cell_events<true>(conversion, cell, conversion.map.midi_channel[cell.channel], batch, nullptr);
  }
  end_batch(batch);
}

}  // namespace kelvano
