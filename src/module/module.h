// The module reader: what the conversion needs from an Impulse Tracker module
// (header, order list, message) and its patterns, located through their
// parapointers and unpacked into cells. Every read is bounds-checked: bytes
// that the file does not have read as 0.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace kelvano {

inline constexpr const char* MODULE_MAGIC = "IMPM";
inline constexpr uint8_t NO_NOTE = 254;
inline constexpr uint8_t NOTE_OFF = 255;
inline constexpr uint8_t ORDER_END = 255;
inline constexpr uint8_t ORDER_SKIP = 254;
inline constexpr int ORDERS_EMPTY = 2;
inline constexpr int HEADER_SIZE = 192;
inline constexpr int ORDER_LIST_SIZE = 255;
inline constexpr uint16_t MISSING_PATTERN_ROWS = 64;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The module's bytes: an open file, or bytes in memory (tests, fuzzing).
struct ModuleData {
  std::unique_ptr<FILE, FileCloser> file;
  std::vector<uint8_t> memory;
  uint64_t size = 0;
  dev_t device = 0;  // identity of the file, so the output can never replace it
  ino_t inode = 0;
  // Sees (and may change) the bytes of every read: tests act through it as a
  // file that changes while it is read.
  std::function<void(uint64_t offset, std::span<uint8_t> bytes)> after_read;
};

// Opens a readable regular file; nothing for anything else (missing, a
// directory, a device, a FIFO, unreadable).
std::optional<ModuleData> open_module(const std::string& path);
ModuleData module_from_bytes(std::vector<uint8_t> bytes);
// True when `path` is a readable regular file that begins with the module magic.
bool is_module_file(const std::string& path);
void close_module(ModuleData& module);

// Fills `out` from `offset`; what lies past the end of the module reads as 0.
// Returns the number of bytes the module really had.
size_t read_at(const ModuleData& module, uint64_t offset, std::span<uint8_t> out);
uint16_t read_word_at(const ModuleData& module, uint64_t offset);
uint32_t read_dword_at(const ModuleData& module, uint64_t offset);

struct ModuleInfo {
  std::array<uint8_t, HEADER_SIZE> header{};
  std::array<uint8_t, ORDER_LIST_SIZE> orders{};
  int order_count = 0;  // entries before the first 255, within the stored count
  uint16_t stored_order_count = 0;
  uint16_t instrument_count = 0;
  uint16_t sample_count = 0;
  uint16_t pattern_count = 0;
  std::string song_name;  // at most 25 characters, up to the first NUL
  int initial_speed = 0;
  int initial_tempo = 0;
  int ticks_per_row = 30;
  uint16_t message_length = 0;
  uint32_t message_offset = 0;
  std::string message;  // up to the first NUL
};

// Reads header, order list and message into `info`. Throws error 1 when the
// magic is not "IMPM". Returns ORDERS_EMPTY for an empty order list, else 1
// when the message was read whole and 0 when the file cut it short.
int read_module_header(const ModuleData& module, ModuleInfo& info);

// Entries before the first 255, never more than the stored order count (the
// bytes behind it are parapointers) nor more than 255.
int count_orders(const ModuleInfo& info);

void print_module_summary(const ModuleInfo& info, std::ostream& console);

// One pattern as the file has it. A pattern that is not stored (number not
// below the pattern count, parapointer 0 or outside the file, header cut by
// the end of the file) has no packed data and 64 rows.
struct PatternData {
  bool stored = false;
  uint16_t rows = 0;
  std::vector<uint8_t> packed;  // as much of the packed data as the file has
};

// The entries playback walks: the stored entries less the 255s at their end.
std::vector<uint8_t> playback_orders(const ModuleInfo& info);

struct PatternHeader {
  bool exists = false;  // the number is below the pattern count
  bool stored = false;  // and its header lies in the file
  uint16_t rows = 0;    // MISSING_PATTERN_ROWS when it exists but is not stored
  uint16_t length = 0;
  uint64_t data_offset = 0;
};
PatternHeader read_pattern_header(const ModuleData& module, const ModuleInfo& info, int number);

// Fills `out` for pattern `number`, reusing its buffer.
void locate_pattern(const ModuleData& module, const ModuleInfo& info, int number, PatternData& out);
// Fills `out` from a header read before, without reading the header again: a
// file that changes meanwhile cannot contradict what was decided from it.
void load_pattern(const ModuleData& module, const PatternHeader& header, PatternData& out);

// True when the pattern holds no data: no packed bytes, or all of them 0.
bool pattern_is_empty(const PatternData& pattern);

struct Cell {
  uint8_t channel = 0;  // tracker channel 0..63
  uint16_t row = 0;
  uint8_t note = NO_NOTE;
  uint8_t instrument = 0;
  uint8_t volume = 0;  // the volume-column byte, or the channel's header volume
  uint8_t command = 0;
  uint8_t value = 0;
};

// Decodes the pattern's cells into `cells` (emptied first), in packed order.
// Stops at the pattern's last row, and before a cell that the packed data cuts short.
void unpack_pattern(const PatternData& pattern, const ModuleInfo& info, std::vector<Cell>& cells);

}  // namespace kelvano
