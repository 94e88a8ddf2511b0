#include "convert/track_split.h"

#include <algorithm>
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

int owner_of(TrackSplit& split, const StagedBytes& staged, size_t begin, const OwnerTag& tag, uint64_t at,
             uint64_t& note_start) {
  const uint8_t status = staged.at(begin);
  if (status == 0xFF) {
    if (is_tempo(staged, begin)) split.tempo_micros = tempo_micros(staged, begin);
    return 0;  // tempos are the first track's
  }
  const int channel = status & 0x0F;
  const uint8_t key = staged.at(begin + 1) & 0x7F;
  switch (status & 0xF0) {
    case 0x90:
      split.note_owner[channel][key] = split.channel_owner[channel] = static_cast<uint8_t>(tag.owner);
      split.note_start[channel][key] = at;
      return tag.owner;
    case 0x80:
      note_start = split.note_start[channel][key];
      return split.note_owner[channel][key];
    case 0xB0:
      return tag.by_channel ? split.channel_owner[channel] : tag.owner;
    default:
      return tag.owner;
  }
}

// The moment's events, as sorted out so far.
std::span<StagedEvent> moment_events(TrackSplit& split) { return {split.events.data(), split.event_count}; }
std::span<const StagedEvent> moment_events(const TrackSplit& split) { return {split.events.data(), split.event_count}; }

// A note-off that shares its tick with a note-on of its channel and key in
// another track is moved a tick earlier, where its note is longer than a
// tick. Two passes over the moment's events (the note-on may stand before or
// after it), each note-on noted by channel and key in tables kept from flush
// to flush, told apart by the pass's number. True where one moved.
bool end_notes_before_others_begin(const StagedBytes& staged, TrackSplit& split) {
  const std::span<StagedEvent> events = moment_events(split);
  const auto kind = [&](const StagedEvent& e) { return staged.at(e.begin) & 0xF0; };
  const auto slot = [&](const StagedEvent& e) -> TrackSplit::NoteOn& {
    return split.note_ons[staged.at(e.begin) & 0x0F][staged.at(e.begin + 1) & 0x7F];
  };
  bool any = false;
  const auto pass = [&](StagedEvent& e) {
    if (e.kind_note_on) {
      slot(e) = {e.at, e.owner, split.flushes};
    } else if (kind(e) == 0x80 && !e.moved) {
      const TrackSplit::NoteOn& on = slot(e);
      if (on.flush == split.flushes && on.at == e.at && on.owner != e.owner && e.note_start + 1 < e.at)
        e.moved = any = true;
    }
  };
  ++split.flushes;
  for (StagedEvent& e : events) pass(e);
  ++split.flushes;
  for (size_t i = events.size(); i-- > 0;) pass(events[i]);
  for (StagedEvent& e : events)
    if (e.moved) --e.at;
  return any;
}

