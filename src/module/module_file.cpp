/*
 * Opens a module as a file or wraps bytes in memory, and reads either through read_at. A
 * descriptor below 0 is what marks a module in memory. Reads name their own offset and leave no
 * position behind, so their order does not matter.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "module/module.h"

namespace kelvano {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the new one is taken; a move to itself must not
    // close it.
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

namespace {

const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a module";
  if (S_ISFIFO(mode)) return "a FIFO, not a module file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a module file";
  return "not a regular file";
}

}  // namespace

std::optional<ModuleData> open_module(const std::string& path, std::string* why) {
  // O_NONBLOCK so that a FIFO cannot hang the open; it is refused below.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  // The open descriptor is examined, not the path, so the file checked is the one later read. If
  // fstat fails, the mode is still 0 and the reason reads "not a regular file".
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (why != nullptr) *why = kind_of_file(info.st_mode);
    return std::nullopt;
  }
  ModuleData module;
  module.file = std::move(file);
  module.size = static_cast<uint64_t>(info.st_size);
  module.device = info.st_dev;
  module.inode = info.st_ino;
  return module;
}

ModuleData module_from_bytes(std::vector<uint8_t> bytes) {
  ModuleData module;
  // The size is taken first, because the move empties `bytes`.
  module.size = bytes.size();
  module.memory = std::move(bytes);
  return module;
}

void close_module(ModuleData& module) {
  // Assigning an empty descriptor closes the old one.
  module.file = FileDescriptor();
  module.memory.clear();
}

namespace {

// Reads what the module has from `offset` (below its size) into `out`.
size_t read_present(const ModuleData& module, uint64_t offset, std::span<uint8_t> out) {
  // The caller has checked that `offset` is below the size, so the subtraction cannot wrap.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(out.size(), module.size - offset));
  size_t got = 0;
  if (module.file.fd < 0) {
    std::memcpy(out.data(), module.memory.data() + offset, wanted);
    got = wanted;
  }
  while (module.file.fd >= 0 && got < wanted) {
    const ssize_t read = ::pread(module.file.fd, out.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;  // a file cut short meanwhile: the rest reads as 0
    got += static_cast<size_t>(read);
  }
  return got;
}

}  // namespace

size_t read_at(const ModuleData& module, uint64_t offset, std::span<uint8_t> out) {
  size_t got = 0;
  if (!out.empty() && offset < module.size) got = read_present(module, offset, out);
  std::fill(out.begin() + static_cast<long>(got), out.end(), uint8_t{0});
  // The hook runs after the zero fill and sees the whole of `out`, padding included; the count
  // returned is not changed by it.
  if (module.after_read) module.after_read(offset, out);
  return got;
}

uint16_t read_word_at(const ModuleData& module, uint64_t offset) {
  std::array<uint8_t, 2> bytes;
  read_at(module, offset, bytes);
  return le16(bytes);
}

}  // namespace kelvano
