#include "convert/track_split.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace kelvano {

namespace {

// The staging holds what this program wrote, whole; the reads stay within it all the same.
struct StagedBytes {
  std::span<const uint8_t> bytes;
  uint8_t at(size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
  uint64_t var_len(size_t& offset) const {
    // Most deltas are a byte: the events of a moment share its tick.
    if (offset < bytes.size() && bytes[offset] < 0x80) return bytes[offset++];
    return read_quantity(bytes, offset).value_or(0);
  }
};

size_t event_size(const StagedBytes& staged, size_t begin) {
  const uint8_t status = staged.at(begin);
  if (status == 0xFF) {
    size_t offset = begin + 2;
    const uint64_t length = staged.var_len(offset);
    return offset - begin + static_cast<size_t>(length);
  }
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

bool is_tempo(const StagedBytes& staged, size_t begin) {
  return staged.at(begin) == 0xFF && staged.at(begin + 1) == 0x51;
}

uint32_t tempo_micros(const StagedBytes& staged, size_t begin) {
  return static_cast<uint32_t>(staged.at(begin + 3) << 16 | staged.at(begin + 4) << 8 | staged.at(begin + 5));
}

constexpr size_t PROGRAM_SLOT = 128;  // after the 128 controllers of a channel

// repeats=drop: true for an event that changes nothing in its track (and
// notes what the others change).
bool repeats(RepeatFilter& filter, int owner, std::span<const uint8_t> bytes) {
  if (bytes[0] == 0xFF) {
    if (bytes.size() < 6 || bytes[1] != 0x51) return false;
    const auto micros = static_cast<uint32_t>(bytes[3] << 16 | bytes[4] << 8 | bytes[5]);
    if (micros == filter.tempo_micros) return true;
    filter.tempo_micros = micros;
    return false;
  }
  const uint8_t kind = bytes[0] & 0xF0;
  if (kind != 0xB0 && kind != 0xC0) return false;
  const size_t channel = bytes[0] & 0x0F;
  if (!filter.note_channels.test(channel)) return true;
  std::vector<int16_t>& values = filter.in_force[filter.one_track ? 0 : static_cast<size_t>(owner)];
  if (values.empty()) values.assign(MIDI_CHANNELS * (PROGRAM_SLOT + 1), -1);
  const size_t slot = channel * (PROGRAM_SLOT + 1) + (kind == 0xC0 ? PROGRAM_SLOT : bytes[1] & 0x7F);
  const auto value = static_cast<int16_t>(kind == 0xC0 ? bytes[1] : bytes[2]);
  if (values[slot] == value) return true;
  values[slot] = value;
  return false;
}

// Notes what a program change to `program` on `channel` sets, in the file
// and in `owner`'s track, and what control change `controller` to `value` sets.
KELVANO_ALWAYS_INLINE void note_program(TrackSplit& split, int owner, int channel, uint8_t program) {
  ChannelSetup& file = split.in_force[static_cast<size_t>(channel)];
  ChannelSetup& track = split.given[static_cast<size_t>(owner)][static_cast<size_t>(channel)];
  file.program = track.program = static_cast<int16_t>(program);
  track.bank = file.bank;  // the track is given the bank the change chose from
}
KELVANO_ALWAYS_INLINE void note_control(TrackSplit& split, int owner, int channel, uint8_t controller, uint8_t value) {
  if (controller != CONTROLLER_BANK_SELECT && controller != CONTROLLER_VOLUME && controller != CONTROLLER_PAN) return;
  ChannelSetup& file = split.in_force[static_cast<size_t>(channel)];
  ChannelSetup& track = split.given[static_cast<size_t>(owner)][static_cast<size_t>(channel)];
  int16_t ChannelSetup::*const field = controller == CONTROLLER_BANK_SELECT ? &ChannelSetup::bank
                                       : controller == CONTROLLER_VOLUME    ? &ChannelSetup::volume
                                                                            : &ChannelSetup::pan;
  file.*field = track.*field = static_cast<int16_t>(value);
}

// Before a note-on of `owner` on `channel`: what the channel plays with that
// the track has not been given, each event handed to `put`.
template <typename Put>
void give_setup(TrackSplit& split, int owner, int channel, Put&& put) {
  const ChannelSetup& file = split.in_force[static_cast<size_t>(channel)];
  ChannelSetup& track = split.given[static_cast<size_t>(owner)][static_cast<size_t>(channel)];
  const bool first = !split.played[static_cast<size_t>(owner)].test(static_cast<size_t>(channel));
  split.played[static_cast<size_t>(owner)][static_cast<size_t>(channel)] = true;
  const auto control = [&](int controller, int16_t value) {
    const std::array<uint8_t, 3> bytes = {status_of(0xB0, channel), static_cast<uint8_t>(controller),
                                          static_cast<uint8_t>(value)};
    put(std::span<const uint8_t>(bytes));
  };
  const bool program_differs = file.program >= 0 && (file.program != track.program || file.bank != track.bank);
  if (program_differs) {
    if (file.bank >= 0) control(CONTROLLER_BANK_SELECT, file.bank);
    const std::array<uint8_t, 2> change = {status_of(0xC0, channel), static_cast<uint8_t>(file.program)};
    put(std::span<const uint8_t>(change));
    track.program = file.program;
    track.bank = file.bank;
  }
  if (!first) return;
  if (file.volume >= 0 && file.volume != track.volume) control(CONTROLLER_VOLUME, file.volume);
  if (file.pan >= 0 && file.pan != track.pan) control(CONTROLLER_PAN, file.pan);
  track.volume = file.volume;
  track.pan = file.pan;
}

// The last tempo staged from the event whose time `offset` begins on
// (`at` the time before it), where there is one; `at_same`: whether one
// stands at song time `at` (the staged times only grow).
std::optional<uint32_t> tempo_ahead(const StagedBytes& staged, size_t offset, uint64_t at, bool& at_same) {
  std::optional<uint32_t> last;
  at_same = false;
  for (uint64_t t = at; offset < staged.bytes.size();) {
    t += staged.var_len(offset);
    if (is_tempo(staged, offset)) {
      last = tempo_micros(staged, offset);
      at_same = at_same || t == at;
    }
    offset += event_size(staged, offset);
  }
  return last;
}

// True where the staged event whose bytes are `bytes` goes to the one track:
// a tempo that a later one at its tick replaces does not, nor does what
// changes nothing there. The track learns each tempo met.
bool goes_to_one_track(TrackSplit& split, TrackWriter& track, const StagedBytes& staged, size_t begin, size_t next,
                       uint64_t at, std::span<const uint8_t> bytes) {
  const uint8_t status = bytes[0];
  if (status != 0xFF && (status & 0xF0) != 0xB0 && (status & 0xF0) != 0xC0) return true;
  if (is_tempo(staged, begin)) {
    track.last_tempo_micros = tempo_micros(staged, begin);
    bool replaced = false;
    tempo_ahead(staged, next, at, replaced);
    if (replaced) return false;
  }
  return !split.repeats.on || !repeats(split.repeats, 0, bytes);
}

// Out of line: the one-track walk writes few events one by one (most join a
// run), and the write's copy inline would crowd the walk's registers.
KELVANO_OUT_OF_LINE void write_event_of_one_track(TrackWriter& track, uint64_t at, std::span<const uint8_t> event) {
  write_raw_event(track, at, event);
}

// One track, its repeats dropped: the staged events go to it in the order
// staged, less those that do not (above). Runs of events whose times stand
// as they were staged are copied as they are; an event after one left out is
// written at its time, and one that bridges a long gap with the tempo in
// force learns the moment's last tempo first, as the tracks of a split do.
void flush_one_track(TrackSplit& split, std::span<const uint8_t> moment, uint64_t staged_from) {
  const StagedBytes staged{moment};
  const uint8_t* const bytes = staged.bytes.data();
  const size_t size = staged.bytes.size();
  TrackWriter& track = *split.tracks[0];
  size_t run_begin = 0, run_end = 0;   // staged bytes to copy as they stand
  uint64_t run_last = track.last_event_time;  // the track's last time once they are copied
  const auto copy_run = [&] {
    write_raw_events(track, std::span(bytes + run_begin, run_end - run_begin), run_last);
    run_begin = run_end;
  };
  // The event staged from `time_at` to `next` at song time `event_at`, whose time
  // counts from the event before it in the track as staged, joins the run.
  const auto join_run = [&](size_t time_at, size_t next, uint64_t event_at) {
    if (time_at != run_end) {
      copy_run();
      run_begin = time_at;
    }
    run_end = next;
    run_last = event_at;
  };
  uint64_t at = staged_from;
  for (size_t offset = 0; offset < size;) {
    // Most events are a note's, after a delta of a byte, at the time after
    // the event before: they join the run as they stand.
    if (offset + 4 <= size && bytes[offset] < 0x80 && at == run_last) {
      const uint8_t kind = bytes[offset + 1] & 0xF0;
      if (kind == 0x80 || kind == 0x90 || kind == 0xE0) {
        at += bytes[offset];
        join_run(offset, offset + 4, at);
        offset += 4;
        continue;
      }
    }
    const size_t time_at = offset;
    const uint64_t before = at;
    at += staged.var_len(offset);
    const size_t begin = offset;
    const size_t next = std::min(begin + event_size(staged, begin), size);
    offset = next;
    if (begin >= next) break;
    const std::span<const uint8_t> event(bytes + begin, next - begin);
    if (!goes_to_one_track(split, track, staged, begin, next, at, event)) continue;
    if (before == run_last) {
      join_run(time_at, next, at);
      continue;
    }
    copy_run();
    if (at > track.last_event_time && at - track.last_event_time > MAX_DELTA) {
      bool unused = false;
      if (const std::optional<uint32_t> last = tempo_ahead(staged, time_at, before, unused)) track.last_tempo_micros = *last;
    }
    write_event_of_one_track(track, at, event);
    run_begin = run_end = next;
    run_last = track.last_event_time;
  }
  copy_run();
}

// Room for `bytes` bytes, those gathered kept (a tick holds far fewer than 4 GiB).
KELVANO_OUT_OF_LINE void grow_gathered(TrackSplit::Gathered& track, size_t bytes) {
  const auto room = static_cast<uint32_t>(std::max<size_t>(2 * bytes, 64));
  auto grown = std::make_unique<uint8_t[]>(room);
  if (track.used > 0) std::memcpy(grown.get(), track.bytes.get(), track.used);
  track.bytes = std::move(grown);
  track.room = room;
}

// Room among `owner`'s events of the tick for one of `size` bytes and its
// delta, and four bytes more (most are stored as four whole bytes).
KELVANO_ALWAYS_INLINE uint8_t* gather_room(TrackSplit& split, int owner, size_t size) {
  TrackSplit::Gathered& track = split.gathered[static_cast<size_t>(owner)];
  const size_t used = track.used;
  if (used == 0) split.owners_met[split.owners_met_count++] = static_cast<uint8_t>(owner);
  if (used + size + 5 > track.room) grow_gathered(track, used + size + 5);
  track.used = static_cast<uint32_t>(used + 1 + size);
  return track.bytes.get() + used;
}

// A channel message of `size` bytes (at most 3) gathered with `owner`'s events
// of the tick, after a delta of 0; returns where it stands there.
KELVANO_ALWAYS_INLINE uint32_t gather_message(TrackSplit& split, int owner, uint8_t status, uint8_t first,
                                              uint8_t second, size_t size) {
  uint8_t* const out = gather_room(split, owner, size);
  // The four bytes in one store: after a byte store, any field of the split could have changed, to be read again.
  uint32_t word = uint32_t{status} << 8 | uint32_t{first} << 16 | uint32_t{second} << 24;
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  std::memcpy(out, &word, sizeof word);
  return static_cast<uint32_t>(out - split.gathered[static_cast<size_t>(owner)].bytes.get());
}

// Any event, its `size` bytes at `bytes`, gathered so.
uint32_t gather(TrackSplit& split, int owner, const uint8_t* bytes, size_t size) {
  uint8_t* const out = gather_room(split, owner, size);
  out[0] = 0;
  std::memcpy(out + 1, bytes, size);
  return static_cast<uint32_t>(out - split.gathered[static_cast<size_t>(owner)].bytes.get());
}

// An event gathered that is not written where it stands: moved a tick
// earlier, or not written at all.
void add_hole(TrackSplit& split, int owner, uint32_t offset, uint32_t size, bool moved) {
  split.holes.push_back({offset, size, static_cast<uint8_t>(owner), moved});
  split.gathered[static_cast<size_t>(owner)].holes = true;
}

// A note-on of `owner` at `at`: the note-offs of its channel and key waiting
// in other tracks, of notes longer than a tick, move a tick earlier, so that
// no merge of the tracks by tick can end the new note.
void move_waiting_offs(TrackSplit& split, int channel, int key, int owner, uint64_t at) {
  TrackSplit::OffChain& chain = split.off_chains[static_cast<size_t>(channel)][static_cast<size_t>(key)];
  if (chain.tick != split.ticks) return;
  for (uint32_t next = chain.last; next != 0;) {
    const TrackSplit::WaitingOff& off = split.waiting_offs[next - 1];  // within the tick's count
    if (off.owner != owner && off.note_start + 1 < at) add_hole(split, off.owner, off.offset, off.size, true);
    next = off.next;
  }
  chain.last = 0;
}

// A note-off of `size` bytes gathered at `offset` of `owner`'s events waits for the tick's
// next note-on of its channel and key.
void wait_for_note_on(TrackSplit& split, int channel, int key, int owner, uint32_t offset, size_t size,
                      uint64_t note_start) {
  TrackSplit::OffChain& chain = split.off_chains[static_cast<size_t>(channel)][static_cast<size_t>(key)];
  if (chain.tick != split.ticks) chain = {split.ticks, 0};
  if (split.waiting_count == split.waiting_offs.size()) split.waiting_offs.resize(2 * split.waiting_offs.size() + 16);
  split.waiting_offs[split.waiting_count++] = {note_start, offset, chain.last, static_cast<uint8_t>(1 + size),
                                                static_cast<uint8_t>(owner)};
  chain.last = split.waiting_count;
}

// A control change of `owner`'s track: a volume or pan given before a note
// of the tick is not written after all, the track setting it itself (a
// cell's volume after its note).
void take_back_given(TrackSplit& split, int owner, uint8_t status, uint8_t controller) {
  for (size_t i = 0; i < split.gives.size(); ++i) {
    const TrackSplit::Given& given = split.gives[i];
    if (given.owner != owner || given.status != status || given.controller != controller) continue;
    add_hole(split, owner, given.offset, 4, false);
    split.gives.erase(split.gives.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// repeats=drop: of several tempos at one tick, the last alone counts (each
// gathered at `offset`, of `size` bytes with its delta).
void drop_earlier_tempo(TrackSplit& split, uint32_t offset, uint32_t size) {
  if (split.tempo_gathered.size != 0) add_hole(split, 0, split.tempo_gathered.offset, split.tempo_gathered.size, false);
  split.tempo_gathered = {offset, size};
}

// One track's events of the tick at `at` one by one: the moved note-offs
// first, a tick earlier, in the order met; then the rest, less the holes;
// with repeats=drop, less what changes nothing there.
void write_gathered_events(TrackSplit& split, TrackWriter& track, const TrackSplit::Gathered& gathered, int owner,
                           uint64_t at) {
  const StagedBytes staged{std::span<const uint8_t>(gathered.bytes.get(), gathered.used)};
  const auto event_at = [&](size_t offset) {
    const uint8_t status = staged.bytes[offset + 1];
    const uint8_t kind = status & 0xF0;
    const size_t size = status == 0xFF ? event_size(staged, offset + 1) : kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    return staged.bytes.subspan(offset + 1, std::min(size, gathered.used - offset - 1));
  };
  const auto write = [&](uint64_t event_time, std::span<const uint8_t> event) {
    const uint8_t kind = event[0] & 0xF0;
    const bool may_repeat = kind == 0xB0 || kind == 0xC0 || event[0] == 0xFF;
    if (!(split.repeats.on && may_repeat && repeats(split.repeats, owner, event))) write_raw_event(track, event_time, event);
  };
  std::vector<TrackSplit::Hole>& holes = split.holes;
  auto hole = holes.begin(), mine = holes.begin();
  if (gathered.holes) {
    // The track's own holes first, by where they stand (a tick holds few).
    mine = std::partition(holes.begin(), holes.end(), [&](const TrackSplit::Hole& each) { return each.owner == owner; });
    std::sort(holes.begin(), mine,
              [](const TrackSplit::Hole& a, const TrackSplit::Hole& b) { return a.offset < b.offset; });
    for (auto moved = holes.begin(); moved != mine; ++moved)
      if (moved->moved) write(at - 1, event_at(moved->offset));
  }
  for (size_t offset = 0; offset < gathered.used;) {
    if (hole != mine && hole->offset == offset) {
      offset += hole->size;
      ++hole;
      continue;
    }
    const std::span<const uint8_t> event = event_at(offset);
    write(at, event);
    offset += 1 + event.size();
  }
  holes.erase(holes.begin(), mine);
}

// A track's events of the tick at `at`, none left out: the first one's
// delta from the track's last event, then the rest as they were gathered.
void write_gathered_run(TrackWriter& track, uint64_t at, const TrackSplit::Gathered& gathered) {
  const uint8_t* const bytes = gathered.bytes.get();
  const uint64_t delta = at > track.last_event_time ? at - track.last_event_time : 0;
  if (delta > MAX_DELTA) {
    const StagedBytes staged{std::span(bytes, gathered.used)};
    const size_t first = 1 + event_size(staged, 1);
    write_raw_event(track, at, std::span(bytes + 1, first - 1));
    write_raw_events(track, std::span(bytes + first, gathered.used - first), at);
    return;
  }
  const size_t time_size = quantity_size(static_cast<uint32_t>(delta));
  const size_t events = gathered.used - 1;
  // Most ticks give a track an event or two: copied as 16 bytes (the room
  // gathered is at least 64 bytes), with no call.
  constexpr size_t FEW = 16;
  uint8_t* out = sink_room(track.sink, time_size + std::max(events, FEW));
  put_quantity(out, static_cast<uint32_t>(delta), time_size);
  if (events <= FEW) std::memcpy(out + time_size, bytes + 1, FEW);
  else std::memcpy(out + time_size, bytes + 1, events);
  track.sink.used += time_size + events;
  track.last_event_time = std::max(at, track.last_event_time);
}

// The tick at `at` is over: each owner met is seen, its track given its
// events (each track learning `tempo` first), and the gathering emptied.
void write_gathered(TrackSplit& split, uint64_t at, uint32_t tempo) {
  for (size_t i = 0; i < split.owners_met_count; ++i) {
    const int owner = split.owners_met[i];
    split.seen[static_cast<size_t>(owner)] = true;
    TrackSplit::Gathered& gathered = split.gathered[static_cast<size_t>(owner)];
    if (TrackWriter* track = split.tracks[static_cast<size_t>(owner)]) {
      track->last_tempo_micros = tempo;
      if (gathered.holes || (split.repeats.on && gathered.changes)) write_gathered_events(split, *track, gathered, owner, at);
      else write_gathered_run(*track, at, gathered);
    }
    gathered.used = 0;
    gathered.holes = gathered.changes = false;
  }
  split.owners_met_count = 0;
  split.holes.clear();
  split.waiting_count = 0;
  split.gives.clear();
  split.tempo_gathered = {};
  ++split.ticks;
}

// True where a note-on of `owner` on `channel` needs what give_setup gives
// (or notes): its channel's program, or its first note there.
KELVANO_ALWAYS_INLINE bool lacks_setup(const TrackSplit& split, int owner, int channel) {
  const ChannelSetup& file = split.in_force[static_cast<size_t>(channel)];
  const ChannelSetup& track = split.given[static_cast<size_t>(owner)][static_cast<size_t>(channel)];
  return !split.played[static_cast<size_t>(owner)].test(static_cast<size_t>(channel)) ||
         (file.program >= 0 && (file.program != track.program || file.bank != track.bank));
}

// Before a note-on of `owner`'s: what its track is given, gathered before it.
KELVANO_OUT_OF_LINE void give_gathered_setup(TrackSplit& split, int owner, int channel) {
  give_setup(split, owner, channel, [&](std::span<const uint8_t> given) {
    const uint32_t where = gather(split, owner, given.data(), given.size());
    split.gathered[static_cast<size_t>(owner)].changes = true;
    if ((given[0] & 0xF0) == 0xB0 && (given[1] == CONTROLLER_VOLUME || given[1] == CONTROLLER_PAN))
      split.gives.push_back({where, static_cast<uint8_t>(owner), given[0], given[1]});
  });
}

// A moment staged from song time `staged_from`, its events tagged by `tags`
// (`carried`: the owner in force where it begins), sorted out into the
// tracks a tick at a time: each event is gathered with its owner's as it is
// met and written once its tick is over. The tracks written to before the
// moment's last tick learn its last tempo all the same, as all do after it.
void sort_out_moment(TrackSplit& split, std::span<const uint8_t> moment, uint64_t staged_from, int carried_owner,
                     std::span<const OwnerTag> tags) {
  const StagedBytes staged{moment};
  const uint8_t* const data = moment.data();
  const size_t end = moment.size();
  uint64_t at = staged_from;
  size_t tag = 0;
  const OwnerTag carried{0, carried_owner, false};
  const OwnerTag* owner_in_force = &carried;
  size_t next_tag_at = tags.empty() ? SIZE_MAX : tags[0].offset;
  std::optional<uint32_t> last_tempo;  // the moment's, found where a tick ends before the moment does
  for (size_t offset = 0; offset < end;) {
    while (offset >= next_tag_at) {
      owner_in_force = &tags[tag++];
      next_tag_at = tag < tags.size() ? tags[tag].offset : SIZE_MAX;
    }
    uint8_t status, first, second;
    size_t size;
    const uint8_t* bytes;
    if (offset + 4 <= end && data[offset] == 0 && data[offset + 1] < 0xF0) {
      // Most events: a channel message at the tick of the one before.
      status = data[offset + 1];
      first = data[offset + 2];
      second = data[offset + 3];
      const uint8_t kind = status & 0xF0;
      size = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
      bytes = data + offset + 1;
      offset += 1 + size;
    } else {
      const size_t time_at = offset;
      const uint64_t delta = staged.var_len(offset);
      if (delta != 0 && split.owners_met_count > 0) {
        bool unused = false;
        if (!last_tempo) last_tempo = tempo_ahead(staged, time_at, at, unused).value_or(split.tempo_micros);
        write_gathered(split, at, *last_tempo);
      }
      at += delta;
      if (offset >= end) break;
      status = data[offset];
      first = staged.at(offset + 1);
      second = staged.at(offset + 2);
      size = std::min(event_size(staged, offset), end - offset);
      bytes = data + offset;
      offset += size;
      if (status == 0xFF) {  // a meta event: the first track's
        const bool tempo = is_tempo(staged, offset - size);
        if (tempo) split.tempo_micros = tempo_micros(staged, offset - size);
        const uint32_t where = gather(split, 0, bytes, size);
        split.gathered[0].changes = true;
        if (tempo && split.repeats.on) drop_earlier_tempo(split, where, static_cast<uint32_t>(1 + size));
        continue;
      }
    }
    const OwnerTag& in_force = *owner_in_force;
    const int channel = status & 0x0F;
    const int key = first & 0x7F;
    // Each kind's steps apart, the rare ones out of line: the walk's registers are kept for the common ones.
    switch (status & 0xF0) {
      case 0x90: {
        const int owner = in_force.owner & (MAX_OWNERS - 1);
        split.note_owner[channel][key] = split.channel_owner[channel] = static_cast<uint8_t>(in_force.owner);
        split.note_start[channel][key] = at;
        if (lacks_setup(split, owner, channel)) give_gathered_setup(split, owner, channel);
        gather_message(split, owner, status, first, second, size);
        const TrackSplit::OffChain& chain = split.off_chains[static_cast<size_t>(channel)][static_cast<size_t>(key)];
        if (chain.tick == split.ticks && chain.last != 0) move_waiting_offs(split, channel, key, owner, at);
        break;
      }
      case 0x80: {
        const int owner = split.note_owner[channel][key];
        const uint64_t note_start = split.note_start[channel][key];
        const uint32_t where = gather_message(split, owner, status, first, second, size);
        wait_for_note_on(split, channel, key, owner, where, size, note_start);
        break;
      }
      case 0xB0:
      case 0xC0: {
        const bool control = (status & 0xF0) == 0xB0;
        const int owner = (control && in_force.by_channel ? split.channel_owner[channel] : in_force.owner) & (MAX_OWNERS - 1);
        if (control && !split.gives.empty()) take_back_given(split, owner, status, first);
        if (control) note_control(split, owner, channel, first, size > 2 ? second : 0);
        else note_program(split, owner, channel, first);
        gather_message(split, owner, status, first, second, size);
        split.gathered[static_cast<size_t>(owner)].changes = true;
        break;
      }
      default: {
        gather_message(split, in_force.owner & (MAX_OWNERS - 1), status, first, second, size);
        break;
      }
    }
  }
  if (split.owners_met_count > 0) write_gathered(split, at, split.tempo_micros);
}

// A moment set aside whole, read back by the same run: its head and its
// tags as they lie in memory (neither has padding), then its bytes.
struct MomentHead {
  uint64_t staged_from = 0;
  uint64_t tag_count = 0;
  uint64_t length = 0;
  int64_t carried_owner = 0;
};
struct StoredTag {
  uint64_t offset = 0;
  int32_t owner = 0;
  int32_t by_channel = 0;
};
static_assert(std::has_unique_object_representations_v<MomentHead> &&
              std::has_unique_object_representations_v<StoredTag>);

template <typename T>
std::span<const uint8_t> bytes_of(const T& item) {
  return {reinterpret_cast<const uint8_t*>(&item), sizeof item};
}

template <typename T>
std::span<uint8_t> bytes_of(std::vector<T>& items) {
  return {reinterpret_cast<uint8_t*>(items.data()), items.size() * sizeof(T)};
}

void set_moment_aside(TrackSplit& split, std::span<const uint8_t> moment, const OwnerTags& owners) {
  TrackWriter& store = *split.set_aside;
  write_raw_events(store, bytes_of(MomentHead{split.staged_from, owners.tags.size(), moment.size(), split.carried_owner}), 0);
  for (const OwnerTag& tag : owners.tags)
    write_raw_events(store, bytes_of(StoredTag{tag.offset, tag.owner, tag.by_channel ? 1 : 0}), 0);
  write_raw_events(store, moment, 0);
}

// Fills `into` with the reader's next bytes: copied from where they stand
// where they are loaded together, else read across what is set aside.
bool read_into(SinkReader& reader, std::span<uint8_t> into) {
  const std::span<const uint8_t> taken = take_from_sink(reader, into.size());
  if (taken.empty()) return read_sink(reader, into);
  std::memcpy(into.data(), taken.data(), taken.size());
  return true;
}

// Reads the next moment set aside into `head` and `tags` (kept from call to
// call, with `stored`, so that nothing is allocated) and sets `moment` to its
// bytes: where they stand in the reader (until the next read), else copied
// into `copied`; false at the end.
bool read_moment(SinkReader& reader, MomentHead& head, std::vector<StoredTag>& stored, std::vector<OwnerTag>& tags,
                 std::vector<uint8_t>& copied, std::span<const uint8_t>& moment) {
  if (!read_into(reader, std::span(reinterpret_cast<uint8_t*>(&head), sizeof head))) return false;
  stored.resize(static_cast<size_t>(head.tag_count));
  if (!read_into(reader, bytes_of(stored))) return false;
  tags.resize(stored.size());
  for (size_t i = 0; i < stored.size(); ++i)
    tags[i] = {static_cast<size_t>(stored[i].offset), stored[i].owner, stored[i].by_channel != 0};
  moment = take_from_sink(reader, static_cast<size_t>(head.length));
  if (!moment.empty() || head.length == 0) return true;
  copied.resize(static_cast<size_t>(head.length));
  moment = copied;
  return read_sink(reader, copied);
}

}  // namespace

void flush_split(TrackSplit& split, OwnerTags& owners) {
  const std::span<const uint8_t> moment(split.staging.sink.buffer.data(), split.staging.sink.used);
  if (split.set_aside != nullptr) set_moment_aside(split, moment, owners);
  else if (split.whole_tracks) sort_out_moment(split, moment, split.staged_from, split.carried_owner, owners.tags);
  else flush_one_track(split, moment, split.staged_from);
  split.staged_from = split.staging.last_event_time;
  split.staging.sink.used = 0;
  owners.tags.clear();
  split.carried_owner = owners.current;
}

void hand_last_tempo_on(TrackSplit& split) {
  if (!split.whole_tracks) return;  // one track learns its tempos as it is written
  for (TrackWriter* track : split.tracks)
    if (track != nullptr) track->last_tempo_micros = split.tempo_micros;
}

void flush_set_aside(TrackSplit& split) {
  if (split.set_aside == nullptr) return;
  SinkReader reader{split.set_aside->sink, 0, {}, 0, false};
  MomentHead head;
  std::vector<StoredTag> stored;
  std::vector<OwnerTag> tags;
  std::vector<uint8_t> copied;
  std::span<const uint8_t> moment;
  while (read_moment(reader, head, stored, tags, copied, moment)) {
    if (split.whole_tracks) sort_out_moment(split, moment, head.staged_from, static_cast<int>(head.carried_owner), tags);
    else flush_one_track(split, moment, head.staged_from);
  }
}

}  // namespace kelvano
