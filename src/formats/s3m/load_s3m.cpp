/*
 * Builds a Song from a Scream Tracker 3 module. The fixed header gives the counts, and from these
 * follow the places of the order list, the sample pointers, the pattern pointers and the optional
 * pans, which lie one after the other. Samples are described by their headers only, and patterns
 * are measured but stay packed, to be decoded later from the module kept in song.source. Whatever
 * runs past the end of the file is collected in lists while loading and reported in song.cut at
 * the end.
 */
#include <algorithm>
#include <array>

#include "base/format.h"
#include "formats/pcm.h"
#include "formats/s3m/s3m.h"

namespace kelvano {

namespace {

constexpr size_t TITLE_SIZE = 28;
constexpr uint64_t HEADER_SIZE = 0x60;
constexpr uint64_t ORDERS_AT = 0x60;
constexpr uint64_t SAMPLE_HEADER_SIZE = 0x50;
constexpr uint16_t S3M_ROWS = 64;
constexpr uint8_t STORED_PANS = 252;  // the header's default-pan byte when pans follow the pointers
constexpr uint16_t UNSIGNED_SAMPLES = 2;
constexpr int S3M_CHANNELS = 32;
// The stored length is a 16-bit word, so this is the most it can state and the most that is walked
// for a pattern.
constexpr uint64_t MAX_PACKED = 0xFFFF;

// The header's word at `at`.
uint16_t word(std::span<const uint8_t> bytes, size_t at) { return le16(bytes.subspan(at)); }

// Paragraph pointers: offsets in 16-byte units.
std::vector<uint64_t> paragraphs(const ModuleData& module, uint64_t at, size_t count) {
  // Zeroed first, so that a pointer the file is too short to hold comes out as 0.
  std::vector<uint8_t> bytes(2 * count);
  read_at(module, at, bytes);
  std::vector<uint64_t> offsets(count);
  // A stored 0x0123 gives offset 0x1230.
  for (size_t i = 0; i < count; ++i) offsets[i] = 16 * uint64_t{le16(std::span(bytes).subspan(2 * i))};
  return offsets;
}

// The pans of the 32 channels, 0..64: left channels (settings 0 to 7) at 3
// of 15, right ones at 12, all at the middle in a mono module, or as the
// stored pans say where they are stored and valid.
void read_pans(const ModuleData& module, std::span<const uint8_t> header, uint64_t pans_at, Song& song) {
  std::array<uint8_t, S3M_CHANNELS> stored{};
  const bool has_pans = header[0x35] == STORED_PANS;
  if (has_pans) read_at(module, pans_at, stored);
  const bool stereo = (header[0x33] & 0x80) != 0;
  for (int ch = 0; ch < S3M_CHANNELS; ++ch) {
    const uint8_t setting = header[0x40 + static_cast<size_t>(ch)];
    int pan = 8;
    // Bit 7 of the setting is masked off so that it has no say in the side: 0x83 counts as 3, a
    // left channel.
    if (stereo) pan = (setting & 0x7F) < 8 ? 3 : 12;
    // Bit 0x20 marks a stored pan as valid; without it the channel keeps the pan its setting gave.
    if (has_pans && (stored[static_cast<size_t>(ch)] & 0x20) != 0) pan = stored[static_cast<size_t>(ch)] & 0x0F;
    // Scales 0..15 to 0..64, rounding to the nearest: 3 gives 13, 12 gives 51 and 15 gives 64.
    song.channel_pans[static_cast<size_t>(ch)] = static_cast<uint8_t>((pan * 64 + 7) / 15);
  }
}

// Adds an entry for each header up to the limit, even for one that is cut or not a sample, because
// cells name samples by position and a skipped entry would shift those after it. Numbers start at
// 1.
void read_samples(const ModuleData& module, const std::vector<uint64_t>& headers, bool unsigned_data, Song& song,
                  std::vector<int>& cut_headers) {
  for (size_t i = 0; i < std::min(headers.size(), MOST_NAMED_INSTRUMENTS); ++i) {
    std::array<uint8_t, SAMPLE_HEADER_SIZE> header{};
    read_at(module, headers[i], header);
    if (headers[i] + SAMPLE_HEADER_SIZE > module.size) cut_headers.push_back(static_cast<int>(i + 1));
    SampleFacts sample;
    sample.number = static_cast<int>(i + 1);
    sample.name = printable_name(std::span(header).subspan(0x30, 28));
    // Any other type keeps its name but gets length 0, so it has no data flag and its data is not
    // looked for.
    const bool is_sample = header[0] == 1;
    // The bits are reordered below: a looped 16-bit sample has 0x05 here and, if it holds data,
    // 0x01 | 0x02 | 0x10 = 0x13 in the song.
    const uint8_t flags = header[0x1F];
    sample.length = is_sample ? le32(std::span(header).subspan(0x10)) : 0;
    sample.loop_begin = le32(std::span(header).subspan(0x14));
    // Needs the length set above: a loop end past the data is pulled back to it.
    sample.loop_end = std::min(le32(std::span(header).subspan(0x18)), sample.length);
    sample.default_volume = std::min<uint8_t>(header[0x1C], 64);
    sample.c5_speed = le32(std::span(header).subspan(0x20));
    // The paragraph number is split, its high byte at 0x0D and its low word at 0x0E: 0x01 and
    // 0x0002 give 16 * 0x10002 = 0x100020.
    sample.data_at = static_cast<uint32_t>(
        std::min<uint64_t>(16 * (uint64_t{header[0x0D]} << 16 | le16(std::span(header).subspan(0x0E))), UINT32_MAX));
    // The song's flag bits: data, 16 bits, stereo, loop.
    sample.flags = static_cast<uint8_t>((sample.length > 0 ? 0x01 : 0) | ((flags & 0x04) != 0 ? 0x02 : 0) |
                                        ((flags & 0x02) != 0 ? 0x04 : 0) | ((flags & 0x01) != 0 ? 0x10 : 0));
    sample.conversion = unsigned_data ? 0 : SIGNED_DATA;
    song.samples.push_back(std::move(sample));
  }
  // One instrument for each sample, under the same number, so that players can go through
  // instruments in either kind of song.
  for (const SampleFacts& sample : song.samples) song.instruments.push_back(sample_played_alone(sample.number, sample.name));
}

}  // namespace

Song load_s3m(ModuleData module) {
  Song song;
  song.format = ModuleFormat::S3M;
  std::array<uint8_t, HEADER_SIZE> header{};
  read_at(module, 0, header);
  song.title = printable_name(std::span(header).first(TITLE_SIZE));
  const uint16_t order_count = word(header, 0x20), sample_count = word(header, 0x22), pattern_count = word(header, 0x24);
  // The list kept may be shorter than the one stored; the offsets below still count from the full
  // order_count, or the pointers would be read from the wrong place.
  song.orders.resize(std::min<size_t>(order_count, ORDER_LIST_SIZE));
  read_at(module, ORDERS_AT, song.orders);
  song.order_count = entries_before_end(song.orders);
  song.sample_count = sample_count;
  song.pattern_count = pattern_count;
  song.samples_only = true;
  song.channels = S3M_CHANNELS;
  // Scream Tracker's global volume counts to 64.
  song.global_volume = static_cast<uint8_t>(std::min(2 * header[0x30], 128));
  song.initial_speed = header[0x31];
  song.initial_tempo = header[0x32];
  song.channel_volumes.fill(64);
  const uint64_t samples_at = ORDERS_AT + order_count;
  // Each pointer is a two-byte word, hence twice the count.
  const uint64_t patterns_at = samples_at + 2 * uint64_t{sample_count};
  read_pans(module, header, patterns_at + 2 * uint64_t{pattern_count}, song);
  // A channel whose setting is 255 is none of the module's: what its cells hold is left out.
  for (int ch = 0; ch < S3M_CHANNELS; ++ch)
    if (header[0x40 + static_cast<size_t>(ch)] == 255) song.unused_channels |= uint64_t{1} << ch;

  std::vector<int> cut_headers, cut_patterns, cut_data;
  read_samples(module, paragraphs(module, samples_at, sample_count), word(header, 0x2A) == UNSIGNED_SAMPLES, song,
               cut_headers);
  const std::vector<uint64_t> pattern_offsets = paragraphs(module, patterns_at, pattern_count);
  song.patterns.resize(std::min<size_t>(pattern_count, ORDER_SKIP));
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    SongPattern& pattern = song.patterns[p];
    const uint64_t at = pattern_offsets[p];
    if (at == 0) continue;  // no pointer: 64 empty rows
    if (at + 2 > module.size) {
      cut_patterns.push_back(static_cast<int>(p));
      continue;
    }
    // Its packed length, then its 64 rows: they end where the 64th does,
    // whatever the length says, as libopenmpt reads them.
    const uint16_t stored = read_word_at(module, at);
    pattern.stored = true;
    pattern.rows = S3M_ROWS;
    pattern.at = at + 2;
    // Most patterns end within the length they store: the rest is read only for those that do not.
    const uint64_t held = module.size - pattern.at;
    // Bounded by what the file still holds, so a length that claims too much does not make the
    // read overrun.
    std::vector<uint8_t> data(static_cast<size_t>(std::min<uint64_t>(stored, held)));
    read_at(module, pattern.at, data);
    bool whole = false;
    size_t end = s3m_rows_end(data, S3M_ROWS, whole);
    // The rows did not all end within the stored length, but the file has more bytes: read up to
    // the 16-bit limit and walk again from the start.
    if (!whole && data.size() < std::min<uint64_t>(MAX_PACKED, held)) {
      data.resize(static_cast<size_t>(std::min<uint64_t>(MAX_PACKED, held)));
      read_at(module, pattern.at, data);
      end = s3m_rows_end(data, S3M_ROWS, whole);
    }
    pattern.length = static_cast<uint32_t>(end);
    // Cut only where the walk used up every byte held and that was fewer than stated. Rows that
    // end early, with bytes to spare, are not a cut.
    if (pattern.length < std::min<size_t>(stored, MAX_PACKED) && pattern.length == data.size())
      cut_patterns.push_back(static_cast<int>(p));
  }
  for (const SampleFacts& sample : song.samples)
    if (sample.has_data() && !plain_sample_in_file(module, sample)) cut_data.push_back(sample.number);
  if (module.size < HEADER_SIZE) add_missing(song.cut, "the rest of its header");
  if (!cut_patterns.empty()) song.cut.missing.push_back(numbered("pattern", "patterns", cut_patterns));
  if (!cut_headers.empty()) add_missing(song.cut, "the headers of ", numbered("sample", "samples", cut_headers));
  if (!cut_data.empty()) add_missing(song.cut, "the data of ", numbered("sample", "samples", cut_data));
  count_whole_entries(song, cut_patterns, song.cut);
  // Moved last, since the reads and size checks above still need the module.
  song.source = std::move(module);
  return song;
}

}  // namespace kelvano
