#include "support/midi_check.h"

#include <array>
#include <cstring>

namespace kelvano::testing {

namespace {

struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool has(size_t n) const { return at + n <= bytes.size(); }
};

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

std::string at(const Reader& r, const char* what) { return std::string(what) + " at byte " + std::to_string(r.at); }

}  // namespace

std::string midi_file_problem(std::span<const uint8_t> bytes, MidiSummary* summary) {
  static constexpr std::array<uint8_t, 18> HEAD = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 120,
                                                    'M', 'T', 'r', 'k'};
  if (bytes.size() < 22 || std::memcmp(bytes.data(), HEAD.data(), HEAD.size()) != 0) return "no format-0 prologue";
  const uint32_t length = static_cast<uint32_t>(bytes[18]) << 24 | bytes[19] << 16 | bytes[20] << 8 | bytes[21];
  if (length != bytes.size() - 22)
    return "track length " + std::to_string(length) + ", file size less 22 " + std::to_string(bytes.size() - 22);
  Reader r{bytes, 22};
  MidiSummary found;
  bool ended = false;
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
    if (kind != 0x80 && kind != 0x90 && kind != 0xB0 && kind != 0xC0 && kind != 0xE0)
      return at(r, "unexpected status byte");
    const size_t data_bytes = kind == 0xC0 ? 1 : 2;
    if (!r.has(data_bytes)) return at(r, "cut channel message");
    for (size_t i = 0; i < data_bytes; ++i)
      if (r.bytes[r.at + i] >= 0x80) return at(r, "data byte of 0x80 or more");
    if (kind == 0x90 && r.bytes[r.at + 1] > 0) {
      ++found.note_ons;
      ++found.note_ons_by_channel[status & 0x0F];
    }
    if (kind == 0xC0) ++found.program_changes;
    r.at += data_bytes;
  }
  if (!ended) return "no end of track";
  if (summary) *summary = found;
  return "";
}

}  // namespace kelvano::testing
