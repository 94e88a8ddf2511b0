#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/bits.h"
#include "base/errors.h"
#include "midi/track_body.h"

namespace kelvano {

namespace {

constexpr uint32_t TRACK_LENGTH_OFFSET = 18;

// Meta lengths are variable-length quantities, so texts of any length fit.
void write_meta_length(TrackWriter& track, size_t length) {
  write_delta_time(track, static_cast<uint32_t>(std::min<size_t>(length, MAX_DELTA)));
}

void write_meta_text(TrackWriter& track, uint8_t type, std::string_view text) {
  write_meta_header(track, 0, type);
  write_meta_length(track, text.size());
  put_body(track, text);
}

// Cold: out of line wherever a flattened loop could reach it.
[[noreturn]] KELVANO_COLD void fail_track_too_long() {
  fail_with_error(ERR_CANNOT_CREATE_MIDI, "the MIDI track would be longer than " + std::to_string(MAX_TRACK_BYTES) +
                                              " bytes, the most its 32-bit length can give");
}

std::array<uint8_t, 4> be32_bytes(uint32_t number) {
  return {byte_of(number, 3), byte_of(number, 2), byte_of(number, 1), byte_of(number, 0)};
}

}  // namespace

void attach_file(ByteSink& sink, int fd) {
  sink.fd = fd;
  sink.buffer.resize(SINK_BUFFER_SIZE);
  sink.capacity = sink.buffer.size();
  sink.used = 0;
}

std::vector<uint8_t> written(const ByteSink& sink) {
  return std::vector<uint8_t>(sink.buffer.begin(), sink.buffer.begin() + static_cast<long>(sink.used));
}

namespace {

// Out of line: make_room is inlined into every place an event is written, and
// a vector's growth inlined with it made the row loops several times larger.
KELVANO_OUT_OF_LINE void grow_buffer(ByteSink& sink, size_t size) { sink.buffer.resize(size); }

}  // namespace

void make_room(ByteSink& sink, size_t length) {
  // What is written counts, not the room asked for: a file may end right at its limit.
  if (sink.drained + sink.used > sink.limit) fail_track_too_long();
  if (sink.discard) {
    sink.drained += sink.used;
    sink.used = 0;
    if (sink.buffer.size() < length) grow_buffer(sink, std::max(length, size_t{4096}));
  } else if (sink.fd >= 0) {
    flush_sink(sink);
    if (sink.buffer.size() < length) grow_buffer(sink, length);
  } else {
    grow_buffer(sink, std::max(2 * sink.buffer.size(), sink.used + length));
  }
  sink.capacity = sink.buffer.size();
}

void flush_sink(ByteSink& sink) {
  if (sink.fd < 0 || sink.discard) return;
  size_t done = 0;
  while (done < sink.used) {
    const ssize_t wrote = ::write(sink.fd, sink.buffer.data() + done, sink.used - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail_with_error(ERR_CANNOT_CREATE_MIDI);
    done += static_cast<size_t>(wrote);
  }
  sink.drained += sink.used;
  sink.used = 0;
}

void write_be32(TrackWriter& track, uint32_t number) {
  const auto bytes = be32_bytes(number);
  sink_put(track.sink, bytes.data(), bytes.size());
}

void write_file_prologue(TrackWriter& track) {
  static constexpr uint8_t HEAD[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, TICKS_PER_QUARTER,
                                     'M', 'T', 'r', 'k'};
  sink_put(track.sink, HEAD, sizeof HEAD);
  write_be32(track, static_cast<uint32_t>(track.known_track_length.value_or(0)));
  track.body_start = track.sink.drained + track.sink.used;
}

void write_meta_header(TrackWriter& track, uint64_t at, uint8_t type) {
  write_event_time(track, at);
  put_body(track, {0xFF, type});
}

void write_track_name(TrackWriter& track, std::string_view song_name) {
  write_meta_text(track, 0x03, track_name_for(song_name));
}

void write_credit(TrackWriter& track) { write_meta_text(track, 0x02, CREDIT_TEXT); }

void write_message_text(TrackWriter& track, std::string_view message) {
  size_t begin = 0;
  for (;;) {
    size_t end = message.find_first_of("\r\n", begin);
    const bool last = end == std::string_view::npos;
    if (last) end = message.size();
    write_meta_header(track, 0, 0x01);
    write_meta_length(track, end - begin + 1);
    put_body(track, message.substr(begin, end - begin));
    put_body(track, {0x0A});
    if (last) return;
    begin = end + 1;
  }
}

int write_tempo(TrackWriter& track, uint64_t at, int tempo) {
  // 32..255 is the module format's range; it keeps the quotient within 24 bits.
  tempo = std::clamp(tempo, 32, 255);
  const auto micros = static_cast<uint32_t>(60000000.0 / tempo);
  write_meta_header(track, at, 0x51);
  put_body(track, {0x03, byte_of(micros, 2), byte_of(micros, 1), byte_of(micros, 0)});
  track.last_tempo_micros = micros;
  return tempo;
}

int write_track_start(TrackWriter& track, std::string_view song_name, std::string_view message,
                      int initial_tempo) {
  write_file_prologue(track);
  write_track_name(track, song_name);
  write_credit(track);
  write_message_text(track, message);
  return write_tempo(track, 0, initial_tempo > 250 ? 250 : initial_tempo);
}

void write_end_of_track(TrackWriter& track, uint64_t at) {
  write_meta_header(track, at, 0x2F);
  put_body(track, {0x00});
}

void patch_track_length(TrackWriter& track) {
  const uint64_t length = track_bytes(track);
  if (length > MAX_TRACK_BYTES) fail_track_too_long();
  if (track.known_track_length && *track.known_track_length != length)
    fail_with_error(ERR_CANNOT_CREATE_MIDI, "the module changed while it was read");
  if (track.known_track_length || track.sink.discard) return;
  const auto bytes = be32_bytes(static_cast<uint32_t>(length));
  if (track.sink.fd < 0) {
    if (track.sink.used >= TRACK_LENGTH_OFFSET + 4)
      std::copy(bytes.begin(), bytes.end(), track.sink.buffer.begin() + TRACK_LENGTH_OFFSET);
    return;
  }
  flush_sink(track.sink);
  if (::pwrite(track.sink.fd, bytes.data(), bytes.size(), TRACK_LENGTH_OFFSET) != 4)
    fail_with_error(ERR_CANNOT_CREATE_MIDI);
}

void finish_midi_output(TrackWriter& track, uint64_t at) {
  write_end_of_track(track, at);
  patch_track_length(track);
  flush_sink(track.sink);
}

}  // namespace kelvano
