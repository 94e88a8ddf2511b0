/*
 * Copies selected byte ranges of a module into a second ModuleData that keeps the original's size,
 * device and inode. snapshot_module works out the ranges from an already filled ModuleInfo, and
 * take clips and copies each one. Every piece records its module offset, so positions in the
 * snapshot mean what they meant in the source.
 */
#include <set>

#include "module/module.h"
#include "module/module_internal.h"

namespace kelvano {

namespace {

// Reads `length` bytes from `offset` (as far as the module has them) into a piece.
void take(const ModuleData& module, uint64_t offset, uint64_t length, ModuleData& snapshot) {
  // This test has to come first: past the end, the unsigned module.size - offset below would wrap
  // to a huge length. With size 100, offset 90 and length 20, 10 bytes are copied.
  if (offset >= module.size || length == 0) return;
  ModulePiece piece{offset, std::vector<uint8_t>(static_cast<size_t>(std::min(length, module.size - offset)))};
  read_at(module, offset, piece.bytes);
  snapshot.pieces.push_back(std::move(piece));
}

}  // namespace

ModuleData snapshot_module(const ModuleData& module, const ModuleInfo& info, bool with_headers) {
  ModuleData snapshot;
  snapshot.size = module.size;
  snapshot.device = module.device;
  snapshot.inode = module.inode;
  const uint64_t tables = 4 * (uint64_t{info.instrument_count} + info.sample_count + info.pattern_count);
  take(module, 0, ORDER_LIST_OFFSET + info.stored_order_count + tables, snapshot);
  take(module, info.message_offset, info.message_length, snapshot);
  // Pattern 0 is taken even if no order names it. The set drops repeats: orders 5, 2, 5 give 0, 2,
  // 5.
  std::set<int> named = {0};
  for (int entry = 0; entry < std::min<int>(info.stored_order_count, ORDER_LIST_SIZE); ++entry)
    named.insert(info.orders[static_cast<size_t>(entry)]);
  for (const int number : named) {
    if (number >= static_cast<int>(info.pattern_offsets.size())) continue;
    const uint64_t start = info.pattern_offsets[static_cast<size_t>(number)];
    if (start == 0) continue;
    take(module, start, PATTERN_HEADER_SIZE + read_word_at(module, start), snapshot);
  }
  if (!with_headers) return snapshot;
  for (const uint32_t at : read_parapointers(module, info, Parapointers::INSTRUMENTS))
    take(module, at, INSTRUMENT_HEADER_SIZE, snapshot);
  for (const uint32_t at : read_parapointers(module, info, Parapointers::SAMPLES)) take(module, at, SAMPLE_HEADER_SIZE, snapshot);
  return snapshot;
}

}  // namespace kelvano
