#include <algorithm>

#include "base/bits.h"
#include "base/format.h"
#include "module/module.h"
#include "module/module_internal.h"

namespace kelvano {

namespace {

struct ChannelMemory {
  uint8_t mask = 0;
  uint8_t note = NOTE_OFF;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  bool has_volume = false;  // no volume byte read yet: a "last volume" is none
  uint8_t command = 0;
  uint8_t value = 0;
};

// Bytes that the low four bits of a mask say follow the channel byte (and mask byte).
constexpr std::array<uint8_t, 16> DATA_BYTES = [] {
  std::array<uint8_t, 16> bytes{};
  for (int mask = 0; mask < 16; ++mask)
    bytes[mask] = static_cast<uint8_t>(flag_test(static_cast<uint8_t>(mask), 0) + flag_test(static_cast<uint8_t>(mask), 1) +
                                       flag_test(static_cast<uint8_t>(mask), 2) + 2 * flag_test(static_cast<uint8_t>(mask), 3));
  return bytes;
}();

}  // namespace

std::vector<uint8_t> playback_orders(const ModuleInfo& info) {
  std::vector<uint8_t> orders(info.orders.begin(),
                              info.orders.begin() + std::min<int>(info.stored_order_count, ORDER_LIST_SIZE));
  while (!orders.empty() && orders.back() == ORDER_END) orders.pop_back();
  return orders;
}

PatternData pattern_from_packed(std::vector<uint8_t> packed, uint16_t rows) {
  PatternData pattern;
  pattern.stored = true;
  pattern.rows = rows;
  pattern.data_length = packed.size();
  pattern.bytes = std::move(packed);
  return pattern;
}

void locate_pattern(const ModuleData& module, const ModuleInfo& info, int number, PatternData& out) {
  out.stored = false;
  out.rows = MISSING_PATTERN_ROWS;
  out.data_begin = out.data_length = 0;
  if (number < 0 || number >= static_cast<int>(info.pattern_offsets.size())) return;
  const uint64_t start = info.pattern_offsets[static_cast<size_t>(number)];
  if (start == 0 || start + PATTERN_HEADER_SIZE > module.size) return;
  // Header and data in one read: the data is at most 65535 bytes.
  const auto wanted = static_cast<size_t>(std::min(PATTERN_HEADER_SIZE + MAX_PACKED_BYTES, module.size - start));
  if (out.bytes.size() < wanted) out.bytes.resize(wanted);
  const std::span<uint8_t> read(out.bytes.data(), wanted);
  read_at(module, start, read);
  out.stored = true;
  out.rows = le16(read.subspan(2));
  // Packed data cut short by the end of the file is used as far as it goes.
  out.data_begin = PATTERN_HEADER_SIZE;
  out.data_length = std::min<size_t>(le16(read), wanted - PATTERN_HEADER_SIZE);
}

bool pattern_is_empty(const PatternData& pattern) {
  const std::span<const uint8_t> packed = pattern.packed();
  return std::all_of(packed.begin(), packed.end(), [](uint8_t b) { return b == 0; });
}

namespace {

// Room for one more entry behind `used`, doubling as patterns need it: the
// vectors are written through cursors and only ever grow.
template <typename T>
T* grow(std::vector<T>& items, size_t used) {
  items.resize(std::max<size_t>(2 * items.size(), 64));
  return items.data() + used;
}

}  // namespace

size_t unpack_pattern(const PatternData& pattern, DecodedPattern& decoded) {
  const std::span<const uint8_t> packed = pattern.packed();
  // The room starts at a cell for every four packed bytes (what busy patterns
  // take) and grows only as far as patterns have cells, so memory stays flat.
  const size_t estimate = std::max<size_t>(1024, packed.size() / 4);
  std::vector<Cell>& cells = decoded.cells;
  if (cells.size() < estimate) cells.resize(estimate);
  if (decoded.rows.size() < 64) decoded.rows.resize(64);
  Cell* out = cells.data();
  Cell* limit = out + cells.size();
  RowOfCells* row_out = decoded.rows.data();  // the row being filled is row_out[-1]
  RowOfCells* row_limit = row_out + decoded.rows.size();
  std::array<ChannelMemory, TRACKER_CHANNELS> memory{};
  const uint8_t* const bytes = packed.data();
  const size_t end = packed.size();
  const uint16_t rows = pattern.rows;
  size_t q = 0;
  uint16_t row = 0;
  bool row_open = false;  // the row has a span already
  // A cell takes at most this many bytes: far from the end, none is checked.
  constexpr size_t LONGEST_CELL = 7;
  while (q < end && rows > 0) {
    const uint8_t b = bytes[q++];
    if (b == 0) {
      if (++row == rows) break;
      row_open = false;
      continue;
    }
    // The format's own rule: every nonzero byte names channel (b - 1) & 63, and
    // bit 7 says a new mask byte follows.
    const auto channel = static_cast<uint8_t>((b - 1) & 63);
    ChannelMemory& mem = memory[channel];
    const bool near_end = end - q < LONGEST_CELL;
    if (flag_test(b, 7)) {
      if (near_end && q >= end) break;
      mem.mask = bytes[q++];
    }
    const uint8_t mask = mem.mask;
    if (near_end && q + DATA_BYTES[mask & 0x0F] > end) break;
    // The fields are gathered in locals and the cell stored whole: a cell built
    // byte by byte in memory and then copied stalls on every copy.
    uint8_t note = NO_NOTE, instrument = 0, volume = 0, command = 0, value = 0;
    bool has_volume = false;
    if (flag_test(mask, 0)) note = mem.note = bytes[q++];
    else if (flag_test(mask, 4)) note = mem.note;
    if (flag_test(mask, 1)) instrument = mem.instrument = bytes[q++];
    else if (flag_test(mask, 5)) instrument = mem.instrument;
    if (flag_test(mask, 2)) {
      volume = mem.volume = bytes[q++];
      has_volume = mem.has_volume = true;
    } else if (flag_test(mask, 6)) {
      volume = mem.volume;
      has_volume = mem.has_volume;
    }
    if (flag_test(mask, 3)) {
      command = mem.command = bytes[q++];
      value = mem.value = bytes[q++];
    } else if (flag_test(mask, 7)) {
      command = mem.command;
      value = mem.value;
    }
    if (out == limit) {
      const size_t written = static_cast<size_t>(out - cells.data());
      out = grow(cells, written);
      limit = cells.data() + cells.size();
    }
    const auto index = static_cast<uint32_t>(out - cells.data());
    *out++ = Cell{channel, row, note, instrument, volume, command, value, has_volume};
    if (!row_open) {
      if (row_out == row_limit) {
        const size_t written = static_cast<size_t>(row_out - decoded.rows.data());
        row_out = grow(decoded.rows, written);
        row_limit = decoded.rows.data() + decoded.rows.size();
      }
      *row_out++ = RowOfCells{row, index, index, 0};
      row_open = true;
    }
    RowOfCells& current = row_out[-1];
    current.end = index + 1;
    // Commands 32 and above name no effect and set no bit.
    current.commands |= static_cast<uint32_t>(command < 32) << (command & 31);
  }
  decoded.cell_count = static_cast<size_t>(out - cells.data());
  decoded.row_count = static_cast<size_t>(row_out - decoded.rows.data());
  return decoded.cell_count;
}

bool pattern_plays(const ModuleData& module, const ModuleInfo& info, uint8_t pattern, PatternData& out) {
  if (pattern == ORDER_SKIP || pattern == ORDER_END || pattern >= info.pattern_count) return false;
  locate_pattern(module, info, pattern, out);
  return out.rows > 0;
}

}  // namespace kelvano
