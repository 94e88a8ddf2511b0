#include "convert/track_split.h"

#include <vector>

namespace kelvano {

namespace {

// The staging holds what this program wrote, whole; the reads stay within it all the same.
struct StagedBytes {
  std::span<const uint8_t> bytes;
  uint8_t at(size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
  uint64_t var_len(size_t& offset) const { return read_quantity(bytes, offset).value_or(0); }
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

int owner_of(TrackSplit& split, const StagedBytes& staged, size_t begin, const OwnerTag& tag) {
  const uint8_t status = staged.at(begin);
  if (status == 0xFF) {
    if (staged.at(begin + 1) == 0x51) {
      const auto micros = static_cast<uint32_t>(staged.at(begin + 3) << 16 | staged.at(begin + 4) << 8 | staged.at(begin + 5));
      for (TrackWriter* track : split.tracks)
        if (track != nullptr) track->last_tempo_micros = micros;
    }
    return 0;  // tempos are the first track's
  }
  const int channel = status & 0x0F;
  const uint8_t key = staged.at(begin + 1) & 0x7F;
  switch (status & 0xF0) {
    case 0x90:
      split.note_owner[channel][key] = split.channel_owner[channel] = static_cast<uint8_t>(tag.owner);
      return tag.owner;
    case 0x80:
      return split.note_owner[channel][key];
    case 0xB0:
      return tag.by_channel ? split.channel_owner[channel] : tag.owner;
    default:
      return tag.owner;
  }
}


// A note-off goes to the track of the next note-on of its channel and key at
// its tick, or else of the one before it there: in every track each note-off
// then stands before the note-on it made way for, as in one track. Two passes
// over the moment's events, each note-on noted by channel and key (in tables
// kept from flush to flush, told apart by the flush's number).
void keep_note_offs_with_note_ons(const StagedBytes& staged, TrackSplit& split) {
  std::vector<StagedEvent>& events = split.events;
  const uint32_t flush = ++split.flushes;
  const auto kind = [&](const StagedEvent& e) { return staged.at(e.begin) & 0xF0; };
  const auto slot = [&](const StagedEvent& e) -> TrackSplit::NoteOn& {
    return split.note_ons[staged.at(e.begin) & 0x0F][staged.at(e.begin + 1) & 0x7F];
  };
  bool any_on = false;
  // Forward: the note-on before each note-off.
  for (StagedEvent& e : events) {
    if (kind(e) == 0x90) {
      slot(e) = {e.at, e.owner, flush};
      any_on = true;
    } else if (kind(e) == 0x80) {
      const TrackSplit::NoteOn& on = slot(e);
      if (on.flush == flush && on.at == e.at) e.owner = on.owner;
    }
  }
  if (!any_on) return;
  // Backward: the next note-on, which wins.
  const uint32_t backward = ++split.flushes;
  for (size_t i = events.size(); i-- > 0;) {
    StagedEvent& e = events[i];
    if (kind(e) == 0x90) {
      slot(e) = {e.at, e.owner, backward};
    } else if (kind(e) == 0x80) {
      const TrackSplit::NoteOn& on = slot(e);
      if (on.flush == backward && on.at == e.at) e.owner = on.owner;
    }
  }
}

}  // namespace

void flush_split(TrackSplit& split, OwnerTags& owners) {
  ByteSink& sink = split.staging.sink;
  const StagedBytes staged{std::span<const uint8_t>(sink.buffer.data(), sink.used)};
  std::vector<StagedEvent>& events = split.events;
  events.clear();
  uint64_t at = split.staged_from;
  size_t tag = 0;
  const OwnerTag carried{0, split.carried_owner, false};
  for (size_t offset = 0; offset < staged.bytes.size();) {
    while (tag < owners.tags.size() && owners.tags[tag].offset <= offset) ++tag;
    const OwnerTag& in_force = tag == 0 ? carried : owners.tags[tag - 1];
    at += staged.var_len(offset);
    const size_t size = event_size(staged, offset);
    events.push_back({at, offset, size, owner_of(split, staged, offset, in_force)});
    offset += size;
  }
  keep_note_offs_with_note_ons(staged, split);
  for (const StagedEvent& event : events) {
    const auto owner = static_cast<size_t>(event.owner) % MAX_OWNERS;
    split.seen.set(owner);
    if (TrackWriter* track = split.tracks[owner])
      write_raw_event(*track, event.at, std::span<const uint8_t>(sink.buffer).subspan(event.begin, event.size));
  }
  split.staged_from = split.staging.last_event_time;
  sink.used = 0;
  owners.tags.clear();
  split.carried_owner = owners.current;
}

}  // namespace kelvano
