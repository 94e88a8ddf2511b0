/*
 * Builds a Song from an XM module in one forward walk: the header and order list, then the
 * patterns, then each instrument with its samples. No offset table is used, so each reader returns
 * the position where the next part starts, and a wrong step would shift everything after it.
 * Truncated parts are noted in the shared Reading and turned into the song's report of what is
 * missing once the walk is over. Pattern and sample data are only located at load time;
 * read_xm_sample_sides later sums a sample's stored deltas into frames.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "base/format.h"
#include "formats/pcm.h"
#include "formats/xm/xm.h"

namespace kelvano {

namespace {

constexpr uint64_t TITLE_AT = 17;
constexpr size_t TITLE_SIZE = 20;
constexpr uint64_t HEADER_SIZE_AT = 60;
constexpr size_t ORDER_ENTRIES = 256;
constexpr uint64_t PATTERN_HEADER_LEAST = 9;
constexpr uint64_t SAMPLE_HEADER_SIZE = 40;
constexpr size_t KEYMAP_NOTES = 96;
constexpr uint64_t KEYMAP_AT = 33;     // in an instrument header that has samples
constexpr uint64_t FADEOUT_AT = 239;   // likewise
// Likewise: the volume envelope's 12 points (a tick and a level, words each),
// its point count, sustain point and type (on, sustained).
constexpr uint64_t VOLUME_ENVELOPE_AT = 129;
constexpr uint64_t VOLUME_POINTS_AT = 225, VOLUME_SUSTAIN_AT = 227, VOLUME_LOOP_AT = 228, VOLUME_TYPE_AT = 233;
constexpr size_t ENVELOPE_POINTS = 12;
constexpr uint32_t MOST_SAMPLE_BYTES = 0x10000000;  // 256 MiB: a length beyond is a lie
constexpr int XM_NOTE_OFFSET = 11;     // XM's note 49 (C-4) is C-5, 60

uint32_t dword(std::span<const uint8_t> bytes, size_t at) { return le32(bytes.subspan(at)); }
uint16_t word(std::span<const uint8_t> bytes, size_t at) { return le16(bytes.subspan(at)); }

// Holds references, so it must not outlive load_xm's module and song. Patterns are listed from 0,
// instruments and samples from 1.
struct Reading {
  const ModuleData& module;
  Song& song;
  std::vector<int> cut_patterns, cut_instruments, cut_data;
};

// The patterns one after the other from `at`; returns where the instruments start.
uint64_t read_patterns(Reading& r, uint64_t at, uint16_t count) {
  // Entries are kept only for patterns that an order can name, but the loop below still walks all
  // `count` of them, as the instruments start after the last.
  r.song.patterns.resize(std::min<size_t>(count, ORDER_SKIP));
  for (size_t p = 0; p < count; ++p) {
    std::array<uint8_t, PATTERN_HEADER_LEAST> header{};
    const size_t got = read_at(r.module, at, header);
    // Without this header the place of whatever follows is unknown. Returning the file's size
    // makes the instrument reads that follow come up short too, so they are listed as cut.
    if (got < header.size()) {
      r.cut_patterns.push_back(static_cast<int>(p));
      return r.module.size;
    }
    // The minimum keeps the walk moving forward even where the stated length is 0. A longer header
    // is skipped by its own length.
    const uint32_t header_length = std::max<uint32_t>(dword(header, 0), PATTERN_HEADER_LEAST);
    const uint16_t rows = word(header, 5), data_size = word(header, 7);
    const uint64_t data_at = at + header_length;
    if (p < r.song.patterns.size()) {
      SongPattern& pattern = r.song.patterns[p];
      pattern.stored = true;
      pattern.rows = rows;
      pattern.at = data_at;
      // The inner minimum keeps the subtraction from wrapping where the data would start past the
      // end. In a file of 1000 bytes, 64 bytes at 990 give length 10, and at 1200 give 0.
      pattern.length = static_cast<uint32_t>(std::min<uint64_t>(data_size, r.module.size - std::min(data_at, r.module.size)));
    }
    if (data_at + data_size > r.module.size) r.cut_patterns.push_back(static_cast<int>(p));
    at = data_at + data_size;
  }
  return at;
}

// A sample's rate at C-5: its relative note and finetune (128 to a semitone) from C-5 at 8363 Hz.
uint32_t c5_speed_of(int8_t relative_note, int8_t finetune) {
  // Relative note 12 doubles the rate to 16726, and finetune -128 is one semitone down, 7894. The
  // highest inputs give about 13.6 million, well within 32 bits.
  return static_cast<uint32_t>(std::lround(8363.0 * std::pow(2.0, (relative_note + finetune / 128.0) / 12.0)));
}

// `at` is the start of the instrument header, which the offsets count from. Nothing is returned
// where the envelope is off or keeps no point.
std::optional<VolumeEnvelope> read_volume_envelope(const ModuleData& module, uint64_t at) {
  std::array<uint8_t, 4 * ENVELOPE_POINTS> points{};
  std::array<uint8_t, VOLUME_TYPE_AT - VOLUME_POINTS_AT + 1> fields{};
  read_at(module, at + VOLUME_ENVELOPE_AT, points);
  // One read covers the point count up to the type byte, so each index into `fields` is an offset
  // less VOLUME_POINTS_AT.
  read_at(module, at + VOLUME_POINTS_AT, fields);
  const uint8_t type = fields[VOLUME_TYPE_AT - VOLUME_POINTS_AT];
  if ((type & 0x01) == 0) return std::nullopt;
  VolumeEnvelope envelope;
  const size_t count = std::min<size_t>(fields[0], ENVELOPE_POINTS);
  for (size_t p = 0; p < count; ++p) {
    // An equal tick passes: ticks 0, 10, 10, 5 keep the first three points.
    const uint16_t tick = word(points, 4 * p);
    // Ticks must rise; a point that goes back ends the envelope.
    if (!envelope.points.empty() && tick < envelope.points.back().tick) break;
    envelope.points.push_back({tick, static_cast<uint8_t>(std::min<uint16_t>(word(points, 4 * p + 2), 64))});
  }
  if (envelope.points.empty()) return std::nullopt;
  const uint8_t sustain = fields[VOLUME_SUSTAIN_AT - VOLUME_POINTS_AT];
  // Tested against the points kept, not the stored count, so the index stays valid when the list
  // ended early. The loop below follows the same rule.
  if ((type & 0x02) != 0 && sustain < envelope.points.size()) envelope.sustain_point = sustain;
  const uint8_t loop_first = fields[VOLUME_LOOP_AT - VOLUME_POINTS_AT], loop_last = fields[VOLUME_LOOP_AT + 1 - VOLUME_POINTS_AT];
  if ((type & 0x04) != 0 && loop_first <= loop_last && loop_last < envelope.points.size()) {
    envelope.loop_first = loop_first;
    envelope.loop_last = loop_last;
  }
  return envelope;
}

// One instrument and its samples from `at`; returns where the next begins.
uint64_t read_instrument(Reading& r, uint64_t at, int number) {
  std::array<uint8_t, 29> head{};
  if (read_at(r.module, at, head) < head.size()) {
    r.cut_instruments.push_back(number);
    return r.module.size;
  }
  const uint32_t header_size = std::max<uint32_t>(dword(head, 0), 29);
  const uint16_t sample_count = word(head, 27);
  InstrumentFacts instrument{number, 0, printable_name(std::span(head).subspan(4, 22)), std::nullopt, {}, std::nullopt,
                             InstrumentFacts::NewNote::CUT};
  // Sample numbers run on through the whole song from 1, while a keymap counts from 0 within its
  // instrument; this is the bridge between them.
  const int first_sample = static_cast<int>(r.song.samples.size()) + 1;
  std::array<uint8_t, KEYMAP_NOTES> keymap{};
  uint64_t next = at + header_size;
  if (sample_count > 0) {
    std::array<uint8_t, 2> fadeout{};
    read_at(r.module, at + KEYMAP_AT, keymap);
    // The division below rounds up so that a small fadeout does not become none: 1 gives 1, 33
    // gives 2, and 0 stays 0.
    read_at(r.module, at + FADEOUT_AT, fadeout);
    // FastTracker fades from 32768 by this a tick; the song counts from 1024.
    instrument.fadeout = static_cast<uint16_t>((le16(fadeout) + 31) / 32);
    instrument.volume_envelope = read_volume_envelope(r.module, at);
    std::array<uint8_t, 4> size_bytes{};
    read_at(r.module, at + 29, size_bytes);
    const uint32_t sample_header_size = le32(size_bytes);
    std::vector<SampleFacts> samples;
    for (uint16_t s = 0; s < sample_count; ++s) {
      std::array<uint8_t, SAMPLE_HEADER_SIZE> sample_header{};
      // A short header is noted but its sample is still added, so the numbers of the samples after
      // it stay in step with the keymap.
      if (read_at(r.module, next, sample_header) < sample_header.size()) r.cut_instruments.push_back(number);
      next += std::max<uint64_t>(sample_header_size, SAMPLE_HEADER_SIZE);
      SampleFacts sample;
      sample.number = first_sample + static_cast<int>(s);
      sample.name = printable_name(std::span(sample_header).subspan(18, 22));
      const uint8_t type = sample_header[14];
      const bool sixteen = (type & 0x10) != 0;
      const uint32_t width = sixteen ? 2 : 1;
      // XM gives lengths and loop points in bytes, the song in frames. A 16-bit sample of 4000
      // bytes has 2000 frames; its loop from byte 1000 for 6000 bytes begins at frame 500 and ends
      // at 2000, cut to the sample.
      const uint32_t bytes = std::min(dword(sample_header, 0), MOST_SAMPLE_BYTES);
      sample.length = bytes / width;
      sample.loop_begin = dword(sample_header, 4) / width;
      sample.loop_end = std::min(sample.loop_begin + dword(sample_header, 8) / width, sample.length);
      sample.default_volume = std::min<uint8_t>(sample_header[12], 64);
      sample.c5_speed = c5_speed_of(static_cast<int8_t>(sample_header[16]), static_cast<int8_t>(sample_header[13]));
      // Tested after the loop's end is cut, so a loop that starts at or past the sample's end
      // counts as none.
      const bool loops = (type & 0x03) != 0 && sample.loop_end > sample.loop_begin;
      // The bits are those of an IT sample header, which read_it_samples copies unchanged. Only
      // loop type 2 sets the ping-pong bit.
      sample.flags = static_cast<uint8_t>((sample.length > 0 ? 0x01 : 0) | (sixteen ? 0x02 : 0) | (loops ? 0x10 : 0) |
                                          (loops && (type & 0x03) == 2 ? 0x40 : 0));
      // This says signed only; the delta coding is left to read_xm_sample_sides.
      sample.conversion = SIGNED_DATA;
      samples.push_back(std::move(sample));
    }
    // The data of the samples follows their headers, one after the other.
    for (SampleFacts& sample : samples) {
      // Held at the 32-bit limit, as a larger position would wrap round to an offset early in the
      // file.
      sample.data_at = static_cast<uint32_t>(std::min<uint64_t>(next, UINT32_MAX));
      const uint64_t bytes = uint64_t{sample.length} * (sample.sixteen_bit() ? 2 : 1);
      if (sample.length > 0 && next + bytes > r.module.size) r.cut_data.push_back(sample.number);
      next += bytes;
      r.song.samples.push_back(std::move(sample));
    }
  }
  // Notes 0..119 of a cell: the keymap's 96 notes from C-0, each playing itself.
  for (size_t note = 0; note < instrument.notes.size(); ++note) {
    // Note 12 gives index 0, note 60 gives 48 and note 107 gives 95, the last. Notes below 12 or
    // above 107 get sample 0, which stands for none.
    const int xm_note = static_cast<int>(note) - XM_NOTE_OFFSET - 1;  // the keymap's index
    const int in_instrument = xm_note >= 0 && xm_note < static_cast<int>(KEYMAP_NOTES) ? keymap[static_cast<size_t>(xm_note)] : -1;
    const bool has = in_instrument >= 0 && in_instrument < sample_count;
    instrument.notes[note] = {static_cast<uint8_t>(note), static_cast<uint8_t>(has ? first_sample + in_instrument : 0)};
  }
  r.song.instruments.push_back(std::move(instrument));
  return next;
}

}  // namespace

Song load_xm(ModuleData module) {
  Song song;
  song.format = ModuleFormat::XM;
  std::array<uint8_t, 80> header{};
  read_at(module, 0, header);
  song.title = printable_name(std::span(header).subspan(TITLE_AT, TITLE_SIZE));
  const uint32_t header_size = dword(header, HEADER_SIZE_AT);
  const uint16_t length = word(header, 64), channels = word(header, 68), pattern_count = word(header, 70),
                 instrument_count = word(header, 72);
  std::array<uint8_t, ORDER_ENTRIES> orders{};
  read_at(module, 80, orders);
  // ORDER_LIST_SIZE must not exceed ORDER_ENTRIES, or the iterator would run past the array.
  song.orders.assign(orders.begin(), orders.begin() + std::min<size_t>(length, ORDER_LIST_SIZE));
  song.order_count = entries_before_end(song.orders);
  song.channels = std::max<int>(channels, 1);
  song.pattern_count = pattern_count;
  song.instrument_count = instrument_count;
  song.initial_speed = word(header, 76);
  song.initial_tempo = word(header, 78);
  // An XM header has no fields for global volume, channel pans or channel volumes, so these are
  // fixed.
  song.global_volume = 128;
  song.channel_pans.fill(32);
  song.channel_volumes.fill(64);
  song.samples_only = false;
  song.linear_slides = (word(header, 74) & 1) != 0;  // its frequency table

  Reading reading{module, song, {}, {}, {}};
  // The header's size counts from its own field at 60, not from the file's start: a size of 276
  // puts the first pattern at 336.
  uint64_t at = read_patterns(reading, HEADER_SIZE_AT + header_size, pattern_count);
  // Instruments past the limit are not walked, since nothing is read after them.
  for (int i = 1; i <= std::min<int>(instrument_count, MOST_NAMED_INSTRUMENTS); ++i) at = read_instrument(reading, at, i);
  if (song.samples.size() > MOST_NAMED_INSTRUMENTS) song.samples.resize(MOST_NAMED_INSTRUMENTS);
  for (InstrumentFacts& instrument : song.instruments)
    for (NoteSample& entry : instrument.notes)
      if (entry.sample > song.samples.size()) entry.sample = 0;
  song.sample_count = static_cast<uint16_t>(song.samples.size());

  if (module.size < 80) add_missing(song.cut, "the rest of its header");
  if (!reading.cut_patterns.empty()) song.cut.missing.push_back(numbered("pattern", "patterns", reading.cut_patterns));
  if (!reading.cut_instruments.empty())
    add_missing(song.cut, "the headers of ", numbered("instrument", "instruments", reading.cut_instruments));
  if (!reading.cut_data.empty()) add_missing(song.cut, "the data of ", numbered("sample", "samples", reading.cut_data));
  count_whole_entries(song, reading.cut_patterns, song.cut);
  // Moved last, because `reading` refers to `module` and the checks above still need its size.
  song.source = std::move(module);
  return song;
}

// Returns nothing unless the data lies in the file whole. `most` can only drop frames from the
// end, since each frame depends on all those before it.
SampleSides read_xm_sample_sides(const ModuleData& module, const SampleFacts& sample, size_t most) {
  if (!sample.has_data() || !plain_sample_in_file(module, sample)) return {};
  const size_t frames = std::min<size_t>(sample.length, most);
  const size_t width = sample.sixteen_bit() ? 2 : 1;
  std::vector<uint8_t> bytes(frames * width);
  read_at(module, sample.data_at, bytes);
  // The right side stays empty, as these samples are mono.
  SampleSides out{std::vector<int>(frames), {}, frames};
  int value = 0;
  for (size_t i = 0; i < frames; ++i) {
    const int delta = width == 2 ? static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8) : static_cast<int8_t>(bytes[i]);
    // The sum must wrap at the sample's width, as the deltas are differences modulo that width: in
    // 8 bits, 100 plus 100 gives -56.
    value = width == 2 ? static_cast<int16_t>(value + delta) : static_cast<int8_t>(value + delta);
    out.left[i] = value;
  }
  return out;
}

}  // namespace kelvano
