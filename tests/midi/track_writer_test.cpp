#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "base/errors.h"
#include "midi/track_body.h"
#include "output/output.h"
#include "support/events.h"

namespace kelvano {
namespace {

using testing::first_bytes;
using testing::last_bytes;

using Bytes = std::vector<uint8_t>;


// Eighteen bytes: format 0, one track, 120 ticks a quarter note. The four length bytes come next,
// so the track body starts at offset 22.
const Bytes PROLOGUE = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x78, 'M', 'T', 'r', 'k'};


// Builds the expected text event at delta 0. The length is a single byte, which matches the
// variable-length form only up to 127, so longer texts need their expected bytes spelled out.
Bytes meta(uint8_t type, const std::string& text) {
  Bytes bytes = {0, 0xFF, type, static_cast<uint8_t>(text.size())};
  for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

// An empty title is written as "Undefined". Tempo 125 gives 60000000 / 125 = 480000 microseconds,
// stored as 07 53 00. The expected length is put in one byte, so the body must stay below 256
// bytes.
TEST(TrackWriter, TrackStartAndFinish) {
  TrackWriter track;
  EXPECT_EQ(write_track_start(track, "", "ab\rc", 125), 125);
  finish_midi_output(track, 0);
  Bytes expected = PROLOGUE;
  const uint32_t length = static_cast<uint32_t>(written(track.sink).size() - 22);
  expected.insert(expected.end(), {0, 0, 0, static_cast<uint8_t>(length)});
  for (const Bytes& part : {meta(0x03, "Undefined"), meta(0x02, CREDIT_TEXT), meta(0x01, "ab\n"), meta(0x01, "c\n"),
                            Bytes{0, 0xFF, 0x51, 3, 0x07, 0x53, 0x00}, Bytes{0, 0xFF, 0x2F, 0}})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(written(track.sink), expected);
  EXPECT_EQ(track_bytes(track), length);
}

TEST(TrackWriter, MessageLines) {
  struct Case {
    std::string message;
    std::vector<std::string> lines;
  };
  // A carriage return and a line feed each end a line, so the pair yields an extra empty one. The
  // last line is written even when empty, and bytes above 127 pass unchanged.
  const Case cases[] = {{"", {"\n"}}, {"ab\rc", {"ab\n", "c\n"}}, {"x\r", {"x\n", "\n"}},
                        {"a\r\nb", {"a\n", "\n", "b\n"}}, {"\xe9\xff", {"\xe9\xff\n"}}};
  for (const Case& c : cases) {
    TrackWriter track;
    write_message_text(track, c.message);
    Bytes expected;
    for (const std::string& line : c.lines) {
      const Bytes event = meta(0x01, line);
      expected.insert(expected.end(), event.begin(), event.end());
    }
    EXPECT_EQ(written(track.sink), expected);
    EXPECT_EQ(track_bytes(track), expected.size());
  }
}

TEST(TrackWriter, LongTextsGetVariableLengthLengths) {
  TrackWriter track;
  write_message_text(track, std::string(200, 'x'));
  // The added newline makes 201 bytes, and 201 = 1 * 128 + 73 gives 81 49.
  EXPECT_EQ(first_bytes(track, 5), (Bytes{0, 0xFF, 0x01, 0x81, 0x49}));
  EXPECT_EQ(written(track.sink).size(), 5u + 201u);
}

TEST(TrackWriter, TemposStayRepresentable) {
  struct Case {
    int tempo;
    int written;
    Bytes micros;
  };
  // Tempos are held to 32 to 255, and the return value is the one used: 7 becomes 32, or 1875000
  // microseconds. Fractions are dropped, as in 60000000 / 255 = 235294.
  const Case cases[] = {{125, 125, {0x07, 0x53, 0x00}}, {250, 250, {0x03, 0xA9, 0x80}}, {7, 32, {0x1C, 0x9C, 0x38}},
                        {0, 32, {0x1C, 0x9C, 0x38}},     {255, 255, {0x03, 0x97, 0x1E}}, {1000, 255, {0x03, 0x97, 0x1E}}};
  for (const Case& c : cases) {
    TrackWriter track;
    EXPECT_EQ(write_tempo(track, 0, c.tempo), c.written);
    EXPECT_EQ(written(track.sink), (Bytes{0, 0xFF, 0x51, 3, c.micros[0], c.micros[1], c.micros[2]})) << c.tempo;
  }
  TrackWriter track;
  // The start of a track has a lower ceiling than write_tempo: 255 comes back as 250.
  EXPECT_EQ(write_track_start(track, "s", "", 255), 250);
}

TEST(TrackWriter, PatchedLengthIsFileSizeLess22) {
  TrackWriter track;
  write_track_start(track, "song", "", 125);
  for (int i = 0; i < 20000; ++i) control_change(track, static_cast<uint64_t>(i), 0, 7, 1);
  finish_midi_output(track, 20000);
  const Bytes bytes = written(track.sink);
  // The length is big-endian. The top byte is cast before its shift because shifting it as a
  // signed int could reach the sign bit.
  const uint32_t length = static_cast<uint32_t>(bytes[18]) << 24 | bytes[19] << 16 | bytes[20] << 8 | bytes[21];
  EXPECT_EQ(length, bytes.size() - 22);
  // The last change is at tick 19999 and the end at 20000, hence the delta of 1.
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{1, 0xFF, 0x2F, 0}));
}

