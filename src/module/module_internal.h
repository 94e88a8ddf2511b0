// Inside the module reader: where the format keeps what it reads.
#pragma once

#include <cstdint>
#include <vector>

#include "module/module.h"

namespace kelvano {

inline constexpr uint64_t ORDER_LIST_OFFSET = 0xC0;
inline constexpr uint64_t PATTERN_HEADER_SIZE = 8;
inline constexpr uint64_t MAX_PACKED_BYTES = 0xFFFF;
// A pattern's first read: its header and as much of its data as most patterns have.
inline constexpr size_t FIRST_PATTERN_READ = 4096;
inline constexpr uint64_t INSTRUMENT_HEADER_SIZE = 0x230;  // 554 bytes, to the end of the envelopes
inline constexpr uint64_t SAMPLE_HEADER_SIZE = 0x50;

// A name as the program shows it: up to its NUL, without "[", "]", CR and LF,
// trailing spaces cut, control characters, C1 code points and invalid UTF-8 as "?".
std::string printable_name(std::span<const uint8_t> bytes);

// The three tables of parapointers behind the order list, in this order.
enum class Parapointers { INSTRUMENTS, SAMPLES, PATTERNS };

// Every parapointer of one table, in one read (0 past the end of the file).
std::vector<uint32_t> read_parapointers(const ModuleData& module, const ModuleInfo& info, Parapointers table);

}  // namespace kelvano
