// A module's bytes, and the format they are in: what a format's loader reads
// from. Every read is bounds-checked: bytes that the file does not have read
// as 0.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"

namespace kelvano {

// An open file descriptor, closed with its owner.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
};

// The module's bytes: an open file, or bytes in memory (the library, tests,
// fuzzing).
struct ModuleData {
  FileDescriptor file;
  std::vector<uint8_t> memory;
  uint64_t size = 0;
  dev_t device = 0;  // identity of the file, so the output can never replace it
  ino_t inode = 0;
  // Sees (and may change) the bytes of every read: tests act through it as a
  // file that changes while it is read.
  std::function<void(uint64_t offset, std::span<uint8_t> bytes)> after_read;
};

// Opens a readable regular file; nothing for anything else (missing, a
// directory, a device, a FIFO, unreadable), with why in `why` where given
// ("No such file or directory", "a folder", ...).
std::optional<ModuleData> open_module(const std::string& path, std::string* why = nullptr);
ModuleData module_from_bytes(std::vector<uint8_t> bytes);
void close_module(ModuleData& module);
// The tracker formats a module file can be in, told by what it holds (never
// by its name): Impulse Tracker's "IMPM" at its start, FastTracker 2's
// "Extended Module: ", Scream Tracker 3's "SCRM" at offset 44, and the tags
// of ProTracker and its kin at offset 1080 (M.K., FLT4, 8CHN, 16CH, ...).
enum class ModuleFormat { IT, XM, S3M, MOD };
// The bytes from a file's start that tell its format.
inline constexpr size_t FORMAT_HEAD_SIZE = 1084;
std::optional<ModuleFormat> recognise_format(std::span<const uint8_t> head);
// "Impulse Tracker module", "FastTracker 2 module", "Scream Tracker 3
// module", "ProTracker module".
const char* format_name(ModuleFormat format);
// "it", "xm", "s3m", "mod": the format's name in kelvano.ini's "[input]" section.
const char* format_key(ModuleFormat format);
// The format of the readable regular file at `path`; nothing for anything else.
std::optional<ModuleFormat> format_of_file(const std::string& path);
std::optional<ModuleFormat> format_of_module(const ModuleData& module);

// Fills `out` from `offset` in one read; what lies past the end of the module
// reads as 0. Returns the number of bytes the module really had.
size_t read_at(const ModuleData& module, uint64_t offset, std::span<uint8_t> out);
uint16_t read_word_at(const ModuleData& module, uint64_t offset);

}  // namespace kelvano
