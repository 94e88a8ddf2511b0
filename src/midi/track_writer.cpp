/*
 * Builds a MIDI file's bytes in a ByteSink: the file header, the tracks and their meta events. As
 * the buffer fills, make_room grows it in memory, sends it to a descriptor, spills it to a scratch
 * file or merely counts it. Positions are drained + used, so they stay true once bytes have left
 * the buffer. A track opens with begin_track; its length is either known by then or filled in by
 * patch_track_length, which has to come after the end-of-track event.
 */
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "base/bits.h"
#include "base/errors.h"
#include "midi/track_body.h"
#include "output/output.h"

namespace kelvano {

namespace {

// Meta lengths are variable-length quantities, so texts of any length fit.
void write_meta_length(TrackWriter& track, size_t length) {
  write_delta_time(track, static_cast<uint32_t>(std::min<size_t>(length, MAX_DELTA)));
}

// The event is stamped with time 0, so these texts belong ahead of a track's timed events.
void write_meta_text(TrackWriter& track, uint8_t type, std::string_view text) {
  write_meta_header(track, 0, type);
  write_meta_length(track, text.size());
  put_body(track, text);
}


std::array<uint8_t, 4> be32_bytes(uint32_t number) {
  return {byte_of(number, 3), byte_of(number, 2), byte_of(number, 1), byte_of(number, 0)};
}

}  // namespace

void fail_track_too_long() {
  fail_with_error(ERR_CANNOT_CREATE_MIDI, "the MIDI track would be longer than " + std::to_string(MAX_TRACK_BYTES) +
                                              " bytes, the most its 32-bit length can give");
}

void attach_file(ByteSink& sink, int fd, size_t buffer_size) {
  sink.fd = fd;
  sink.buffer.resize(buffer_size);
  sink.capacity = sink.buffer.size();
  sink.used = 0;
}

void attach_file(ByteSink& sink, int fd) { attach_file(sink, fd, SINK_BUFFER_SIZE); }

// Copies just what the buffer still holds, which is the whole output only for a sink that has
// drained nothing.
std::vector<uint8_t> written(const ByteSink& sink) {
  return std::vector<uint8_t>(sink.buffer.begin(), sink.buffer.begin() + static_cast<long>(sink.used));
}

namespace {

// Out of line: make_room is inlined into every place an event is written, and
// a vector's growth inlined with it made the row loops several times larger.
KELVANO_OUT_OF_LINE void grow_buffer(ByteSink& sink, size_t size) { sink.buffer.resize(size); }

}  // namespace

namespace {

// Sends (or recycles) the buffer's first `count` bytes and moves the rest to its front.
void drain_front(ByteSink& sink, size_t count) {
  // flush_sink sends `used` bytes, so `used` is cut to `count` for the call and set to the
  // remainder after it. With 100 bytes held and a count of 60, 60 are written, drained rises by
  // 60, and the last 40 move to the front.
  if (!sink.discard && sink.fd >= 0) {
    const size_t used = sink.used;
    sink.used = count;
    flush_sink(sink);
    sink.used = used - count;
  } else {
    sink.drained += count;
    sink.used -= count;
  }
  if (count > 0 && sink.used > 0) std::memmove(sink.buffer.data(), sink.buffer.data() + count, sink.used);
}

// A scratch sink's buffer goes whole to the scratch file; false where it
// cannot (the scratch file has failed), and the sink keeps its bytes in memory.
// Out of line: the row loops that inline make_room would only fatten with it.
KELVANO_OUT_OF_LINE bool set_aside(ByteSink& sink) {
  if (sink.used > 0) {
    const std::optional<uint64_t> offset = append_scratch(*sink.scratch, std::span(sink.buffer.data(), sink.used));
    if (!offset) return false;
    // The extent is noted only once the scratch file has the bytes, and drained grows by as much
    // as used loses, so the sink's position does not change.
    sink.spilled.push_back({*offset, sink.used});
    sink.drained += sink.used;
    sink.used = 0;
  }
  return true;
}

}  // namespace

void make_room(ByteSink& sink, size_t length) {
  // What is written counts, not the room asked for: a file may end right at its limit.
  if (sink.drained + sink.used > sink.limit) fail_track_too_long();
  // When the scratch file fails, nothing has been changed and control falls through to the
  // ordinary cases below.
  if (sink.scratch != nullptr && set_aside(sink)) {
    if (sink.buffer.size() < length) grow_buffer(sink, std::max(length, SCRATCH_BUFFER_SIZE));
    sink.capacity = sink.buffer.size();
    return;
  }
  if (sink.fd < 0 && !sink.discard) {
    // Nothing leaves a memory sink here, so its size at least doubles to keep the number of copies
    // low.
    grow_buffer(sink, std::max(2 * sink.buffer.size(), sink.used + length));
  } else {
    // What is held stays; the rest goes.
    const uint64_t held = sink.held_from < sink.drained ? sink.drained : sink.held_from;
    // Turns the absolute held position into a buffer index. With drained 1000, used 500 and
    // held_from 1200, the first 200 bytes go and 300 stay; a held_from at or past 1500 lets all
    // 500 go.
    const size_t keep_from = held - sink.drained < sink.used ? static_cast<size_t>(held - sink.drained) : sink.used;
    drain_front(sink, keep_from);
    // A counting sink gets at least 4096 free bytes, so that small events do not each end up here.
    const size_t least = sink.discard ? std::max(length, size_t{4096}) : length;
    if (sink.buffer.size() < sink.used + least) grow_buffer(sink, std::max(sink.used + least, sink.buffer.size()));
  }
  sink.capacity = sink.buffer.size();
}

// Changes a byte that is still in the buffer; a position already drained, or past the bytes
// written, is ignored. `written_to` is the caller's write cursor, which may be ahead of `used`
// when bytes have been stored but not yet counted.
void patch_byte(ByteSink& sink, const uint8_t* written_to, uint64_t position, uint8_t value) {
  const auto written = static_cast<uint64_t>(written_to - sink.buffer.data());
  if (position >= sink.drained && position - sink.drained < std::max<uint64_t>(written, sink.used))
    sink.buffer[static_cast<size_t>(position - sink.drained)] = value;
}

void flush_sink(ByteSink& sink) {
  if (sink.fd < 0 || sink.discard) return;
  size_t done = 0;
  // A write may take only part of the bytes, so the loop goes on from `done`. An interrupted write
  // is tried again, and one that takes 0 bytes counts as a failure, or the loop might never end.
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

// Tracks of 100 and 50 bytes give FILE_HEADER_SIZE + 2 * TRACK_HEADER_SIZE + 150.
uint64_t file_size_of(const std::vector<uint64_t>& track_lengths) {
  uint64_t size = FILE_HEADER_SIZE;
  for (uint64_t length : track_lengths) size += TRACK_HEADER_SIZE + length;
  return size;
}

// The 6 is the chunk's length: format, track count and division, two bytes each with the high byte
// first. Only the low 16 bits of the count and the division are kept.
void write_file_header(TrackWriter& track, int format, int tracks) {
  const uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format),
                          byte_of(static_cast<uint32_t>(tracks), 1), byte_of(static_cast<uint32_t>(tracks), 0),
                          byte_of(static_cast<uint32_t>(track.division), 1),
                          byte_of(static_cast<uint32_t>(track.division), 0)};
  sink_put(track.sink, head, sizeof head);
}

