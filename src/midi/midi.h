// The MIDI writer: a Standard MIDI File of format 0 (one track) or 1 (tracks
// one after the other), 120 ticks per quarter note. Events are appended as
// they are made and placed by song time: each carries the ticks since the
// event written before it in its track. A track's length is counted while
// writing and patched into its header at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/hot_path.h"

namespace kelvano {

inline constexpr int TICKS_PER_QUARTER = 120;
inline constexpr uint32_t MAX_DELTA = 0x0FFFFFFF;  // the largest variable-length quantity
inline constexpr int PROLOGUE_SIZE = 22;
inline constexpr const char* CREDIT_TEXT = "Converted by kelvano 1.0";

// The longest track body the 32-bit length in the track header can give.
inline constexpr uint64_t MAX_TRACK_BYTES = 0xFFFFFFFF;

struct ScratchFile;
struct ScratchExtent {
  uint64_t offset;
  size_t length;
};

// Where the file's bytes go: to a file descriptor (buffered, every write
// checked), kept in memory (fd < 0), set aside in a scratch file, or only
// counted (discard). A file that grows past `limit` bytes throws error 9 as
// soon as its buffer fills, long before it could reach the disk in full.
struct ByteSink {
  int fd = -1;
  bool discard = false;
  std::vector<uint8_t> buffer;  // its first `used` bytes are pending (in memory: the whole file)
  size_t used = 0;
  size_t capacity = 0;   // buffer.size(), at hand for the room check of every event
  uint64_t drained = 0;  // bytes already sent to the descriptor or discarded
  uint64_t limit = PROLOGUE_SIZE + MAX_TRACK_BYTES;
  // Where set, a full buffer is appended to this file shared with other
  // sinks (a track of a file of tracks written in one pass), and `spilled`
  // lists where each went; where the file fails, the bytes stay in memory.
  ScratchFile* scratch = nullptr;
  std::vector<ScratchExtent> spilled;
  // Bytes from this position among the sink's bytes on stay in the buffer
  // (neither sent nor recycled) until it moves, so that they can still be
  // patched; NOTHING_HELD for none.
  uint64_t held_from = NOTHING_HELD;
  static constexpr uint64_t NOTHING_HELD = UINT64_MAX;
};

// The position among the sink's bytes of the next byte written.
inline uint64_t sink_position(const ByteSink& sink) { return sink.drained + sink.used; }
// Rewrites the byte at `position` among the sink's bytes, where it is still
// in the buffer (held there, or written since the buffer was last drained),
// counting the bytes that `written_to` (the cursor of an open batch) has
// written; the size stays the same.
void patch_byte(ByteSink& sink, const uint8_t* written_to, uint64_t position, uint8_t value);

// What a sink in memory holds.
std::vector<uint8_t> written(const ByteSink& sink);

struct TrackWriter {
  ByteSink sink;
  uint64_t body_start = 0;        // where the track body begins among the file's bytes
  uint64_t last_event_time = 0;   // song time of the event written last, in ticks
  // When the output is written in one pass (it cannot seek, or it is written
  // in place), the length measured beforehand goes straight into the track's header.
  std::optional<uint64_t> known_track_length;
  uint32_t last_tempo_micros = 500000;  // of the last tempo event; MIDI's default before any
  uint64_t length_at = 18;              // where the track's length stands among the file's bytes
  std::vector<uint64_t> track_lengths;  // of the tracks ended so far, in order
  // Where given (the track_lengths of a measuring pass), each track begun
  // takes its known length from here.
  std::vector<uint64_t> known_lengths;
  // A file of tracks: whose each track is (0 the song's, else an instrument
  // or sample), as a measuring pass found them, and as written.
  std::vector<int> known_owners;
  std::vector<int> track_owners;
  int division = TICKS_PER_QUARTER;  // the header's ticks a quarter note
  uint16_t note_channels = 0;  // bit n: a note-on was written on MIDI channel n+1
};

inline constexpr int FILE_HEADER_SIZE = 14;
inline constexpr int TRACK_HEADER_SIZE = 8;

// The size of a file of tracks of these lengths.
uint64_t file_size_of(const std::vector<uint64_t>& track_lengths);

// Track-body bytes written so far (the prologue is not counted): where the
// write cursor stands, less where the body began.
inline uint64_t track_bytes(const TrackWriter& track) {
  return track.sink.drained + track.sink.used - track.body_start;
}

// MIDI channel 10, 0-based: General MIDI's percussion.
inline constexpr int PERCUSSION_MIDI_CHANNEL = 9;

inline constexpr int CONTROLLER_BANK_SELECT = 0;
inline constexpr int CONTROLLER_MODULATION = 1;
inline constexpr int CONTROLLER_VOLUME = 7;
inline constexpr int CONTROLLER_EXPRESSION = 11;
inline constexpr int CONTROLLER_PAN = 10;
inline constexpr int CONTROLLER_BRIGHTNESS = 74;

// Error 9 for a track longer than its 32-bit length can give. Cold: out of
// line wherever a flattened loop could reach it.
[[noreturn]] KELVANO_COLD void fail_track_too_long();

// Bytes go to `fd` from now on, through a buffer (of `buffer_size`, where given).
void attach_file(ByteSink& sink, int fd);
void attach_file(ByteSink& sink, int fd, size_t buffer_size);
// The buffer of a sink that sets its bytes aside in a scratch file: one each
// for up to 256 tracks stays small.
inline constexpr size_t SCRATCH_BUFFER_SIZE = 4096;

// Channel messages at song time `at`, each with its own status byte (inline,
// below: note_on, note_off, control_change, pitch_bend). Data bytes above 127
// are written as 127; controller 0 writes nothing; bits 8..14 of a bend are the
// message's low seven bits, bits 0..6 its high seven.

// Writes a set-tempo event within 32..255 bpm; returns the tempo written.
// Out of line even in the converter's flattened loops, which it would only fatten.
KELVANO_OUT_OF_LINE int write_tempo(TrackWriter& track, uint64_t at, int tempo);
// A set-tempo event of `micros` a quarter note (1..0xFFFFFF).
void write_tempo_micros(TrackWriter& track, uint64_t at, uint32_t micros);
// Prologue, track name, credit, message and initial tempo (above 250 as 250).
// Returns the tempo written.
int write_track_start(TrackWriter& track, std::string_view song_name, std::string_view message,
                      int initial_tempo);
// The same but the tempo, which the caller writes.
void write_track_texts(TrackWriter& track, std::string_view song_name, std::string_view message);
// End of track at `at`, track length patched, everything flushed. Throws
// error 9 when the track is too long for its header, or differs from the
// length measured beforehand (the module changed while it was read).
void finish_midi_output(TrackWriter& track, uint64_t at);

// A file of format 1: its header, then each track begun, written and ended in
// turn. A track begins at song time 0 and may hold MAX_TRACK_BYTES; ending
// it throws as finish_midi_output does.
void write_file_header(TrackWriter& track, int format, int tracks);
void begin_track(TrackWriter& track);
void end_track(TrackWriter& track, uint64_t at);
// The end-of-track event alone, nothing patched (a track written in parts).
void write_end_of_track(TrackWriter& track, uint64_t at);
// Sends what is still buffered to the file; a failed write throws error 9.
void flush_output(TrackWriter& track);
// The track name (the song's, or "Undefined"), the credit and the message,
// as a file's first track begins.
void write_song_texts(TrackWriter& track, std::string_view song_name, std::string_view message);
// Meta events of a track's start: a track name as given, and a time
// signature of n/d (d a power of two).
void write_name_event(TrackWriter& track, std::string_view name);
// The bytes write_name_event writes for `name`.
uint64_t name_event_size(std::string_view name);
void write_time_signature(TrackWriter& track, int numerator, int denominator);
// A track written apart in two parts, appended to the file with its header:
// `head`'s bytes (in memory; its first events, at time 0), then `body`'s
// (ended; in memory or set aside). Throws error 9 where the track is longer
// than its header can give, or differs from the length the file knows
// for it (the module changed while it was read).
void append_track_parts(TrackWriter& file, const TrackWriter& head, const TrackWriter& body);
// write_raw_event (channel_events.h) where the event is long, or follows the
// one before by more than a quantity says: a gap bridged by tempos.
void write_raw_event_in_full(TrackWriter& track, uint64_t at, std::span<const uint8_t> event);
// Reads a sink's bytes back in the order written: first what was set aside in
// its scratch file (an extent at a time), then what its buffer holds. The
// sink must not be written while it is read.
struct SinkReader {
  const ByteSink& sink;
  size_t extent = 0;           // the next of sink.spilled to load
  std::vector<uint8_t> chunk;  // the extent loaded
  size_t at = 0;               // the next byte of the chunk, or of the buffer
  bool in_buffer = false;      // the extents are read: the buffer is
};
// Fills `into` with the next bytes; false where they end first. Error 9
// where the scratch file cannot be read.
bool read_sink(SinkReader& reader, std::span<uint8_t> into);
// The next `length` bytes where they stand together in what the reader has
// loaded (the view lasts until the next read), and past them; empty, and
// nothing read, where they do not (read_sink them then).
std::span<const uint8_t> take_from_sink(SinkReader& reader, size_t length);

// Gives the sink a buffer of at least `bytes`: a scratch sink sets aside
// that many at a time, and lists fewer extents.
void reserve_sink(ByteSink& sink, size_t bytes);

// Events with their times, copied as they stand: the first time counts from
// the track's last event, and `last_at` is the song time of the last one.
void write_raw_events(TrackWriter& track, std::span<const uint8_t> events, uint64_t last_at);

// General MIDI's name of the program whose change sends `program_byte`
// ("Acoustic Grand Piano" for 0); on the percussion channel, the kit's.
std::string_view general_midi_name(int program_byte, bool percussion = false);

// A variable-length quantity at `at` of `bytes`, moving `at` past it;
// nothing where it is cut or runs past four bytes.
std::optional<uint32_t> read_quantity(std::span<const uint8_t> bytes, size_t& at);

// The first track's name that a song of this name gets: the name, or "Undefined".
std::string track_name_for(std::string_view song_name);
// The first track's name of the MIDI file at `path`, where it is a regular
// file that begins with one; nothing otherwise.
std::optional<std::string> read_track_name(const std::string& path);

}  // namespace kelvano

#include "midi/channel_events.h"
