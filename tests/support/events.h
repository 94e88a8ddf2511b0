// Reads back what a TrackWriter wrote in memory, as events with their song
// time, so tests can state what stands when.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "midi/midi.h"

namespace kelvano::testing {

struct Event {
  uint64_t time;
  std::vector<uint8_t> bytes;  // status and data (meta: FF, type, data)
  bool operator==(const Event&) const = default;
};

// The first or last n bytes that a track in memory holds.
inline std::vector<uint8_t> first_bytes(const TrackWriter& track, size_t n) {
  const std::vector<uint8_t> bytes = written(track.sink);
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n));
}

inline std::vector<uint8_t> last_bytes(const TrackWriter& track, size_t n) {
  const std::vector<uint8_t> bytes = written(track.sink);
  return std::vector<uint8_t>(bytes.end() - static_cast<long>(n), bytes.end());
}

inline void PrintTo(const Event& e, std::ostream* out) {
  *out << e.time << ":";
  for (uint8_t b : e.bytes) *out << " " << std::hex << int(b) << std::dec;
}

inline std::string describe(const std::vector<Event>& events) {
  std::ostringstream out;
  for (const Event& e : events) {
    out << e.time << ":";
    for (uint8_t b : e.bytes) out << " " << std::hex << int(b) << std::dec;
    out << "\n";
  }
  return out.str();
}

// Events of the track body, which starts at `from` (0 when no prologue was written).
inline std::vector<Event> events_of(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<Event> events;
  uint64_t time = 0;
  size_t i = from;
  auto var_len = [&]() {
    uint64_t value = 0;
    while (i < bytes.size()) {
      const uint8_t b = bytes[i++];
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return value;
  };
  while (i < bytes.size()) {
    time += var_len();
    Event event{time, {}};
    if (i < bytes.size() && bytes[i] == 0xFF) {
      event.bytes = {bytes[i], bytes[i + 1]};
      i += 2;
      const uint64_t length = var_len();
      event.bytes.insert(event.bytes.end(), bytes.begin() + static_cast<long>(i),
                         bytes.begin() + static_cast<long>(i + length));
      i += length;
    } else {
      const size_t size = i < bytes.size() && (bytes[i] & 0xF0) == 0xC0 ? 2 : 3;  // a program change has one data byte
      event.bytes.assign(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + size));
      i += size;
    }
    events.push_back(event);
  }
  return events;
}

// Each track of a file (format 0 or 1), as events_of reads its body.
inline std::vector<std::vector<Event>> tracks_of(const std::vector<uint8_t>& file) {
  std::vector<std::vector<Event>> tracks;
  size_t at = 14;
  while (at + 8 <= file.size()) {
    const size_t length = size_t{file[at + 4]} << 24 | size_t{file[at + 5]} << 16 | size_t{file[at + 6]} << 8 | file[at + 7];
    const size_t end = std::min(file.size(), at + 8 + length);
    tracks.push_back(events_of(std::vector<uint8_t>(file.begin() + static_cast<long>(at + 8),
                                                    file.begin() + static_cast<long>(end))));
    at = end;
  }
  return tracks;
}

// "" where a file of tracks holds the events of the file of one track
// (texts of names and metre aside), less only what makes each track whole:
// a bank, program, volume or pan more, and a note-off a tick earlier (where
// another track's note of its key begins at its tick); else what differs.
inline std::string tracks_differ(const std::vector<uint8_t>& tracks_file, const std::vector<uint8_t>& single_file) {
  using Timed = std::pair<uint64_t, std::vector<uint8_t>>;
  const auto kept = [](const Event& e) {
    return !(e.bytes[0] == 0xFF && (e.bytes[1] == 0x03 || e.bytes[1] == 0x58 || e.bytes[1] == 0x2F));
  };
  std::multiset<Timed> single;
  for (const auto& track : tracks_of(single_file))
    for (const Event& e : track)
      if (kept(e)) single.emplace(e.time, e.bytes);
  std::vector<Timed> note_offs;
  for (const auto& track : tracks_of(tracks_file))
    for (const Event& e : track) {
      if (!kept(e)) continue;
      const uint8_t kind = e.bytes[0] & 0xF0;
      if (kind == 0x80) {
        note_offs.emplace_back(e.time, e.bytes);
        continue;
      }
      const auto found = single.find({e.time, e.bytes});
      if (found != single.end()) {
        single.erase(found);
        continue;
      }
      const bool set_up = kind == 0xC0 || (kind == 0xB0 && (e.bytes[1] == 0 || e.bytes[1] == 7 || e.bytes[1] == 10));
      if (!set_up) return "the tracks' event " + describe({e}) + "is not the one track's";
    }
  std::sort(note_offs.rbegin(), note_offs.rend());
  for (const Timed& off : note_offs) {
    auto found = single.find(off);
    if (found == single.end()) found = single.find({off.first + 1, off.second});
    if (found == single.end()) return "the tracks' note-off " + describe({{off.first, off.second}}) + "is not the one track's";
    single.erase(found);
  }
  if (!single.empty())
    return "the one track's event " + describe({{single.begin()->first, single.begin()->second}}) + "is not in the tracks";
  return "";
}

}  // namespace kelvano::testing
