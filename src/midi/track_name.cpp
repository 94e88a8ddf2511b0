/*
 * Reads back the name of a MIDI file's first track from the file's first 4096 bytes, and picks the
 * name that a song's track gets. Whatever does not fit the expected layout gives nothing, not an
 * error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "midi/midi.h"

namespace kelvano {

// Takes seven bits a byte, high ones first, up to a byte without bit 7: 0x81 0x48 is 1 * 128 + 72
// = 200. Gives nothing when the bytes run out or the fourth still has bit 7; `at` has moved by
// then.
std::optional<uint32_t> read_quantity(std::span<const uint8_t> bytes, size_t& at) {
  uint32_t value = 0;
  for (int k = 0; k < 4 && at < bytes.size(); ++k) {
    const uint8_t b = bytes[at++];
    value = value << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::string track_name_for(std::string_view song_name) {
  return song_name.empty() ? std::string("Undefined") : std::string(song_name);
}

std::optional<std::string> read_track_name(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::array<uint8_t, 4096> bytes{};
  ssize_t got = -1;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::pread(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  if (got < PROLOGUE_SIZE || std::memcmp(bytes.data(), "MThd", 4) != 0 || std::memcmp(bytes.data() + 14, "MTrk", 4) != 0)
    return std::nullopt;
  const std::span<const uint8_t> data(bytes.data(), static_cast<size_t>(got));
  size_t at = PROLOGUE_SIZE;
  // The name is found only as the track's very first event, right behind one delta time of any
  // size.
  if (!read_quantity(data, at) || at + 2 > data.size() || data[at] != 0xFF || data[at + 1] != 0x03) return std::nullopt;
  at += 2;
  const std::optional<uint32_t> length = read_quantity(data, at);
  if (!length || at + *length > data.size()) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data.data() + at), *length);
}

}  // namespace kelvano