// A stable sort by song time: the moment's few events, at most a few moved
// back a tick, are sorted in place by insertion, with nothing allocated.
void sort_by_time(std::span<StagedEvent> events) {
  for (size_t i = 1; i < events.size(); ++i) {
    if (events[i - 1].at <= events[i].at) continue;
    const StagedEvent e = events[i];
    size_t j = i;
    for (; j > 0 && events[j - 1].at > e.at; --j) events[j] = events[j - 1];
    events[j] = e;
  }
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

void write_event(TrackSplit& split, int owner, uint64_t at, std::span<const uint8_t> bytes) {
  if (split.repeats.on && repeats(split.repeats, owner, bytes)) return;
  if (TrackWriter* track = split.tracks[static_cast<size_t>(owner)]) {
    track->last_tempo_micros = split.tempo_micros;
    write_raw_event(*track, at, bytes);
  }
}

// repeats=drop: of several tempos at one tick, the last alone counts.
void mark_earlier_tempos(const StagedBytes& staged, TrackSplit& split) {
  bool seen = false;
  uint64_t seen_at = 0;
  const std::span<StagedEvent> events = moment_events(split);
  for (size_t i = events.size(); i-- > 0;) {
    StagedEvent& e = events[i];
    if (!is_tempo(staged, e.begin)) continue;
    e.later_tempo = seen && seen_at == e.at;
    seen = true;
    seen_at = e.at;
  }
}

// Notes what a channel message sets, in the file and in the track it goes to.
void note_setup(TrackSplit& split, int owner, std::span<const uint8_t> bytes) {
  const int channel = bytes[0] & 0x0F;
  ChannelSetup& file = split.in_force[static_cast<size_t>(channel)];
  ChannelSetup& track = split.given[static_cast<size_t>(owner)][static_cast<size_t>(channel)];
  const auto value = static_cast<int16_t>(bytes.size() > 2 ? bytes[2] : 0);
  switch (bytes[0] & 0xF0) {
    case 0xC0:
      file.program = track.program = static_cast<int16_t>(bytes[1]);
      track.bank = file.bank;  // the track is given the bank the change chose from
      break;
    case 0xB0:
      if (bytes[1] == CONTROLLER_BANK_SELECT) file.bank = track.bank = value;
      if (bytes[1] == CONTROLLER_VOLUME) file.volume = track.volume = value;
      if (bytes[1] == CONTROLLER_PAN) file.pan = track.pan = value;
      break;
    default:
      break;
  }
}

// True where an event of the track after `from`, at its tick, sets the
// channel's controller itself (a cell's volume after its note).
bool set_later(const TrackSplit& split, const StagedBytes& staged, size_t from, int controller) {
  const std::span<const StagedEvent> events = moment_events(split);
  const StagedEvent& note = events[from];
  for (size_t i = from + 1; i < events.size() && events[i].at == note.at; ++i) {
    const StagedEvent& e = events[i];
    if (e.owner == note.owner && staged.at(e.begin) == status_of(0xB0, staged.at(note.begin) & 0x0F) &&
        staged.at(e.begin + 1) == controller)
      return true;
  }
  return false;
}

// Before the note-on `events[index]`: what its channel plays with that its
// track has not been given.
void give_setup(TrackSplit& split, const StagedBytes& staged, size_t index) {
  const StagedEvent& note = moment_events(split)[index];
  const int owner = note.owner;
  const int channel = staged.at(note.begin) & 0x0F;
  const uint64_t at = note.at;
  const ChannelSetup& file = split.in_force[static_cast<size_t>(channel)];
  ChannelSetup& track = split.given[static_cast<size_t>(owner)][static_cast<size_t>(channel)];
  const bool first = !split.played[static_cast<size_t>(owner)].test(static_cast<size_t>(channel));
  split.played[static_cast<size_t>(owner)][static_cast<size_t>(channel)] = true;
  const auto control = [&](int controller, int16_t value) {
    const std::array<uint8_t, 3> bytes = {status_of(0xB0, channel), static_cast<uint8_t>(controller),
                                          static_cast<uint8_t>(value)};
    write_event(split, owner, at, bytes);
  };
  const bool program_differs = file.program >= 0 && (file.program != track.program || file.bank != track.bank);
  if (program_differs) {
    if (file.bank >= 0) control(CONTROLLER_BANK_SELECT, file.bank);
    const std::array<uint8_t, 2> change = {status_of(0xC0, channel), static_cast<uint8_t>(file.program)};
    write_event(split, owner, at, change);
    track.program = file.program;
    track.bank = file.bank;
  }
  if (!first) return;
  if (file.volume >= 0 && file.volume != track.volume && !set_later(split, staged, index, CONTROLLER_VOLUME))
    control(CONTROLLER_VOLUME, file.volume);
  if (file.pan >= 0 && file.pan != track.pan && !set_later(split, staged, index, CONTROLLER_PAN))
    control(CONTROLLER_PAN, file.pan);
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

// A moment staged from song time `staged_from`, its events tagged by `tags`
// (`carried`: the owner in force where it begins), sorted out into the tracks.
void sort_out_moment(TrackSplit& split, std::span<const uint8_t> moment, uint64_t staged_from, int carried_owner,
                     std::span<const OwnerTag> tags) {
  const StagedBytes staged{moment};
  // Every event takes three bytes or more: room for them all is made once a
  // moment (each event still checks it, should a moment hold shorter ones).
  std::vector<StagedEvent>& store = split.events;
  if (store.size() < moment.size() / 3 + 1) store.resize(moment.size() / 3 + 1);
  // Locals: the stores of events could otherwise be taken for stores to the vector's own pointers.
  StagedEvent* out = store.data();
  size_t count = 0, room = store.size();
  uint64_t at = staged_from;
  size_t tag = 0;
  const OwnerTag carried{0, carried_owner, false};
  // A note-off moves only for a note-on of its channel and key in another
  // track: the passes that move them run only where such a pair may stand
  // (channel and key folded into 64 bits, each bit's first owner kept).
  uint64_t keys_on = 0, keys_off = 0, keys_seen = 0, keys_shared = 0;
  std::array<int, 64> key_owner;
  const OwnerTag* owner_in_force = &carried;
  size_t next_tag_at = tags.empty() ? SIZE_MAX : tags[0].offset;
  for (size_t offset = 0; offset < staged.bytes.size();) {
    while (offset >= next_tag_at) {
      owner_in_force = &tags[tag++];
      next_tag_at = tag < tags.size() ? tags[tag].offset : SIZE_MAX;
    }
    const OwnerTag& in_force = *owner_in_force;
    at += staged.var_len(offset);
    const size_t size = event_size(staged, offset);
    // Read before the owner's tables are written, which the compiler cannot tell from the staging.
    const uint8_t status = staged.at(offset), key = staged.at(offset + 1);
    uint64_t note_start = 0;
    const int owner = owner_of(split, staged, offset, in_force, at, note_start) & (MAX_OWNERS - 1);
    const uint8_t kind = status & 0xF0;
    const bool note_on = kind == 0x90;
    if (note_on || kind == 0x80) {
      const unsigned bit = (key + 7u * (status & 0x0Fu)) & 63u;
      const uint64_t mask = uint64_t{1} << bit;
      if ((keys_seen & mask) == 0) {
        keys_seen |= mask;
        key_owner[bit] = owner;
      } else if (key_owner[bit] != owner) {
        keys_shared |= mask;
      }
      (note_on ? keys_on : keys_off) |= mask;
    }
    if (count == room) {
      store.resize(2 * count);
      out = store.data();
      room = store.size();
    }
    out[count++] = {at, static_cast<uint32_t>(offset), static_cast<uint32_t>(size), owner, note_start, note_on};
    offset += size;
  }
  split.event_count = count;
  const std::span<StagedEvent> events = moment_events(split);
  if ((keys_on & keys_off & keys_shared) != 0 && end_notes_before_others_begin(staged, split)) sort_by_time(events);
  if (split.repeats.on) mark_earlier_tempos(staged, split);
  for (size_t i = 0; i < events.size(); ++i) {
    const StagedEvent& event = events[i];
    split.seen[static_cast<size_t>(event.owner)] = true;
    // The staging holds whole events; a cut one would be read to its end only.
    const std::span<const uint8_t> bytes =
        staged.bytes.subspan(event.begin, std::min<size_t>(event.size, staged.bytes.size() - event.begin));
    const uint8_t kind = bytes[0] & 0xF0;
    if (event.later_tempo) continue;
    if (kind == 0x90) give_setup(split, staged, i);
    if (kind == 0xB0 || kind == 0xC0) note_setup(split, event.owner, bytes);
    write_event(split, event.owner, event.at, bytes);
  }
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
