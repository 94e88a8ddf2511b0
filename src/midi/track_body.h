// Inside the MIDI writer: appending bytes to the file, counted as track body or not.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "base/hot_path.h"
#include "midi/midi.h"

namespace kelvano {

// Writes of 128 KiB cost no more per byte than larger ones, and keep the
// resident set small.
inline constexpr size_t SINK_BUFFER_SIZE = 1 << 17;

// Sends pending bytes to the descriptor; a failed write throws error 9.
// Out of line: it runs once a buffer, and its error path is large.
KELVANO_OUT_OF_LINE void flush_sink(ByteSink& sink);

// Writes the quantity of the number's low 28 bits.
void write_delta_time(TrackWriter& track, uint32_t ticks);
// Writes the delta from the previous event to `at`. A gap longer than
// MAX_DELTA is bridged by repeats of the last tempo, MAX_DELTA apart, so that
// every event stands at its true time.
void write_event_time(TrackWriter& track, uint64_t at);
void write_status(TrackWriter& track, uint8_t base, int midi_channel);

void write_be32(TrackWriter& track, uint32_t number);
// The file's header and the track's, with the known track length or 0.
void write_file_prologue(TrackWriter& track);
void write_meta_header(TrackWriter& track, uint64_t at, uint8_t type);
// The song name, or "Undefined" for none.
void write_track_name(TrackWriter& track, std::string_view song_name);
void write_credit(TrackWriter& track);
// One text event per line; a line ends at LF, CR or the end of the text.
void write_message_text(TrackWriter& track, std::string_view message);
// Throws error 9 when the track is too long for its header, or differs from
// the length measured beforehand.
void patch_track_length(TrackWriter& track);

// Appends bytes that are not counted as track body (the prologue).
inline void sink_put(ByteSink& sink, const uint8_t* data, size_t length) {
  if (length == 0) return;
  std::memcpy(sink_room(sink, length), data, length);
  sink.used += length;
}

// Appends track-body bytes; the track's length is where the cursor ends.
inline void put_body(TrackWriter& track, std::initializer_list<uint8_t> bytes) {
  sink_put(track.sink, bytes.begin(), bytes.size());
}

inline void put_body(TrackWriter& track, std::string_view text) {
  sink_put(track.sink, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace kelvano
