// The MIDI writer: a Standard MIDI File of format 0, one track, 120 ticks per
// quarter note. Events are appended as they are made and placed by song time:
// each carries the ticks since the event written before it. The track length is
// counted while writing and patched into the track header at the end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvano {

inline constexpr int TICKS_PER_QUARTER = 120;
inline constexpr uint32_t MAX_DELTA = 0x0FFFFFFF;  // the largest variable-length quantity
inline constexpr int PROLOGUE_SIZE = 22;
inline constexpr const char* CREDIT_TEXT = "Converted by kelvano 1.0";

// Where the file's bytes go: to a file descriptor (buffered, every write
// checked), kept in memory (fd < 0), or only counted (discard).
struct ByteSink {
  int fd = -1;
  bool discard = false;
  std::vector<uint8_t> buffer;  // its first `used` bytes are pending (in memory: the whole file)
  size_t used = 0;
};

// What a sink in memory holds.
std::vector<uint8_t> written(const ByteSink& sink);

struct TrackWriter {
  ByteSink sink;
  uint32_t track_bytes = 0;       // track-body bytes written; the prologue is not counted
  uint64_t last_event_time = 0;   // song time of the event written last, in ticks
  // When the output cannot seek, the length measured beforehand goes straight
  // into the prologue.
  std::optional<uint32_t> known_track_length;
  std::array<uint8_t, 64> last_note{};  // key each tracker channel started last
  std::array<bool, 64> sounding{};      // started and not yet stopped
  std::array<uint8_t, 16> last_note_by_midi_channel{};
};

// Bytes go to `fd` from now on, through a buffer.
void attach_file(ByteSink& sink, int fd);
// Sends pending bytes to the descriptor; a failed write throws error 9.
void flush_sink(ByteSink& sink);

// The variable-length form of the number's low 28 bits, right-aligned in a word:
// byte 0 is the quantity's last byte, every byte above it has bit 7 set.
uint32_t to_var_len(uint32_t number);
void write_delta_time(TrackWriter& track, uint32_t ticks);
// Writes the delta from the previous event to `at` (at most MAX_DELTA).
void write_event_time(TrackWriter& track, uint64_t at);
void write_status(TrackWriter& track, uint8_t base, int midi_channel);

// Channel messages at song time `at`. Data bytes above 127 are written as 127.
void note_on(TrackWriter& track, uint64_t at, int midi_channel, int tracker_channel, int key,
             int velocity);
// Stops the key that the tracker channel started last (key 0 when none).
void note_off(TrackWriter& track, uint64_t at, int midi_channel, int tracker_channel);
// Controller 0 writes nothing.
void control_change(TrackWriter& track, uint64_t at, int midi_channel, int controller, int value);
// Bits 8..14 of `bend` are the message's low seven bits, bits 0..6 its high seven.
void pitch_bend(TrackWriter& track, uint64_t at, int midi_channel, uint16_t bend);
// The same note messages keyed by the MIDI channel alone.
void note_on_by_midi_channel(TrackWriter& track, uint64_t at, int midi_channel, int key, int velocity);
void note_off_by_midi_channel(TrackWriter& track, uint64_t at, int midi_channel);

void write_be32(TrackWriter& track, uint32_t number);
void write_file_prologue(TrackWriter& track);
void write_meta_header(TrackWriter& track, uint64_t at, uint8_t type);
void write_track_name(TrackWriter& track, std::string_view song_name);
void write_credit(TrackWriter& track);
// One text event per line; a line ends at LF, CR or the end of the text.
void write_message_text(TrackWriter& track, std::string_view message);
// Writes a set-tempo event within 32..255 bpm; returns the tempo written.
int write_tempo(TrackWriter& track, uint64_t at, int tempo);
// Prologue, track name, credit, message and initial tempo (above 250 as 250).
// Returns the tempo written.
int write_track_start(TrackWriter& track, std::string_view song_name, std::string_view message,
                      int initial_tempo);
void write_end_of_track(TrackWriter& track, uint64_t at);
void patch_track_length(TrackWriter& track);
// End of track at `at`, track length patched, everything flushed.
void finish_midi_output(TrackWriter& track, uint64_t at);

// The MIDI file being made. The file is written to a temporary file beside the
// target and renamed onto it only when complete; the destructor removes what
// an error or an early end leaves. Targets that are no regular file (devices,
// FIFOs) are written directly; a symbolic link is followed.
struct MidiOutput {
  std::string target;       // the name given
  std::string destination;  // the file that is created or replaced
  std::string temp_path;    // empty when written directly or in place
  int fd = -1;
  bool seekable = true;
  bool committed = false;
  MidiOutput() = default;
  MidiOutput(const MidiOutput&) = delete;
  MidiOutput& operator=(const MidiOutput&) = delete;
  ~MidiOutput();
};

// True when `target` is the file (device, inode) given.
bool is_same_file(const std::string& target, uint64_t device, uint64_t inode);
// Creates the output for `target`; anything that cannot be created throws error 9.
void open_midi_output(MidiOutput& output, const std::string& target);
// Closes the output and moves it onto its destination; failures throw error 9.
void commit_midi_output(MidiOutput& output);

}  // namespace kelvano
