#include <algorithm>
#include <cstring>

#include "driver/errors.h"
#include "module/module.h"

namespace kelvano {

namespace {

constexpr uint64_t ORDER_LIST_OFFSET = 0xC0;
constexpr int SONG_NAME_OFFSET = 0x04;
constexpr int SONG_NAME_LENGTH = 25;

uint16_t header_word(const ModuleInfo& info, int offset) {
  return static_cast<uint16_t>(info.header[offset] | info.header[offset + 1] << 8);
}

// Texts taken from the module end at their first NUL.
std::string text_up_to_nul(const uint8_t* bytes, size_t length) {
  const uint8_t* end = std::find(bytes, bytes + length, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

int read_song_message(const ModuleData& module, ModuleInfo& info) {
  std::vector<uint8_t> block(info.message_length);
  const size_t got = read_at(module, info.message_offset, block);
  info.message = text_up_to_nul(block.data(), block.size());
  return got == block.size() ? 1 : 0;
}

}  // namespace

int count_orders(const ModuleInfo& info) {
  const int limit = std::min<int>(info.stored_order_count, ORDER_LIST_SIZE);
  int count = 0;
  while (count < limit && info.orders[count] != ORDER_END) ++count;
  return count;
}

int read_module_header(const ModuleData& module, ModuleInfo& info) {
  read_at(module, 0, info.header);
  read_at(module, ORDER_LIST_OFFSET, info.orders);
  if (std::memcmp(info.header.data(), MODULE_MAGIC, 4) != 0) fail_with_error(ERR_NOT_IT);

  info.stored_order_count = header_word(info, 0x20);
  info.instrument_count = header_word(info, 0x22);
  info.sample_count = header_word(info, 0x24);
  info.pattern_count = header_word(info, 0x26);
  info.order_count = count_orders(info);
  info.initial_speed = info.header[0x32];
  info.initial_tempo = info.header[0x33];
  // One tracker tick is five MIDI ticks; a speed of 0 plays as 6.
  info.ticks_per_row = 5 * (info.initial_speed == 0 ? 6 : info.initial_speed);
  info.song_name = text_up_to_nul(info.header.data() + SONG_NAME_OFFSET, SONG_NAME_LENGTH);
  info.message_length = header_word(info, 0x36);
  info.message_offset = static_cast<uint32_t>(info.header[0x38]) |
                        static_cast<uint32_t>(info.header[0x39]) << 8 |
                        static_cast<uint32_t>(info.header[0x3A]) << 16 |
                        static_cast<uint32_t>(info.header[0x3B]) << 24;
  const int message_whole = read_song_message(module, info);
  return info.order_count == 0 ? ORDERS_EMPTY : message_whole;
}

void print_module_summary(const ModuleInfo& info, std::ostream& console) {
  console << "Impulse tracker module\n"
          << "-----------------------------------------\n"
          << "Song name: " << info.song_name << "\n"
          << "Initial tempo: " << info.initial_tempo << "\n"
          << "Initial speed: " << info.initial_speed << "\n"
          << "Summary orders: " << info.order_count << "\n"
          << "Summary patterns: " << info.pattern_count << "\n"
          << "----------- Message text ------------------\n"
          << info.message;
}

}  // namespace kelvano