void begin_track(TrackWriter& track) {
  static constexpr uint8_t HEAD[] = {'M', 'T', 'r', 'k'};
  // The limit of the track before does not hold for this one's header.
  track.sink.limit = track.sink.drained + track.sink.used + TRACK_HEADER_SIZE + MAX_TRACK_BYTES;
  sink_put(track.sink, HEAD, sizeof HEAD);
  // The number of tracks already finished is this track's index, so each finished track must have
  // pushed its length before the next begins.
  if (track.track_lengths.size() < track.known_lengths.size())
    track.known_track_length = track.known_lengths[track.track_lengths.size()];
  // Taken before the length is written, as patch_track_length returns to this position; body_start
  // is taken after it, so the header is not counted as body.
  track.length_at = track.sink.drained + track.sink.used;
  write_be32(track, static_cast<uint32_t>(track.known_track_length.value_or(0)));
  track.body_start = track.sink.drained + track.sink.used;
  track.last_event_time = 0;
  track.sink.limit = track.body_start + MAX_TRACK_BYTES;
}

void write_file_prologue(TrackWriter& track) {
  write_file_header(track, 0, 1);
  begin_track(track);
}

void write_meta_header(TrackWriter& track, uint64_t at, uint8_t type) {
  write_event_time(track, at);
  put_body(track, {0xFF, type});
}

void write_track_name(TrackWriter& track, std::string_view song_name) {
  write_meta_text(track, 0x03, track_name_for(song_name));
}

void write_name_event(TrackWriter& track, std::string_view name) { write_meta_text(track, 0x03, name); }

