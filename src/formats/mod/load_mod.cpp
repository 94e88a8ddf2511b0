/*
 * Loads a ProTracker-style module, whose header holds no offsets: where things lie is worked out
 * from counts. The tag gives the channels and so the bytes of a pattern, the highest order entry
 * gives the number of patterns, and the sample data begins behind them, each sample right after
 * the one before. Playback settings that the format does not store get fixed values. The cut is
 * found once patterns and samples are placed, and the module moves into the song last.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "formats/mod/mod.h"
#include "formats/mod/mod_layout.h"
#include "formats/pcm.h"

namespace kelvano {

namespace {

constexpr size_t TITLE_SIZE = 20;
constexpr uint64_t SAMPLE_HEADERS_AT = 20;
constexpr uint64_t SAMPLE_HEADER_SIZE = 30;
constexpr uint64_t SONG_LENGTH_AT = 950;
constexpr uint64_t ORDERS_AT = 952;
constexpr size_t ORDER_ENTRIES = 128;
constexpr uint64_t TAG_AT = 1080;
constexpr uint64_t PATTERNS_AT = 1084;
// ProTracker's rate for a sample of finetune 0 at its note C-5 (period 428).
constexpr double BASE_RATE = 8363.0;

// Big-endian, unlike the words of the Impulse Tracker loader; needs at least two bytes.
uint32_t be16(std::span<const uint8_t> bytes) { return static_cast<uint32_t>(bytes[0] << 8 | bytes[1]); }

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The channels that the tag at offset 1080 names.
int channels_of_tag(const std::array<uint8_t, 4>& tag) {
  const std::string_view text(reinterpret_cast<const char*>(tag.data()), tag.size());
  if (text == "FLT8" || text == "OKTA" || text == "OCTA" || text == "CD81") return 8;
  // The tag 6CHN gives 6; the next line takes two digits, so 16CH gives 16.
  if (digit(tag[0]) && text.substr(1) == "CHN") return tag[0] - '0';
  if (digit(tag[0]) && digit(tag[1]) && text.substr(2) == "CH") return (tag[0] - '0') * 10 + (tag[1] - '0');
  if (text.substr(0, 3) == "TDZ" && digit(tag[3])) return tag[3] - '0';
  return 4;  // M.K., M!K!, M&K!, N.T., FLT4
}

// The 31 sample headers; their data follows the patterns, one after the other.
void read_samples(const ModuleData& module, uint64_t data_at, Song& song) {
  for (int i = 0; i < MOD_SAMPLES; ++i) {
    std::array<uint8_t, SAMPLE_HEADER_SIZE> header{};
    read_at(module, SAMPLE_HEADERS_AT + SAMPLE_HEADER_SIZE * static_cast<uint64_t>(i), header);
    SampleFacts sample;
    sample.number = i + 1;
    sample.name = printable_name(std::span(header).first(22));
    // Lengths and loop points are stored in words of two bytes: 0x1000 means 8192 bytes.
    sample.length = 2 * be16(std::span(header).subspan(22));
    // The low four bits are a signed number: 7 stays 7, 8 becomes -8 and 15 becomes -1. A finetune
    // of -8 lowers c5_speed by a semitone, from 8363 to 7894.
    const int finetune = (header[24] & 0x08) != 0 ? (header[24] & 0x0F) - 16 : header[24] & 0x0F;
    sample.default_volume = std::min<uint8_t>(header[25], 64);
    const uint32_t loop_begin = 2 * be16(std::span(header).subspan(26));
    const uint32_t loop_length = 2 * be16(std::span(header).subspan(28));
    // A loop of one word is ProTracker's "no loop".
    if (loop_length > 2 && loop_begin < sample.length) {
      sample.loop_begin = loop_begin;
      // A loop that runs past the sample is cut to its end: begin 100 and length 60 in a sample of
      // 120 bytes give the end 120.
      sample.loop_end = std::min(loop_begin + loop_length, sample.length);
    }
    // The same bits as in the flags byte of an Impulse Tracker sample header: 0x01 for data, 0x10
    // for a loop.
    sample.flags = static_cast<uint8_t>((sample.length > 0 ? 0x01 : 0) | (sample.loop_end > sample.loop_begin ? 0x10 : 0));
    // A finetune step is an eighth of a semitone.
    sample.c5_speed = static_cast<uint32_t>(std::lround(BASE_RATE * std::pow(2.0, finetune / 96.0)));
    sample.data_at = static_cast<uint32_t>(std::min<uint64_t>(data_at, UINT32_MAX));
    sample.conversion = SIGNED_DATA;
    // Moves on by the full length even past the end of the file, so that find_cut can tell which
    // samples are cut.
    data_at += sample.length;
    song.samples.push_back(std::move(sample));
  }
}

// What lies past the file's end: patterns, sample data.
CutModule find_cut(const Song& song, uint64_t size, uint64_t pattern_bytes) {
  CutModule cut;
  if (size < PATTERNS_AT) add_missing(cut, "the rest of its header");
  std::vector<int> patterns, data;
  // Pattern p is whole when the file reaches the start of pattern p + 1. This goes by
  // pattern_count, as song.patterns may be shorter.
  for (size_t p = 0; p < song.pattern_count; ++p)
    if (PATTERNS_AT + (p + 1) * pattern_bytes > size) patterns.push_back(static_cast<int>(p));
  if (!patterns.empty()) cut.missing.push_back(numbered("pattern", "patterns", patterns));
  for (const SampleFacts& sample : song.samples)
    if (sample.length > 0 && uint64_t{sample.data_at} + sample.length > size) data.push_back(sample.number);
  if (!data.empty()) add_missing(cut, "the data of ", numbered("sample", "samples", data));
  count_whole_entries(song, patterns, cut);
  return cut;
}

}  // namespace

Song load_mod(ModuleData module) {
  Song song;
  song.format = ModuleFormat::MOD;
  std::array<uint8_t, TITLE_SIZE> title{};
  read_at(module, 0, title);
  song.title = printable_name(title);
  std::array<uint8_t, 4> tag{};
  read_at(module, TAG_AT, tag);
  const int stored_channels = channels_of_tag(tag);
  song.channels = stored_channels;
  song.initial_speed = 6;
  song.initial_tempo = 125;
  song.global_volume = 128;
  song.channel_volumes.fill(64);
  // Amiga channels sound left, right, right, left; as libopenmpt pans them.
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch) song.channel_pans[static_cast<size_t>(ch)] = (ch % 4 == 0 || ch % 4 == 3) ? 16 : 48;
  song.samples_only = true;
  song.tempo_on_second_tick = true;

  std::array<uint8_t, 2> length{};
  read_at(module, SONG_LENGTH_AT, length);
  // All 128 entries are read, whatever the song length, because the highest one sets
  // pattern_count: a highest entry of 12 means 13 patterns. The place of the sample data depends
  // on it.
  std::array<uint8_t, ORDER_ENTRIES> orders{};
  read_at(module, ORDERS_AT, orders);
  // Every entry of the list counts towards the patterns stored, played or not.
  song.pattern_count = static_cast<uint16_t>(*std::max_element(orders.begin(), orders.end()) + 1);
  // Only the entries within the song length are played; a length byte above 128 is held to the
  // list's size.
  song.orders.assign(orders.begin(), orders.begin() + std::min<size_t>(length[0], ORDER_ENTRIES));
  song.order_count = static_cast<int>(song.orders.size());

  const uint64_t pattern_bytes = MOD_ROWS * 4 * static_cast<uint64_t>(stored_channels);
  song.patterns.resize(std::min<size_t>(song.pattern_count, ORDER_SKIP));
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    SongPattern& pattern = song.patterns[p];
    pattern.at = PATTERNS_AT + p * pattern_bytes;
    // A pattern that starts past the end stays not stored, and one that the end cuts through keeps
    // the bytes there are.
    if (pattern.at >= module.size) continue;
    pattern.stored = true;
    pattern.rows = MOD_ROWS;
    pattern.length = static_cast<uint32_t>(std::min(pattern_bytes, module.size - pattern.at));
  }
  // Uses pattern_count rather than the capped size of song.patterns, since every stored pattern
  // takes up room before the samples.
  read_samples(module, PATTERNS_AT + song.pattern_count * pattern_bytes, song);
  for (const SampleFacts& sample : song.samples) song.instruments.push_back(sample_played_alone(sample.number, sample.name));
  // The counts tell what the file stores: song.instruments has an entry for each sample, yet the
  // file has no instruments.
  song.instrument_count = 0;
  song.sample_count = MOD_SAMPLES;
  song.cut = find_cut(song, module.size, pattern_bytes);
  // Comes last, as the steps above still read the module and its size.
  song.source = std::move(module);
  return song;
}

}  // namespace kelvano
