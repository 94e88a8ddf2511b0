/*
 * Stores bytes in a temporary file and reads them back by offset. append_scratch opens the file on
 * first use and returns the start offset, which read_scratch later takes with the same
 * ScratchFile. Both pass explicit positions, so neither relies on the descriptor's file position.
 * A failed append is remembered and turns later ones away at once, while a failed read ends in an
 * error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "output/output.h"

namespace kelvano {

namespace {

std::string scratch_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// Unnamed where the file system can; else named, and unlinked at once.
int open_scratch() {
  const std::string folder = scratch_folder();
  // With O_TMPFILE, O_EXCL means the file can never be linked into a folder afterwards.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/.kelvano-scratch-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

ScratchFile::~ScratchFile() {
  if (fd >= 0) ::close(fd);
}

std::optional<uint64_t> append_scratch(ScratchFile& scratch, std::span<const uint8_t> bytes) {
  if (scratch.failed) return std::nullopt;
  if (scratch.fd < 0) scratch.fd = open_scratch();
  const uint64_t at = scratch.size;
  size_t done = 0;
  while (scratch.fd >= 0 && done < bytes.size()) {
    const ssize_t wrote = ::pwrite(scratch.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  if (scratch.fd < 0 || done < bytes.size()) {
    scratch.failed = true;
    return std::nullopt;
  }
  // Size moves only after a complete write: at size 100, appending 50 bytes returns 100 and leaves
  // 150.
  scratch.size += bytes.size();
  return at;
}

void read_scratch(const ScratchFile& scratch, uint64_t offset, std::span<uint8_t> into) {
  size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::pread(scratch.fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // End of file before the span is full counts as a failure too.
    if (got <= 0) fail_with_error(ERR_CANNOT_CREATE_MIDI, "the tracks set aside while converting cannot be read back");
    done += static_cast<size_t>(got);
  }
}

}  // namespace kelvano