// Runs the real writer on a discarding sink, so the size cannot drift from what is written. Both
// drained and used count, since the buffer may have been recycled on the way.
uint64_t name_event_size(std::string_view name) {
  TrackWriter counter;
  counter.sink.discard = true;
  write_name_event(counter, name);
  return counter.sink.drained + counter.sink.used;
}

// The file stores the denominator as a power of two: 8 becomes 3. It must be a power of two
// itself, as only its trailing zero bits are counted; 6 would be written like 2.
void write_time_signature(TrackWriter& track, int numerator, int denominator) {
  const uint8_t power = static_cast<uint8_t>(std::countr_zero(static_cast<unsigned>(denominator)));
  write_meta_header(track, 0, 0x58);
  // 24 MIDI clocks a metronome click, eight 32nd notes a quarter.
  put_body(track, {0x04, static_cast<uint8_t>(numerator), power, 24, 8});
}

void write_raw_event_in_full(TrackWriter& track, uint64_t at, std::span<const uint8_t> event) {
  write_event_time(track, at);
  sink_put(track.sink, event.data(), event.size());
  // The time only moves forward, so an earlier `at` cannot lengthen the next event's delta.
  if (at > track.last_event_time) track.last_event_time = at;
}

void reserve_sink(ByteSink& sink, size_t bytes) {
  if (sink.buffer.size() < bytes) grow_buffer(sink, bytes);
  sink.capacity = sink.buffer.size();
}

namespace {

// What the reader reads from now: the extent loaded, or the buffer where it stands.
std::span<const uint8_t> loaded(const SinkReader& reader) {
  return reader.in_buffer ? std::span<const uint8_t>(reader.sink.buffer.data(), reader.sink.used)
                          : std::span<const uint8_t>(reader.chunk);
}

}  // namespace

// Hands out a view without copying, or an empty one, with the reader unmoved, when the loaded
// piece has too few bytes left; read_sink can cross into the next piece. The view lasts until the
// reader loads another extent or the sink's buffer changes.
std::span<const uint8_t> take_from_sink(SinkReader& reader, size_t length) {
  const std::span<const uint8_t> source = loaded(reader);
  if (length == 0 || source.size() - reader.at < length) return {};
  const std::span<const uint8_t> taken = source.subspan(reader.at, length);
  reader.at += length;
  return taken;
}

// Reads the spilled extents in order and then the buffer, the order in which they were written.
// With one extent of 100 bytes and 30 in the buffer, a read of 120 takes 100 and then 20. On
// false, `into` may be partly filled and the reader has moved past those bytes.
bool read_sink(SinkReader& reader, std::span<uint8_t> into) {
  size_t filled = 0;
  while (filled < into.size()) {
    const ByteSink& sink = reader.sink;
    // An extent is loaded whole.
    const std::span<const uint8_t> source = loaded(reader);
    if (reader.at == source.size()) {
      if (reader.extent < sink.spilled.size()) {
        const ScratchExtent& extent = sink.spilled[reader.extent++];
        reader.chunk.resize(extent.length);
        read_scratch(*sink.scratch, extent.offset, reader.chunk);
      } else if (!reader.in_buffer) {
        reader.in_buffer = true;
        reader.chunk = {};
      } else {
        return false;
      }
      reader.at = 0;
      continue;
    }
    const size_t n = std::min(into.size() - filled, source.size() - reader.at);
    std::memcpy(into.data() + filled, source.data() + reader.at, n);
    reader.at += n;
    filled += n;
  }
  return true;
}

// No delta is written here, so the bytes must already carry their own; `last_at` lets the next
// event's delta start from the right time.
void write_raw_events(TrackWriter& track, std::span<const uint8_t> events, uint64_t last_at) {
  sink_put(track.sink, events.data(), events.size());
  if (last_at > track.last_event_time) track.last_event_time = last_at;
}

