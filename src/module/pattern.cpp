#include <algorithm>

#include "bits/bits.h"
#include "module/module.h"

namespace kelvano {

namespace {

constexpr uint64_t PATTERN_HEADER_SIZE = 8;

struct ChannelMemory {
  uint8_t mask = 0;
  uint8_t note = NOTE_OFF;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t command = 0;
  uint8_t value = 0;
};

uint64_t parapointer_offset(const ModuleInfo& info, int number) {
  return 0xC0 + uint64_t{info.stored_order_count} + 4 * uint64_t{info.instrument_count} +
         4 * uint64_t{info.sample_count} + 4 * static_cast<uint64_t>(number);
}

// Bytes that mask `mask` says follow the channel byte (and mask byte).
size_t data_bytes(uint8_t mask) {
  return static_cast<size_t>(flag_test(mask, 0) + flag_test(mask, 1) + flag_test(mask, 2) +
                             2 * flag_test(mask, 3));
}

}  // namespace

std::vector<uint8_t> playback_orders(const ModuleInfo& info) {
  std::vector<uint8_t> orders(info.orders.begin(),
                              info.orders.begin() + std::min<int>(info.stored_order_count, ORDER_LIST_SIZE));
  while (!orders.empty() && orders.back() == ORDER_END) orders.pop_back();
  return orders;
}

PatternHeader read_pattern_header(const ModuleData& module, const ModuleInfo& info, int number) {
  PatternHeader header;
  if (number < 0 || number >= info.pattern_count) return header;
  header.exists = true;
  header.rows = MISSING_PATTERN_ROWS;
  const uint64_t start = read_dword_at(module, parapointer_offset(info, number));
  if (start == 0 || start + PATTERN_HEADER_SIZE > module.size) return header;
  header.stored = true;
  header.length = read_word_at(module, start);
  header.rows = read_word_at(module, start + 2);
  header.data_offset = start + PATTERN_HEADER_SIZE;
  return header;
}

void locate_pattern(const ModuleData& module, const ModuleInfo& info, int number, PatternData& out) {
  load_pattern(module, read_pattern_header(module, info, number), out);
}

void load_pattern(const ModuleData& module, const PatternHeader& header, PatternData& out) {
  out.stored = header.stored;
  out.rows = header.exists ? header.rows : MISSING_PATTERN_ROWS;
  // Packed data cut short by the end of the file is used as far as it goes.
  out.packed.resize(header.stored ? static_cast<size_t>(std::min<uint64_t>(header.length, module.size - header.data_offset)) : 0);
  read_at(module, header.data_offset, out.packed);
}

bool pattern_is_empty(const PatternData& pattern) {
  return std::all_of(pattern.packed.begin(), pattern.packed.end(), [](uint8_t b) { return b == 0; });
}

void unpack_pattern(const PatternData& pattern, const ModuleInfo& info, std::vector<Cell>& cells) {
  cells.clear();
  std::array<ChannelMemory, 64> memory{};
  for (int ch = 0; ch < 64; ++ch) memory[ch].volume = info.header[0x80 + ch];
  const std::vector<uint8_t>& bytes = pattern.packed;
  const size_t end = bytes.size();
  size_t q = 0;
  uint16_t row = 0;
  while (q < end && row < pattern.rows) {
    const uint8_t b = bytes[q++];
    if (b == 0) {
      ++row;
      continue;
    }
    // The format's own rule: every nonzero byte names channel (b - 1) & 63, and
    // bit 7 says a new mask byte follows.
    Cell cell;
    cell.channel = static_cast<uint8_t>((b - 1) & 63);
    cell.row = row;
    ChannelMemory& mem = memory[cell.channel];
    if (flag_test(b, 7)) {
      if (q >= end) return;
      mem.mask = bytes[q++];
    }
    const uint8_t mask = mem.mask;
    if (q + data_bytes(mask) > end) return;
    cell.volume = info.header[0x80 + cell.channel];
    if (flag_test(mask, 0)) cell.note = mem.note = bytes[q++];
    else if (flag_test(mask, 4)) cell.note = mem.note;
    if (flag_test(mask, 1)) cell.instrument = mem.instrument = bytes[q++];
    else if (flag_test(mask, 5)) cell.instrument = mem.instrument;
    if (flag_test(mask, 2)) cell.volume = mem.volume = bytes[q++];
    else if (flag_test(mask, 6)) cell.volume = mem.volume;
    if (flag_test(mask, 3)) {
      cell.command = mem.command = bytes[q++];
      cell.value = mem.value = bytes[q++];
    } else if (flag_test(mask, 7)) {
      cell.command = mem.command;
      cell.value = mem.value;
    }
    cells.push_back(cell);
  }
}

}  // namespace kelvano
