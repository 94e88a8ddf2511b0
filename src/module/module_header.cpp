/*
 * Reads an Impulse Tracker module's header into a ModuleInfo and prints a summary of it.
 * read_module_header checks the magic, copies the fixed fields, then follows the counts and
 * offsets among them to the pattern table and the song message. The steps build on each other: the
 * order count needs the order list, and the tables are located from the counts.
 */
#include <algorithm>
#include <cstring>

#include "base/console_text.h"
#include "base/errors.h"
#include "base/format.h"
#include "module/module.h"
#include "module/module_internal.h"

namespace kelvano {

namespace {

constexpr int SONG_NAME_LENGTH = 25;

uint16_t header_word(const ModuleInfo& info, size_t offset) { return le16(std::span(info.header).subspan(offset)); }

// Texts taken from the module end at their first NUL.
std::string text_up_to_nul(const uint8_t* bytes, size_t length) {
  const uint8_t* end = std::find(bytes, bytes + length, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

// Returns false when the message runs past the end of the module; info.message then holds the part
// that was there. A length of 0 reads nothing and counts as complete.
bool read_song_message(const ModuleData& module, ModuleInfo& info) {
  std::vector<uint8_t> block(info.message_length);
  const size_t got = read_at(module, info.message_offset, block);
  info.message = text_up_to_nul(block.data(), block.size());
  return got == block.size();
}

}  // namespace

std::vector<uint32_t> read_parapointers(const ModuleData& module, const ModuleInfo& info, Parapointers table) {
  // The tables stand behind the order list, one after the other.
  uint64_t offset = ORDER_LIST_OFFSET + uint64_t{info.stored_order_count};
  // Each table adds the size of those before it, at 4 bytes an entry. With 10 orders, 2
  // instruments and 3 samples, the instruments are at 192 + 10 = 202, the samples at 210 and the
  // patterns at 222. The stored order count is used, not the shorter order_count, since every
  // stored order takes up room.
  if (table != Parapointers::INSTRUMENTS) offset += 4 * uint64_t{info.instrument_count};
  if (table == Parapointers::PATTERNS) offset += 4 * uint64_t{info.sample_count};
  const size_t count = table == Parapointers::INSTRUMENTS ? info.instrument_count
                       : table == Parapointers::SAMPLES   ? info.sample_count
                                                          : info.pattern_count;
  // Entries past the end of the module come back as 0, so the result has as many entries as the
  // header claims.
  std::vector<uint8_t> bytes(4 * count);
  read_at(module, offset, bytes);
  std::vector<uint32_t> pointers(count);
  for (size_t i = 0; i < count; ++i) pointers[i] = le32(std::span(bytes).subspan(4 * i));
  return pointers;
}

// Counts the orders before the first ORDER_END, so 0, 1, ORDER_END, 2 gives 2. The limit keeps a
// larger count in the header from running past the array.
int count_orders(const ModuleInfo& info) {
  const int limit = std::min<int>(info.stored_order_count, ORDER_LIST_SIZE);
  int count = 0;
  while (count < limit && info.orders[count] != ORDER_END) ++count;
  return count;
}

bool order_list_empty(const ModuleInfo& info) { return info.order_count == 0; }

HeaderRead read_module_header(const ModuleData& module, ModuleInfo& info) {
  // A module shorter than these blocks leaves zeros in the rest, so fields it lacks read as 0.
  read_at(module, 0, info.header);
  read_at(module, ORDER_LIST_OFFSET, info.orders);
  if (std::memcmp(info.header.data(), MODULE_MAGIC, 4) != 0) fail_with_error(ERR_NOT_IT);

  info.stored_order_count = header_word(info, HEADER_ORDER_COUNT);
  info.instrument_count = header_word(info, HEADER_INSTRUMENT_COUNT);
  info.sample_count = header_word(info, HEADER_SAMPLE_COUNT);
  info.pattern_count = header_word(info, HEADER_PATTERN_COUNT);
  // Needs both the orders and stored_order_count, set above.
  info.order_count = count_orders(info);
  info.initial_speed = info.header[HEADER_INITIAL_SPEED];
  info.initial_tempo = info.header[HEADER_INITIAL_TEMPO];
  // The name may fill its field without a NUL, so the length bounds the search.
  info.song_name = text_up_to_nul(info.header.data() + HEADER_SONG_NAME, SONG_NAME_LENGTH);
  info.global_volume = info.header[HEADER_GLOBAL_VOLUME];
  std::copy_n(info.header.begin() + HEADER_CHANNEL_PANS, info.channel_pans.size(), info.channel_pans.begin());
  std::copy_n(info.header.begin() + HEADER_CHANNEL_VOLUMES, info.channel_volumes.size(), info.channel_volumes.begin());
  info.rows_per_beat = info.header[HEADER_HIGHLIGHT];
  info.rows_per_measure = info.header[HEADER_HIGHLIGHT + 1];
  info.message_length = header_word(info, HEADER_MESSAGE_LENGTH);
  info.message_offset = le32(std::span(info.header).subspan(HEADER_MESSAGE_OFFSET));
  // Read once, in one read: every visit of a pattern finds it through them.
  info.pattern_offsets = read_parapointers(module, info, Parapointers::PATTERNS);
  // read_song_message also fills info.message, and relies on the length and offset read above.
  return {order_list_empty(info), read_song_message(module, info)};
}

// Expects an `info` filled by read_module_header. The orders shown are those before the first end
// mark, while the patterns are the header's own count. The song name and message are the module's
// own text, so both pass through console_safe.
void print_module_summary(const ModuleInfo& info, std::ostream& console) {
  console << "Impulse tracker module\n"
          << "-----------------------------------------\n"
          << "Song name: " << console_safe(info.song_name, true) << "\n"
          << "Initial tempo: " << info.initial_tempo << "\n"
          << "Initial speed: " << info.initial_speed << "\n"
          << "Summary orders: " << info.order_count << "\n"
          << "Summary patterns: " << info.pattern_count << "\n"
          << "----------- Message text ------------------\n"
          << console_safe(console_lines(info.message));
}

}  // namespace kelvano