// Joins a track from two separately written parts. The length is summed first, so the header is
// written with its final value and needs no patching.
void append_track_parts(TrackWriter& file, const TrackWriter& head, const TrackWriter& body) {
  const uint64_t head_bytes = track_bytes(head);
  const uint64_t length = head_bytes + sink_position(body.sink);
  if (length > MAX_TRACK_BYTES) fail_track_too_long();
  file.known_track_length = length;
  begin_track(file);  // takes the file's own known length for it, where it has one
  if (*file.known_track_length != length) fail_with_error(ERR_CANNOT_CREATE_MIDI, "the module changed while it was read");
  // Indexes the head's buffer by position, so the head must not have drained anything.
  sink_put(file.sink, head.sink.buffer.data() + head.body_start, static_cast<size_t>(head_bytes));
  for (const ScratchExtent& extent : body.sink.spilled) {
    // Reads straight into the file sink's free room; `used` may grow only after the bytes are
    // there.
    read_scratch(*body.sink.scratch, extent.offset, std::span(sink_room(file.sink, extent.length), extent.length));
    file.sink.used += extent.length;
  }
  sink_put(file.sink, body.sink.buffer.data(), body.sink.used);
  file.track_lengths.push_back(length);
  // Cleared so that this length is not taken for the next track's.
  file.known_track_length.reset();
}

void write_credit(TrackWriter& track) { write_meta_text(track, 0x02, CREDIT_TEXT); }

void write_message_text(TrackWriter& track, std::string_view message) {
  size_t begin = 0;
  for (;;) {
    size_t end = message.find_first_of("\r\n", begin);
    const bool last = end == std::string_view::npos;
    if (last) end = message.size();
    write_meta_header(track, 0, 0x01);
    // The extra 1 is the LF put after each line. An empty message still gives one event holding
    // just the LF, and a CR LF pair ends two lines, the second one empty.
    write_meta_length(track, end - begin + 1);
    put_body(track, message.substr(begin, end - begin));
    put_body(track, {0x0A});
    if (last) return;
    begin = end + 1;
  }
}

void write_tempo_micros(TrackWriter& track, uint64_t at, uint32_t micros) {
  micros = std::clamp<uint32_t>(micros, 1, 0xFFFFFF);
  write_meta_header(track, at, 0x51);
  put_body(track, {0x03, byte_of(micros, 2), byte_of(micros, 1), byte_of(micros, 0)});
  // Set after the header, so a long gap before this event is bridged with the tempo that was in
  // force until now.
  track.last_tempo_micros = micros;
}

// Returns the tempo really used, after clamping. 125 gives 480000 microseconds a quarter;
// fractions are cut, so 255 gives 235294.
int write_tempo(TrackWriter& track, uint64_t at, int tempo) {
  // 32..255 is the module format's range; it keeps the quotient within 24 bits.
  tempo = std::clamp(tempo, 32, 255);
  write_tempo_micros(track, at, static_cast<uint32_t>(60000000.0 / tempo));
  return tempo;
}

void write_track_texts(TrackWriter& track, std::string_view song_name, std::string_view message) {
  write_file_prologue(track);
  write_song_texts(track, song_name, message);
}

int write_track_start(TrackWriter& track, std::string_view song_name, std::string_view message,
                      int initial_tempo) {
  write_track_texts(track, song_name, message);
  // The starting tempo is capped at 250, although later changes may reach 255; the caller gets the
  // capped value back.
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
  // Recorded even for a discarding sink, so a measuring pass yields the lengths that a later pass
  // can be given.
  track.track_lengths.push_back(length);
  if (track.known_track_length || track.sink.discard) return;
  const auto bytes = be32_bytes(static_cast<uint32_t>(length));
  // In memory the position serves directly as a buffer index.
  if (track.sink.fd < 0) {
    if (track.sink.used >= track.length_at + 4)
      std::copy(bytes.begin(), bytes.end(), track.sink.buffer.begin() + static_cast<long>(track.length_at));
    return;
  }
  // The four length bytes may still be in the buffer, so they must reach the file before being
  // overwritten. pwrite leaves the descriptor's offset alone, and fails on one that cannot seek;
  // such an output needs its length known beforehand.
  flush_sink(track.sink);
  if (::pwrite(track.sink.fd, bytes.data(), bytes.size(), static_cast<off_t>(track.length_at)) != 4)
    fail_with_error(ERR_CANNOT_CREATE_MIDI);
}

void write_song_texts(TrackWriter& track, std::string_view song_name, std::string_view message) {
  write_track_name(track, song_name);
  write_credit(track);
  write_message_text(track, message);
}

void flush_output(TrackWriter& track) { flush_sink(track.sink); }

// Leaves the bytes in the buffer for another track to follow; finish_midi_output also flushes them
// and so closes the last one.
void end_track(TrackWriter& track, uint64_t at) {
  write_end_of_track(track, at);
  patch_track_length(track);
}

void finish_midi_output(TrackWriter& track, uint64_t at) {
  write_end_of_track(track, at);
  patch_track_length(track);
  flush_sink(track.sink);
}

}  // namespace kelvano
