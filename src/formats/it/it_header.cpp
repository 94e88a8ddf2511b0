/*
 * Reads the fixed front part of an Impulse Tracker module into the layout and the song.
 * read_it_header checks the magic, takes the counts from the header, and only then can
 * read_parapointers work out where a pointer table starts. The layout keeps the raw header, counts
 * and pattern offsets for later steps, while the song receives the values used in playing, its
 * title and its message.
 */
#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/format.h"
#include "formats/it/it_layout.h"

namespace kelvano {

namespace {

constexpr int SONG_NAME_LENGTH = 25;

uint16_t header_word(const ItLayout& layout, size_t offset) { return le16(std::span(layout.header).subspan(offset)); }

// Texts taken from the module end at their first NUL.
std::string text_up_to_nul(const uint8_t* bytes, size_t length) {
  // Without a NUL the search stops at the given length, so a name that fills its field is taken
  // whole and nothing behind it is read.
  const uint8_t* end = std::find(bytes, bytes + length, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

}  // namespace

// Needs the order, instrument, sample and pattern counts already in the layout. A table cut short
// by the file's end raises no error here; find_it_cut reports it from the file's size.
std::vector<uint32_t> read_parapointers(const ModuleData& module, const ItLayout& layout, Parapointers table) {
  // The tables stand behind the order list, one after the other.
  uint64_t offset = ORDER_LIST_OFFSET + uint64_t{layout.stored_order_count};
  // With 10 orders, 2 instruments and 3 samples, the sample table starts 10 + 8 = 18 bytes past
  // ORDER_LIST_OFFSET and the pattern table 18 + 12 = 30 past it.
  if (table != Parapointers::INSTRUMENTS) offset += 4 * uint64_t{layout.instrument_count};
  if (table == Parapointers::PATTERNS) offset += 4 * uint64_t{layout.sample_count};
  const size_t count = table == Parapointers::INSTRUMENTS ? layout.instrument_count
                       : table == Parapointers::SAMPLES   ? layout.sample_count
                                                          : layout.pattern_count;
  std::vector<uint8_t> bytes(4 * count);
  read_at(module, offset, bytes);
  std::vector<uint32_t> pointers(count);
  // Pointers are stored low byte first: 10 02 00 00 in hex is 0x210, file offset 528.
  for (size_t i = 0; i < count; ++i) pointers[i] = le32(std::span(bytes).subspan(4 * i));
  return pointers;
}

void read_it_header(const ModuleData& module, ItLayout& layout, Song& song) {
  read_at(module, 0, layout.header);
  std::array<uint8_t, ORDER_LIST_SIZE> orders{};
  read_at(module, ORDER_LIST_OFFSET, orders);
  // Nothing in the song is set before this test, so a module with another magic leaves it
  // untouched.
  if (std::memcmp(layout.header.data(), IT_MAGIC, 4) != 0) fail_with_error(ERR_NOT_IT);

  layout.stored_order_count = header_word(layout, HEADER_ORDER_COUNT);
  layout.instrument_count = header_word(layout, HEADER_INSTRUMENT_COUNT);
  layout.sample_count = header_word(layout, HEADER_SAMPLE_COUNT);
  layout.pattern_count = header_word(layout, HEADER_PATTERN_COUNT);
  layout.message_length = header_word(layout, HEADER_MESSAGE_LENGTH);
  layout.message_offset = le32(std::span(layout.header).subspan(HEADER_MESSAGE_OFFSET));
  // Must follow the counts above, which decide both the place and the size of this table.
  layout.pattern_offsets = read_parapointers(module, layout, Parapointers::PATTERNS);

  song.format = ModuleFormat::IT;
  // The stored count may exceed the buffer, so the copy is capped at ORDER_LIST_SIZE; the pointer
  // tables are still located by the uncapped count.
  song.orders.assign(orders.begin(), orders.begin() + std::min<int>(layout.stored_order_count, ORDER_LIST_SIZE));
  // Never more than the stored order count: the bytes behind it are parapointers.
  song.order_count = entries_before_end(song.orders);
  song.instrument_count = layout.instrument_count;
  song.sample_count = layout.sample_count;
  song.pattern_count = layout.pattern_count;
  song.initial_speed = layout.header[HEADER_INITIAL_SPEED];
  song.initial_tempo = layout.header[HEADER_INITIAL_TEMPO];
  song.title = text_up_to_nul(layout.header.data() + HEADER_SONG_NAME, SONG_NAME_LENGTH);
  song.global_volume = layout.header[HEADER_GLOBAL_VOLUME];
  // The song's own array sizes set how many bytes are copied, so enlarging them would pull in
  // header bytes that belong to other fields.
  std::copy_n(layout.header.begin() + HEADER_CHANNEL_PANS, song.channel_pans.size(), song.channel_pans.begin());
  std::copy_n(layout.header.begin() + HEADER_CHANNEL_VOLUMES, song.channel_volumes.size(), song.channel_volumes.begin());
  song.rows_per_beat = layout.header[HEADER_HIGHLIGHT];
  song.rows_per_measure = layout.header[HEADER_HIGHLIGHT + 1];
  song.samples_only = plays_samples_only(layout);
  song.linear_slides = (layout.header[HEADER_FLAGS] & FLAG_LINEAR_SLIDES) != 0;

  std::vector<uint8_t> message(layout.message_length);
  const size_t got = read_at(module, layout.message_offset, message);
  song.message = text_up_to_nul(message.data(), message.size());
  // Compares bytes read, not text length: with 100 bytes announced, a NUL at byte 20 gives a text
  // of 20 characters that is still whole, while only 60 bytes read makes this false.
  song.message_whole = got == message.size();
}

}  // namespace kelvano