TEST(TrackWriter, KnownLengthGoesIntoThePrologue) {
  TrackWriter track;
  track.known_track_length = 70000;
  write_file_prologue(track);
  // A length known beforehand is written at once, without patching: 70000 is 0x00011170.
  EXPECT_EQ(last_bytes(track, 4), (Bytes{0x00, 0x01, 0x11, 0x70}));
}

// The measured length and the one written must agree (a module that changed
// between the passes would otherwise give a broken file), and fit 32 bits.
TEST(TrackWriter, LengthsThatCannotStandAreError9) {
  struct Case {
    std::optional<uint64_t> known;
    uint64_t written;
    const char* detail;
  };
  const Case cases[] = {
      {5, 4, "the module changed while it was read"},
      {std::nullopt, MAX_TRACK_BYTES + 1,
       "the MIDI track would be longer than 4294967295 bytes, the most its 32-bit length can give"},
  };
  for (const Case& c : cases) {
    TrackWriter track;
    track.known_track_length = c.known;
    write_file_prologue(track);
    // Makes the position minus body_start equal c.written without producing the bytes, which lets
    // the case past 4 GiB run instantly.
    track.sink.drained = c.written + track.body_start - track.sink.used;
    try {
      patch_track_length(track);
      ADD_FAILURE() << c.detail;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.code, ERR_CANNOT_CREATE_MIDI);
      EXPECT_EQ(error.detail, c.detail);
    }
  }
}

// Tracks one after another: each has its own length in its own header (the
// measured ones where given), its own tick count from 0, and its own limit.
TEST(TrackWriter, TracksOfAFileOfFormatOne) {
  TrackWriter track;
  write_file_header(track, 1, 2);
  begin_track(track);
  note_on(track, 10, 0, 60, 100);
  end_track(track, 20);
  begin_track(track);
  note_on(track, 5, 1, 61, 100);
  end_track(track, 20);
  EXPECT_EQ(written(track.sink), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 120,
                                        'M', 'T', 'r', 'k', 0, 0, 0, 8, 10, 0x90, 60, 100, 10, 0xFF, 0x2F, 0,
                                        'M', 'T', 'r', 'k', 0, 0, 0, 8, 5, 0x91, 61, 100, 15, 0xFF, 0x2F, 0}));
  EXPECT_EQ(track.track_lengths, (std::vector<uint64_t>{8, 8}));
  // 14 bytes of file header, then 8 of track header and 8 of body for each of two tracks.
  EXPECT_EQ(file_size_of(track.track_lengths), 46u);

  TrackWriter measured;
  measured.known_lengths = {3, 300};
  write_file_header(measured, 1, 2);
  begin_track(measured);
  EXPECT_EQ(last_bytes(measured, 4), (Bytes{0, 0, 0, 3}));
  // The second track may hold as much as the first: the limit is each track's.
  measured.sink.drained = MAX_TRACK_BYTES - measured.sink.used + measured.body_start - 1;
  // No end_track runs here, so the entry it would append is added by hand; the next begin_track
  // then takes the second known length, 300 or 0x012C.
  measured.track_lengths.push_back(3);
  begin_track(measured);
  EXPECT_EQ(last_bytes(measured, 4), (Bytes{0, 0, 0x01, 0x2C}));
  // The limit is an absolute position in the sink, so it has to move along with body_start.
  EXPECT_EQ(measured.sink.limit, measured.body_start + MAX_TRACK_BYTES);
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

