#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "driver/errors.h"
#include "midi/midi.h"

namespace kelvano {

namespace {

// A signal handler can reach no owner's state, so the temporary file's name is
// the one thing kept process-wide: set while a temporary file exists.
char pending_temp_path[PATH_MAX + 1];
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_reraise(int signal_number) {
  if (pending_temp_path[0] != '\0') ::unlink(pending_temp_path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void guard_temp_file(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  std::memcpy(pending_temp_path, path.c_str(), path.size() + 1);
  for (int sig : CLEANUP_SIGNALS) std::signal(sig, remove_temp_and_reraise);
}

void release_temp_guard() {
  for (int sig : CLEANUP_SIGNALS) std::signal(sig, SIG_DFL);
  pending_temp_path[0] = '\0';
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows a chain of symbolic links to the name of the file they lead to,
// which need not exist yet.
std::string follow_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return current;
    link.resize(static_cast<size_t>(length));
    current = (link.front() == '/') ? link : directory_of(current) + "/" + link;
  }
  fail_with_error(ERR_CANNOT_CREATE_MIDI);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void open_direct(MidiOutput& output) {
  output.fd = ::open(output.destination.c_str(), O_WRONLY | O_CLOEXEC);
  if (output.fd < 0) fail_with_error(ERR_CANNOT_CREATE_MIDI);
  output.seekable = ::lseek(output.fd, 0, SEEK_CUR) >= 0;
}

bool open_temp(MidiOutput& output, bool target_exists, mode_t target_mode) {
  std::string name = directory_of(output.destination) + "/.kelvano-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  output.fd = fd;
  output.temp_path = name;
  guard_temp_file(name);
  const mode_t mode = target_exists ? (target_mode & 07777) : new_file_mode();
  if (::fchmod(fd, mode) != 0) fail_with_error(ERR_CANNOT_CREATE_MIDI);
  return true;
}

}  // namespace

MidiOutput::~MidiOutput() {
  if (fd >= 0) ::close(fd);
  if (!temp_path.empty() && !committed) {
    ::unlink(temp_path.c_str());
    release_temp_guard();
  }
}

bool is_same_file(const std::string& target, uint64_t device, uint64_t inode) {
  struct stat info {};
  if (target.empty() || ::stat(target.c_str(), &info) != 0) return false;
  return static_cast<uint64_t>(info.st_dev) == device && static_cast<uint64_t>(info.st_ino) == inode;
}

void open_midi_output(MidiOutput& output, const std::string& target) {
  output.target = target;
  if (target.empty()) fail_with_error(ERR_CANNOT_CREATE_MIDI);
  output.destination = follow_links(target);
  struct stat info {};
  const bool exists = ::stat(output.destination.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) fail_with_error(ERR_CANNOT_CREATE_MIDI);
  if (exists && !S_ISREG(info.st_mode)) return open_direct(output);
  struct stat dir {};
  if (::stat(directory_of(output.destination).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
    fail_with_error(ERR_CANNOT_CREATE_MIDI);
  if (open_temp(output, exists, info.st_mode)) return;
  // No temporary file can be made here; a writable existing file is written in place.
  if (!exists || ::access(output.destination.c_str(), W_OK) != 0) fail_with_error(ERR_CANNOT_CREATE_MIDI);
  output.fd = ::open(output.destination.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (output.fd < 0) fail_with_error(ERR_CANNOT_CREATE_MIDI);
}

void commit_midi_output(MidiOutput& output) {
  const int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0) fail_with_error(ERR_CANNOT_CREATE_MIDI);
  if (output.temp_path.empty()) {
    output.committed = true;
    return;
  }
  if (::rename(output.temp_path.c_str(), output.destination.c_str()) != 0)
    fail_with_error(ERR_CANNOT_CREATE_MIDI);
  output.committed = true;
  release_temp_guard();
}

}  // namespace kelvano
