#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/bits.h"
#include "base/format.h"
#include "formats/it/it.h"
#include "formats/it/it_layout.h"

namespace kelvano {

namespace {

// A cell's first eight bytes as one little-endian word, as Cell lays them out:
// note, instrument, volume, has_volume, effect, value, channel, note_given.
constexpr int NOTE_AT = 0, INSTRUMENT_AT = 8, VOLUME_AT = 16, HAS_VOLUME_AT = 24, EFFECT_AT = 32, VALUE_AT = 40,
              CHANNEL_AT = 48, NOTE_GIVEN_AT = 56;
static_assert(offsetof(Cell, note) == NOTE_AT / 8 && offsetof(Cell, instrument) == INSTRUMENT_AT / 8 &&
              offsetof(Cell, volume) == VOLUME_AT / 8 && offsetof(Cell, has_volume) == HAS_VOLUME_AT / 8 &&
              offsetof(Cell, effect) == EFFECT_AT / 8 && offsetof(Cell, value) == VALUE_AT / 8 &&
              offsetof(Cell, channel) == CHANNEL_AT / 8 && offsetof(Cell, note_given) == NOTE_GIVEN_AT / 8 &&
              offsetof(Cell, row) == 8);
static_assert(std::is_trivially_copyable_v<Cell>);

// A field left out of a cell: no note, instrument 0, no volume, no command.
constexpr uint64_t EMPTY_FIELDS = uint64_t{NO_NOTE} << NOTE_AT;
// A "last" field before any was read in the pattern: the note is a note-off.
// A channel's memory always says its note is given: a cell takes that byte
// with the note, and only then.
constexpr uint64_t FIRST_MEMORY = uint64_t{NOTE_OFF} << NOTE_AT | uint64_t{1} << NOTE_GIVEN_AT;

// By the mask's four field pairs (read or last): the bytes that come from the
// channel's memory rather than the empty cell.
constexpr std::array<uint64_t, 16> FROM_MEMORY = [] {
  std::array<uint64_t, 16> keep{};
  for (int fields = 0; fields < 16; ++fields) {
    if (fields & 1) keep[fields] |= uint64_t{0xFF} << NOTE_AT | uint64_t{0xFF} << NOTE_GIVEN_AT;
    if (fields & 2) keep[fields] |= uint64_t{0xFF} << INSTRUMENT_AT;
    if (fields & 4) keep[fields] |= uint64_t{0xFFFF} << VOLUME_AT;
    if (fields & 8) keep[fields] |= uint64_t{0xFFFF} << EFFECT_AT;
  }
  return keep;
}();

// Bytes that the low four bits of a mask say follow the channel byte (and mask byte).
constexpr std::array<uint8_t, 16> DATA_BYTES = [] {
  std::array<uint8_t, 16> bytes{};
  for (int mask = 0; mask < 16; ++mask)
    bytes[mask] = static_cast<uint8_t>(flag_test(static_cast<uint8_t>(mask), 0) + flag_test(static_cast<uint8_t>(mask), 1) +
                                       flag_test(static_cast<uint8_t>(mask), 2) + 2 * flag_test(static_cast<uint8_t>(mask), 3));
  return bytes;
}();

// Room for more entries behind the `used` ones, doubling as patterns need it;
// returns where the entries now begin. The vectors only ever grow.
template <typename T>
T* grow(std::vector<T>& items, size_t used) {
  items.resize(std::max<size_t>({2 * items.size(), used + 1, 64}));
  return items.data();
}

}  // namespace

SongPattern find_it_pattern(const ModuleData& module, const ItLayout& layout, int number) {
  SongPattern out;
  if (number < 0 || number >= static_cast<int>(layout.pattern_offsets.size())) return out;
  const uint64_t start = layout.pattern_offsets[static_cast<size_t>(number)];
  if (start == 0 || start + PATTERN_HEADER_SIZE > module.size) return out;
  std::array<uint8_t, PATTERN_HEADER_SIZE> header{};
  read_at(module, start, header);
  out.stored = true;
  out.rows = le16(std::span(header).subspan(2));
  out.at = start + PATTERN_HEADER_SIZE;
  out.length = static_cast<uint32_t>(std::min<uint64_t>(le16(header), module.size - out.at));
  return out;
}

PatternData locate_pattern(const ModuleData& module, const ItLayout& layout, int number) {
  const SongPattern place = find_it_pattern(module, layout, number);
  PatternData out{place.stored, place.rows, std::vector<uint8_t>(place.stored ? place.length : 0)};
  read_at(module, place.at, out.packed);
  return out;
}

size_t unpack_it_pattern(std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& decoded) {
  // The room starts at a cell for every four packed bytes (what busy patterns
  // take) and grows only as far as patterns have cells, so memory stays flat.
  const size_t estimate = std::max<size_t>(1024, packed.size() / 4);
  if (decoded.cells.size() < estimate) decoded.cells.resize(estimate);
  if (decoded.rows.size() < 64) decoded.rows.resize(64);
  // Everything the loop reads is a local: the cells' byte stores could
  // otherwise be taken for stores to the vectors' own pointers.
  Cell* first = decoded.cells.data();
  uint32_t count = 0;
  auto room = static_cast<uint32_t>(decoded.cells.size());
  RowOfCells* first_row = decoded.rows.data();
  RowOfCells* row_out = first_row;  // the row being filled is row_out[-1]
  RowOfCells* row_limit = first_row + decoded.rows.size();
  // Each channel's last mask and last fields, which start afresh every pattern.
  std::array<uint8_t, TRACKER_CHANNELS> last_mask{};
  std::array<uint64_t, TRACKER_CHANNELS> last_fields;
  last_fields.fill(FIRST_MEMORY);
  const uint8_t* const bytes = packed.data();
  const size_t end = packed.size();
  size_t q = 0;
  uint16_t row = 0;
  bool row_open = false;  // the row has an entry already
  // A cell takes at most this many bytes: far from the end, none is checked.
  constexpr size_t LONGEST_CELL = 7;
  uint32_t row_commands = 0;  // of the row being filled, stored when it closes
  while (q < end && rows > 0) {
    const uint8_t b = bytes[q++];
    if (b == 0) {
      if (row_open) {
        row_out[-1].end = count;
        row_out[-1].commands = row_commands;
        row_open = false;
      }
      if (++row == rows) break;
      continue;
    }
    // The format's own rule: every nonzero byte names channel (b - 1) & 63, and
    // bit 7 says a new mask byte follows.
    const auto channel = static_cast<uint8_t>((b - 1) & 63);
    const bool near_end = end - q < LONGEST_CELL;
    if (flag_test(b, 7)) {
      if (near_end && q >= end) break;
      last_mask[channel] = bytes[q++];
    }
    const uint8_t mask = last_mask[channel];
    if (near_end && q + DATA_BYTES[mask & 0x0F] > end) break;
    // Fields read become the channel's last ones; the cell takes the channel's
    // last fields where the mask reads or repeats them, the empty cell's elsewhere.
    uint64_t fields = last_fields[channel];
    if (flag_test(mask, 0)) fields = (fields & ~(uint64_t{0xFF} << NOTE_AT)) | uint64_t{bytes[q++]} << NOTE_AT;
    if (flag_test(mask, 1))
      fields = (fields & ~(uint64_t{0xFF} << INSTRUMENT_AT)) | uint64_t{bytes[q++]} << INSTRUMENT_AT;
    if (flag_test(mask, 2))
      fields = (fields & ~(uint64_t{0xFFFF} << VOLUME_AT)) | uint64_t{bytes[q++]} << VOLUME_AT | uint64_t{1} << HAS_VOLUME_AT;
    if (flag_test(mask, 3)) {
      fields = (fields & ~(uint64_t{0xFFFF} << EFFECT_AT)) | uint64_t{bytes[q]} << EFFECT_AT |
               uint64_t{bytes[q + 1]} << VALUE_AT;
      q += 2;
    }
    last_fields[channel] = fields;
    const uint64_t keep = FROM_MEMORY[(mask | mask >> 4) & 0x0F];
    const uint64_t word = (fields & keep) | (EMPTY_FIELDS & ~keep) | uint64_t{channel} << CHANNEL_AT;
    if (count == room) {
      first = grow(decoded.cells, count);
      room = static_cast<uint32_t>(decoded.cells.size());
    }
    Cell& cell = first[count++];
    std::memcpy(static_cast<void*>(&cell), &word, sizeof word);  // Cell is trivially copyable
    cell.row = row;
    if (!row_open) {
      if (row_out == row_limit) {
        const size_t written = static_cast<size_t>(row_out - first_row);
        first_row = grow(decoded.rows, written);
        row_out = first_row + written;
        row_limit = first_row + decoded.rows.size();
      }
      *row_out++ = RowOfCells{row, count - 1, count, 0};
      row_open = true;
      row_commands = 0;
    }
    // Commands 32 and above name no effect and set no bit.
    const auto command = static_cast<uint8_t>(word >> EFFECT_AT);
    row_commands |= static_cast<uint32_t>(command < 32) << (command & 31);
  }
  if (row_open) {
    row_out[-1].end = count;
    row_out[-1].commands = row_commands;
  }
  decoded.cell_count = count;
  decoded.row_count = static_cast<size_t>(row_out - first_row);
  return decoded.cell_count;
}

}  // namespace kelvano