// Bytes held in the buffer survive its draining, to a file or to nothing,
// and can still be patched; the file gets every byte in order.
TEST(TrackWriter, HeldBytesStayPatchableWhileTheBufferDrains) {
  for (const bool discard : {false, true}) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    TrackWriter track;
    if (discard) track.sink.discard = true;
    else attach_file(track.sink, fileno(file), 16);
    note_on(track, 0, 0, 60, 1);
    track.sink.held_from = sink_position(track.sink) + 3;  // the velocity byte of the next note-on
    note_on(track, 0, 0, 62, 1);
    // The velocity is the last byte of the event just written, at offset 7. This absolute position
    // stays valid however often the buffer drains.
    const uint64_t velocity_at = sink_position(track.sink) - 1;
    for (int i = 0; i < 40; ++i) note_off(track, 0, 0, 64);  // 160 bytes: the buffer drains many times
    // The pointer marks the end of the buffered bytes, which corresponds to the current position;
    // the byte to patch is found relative to it.
    patch_byte(track.sink, track.sink.buffer.data() + track.sink.used, velocity_at, 99);
    // The hold has to end before the flush, so that the bytes kept back can go out too.
    track.sink.held_from = ByteSink::NOTHING_HELD;
    if (discard) {
      // Nothing can be read back when output is discarded, so only the count is checked: 4 + 4 +
      // 160.
      EXPECT_EQ(track.sink.drained + track.sink.used, 168u);
    } else {
      flush_output(track);
      Bytes bytes(168);
      ASSERT_EQ(::pread(fileno(file), bytes.data(), bytes.size(), 0), 168);
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{0, 0x90, 60, 1, 0, 0x90, 62, 99}));
      EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0x80, 64, 0}));
    }
    std::fclose(file);
  }
}

// Bytes set aside a buffer at a time in a scratch file read back whole, in
// the order written, in pieces that straddle the buffers; and with no scratch
// file, from memory.
TEST(TrackWriter, ASinkReadsBackWhatItSetAside) {
  for (const bool scratched : {true, false}) {
    ScratchFile scratch;
    TrackWriter store;
    store.sink.limit = UINT64_MAX;
    if (scratched) store.sink.scratch = &scratch;
    Bytes all;
    for (int i = 0; i < 3 * static_cast<int>(SCRATCH_BUFFER_SIZE) + 5; ++i) all.push_back(static_cast<uint8_t>(i * 7));
    for (size_t at = 0; at < all.size(); at += 1000)
      write_raw_events(store, std::span(all).subspan(at, std::min<size_t>(1000, all.size() - at)), 0);
    EXPECT_EQ(!store.sink.spilled.empty(), scratched);
    // Read piece by piece; or taken where it stands where a piece lies within what is loaded.
    for (const bool taking : {false, true}) {
      SinkReader reader{store.sink, 0, {}, 0, false};
      Bytes back;
      Bytes piece(777);
      for (;;) {
        if (const std::span<const uint8_t> taken = taking ? take_from_sink(reader, piece.size()) : std::span<const uint8_t>();
            !taken.empty()) {
          back.insert(back.end(), taken.begin(), taken.end());
        } else if (read_sink(reader, piece)) {
          back.insert(back.end(), piece.begin(), piece.end());
        } else {
          break;
        }
      }
      ASSERT_EQ(back.size(), all.size() / 777 * 777) << scratched << taking;
      EXPECT_TRUE(std::equal(back.begin(), back.end(), all.begin())) << scratched << taking;
    }
  }
}

}  // namespace
}  // namespace kelvano
