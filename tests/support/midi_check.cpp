/*
 * Walks a MIDI file from its header to its last byte and returns the first problem as text, or an
 * empty string. The header says how many tracks to expect, and each chunk's length is checked
 * against the bytes left before its events are read. One cursor moves through a track's events,
 * while a single summary gathers counts over all tracks. The caller's summary is filled only once
 * the whole file has passed.
 */
#include "support/midi_check.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kelvano::testing {

namespace {

struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool has(size_t n) const { return at + n <= bytes.size(); }
};

// Each byte carries seven bits, the highest first, and its top bit says that another follows: 81
// 48 gives 1 * 128 + 72 = 200.
bool read_var_len(Reader& r, uint64_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (!r.has(1)) return false;
    const uint8_t b = r.bytes[r.at++];
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;  // more than four bytes
}

// The position is where the cursor stands now, so a wrong byte that was just read is reported one
// further on.
std::string at(const Reader& r, const char* what) { return std::string(what) + " at byte " + std::to_string(r.at); }

uint32_t be32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

// The events of one track chunk's body, added to `found`; end_time is the
// track's own.
std::string track_problem(std::span<const uint8_t> bytes, size_t begin, MidiSummary& found) {
  // The span begins at the file's start so that positions count from there, and ends with this
  // track so that no read strays into the next.
  Reader r{bytes, begin};
  bool ended = false;
  found.end_time = 0;
  while (r.at < bytes.size()) {
    if (ended) return at(r, "event after the end of track");
    uint64_t delta;
    if (!read_var_len(r, delta)) return at(r, "bad delta time");
    found.end_time += delta;
    if (!r.has(1)) return at(r, "delta without event");
    const uint8_t status = r.bytes[r.at++];
    ++found.events;
    if (status == 0xFF) {
      if (!r.has(1)) return at(r, "cut meta event");
      const uint8_t type = r.bytes[r.at++];
      uint64_t size;
      if (type >= 0x80 || !read_var_len(r, size) || !r.has(size)) return at(r, "bad meta event");
      if (type == 0x2F) {
        if (size != 0) return at(r, "end of track with data");
        ended = true;
      }
      r.at += size;
      continue;
    }
    const uint8_t kind = status & 0xF0;
    // A data byte where a status should stand fails here too, so running status is refused.
    if (kind != 0x80 && kind != 0x90 && kind != 0xB0 && kind != 0xC0 && kind != 0xE0)
      return at(r, "unexpected status byte");
    const size_t data_bytes = kind == 0xC0 ? 1 : 2;
    if (!r.has(data_bytes)) return at(r, "cut channel message");
    for (size_t i = 0; i < data_bytes; ++i)
      if (r.bytes[r.at + i] >= 0x80) return at(r, "data byte of 0x80 or more");
    // A note-on of velocity 0 is a note-off in MIDI and is not counted.
    if (kind == 0x90 && r.bytes[r.at + 1] > 0) {
      ++found.note_ons;
      ++found.note_ons_by_channel[status & 0x0F];
    }
    if (kind == 0xC0) ++found.program_changes;
    r.at += data_bytes;
  }
  return ended ? "" : "no end of track";
}

}  // namespace

std::string midi_file_problem(std::span<const uint8_t> bytes, MidiSummary* summary) {
  static constexpr std::array<uint8_t, 8> HEAD = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  if (bytes.size() < 22 || std::memcmp(bytes.data(), HEAD.data(), HEAD.size()) != 0) return "no MIDI header";
  const int format = bytes[8] << 8 | bytes[9];
  const size_t tracks = static_cast<size_t>(bytes[10] << 8 | bytes[11]);
  // Ticks a quarter note: 120, or a beat grid's; never a time code's (top bit set), never 0.
  const int division = bytes[12] << 8 | bytes[13];
  if ((format != 0 && format != 1) || (format == 0 && tracks != 1) || tracks == 0 || division == 0 || division >= 0x8000)
    return "not format 0 of one track or format 1, at a metrical division";
  MidiSummary found;
  uint64_t end_time = 0;
  size_t begin = 14;
  for (size_t track = 0; track < tracks; ++track) {
    if (begin + 8 > bytes.size() || std::memcmp(bytes.data() + begin, "MTrk", 4) != 0)
      return "no track " + std::to_string(track + 1) + " at byte " + std::to_string(begin);
    const uint32_t length = be32(bytes, begin + 4);
    // The check above leaves at least 8 bytes from `begin`, so the subtraction cannot wrap around.
    if (length > bytes.size() - begin - 8)
      return "track length " + std::to_string(length) + ", " + std::to_string(bytes.size() - begin - 8) + " bytes left";
    const std::string problem = track_problem(bytes.first(begin + 8 + length), begin + 8, found);
    if (!problem.empty()) return problem;
    // Tracks of format 1 run side by side, so the latest end counts, not the sum.
    end_time = std::max(end_time, found.end_time);
    begin += 8 + length;
  }
  if (begin != bytes.size()) return std::to_string(bytes.size() - begin) + " bytes after the last track";
  found.end_time = end_time;
  if (summary) *summary = found;
  return "";
}

}  // namespace kelvano::testing
